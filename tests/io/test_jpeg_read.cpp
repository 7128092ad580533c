// Decoding: pixels against plain libjpeg, colour spaces, scaling, progress, damaged input.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "bitmap/pw_bitmap.h"
#include "common/pw_jpeg_fixtures.h"
#include "io/pw_ioparams.h"
#include "io/pw_jpeg.h"
#include "io/pw_jpeg_engine.h"
#include "io/pw_jpeg_native.h"
#include "platform/pw_stream.h"

using namespace pwtest;

namespace {

// A failed read is reported through the aborting flag and not by an exception, so a test needs
// both values: the row count that ReadJpegStream returned and the flag as it stood after the call.
struct TReadOutcome {
  int Rows = 0;
  bool Aborting = false;
};

// The defaults ask for a plain full read: real pixels, the default 24-bit output, the colour
// profile read, and -1 for no limit on the rows.
struct TReadArgs {
  bool Preview = false;
  bool Native = false;
  int MaxRows = -1;
  bool ReadICC = true;
  TPWProgressEvent OnProgress;
};

// Runs one read over a stream of its own. The aborting flag is local, so a caller sees it only
// afterwards, in the outcome; a test that must cancel from its callback has to call ReadJpegStream
// directly.
TReadOutcome ReadBytes(const std::vector<uint8_t>& bytes, TPWBitmap& bmp, TIOParams& p,
                       const TReadArgs& a = {}) {
  TMemoryStream ms;
  // An empty vector may have a null data pointer, so nothing is written and the reader is given a
  // stream of length zero.
  if (!bytes.empty()) ms.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The reader looks for the image from the current position, which must therefore go back to the
  // first byte after the write.
  ms.SetPosition(0);
  std::atomic<bool> aborting{false};
  TProgressRec rec;
  // The record holds only a pointer to the flag, so the flag has to outlive the read.
  rec.Aborting = &aborting;
  rec.OnProgress = a.OnProgress;
  TReadOutcome o;
  o.Rows = ReadJpegStream(&ms, nullptr, &bmp, &p, rec, a.Preview, false, true, false, true,
                          a.ReadICC, a.MaxRows, a.Native);
  o.Aborting = aborting.load();
  return o;
}

// Bytes per pixel of the reference rows and of the bitmap must agree for an exact comparison.
void ExpectSamePixels(TPWBitmap& bmp, const TRefImage& ref) {
  // A failed ASSERT in this void helper leaves only the helper; the calling test runs on. Checking
  // the sizes first keeps the row comparison below within both images.
  ASSERT_TRUE(ref.Ok);
  ASSERT_EQ(bmp.Width(), ref.Width);
  ASSERT_EQ(bmp.Height(), ref.Height);
  // Reference rows are packed without padding: 37 pixels of 3 bytes take 111 bytes. Only that many
  // bytes of a bitmap row are compared, so padding at its end does not matter.
  const size_t stride = size_t(ref.Width) * ref.Components;
  for (int y = 0; y < ref.Height; ++y) {
    const uint8_t* row = bmp.GetScanline(y);
    ASSERT_EQ(std::memcmp(row, ref.Pixels.data() + stride * y, stride), 0) << "row " << y;
  }
}

// Reference rows of a gray file widened to three equal bytes.
TRefImage GrayAsBGR(TRefImage g) {
  // The copy brings the size and the Ok flag along. The loop reads from g and not from r, because
  // widening in place would overwrite gray values before they were used.
  TRefImage r = g;
  r.Components = 3;
  r.Pixels.resize(g.Pixels.size() * 3);
  for (size_t i = 0; i < g.Pixels.size(); ++i) r.Pixels[3 * i] = r.Pixels[3 * i + 1] = r.Pixels[3 * i + 2] = g.Pixels[i];
  return r;
}

// Inverted CMYK to blue-green-red as the reader does without a colour profile.
TRefImage CmykAsBGR(const TRefImage& c) {
  TRefImage r = c;
  r.Components = 3;
  r.Pixels.assign(size_t(c.Width) * c.Height * 3, 0);
  // Each colour is the product of its ink and the black value, divided by 255 and cut, not
  // rounded. The inks are inverted, so 255 means no ink: the bytes 200, 100, 50, 128 give blue
  // 128*50/255 = 25, green 50 and red 100. The comparison is exact, so the reader has to cut in
  // the same way.
  for (size_t i = 0; i < size_t(c.Width) * c.Height; ++i) {
    const uint8_t* s = &c.Pixels[4 * i];
    r.Pixels[3 * i + 0] = uint8_t(unsigned(s[3]) * s[2] / 255);
    r.Pixels[3 * i + 1] = uint8_t(unsigned(s[3]) * s[1] / 255);
    r.Pixels[3 * i + 2] = uint8_t(unsigned(s[3]) * s[0] / 255);
  }
  return r;
}

struct TPixelCase {
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* Name;
  TJpegFixtureColor Color;
  int W, H;
  bool Progressive;
  int Restart;
  bool Arith;
  // The divisor of the size: 1, 2, 4 or 8. It picks the entry in the test's scale table and is
  // also handed to the reference decoder.
  int Denom;
};

class JpegPixels : public ::testing::TestWithParam<TPixelCase> {};

// Encodes one picture per case, decodes it both through the reader and with libjpeg at the same
// scale, and wants identical bytes as well as matching fields in the parameters.
TEST_P(JpegPixels, MatchPlainLibjpeg) {
  const TPixelCase c = GetParam();
  TJpegFixtureOptions o;
  o.Width = c.W;
  o.Height = c.H;
  o.Color = c.Color;
  o.Progressive = c.Progressive;
  o.RestartInterval = c.Restart;
  o.Arithmetic = c.Arith;
  const std::vector<uint8_t> jpg = MakeJpeg(o);
  // Indexed by the divisor itself, so only entries 1, 2, 4 and 8 count; the others are filled with
  // full size to keep the positions right.
  const TIOJPEGScale scales[] = {ioJPEG_FULLSIZE, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_FULLSIZE,
                                 ioJPEG_QUARTER, ioJPEG_FULLSIZE, ioJPEG_FULLSIZE, ioJPEG_FULLSIZE,
                                 ioJPEG_EIGHTH};
  TIOParams p;
  p.SetJPEG_Scale(scales[c.Denom]);
  TPWBitmap bmp;
  TReadOutcome r = ReadBytes(jpg, bmp, p);
  EXPECT_FALSE(r.Aborting);
  TRefImage ref = DecodeWithLibjpeg(jpg, c.Denom);
  EXPECT_EQ(r.Rows, ref.Height);
  // Without the native option gray and CMYK files come out as 24-bit too, which is why the
  // reference is converted below before the pixels are compared.
  EXPECT_EQ(bmp.PixelFormat(), pw24RGB);
  EXPECT_EQ(p.JPEG_Scale_Used(), c.Denom);
  EXPECT_EQ(p.Width(), ref.Width);
  EXPECT_EQ(p.Height(), ref.Height);
  // The original size stays that of the file whatever the scale, while Width and Height follow the
  // decoded picture: 101 x 67 at one half becomes 51 x 34, because libjpeg rounds up.
  EXPECT_EQ(p.OriginalWidth(), c.W);
  EXPECT_EQ(p.OriginalHeight(), c.H);
  EXPECT_EQ(p.JPEG_Progressive(), c.Progressive);
  EXPECT_EQ(p.JPEG_WarningTot(), 0);
  EXPECT_EQ(p.BitsPerSample(), 8);
  EXPECT_EQ(p.ImageCount(), 1);
  if (c.Color == jfGray) ref = GrayAsBGR(ref);
  if (c.Color == jfCMYK || c.Color == jfYCCK) ref = CmykAsBGR(ref);
  ExpectSamePixels(bmp, ref);
}

// The sizes include ones that are no multiple of 8, down to a single pixel, so that partly filled
// blocks at the right and bottom edges are decoded too, also in combination with scaling.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegPixels,
    ::testing::Values(TPixelCase{"ycc", jfYCbCr, 64, 48, false, 0, false, 1},
                      TPixelCase{"ycc_odd", jfYCbCr, 37, 23, false, 0, false, 1},
                      TPixelCase{"ycc_1x1", jfYCbCr, 1, 1, false, 0, false, 1},
                      TPixelCase{"ycc_half", jfYCbCr, 101, 67, false, 0, false, 2},
                      TPixelCase{"ycc_quarter", jfYCbCr, 101, 67, false, 0, false, 4},
                      TPixelCase{"ycc_eighth", jfYCbCr, 101, 67, false, 0, false, 8},
                      TPixelCase{"gray", jfGray, 50, 30, false, 0, false, 1},
                      TPixelCase{"gray_quarter", jfGray, 50, 30, false, 0, false, 4},
                      TPixelCase{"rgb", jfRGB, 40, 24, false, 0, false, 1},
                      TPixelCase{"rgb_half", jfRGB, 40, 24, false, 0, false, 2},
                      TPixelCase{"cmyk", jfCMYK, 33, 17, false, 0, false, 1},
                      TPixelCase{"ycck", jfYCCK, 33, 17, false, 0, false, 1},
                      TPixelCase{"progressive", jfYCbCr, 80, 60, true, 0, false, 1},
                      TPixelCase{"progressive_eighth", jfYCbCr, 80, 60, true, 0, false, 8},
                      TPixelCase{"restart", jfYCbCr, 80, 60, false, 3, false, 1},
                      TPixelCase{"arith", jfYCbCr, 80, 60, false, 0, true, 1},
                      TPixelCase{"arith_progressive", jfYCbCr, 80, 60, true, 0, true, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// The fields describe the file and not the bitmap: a gray file reports 1 sample per pixel even
// though its pixels are delivered as 24-bit.
TEST(JpegRead, ColourSpaceFields) {
  struct {
    TJpegFixtureColor c;
    TIOJPEGColorspace cs;
    int spp;
  } cases[] = {{jfGray, ioJPEG_GRAYLEV, 1}, {jfYCbCr, ioJPEG_YCbCr, 3}, {jfRGB, ioJPEG_RGB, 3},
               {jfCMYK, ioJPEG_CMYK, 4}, {jfYCCK, ioJPEG_YCbCrK, 4}};
  for (const auto& k : cases) {
    TJpegFixtureOptions o;
    o.Color = k.c;
    TIOParams p;
    TPWBitmap bmp;
    ReadBytes(MakeJpeg(o), bmp, p);
    EXPECT_EQ(p.JPEG_ColorSpace(), k.cs) << int(k.c);
    EXPECT_EQ(p.SamplesPerPixel(), k.spp) << int(k.c);
  }
}

// Two components of no known colour space give no pixels: that must read as a failure, not as
// a success that leaves the previous picture in the bitmap.
TEST(JpegRead, UnknownColourSpaceFailsAndKeepsNoStaleRows) {
  TJpegFixtureOptions o;
  o.Color = jfTwoChannel;
  const std::vector<uint8_t> jpg = MakeJpeg(o);
  ASSERT_FALSE(jpg.empty());
  for (bool native : {false, true}) {
    TIOParams p;
    TPWBitmap bmp(10, 200, pw24RGB);  // a previous picture
    TReadArgs a;
    a.Native = native;
    TReadOutcome r;
    // The outcome is assigned inside the macro. Had the read thrown, r would keep its defaults and
    // the check of Aborting below would fail as well.
    EXPECT_NO_THROW(r = ReadBytes(jpg, bmp, p, a));
    EXPECT_TRUE(r.Aborting) << native;
    EXPECT_EQ(r.Rows, 0) << native;
    EXPECT_EQ(p.Width(), 64);  // the header was read
  }
}

TEST(JpegRead, NativePixelFormatKeepsGrayAndCmyk) {
  for (TJpegFixtureColor c : {jfGray, jfCMYK, jfYCCK, jfYCbCr}) {
    TJpegFixtureOptions o;
    o.Color = c;
    const std::vector<uint8_t> jpg = MakeJpeg(o);
    TIOParams p;
    TPWBitmap bmp;
    TReadArgs a;
    a.Native = true;
    EXPECT_FALSE(ReadBytes(jpg, bmp, p, a).Aborting);
    // YCCK is expected as CMYK, since the decoder undoes the YCC part in either mode. The rows are
    // then compared with libjpeg's directly, without the conversions the 24-bit output needs.
    const TPWPixelFormat want = c == jfGray ? pw8g : c == jfYCbCr ? pw24RGB : pwCMYK;
    EXPECT_EQ(bmp.PixelFormat(), want);
    ExpectSamePixels(bmp, DecodeWithLibjpeg(jpg));
  }
}

// A pure red picture: the bitmap's bytes are blue, green, red whichever way the file stores it.
TEST(JpegRead, RgbStoredFileGivesTheSameColoursAsItsYCbCrTwin) {
  TJpegFixtureOptions o;
  o.Width = 16;
  o.Height = 16;
  // The fixture takes its pixels as red, green, blue, the reverse of the bitmap's order, so the
  // 230 written first must turn up as the third byte of a bitmap pixel.
  o.Pixels.assign(16 * 16 * 3, 0);
  for (size_t i = 0; i < o.Pixels.size(); i += 3) {
    o.Pixels[i] = 230;  // red
    o.Pixels[i + 1] = 40;
    o.Pixels[i + 2] = 10;
  }
  for (TJpegFixtureColor c : {jfRGB, jfYCbCr}) {
    o.Color = c;
    TIOParams p;
    TPWBitmap bmp;
    ReadBytes(MakeJpeg(o), bmp, p);
    // Pixel 8 of row 8, at 3 bytes a pixel. The compression is lossy and the YCbCr file goes
    // through a colour conversion, hence the tolerance of 4.
    const uint8_t* px = bmp.GetScanline(8) + 3 * 8;
    EXPECT_NEAR(px[0], 10, 4) << int(c);
    EXPECT_NEAR(px[1], 40, 4) << int(c);
    EXPECT_NEAR(px[2], 230, 4) << int(c);
  }
}

TEST(JpegRead, AdobeTransformCodesOfRgbFiles) {
  // Transform 1 on a three-component file means YCbCr, 0 means RGB; the decoder follows it.
  for (int t : {0, 1}) {
    TJpegFixtureOptions o;
    o.Color = t == 0 ? jfRGB : jfYCbCr;
    o.AdobeTransform = t;
    // libjpeg takes a three-component file with a JFIF marker for YCbCr before it looks at the
    // Adobe marker, so the transform code only decides when JFIF is left out.
    o.WriteJFIF = false;
    const std::vector<uint8_t> jpg = MakeJpeg(o);
    TIOParams p;
    TPWBitmap bmp;
    ReadBytes(jpg, bmp, p);
    EXPECT_EQ(p.JPEG_ColorSpace(), t == 0 ? ioJPEG_RGB : ioJPEG_YCbCr);
    ExpectSamePixels(bmp, DecodeWithLibjpeg(jpg));
  }
}

TEST(JpegRead, AutoScaleOfALargePhoto) {
  TJpegFixtureOptions o;
  o.Width = 4000;
  o.Height = 3000;
  o.Quality = 40;
  const std::vector<uint8_t> jpg = MakeJpeg(o);
  TIOParams p;
  // One eighth of 4000 x 3000 is 500 x 375, which still covers the 160 x 120 asked for, so the
  // smallest scale is chosen.
  p.OptimizeLoadingParams(160, 120, false);
  TPWBitmap bmp;
  TReadOutcome r = ReadBytes(jpg, bmp, p);
  EXPECT_FALSE(r.Aborting);
  EXPECT_EQ(bmp.Width(), 500);
  EXPECT_EQ(bmp.Height(), 375);
  EXPECT_EQ(p.Width(), 500);
  EXPECT_EQ(p.OriginalWidth(), 4000);
  EXPECT_EQ(p.OriginalHeight(), 3000);
  EXPECT_EQ(p.JPEG_Scale_Used(), 8);
  ExpectSamePixels(bmp, DecodeWithLibjpeg(jpg, 8));
  // For 1200 x 900 a quarter would give 1000 x 750, which is too small, so one half is expected.
  // The same parameters and bitmap are used again, so nothing of the first choice may stick.
  p.OptimizeLoadingParams(1200, 900, false);
  ReadBytes(jpg, bmp, p);
  EXPECT_EQ(p.JPEG_Scale_Used(), 2);
  EXPECT_EQ(bmp.Width(), 2000);
}

// The scale is settled and reported as 4, but no pixels are decoded: the bitmap stays empty and
// Width and Height are the file's full 120 x 80, not the scaled 30 x 20.
TEST(JpegRead, PreviewReadsHeadersOnly) {
  TJpegFixtureOptions o;
  o.Width = 120;
  o.Height = 80;
  TIOParams p;
  p.SetJPEG_Scale(ioJPEG_QUARTER);
  TPWBitmap bmp;
  TReadArgs a;
  a.Preview = true;
  TReadOutcome r = ReadBytes(MakeJpeg(o), bmp, p, a);
  EXPECT_EQ(r.Rows, 0);
  EXPECT_FALSE(r.Aborting);
  EXPECT_TRUE(bmp.IsEmpty());
  EXPECT_EQ(p.Width(), 120);
  EXPECT_EQ(p.Height(), 80);
  EXPECT_EQ(p.JPEG_Scale_Used(), 4);
}

TEST(JpegRead, MaxRowsLimitsTheDecode) {
  TJpegFixtureOptions o;
  o.Width = 32;
  o.Height = 64;
  const std::vector<uint8_t> jpg = MakeJpeg(o);
  TIOParams p;
  TPWBitmap bmp;
  TReadArgs a;
  a.MaxRows = 10;
  TReadOutcome r = ReadBytes(jpg, bmp, p, a);
  EXPECT_EQ(r.Rows, 10);
  EXPECT_FALSE(r.Aborting);
  TRefImage ref = DecodeWithLibjpeg(jpg);
  // Row 9 is the last of the ten decoded rows. It must match the same row of a full decode, so
  // stopping early may not change what was already delivered.
  EXPECT_EQ(std::memcmp(bmp.GetScanline(9), ref.Pixels.data() + 9 * 32 * 3, 32 * 3), 0);
}

TEST(JpegRead, ProgressReachesHundredAndCancelStops) {
  TJpegFixtureOptions o;
  o.Width = 16;
  o.Height = 200;
  const std::vector<uint8_t> jpg = MakeJpeg(o);
  std::vector<int> seen;
  TReadArgs a;
  a.OnProgress = [&](TObject*, int per) { seen.push_back(per); };
  TIOParams p;
  TPWBitmap bmp;
  ReadBytes(jpg, bmp, p, a);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  // Percentages must rise strictly. With 200 rows there are two rows to each percent, so the
  // callback may not simply be called once for every row with the same value repeated.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);

  // Cancelling from the callback (as another thread would, through the flag).
  TMemoryStream ms;
  ms.Write(jpg.data(), int64_t(jpg.size()));
  ms.SetPosition(0);
  std::atomic<bool> aborting{false};
  TProgressRec rec;
  rec.Aborting = &aborting;
  // At 50 percent of 200 rows about 100 are done, so the read has to stop at 100 or later but
  // before the end. The bitmap keeps its full height of 200 even so, and only the returned count
  // tells how many rows were decoded.
  rec.OnProgress = [&](TObject*, int per) {
    if (per >= 50) aborting = true;
  };
  TPWBitmap bmp2;
  TIOParams p2;
  int rows = ReadJpegStream(&ms, nullptr, &bmp2, &p2, rec, false, false, true, false, true, true, -1, false);
  EXPECT_TRUE(aborting.load());
  EXPECT_LT(rows, 200);
  EXPECT_GE(rows, 100);
  EXPECT_EQ(bmp2.Height(), 200);
}

TEST(JpegRead, PreambleIsSkippedUpTo149Bytes) {
  TJpegFixtureOptions o;
  for (size_t n : {size_t(100), size_t(149), size_t(150)}) {
    // The filler 0x55 can never be taken for the start marker FF D8. With 149 bytes of it the
    // picture is still found and gives the fixture's default 48 rows; with 150 the read fails.
    o.Preamble.assign(n, 0x55);
    TIOParams p;
    TPWBitmap bmp;
    TReadOutcome r = ReadBytes(MakeJpeg(o), bmp, p);
    EXPECT_EQ(r.Aborting, n >= 150) << n;
    EXPECT_EQ(r.Rows, n >= 150 ? 0 : 48) << n;
  }
}

TEST(JpegRead, FindJpegStartRestoresThePosition) {
  TJpegFixtureOptions o;
  o.Preamble.assign(7, 0);
  std::vector<uint8_t> jpg = MakeJpeg(o);
  TMemoryStream ms;
  ms.Write(jpg.data(), int64_t(jpg.size()));
  ms.SetPosition(2);
  // With true the search finds the image at offset 7 from the start of the stream, although the
  // position is 2. With false the same position gives -1, and 0 is returned only once the position
  // is on the image itself. Neither call may move the stream.
  EXPECT_EQ(FindJpegStart(&ms, true), 7);
  EXPECT_EQ(ms.Position(), 2);
  EXPECT_EQ(FindJpegStart(&ms, false), -1);
  ms.SetPosition(7);
  EXPECT_EQ(FindJpegStart(&ms, false), 0);
  EXPECT_EQ(ms.Position(), 7);
}

TEST(JpegRead, TruncatedDataStillGivesEveryRowWithAWarning) {
  TJpegFixtureOptions o;
  o.Width = 64;
  o.Height = 64;
  std::vector<uint8_t> jpg = MakeJpeg(o);
  // Cutting off the last third loses compressed data but not the headers. libjpeg fills in what is
  // missing and counts a warning instead of failing, and the reference is decoded from the same
  // cut bytes, so the filled rows must agree as well.
  jpg.resize(jpg.size() * 2 / 3);
  TIOParams p;
  TPWBitmap bmp;
  TReadOutcome r = ReadBytes(jpg, bmp, p);
  EXPECT_FALSE(r.Aborting);
  EXPECT_EQ(r.Rows, 64);
  EXPECT_GE(p.JPEG_WarningTot(), 1);
  EXPECT_NE(p.JPEG_WarningCode(), 0);
  ExpectSamePixels(bmp, DecodeWithLibjpeg(jpg));
}

// A tiny file whose frame header claims 65500 x 65500 must be refused up front, not filled in
// row by row into a multi-gigabyte temporary file.
TEST(JpegRead, ForgedHugeFrameIsRefusedBeforeAllocating) {
  for (bool progressive : {false, true}) {
    TJpegFixtureOptions o;
    o.Progressive = progressive;
    std::vector<uint8_t> jpg = MakeJpeg(o);
    // The frame header has its own marker for each process, C2 for progressive and C0 for
    // baseline, and the size to be changed lies in that segment.
    const long sof = FindMarker(jpg, progressive ? 0xC2 : 0xC0);
    ASSERT_GT(sof, 0);
    // 65500 is the largest side libjpeg accepts, so the header itself passes and the refusal has
    // to come from the reader. At 3 bytes a pixel the claim amounts to about 12.9 GB.
    SetFrameSize(jpg, sof, 65500, 65500);
    TIOParams p;
    TPWBitmap bmp;
    bmp.SetMinFileSize(0);  // any size may go to a temporary file
    TReadOutcome r;
    EXPECT_NO_THROW(r = ReadBytes(jpg, bmp, p));
    EXPECT_TRUE(r.Aborting) << progressive;
    EXPECT_EQ(r.Rows, 0);
    EXPECT_TRUE(bmp.IsEmpty());
    EXPECT_EQ(p.OriginalWidth(), 65500);  // the header itself was read

    // Preview needs no pixels, so the claimed size is simply reported.
    TIOParams pp;
    TPWBitmap pb;
    TReadArgs a;
    a.Preview = true;
    EXPECT_FALSE(ReadBytes(jpg, pb, pp, a).Aborting);
    EXPECT_EQ(pp.Width(), 65500);
  }
}

TEST(JpegRead, BadInputAbortsWithoutException) {
  TJpegFixtureOptions o;
  const std::vector<uint8_t> good = MakeJpeg(o);
  std::vector<uint8_t> badLength = good;
  const long dqt = FindMarker(badLength, 0xDB);
  ASSERT_GT(dqt, 0);
  // The two bytes after the marker are the segment length, high byte first. It counts itself, so 1
  // is impossible.
  badLength[size_t(dqt) + 2] = 0;
  badLength[size_t(dqt) + 3] = 1;  // a length below 2
  // Six bytes from the marker cover the marker, the length, the precision and only the first byte
  // of the height, so the data ends in the middle of the frame header.
  std::vector<uint8_t> headerCut(good.begin(), good.begin() + FindMarker(good, 0xC0) + 6);
  std::vector<uint8_t> soiOnly = {0xFF, 0xD8, 0xFF};
  // The first three bytes are the start marker and the FF that opens the next one, so the file is
  // recognised as a JPEG before the nonsense begins.
  std::vector<uint8_t> garbage(good.begin(), good.begin() + 3);
  for (int i = 0; i < 500; ++i) garbage.push_back(uint8_t(i * 37));
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"bad marker length", badLength},
      {"cut in the header", headerCut},
      {"SOI only", soiOnly},
      {"garbage after SOI", garbage},
      {"lossless", MakeLosslessVariant(good)},
      {"12-bit", Make12BitVariant(good)},
  };
  for (const auto& [name, bytes] : cases) {
    TIOParams p;
    TPWBitmap bmp;
    TReadOutcome r;
    EXPECT_NO_THROW(r = ReadBytes(bytes, bmp, p)) << name;
    EXPECT_TRUE(r.Aborting) << name;
  }
}

TEST(JpegRead, EngineSettingNoneFailsAndAutoIsNative) {
  // The engine setting is shared by the whole program, so this first check relies on every earlier
  // test having put it back to auto.
  EXPECT_EQ(PWResolveJpegEngine(), pwenNative);
  PWIOSettings().JPEGEngine = pwenLegacy;
  EXPECT_EQ(PWResolveJpegEngine(), pwenNative);
  PWIOSettings().JPEGEngine = pwenNone;
  TIOParams p;
  TPWBitmap bmp;
  TReadOutcome r = ReadBytes(MakeJpeg({}), bmp, p);
  // Put back before the checks, because the later tests read through the same setting.
  PWIOSettings().JPEGEngine = pwenAuto;
  EXPECT_TRUE(r.Aborting);
  EXPECT_EQ(r.Rows, 0);
  EXPECT_EQ(PWResolveJpegEngine(), pwenNative);
}

// The engine pwenWIC hands the whole read to the imaging-component reader, which decodes the
// first frame whatever index was asked and leaves the JPEG reader's own row count at 0.
TEST(JpegRead, WicEngineGoesThroughTheImagingReader) {
  PWIOSettings().JPEGEngine = pwenWIC;
  TIOParams p;
  p.SetImageIndex(4);
  TPWBitmap bmp;
  TJpegFixtureOptions o;
  o.Width = 37;
  o.Height = 21;
  TReadOutcome r = ReadBytes(MakeJpeg(o), bmp, p);
  PWIOSettings().JPEGEngine = pwenAuto;
  EXPECT_FALSE(r.Aborting);
  EXPECT_EQ(r.Rows, 0);
  EXPECT_EQ(p.ImageIndex(), 0);
  EXPECT_EQ(bmp.Width(), 37);
  EXPECT_EQ(bmp.Height(), 21);
}

TEST(JpegRead, ConcurrentReadsOnWorkerThreads) {
  TJpegFixtureOptions o;
  o.Width = 96;
  o.Height = 64;
  const std::vector<uint8_t> jpg = MakeJpeg(o);
  const TRefImage ref = DecodeWithLibjpeg(jpg, 2);
  // The workers only count their good reads and the main thread does the checking. Four threads
  // with five reads each must reach 20.
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  // The threads share the file's bytes and the reference, which nobody writes to. Each read has
  // its own stream, parameters and bitmap. They are joined before the captured locals go out of
  // scope.
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        TIOParams p;
        p.SetJPEG_Scale(ioJPEG_HALF);
        TPWBitmap bmp;
        TReadOutcome r = ReadBytes(jpg, bmp, p);
        bool same = !r.Aborting && bmp.Width() == ref.Width;
        for (int y = 0; same && y < ref.Height; ++y)
          same = std::memcmp(bmp.GetScanline(y), ref.Pixels.data() + size_t(y) * ref.Width * 3,
                             size_t(ref.Width) * 3) == 0;
        if (same) ++good;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(good.load(), 20);
}

}  // namespace

namespace {

// The engine raises the decoder's errors from C++ with their texts; the reader turns them
// into Aborting (tested above).
std::string EngineErrorFor(const std::vector<uint8_t>& bytes) {
  TMemoryStream ms;
  ms.Write(bytes.data(), int64_t(bytes.size()));
  ms.SetPosition(0);
  std::atomic<bool> aborting{false};
  // Declared after the stream and the flag, so it is destroyed first, while both of the things it
  // was given still exist.
  TPWNativeJPEG e(&aborting);
  e.Decomp_CreateDecompress();
  e.Decomp_SetupReadStream(&ms);
  std::string msg;
  try {
    // The steps depend on their order: create, attach the stream, read the header, start. An error
    // from either of the last two is caught here, and the flag must be set exactly when there was
    // one.
    e.Decomp_ReadHeader(true);
    e.Decomp_StartDecompress();
  } catch (const EPWJpegException& x) {
    msg = x.what();
  }
  EXPECT_EQ(aborting.load(), !msg.empty());
  return msg;
}

TEST(JpegEngine, ErrorTexts) {
  const std::vector<uint8_t> good = MakeJpeg({});
  EXPECT_EQ(EngineErrorFor(good), "");
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // the text begins with this prefix; the number after the # is left open.
  EXPECT_EQ(EngineErrorFor(MakeLosslessVariant(good)).rfind("Unsupported JPEG process (#", 0), 0u);
  EXPECT_EQ(EngineErrorFor(Make12BitVariant(good)).rfind("Unsupported JPEG process (#", 0), 0u);
  std::vector<uint8_t> bad = good;
  bad[size_t(FindMarker(bad, 0xDB)) + 3] = 1;
  bad[size_t(FindMarker(bad, 0xDB)) + 2] = 0;
  EXPECT_EQ(EngineErrorFor(bad).rfind("JPEG Corrupted (#", 0), 0u);
}

// The decompression goes with its object whatever step it reached, from none at all to rows
// read without finishing (the suite also runs under the leak checker).
TEST(JpegEngine, DestroyedAfterAnyStep) {
  TJpegFixtureOptions o;
  o.Width = 32;
  o.Height = 16;
  const std::vector<uint8_t> jpg = MakeJpeg(o);
  std::vector<uint8_t> row(size_t(o.Width) * 3);
  // Each round makes a new object and goes one step further: round 0 only constructs it, round 5
  // reads one of the 16 rows and then drops it without finishing.
  for (int steps = 0; steps <= 5; ++steps) {
    TMemoryStream ms;
    ms.Write(jpg.data(), int64_t(jpg.size()));
    ms.SetPosition(0);
    std::atomic<bool> aborting{false};
    TPWNativeJPEG e(&aborting);
    if (steps >= 1) e.Decomp_CreateDecompress();
    if (steps >= 2) e.Decomp_SetupReadStream(&ms);
    if (steps >= 3) {
      EXPECT_EQ(e.Decomp_ReadHeader(true), JPEG_HEADER_OK) << steps;
    }
    if (steps >= 4) {
      EXPECT_TRUE(e.Decomp_StartDecompress()) << steps;
    }
    uint8_t* rows[1] = {row.data()};
    if (steps >= 5) {
      EXPECT_EQ(e.Decomp_ReadScanlines(rows, 1), 1);
    }
    EXPECT_FALSE(aborting.load()) << steps;
  }
}

}  // namespace

namespace {

// Deterministic byte damage over a file with every kind of metadata: each read ends without an
// exception (and touches no memory it should not: the suite also runs under ASan). A read that
// succeeds delivers every row at the size it reports, turned upright; one that fails leaves the
// bitmap it could not start on as it was, or the rows it got at the size it reports; both report
// the orientation as applied.
TEST(JpegRead, DamagedFilesGiveWholeImagesOrCleanFailures) {
  TJpegFixtureOptions t;
  t.Width = 24;
  t.Height = 16;
  TExifOptions e;
  // Orientation 6 is a quarter turn, so an undamaged 40 x 24 file ends up as a 24 x 40 bitmap.
  e.Orientation = 6;
  e.XResolution = e.YResolution = 300;
  e.Make = "M";
  e.InteropIndex = "R03";
  e.Thumbnail = MakeJpeg(t);
  TJpegFixtureOptions o;
  o.Width = 40;
  o.Height = 24;
  o.Progressive = true;
  o.Markers = {ExifMarker(e), MakeIPTCMarker({{5, "T"}}), MakeXMPMarker("<x/>")};
  for (auto& m : MakeICCMarkers(MakeSRGBProfile(), 1000)) o.Markers.push_back(m);
  TJpegFixtureOptions cmyk;
  cmyk.Width = 30;
  cmyk.Height = 20;
  cmyk.Color = jfYCCK;
  cmyk.Arithmetic = true;
  cmyk.RestartInterval = 2;
  TJpegFixtureOptions gray;
  gray.Color = jfGray;
  gray.Width = 20;
  gray.Height = 40;
  gray.RestartInterval = 1;
  const std::vector<uint8_t> bases[] = {MakeJpeg(o), MakeJpeg(cmyk), MakeJpeg(gray)};
  const std::vector<uint8_t> red = {0, 0, 255, 0, 0, 255, 0, 0, 255};
  int succeeded = 0, failed = 0;
  // A fixed seed and unsigned arithmetic that wraps give the same damage on every run, so the
  // number printed with a failure is enough to reproduce it.
  uint32_t s = 7;
  for (int i = 0; i < 1200; ++i) {
    const std::vector<uint8_t>& good = bases[i % 3];
    std::vector<uint8_t> bad = good;
    // One to four bytes are changed, by i % 4. The place comes from bits 8 and up of the state and
    // the new value from its top 8 bits; two changes may hit the same byte.
    for (int k = 0; k < 1 + i % 4; ++k) {
      s = s * 1103515245u + 12345u;
      bad[(s >> 8) % bad.size()] = uint8_t(s >> 24);
    }
    // Every tenth file is also cut, to any length from 0 to one byte short. Those rounds are odd
    // and have i % 5 == 4, so cut files are read at full scale and not in native format.
    if (i % 10 == 9) bad.resize((s >> 4) % bad.size());
    TIOParams p;
    p.SetEnableAdjustOrientation(true);
    if (i % 4 == 0) p.SetJPEG_Scale(ioJPEG_QUARTER);
    p.SetNativePixelFormat(i % 5 == 0);
    // A small red picture that could not come from any of the base files, so a bitmap the read
    // never touched can be told from a decoded one.
    TPWBitmap bmp(3, 3, clRed, 255);
    TReadArgs a;
    // The native choice goes to the reader both in the parameters and as an argument, and the two
    // must agree.
    a.Native = p.NativePixelFormat();
    TReadOutcome r;
    EXPECT_NO_THROW(r = ReadBytes(bad, bmp, p, a)) << i;
    const bool decodedSize = (bmp.Width() == p.Width() && bmp.Height() == p.Height()) ||
                             (bmp.Width() == p.Height() && bmp.Height() == p.Width());
    // Turned upright whenever the read got as far as its own bitmap; one refused before that
    // leaves the previous picture (and so the file's orientation) alone.
    const bool previousPicture = bmp.Width() == 3 && bmp.Height() == 3 && bmp.PixelFormat() == pw24RGB;
    if (!previousPicture) {
      EXPECT_EQ(p.EXIF_Orientation(), 1) << i;
    }
    // Three ways out are told apart: a whole picture, a failure before the bitmap was touched, and
    // a failure part of the way through. In the last one the size must already be right, while the
    // row count may fall short.
    if (!r.Aborting) {
      ++succeeded;
      EXPECT_TRUE(decodedSize) << i;
      EXPECT_GT(r.Rows, 0) << i;
      EXPECT_EQ(r.Rows, p.Height()) << i;
    } else if (previousPicture) {
      ++failed;
      EXPECT_EQ(r.Rows, 0) << i;
      for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::vector<uint8_t>(bmp.GetScanline(y), bmp.GetScanline(y) + 9), red) << i;
    } else {
      ++failed;
      EXPECT_TRUE(decodedSize) << i;
      EXPECT_LE(r.Rows, p.Height()) << i;
    }
  }
  // Both ways out were taken, so the checks above were all reached.
  EXPECT_GT(succeeded, 100);
  EXPECT_GT(failed, 100);
}

}  // namespace
