// Tests of replace-on-commit output files.
#include "tools/image/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kolv::image {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    dir_ = fs::temp_directory_path() /
           ("outfile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::size_t entries() const
  {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  static std::string slurp(const fs::path& p)
  {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(OutputFileTest, AppearsOnlyWhenCommitted)
{
  const fs::path target = dir_ / "img.wbin";
  {
    std::ofstream(target) << "old";
    OutputFile f;
    ASSERT_EQ(f.open(target.string()), 0);
    ASSERT_EQ(f.write("new bytes", 9), 0);
    EXPECT_EQ(slurp(target), "old"); // the old file stays until the new one is complete
    EXPECT_EQ(entries(), 2u);
    ASSERT_EQ(f.commit(), 0);
  }
  EXPECT_EQ(slurp(target), "new bytes");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, DiscardedWhenAbandoned)
{
  {
    OutputFile f;
    ASSERT_EQ(f.open((dir_ / "img.wlnk").string()), 0);
    ASSERT_EQ(f.write("partial", 7), 0);
  }
  EXPECT_EQ(entries(), 0u);
}

TEST_F(OutputFileTest, ReportsErrors)
{
  OutputFile missing;
  EXPECT_EQ(missing.open((dir_ / "no" / "such" / "x.wbin").string()), ENOENT);
  EXPECT_FALSE(missing.isOpen());

  OutputFile full;
  ASSERT_EQ(full.open("/dev/full", false), 0);
  EXPECT_EQ(full.write("x", 1), ENOSPC);
  EXPECT_EQ(full.commit(), 0);
}

} // namespace
} // namespace kolv::image
