// Tests of replace-on-commit output files.
#include "tools/image/output_file.h"
#include "tools/image/tests/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace kolv::image {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
protected:
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), {}));
    }

    testing::ScratchDir dir_{"outfile"};
};

TEST_F(OutputFileTest, AppearsOnlyWhenCommitted) {
    const fs::path target = dir_ / "img.wbin";
    {
        std::ofstream(target) << "old";
        OutputFile f;
        ASSERT_EQ(f.open(target.string()), 0);
        ASSERT_EQ(f.write("new bytes", 9), 0);
        EXPECT_EQ(testing::ScratchDir::read(target), "old");  // the old file stays until the new one is complete
        EXPECT_EQ(entries(), 2u);
        ASSERT_EQ(f.commit(), 0);
    }
    EXPECT_EQ(testing::ScratchDir::read(target), "new bytes");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, DiscardedWhenAbandoned) {
    {
        OutputFile f;
        ASSERT_EQ(f.open((dir_ / "img.wlnk").string()), 0);
        ASSERT_EQ(f.write("partial", 7), 0);
    }
    EXPECT_EQ(entries(), 0u);
}

TEST_F(OutputFileTest, ReportsErrors) {
    OutputFile missing;
    EXPECT_EQ(missing.open((dir_ / "no" / "such" / "x.wbin").string()), ENOENT);
    EXPECT_FALSE(missing.isOpen());

    OutputFile full;
    ASSERT_EQ(full.open("/dev/full", false), 0);
    EXPECT_EQ(full.write("x", 1), ENOSPC);
    EXPECT_EQ(full.commit(), 0);
}

}  // namespace
}  // namespace kolv::image
