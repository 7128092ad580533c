// Turning by the EXIF orientation: every pixel format and orientation against a reference built
// from the operations each orientation names, in every storage, with palette, colour profile,
// alpha channel and events kept; and a turn that fails leaves the image as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "common/pw_storage_fixtures.h"
#include "io/pw_jpeg.h"

namespace {

// An image as a grid of pixel values: [row][column], each value the pixel's bytes (or its bit).
using TGrid = std::vector<std::vector<uint64_t>>;

TGrid MirrorLeftRight(TGrid g) {
  for (auto& row : g) std::reverse(row.begin(), row.end());
  return g;
}

TGrid MirrorTopBottom(TGrid g) {
  std::reverse(g.begin(), g.end());
  return g;
}

// Clockwise: the top row becomes the right column.
TGrid TurnClockwise(const TGrid& g) {
  const size_t h = g.size(), w = g[0].size();
  TGrid t(w, std::vector<uint64_t>(h));
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) t[x][h - 1 - y] = g[y][x];
  return t;
}

// Counter-clockwise: the top row becomes the left column, read upwards.
TGrid TurnCounterClockwise(const TGrid& g) {
  const size_t h = g.size(), w = g[0].size();
  TGrid t(w, std::vector<uint64_t>(h));
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) t[w - 1 - x][y] = g[y][x];
  return t;
}

TGrid Reference(const TGrid& g, int orientation) {
  switch (orientation) {
    case 2: return MirrorLeftRight(g);
    case 3: return MirrorLeftRight(MirrorTopBottom(g));
    case 4: return MirrorTopBottom(g);
    case 5: return MirrorLeftRight(TurnClockwise(g));
    case 6: return TurnClockwise(g);
    case 7: return MirrorLeftRight(TurnCounterClockwise(g));
    case 8: return TurnCounterClockwise(g);
    default: return g;
  }
}

uint64_t PixelValue(TPWBitmap& b, int x, int y) {
  const uint8_t* row = b.GetScanline(y);
  if (b.BitCount() == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  const int n = b.BitCount() / 8;
  uint64_t v = 0;
  std::memcpy(&v, row + static_cast<size_t>(x) * n, n);
  return v;
}

TGrid GridOf(TPWBitmap& b) {
  TGrid g(b.Height(), std::vector<uint64_t>(b.Width()));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) g[y][x] = PixelValue(b, x, y);
  return g;
}

// Distinct raw bytes (or bits) at every position; the values need not mean anything.
void FillRaw(TPWBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    if (b.BitCount() == 1) {
      for (int x = 0; x < b.Width(); ++x)
        if ((x * 3 + y * 5) % 7 < 3) row[x >> 3] |= 0x80 >> (x & 7);
        else row[x >> 3] &= ~(0x80 >> (x & 7));
      continue;
    }
    const int n = b.BitCount() / 8;
    for (int x = 0; x < b.Width(); ++x)
      for (int k = 0; k < n; ++k) row[x * n + k] = static_cast<uint8_t>(x * 31 + y * 17 + k * 7 + 1);
  }
}

enum TStorage { stMemory, stFile, stPlatform };

}  // namespace

TEST(ExifOrientation, EveryFormatTurnsLikeTheReferenceAndKeepsItsAttributes) {
  pwtest::TStaleRowTrap trap;
  const TPWPixelFormat formats[] = {pw1g,  pw8p,   pw8g,    pw16g,    pw24RGB,
                                    pw32f, pwCMYK, pw48RGB, pwCIELab, pw32RGB};
  const std::vector<uint8_t> profile = {'I', 'C', 'C', 0, 7};
  for (TStorage st : {stMemory, stFile, stPlatform}) {
    for (TPWPixelFormat f : formats) {
      const bool platform = f == pw1g || f == pw8p || f == pw8g || f == pw24RGB || f == pw32RGB;
      if (st == stPlatform && !platform) continue;
      for (int o = 0; o <= 9; ++o) {
        const std::string what = "storage " + std::to_string(st) + " format " + std::to_string(f) +
                                 " orientation " + std::to_string(o);
        TPWBitmap b;
        if (st == stFile) b.SetMinFileSize(16);
        ASSERT_TRUE(b.Allocate(13, 5, f, -1, 255)) << what;
        if (st == stPlatform) b.SetLocation(pwTBitmap);
        ASSERT_EQ(b.Location(), st == stMemory ? pwMemory : st == stFile ? pwFile : pwTBitmap) << what;
        FillRaw(b);
        if (f == pw8p)
          for (int i = 0; i < 256; ++i)
            b.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
        b.SetColorProfile(profile);
        TPWBitmap* a = b.AlphaChannel();
        for (int y = 0; y < 5; ++y)
          for (int x = 0; x < 13; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(x * 10 + y);
        a->SetFull(false);
        const TGrid pixels = GridOf(b), alpha = GridOf(*a);
        int changes = 0;
        b.OnChanged = [&changes](TObject*) { ++changes; };

        ApplyExifOrientation(&b, o);

        const TGrid want = Reference(pixels, o);
        ASSERT_EQ(b.Height(), static_cast<int>(want.size())) << what;
        ASSERT_EQ(b.Width(), static_cast<int>(want[0].size())) << what;
        EXPECT_EQ(b.PixelFormat(), f) << what;
        EXPECT_TRUE(GridOf(b) == want) << what;
        ASSERT_NE(b.AlphaChannelOpt(), nullptr) << what;
        EXPECT_TRUE(GridOf(*b.AlphaChannelOpt()) == Reference(alpha, o)) << what;
        EXPECT_EQ(b.ColorProfile(), profile) << what;
        if (f == pw8p) {
          for (int i = 0; i < 256; ++i) {
            const TRGB p = b.GetPalette(i);
            ASSERT_TRUE(p.b == i && p.g == 255 - i && p.r == uint8_t(i * 3)) << what << " entry " << i;
          }
        }
        const int seen = changes;
        if (o >= 2 && o <= 8) {
          EXPECT_GT(seen, 0) << what;
        }
        b.Changed();  // the event stays wired
        EXPECT_EQ(changes, seen + 1) << what;
      }
    }
  }
}

// When the upright image cannot be built (here the file store gets no memory for its rows), the
// turn throws and the stored image is left as it was.
TEST(ExifOrientation, FailedTurnLeavesTheImageAsItWas) {
  TPWBitmap b;
  b.SetMinFileSize(16);
  ASSERT_TRUE(b.Allocate(13, 5, pw24RGB, -1, 255));
  ASSERT_EQ(b.Location(), pwFile);
  FillRaw(b);
  const TGrid before = GridOf(b);
  {
    pwtest::TRefuseBlocks refuse(16);  // an upright row: 5 pixels, 15 bytes, padded to 16
    EXPECT_THROW(ApplyExifOrientation(&b, 6), std::exception);
  }
  EXPECT_EQ(b.Width(), 13);
  EXPECT_TRUE(GridOf(b) == before);
  ApplyExifOrientation(&b, 6);
  EXPECT_TRUE(GridOf(b) == Reference(before, 6));
}
