// Any bytes as a key file of the settings store: parsed in process, where what parses must write
// out and parse back to the same key, and read in place by the store under both hives, which must
// agree with the parser. The hives live in a temporary folder made for the first input and removed
// at exit; the store reads its roots from the environment, so nothing outside that folder is read
// or written.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/win/key_file.h"
#include "platform/win/settings_store.h"

namespace {

constexpr char kKeyPath[] = "Fuzz";  // kept in the hive's folder "fuzz"

class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kolv-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        for (const char* hive : {"hkcu", "hklm"}) std::filesystem::create_directories(root_ / hive / "fuzz");
        ::setenv("KOLV_HKCU_DIR", (root_ / "hkcu").c_str(), 1);
        ::setenv("KOLV_HKLM_DIR", (root_ / "hklm").c_str(), 1);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Puts the bytes in place as the key's file under both hives.
    void store(std::string_view bytes) const {
        for (const char* hive : {"hkcu", "hklm"}) {
            const std::filesystem::path file = root_ / hive / "fuzz" / "key.reg";
            // A new file each time: truncating one in place makes some file systems flush it on close.
            ::unlink(file.c_str());
            std::FILE* out = std::fopen(file.c_str(), "wb");
            if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
                std::abort();
            }
        }
    }

private:
    std::filesystem::path root_;
};

bool sameKey(const win::KeyFile& a, const win::KeyFile& b) {
    if (a.path != b.path || a.time != b.time || a.values.size() != b.values.size()) return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        const win::RegValue& x = a.values[i];
        const win::RegValue& y = b.values[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    win::KeyFile parsed;
    const bool parses = win::parseKeyFile(text, parsed);
    if (parses) {
        win::KeyFile again;
        if (!win::parseKeyFile(win::serializeKeyFile(parsed), again) || !sameKey(parsed, again)) std::abort();
    }

    scratch.store(text);
    win::RegKey key;
    const bool opens = win::RegKey::open(win::Hive::CurrentUser, kKeyPath, key) == 0;
    if (opens != (parses && size <= win::kMaxKeyFileSize)) std::abort();
    if (!opens) return 0;
    std::vector<win::RegValue> values;
    std::uint64_t time = 0;
    if (key.values(values) != 0 || key.lastWriteTime(time) != 0 || time != parsed.time) std::abort();
    // A few values are enough to reach every way of asking; each ask reads the file again.
    if (values.size() > 4) values.resize(4);
    for (const win::RegValue& value : values) {
        // The query in the registry's shape, with a buffer one byte short and one that fits.
        std::vector<std::uint8_t> buffer(value.data.size() + 1);
        std::uint32_t room = static_cast<std::uint32_t>(value.data.size());
        win::ValueType type{};
        const int expected = value.data.empty() ? 0 : ERANGE;
        if (room > 0) --room;
        if (key.queryValue(value.name, &type, buffer.data(), &room) != expected) std::abort();
        room = static_cast<std::uint32_t>(buffer.size());
        if (key.queryValue(value.name, &type, buffer.data(), &room) != 0 || room != value.data.size()) std::abort();
        win::readStringValue(win::Hive::CurrentUser, kKeyPath, value.name, 1000);
        win::readNewestString(kKeyPath, value.name, 1000);
    }
    return 0;
}
