// The resample subcommand and the PPM files it reads and writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "cli/pw_commands.h"
#include "cli/pw_ppm.h"
#include "bitmap/test_resample_util.h"

using namespace rstest;

namespace {

// Gives each test its own folder, named after the test and the process id, so tests running side
// by side do not meet. CmdResample is called directly, without starting a program.
class ResampleCli : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fDir = std::filesystem::temp_directory_path() /
           ("pw_resample_cli_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(fDir);
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }
  std::string Path(const std::string& name) const { return (fDir / name).string(); }
  static void Write(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion needs a function returning void, and it leaves only Write, not the test
    // that called it.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  static int Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return CmdResample(static_cast<int>(argv.size()), argv.data());
  }
  std::filesystem::path fDir;
};

// A 4x2 P6 image, red ramp along x, green along y, blue constant; with a comment in the header.
std::string SmallPPM() {
  // Red takes the values 0, 60, 120 and 180 along a row, so a pixel's red tells which column it
  // came from. The pixel data is 4 * 2 * 3 = 24 bytes.
  std::string s = "P6\n# made by the test\n4 2\n255\n";
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) s += {static_cast<char>(x * 60), static_cast<char>(y * 100), '\x07'};
  return s;
}

TEST_F(ResampleCli, ResamplesAndWritesRgbOrder) {
  Write(Path("in.ppm"), SmallPPM());
  // Halving the width without a filter picks columns 0 and 2, hence red 0 and 120 below. The blue
  // of 7 would show up in the wrong place if the channel order were swapped.
  ASSERT_EQ(Run({Path("in.ppm"), Path("out.ppm"), "2", "1", "rfNone"}), 0);
  TPWBitmap out;
  ASSERT_TRUE(ReadPPM(Path("out.ppm"), out));
  ASSERT_EQ(out.Width(), 2);
  ASSERT_EQ(out.Height(), 1);
  EXPECT_EQ(out.PixelFormat(), pw24RGB);
  EXPECT_EQ(Get24(out, 0, 0), (Rgb{0, 0, 7}));
  EXPECT_EQ(Get24(out, 1, 0), (Rgb{120, 0, 7}));
  // The size rules apply: 0 keeps the width, -1 keeps the aspect.
  ASSERT_EQ(Run({Path("in.ppm"), Path("out2.ppm"), "0", "-1", "rfLanczos3"}), 0);
  TPWBitmap same;
  ASSERT_TRUE(ReadPPM(Path("out2.ppm"), same));
  EXPECT_EQ(same.Width(), 4);
  EXPECT_EQ(same.Height(), 2);
}

TEST_F(ResampleCli, BadArgumentsAndUnreadableFilesExitWithTwo) {
  Write(Path("in.ppm"), SmallPPM());
  std::string truncated = SmallPPM();
  // Leaves 23 of the 24 pixel bytes, the smallest possible shortage.
  truncated.resize(truncated.size() - 1);
  Write(Path("short.ppm"), truncated);
  Write(Path("p3.ppm"), "P3\n1 1\n255\n0 0 0\n");
  // The header promises far more pixels than the three bytes that follow, so the size must be
  // refused, not believed.
  Write(Path("huge.ppm"), "P6\n999999999 999999999\n255\n\x01\x02\x03");
  Write(Path("bad.ppm"), "P6\n4 x\n255\n");
  const std::string in = Path("in.ppm"), out = Path("o.ppm");
  // Covers missing arguments, an unknown filter, bad or too large numbers, unreadable input and an
  // output folder that does not exist.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {in, out, "2", "2"},
      {in, out, "2", "2", "rfSuper"},
      {in, out, "two", "2", "rfNone"},
      {in, out, "2", "99999999999", "rfNone"},
      {Path("missing.ppm"), out, "2", "2", "rfNone"},
      {Path("short.ppm"), out, "2", "2", "rfNone"},
      {Path("p3.ppm"), out, "2", "2", "rfNone"},
      {Path("huge.ppm"), out, "2", "2", "rfNone"},
      {Path("bad.ppm"), out, "2", "2", "rfNone"},
      {in, Path("no/such/folder/o.ppm"), "2", "2", "rfNone"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c), 2) << (c.empty() ? "" : c.back());
  // No failed run may leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ResampleCli, SixteenBitSamplesAreScaled) {
  // The header fields may also be separated by single spaces on one line.
  std::string s = "P6 1 1 65535\n";
  // Samples are two bytes, high byte first: 0xFFFF, 0x8000 and 0. The middle one scales to 32768 *
  // 255 / 65535 = 127.502, expected as 128.
  s += {'\xFF', '\xFF', '\x80', '\x00', '\x00', '\x00'};
  Write(Path("deep.ppm"), s);
  TPWBitmap b;
  ASSERT_TRUE(ReadPPM(Path("deep.ppm"), b));
  EXPECT_EQ(Get24(b, 0, 0), (Rgb{255, 128, 0}));
}

TEST_F(ResampleCli, WritesOtherFormatsAsRgb) {
  // A gray level must come back in all three channels.
  TPWBitmap g(3, 1, pw8g, 90);
  ASSERT_TRUE(WritePPM(Path("g.ppm"), &g));
  TPWBitmap back;
  ASSERT_TRUE(ReadPPM(Path("g.ppm"), back));
  EXPECT_EQ(Get24(back, 2, 0), (Rgb{90, 90, 90}));
  // There is no PPM for a bitmap without pixels, so writing reports failure.
  TPWBitmap empty;
  EXPECT_FALSE(WritePPM(Path("e.ppm"), &empty));
}

}  // namespace
