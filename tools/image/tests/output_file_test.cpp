// Tests of replace-on-commit output files.
#include "tools/image/output_file.h"
#include "tools/image/tests/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kolv::image {
namespace {

namespace fs = std::filesystem;

// Checks that an output file reaches its name only through commit, and that a failure or an
// abandoned write leaves the folder as it was. Each test opens an OutputFile in a fresh scratch
// folder, writes, and then commits or lets it go out of scope. Counting the folder's entries
// reveals temporaries left behind. Links, pipes, devices and other kinds of file get their own
// tests, and CommitAllTest extends the fixture to three files committed as one.
class OutputFileTest : public ::testing::Test {
protected:
    // Counts the direct entries of the folder, temporaries included and subfolders not entered.
    // The empty braces stand for the end iterator.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), {}));
    }

    // Inside kolv::image, testing means kolv::image::testing, which is why the base class above
    // needs the leading colons to reach GoogleTest.
    testing::ScratchDir dir_{"outfile"};
};

TEST_F(OutputFileTest, AppearsOnlyWhenCommitted) {
    const fs::path target = dir_ / "img.wbin";
    {
        // The unnamed stream closes at the end of the statement, so "old" is in the file before
        // open looks at it.
        std::ofstream(target) << "old";
        OutputFile f;
        ASSERT_EQ(f.open(target.string()), 0);
        ASSERT_EQ(f.write("new bytes", 9), 0);
        EXPECT_EQ(testing::ScratchDir::read(target), "old");  // the old file stays until the new one is complete
        // The old file and the temporary lie side by side in the same folder, so a rename need not
        // cross file systems.
        EXPECT_EQ(entries(), 2u);
        ASSERT_EQ(f.commit(), 0);
    }
    // Read after the OutputFile is destroyed, to show that its cleanup leaves a committed file
    // alone.
    EXPECT_EQ(testing::ScratchDir::read(target), "new bytes");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, DiscardedWhenAbandoned) {
    {
        OutputFile f;
        ASSERT_EQ(f.open((dir_ / "img.wlnk").string()), 0);
        ASSERT_EQ(f.write("partial", 7), 0);
    }
    // The inner block ended without a commit, so the destructor alone had to remove the temporary.
    EXPECT_EQ(entries(), 0u);
}

TEST_F(OutputFileTest, ReportsErrors) {
    OutputFile missing;
    // Errors come back as errno values from the call itself, here because the parent folder does
    // not exist.
    EXPECT_EQ(missing.open((dir_ / "no" / "such" / "x.wbin").string()), ENOENT);
    EXPECT_FALSE(missing.isOpen());

    OutputFile full;
    // On Linux /dev/full opens normally but fails each write with ENOSPC.
    ASSERT_EQ(full.open("/dev/full"), 0);
    EXPECT_EQ(full.write("x", 1), ENOSPC);
    // The commit does not repeat the failed write's error, so a caller has to check the result of
    // write itself.
    EXPECT_EQ(full.commit(), 0);
}

TEST_F(OutputFileTest, KeepsTheModeOfTheFileItReplaces) {
    const fs::path target = dir_ / "img.wbin";
    std::ofstream(target) << "old";
    // 0604 is not a mode that a new file would get from the usual umasks, so finding it afterwards
    // shows that it was taken over from the old file.
    fs::permissions(target, fs::perms(0604));
    OutputFile f;
    ASSERT_EQ(f.open(target.string()), 0);
    ASSERT_EQ(f.write("new", 3), 0);
    ASSERT_EQ(f.commit(), 0);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0604));
    EXPECT_EQ(testing::ScratchDir::read(target), "new");
}

TEST_F(OutputFileTest, ALinkIsWrittenThroughToItsTarget) {
    fs::create_directories(dir_ / "images");
    fs::create_directories(dir_ / "links");
    const fs::path target = dir_ / "images" / "img.wbin";
    std::ofstream(target) << "old";
    // A relative link counts from the folder that holds it, not from the working folder.
    // links/img.wbin leads over hop.wbin to images/img.wbin, two steps in all.
    fs::create_symlink("../images/img.wbin", dir_ / "links" / "hop.wbin");
    fs::create_symlink("hop.wbin", dir_ / "links" / "img.wbin");
    // The target does not exist yet, and committing through the link has to create it.
    fs::create_symlink(dir_ / "images" / "new.wbin", dir_ / "links" / "dangling.wbin");
    for (const char* name : {"img.wbin", "dangling.wbin"}) {
        OutputFile f;
        ASSERT_EQ(f.open((dir_ / "links" / name).string()), 0) << name;
        // The temporary belongs in the folder of the final target, not beside the link, so that
        // the rename replaces the target and the link survives.
        EXPECT_TRUE(fs::equivalent(fs::path(f.temporaryPath()).parent_path(), dir_ / "images"));
        ASSERT_EQ(f.write("new", 3), 0);
        ASSERT_EQ(f.commit(), 0);
        EXPECT_TRUE(fs::is_symlink(dir_ / "links" / name));
    }
    EXPECT_EQ(testing::ScratchDir::read(target), "new");
    EXPECT_EQ(testing::ScratchDir::read(dir_ / "images" / "new.wbin"), "new");
    // Exactly img.wbin and new.wbin remain, with no temporary.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "images"), {}), 2);

    fs::create_symlink("loop.wbin", dir_ / "loop.wbin");
    OutputFile loop;
    EXPECT_EQ(loop.open((dir_ / "loop.wbin").string()), ELOOP);
}

TEST_F(OutputFileTest, PipesAndDevicesAreWrittenDirectly) {
    const fs::path fifo = dir_ / "img.wbin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits for a reader, so without this second thread the open below
    // would block forever.
    std::thread reader([&] { received = testing::ScratchDir::read(fifo); });
    {
        OutputFile f;
        ASSERT_EQ(f.open(fifo.string()), 0);
        EXPECT_TRUE(f.temporaryPath().empty());
        ASSERT_EQ(f.write("through the pipe", 16), 0);
        ASSERT_EQ(f.commit(), 0);
    }
    // The reader ends only when the write end is closed, which the block above ensures. The join
    // also has to come before received is read here.
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(entries(), 1u);

    OutputFile null;
    ASSERT_EQ(null.open("/dev/null"), 0);
    ASSERT_EQ(null.write("discarded", 9), 0);
    ASSERT_EQ(null.commit(), 0);
    // Had the commit renamed a file over the name, the device would have become a regular file.
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
}

TEST_F(OutputFileTest, RefusesOtherKindsOfFile) {
    fs::create_directories(dir_ / "folder.wbin");
    OutputFile folder;
    EXPECT_EQ(folder.open((dir_ / "folder.wbin").string()), EISDIR);

    const fs::path socketPath = dir_ / "socket.wbin";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most size - 1 characters are copied, so the path keeps its
    // terminator.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    OutputFile socket;
    const int error = socket.open(socketPath.string());
    ::close(sock);
    EXPECT_EQ(error, kErrorNotWritableKind);
    EXPECT_EQ(outputErrorText(error), "not a regular file, FIFO or character device");
    EXPECT_EQ(fs::status(socketPath).type(), fs::file_type::socket);
    // The folder and the socket are still there, and neither refused open left a temporary.
    EXPECT_EQ(entries(), 2u);
}

// Several files of one result: every name is checked before the first rename, and a rename
// that fails late puts back the files replaced before it.
class CommitAllTest : public OutputFileTest {
protected:
    // a.out and c.out exist beforehand and b.out does not, so undoing a commit means restoring one
    // kind and deleting the other. The files are left open and written, ready for commitAll.
    void SetUp() override {
        std::ofstream(dir_ / "a.out") << "old a";
        std::ofstream(dir_ / "c.out") << "old c";
        for (std::size_t i = 0; i < files_.size(); ++i) {
            ASSERT_EQ(files_[i].open((dir_ / names_[i]).string()), 0);
            ASSERT_EQ(files_[i].write("new", 3), 0);
        }
    }
    // The order a, b, c fixes the index that commitAll reports as failed.
    std::array<OutputFile*, 3> all() { return {&files_[0], &files_[1], &files_[2]}; }
    void expectUntouched() {
        EXPECT_EQ(testing::ScratchDir::read(dir_ / "a.out"), "old a");
        EXPECT_FALSE(fs::exists(dir_ / "b.out"));
    }

    // Destroyed before dir_, which belongs to the base class, so leftover temporaries go while
    // their folder still exists.
    std::array<OutputFile, 3> files_;
    const std::array<const char*, 3> names_ = {"a.out", "b.out", "c.out"};
};

TEST_F(CommitAllTest, AllFilesAppearTogether) {
    ASSERT_EQ(commitAll(all()), 0);
    for (const char* name : names_) EXPECT_EQ(testing::ScratchDir::read(dir_ / name), "new");
    EXPECT_EQ(entries(), 3u);
}

TEST_F(CommitAllTest, ANameThatCannotTakeItsFileStopsEveryRename) {
    fs::remove(dir_ / "c.out");
    // c.out was a regular file when it was opened, so only a fresh check at commit time can notice
    // the folder.
    fs::create_directories(dir_ / "c.out");
    std::size_t failed = 0;
    EXPECT_EQ(commitAll(all(), &failed), EISDIR);
    EXPECT_EQ(failed, 2u);
    expectUntouched();
    // Just a.out and the folder c.out remain: the temporaries are gone although files_ is still
    // alive.
    EXPECT_EQ(entries(), 2u);
}

TEST_F(CommitAllTest, ALateFailurePutsBackWhatWasReplaced) {
    // Without its temporary the third rename fails, by which time a.out and b.out have already
    // been renamed.
    fs::remove(files_[2].temporaryPath());
    std::size_t failed = 0;
    EXPECT_EQ(commitAll(all(), &failed), ENOENT);
    EXPECT_EQ(failed, 2u);
    expectUntouched();
    EXPECT_EQ(testing::ScratchDir::read(dir_ / "c.out"), "old c");
    // Two entries mean that no temporary and no saved copy of a replaced file stays behind.
    EXPECT_EQ(entries(), 2u);
}

}  // namespace
}  // namespace kolv::image
