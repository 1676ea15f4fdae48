// The child program the tests start: each mode does one thing another process must do.
//   args <file> <arg>...       writes each argument, NUL-terminated, to the file
//   exit <code>                ends with that exit code
//   sleep <ms>                 sleeps, then ends with 0
//   env <name> <file>          writes the variable's value (or "<unset>") to the file
//   pwd <file>                 writes the working folder to the file
//   fds <file>                 writes the numbers of its open descriptors above 2, one a line
//   hold-mutex <name> <file>   owns the named mutex, creates the file, then waits to be killed
//   reg-set <key> <prefix> <n> sets n values <prefix>0.. in a key of HKEY_CURRENT_USER
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/named_mutex.h"
#include "platform/win/settings_store.h"

namespace {

int writeFile(const char* path, const std::string& text) {
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        return 2;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 64;
    }
    const std::string mode = argv[1];
    if (mode == "args" && argc >= 3) {
        std::string text;
        for (int i = 3; i < argc; ++i) {
            text.append(argv[i], std::strlen(argv[i]) + 1);
        }
        return writeFile(argv[2], text);
    }
    if (mode == "exit" && argc == 3) {
        return std::atoi(argv[2]);
    }
    if (mode == "sleep" && argc == 3) {
        usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
        return 0;
    }
    if (mode == "env" && argc == 4) {
        const char* value = std::getenv(argv[2]);
        return writeFile(argv[3], value ? value : "<unset>");
    }
    if (mode == "pwd" && argc == 3) {
        char buffer[4096];
        return getcwd(buffer, sizeof buffer) ? writeFile(argv[2], buffer) : 2;
    }
    if (mode == "fds" && argc == 3) {
        DIR* dir = opendir("/proc/self/fd");
        if (!dir) {
            return 2;
        }
        std::string text;
        while (dirent* entry = readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(dir)) {
                text += std::to_string(fd) + "\n";
            }
        }
        closedir(dir);
        return writeFile(argv[2], text);
    }
    if (mode == "hold-mutex" && argc == 4) {
        win::NamedMutex mutex;
        if (mutex.open(argv[2]) != 0 || mutex.lock(win::kInfinite) != 0) {
            return 3;
        }
        writeFile(argv[3], "held");
        for (;;) {
            pause();
        }
    }
    if (mode == "reg-set" && argc == 5) {
        win::RegKey key;
        if (win::RegKey::create(win::Hive::CurrentUser, argv[2], key) != 0) {
            return 4;
        }
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            if (key.setString(argv[3] + std::to_string(i), std::to_string(i)) != 0) {
                return 5;
            }
        }
        return 0;
    }
    return 64;
}
