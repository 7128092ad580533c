// TPWBitmap: defaults, allocation, row addressing, storage locations, geometry changes, copying,
// alpha channel and change notification.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_filebuffer.h"
#include "bitmap/pw_settings.h"
#include "bitmap_test_util.h"
#include "platform/pw_graphics.h"
#include "platform/pw_system.h"

namespace {

// Reads pixel (x, y) of a 24-bit image. The three bytes sit at x * 3 in the row and are copied out
// with memcpy, so no TRGB pointer is formed into raw row memory. The caller keeps x and y inside
// the image and the format at pw24RGB.
TRGB Px(TPWBitmap& b, int x, int y) {
  TRGB p;
  std::memcpy(&p, b.GetScanline(y) + x * 3, 3);
  return p;
}


bool Same(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Writes a recognisable pattern: pixel (x, y) = (x, y, x ^ y).
void Pattern(TPWBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < b.Width(); ++x) {
      // TRGB is initialised blue, green, red, so x ^ y comes first. Pixel (5, 3) is stored as the
      // bytes 6, 3, 5. The casts keep the low eight bits, so the values wrap at 256 in larger
      // images.
      const TRGB p{static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(y), static_cast<uint8_t>(x)};
      std::memcpy(row + x * 3, &p, 3);
    }
  }
}

::testing::AssertionResult HasPattern(TPWBitmap& b, int w, int h) {
  // The checked size is passed in instead of read from the bitmap, so a test can check just the
  // top-left part that should survive growing or shrinking. w and h must not exceed the bitmap's
  // current size.
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      TRGB p;
      std::memcpy(&p, row + x * 3, 3);
      if (p.r != static_cast<uint8_t>(x) || p.g != static_cast<uint8_t>(y) ||
          p.b != static_cast<uint8_t>(x ^ y))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(BitmapBasics, NewBitmapDefaults) {
  TPWBitmap b;
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.PixelFormat(), pwNull);
  EXPECT_TRUE(b.IsEmpty());
  // pwFile is what a bitmap without storage reports, so Location() tells where pixels live only
  // after an allocation has succeeded.
  EXPECT_EQ(b.Location(), pwFile);
  EXPECT_EQ(b.MemoryAllocator(), pwmaAuto);
  EXPECT_EQ(b.BitAlignment(), 32);
  EXPECT_EQ(b.Origin(), pwboBOTTOMLEFT);
  EXPECT_EQ(b.Access(), pwdReadWrite);
  EXPECT_EQ(b.GetPaletteUsed(), 256);
  EXPECT_EQ(b.DefaultDitherMethod(), pwThreshold);
  EXPECT_EQ(b.CanvasCurrentAlpha(), -1);
  EXPECT_FALSE(b.Modified());
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  EXPECT_FALSE(b.ParamsEnabled());
}

TEST(BitmapBasics, MinFileSizeFromSettingsOrPhysicalMemory) {
  TSettingsGuard guard;
  // -1 asks for a limit derived from the machine: physical memory divided by 1.1, or 32 MiB when
  // the memory size is reported as 0. Any test that changes this setting needs the guard, because
  // the settings are global.
  PWGlobalSettings().DefMinFileSize = -1;
  const uint64_t total = TotalPhysicalMemory();
  const int64_t expected =
      total ? static_cast<int64_t>(static_cast<double>(total) / 1.1) : int64_t{33554432};
  EXPECT_EQ(TPWBitmap().MinFileSize(), expected);
  PWGlobalSettings().DefMinFileSize = 12345;
  EXPECT_EQ(TPWBitmap().MinFileSize(), 12345);
}

TEST(BitmapBasics, FormatTables) {
  // Both arrays are indexed by the numeric value of the format, with pwNull at 0. They hold 11
  // entries, so a format added to the enum needs an entry in each, or the loop reads past their
  // end.
  const int bits[] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
  const int channels[] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
  for (int f = 0; f < PWPixelFormatCount; ++f) {
    EXPECT_EQ(PWPixelFormatBitCount[f], bits[f]) << f;
    EXPECT_EQ(PWPixelFormatChannelCount[f], channels[f]) << f;
  }
  TPWBitmap b(5, 2, pw48RGB);
  EXPECT_EQ(b.BitCount(), 48);
  EXPECT_EQ(b.ChannelCount(), 3);
  // 5 pixels of 48 bits are 240 bits, or 30 bytes, and the default 32-bit alignment rounds that up
  // to 32.
  EXPECT_EQ(b.RowLen(), 32);
}

// The format table's facts hold for the bitmap: its white value fills the format white, and a
// bitmap in the platform location keeps the format the table says (or cannot be allocated).
TEST(BitmapBasics, FormatTableWhiteValueAndPlatformFormat) {
  // Starts at pw1g because pwNull cannot be allocated.
  for (int i = pw1g; i < PWPixelFormatCount; ++i) {
    const auto f = static_cast<TPWPixelFormat>(i);
    const TPWPixelFormatInfo& info = PWPixelFormatInfo(f);
    SCOPED_TRACE(info.Name);
    EXPECT_EQ(info.Format, f);
    // The one-bit format has no whole bytes per pixel, so 0 * 8 + 1 gives 1, while a 24-bit format
    // gives 3 * 8 + 0.
    EXPECT_EQ(info.BytesPerPixel() * 8 + (info.IsBits() ? 1 : 0), info.BitCount);
    TPWBitmap white(3, 2, f, -1, 255);
    white.Fill(info.WhiteValue);
    if (f == pw8p) {
      EXPECT_EQ(white.GetScanline(1)[2], 255);  // the top index; its colour is the palette's
    } else {
      // Converting to 24 bits gives the different formats one common form, in which white is three
      // bytes of 255.
      white.SetPixelFormat(pw24RGB);
      ASSERT_EQ(white.PixelFormat(), pw24RGB);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          const uint8_t* p = white.GetScanline(y) + 3 * x;
          EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << "," << y;
        }
    }
    TPWBitmap platform;
    platform.SetLocation(pwTBitmap);
    const bool held = platform.Allocate(3, 2, f, -1, 255);
    // Allocation in the platform location succeeds exactly when the table names a platform format.
    // The format held afterwards is that one, which need not be the one asked for.
    EXPECT_EQ(held, info.PlatformAs != pwNull);
    if (held) {
      EXPECT_EQ(platform.Location(), pwTBitmap);
      EXPECT_EQ(platform.PixelFormat(), info.PlatformAs);
    }
  }
  // An index one past the last format falls back to the pwNull entry.
  EXPECT_STREQ(PWPixelFormatInfo(static_cast<TPWPixelFormat>(PWPixelFormatCount)).Name, "pwNull");
}

TEST(BitmapBasics, RowLengths) {
  struct Case {
    int w, bits, align;
    int64_t len;
  } cases[] = {{1, 24, 32, 4}, {3, 24, 32, 12}, {10, 1, 32, 4}, {33, 1, 32, 8}, {3, 24, 8, 9},
               {3, 24, 16, 10}, {5, 48, 64, 32}, {7, 16, 32, 16}};
  // The row's bits are rounded up to the alignment and then divided by 8. 33 one-bit pixels become
  // 64 bits, or 8 bytes; 3 pixels of 24 bits at 16-bit alignment go from 72 to 80 bits, or 10
  // bytes.
  for (const Case& c : cases) EXPECT_EQ(PWRowLen(c.w, c.bits, c.align), c.len) << c.w << "x" << c.bits;
  // Wide deep rows must not wrap: 100 million 48-bit pixels are 600,000,000 bytes.
  EXPECT_EQ(PWRowLen(100000000, 48, 32), 600000000);

  TPWBitmap b;
  // A fill value of -1 means no fill, and 255 is the opaque alpha.
  ASSERT_TRUE(b.Allocate(1, 1, pw24RGB, -1, 255));
  EXPECT_EQ(b.Location(), pwMemory);
  EXPECT_EQ(b.RowLen(), 4);
  b.SetBitAlignment(8);
  EXPECT_EQ(b.RowLen(), 3);
  b.SetBitAlignment(12);  // not a whole number of bytes: ignored
  EXPECT_EQ(b.BitAlignment(), 8);

  // Re-aligning an image moves its pixels into the new rows.
  TPWBitmap p(5, 3, pw24RGB);
  Pattern(p);
  p.SetBitAlignment(8);
  EXPECT_EQ(p.RowLen(), 15);
  // Rows are stored bottom-up by default, so row 0 lies one unpadded row of 15 bytes after row 1.
  EXPECT_EQ(p.GetScanline(0), p.GetScanline(1) + 15);
  EXPECT_TRUE(HasPattern(p, 5, 3));
}

TEST(BitmapAllocate, InvalidGeometryFailsAndLeavesEmpty) {
  struct Case {
    int w, h;
    TPWPixelFormat f;
  } cases[] = {{0, 5, pw24RGB}, {5, 0, pw24RGB}, {-3, 5, pw8g}, {5, 5, pwNull},
               {INT_MAX, INT_MAX, pw48RGB}};
  for (const Case& c : cases) {
    // Each case starts from a valid 4 x 4 image, which shows that a failed Allocate also gives up
    // the previous image. In the INT_MAX case the byte size would not even fit in 64 bits.
    TPWBitmap b(4, 4, pw24RGB);
    EXPECT_FALSE(b.Allocate(c.w, c.h, c.f, -1, 255)) << c.w << "x" << c.h;
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_TRUE(b.IsEmpty());
  }
}

TEST(BitmapAllocate, MemoryIsAlignedAndRowsBottomUp) {
  TPWBitmap b(7, 5, pw24RGB);
  ASSERT_EQ(b.Location(), pwMemory);
  auto* mem = static_cast<uint8_t*>(b.Memory());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mem) % 64, 0u);
  // A row of 7 pixels takes 21 bytes, padded to 24. With five rows stored bottom-up, row 0 starts
  // at byte 96 and row 4 at byte 0.
  EXPECT_EQ(b.GetScanline(0), mem + 4 * b.RowLen());
  EXPECT_EQ(b.GetScanline(4), mem);
  b.SetOrigin(pwboTOPLEFT);
  // Changing the origin changes only which stored row a row number maps to; the block stays at the
  // same address.
  EXPECT_EQ(b.GetScanline(0), mem);
  // Row 1 starts at byte 24 and pixel 2 lies 6 bytes into it, so the segment begins at byte 30.
  EXPECT_EQ(b.GetSegment(1, 2, 3), mem + b.RowLen() + 6);
}

TEST(BitmapAllocate, SameGeometryWithoutFillKeepsContent) {
  TPWBitmap b(6, 4, pw24RGB);
  Pattern(b);
  void* before = b.Memory();
  // Asking for the geometry the bitmap already has, with no fill, reuses the block. Both the
  // address and the pixels must be unchanged.
  EXPECT_TRUE(b.Allocate(6, 4, pw24RGB, -1, 255));
  EXPECT_EQ(b.Memory(), before);
  EXPECT_TRUE(HasPattern(b, 6, 4));
  // The same geometry with a colour does overwrite the pixels.
  EXPECT_TRUE(b.Allocate(6, 4, pw24RGB, clRed, 255));
  EXPECT_TRUE(Same(Px(b, 5, 3), TRGB{0, 0, 255}));
}

TEST(BitmapAllocate, NoColourFillIsWhiteAndTransparent) {
  TPWBitmap b;
  // This fill value gives white pixels and an alpha channel of 0, although 255 is passed as the
  // alpha.
  ASSERT_TRUE(b.Allocate(3, 2, pw24RGB, 536870911.0, 255));
  EXPECT_TRUE(Same(Px(b, 2, 1), TRGB{255, 255, 255}));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->PixelFormat(), pw8g);
  EXPECT_EQ(b.AlphaChannelOpt()->GetScanline(1)[2], 0);

  // An alpha other than 255 makes the constructor create an alpha channel holding that value.
  TPWBitmap c(3, 2, clBlue, 90);
  EXPECT_TRUE(Same(Px(c, 0, 0), TRGB{255, 0, 0}));
  ASSERT_NE(c.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(c.AlphaChannelOpt()->GetScanline(0)[1], 90);
  EXPECT_FALSE(c.Modified());  // the allocating constructors end unmodified
}

TEST(BitmapFill, EveryFormat) {
  struct Case {
    TPWPixelFormat f;
    double value;
    // The bytes of one stored pixel. 16-bit gray has its low byte first, and 32-bit RGB ends in
    // 255. For pwCMYK the last byte is the largest channel, 200, and the others are scaled by it:
    // 100 * 255 / 200 is 127.5, stored as 128, and 200 gives 255.
    std::vector<uint8_t> pixel;
    bool full;
  } cases[] = {
      {pw1g, 1, {0xFF}, true},
      {pw1g, 0, {0x00}, false},
      {pw1g, 0.5, {0x00}, false},  // Full follows the truncated value that is written
      {pw8g, 255, {255}, true},
      {pw8g, 255.5, {255}, true},
      {pw8p, 7, {7}, false},
      {pw16g, 0x1234, {0x34, 0x12}, false},
      {pw24RGB, clRed, {0, 0, 255}, false},
      {pw24RGB, clWhite, {255, 255, 255}, true},
      {pw48RGB, clRed, {0xFF, 0xFF, 0, 0, 0, 0}, false},
      {pw32RGB, double(RGBToColor(1, 2, 3)), {3, 2, 1, 255}, false},
      {pwCMYK, double(RGBToColor(100, 200, 0)), {128, 255, 0, 200}, false},
  };
  for (const Case& c : cases) {
    TPWBitmap b(9, 3, c.f);
    b.Fill(c.value);
    const uint8_t* row = b.GetScanline(2);
    const size_t n = c.pixel.size();
    EXPECT_EQ(std::vector<uint8_t>(row, row + n), c.pixel) << "format " << int(c.f);
    // Looks at pixel 3 as well, to see that the fill goes beyond the first pixel. One-bit pixels
    // share bytes, and 9 of them use just two, so byte 3 would be padding; the factor becomes 0
    // there and byte 0 is compared again.
    EXPECT_EQ(std::vector<uint8_t>(row + 3 * n * (c.f != pw1g), row + 3 * n * (c.f != pw1g) + n),
              c.pixel);
    EXPECT_EQ(b.Full(), c.full) << "format " << int(c.f);
  }
  TPWBitmap f(2, 2, pw32f);
  f.Fill(1.0);
  float v;
  // Pixel 1 starts at byte 4. The float is copied out because the row is addressed as bytes.
  std::memcpy(&v, f.GetScanline(1) + 4, 4);
  EXPECT_EQ(v, 1.0f);
  EXPECT_TRUE(f.Full());
  EXPECT_EQ(f.Access(), pwdReadWrite);  // restored after the write-only fill
}

TEST(BitmapFill, CalcFullScansRowsAtByteAlignment) {
  TPWBitmap b(5, 3, pw8g, 255);
  EXPECT_TRUE(b.CalcFull());
  // This is the last of five pixels, followed by three padding bytes in an 8-byte row. A single
  // value below 255 at the very end must be enough to make the image not full.
  b.GetScanline(2)[4] = 254;
  EXPECT_FALSE(b.CalcFull());
  EXPECT_FALSE(b.Full());
}

// ------------------------------------------------------------------ width and height

class BitmapGeometry : public ::testing::TestWithParam<int> {};

// 0 memory, 1 fragmented memory, 2 temporary file.
TEST_P(BitmapGeometry, WidthAndHeightKeepTopLeftPixels) {
  TSettingsGuard guard;
  TTempDir dir;
  PWGlobalSettings().TempPath = dir.Path();
  TBlockSourcesGuard blocks;
  // The bitmap is declared after the guards and the folder, so it is destroyed first. Its
  // temporary file and blocks are released while the folder and the replaced block sources are
  // still in place.
  TPWBitmap b;
  const int where = GetParam();
  // 20 pixels need 60 bytes a row, so 30 rows are 1800 bytes. That is refused as one block, while
  // smaller fragments pass. The heap source is switched off below so that it cannot serve the
  // whole image instead.
  if (where == 1) PWBlockSources.GlobalAlloc = RefuseAbove<1500>;
  if (where == 1) PWBlockSources.HeapAlloc = [](size_t) -> void* { return nullptr; };
  // 1800 bytes is above this limit of 100, which sends the image to a temporary file.
  if (where == 2) b.SetMinFileSize(100);
  ASSERT_TRUE(b.Allocate(20, 30, pw24RGB, -1, 255));
  const TPWLocation loc = where == 2 ? pwFile : pwMemory;
  ASSERT_EQ(b.Location(), loc);
  EXPECT_EQ(b.IsFragmented(), where == 1);
  Pattern(b);
  // One marked alpha pixel shows whether the alpha channel is resized together with the image and
  // keeps its content.
  b.AlphaChannel()->GetScanline(3)[4] = 77;

  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  b.SetWidth(b.Width() + 10);
  EXPECT_EQ(b.Width(), 30);
  EXPECT_EQ(b.Location(), loc);
  EXPECT_TRUE(HasPattern(b, 20, 30));
  b.SetHeight(45);
  // Fragmentation is checked at the largest size, 45 rows of 92 bytes. After the shrinking below,
  // 9 rows of 36 bytes are 324 bytes, which fit in one block again.
  EXPECT_EQ(b.IsFragmented(), where == 1);
  EXPECT_TRUE(HasPattern(b, 20, 30));
  b.SetWidth(12);
  b.SetHeight(9);
  EXPECT_TRUE(HasPattern(b, 12, 9));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->Width(), 12);
  EXPECT_EQ(b.AlphaChannelOpt()->Height(), 9);
  EXPECT_EQ(b.AlphaChannelOpt()->GetScanline(3)[4], 77);
  EXPECT_EQ(b.AlphaChannelOpt()->GetScanline(3)[5], 255);
  // Four size changes must give at least four notifications; a rebuild may add more.
  EXPECT_GE(changes, 4);  // the handler survives the storage rebuilds

  b.SetWidth(12);  // unchanged: no notification
  const int before = changes;
  b.SetHeight(9);
  EXPECT_EQ(changes, before);
}

INSTANTIATE_TEST_SUITE_P(Locations, BitmapGeometry, ::testing::Values(0, 1, 2));

TEST(BitmapGeometryBasics, ClearAndNumbersOfUnallocatedImage) {
  TPWBitmap b(4, 4, pw24RGB);
  b.Clear();
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 0);
  TPWBitmap n;
  // Without a pixel format the width and height are only remembered and no storage exists.
  n.SetWidth(8);
  n.SetHeight(6);
  EXPECT_EQ(n.Width(), 8);
  EXPECT_TRUE(n.IsEmpty());
  n.SetPixelFormat(pw8g);  // a format makes the stored numbers an image
  EXPECT_FALSE(n.IsEmpty());
  EXPECT_EQ(n.RowLen(), 8);
}

// ------------------------------------------------------------------ storage

TEST(BitmapStorage, FragmentsWhenOneBlockIsRefused) {
  TSettingsGuard guard;
  TBlockSourcesGuard blocks;
  // Contiguous 10.8 MB refused; 4 fragments of ~2.7 MB each accepted... but those are below the
  // 10 MiB floor only once more than 4 are needed, so 4 are taken.
  PWBlockSources.GlobalAlloc = RefuseAbove<5000000>;
  TPWBitmap b;
  // The very high file limit keeps size alone from sending the image to disk, so the outcome
  // depends on which blocks are refused.
  b.SetMinFileSize(int64_t{1} << 40);
  ASSERT_TRUE(b.Allocate(1200, 3000, pw24RGB, clLime, 255));
  EXPECT_EQ(b.Location(), pwMemory);
  EXPECT_EQ(b.FragmentsCount(), 4);
  EXPECT_EQ(b.Memory(), nullptr);
  // A row is 3600 bytes and each of the 4 fragments holds 750 rows, so row 751 is the second row
  // of fragment 1. Rows run downwards inside fragments even with the default bottom-left origin.
  EXPECT_EQ(b.GetScanline(751), b.Fragment(1) + b.RowLen());
  EXPECT_EQ(b.Fragment(4), nullptr);
  // Memory() is null for a fragmented image, so code that needs one contiguous block must check
  // it. Fragment indexes outside the range give null too.
  EXPECT_EQ(b.Fragment(-1), nullptr);
  EXPECT_TRUE(Same(Px(b, 1199, 2999), TRGB{0, 255, 0}));

  // Eight fragments would be below 10 MiB each: give up and use a file.
  TTempDir dir;
  PWGlobalSettings().TempPath = dir.Path();
  PWBlockSources.GlobalAlloc = RefuseAbove<2000000>;
  TPWBitmap c;
  c.SetMinFileSize(int64_t{1} << 40);
  // Four fragments of 2.7 MB exceed the 2 MB limit. Eight of 1.35 MB would be granted, yet the
  // size floor rules them out.
  ASSERT_TRUE(c.Allocate(1200, 3000, pw24RGB, -1, 255));
  EXPECT_EQ(c.Location(), pwFile);
  EXPECT_EQ(c.FragmentsCount(), 0);

  // With the disk fallback off nothing is left to try, so Allocate returns false and the bitmap
  // stays empty.
  PWGlobalSettings().AutoLocateOnDisk = false;
  TPWBitmap d;
  d.SetMinFileSize(int64_t{1} << 40);
  EXPECT_FALSE(d.Allocate(1200, 3000, pw24RGB, -1, 255));
  EXPECT_TRUE(d.IsEmpty());
}

TEST(BitmapStorage, FragmentRetryDoublesTheCount) {
  TSettingsGuard guard;
  TBlockSourcesGuard blocks;
  // 4 fragments of 30 MB refused, 8 of 15 MB (above the 10 MiB floor) accepted.
  PWBlockSources.GlobalAlloc = RefuseAbove<20000000>;
  TPWBitmap b;
  b.SetMinFileSize(int64_t{1} << 40);
  ASSERT_TRUE(b.Allocate(10000, 4000, pw24RGB, -1, 255));
  EXPECT_EQ(b.FragmentsCount(), 8);
  b.GetScanline(3999)[0] = 9;
  // A row is 30,000 bytes and each of the 8 fragments holds 500 rows. Row 3999 is 7 * 500 + 499,
  // the last row of fragment 7.
  EXPECT_EQ(b.Fragment(7)[499 * b.RowLen()], 9);
}

TEST(BitmapStorage, RowsOwnedElsewhereAreReadInPlaceAndNeverFreed) {
  // 3 x 2 pw24RGB rows of 12 bytes; row r holds the value 10 + r in every byte.
  std::vector<uint8_t> bits(24);
  std::memset(bits.data(), 10, 12);
  std::memset(bits.data() + 12, 11, 12);
  std::vector<uint8_t> alpha(8);  // 3 x 2 gray rows of 4 bytes
  alpha[0] = 200;                 // first stored row, first pixel
  const struct {
    TPWBitmapOrigin Origin;
    int TopValue;  // the stored row that row 0 reads
  } cases[] = {{pwboBOTTOMLEFT, 11}, {pwboTOPLEFT, 10}};
  for (const auto& c : cases) {
    // The bitmap begins with an image and an alpha channel of its own, to show that adopting
    // outside rows drops both.
    TPWBitmap b(5, 5, pw8g, 0);
    b.AlphaChannel();
    b.EncapsulateMemory(bits.data(), 3, 2, pw24RGB, c.Origin);
    EXPECT_EQ(b.Location(), pwMemory);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.PixelFormat(), pw24RGB);
    EXPECT_EQ(b.RowLen(), 12);
    EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
    EXPECT_EQ(b.Memory(), bits.data());
    EXPECT_EQ(b.GetScanline(0)[0], c.TopValue);
    b.EncapsulateAlphaMemory(alpha.data(), c.Origin);
    ASSERT_NE(b.AlphaChannelOpt(), nullptr);
    EXPECT_TRUE(b.AlphaChannelOpt()->IsAlpha());
    EXPECT_FALSE(b.AlphaChannelOpt()->Full());
    EXPECT_EQ(b.AlphaChannelOpt()->Width(), 3);
    // The value 200 is in the first stored row. That is row 0 with a top-left origin, and row 1,
    // the bottom one of two, with a bottom-left origin.
    EXPECT_EQ(b.AlphaChannelOpt()->GetScanline(c.Origin == pwboTOPLEFT ? 0 : 1)[0], 200);
    // A copy gets storage of its own but shows the same row at the top.
    TPWBitmap copy(&b);
    EXPECT_EQ(copy.GetScanline(0)[0], c.TopValue);
    EXPECT_NE(copy.Memory(), bits.data());
    // A rebuild takes the pixels into storage of the bitmap's own; the caller's rows stay.
    b.SetWidth(4);
    EXPECT_NE(b.Memory(), bits.data());
    EXPECT_EQ(b.GetScanline(0)[0], c.TopValue);
    // Adopts the caller's rows again, so that the destructor runs while the bitmap refers to
    // memory it does not own.
    b.EncapsulateMemory(bits.data(), 3, 2, pw24RGB, c.Origin);
  }  // freeing the bitmaps leaves bits and alpha alone (the sanitizer run catches a free)
  EXPECT_EQ(bits[0], 10);
  TPWBitmap refused(2, 2, pw8g, 0);
  // A null pointer is refused, and the earlier 2 x 2 image is gone as well. Alpha rows are then
  // refused too, because there is no image to give them a size.
  refused.EncapsulateMemory(nullptr, 3, 2, pw24RGB, pwboTOPLEFT);
  EXPECT_TRUE(refused.IsEmpty());
  refused.EncapsulateAlphaMemory(alpha.data(), pwboTOPLEFT);
  EXPECT_EQ(refused.AlphaChannelOpt(), nullptr);
}

TEST(BitmapStorage, AssignRectCopiesAClippedRectangle) {
  TPWBitmap src(20, 10, pw24RGB);
  Pattern(src);
  src.AlphaChannel()->GetScanline(4)[6] = 33;
  TPWBitmap onebit(20, 3, pw1g, 0);
  onebit.GetScanline(1)[0] = 0b00101000;  // pixels 2 and 4 of row 1
  const struct {
    TPWBitmap* Source;
    int X, Y, W, H;
    bool Ok;
    int WantW, WantH;
  } cases[] = {
      {&src, 5, 3, 4, 2, true, 4, 2},
      {&src, -2, 8, 30, 9, true, 20, 2},  // clipped on every side
      {&src, 20, 0, 3, 3, false, 0, 0},   // outside
      {&src, 1, 1, 0, 5, false, 0, 0},    // empty
      {&onebit, 1, 1, 5, 1, true, 5, 1},
  };
  for (const auto& c : cases) {
    // The target starts with other content, so a rejected rectangle must leave it empty instead of
    // untouched.
    TPWBitmap d(3, 3, pw8g, 7);
    EXPECT_EQ(d.AssignRect(c.Source, c.X, c.Y, c.W, c.H), c.Ok) << c.X << "," << c.Y;
    EXPECT_EQ(d.Width(), c.WantW);
    EXPECT_EQ(d.Height(), c.WantH);
    if (!c.Ok) {
      EXPECT_TRUE(d.IsEmpty());
      continue;
    }
    EXPECT_EQ(d.PixelFormat(), c.Source->PixelFormat());
    // The rectangle is cut to the source, so the copy starts at the clipped corner. For X = -2 and
    // W = 30 the columns end at 28 and are cut to 0 to 19; for Y = 8 and H = 9 only rows 8 and 9
    // remain.
    const int x0 = std::max(0, c.X), y0 = std::max(0, c.Y);
    if (c.Source == &onebit) {
      // Pixels 1 to 5 of the source are 0, 1, 0, 1, 0, so the bits have to move left by one. The
      // mask keeps the five copied pixels and ignores the three unused bits of the byte.
      EXPECT_EQ(d.GetScanline(0)[0] & 0xF8, 0b01010000);
      EXPECT_EQ(d.AlphaChannelOpt(), nullptr);
      continue;
    }
    for (int y = 0; y < c.WantH; ++y)
      for (int x = 0; x < c.WantW; ++x)
        ASSERT_TRUE(Same(Px(d, x, y), Px(src, x0 + x, y0 + y))) << x << "," << y;
    ASSERT_NE(d.AlphaChannelOpt(), nullptr);
    // The marked source alpha pixel (6, 4) lands at (6 - 5, 4 - 3), which is (1, 1).
    if (x0 == 5) EXPECT_EQ(d.AlphaChannelOpt()->GetScanline(1)[1], 33);
  }
  // A palette image keeps its palette.
  TPWBitmap pal(4, 4, pw8p, 3);
  pal.SetPalette(3, TRGB{1, 2, 3});
  TPWBitmap d;
  ASSERT_TRUE(d.AssignRect(&pal, 1, 1, 2, 2));
  EXPECT_EQ(d.GetScanline(0)[0], 3);
  EXPECT_TRUE(Same(d.GetPalette(3), TRGB{1, 2, 3}));
}

TEST(BitmapStorage, AllocatorRules) {
  TBlockSourcesGuard blocks;
  // Under pwmaAuto the size decides: 100 bytes come from the heap and 1 MiB from the system.
  // pwmaSystem uses the system even for 10 bytes.
  TPWMemBlock small = PWAllocBlock(100, pwmaAuto);
  EXPECT_FALSE(small.FromSystem);
  TPWMemBlock big = PWAllocBlock(1048576, pwmaAuto);
  EXPECT_TRUE(big.FromSystem);
  EXPECT_EQ(static_cast<uint8_t*>(big.Ptr)[1048575], 0);
  TPWMemBlock sys = PWAllocBlock(10, pwmaSystem);
  EXPECT_TRUE(sys.FromSystem);
  PWFreeBlock(small);
  PWFreeBlock(big);
  PWFreeBlock(sys);
  // The heap refusing a small request: a zero-filled global block serves it (not for pwmaVCL).
  PWBlockSources.HeapAlloc = [](size_t) -> void* { return nullptr; };
  TPWMemBlock fallback = PWAllocBlock(100, pwmaAuto);
  EXPECT_TRUE(fallback.FromSystem);
  PWFreeBlock(fallback);
  // pwmaVCL insists on the heap, so a refusal there gives a null pointer.
  EXPECT_EQ(PWAllocBlock(100, pwmaVCL).Ptr, nullptr);

  TPWBitmap b(4, 4, pw8g, 3);
  b.SetMemoryAllocator(pwmaSystem);  // frees the image
  EXPECT_TRUE(b.IsEmpty());
  ASSERT_TRUE(b.Allocate(4, 4, pw8g, -1, 255));
  // No fill was asked for, and the pixel reads 0 because system blocks arrive zero-filled.
  EXPECT_EQ(b.GetScanline(2)[3], 0);
}

TEST(BitmapStorage, SwitchToMovesEverything) {
  TPWBitmap a(5, 4, pw24RGB);
  a.SetOrigin(pwboTOPLEFT);
  Pattern(a);
  a.AlphaChannel()->Fill(9);
  int fired = 0;
  a.OnChanged = [&](TObject*) { ++fired; };
  TPWBitmap t(2, 2, pw8g);
  // Pixels, origin, alpha channel and change handler all move to the target, and the source
  // returns to its defaults.
  a.SwitchTo(&t);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.PixelFormat(), pwNull);
  EXPECT_EQ(a.Origin(), pwboBOTTOMLEFT);
  EXPECT_EQ(a.AlphaChannelOpt(), nullptr);
  EXPECT_FALSE(static_cast<bool>(a.OnChanged));
  EXPECT_EQ(t.Width(), 5);
  EXPECT_EQ(t.Origin(), pwboTOPLEFT);
  EXPECT_TRUE(HasPattern(t, 5, 4));
  ASSERT_NE(t.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(t.AlphaChannelOpt()->GetScanline(0)[0], 9);
  t.Changed();
  // The handler now belongs to the target. A count of exactly one also shows that the switch
  // itself did not call it.
  EXPECT_EQ(fired, 1);
}

// ------------------------------------------------------------------ format changes

TEST(BitmapFormat, GrayTo24AndSameFormat) {
  TPWBitmap b(3, 2, pw8g);
  b.GetScanline(1)[2] = 99;
  b.AlphaChannel()->Fill(5);
  b.SetPixelFormat(pw24RGB);
  EXPECT_EQ(b.PixelFormat(), pw24RGB);
  EXPECT_EQ(b.BitCount(), 24);
  EXPECT_TRUE(Same(Px(b, 2, 1), TRGB{99, 99, 99}));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);  // the alpha channel stays with the image
  EXPECT_EQ(b.AlphaChannelOpt()->GetScanline(1)[2], 5);

  int fired = 0;
  b.OnChanged = [&](TObject*) { ++fired; };
  // Setting the format the image already has must neither move the rows nor notify anyone.
  uint8_t* before = b.GetScanline(0);
  b.SetPixelFormat(pw24RGB);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(b.GetScanline(0), before);
}

// ------------------------------------------------------------------ copying

TEST(BitmapAssign, CopiesPixelsAlphaAttributesAndParamsOnlyWhenAsked) {
  // The link is declared before the bitmaps because they free their parameters through it when
  // they are destroyed.
  TFakeIOLink link;
  TPWBitmap src(7, 5, pw24RGB);
  src.SetIOLink(&link);
  Pattern(src);
  src.AlphaChannel()->GetScanline(4)[6] = 33;
  src.SetBlackValue(3);
  src.SetWhiteValue(200);
  src.SetContrast(12);
  src.SetColorProfile({1, 2, 3});
  src.SetDefaultDitherMethod(pwOrdered);
  TFakeIOLink::Value(src) = 42;

  TPWBitmap dst(2, 2, pw8g);
  dst.SetIOLink(&link);
  TFakeIOLink::Value(dst) = 7;
  dst.SetModified(false);
  // With false the target keeps its own parameters, here 7, while pixels, alpha and attributes are
  // replaced.
  dst.AssignEx(&src, false);
  EXPECT_EQ(dst.Width(), 7);
  EXPECT_EQ(dst.PixelFormat(), pw24RGB);
  EXPECT_TRUE(HasPattern(dst, 7, 5));
  ASSERT_NE(dst.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(dst.AlphaChannelOpt()->GetScanline(4)[6], 33);
  EXPECT_EQ(dst.WhiteValue(), 200);
  EXPECT_EQ(dst.Contrast(), 12);
  EXPECT_EQ(dst.ColorProfile(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(dst.DefaultDitherMethod(), pwOrdered);
  EXPECT_EQ(TFakeIOLink::Value(dst), 7);
  EXPECT_TRUE(dst.Modified());

  // Deep copy: later changes of the source do not show.
  src.GetScanline(0)[0] = 250;
  EXPECT_NE(dst.GetScanline(0)[0], 250);

  dst.Assign(&src);
  EXPECT_EQ(TFakeIOLink::Value(dst), 42);

  // A copy without a link of its own works with its source's.
  TPWBitmap copy;
  copy.Assign(&src);
  EXPECT_EQ(copy.IOLink(), &link);
  EXPECT_EQ(TFakeIOLink::Value(copy), 42);

  // A source without alpha removes ours.
  src.RemoveAlphaChannel(false);
  dst.Assign(&src);
  EXPECT_EQ(dst.AlphaChannelOpt(), nullptr);
}

TEST(BitmapAssign, InvalidAndMissingSources) {
  TPWBitmap b(2, 2, pw8g, 4);
  TObject other;
  // The inner handler checks the message and throws again, so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      {
        try {
          b.Assign(&other);
        } catch (const EPWException& e) {
          EXPECT_STREQ(e.what(), "Invalid Source");
          throw;
        }
      },
      EPWException);
  // A null source and the bitmap itself are both accepted and change nothing.
  b.Assign(nullptr);
  b.Assign(&b);
  EXPECT_EQ(b.GetScanline(1)[1], 4);

  // The image's own alpha channel as the source: it is freed with the image, so it must be
  // copied before the image is rebuilt.
  TPWBitmap c(3, 2, pw24RGB);
  c.AlphaChannel()->GetScanline(1)[2] = 7;
  // The image becomes a plain gray copy of its former alpha: 7 at (2, 1), 255 elsewhere, and no
  // alpha channel of its own.
  c.Assign(c.AlphaChannelOpt());
  EXPECT_EQ(c.PixelFormat(), pw8g);
  EXPECT_EQ(c.Width(), 3);
  EXPECT_EQ(c.GetScanline(1)[2], 7);
  EXPECT_EQ(c.GetScanline(0)[0], 255);
  EXPECT_EQ(c.AlphaChannelOpt(), nullptr);
}

TEST(BitmapAssign, FileToFileAndAcrossLocations) {
  TSettingsGuard guard;
  TTempDir dir;
  PWGlobalSettings().TempPath = dir.Path();
  TPWBitmap src;
  // 20 rows of 92 bytes are 1840 bytes, well above 64, so the image goes to a file.
  src.SetMinFileSize(64);
  ASSERT_TRUE(src.Allocate(30, 20, pw24RGB, -1, 255));
  ASSERT_EQ(src.Location(), pwFile);
  Pattern(src);
  TPWBitmap fileDst;
  fileDst.SetMinFileSize(64);
  fileDst.Assign(&src);
  EXPECT_EQ(fileDst.Location(), pwFile);
  // Each bitmap needs its own temporary file, or destroying one would take the other's pixels with
  // it.
  EXPECT_NE(fileDst.TempFileName(), src.TempFileName());
  EXPECT_TRUE(HasPattern(fileDst, 30, 20));

  TPWBitmap memDst;
  // The target's own limit decides where a copy lives: without the low limit the same pixels stay
  // in memory.
  memDst.Assign(&src);
  EXPECT_EQ(memDst.Location(), pwMemory);
  EXPECT_TRUE(HasPattern(memDst, 30, 20));

  TPWBitmap back;
  back.SetMinFileSize(64);
  back.Assign(&memDst);
  EXPECT_EQ(back.Location(), pwFile);
  EXPECT_TRUE(HasPattern(back, 30, 20));
  EXPECT_EQ(src.Access(), pwdReadWrite);
}

TEST(BitmapAssign, CopyConstructorAndAssignImage) {
  TPWBitmap src(4, 3, pw8p);
  src.SetPalette(5, TRGB{1, 2, 3});
  src.GetScanline(2)[3] = 5;
  TPWBitmap copy(&src);
  EXPECT_FALSE(copy.Modified());
  EXPECT_EQ(copy.GetScanline(2)[3], 5);
  EXPECT_TRUE(Same(copy.GetPalette(5), TRGB{1, 2, 3}));
  EXPECT_EQ(copy.GetPaletteLen(), 256);
  TPWBitmap img;
  img.AssignImage(&src);
  EXPECT_EQ(img.GetScanline(2)[3], 5);
}

// ------------------------------------------------------------------ alpha channel

TEST(BitmapAlpha, MergeArithmetic) {
  struct Case {
    uint8_t p, a;
    TColor bg;
    uint8_t expect;
  } cases[] = {
      {0, 0, clWhite, 255},    // transparent over white
      {10, 255, clWhite, 10},  // opaque, lighter background: unchanged
      {200, 255, clBlack, 199},  // weight 255/256 pulls towards a darker background by one
      {0, 128, clWhite, 127},    // 255 + ((-255 * 131072) >> 18) = 255 - 128
      {100, 64, clBlack, 25},
  };
  // The result is the background plus (pixel - background) * alpha / 256, rounded down. For 200
  // over black at 255 that is 51000 / 256 = 199. For 10 over white, -62475 / 256 rounds down to
  // -245, and 255 - 245 gives 10 again.
  for (const Case& c : cases) {
    TPWBitmap b(2, 1, pw24RGB);
    b.Fill(RGBToColor(c.p, c.p, c.p));
    b.AlphaChannel()->Fill(c.a);
    b.RemoveAlphaChannel(true, c.bg);
    EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
    EXPECT_TRUE(Same(Px(b, 1, 0), TRGB{c.expect, c.expect, c.expect}))
        << int(c.p) << " a=" << int(c.a) << " got " << int(Px(b, 1, 0).r);
  }
  // Other formats just lose the alpha.
  TPWBitmap g(2, 1, pw8g, 10);
  g.AlphaChannel()->Fill(0);
  g.RemoveAlphaChannel(true, clWhite);
  EXPECT_EQ(g.GetScanline(0)[0], 10);
  EXPECT_EQ(g.AlphaChannelOpt(), nullptr);
}

TEST(BitmapAlpha, CreationValidationAndAlphaBitmaps) {
  TPWBitmap b(3, 3, pw24RGB);
  EXPECT_FALSE(b.HasAlphaChannel());
  // The first call creates the channel, filled with 255. HasAlphaChannel() only asks and creates
  // nothing.
  TPWBitmap* a = b.AlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->IsAlpha());
  EXPECT_EQ(a->GetScanline(2)[2], 255);
  EXPECT_EQ(a->AlphaChannel(), nullptr);  // an alpha channel has none of its own
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_TRUE(b.HasAlphaChannel(true) == false);  // fully opaque: dropped by validation
  b.AlphaChannel()->GetScanline(0)[0] = 1;
  EXPECT_TRUE(b.HasAlphaChannel(true));

  // The caller owns the result. An alpha channel is kept in memory even when the platform location
  // is asked for.
  std::unique_ptr<TPWBitmap> alone(TPWBitmap::CreateAsAlphaChannel(4, 2, pwTBitmap));
  EXPECT_EQ(alone->Location(), pwMemory);
  EXPECT_EQ(alone->PixelFormat(), pw8g);
  EXPECT_TRUE(alone->CalcFull());
}

TEST(BitmapAlpha, RGBALocationRoundTrip) {
  TPWBitmap b(2, 2, pw24RGB);
  b.Fill(RGBToColor(10, 20, 30));
  b.AlphaChannel()->GetScanline(1)[1] = 66;
  // Moves the alpha into the fourth byte of each 32-bit pixel and drops the separate channel, so
  // pixel 1 begins at byte 4 and ends in 66.
  b.SetAlphaLocation(iaRGBA);
  EXPECT_EQ(b.PixelFormat(), pw32RGB);
  EXPECT_EQ(b.AlphaLocation(), iaRGBA);
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  const uint8_t* p = b.GetScanline(1) + 4;
  EXPECT_EQ((std::vector<uint8_t>(p, p + 4)), (std::vector<uint8_t>{30, 20, 10, 66}));
  EXPECT_EQ(b.GetScanline(0)[3], 255);
  b.SetAlphaLocation(iaAlphaChannel);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->GetScanline(1)[1], 66);
  // Leaving pw32RGB reverts the location.
  b.SetAlphaLocation(iaRGBA);
  b.SetPixelFormat(pw24RGB);
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->GetScanline(1)[1], 66);
}

// ------------------------------------------------------------------ notification

TEST(BitmapNotify, ChangedModifiedAndOwner) {
  TPWBitmap b;
  int fired = 0;
  TObject* sender = nullptr;
  b.OnChanged = [&](TObject* s) {
    ++fired;
    sender = s;
  };
  b.Allocate(2, 2, pw8g, -1, 255);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(sender, &b);
  EXPECT_TRUE(b.Modified());
  EXPECT_TRUE(b.ModifiedUpdateLayer());
  // Clearing the flag is silent, while setting it counts as a change and calls the handler.
  b.SetModified(false);
  EXPECT_FALSE(b.Modified());
  EXPECT_EQ(fired, 1);
  b.SetModified(true);
  EXPECT_EQ(fired, 2);

  struct Owner : IPWBitmapOwner {
    std::vector<TPWUpdateReason> reasons;
    void BitmapOwnerUpdate(TPWUpdateReason r) override {
      reasons.push_back(r);
      // The owner's exception must not reach the code that made the change; UpdateOwner catches it
      // and keeps the text in LastError().
      throw EPWException("repaint failed");
    }
  } owner;
  b.UpdateOwner(pwurImageEdited);  // no owner: nothing
  EXPECT_EQ(b.LastError(), "");
  b.SetOwner(&owner);
  EXPECT_NO_THROW(b.UpdateOwner(pwurImageEdited));
  EXPECT_EQ(owner.reasons, (std::vector<TPWUpdateReason>{pwurImageEdited}));
  // The change goes on, and whoever made it can still tell why the view did not follow.
  EXPECT_EQ(b.LastError(), "repaint failed");
}

TEST(BitmapNotify, ParamsCreatedOnDemandAndFreed) {
  TFakeIOLink link;
  {
    TPWBitmap b;
    b.SetIOLink(&link);
    EXPECT_FALSE(b.ParamsEnabled());
    ASSERT_NE(b.Params(), nullptr);
    EXPECT_TRUE(b.ParamsEnabled());
    EXPECT_EQ(b.Params(), b.Params());
    b.SetParamsEnabled(false);
    EXPECT_FALSE(b.ParamsEnabled());
    b.SetParamsEnabled(true);
  }
  // One set was made by the first Params() call and one by SetParamsEnabled(true); repeated
  // Params() calls return the existing set.
  EXPECT_EQ(link.Created, 2);
  EXPECT_EQ(link.Freed, 2);  // the second set with the bitmap

  // Parameters stay with the link that made them.
  TFakeIOLink other;
  {
    TPWBitmap b;
    b.SetIOLink(&link);
    b.Params();
    b.SetIOLink(&other);
  }
  // The parameters are freed by the link that created them even though another link is set by
  // then. Only that link knows the real type behind the pointer.
  EXPECT_EQ(link.Freed, 3);
  EXPECT_EQ(other.Freed, 0);
}

TEST(BitmapNotify, ParamsWithoutAnIOLinkSayWhy) {
  TPWBitmap b(3, 2, pw24RGB);
  EXPECT_EQ(b.IOLink(), nullptr);
  try {
    b.Params();
    ADD_FAILURE() << "no exception";
  } catch (const EPWException& e) {
    EXPECT_NE(std::string(e.what()).find("no I/O link"), std::string::npos) << e.what();
  }
  EXPECT_THROW(b.SetParamsEnabled(true), EPWException);
  // A failed attempt to enable parameters leaves them off, and switching them off needs no link.
  EXPECT_FALSE(b.ParamsEnabled());
  EXPECT_NO_THROW(b.SetParamsEnabled(false));
  // Copying with parameters from a source that has none needs no link.
  TPWBitmap src(2, 2, pw8g);
  EXPECT_NO_THROW(b.Assign(&src));
}

TEST(BitmapColors, SystemColoursResolved) {
  EXPECT_TRUE(Same(TColor2TRGB(clRed), TRGB{0, 0, 255}));
  const TColor window = ColorToRGB(clWindow);
  const TRGB w = TColor2TRGB(clWindow);
  EXPECT_EQ(TRGB2TColor(w), window);
  // TRGB lists blue first, so {3, 2, 1} is red 1, green 2, blue 3.
  EXPECT_EQ(TRGB2TColor(TRGB{3, 2, 1}), RGBToColor(1, 2, 3));
  // System colours are resolved before they are written as pixels.
  TPWBitmap b(2, 2, clBtnFace);
  EXPECT_TRUE(Same(Px(b, 1, 1), TColor2TRGB(clBtnFace)));
  EXPECT_TRUE(Same(TColor2TRGB(clBtnFace), TColor2TRGB(ColorToRGB(clBtnFace))));
}

// ------------------------------------------------------------------ platform bitmap location

TEST(BitmapPlatform, CopyFromPlatformBitmapAndWidthGrowthInThatLocation) {
  TBitmap platform;
  platform.SetPixelFormat(pf24bit);
  platform.SetSize(6, 4);
  for (int y = 0; y < 4; ++y) {
    uint8_t* row = platform.ScanLine(y);
    for (int x = 0; x < 6; ++x) {
      // The platform rows are filled by hand with the same values as Pattern, which takes only a
      // TPWBitmap, so that HasPattern can check the copy.
      const TRGB p{static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(y), static_cast<uint8_t>(x)};
      std::memcpy(row + x * 3, &p, 3);
    }
  }
  TPWBitmap copy(&platform);
  EXPECT_EQ(copy.Location(), pwMemory);
  EXPECT_EQ(copy.PixelFormat(), pw24RGB);
  EXPECT_TRUE(HasPattern(copy, 6, 4));
  EXPECT_EQ(platform.Width(), 6);  // the source is neither taken over nor freed

  copy.SetLocation(pwTBitmap);
  ASSERT_EQ(copy.Location(), pwTBitmap);
  copy.AlphaChannel()->GetScanline(1)[1] = 5;
  // Growing in the platform location has to carry both the pixels and the separate alpha channel
  // into the larger image.
  copy.SetWidth(16);
  copy.SetHeight(7);
  EXPECT_EQ(copy.Width(), 16);
  EXPECT_TRUE(HasPattern(copy, 6, 4));
  EXPECT_EQ(copy.AlphaChannelOpt()->Width(), 16);
  EXPECT_EQ(copy.AlphaChannelOpt()->GetScanline(1)[1], 5);

  // Copying into a bitmap that lives in the platform location keeps it there.
  TPWBitmap src(3, 3, pw8g, 40);
  // The copy takes over the gray format and, as the source has no alpha, loses its own, but it
  // stays in the platform location.
  copy.Assign(&src);
  EXPECT_EQ(copy.Location(), pwTBitmap);
  EXPECT_EQ(copy.PixelFormat(), pw8g);
  EXPECT_EQ(copy.GetScanline(2)[2], 40);
  EXPECT_EQ(copy.AlphaChannelOpt(), nullptr);
}
