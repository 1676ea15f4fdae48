// Test helpers of the image tools: a fresh folder per test under the temporary folder, removed
// again at the end, with small file helpers; and a FIFO whose bytes a thread collects.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace kolv::image::testing {

class ScratchDir {
public:
    // A folder named after prefix, the process and the running test.
    explicit ScratchDir(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes bytes into name and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path p = path_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string read(const std::string& name) const { return read(path_ / name); }

private:
    std::filesystem::path path_;
};

// A FIFO made at path whose read end is open before any writer comes, so that a program writing
// to it neither blocks nor stalls; a thread collects what arrives until finish().
class FifoReader {
public:
    explicit FifoReader(const std::filesystem::path& path) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("open " + path.string());
        thread_ = std::thread([this] { collect(); });
    }
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // Call once every writer is done (the program has exited): gives all that was written.
    const std::string& finish() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
            ::close(fd_);
        }
        return received_;
    }

private:
    void collect() {
        char buffer[4096];
        for (;;) {
            // Before a writer comes and after it has gone, read gives 0: only done_ ends the loop.
            const bool last = done_;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 20);
            ssize_t n;
            while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) received_.append(buffer, static_cast<std::size_t>(n));
            if (last) return;
        }
    }

    int fd_ = -1;
    std::atomic<bool> done_{false};
    std::string received_;
    std::thread thread_;
};

}  // namespace kolv::image::testing
