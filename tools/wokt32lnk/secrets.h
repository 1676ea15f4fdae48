// The two secrets of wokt32lnk: the pass phrase of the wdnl file and the scrambler seed. They
// are never part of the program; they are read at run time from a secrets file:
//
//   - the file named by the environment variable WOKT32_SECRETS, or else
//   - $XDG_CONFIG_HOME/wokt32/secrets (with $HOME/.config when XDG_CONFIG_HOME is unset).
//
// The file is text, one "key = value" per line; blank lines and lines starting with "#" are
// ignored, keys are compared without case:
//
//   passPhrase    = <hexadecimal digits, two per byte: 1 to 128 bytes, none of them 00>
//   scramblerSeed = <hexadecimal number of at most 32 bits, "0x" allowed>
//
// Each key may be left out; a run that needs the missing one stops with a message. Neither
// value is ever printed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wokt32lnk {

class Secrets {
public:
    static constexpr const char* kEnvironmentVariable = "WOKT32_SECRETS";

    Secrets() = default;
    Secrets(const Secrets&) = delete;
    Secrets& operator=(const Secrets&) = delete;
    Secrets(Secrets&&) = default;
    Secrets& operator=(Secrets&&) = default;
    // Wipes the pass phrase.
    ~Secrets();

    // Where the secrets file is looked for (the rules above); empty when nothing names it.
    static std::string location();
    // Reads the secrets file at location(). Throws LinkError when it is missing or malformed.
    static Secrets load();
    // Reads a secrets file; throws LinkError when it is missing or malformed.
    static Secrets loadFile(const std::string& path);

    // The pass phrase; throws LinkError when the file does not hold one.
    const std::vector<std::uint8_t>& passPhrase() const;
    // The scrambler seed; throws LinkError when the file does not hold one.
    std::uint32_t scramblerSeed() const;

    const std::string& path() const { return path_; }

private:
    std::string path_;                      // the file they came from
    std::vector<std::uint8_t> passPhrase_;  // empty when absent
    std::optional<std::uint32_t> scramblerSeed_;
};

}  // namespace wokt32lnk
