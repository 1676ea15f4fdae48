// Reading of the secrets file.
#include "tools/wokt32lnk/secrets.h"

#include "platform/ground/no_case.h"
#include "platform/ground/regular_file.h"
#include "tools/wokt32lnk/link_error.h"
#include "tools/wokt32lnk/text_util.h"

#include <openssl/crypto.h>
#include <algorithm>
#include <cstdlib>

namespace wokt32lnk {
// Finds and reads the text file that supplies a run's pass phrase and scrambler seed. load() asks
// location() for the path and passes it to loadFile(), which checks each "key = value" line and
// fills the object. A key that is absent is no error at that point; the accessor for it throws
// once the value is asked for, so a run without scrambling needs no seed. The pass phrase is
// overwritten in memory when the object goes away.
Secrets::~Secrets() {
    if (!passPhrase_.empty()) OPENSSL_cleanse(passPhrase_.data(), passPhrase_.size());
}

std::string Secrets::location() {
    // The first variable that is set and not empty decides, whether or not the file exists; there
    // is no fall-back to the next. With XDG_CONFIG_HOME=/tmp/c the path is /tmp/c/wokt32/secrets.
    if (const char* named = std::getenv(kEnvironmentVariable); named && *named) return named;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/wokt32/secrets";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/wokt32/secrets";
    // An empty path means that none of the variables helped; load() turns it into an error.
    return {};
}

Secrets Secrets::load() {
    const std::string path = location();
    if (path.empty())
        throw LinkError("Secrets::load: no secrets file: set " + std::string(kEnvironmentVariable) +
                        " or XDG_CONFIG_HOME");
    return loadFile(path);
}

namespace {
// A secrets file holds two short lines; anything larger is no secrets file.
constexpr std::size_t kSecretsFileLimit = 64 * 1024;

// Wipes the file's bytes however the reading ends.
struct WipedBytes {
    std::vector<std::uint8_t> bytes;
    ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};
}  // namespace

Secrets Secrets::loadFile(const std::string& path) {
    // Only a regular file: a folder fails its read, a device never ends and a pipe waits.
    WipedBytes file;
    if (const int error = ground::readRegularFile(path.c_str(), kSecretsFileLimit, file.bytes); error != 0)
        throw LinkError("Secrets::load: cannot read secrets file " + path + ": " + ground::fileProblemText(error) +
                        " (set " + kEnvironmentVariable + " to the file that holds passPhrase and scramblerSeed)");
    Secrets secrets;
    secrets.path_ = path;
    std::string line;
    const char* next = reinterpret_cast<const char*>(file.bytes.data());
    const char* const end = next + file.bytes.size();
    for (int number = 1; next < end; ++number) {
        const char* const stop = std::find(next, end, '\n');
        line.assign(next, stop);
        // A last line without a newline has stop == end, and stepping over it would move next
        // beyond the buffer.
        next = stop == end ? end : stop + 1;
        std::string text = trim(line, kWhiteSpace);
        // Skipped lines still count, because the loop header advances number, so messages name the
        // line as an editor shows it.
        if (text.empty() || text[0] == '#') continue;
        // Only the first '=' separates; a further one becomes part of the value and fails the
        // digit checks.
        const std::size_t eq = text.find('=');
        const std::string where = path + " line " + std::to_string(number);
        if (eq == std::string::npos) throw LinkError("Secrets::load: expected key = value in " + where);
        const std::string key = trim(text.substr(0, eq), kWhiteSpace);
        std::string value = trim(text.substr(eq + 1), kWhiteSpace);
        if (ground::equalsNoCase(key, "passphrase")) {
            if (value.empty() || value.size() % 2 != 0 || value.size() > 2 * 128)
                throw LinkError(
                    "Secrets::load: passPhrase must be 1 to 128 bytes as pairs of "
                    "hexadecimal digits in " +
                    where);
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = 0; i < value.size(); i += 2) {
                const int hi = hexDigitValue(value[i]);
                const int lo = hexDigitValue(value[i + 1]);
                // A negative result marks a non-digit. The last test is reached only when both
                // digits are valid, and then holds for the pair "00" alone.
                if (hi < 0 || lo < 0 || (hi | lo) == 0) {
                    // Throwing frees these buffers without clearing them, so they are overwritten
                    // first.
                    OPENSSL_cleanse(bytes.data(), bytes.size());
                    OPENSSL_cleanse(value.data(), value.size());
                    if (hi < 0 || lo < 0)
                        throw LinkError("Secrets::load: passPhrase must be pairs of hexadecimal digits in " + where);
                    // The key derivation takes the pass phrase as a zero-terminated text.
                    throw LinkError("Secrets::load: passPhrase byte " + std::to_string(i / 2 + 1) +
                                    " is 00: a pass phrase may hold no 00 byte, as it is used as a zero-terminated "
                                    "text, in " +
                                    where);
                }
                // The first digit is the upper half: "4a" gives 4 << 4 | 10 = 0x4a.
                bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
            }
            // If the key is repeated the last line wins. The earlier bytes are overwritten here,
            // because the move would release them as they are.
            if (!secrets.passPhrase_.empty()) OPENSSL_cleanse(secrets.passPhrase_.data(), secrets.passPhrase_.size());
            secrets.passPhrase_ = std::move(bytes);
        } else if (ground::equalsNoCase(key, "scramblerseed")) {
            // A bare "0x" is too short to count as a prefix; its 'x' is then rejected as a digit.
            std::size_t start = value.size() > 2 && value[0] == '0' && ground::lowerAscii(value[1]) == 'x' ? 2 : 0;
            std::uint64_t seed = 0;
            // Eight digits fill 32 bits, so the later cast loses nothing. Leading zeros count:
            // "000000001" has nine digits and is refused.
            bool ok = start < value.size() && value.size() - start <= 8;
            for (std::size_t i = start; ok && i < value.size(); ++i) {
                const int v = hexDigitValue(value[i]);
                ok = v >= 0;
                // A bad digit is shifted in as 0, since -1 would set every bit; ok is already
                // false then and ends the loop.
                seed = seed << 4 | static_cast<std::uint64_t>(v < 0 ? 0 : v);
            }
            if (!ok)
                throw LinkError(
                    "Secrets::load: scramblerSeed must be a hexadecimal number of at most "
                    "32 bits in " +
                    where);
            secrets.scramblerSeed_ = static_cast<std::uint32_t>(seed);
        } else {
            throw LinkError("Secrets::load: unknown key '" + key + "' in " + where);
        }
        // value, line and text each hold the digits of this line, so all three are overwritten
        // before they are reused or freed.
        OPENSSL_cleanse(value.data(), value.size());
        OPENSSL_cleanse(line.data(), line.size());
        OPENSSL_cleanse(text.data(), text.size());
    }
    return secrets;
}

const std::vector<std::uint8_t>& Secrets::passPhrase() const {
    // Empty can stand for absent because loadFile() refuses an empty pass phrase.
    if (passPhrase_.empty()) throw LinkError("Secrets::passPhrase: no passPhrase in the secrets file " + path_);
    return passPhrase_;
}

std::uint32_t Secrets::scramblerSeed() const {
    // The seed is optional and not compared with 0, because 0 is accepted as a seed.
    if (!scramblerSeed_)
        throw LinkError("Secrets::scramblerSeed: no scramblerSeed in the secrets file " + path_ +
                        " (needed to scramble object images; -ne writes them plain)");
    return *scramblerSeed_;
}

}  // namespace wokt32lnk
