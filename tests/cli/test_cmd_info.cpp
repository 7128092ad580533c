#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/pw_commands.h"
#include "common/pw_image_fixtures.h"
#include "common/pw_jpeg_fixtures.h"

namespace {

int RunInfo(std::vector<std::string> args, std::string& out) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  const int rc = CmdInfo(static_cast<int>(argv.size()), argv.data());
  std::fflush(stdout);
  out = ::testing::internal::GetCapturedStdout();
  return rc;
}

}  // namespace

// Scripts read these lines by key: every key, in this order, with the load's own values. The
// parameters keep the stored size while the bitmap and the EXIF thumbnail are turned upright.
TEST(CmdInfo, PrintsEveryKeyInOrder) {
  pwtest::TScratchDir dir;
  pwtest::TJpegFixtureOptions thumb;
  thumb.Width = 16;
  thumb.Height = 12;
  thumb.WriteJFIF = false;
  pwtest::TExifOptions exif;
  exif.Orientation = 6;
  exif.XResolution = exif.YResolution = 180;
  exif.ResolutionUnit = 2;
  exif.Thumbnail = pwtest::MakeJpeg(thumb);
  pwtest::TJpegFixtureOptions o;
  o.Width = 80;
  o.Height = 40;
  o.Markers = {{0xFE, {'h', 'i'}}, {0xE0, {'x', 'y', 'z'}}, pwtest::ExifMarker(exif)};
  const std::string f = dir.File("info.jpg");
  ASSERT_TRUE(pwtest::WriteJpegFile(f, o));

  std::string out;
  ASSERT_EQ(RunInfo({"--scale", "2", "--orient", f}, out), 0);
  EXPECT_EQ(out,
            "result=true\naborting=false\nfile_type=3\nwidth=40\nheight=20\n"
            "original_width=80\noriginal_height=40\nbitmap=20x40\npixel_format=pw24RGB\n"
            "scale_used=2\norientation=1\ndpi_x=72\ndpi_y=72\nwarnings=0\nhas_exif=true\n"
            "exif_thumbnail=12x16\nmarkers=fe,e0,e1\n");

  EXPECT_EQ(RunInfo({"--scale", "3", f}, out), 2);
  EXPECT_EQ(RunInfo({f, "extra"}, out), 2);
}
