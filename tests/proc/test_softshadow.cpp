// Soft shadow: canvas growth, shadow placement, the combination rules, intensity and threshold,
// the processor's frame (errors, events), and the bitmap operations the shadow relies on.
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/pw_bitmap.h"
#include "common/pw_storage_fixtures.h"
#include "proc/pw_pixwellproc.h"

namespace {

TRGB Px(TPWBitmap& b, int x, int y) {
  TRGB p;
  std::memcpy(&p, b.GetScanline(y) + x * 3, 3);
  return p;
}

uint8_t Al(TPWBitmap& b, int x, int y) { return b.AlphaChannel()->GetScanline(y)[x]; }

bool Same(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A pw24RGB image filled with one colour.
std::unique_ptr<TPWBitmap> Solid(int w, int h, TRGB c) {
  auto b = std::make_unique<TPWBitmap>();
  b->SetLocation(pwMemory);
  b->Allocate(w, h, pw24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(b->GetScanline(y) + x * 3, &c, 3);
  return b;
}

const TRGB kImage{30, 60, 90};

// The 100 x 80 opaque image with a shadow of radius 8 at the given position and offset 4.
std::unique_ptr<TPWBitmap> Shadowed(TPWShadowPosition pos, int intensity = 100) {
  auto b = Solid(100, 80, kImage);
  TPixwellProc proc;
  proc.SetAttachedBitmap(b.get());
  proc.AddSoftShadow(8.0, 4, pos, true, clBlack, intensity, 0);
  return b;
}

bool InImage(int x, int y) { return x >= 24 && x < 124 && y >= 24 && y < 104; }

}  // namespace

TEST(SoftShadow, GrowsCanvasAndKeepsOpaqueImageInTheMiddle) {
  auto b = Shadowed(pwspBottomRight);
  ASSERT_EQ(b->Width(), 148);
  ASSERT_EQ(b->Height(), 128);
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_FALSE(b->AlphaChannel()->Full());
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 148; ++x) {
      if (InImage(x, y)) {
        ASSERT_TRUE(Same(Px(*b, x, y), kImage)) << x << "," << y;
        ASSERT_EQ(Al(*b, x, y), 255);
      } else if (Al(*b, x, y) != 0) {
        ASSERT_TRUE(Same(Px(*b, x, y), TRGB{0, 0, 0})) << x << "," << y;
      }
    }
}

// The blurred alpha is mirror-symmetric around the image centre moved by the offsets; the
// part outside the image shows it unchanged at intensity 100.
TEST(SoftShadow, ShadowIsCentredOnTheOffsetPosition) {
  struct Case {
    TPWShadowPosition pos;
    int dx, dy;
  };
  for (Case c : {Case{pwspBottomRight, 4, 4}, Case{pwspTopLeft, -4, -4}, Case{pwspTopRight, 4, -4},
                 Case{pwspBottomLeft, -4, 4}, Case{pwspAll, 0, 0}}) {
    auto b = Shadowed(c.pos);
    // pwspAll has no offset, so its margin is only the blur's: 40 instead of 48.
    const int m = c.dx == 0 ? 40 : 48, o = m / 2, W = 100 + m, H = 80 + m;
    ASSERT_EQ(b->Width(), W);
    ASSERT_EQ(b->Height(), H);
    auto inImage = [&](int x, int y) { return x >= o && x < o + 100 && y >= o && y < o + 80; };
    int compared = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int mx = W - 1 + 2 * c.dx - x, my = H - 1 + 2 * c.dy - y;
        if (mx < 0 || mx >= W || my < 0 || my >= H) continue;
        if (inImage(x, y) || inImage(mx, my)) continue;
        ASSERT_EQ(Al(*b, x, y), Al(*b, mx, my)) << int(c.pos) << " at " << x << "," << y;
        ++compared;
      }
    EXPECT_GT(compared, 1000);
    // Six pixels beyond each side of the image: the shadow's side is darker.
    const int l = Al(*b, o - 6, o + 40), r = Al(*b, o + 105, o + 40);
    const int t = Al(*b, o + 50, o - 6), btm = Al(*b, o + 50, o + 85);
    EXPECT_EQ(r > l, c.dx > 0) << int(c.pos);
    EXPECT_EQ(r < l, c.dx < 0) << int(c.pos);
    EXPECT_EQ(btm > t, c.dy > 0) << int(c.pos);
    EXPECT_EQ(btm < t, c.dy < 0) << int(c.pos);
    if (c.dx == 0) {
      EXPECT_EQ(r, l);
      EXPECT_EQ(t, btm);
      EXPECT_GT(r, 0);
    }
  }
}

// Columns of alpha 0, 60, 127, 128, 200, 255 with threshold 128, no blur and no shift: the
// four combination cases, pixel-exact, and the intensity factor with its clamping.
TEST(SoftShadow, CombinationCasesIntensityAndThreshold) {
  const int alphas[6] = {0, 60, 127, 128, 200, 255};
  const TRGB shadow{10, 20, 200};  // TColor 0x0A14C8 is red 200, green 20, blue 10
  const TColor shadowColor = RGBToColor(200, 20, 10);
  struct Case {
    int intensity;
    double f;
  };
  for (Case c : {Case{100, 1}, Case{50, 2}, Case{0, 3}, Case{-7, 3}, Case{250, 1}}) {
    auto b = Solid(6, 2, kImage);
    TPWBitmap* a = b->AlphaChannel();
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(alphas[x]);
    TPixwellProc proc;
    proc.SetAttachedBitmap(b.get());
    proc.AddSoftShadow(0.0, 0, 0, false, shadowColor, c.intensity, 128);
    ASSERT_EQ(b->Width(), 6);
    // t = 0, a = 0: unchanged, transparent.
    EXPECT_TRUE(Same(Px(*b, 0, 0), kImage));
    EXPECT_EQ(Al(*b, 0, 0), 0);
    // t = 0 (below the threshold), a != 0: shadow colour, alpha scaled by the intensity.
    for (int x : {1, 2}) {
      EXPECT_TRUE(Same(Px(*b, x, 1), shadow)) << x;
      EXPECT_EQ(Al(*b, x, 1), static_cast<int>(alphas[x] / c.f)) << c.intensity << " " << x;
    }
    // 0 < t < 255: the shadow laid under the pixel, intensity not applied.
    for (int x : {3, 4}) {
      const double A = alphas[x] / 255.0, S = A;
      const uint8_t ch[3] = {kImage.b, kImage.g, kImage.r};
      const uint8_t sh[3] = {shadow.b, shadow.g, shadow.r};
      uint8_t want[3];
      for (int k = 0; k < 3; ++k) {
        const double u = std::trunc((1 - S) * ch[k] + S * sh[k]);
        want[k] = static_cast<uint8_t>(std::trunc((1 - A) * u + A * ch[k]));
      }
      const uint8_t* p = b->GetScanline(0) + x * 3;
      EXPECT_EQ(p[0], want[0]);
      EXPECT_EQ(p[1], want[1]);
      EXPECT_EQ(p[2], want[2]);
      EXPECT_EQ(Al(*b, x, 0), static_cast<int>(std::trunc(((1 - A) * S + A) * 255)));
    }
    // t = 255: unchanged, opaque.
    EXPECT_TRUE(Same(Px(*b, 5, 0), kImage));
    EXPECT_EQ(Al(*b, 5, 0), 255);
  }
}

TEST(SoftShadow, OneBitImageClearsShadowBitsAndTakesUnblurredAlpha) {
  TPWBitmap b;
  b.SetLocation(pwMemory);
  b.Allocate(10, 6, pw1g, 1);
  TPixwellProc proc;
  proc.SetAttachedBitmap(&b);
  // Radius 0 and offset 1: margin 2, image at (1, 1), hard shadow one pixel right and below.
  proc.AddSoftShadow(0.0, 1, pwspBottomRight, true, clBlack, 50, 0);
  ASSERT_EQ(b.Width(), 12);
  ASSERT_EQ(b.Height(), 8);
  auto bit = [&](int x, int y) { return (b.GetScanline(y)[x >> 3] >> (7 - (x & 7))) & 1; };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool image = x >= 1 && x <= 10 && y >= 1 && y <= 6;
      const bool shadow = !image && x >= 2 && x <= 11 && y >= 2 && y <= 7;
      if (image) {
        EXPECT_EQ(bit(x, y), 1);
        EXPECT_EQ(Al(b, x, y), 255);
      } else if (shadow) {
        EXPECT_EQ(bit(x, y), 0) << x << "," << y;
        EXPECT_EQ(Al(b, x, y), 127) << x << "," << y;  // trunc(255 / 2)
      } else {
        EXPECT_EQ(Al(b, x, y), 0) << x << "," << y;
      }
    }
}

TEST(SoftShadow, FrameErrorsEventsAndTask) {
  TPixwellProc proc;
  try {
    proc.AddSoftShadow(4.0, 2, pwspBottomRight, true, clBlack, 100, 0);
    FAIL() << "no exception";
  } catch (const EPWException& e) {
    EXPECT_STREQ(e.what(), "Active layer does not contain bitmap");
  }
  auto b = Solid(20, 10, kImage);
  proc.SetAttachedBitmap(b.get());
  std::vector<int> seen;
  bool processingSeen = true;
  int finished = 0;
  proc.OnProgress = [&](TObject* s, int per) {
    EXPECT_EQ(s, &proc);
    seen.push_back(per);
    processingSeen = processingSeen && proc.ProgressTask() == pwtProcessing;
  };
  proc.OnFinishWork = [&](TObject* s) {
    EXPECT_EQ(s, &proc);
    ++finished;
  };
  proc.AddSoftShadow(4.0, 2, pwspBottomRight, true, clBlack, 100, 0);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  EXPECT_TRUE(processingSeen);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(proc.ProgressTask(), pwtUnknown);
  EXPECT_TRUE(b->Modified());
}

TEST(SoftShadow, MarginFormula) {
  EXPECT_EQ(GetSoftShadowMargin(4, 4, 8), 48);
  EXPECT_EQ(GetSoftShadowMargin(-3, 1, 2.9), 20);  // 6 + trunc(14.5)
  EXPECT_EQ(GetSoftShadowMargin(0, 0, 0), 1);
  EXPECT_EQ(GetSoftShadowMargin(0, 0, 0.1), 1);
}

TEST(InnerShadow, DarkensOnlyAlongTheInnerEdges) {
  auto b = Solid(40, 30, TRGB{200, 200, 200});
  TPixwellProc proc;
  proc.SetAttachedBitmap(b.get());
  proc.AddSoftShadow(3.0, 0, pwspInner, true, clBlack, 100, 0);
  EXPECT_EQ(b->Width(), 40);
  EXPECT_FALSE(b->HasAlphaChannel());
  EXPECT_LT(Px(*b, 0, 15).b, 150);
  EXPECT_EQ(Px(*b, 20, 15).b, 200);
}

// In file storage only the row a bitmap handed out last is valid: the shadows and the blur give
// from a temporary file what they give from memory, with freed row buffers poisoned.
TEST(SoftShadow, FileStoredImagesShadowAsInMemory) {
  pwtest::TStaleRowTrap trap;
  auto make = [](bool inFile) {
    auto b = std::make_unique<TPWBitmap>();
    if (inFile) b->SetMinFileSize(100);
    b->Allocate(48, 20, pw24RGB);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 144; ++x) b->GetScanline(y)[x] = static_cast<uint8_t>(x * 3 + y * 11);
    return b;
  };
  const std::pair<const char*, std::function<void(TPWBitmap&)>> ops[] = {
      {"soft shadow", [](TPWBitmap& b) {
         TPixwellProc proc;
         proc.SetAttachedBitmap(&b);
         proc.AddSoftShadow(3.0, 2, pwspBottomRight, true, clBlack, 80, 0);
       }},
      {"shadow over alpha", [](TPWBitmap& b) {
         for (int y = 0; y < 20; ++y)
           for (int x = 0; x < 48; ++x) b.AlphaChannel()->GetScanline(y)[x] = x > 10 && y > 4 ? 255 : 0;
         b.AlphaChannel()->SetFull(false);
         TPixwellProc proc;
         proc.SetAttachedBitmap(&b);
         proc.AddSoftShadow(2.0, 1, pwspAll, false, clBlack, 100, 10);
       }},
      {"inner shadow", [](TPWBitmap& b) {
         TPixwellProc proc;
         proc.SetAttachedBitmap(&b);
         proc.AddSoftShadow(3.0, 1, pwspInner, true, clBlack, 100, 0);
       }},
      {"blur", [](TPWBitmap& b) { GaussianBlurBitmap(&b, nullptr, 2.5, nullptr); }},
  };
  for (const auto& [name, op] : ops) EXPECT_EQ(pwtest::DifferenceInFile(make, op), "") << name;
}

// ---------------------------------------------------------------- Resize and MoveRegion

TEST(BitmapOps, ResizePlacesByAlignmentAndFills) {
  struct Case {
    int ha, va, x0, y0;
  };
  for (Case c : {Case{pwhLeft, pwvTop, 0, 0}, Case{pwhCenter, pwvCenter, 2, 1},
                 Case{pwhRight, pwvBottom, 5, 3}}) {
    auto b = Solid(3, 2, kImage);
    b->AlphaChannel();  // opaque alpha: the new area gets FillAlpha
    b->Resize(8, 5, 77.0, 9, c.ha, c.va);
    ASSERT_EQ(b->Width(), 8);
    ASSERT_EQ(b->Height(), 5);
    ASSERT_EQ(b->AlphaChannel()->Width(), 8);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool old = x >= c.x0 && x < c.x0 + 3 && y >= c.y0 && y < c.y0 + 2;
        EXPECT_TRUE(Same(Px(*b, x, y), old ? kImage : TRGB{77, 77, 77})) << x << "," << y;
        EXPECT_EQ(Al(*b, x, y), old ? 255 : 9);
      }
  }
  // Shrinking with centring crops evenly.
  auto s = Solid(6, 6, kImage);
  s->GetScanline(2)[2 * 3] = 1;
  s->Resize(2, 2, 0, 255, pwhCenter, pwvCenter);
  EXPECT_EQ(s->GetScanline(0)[0], 1);
  EXPECT_FALSE(s->HasAlphaChannel());
  try {
    s->Resize(-1, 2, 0, 0, pwhLeft, pwvTop);
    FAIL();
  } catch (const EPWException& e) {
    EXPECT_STREQ(e.what(), "Invalid size");
  }
}

TEST(BitmapOps, MoveRegionShiftsFillsAndClips) {
  TPWBitmap b;
  b.SetLocation(pwMemory);
  b.Allocate(6, 4, pw8g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) b.GetScanline(y)[x] = static_cast<uint8_t>(10 * y + x + 1);
  b.MoveRegion(0, 0, 5, 3, 2, 1, 0.0, true);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const int want = (x >= 2 && y >= 1) ? 10 * (y - 1) + (x - 2) + 1 : 0;
      EXPECT_EQ(b.GetScanline(y)[x], want) << x << "," << y;
    }
  // Without FillSource the source keeps its values; the part moved left of column 0 is lost.
  b.MoveRegion(2, 1, 5, 3, -1, 1, 0.0, false);
  const std::vector<std::vector<int>> want = {
      {0, 0, 0, 0, 0, 0}, {2, 3, 4, 2, 3, 4}, {12, 13, 14, 12, 13, 14}, {22, 23, 24, 22, 23, 24}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetScanline(y)[x], want[y][x]) << x << "," << y;
  // Destinations at the ends of the int range move everything out of the bitmap.
  b.MoveRegion(0, 0, 5, 3, INT_MAX, INT_MAX, 0.0, false);
  b.MoveRegion(INT_MIN, 0, 5, 3, 0, INT_MIN, 0.0, false);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetScanline(y)[x], want[y][x]) << x << "," << y;
  b.MoveRegion(0, 0, 5, 3, INT_MIN, INT_MAX - 1, 0.0, true);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetScanline(y)[x], 0) << x << "," << y;
}
