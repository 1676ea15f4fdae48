// A stand-in for a program that dov runs as a custom tool. In the folder named by TOOL_PROBE_DIR
// (else the working folder) it
//   appends one line to "probe.runs" for every start,
//   writes its arguments after the program name, each NUL-terminated, to "probe.args",
//   writes the numbers of its open descriptors above 2, one a line, to "probe.fds",
//   writes "tool.log": "argc <n>" and one "[i] <argument>" line per argument (not with
//   TOOL_PROBE_SILENT set),
// then ends with the exit code TOOL_PROBE_EXIT (default 0), or with TOOL_PROBE_HANG set waits until
// it is killed.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool writeFile(const std::string& path, const std::string& text, const char* mode) {
    FILE* file = std::fopen(path.c_str(), mode);
    if (!file) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

std::string openDescriptors() {
    std::string text;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return text;
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(dir)) text += std::to_string(fd) + "\n";
    }
    closedir(dir);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dirEnv = std::getenv("TOOL_PROBE_DIR");
    const std::string dir = dirEnv && *dirEnv ? dirEnv : ".";
    const std::string fds = openDescriptors();
    if (!writeFile(dir + "/probe.runs", "run\n", "ab")) return 70;

    std::string args;
    std::string log = "argc " + std::to_string(argc - 1) + "\n";
    for (int i = 1; i < argc; ++i) {
        args.append(argv[i], std::strlen(argv[i]) + 1);
        log += "[" + std::to_string(i) + "] " + argv[i] + "\n";
    }
    if (!writeFile(dir + "/probe.args", args, "wb") || !writeFile(dir + "/probe.fds", fds, "wb")) return 71;
    if (!std::getenv("TOOL_PROBE_SILENT") && !writeFile(dir + "/tool.log", log, "wb")) return 72;

    if (std::getenv("TOOL_PROBE_HANG")) {
        for (;;) pause();
    }
    const char* code = std::getenv("TOOL_PROBE_EXIT");
    return code ? std::atoi(code) : 0;
}
