// Metadata of the JPEG reader: EXIF (orientation, thumbnail, resolution, texts), JFIF density,
// the marker list, ICC profiles and colour management, IPTC, XMP.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>

#include <atomic>
#include <cstring>
#include <optional>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "common/pw_jpeg_fixtures.h"
#include "decode_budget_setting.h"
#include "io/pw_ioparams.h"
#include "io/pw_jpeg.h"
#include "platform/pw_stream.h"

using namespace pwtest;

namespace {

// Decodes bytes from memory into bmp with the settings in p. Success is judged by the abort flag
// alone, as the row count of ReadJpegStream is dropped. The stream has to be rewound after the
// write, or the reader would start at its end. bmp and p are passed on as they are, so whatever a
// test put into them beforehand is still there when the read begins.
bool Read(const std::vector<uint8_t>& bytes, TPWBitmap& bmp, TIOParams& p, bool preview = false) {
  TMemoryStream ms;
  ms.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  ms.SetPosition(0);
  std::atomic<bool> aborting{false};
  TProgressRec rec;
  rec.Aborting = &aborting;
  ReadJpegStream(&ms, nullptr, &bmp, &p, rec, preview, false, true, false, true, true, -1, false);
  return !aborting.load();
}

// The EXIF block describes the stored w x h picture. The orientation in e is only a tag here: the
// pixels are encoded unturned.
std::vector<uint8_t> JpegWithExif(int w, int h, const TExifOptions& e, uint32_t seed = 1) {
  TJpegFixtureOptions o;
  o.Width = w;
  o.Height = h;
  o.Seed = seed;
  o.Markers.push_back(ExifMarker(e));
  return MakeJpeg(o);
}

// Pixel (x, y) of the upright picture, read from the stored one for orientation o.
TRGB StoredPixelFor(const TRefImage& s, int o, int x, int y) {
  // W and H are the stored size. For orientations 5 to 8 the upright picture is H wide and W high,
  // so x runs below H and y below W. Example: a stored 30 x 20 picture with orientation 6 is 20 x
  // 30 upright, and its pixel (0, 0) comes from sx = 0, sy = 19, the stored bottom left corner.
  const int W = s.Width, H = s.Height;
  int sx = x, sy = y;
  switch (o) {
    case 2: sx = W - 1 - x; break;
    case 3: sx = W - 1 - x; sy = H - 1 - y; break;
    case 4: sy = H - 1 - y; break;
    case 5: sx = y; sy = x; break;
    case 6: sx = y; sy = H - 1 - x; break;
    case 7: sx = W - 1 - y; sy = H - 1 - x; break;
    case 8: sx = W - 1 - y; sy = x; break;
    default: break;
  }
  // Reference pixels are packed, three bytes each with no padding between rows, and blue comes
  // first. The cast to size_t comes before the multiplication so that the offset is not computed
  // in int.
  const uint8_t* p = &s.Pixels[(size_t(sy) * W + sx) * 3];
  return TRGB{p[0], p[1], p[2]};
}

// Compares bmp pixel by pixel with the stored picture turned by o; o = 1 demands an unturned copy.
// The sizes are asserted first because the loops run over bmp's size and would otherwise index
// outside the stored pixels. A failed ASSERT leaves only this helper, so the calling test goes on
// after it.
void ExpectUpright(TPWBitmap& bmp, const TRefImage& stored, int o) {
  const bool turned = o >= 5;
  ASSERT_EQ(bmp.Width(), turned ? stored.Height : stored.Width) << o;
  ASSERT_EQ(bmp.Height(), turned ? stored.Width : stored.Height) << o;
  for (int y = 0; y < bmp.Height(); ++y) {
    const uint8_t* row = bmp.GetScanline(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      TRGB want = StoredPixelFor(stored, o, x, y);
      ASSERT_TRUE(row[3 * x] == want.b && row[3 * x + 1] == want.g && row[3 * x + 2] == want.r)
          << "orientation " << o << " at " << x << "," << y;
    }
  }
}

// The parameter is the EXIF orientation, 1 to 8.
class JpegOrientation : public ::testing::TestWithParam<int> {};

TEST_P(JpegOrientation, AdjustedWhenAskedAndKeptOtherwise) {
  const int o = GetParam();
  TExifOptions e;
  e.Orientation = o;
  const std::vector<uint8_t> jpg = JpegWithExif(30, 20, e);
  // JPEG is lossy, so the expected pixels come from a plain libjpeg decode of the same bytes and
  // not from the fixture's source pattern.
  const TRefImage stored = DecodeWithLibjpeg(jpg);

  TIOParams p;
  p.SetEnableAdjustOrientation(true);
  TPWBitmap bmp;
  ASSERT_TRUE(Read(jpg, bmp, p));
  // The parameters keep the stored size, 30 x 20, even when the bitmap became 20 x 30. The
  // orientation is set to 1 after turning, so that code which reads it later does not turn the
  // picture a second time.
  EXPECT_EQ(p.Width(), 30);
  EXPECT_EQ(p.Height(), 20);
  EXPECT_EQ(p.EXIF_Orientation(), 1);
  ExpectUpright(bmp, stored, o);

  // With default parameters nothing is turned: the tag is reported as stored, and comparing with
  // orientation 1 demands the pixels in their stored places.
  TIOParams q;
  TPWBitmap raw;
  ASSERT_TRUE(Read(jpg, raw, q));
  EXPECT_EQ(q.EXIF_Orientation(), o);
  ExpectUpright(raw, stored, 1);
}

INSTANTIATE_TEST_SUITE_P(All, JpegOrientation, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8));

// Refusals come before the target is allocated: it still holds the caller's previous picture,
// which is not this file's to turn, and nothing was turned upright. A decode that fails after
// allocating turns what it wrote.
TEST(JpegExif, RefusedReadLeavesThePreviousPictureUnturned) {
  TExifOptions e;
  e.Orientation = 6;
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Jpeg;
    uint64_t Budget;  // 0: the default
    // True when the read gets as far as allocating. The picture is then turned and the orientation
    // reads 1; otherwise it still reads 6 from the tag.
    bool Turned;
  };
  // The file holds the data of a 16 x 16 picture but its frame header declares 30000 x 30000, far
  // too few bytes for that size.
  std::vector<uint8_t> floor = JpegWithExif(16, 16, e);
  SetFrameSize(floor, FindMarker(floor, 0xC0), 30000, 30000);
  TJpegFixtureOptions two;
  two.Color = jfTwoChannel;
  two.Markers.push_back(ExifMarker(e));
  std::vector<uint8_t> corrupt = JpegWithExif(64, 48, e);
  // Entropy-coded data writes a 0 after each 0xFF data byte, so 0xFF followed by another value
  // ends the scan data early. Forty bytes from the end is late enough that the bitmap is already
  // allocated when the decoder gets there.
  corrupt[corrupt.size() - 40] = 0xFF;  // a marker inside the entropy-coded data
  corrupt[corrupt.size() - 39] = 0xC4;
  const TCase cases[] = {
      {"data floor", floor, 0, false},
      {"decode budget", JpegWithExif(1000, 1000, e), 1 << 20, false},
      {"unknown colour space", MakeJpeg(two), 0, false},
      {"corrupt data after allocating", corrupt, 0, true},
  };
  for (const TCase& c : cases) {
    std::optional<TBudgetSetting> budget;
    // Only the budget row sets a limit, and the object lives for one pass of the loop. Its 1000 x
    // 1000 picture needs about 3,000,000 bytes of rows against a budget of 1,048,576.
    if (c.Budget) budget.emplace(c.Budget);
    TIOParams p;
    p.SetJPEG_EnableAdjustOrientation(true);
    TPWBitmap bmp;
    // The previous picture is deliberately not square: if a refused read turned it, it would come
    // back as 30 x 40 and the size checks below would fail.
    ASSERT_TRUE(bmp.Allocate(40, 30, clRed, 255));
    EXPECT_FALSE(Read(c.Jpeg, bmp, p)) << c.Name;
    EXPECT_EQ(p.EXIF_Orientation(), c.Turned ? 1 : 6) << c.Name;
    if (c.Turned) {
      // The stored 64 x 48 picture has its sides exchanged by orientation 6, although the decode
      // failed.
      EXPECT_EQ(bmp.Width(), 48) << c.Name;
      EXPECT_EQ(bmp.Height(), 64) << c.Name;
      continue;
    }
    ASSERT_EQ(bmp.Width(), 40) << c.Name;
    ASSERT_EQ(bmp.Height(), 30) << c.Name;
    // The last pixel of the last row, at byte 3 * 39 = 117. The order is blue, green, red, so red
    // reads 0, 0, 255.
    const uint8_t* last = bmp.GetScanline(29) + 3 * 39;  // still the red picture
    EXPECT_TRUE(last[0] == 0 && last[1] == 0 && last[2] == 255) << c.Name;
  }
}

TEST(JpegExif, PortraitPhotoTurnedUpright) {
  TExifOptions e;
  e.Orientation = 6;
  TIOParams p;
  // The JPEG-specific switch has to turn the picture just as the general one does in
  // AdjustedWhenAskedAndKeptOtherwise.
  p.SetJPEG_EnableAdjustOrientation(true);
  TPWBitmap bmp;
  ASSERT_TRUE(Read(JpegWithExif(600, 400, e), bmp, p));
  EXPECT_EQ(bmp.Width(), 400);
  EXPECT_EQ(bmp.Height(), 600);
  EXPECT_EQ(p.Width(), 600);
  EXPECT_EQ(p.Height(), 400);
}

TEST(JpegExif, TagsAndThumbnail) {
  TJpegFixtureOptions t;
  t.Width = 160;
  t.Height = 120;
  t.Seed = 9;
  const std::vector<uint8_t> thumb = MakeJpeg(t);
  // EXIF blocks may use either byte order, and the same values must come out of both.
  for (bool be : {false, true}) {
    TExifOptions e;
    e.BigEndian = be;
    e.Orientation = 8;
    e.XResolution = 240;
    e.YResolution = 240;
    e.ResolutionUnit = 2;
    e.Make = "Pixcam";
    e.Model = "P-1";
    e.DateTime = "2024:05:06 07:08:09";
    e.DateTimeOriginal = "2024:05:06 07:08:00";
    e.Software = "fw 1.0";
    e.ImageDescription = "lake";
    e.InteropIndex = "R98";
    e.Thumbnail = thumb;
    TIOParams p;
    TPWBitmap bmp;
    ASSERT_TRUE(Read(JpegWithExif(64, 48, e), bmp, p));
    // Copies taken before anyone looked at the thumbnail have it too; a reset drops it.
    TIOParams copy, reset;
    // These copies have to come before the first call of EXIF_BitmapOpt on p. Moved below it, they
    // would no longer test a thumbnail that nobody has asked for yet.
    copy.Assign(&p);
    reset.Assign(&p);
    reset.ResetInfo(pwriEXIF);
    ASSERT_NE(reset.EXIF_BitmapOpt(), nullptr);
    EXPECT_TRUE(reset.EXIF_BitmapOpt()->IsEmpty());
    EXPECT_TRUE(p.EXIF_HasEXIFData());
    // No adjustment was asked for, so the tag of the main picture stays 8, while the thumbnail
    // below is turned all the same.
    EXPECT_EQ(p.EXIF_Orientation(), 8);
    // The JFIF density (72) wins, and the resolution setters mirror it into the EXIF field.
    EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 72);
    EXPECT_EQ(p.EXIF_ResolutionUnit(), 2);
    EXPECT_EQ(p.EXIF_Make(), "Pixcam");
    EXPECT_EQ(p.EXIF_Model(), "P-1");
    EXPECT_EQ(p.EXIF_DateTime(), "2024:05:06 07:08:09");
    EXPECT_EQ(p.EXIF_DateTimeOriginal(), "2024:05:06 07:08:00");
    EXPECT_EQ(p.EXIF_Software(), "fw 1.0");
    EXPECT_EQ(p.EXIF_ImageDescription(), "lake");
    EXPECT_EQ(p.EXIF_InteropIndex(), "R98");
    EXPECT_EQ(p.EXIF_InteropVersion(), "0100");
    ASSERT_NE(p.EXIF_BitmapOpt(), nullptr);
    // The thumbnail is always upright: orientation 8 turns 160 x 120 into 120 x 160.
    EXPECT_EQ(p.EXIF_BitmapOpt()->Width(), 120);
    EXPECT_EQ(p.EXIF_BitmapOpt()->Height(), 160);
    ExpectUpright(*p.EXIF_BitmapOpt(), DecodeWithLibjpeg(thumb), 8);
    ExpectUpright(*copy.EXIF_Bitmap(), DecodeWithLibjpeg(thumb), 8);
    EXPECT_EQ(p.DpiX(), 72);
  }
}

TEST(JpegExif, NotExifOrDamagedBlocks) {
  TIOParams p;
  // An APP1 block with another identifier is turned down, and the flag stays unset.
  const uint8_t notExif[] = {'X', 'M', 'P', 0, 0, 0, 1, 2};
  EXPECT_FALSE(LoadExifFromApp1(notExif, sizeof notExif, &p, true));
  EXPECT_FALSE(p.EXIF_HasEXIFData());
  TExifOptions e;
  e.Orientation = 3;
  // The data starts like a JPEG and then breaks off inside its first segment. That costs only the
  // thumbnail: the call still returns true and the orientation is read.
  e.Thumbnail = {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 1, 2};  // a broken thumbnail
  std::vector<uint8_t> app1 = MakeExifApp1(e);
  EXPECT_TRUE(LoadExifFromApp1(app1.data(), app1.size(), &p, true));
  EXPECT_EQ(p.EXIF_Orientation(), 3);
  ASSERT_NE(p.EXIF_BitmapOpt(), nullptr);
  EXPECT_TRUE(p.EXIF_BitmapOpt()->IsEmpty());
  // Every truncation is survivable: the flag tells what the result says, the orientation is
  // read once its entry is complete and never made up before, and no thumbnail (least of all the
  // one a previous block left) is kept from the broken one.
  bool sawUnread = false, sawRead = false;
  // The first cut keeps just the six bytes of the Exif identifier; each further one adds five
  // bytes. The complete block was covered above.
  for (size_t cut = 6; cut < app1.size(); cut += 5) {
    TIOParams q;
    // Plays the thumbnail left by an earlier block. It must be gone after each cut, also when the
    // call returns false.
    ASSERT_TRUE(q.EXIF_Bitmap()->Allocate(4, 4, clRed, 255));
    const bool r = LoadExifFromApp1(app1.data(), cut, &q, true);
    EXPECT_EQ(q.EXIF_HasEXIFData(), r) << cut;
    const int o = q.EXIF_Orientation();
    // 1 is what an unread orientation reports, 3 is the value in the block; anything else would be
    // made up from incomplete bytes.
    EXPECT_TRUE(o == 1 || o == 3) << cut << ": " << o;
    // Once a prefix was long enough to give 3, all longer ones must give it too.
    if (sawRead) {
      EXPECT_EQ(o, 3) << cut;
    }
    sawUnread |= o == 1;
    sawRead |= o == 3;
    ASSERT_NE(q.EXIF_BitmapOpt(), nullptr) << cut;
    EXPECT_TRUE(q.EXIF_BitmapOpt()->IsEmpty()) << cut;
  }
  // Both states must have occurred, or the checks in the loop would have proved less than they
  // seem to.
  EXPECT_TRUE(sawUnread && sawRead);
}

// The strip thumbnail's test picture as the stored image ExpectUpright compares with.
TRefImage StripPicture(int w, int h) {
  TRefImage r;
  r.Width = w;
  r.Height = h;
  r.Components = 3;
  r.Pixels = StripThumbnailPixels(w, h);
  // Strips store red first, reference pictures blue first, so the outer bytes of each pixel change
  // places: 10, 20, 30 becomes 30, 20, 10.
  for (size_t i = 0; i < r.Pixels.size(); i += 3) std::swap(r.Pixels[i], r.Pixels[i + 2]);
  return r;
}

// Uncompressed thumbnails (8-bit RGB strips) are read in either byte order and turned upright;
// one whose tags do not describe what its strips hold is no thumbnail.
TEST(JpegExif, UncompressedStripThumbnail) {
  for (bool be : {false, true})
    for (int rowsPerStrip : {0, 5}) {
      TExifOptions e;
      e.BigEndian = be;
      e.Orientation = 6;
      e.StripThumbnail.Width = 16;
      e.StripThumbnail.Height = 12;
      // With 5 rows per strip the 12 rows fall into strips of 5, 5 and 2, so the last one is
      // shorter than the tag says.
      e.StripThumbnail.RowsPerStrip = rowsPerStrip;
      const std::vector<uint8_t> app1 = MakeExifApp1(e);
      TIOParams p;
      ASSERT_TRUE(LoadExifFromApp1(app1.data(), app1.size(), &p, true));
      ASSERT_NE(p.EXIF_BitmapOpt(), nullptr);
      ExpectUpright(*p.EXIF_BitmapOpt(), StripPicture(16, 12), 6);
      TIOParams copy;
      // Unlike in TagsAndThumbnail, this copy is taken after the thumbnail was looked at, and it
      // must hold the turned one, 12 wide.
      copy.Assign(&p);
      ASSERT_NE(copy.EXIF_BitmapOpt(), nullptr);
      EXPECT_EQ(copy.EXIF_BitmapOpt()->Width(), 12) << be << rowsPerStrip;
    }

  struct TBad {
    const char* Name;
    // Spoils one property of an otherwise good thumbnail, so that a refusal can be put down to
    // that property. The lambdas capture nothing, which lets them convert to a plain function
    // pointer.
    void (*Change)(TExifStripThumbnail&);
  };
  const TBad bad[] = {
      {"a byte short", [](TExifStripThumbnail& t) { t.ByteCountChange = -1; }},
      {"a byte too many", [](TExifStripThumbnail& t) { t.ByteCountChange = 1; }},
      {"width the bytes do not hold", [](TExifStripThumbnail& t) { t.Width = 17; }},
      {"YCbCr", [](TExifStripThumbnail& t) { t.Photometric = 6; }},
      {"gray", [](TExifStripThumbnail& t) { t.Photometric = 1; }},
      {"16 bits", [](TExifStripThumbnail& t) { t.BitsPerSample = {16, 16, 16}; }},
      {"four samples", [](TExifStripThumbnail& t) { t.SamplesPerPixel = 4; }},
      {"compressed without JPEG data", [](TExifStripThumbnail& t) { t.Compression = 6; }},
      {"strip beyond the block", [](TExifStripThumbnail& t) { t.OffsetChange = 100000; }},
      {"strip ending past the block", [](TExifStripThumbnail& t) { t.OffsetChange = 2; }},
  };
  for (const TBad& c : bad) {
    TExifOptions e;
    e.Orientation = 3;
    e.StripThumbnail.Width = 16;
    e.StripThumbnail.Height = 12;
    e.StripThumbnail.RowsPerStrip = 4;
    // The samples are fixed for 16 x 12 before Change runs, so changing the width alters the tag
    // but not the data: 17 x 12 would need 612 bytes and the strips hold 576.
    e.StripThumbnail.Samples = StripThumbnailPixels(16, 12);
    c.Change(e.StripThumbnail);
    const std::vector<uint8_t> app1 = MakeExifApp1(e);
    TIOParams p;
    ASSERT_TRUE(p.EXIF_Bitmap()->Allocate(4, 4, clRed, 255));  // a previous block's thumbnail
    ASSERT_TRUE(LoadExifFromApp1(app1.data(), app1.size(), &p, true)) << c.Name;
    // A bad thumbnail does not cost the other tags of its block.
    EXPECT_EQ(p.EXIF_Orientation(), 3) << c.Name;
    ASSERT_NE(p.EXIF_BitmapOpt(), nullptr) << c.Name;
    EXPECT_TRUE(p.EXIF_BitmapOpt()->IsEmpty()) << c.Name;
  }
}

TEST(JpegExif, ThumbnailShortcutForSmallDisplays) {
  TJpegFixtureOptions t;
  t.Width = 160;
  t.Height = 120;
  for (bool strips : {false, true}) {
    TExifOptions e;
    e.Orientation = 6;
    if (strips) {
      e.StripThumbnail.Width = 160;
      e.StripThumbnail.Height = 120;
    } else {
      e.Thumbnail = MakeJpeg(t);
    }
    const std::vector<uint8_t> jpg = JpegWithExif(640, 480, e);
    TIOParams p;
    // Asking for a 100 x 100 display switches the thumbnail request on, which the next line makes
    // sure of; without it the test would decode the main picture.
    p.OptimizeLoadingParams(100, 100, true);
    ASSERT_TRUE(p.JPEG_GetExifThumbnail());
    TPWBitmap bmp;
    ASSERT_TRUE(Read(jpg, bmp, p));
    EXPECT_EQ(bmp.Width(), 120) << strips;  // the thumbnail, upright
    EXPECT_EQ(bmp.Height(), 160) << strips;
    // Strips are uncompressed, so the pixels can be compared with the source exactly. For the JPEG
    // thumbnail only the size is checked here.
    if (strips) ExpectUpright(bmp, StripPicture(160, 120), 6);
    // The bitmap holds the thumbnail, but the parameters describe the main picture, and the
    // request stays set for the next read.
    EXPECT_EQ(p.Width(), 640);
    EXPECT_EQ(p.Height(), 480);
    EXPECT_TRUE(p.JPEG_GetExifThumbnail());
  }
}

TEST(JpegExif, ThumbnailRequestWithoutThumbnailDecodesFor300) {
  TJpegFixtureOptions o;
  o.Width = 2400;
  o.Height = 1600;
  o.Quality = 40;
  const std::vector<uint8_t> jpg = MakeJpeg(o);
  TIOParams p;
  // Odd values that no decode of this file would produce: they show below that the fallback leaves
  // the caller's size alone.
  p.SetWidth(11);
  p.SetHeight(12);
  p.SetJPEG_GetExifThumbnail(true);
  TPWBitmap bmp;
  ASSERT_TRUE(Read(jpg, bmp, p));
  EXPECT_EQ(p.JPEG_Scale_Used(), 8);  // 2400 x 1600 fitted to 300 x 300: 300 x 200
  EXPECT_EQ(bmp.Width(), 300);
  EXPECT_EQ(p.LoadToWidth(), 300);
  EXPECT_EQ(p.LoadToHeight(), 300);
  // The reduced scale was used for this read only; the caller's own setting is still full size.
  EXPECT_EQ(p.JPEG_Scale(), ioJPEG_FULLSIZE);
  EXPECT_EQ(p.Width(), 11);
  EXPECT_EQ(p.Height(), 12);
  EXPECT_TRUE(p.JPEG_GetExifThumbnail());

  TIOParams q;  // with a reduced scale the normal read runs instead
  q.OptimizeLoadingParams(100, 100, true);
  TPWBitmap b2;
  ASSERT_TRUE(Read(jpg, b2, q));
  EXPECT_EQ(q.JPEG_Scale_Used(), 8);
  EXPECT_EQ(b2.Width(), 300);
  // The normal read does report the decoded width, 2400 / 8 = 300, and keeps the stored width
  // apart in OriginalWidth. The fallback above left Width at 11.
  EXPECT_EQ(q.Width(), 300);
  EXPECT_EQ(q.OriginalWidth(), 2400);
}

// One row of the density test: what the JFIF header holds, what the EXIF block holds, and the
// resolution expected from both. In JFIF, unit 1 is dots per inch, 2 dots per centimetre and 0 a
// mere aspect ratio; in EXIF, 2 is inches and 3 centimetres.
struct TDpiCase {
  bool jfif;
  int unit, xd, yd;
  double exifRes;
  int exifUnit;
  int wantX, wantY;
};

class JpegDpi : public ::testing::TestWithParam<TDpiCase> {};

TEST_P(JpegDpi, FromJfifThenExif) {
  const TDpiCase c = GetParam();
  TJpegFixtureOptions o;
  o.WriteJFIF = c.jfif;
  o.DensityUnit = c.unit;
  o.XDensity = c.xd;
  o.YDensity = c.yd;
  // An exifRes of 0 means a file without any EXIF block.
  if (c.exifRes > 0) {
    TExifOptions e;
    e.XResolution = e.YResolution = c.exifRes;
    e.ResolutionUnit = c.exifUnit;
    o.Markers.push_back(ExifMarker(e));
  }
  TIOParams p;
  TPWBitmap bmp;
  ASSERT_TRUE(Read(MakeJpeg(o), bmp, p));
  EXPECT_EQ(p.DpiX(), c.wantX);
  EXPECT_EQ(p.DpiY(), c.wantY);
}

// A JFIF density with a usable unit wins over EXIF (150 against 600), then EXIF counts, then the
// default of 300. Values per centimetre are multiplied by 2.54 and cut, not rounded: 72 gives
// 182.88 and so 182, 118.11 gives 299.9994 and so 299. Unit 3 is not defined in JFIF and counts as
// no density.
INSTANTIATE_TEST_SUITE_P(Cases, JpegDpi,
                         ::testing::Values(TDpiCase{true, 1, 96, 120, 0, 0, 96, 120},
                                           TDpiCase{true, 2, 72, 72, 0, 0, 182, 182},
                                           TDpiCase{true, 0, 1, 1, 0, 0, 300, 300},
                                           TDpiCase{false, 0, 0, 0, 300, 2, 300, 300},
                                           TDpiCase{false, 0, 0, 0, 0, 0, 300, 300},
                                           TDpiCase{true, 0, 1, 1, 180, 2, 180, 180},
                                           TDpiCase{true, 0, 1, 1, 118.11, 3, 299, 299},
                                           TDpiCase{true, 1, 150, 150, 600, 2, 150, 150},
                                           TDpiCase{true, 3, 50, 50, 0, 0, 300, 300}));

TEST(JpegMarkers, ListKeepsAllButTheFirstApp0) {
  TJpegFixtureOptions o;
  TJpegMarkerBytes app0{0xE0, {'J', 'F', 'X', 'X', 0, 0x10}};
  TJpegMarkerBytes com{0xFE, {'h', 'e', 'l', 'l', 'o'}};
  TJpegMarkerBytes app15{0xEF, {1, 2, 3}};
  o.Markers = {app0, com, app15};
  o.AdobeTransform = 1;
  TIOParams p;
  TPWBitmap bmp;
  ASSERT_TRUE(Read(MakeJpeg(o), bmp, p));
  const TPWMarkerList& m = p.JPEG_MarkerList();
  // The Adobe marker and the three added ones, in file order; the JFIF header itself is the APP0
  // left out.
  ASSERT_EQ(m.Count(), 4);
  EXPECT_EQ(m.MarkerType(0), 0xEE);  // Adobe, written right after the JFIF header
  EXPECT_EQ(m.MarkerType(1), 0xE0);  // the second APP0
  EXPECT_EQ(m.MarkerData(1), app0.Data);
  EXPECT_EQ(m.MarkerType(2), 0xFE);
  // The length counts the payload, the five letters of hello, without the segment's own two length
  // bytes.
  EXPECT_EQ(m.MarkerLength(2), 5);
  EXPECT_EQ(m.MarkerType(3), 0xEF);
}

TEST(JpegMarkers, IptcAndXmp) {
  TJpegFixtureOptions o;
  o.Markers = {MakeIPTCMarker({{5, "Title"}, {120, "A caption"}}),
               MakeXMPMarker("<x:xmpmeta>hello</x:xmpmeta>")};
  TIOParams p;
  TPWBitmap bmp;
  ASSERT_TRUE(Read(MakeJpeg(o), bmp, p));
  EXPECT_EQ(p.IPTC_Info().Count(), 2);
  EXPECT_EQ(p.IPTC_Info().StringOf(2, 5), "Title");
  EXPECT_EQ(p.IPTC_Info().StringOf(2, 120), "A caption");
  EXPECT_EQ(p.XMP_Info(), "<x:xmpmeta>hello</x:xmpmeta>");
  // XMP travels in an APP1 segment as EXIF does and must not be taken for it.
  EXPECT_FALSE(p.EXIF_HasEXIFData());

  TIOParams q;  // GetMetaData off: no metadata, markers still listed
  q.SetGetMetaData(false);
  ASSERT_TRUE(Read(MakeJpeg(o), bmp, q));
  EXPECT_EQ(q.IPTC_Info().Count(), 0);
  EXPECT_EQ(q.XMP_Info(), "");
  EXPECT_EQ(q.JPEG_MarkerList().Count(), 2);
}

TEST(JpegIcc, ChunksAreJoinedInSequenceOrder) {
  const std::vector<uint8_t> profile = MakeSRGBProfile();
  ASSERT_GT(profile.size(), 400u);
  // A third of the size plus one gives exactly three chunks whatever the remainder: 500 bytes
  // would split into 167, 167 and 166.
  std::vector<TJpegMarkerBytes> chunks = MakeICCMarkers(profile, profile.size() / 3 + 1);
  ASSERT_EQ(chunks.size(), 3u);
  std::swap(chunks[0], chunks[2]);  // stored out of order
  TJpegFixtureOptions o;
  o.Markers = chunks;
  TIOParams p;
  TPWBitmap bmp;
  ASSERT_TRUE(Read(MakeJpeg(o), bmp, p));
  ASSERT_TRUE(p.HasInputICC());
  EXPECT_EQ(p.InputICCOpt()->Raw(), profile);
  EXPECT_EQ(bmp.ColorProfile(), profile);  // no transform ran: the bitmap carries the profile
  EXPECT_EQ(p.JPEG_MarkerList().Count(), 3);
}

// The profile describes the frame: only chunks in front of its header count, and a damaged frame
// header does not lose the profile read before it.
TEST(JpegIcc, OnlyChunksBeforeTheFrameHeaderMakeTheProfile) {
  const std::vector<uint8_t> profile = MakeSRGBProfile();
  const std::vector<TJpegMarkerBytes> chunk = MakeICCMarkers(profile, profile.size());
  ASSERT_EQ(chunk.size(), 1u);
  // Puts the chunk between the frame header and the scan, where the reader still passes over it
  // but must not use it. The next line checks that it really landed there.
  const std::vector<uint8_t> after = InsertSegmentAfter(MakeJpeg({}), 0xC0, chunk[0]);
  ASSERT_GT(FindMarker(after, 0xE2), FindMarker(after, 0xC0));
  TIOParams p;
  TPWBitmap bmp;
  ASSERT_TRUE(Read(after, bmp, p));
  EXPECT_FALSE(p.HasInputICC());
  EXPECT_TRUE(bmp.ColorProfile().empty());

  TJpegFixtureOptions o;
  o.Markers = chunk;
  std::vector<uint8_t> damaged = MakeJpeg(o);
  const long sof = FindMarker(damaged, 0xC0);
  // The two bytes after the marker are the segment length, high byte first. A length of 3 includes
  // these two bytes and leaves one for the content. The read fails there, yet the profile in front
  // must have been kept.
  damaged[size_t(sof) + 2] = 0;  // a frame header length that cannot hold a frame
  damaged[size_t(sof) + 3] = 3;
  TIOParams q;
  TPWBitmap b2;
  EXPECT_FALSE(Read(damaged, b2, q));
  ASSERT_TRUE(q.HasInputICC());
  EXPECT_EQ(q.InputICCOpt()->Raw(), profile);
}

TEST(JpegIcc, BrokenProfileIsIgnored) {
  std::vector<uint8_t> junk(300, 0x41);
  TJpegFixtureOptions o;
  // The 300 bytes make two chunks, of 200 and 100. Dropping the last leaves a set that can't be
  // joined, and the picture itself must still load.
  o.Markers = MakeICCMarkers(junk, 200);
  o.Markers.pop_back();  // and one chunk missing
  TIOParams p;
  TPWBitmap bmp;
  ASSERT_TRUE(Read(MakeJpeg(o), bmp, p));
  EXPECT_FALSE(p.HasInputICC());
}

TEST(JpegIcc, EnableCMSConvertsThroughTheProfile) {
  const std::vector<uint8_t> profile = MakeWideRGBProfile();
  TJpegFixtureOptions o;
  o.Width = 24;
  o.Height = 16;
  // 60000 bytes stay below the 65533 that one segment can hold.
  o.Markers = MakeICCMarkers(profile, 60000);
  o.Markers.push_back(ExifMarker([] {
    TExifOptions e;
    e.InteropIndex = "R98";
    return e;
  }()));
  const std::vector<uint8_t> jpg = MakeJpeg(o);
  TRefImage ref = DecodeWithLibjpeg(jpg);
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  // The expected pixels are made with lcms directly from the reference decode. They are compared
  // byte for byte, so the intent, the formats and the flags here have to agree with those the
  // reader uses.
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  std::vector<uint8_t> want(ref.Pixels.size());
  cmsDoTransform(t, ref.Pixels.data(), want.data(), cmsUInt32Number(ref.Width * ref.Height));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);

  PWIOSettings().EnableCMS = true;
  TIOParams p;
  TPWBitmap bmp;
  const bool ok = Read(jpg, bmp, p);
  // The setting is global. It is put back before the result is asserted, because a failed ASSERT
  // leaves the test at once and later tests would run with colour management on.
  PWIOSettings().EnableCMS = false;
  ASSERT_TRUE(ok);
  for (int y = 0; y < ref.Height; ++y)
    ASSERT_EQ(std::memcmp(bmp.GetScanline(y), want.data() + size_t(y) * ref.Width * 3, size_t(ref.Width) * 3), 0);
  EXPECT_NE(want, ref.Pixels);  // the profile really changed the colours
  EXPECT_EQ(p.JPEG_MarkerList().IndexOf(0xE2), -1);  // applied profiles leave the marker list
  // The pixels are converted now, so neither the R98 index nor a profile may remain to have them
  // converted again.
  EXPECT_EQ(p.EXIF_InteropIndex(), "");
  EXPECT_TRUE(bmp.ColorProfile().empty());
}

TEST(JpegIcc, InteropIndexR03MeansAdobeRGB) {
  TExifOptions e;
  e.InteropIndex = "R03";
  TIOParams p;
  TPWBitmap bmp;
  ASSERT_TRUE(Read(JpegWithExif(16, 16, e), bmp, p));
  // The file has no ICC chunk, so the profile can only come from the index.
  EXPECT_TRUE(p.HasInputICC());
  EXPECT_FALSE(bmp.ColorProfile().empty());
  PWIOSettings().EXIFInteroperabilityIndexUsage = pwiiIgnore;
  TIOParams q;
  ASSERT_TRUE(Read(JpegWithExif(16, 16, e), bmp, q));
  PWIOSettings().EXIFInteroperabilityIndexUsage = pwiiApplyAndReset;
  EXPECT_FALSE(q.HasInputICC());
}

}  // namespace

namespace {

// Other pixel formats and the alpha channel turn with the image.
TEST(JpegOrientationRoutine, GrayBitmapWithAlpha) {
  TPWBitmap b(3, 2, pw8g);
  const uint8_t px[2][3] = {{1, 2, 3}, {4, 5, 6}};
  for (int y = 0; y < 2; ++y) std::memcpy(b.GetScanline(y), px[y], 3);
  // Alpha values are ten times the gray ones, 60 at most, so a pixel and its alpha can be checked
  // against the same table after turning.
  TPWBitmap* a = b.AlphaChannel();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) a->GetScanline(y)[x] = uint8_t(10 * px[y][x]);
  ApplyExifOrientation(&b, 8);  // counter-clockwise: first row becomes 3 6
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 3);
  EXPECT_EQ(b.PixelFormat(), pw8g);
  // Orientation 8 takes row y from stored column 2 - y: row 0 reads the last column, 3 and 6, and
  // row 2 the first, 1 and 4.
  const uint8_t want[3][2] = {{3, 6}, {2, 5}, {1, 4}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(b.GetScanline(y)[x], want[y][x]) << x << "," << y;
  ASSERT_TRUE(b.HasAlphaChannel());
  ASSERT_EQ(b.AlphaChannel()->Width(), 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(b.AlphaChannel()->GetScanline(y)[x], 10 * want[y][x]);
  ApplyExifOrientation(&b, 9);  // out of range: nothing
  ApplyExifOrientation(&b, 0);
  // A quarter turn by either call would have made the width 3 again.
  EXPECT_EQ(b.Width(), 2);
}

}  // namespace
