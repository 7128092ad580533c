#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_test_util.h"
#include "cli/pw_commands.h"
#include "common/pw_image_fixtures.h"
#include "common/pw_jpeg_fixtures.h"

namespace {

int RunInfo(std::vector<std::string> Args, std::string& Out) {
  return pwtest::RunCommand(CmdInfo, std::move(Args), Out);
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

// A failed load is no usage error: status 1, with the reason right after the result.
TEST(CmdInfo, FailedLoadPrintsTheReasonAndExitsWithOne) {
  pwtest::TScratchDir dir;
  const std::string bad = dir.File("bad.jpg");
  ASSERT_TRUE(pwtest::WriteBytes(bad, pwtest::TBytes(300, 0x41)));
  std::string out;
  EXPECT_EQ(RunInfo({bad}, out), 1);
  EXPECT_EQ(out.rfind("result=false\nerror=Not a JPEG file: no start of image\naborting=true\n", 0), 0u) << out;

  const std::string gone = dir.File("gone.jpg");
  EXPECT_EQ(RunInfo({gone}, out), 1);
  EXPECT_EQ(out.rfind("result=false\nerror=Cannot open file \"" + gone + "\". No such file or directory\n", 0), 0u)
      << out;

  // A cut-off file loads, with its warning's text.
  pwtest::TBytes jpg = pwtest::MakeJpeg(64, 64);
  jpg.resize(jpg.size() * 2 / 3);
  const std::string cut = dir.File("cut.jpg");
  ASSERT_TRUE(pwtest::WriteBytes(cut, jpg));
  EXPECT_EQ(RunInfo({cut}, out), 0);
  EXPECT_NE(out.find("\nwarning=Premature end of JPEG file\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("error="), std::string::npos);
}

namespace {

int RunThumbs(std::vector<std::string> Args, std::string& Out) {
  return pwtest::RunCommand(CmdThumbs, std::move(Args), Out);
}

}  // namespace

// A failed file shows no size of its own (not the previous file's), names with tabs and line
// breaks stay on their line, and files= counts the lines printed. Lines come in listing order.
TEST(CmdThumbs, FailedFilesNamesAndCount) {
  pwtest::TScratchDir dir;
  ASSERT_TRUE(pwtest::WriteBytes(dir.File("a.jpg"), pwtest::MakeJpeg(64, 48)));
  ASSERT_TRUE(pwtest::WriteBytes(dir.File("b.jpg"), pwtest::TBytes(300, 0x41)));
  ASSERT_TRUE(pwtest::WriteBytes(dir.File("c\td\ne.jpg"), pwtest::MakeJpeg(32, 32)));
  ASSERT_TRUE(pwtest::WriteBytes(dir.File("f.jpg"), pwtest::TBytes(10, 0)));
  ASSERT_EQ(mkfifo(dir.File("z.jpg").c_str(), 0600), 0);  // listed, but no file: left out
  std::string out;
  ASSERT_EQ(RunThumbs({dir.Path(), "16", "16"}, out), 0);
  const size_t summary = out.find("files=");
  ASSERT_NE(summary, std::string::npos) << out;
  std::vector<std::string> lines;
  for (size_t p = 0, e; p < summary; p = e + 1) {
    e = out.find('\n', p);
    lines.push_back(out.substr(p, e - p));
  }
  std::sort(lines.begin(), lines.end());
  const std::vector<std::string> want = {"a.jpg\tok\t16x12", "b.jpg\tfail\t0x0", "c\\td\\ne.jpg\tok\t16x16",
                                         "f.jpg\tfail\t0x0"};
  EXPECT_EQ(lines, want) << out;
  EXPECT_EQ(out.substr(summary, 14), "files=4 ok=2 p") << out;
}
