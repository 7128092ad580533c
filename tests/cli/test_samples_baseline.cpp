// The sample photographs the benchmark and the demo run use, and the plain-libjpeg baseline the
// thumbnail job is measured against: both must describe the same job as the library.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/pw_baseline.h"
#include "cli/pw_commands.h"
#include "cli/pw_samplewriter.h"
#include "bitmap/pw_bitmap.h"
#include "io/pw_ioparams.h"
#include "platform/temp_folder.h"
#include "thumbs/pw_helperfunctions.h"

namespace {

// A file that cannot be read gives an empty vector, and two of those compare equal, so callers
// first assert that the files were written.
std::vector<char> Bytes(const std::string& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Samples, CameraSizedDeterministicWithExif) {
  for (int i = 0; i < 10; ++i) {
    int w = 0, h = 0;
    SampleSize(i, w, h);
    // The conversion to double comes before the product, so the multiplication is not done in int.
    const double mp = double(w) * h / 1e6;
    EXPECT_GE(mp, 2.0) << i;
    EXPECT_LE(mp, 12.0) << i;
  }
  TempFolder tmp;
  const std::string a = tmp.Path() + "a.jpg", b = tmp.Path() + "b.jpg";
  ASSERT_TRUE(WriteSampleJpeg(a, 1));
  ASSERT_TRUE(WriteSampleJpeg(b, 1));
  EXPECT_TRUE(Bytes(a) == Bytes(b));
  // The writer does not create missing parent folders; it reports failure.
  EXPECT_FALSE(WriteSampleJpeg(tmp.Path() + "no/such/folder.jpg", 1));

  TPWBitmap bmp;
  TIOParams params;
  ASSERT_TRUE(LoadImageOptimized(&bmp, a, 674, 291, false, &params, 0));
  EXPECT_TRUE(params.EXIF_HasEXIFData());
  EXPECT_EQ(params.EXIF_Model(), "Sample Camera");
  int w = 0, h = 0;
  SampleSize(1, w, h);
  // The photo is loaded for a 674x291 box, yet the parameters must report the size stored in the
  // file.
  EXPECT_EQ(params.OriginalWidth(), w);
  EXPECT_EQ(params.OriginalHeight(), h);

  // The block a camera writes, in place of a JFIF header.
  const std::vector<char> bytes = Bytes(a);
  ASSERT_GE(bytes.size(), 4u);
  // Bytes 0 and 1 are the start of image, so the first segment's marker is at 2 and 3: FF E1 is
  // APP1, where a JFIF header would have FF E0. The casts matter because a signed char holds 0xFF
  // as -1.
  EXPECT_EQ(uint8_t(bytes[2]), 0xFF);
  EXPECT_EQ(uint8_t(bytes[3]), 0xE1);
  EXPECT_EQ(params.EXIF_Make(), "Pixwell");
  EXPECT_EQ(params.EXIF_Orientation(), 1);
  EXPECT_DOUBLE_EQ(params.EXIF_XResolution(), 72);
  EXPECT_EQ(params.EXIF_ResolutionUnit(), 2);
  EXPECT_EQ(params.EXIF_DateTime(), "2024:02:02 01:07:13");
  EXPECT_EQ(params.EXIF_DateTimeOriginal(), params.EXIF_DateTime());
  TPWBitmap* thumb = params.EXIF_Bitmap();
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->Width(), 160);
  EXPECT_EQ(thumb->Height(), 120);
}

TEST(Baseline, SameSizesAsTheLibraryAndFailures) {
  TempFolder tmp;
  const std::string f = tmp.Path() + "s.jpg";
  ASSERT_TRUE(WriteSampleJpeg(f, 1));
  std::vector<uint8_t> px;
  int bw = 0, bh = 0;
  // Baseline and library get the same file and box; timing one against the other only means
  // something if both give the same size.
  ASSERT_TRUE(BaselineThumbnail(f, 674, 291, px, bw, bh));
  TPWBitmap lib;
  ASSERT_TRUE(LoadThumbnailFromFile(&lib, f, 674, 291, false, false, rfNone, true, clWhite, false,
                                    8, 4, clBlack, clWhite));
  EXPECT_EQ(bw, lib.Width());
  EXPECT_EQ(bh, lib.Height());
  // Rows are packed with three bytes a pixel and no padding.
  EXPECT_EQ(px.size(), size_t(bw) * bh * 3);
  EXPECT_FALSE(BaselineThumbnail(tmp.Path() + "missing.jpg", 674, 291, px, bw, bh));
  EXPECT_FALSE(BaselineThumbnail(tmp.File("t.jpg", "not a jpeg"), 674, 291, px, bw, bh));

  // Nearest-pixel shrink picks pixel (x * sw / dw, y * sh / dh).
  std::vector<uint8_t> src(4 * 2 * 3), dst;
  // Each byte holds its own index, so the result shows which source bytes were picked.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  BaselineNearestResize(src, 4, 2, dst, 2, 1);
  // Column 0 comes from 0 and column 1 from 1 * 4 / 2 = 2, whose bytes start at 6. Row 0 comes
  // from row 0, so nothing from byte 12 on appears.
  EXPECT_EQ(dst, (std::vector<uint8_t>{0, 1, 2, 6, 7, 8}));
}

// The demo and benchmark scripts hand over folders that do not exist yet.
TEST(Samples, CommandCreatesTheFolderAndThumbsRefusesAMissingOne) {
  TempFolder tmp;
  const std::string nested = tmp.Path() + "new/deeper";
  // The commands take char* arguments as main does, so the strings must be writable and outlive
  // the calls.
  std::string folderArg = nested, countArg = "1";
  char* samplesArgs[] = {folderArg.data(), countArg.data()};
  ASSERT_EQ(CmdSamples(2, samplesArgs), 0);
  EXPECT_TRUE(FileExistsStrict(nested + "/IMG_0001.jpg"));
  std::string fileArg = tmp.File("plain", "x") + "/sub";
  char* blocked[] = {fileArg.data(), countArg.data()};
  // A folder cannot be made below a plain file, and the command answers with status 2, as thumbs
  // does for a missing folder.
  EXPECT_EQ(CmdSamples(2, blocked), 2);  // a file is in the way

  std::string missing = tmp.Path() + "gone", w = "64", h = "48";
  char* thumbsArgs[] = {missing.data(), w.data(), h.data()};
  EXPECT_EQ(CmdThumbs(3, thumbsArgs), 2);
}
