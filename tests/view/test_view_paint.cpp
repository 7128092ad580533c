// Rendering the view into a buffer: geometry, background, zoomed pixels, coordinate tables, and
// the renderer's formats, blending, adjustments, clipping and filtered path.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/pw_image_fixtures.h"
#include "common/pw_storage_fixtures.h"
#include "io/pw_pixwellio.h"
#include "platform/pw_imagereader.h"
#include "view/pw_pixwellview.h"
#include "view/pw_render.h"
#include "view_test_util.h"

using namespace viewtest;

namespace {

constexpr TColor kBack = 0x00336699;  // r 0x99, g 0x66, b 0x33
// The same colour as kBack with blue listed first. The three channels differ, so a swap of red and
// blue would show.
const TRGB kBackRGB{0x33, 0x66, 0x99};

// A view that renders with its own size as the client area (no window needed).
std::unique_ptr<TPixwellView> PaintView(int cw, int ch, int imgW, int imgH) {
  auto v = std::make_unique<TPixwellView>(nullptr);
  // Without this option a windowless view would report the 50x50 off-screen area, and the sizes
  // passed to SetBounds would have no effect on the render.
  v->SetDisplayOptions(pwdoPaintWhenOffScreen);
  v->SetBounds(0, 0, cw, ch);
  v->SetBackground(kBack);
  v->PWBitmap()->Allocate(imgW, imgH, pw24RGB, -1, 255);
  // The pattern gives pixels values that depend on their position, so a test can tell which image
  // pixel landed where. It is written before Update so that the view starts from the finished
  // image.
  FillPattern(v->PWBitmap());
  v->Update();
  return v;
}

// The buffer takes the view's client size, and the null rectangle asks for the whole area to be
// painted.
std::unique_ptr<TPWBitmap> Render(TPixwellView* v) {
  auto buf = std::make_unique<TPWBitmap>(v->ClientWidth(), v->ClientHeight(), pw24RGB, -1, 255);
  v->PaintToEx(buf.get(), nullptr, true, true);
  return buf;
}

}  // namespace

TEST(ViewPaint, CentredImageAtZoom100WithBackgroundAround) {
  auto v = PaintView(674, 291, 400, 200);
  auto buf = Render(v.get());
  // Centring halves the free space and rounds down: (674 - 400) / 2 = 137 and (291 - 200) / 2 =
  // 45.5, which gives 45.
  EXPECT_EQ(v->OffsetX(), 137);
  EXPECT_EQ(v->OffsetY(), 45);
  int xd, yd, dxd, dyd, xs, ys, dxs, dys;
  v->GetRenderRectangles(xd, yd, dxd, dyd, xs, ys, dxs, dys);
  EXPECT_EQ(dxd, 400);
  EXPECT_EQ(dyd, 200);
  EXPECT_EQ(xs, 0);
  EXPECT_EQ(dxs, 400);
  EXPECT_EQ(dys, 200);
  for (int y = 0; y < 291; ++y)
    for (int x = 0; x < 674; ++x) {
      // The image occupies half-open ranges, columns 137 to 536 and rows 45 to 244; any pixel
      // outside them must be background.
      const bool inside = x >= 137 && x < 537 && y >= 45 && y < 245;
      const TRGB want = inside ? PatternPixel(x - 137, y - 45) : kBackRGB;
      ASSERT_TRUE(SameRGB(PixelAt(buf.get(), x, y), want)) << x << "," << y;
    }
}

// A new (or blanked) view has no image yet: its 1 x 1 placeholder must not show as a dot in the
// middle. A real 1 x 1 image, once it is the view's image, does show.
TEST(ViewPaint, EmptyViewPaintsOnlyItsBackground) {
  auto v = std::make_unique<TPixwellView>(nullptr);
  v->SetDisplayOptions(pwdoPaintWhenOffScreen);
  v->SetBounds(0, 0, 41, 31);
  v->SetBackground(kBack);
  v->Update();
  auto empty = Render(v.get());
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 41; ++x) ASSERT_TRUE(SameRGB(PixelAt(empty.get(), x, y), kBackRGB)) << x << "," << y;

  std::memset(v->PWBitmap()->GetScanline(0), 0xff, 3);
  v->Update();
  v->ImageChange(0);
  auto shown = Render(v.get());
  EXPECT_TRUE(SameRGB(PixelAt(shown.get(), 20, 15), (TRGB{0xff, 0xff, 0xff})));

  v->Blank();
  auto blanked = Render(v.get());
  EXPECT_TRUE(SameRGB(PixelAt(blanked.get(), 20, 15), kBackRGB));
}

TEST(ViewPaint, Zoom200DrawsTwoByTwoBlocks) {
  auto v = PaintView(674, 291, 100, 50);
  // The zoomed image is 200x100, so the offsets are (674 - 200) / 2 = 237 and 95 from 95.5.
  v->SetZoom(200);
  auto buf = Render(v.get());
  ASSERT_EQ(v->OffsetX(), 237);
  ASSERT_EQ(v->OffsetY(), 95);
  // d walks the four pixels of one block: bit 0 gives the column within it and bit 1 the row.
  for (int j = 0; j < 50; ++j)
    for (int i = 0; i < 100; ++i)
      for (int d = 0; d < 4; ++d)
        ASSERT_TRUE(SameRGB(PixelAt(buf.get(), 237 + 2 * i + (d & 1), 95 + 2 * j + (d >> 1)),
                            PatternPixel(i, j)))
            << i << "," << j;
  // Columns 236 and 437 are the direct neighbours of the image's 237 to 436, so an image drawn one
  // column too wide would be caught.
  EXPECT_TRUE(SameRGB(PixelAt(buf.get(), 236, 100), kBackRGB));
  EXPECT_TRUE(SameRGB(PixelAt(buf.get(), 437, 100), kBackRGB));
}

TEST(ViewPaint, Zoom50ShowsTheFirstOfEachPair) {
  auto v = PaintView(674, 291, 400, 200);
  // Halving 400x200 gives the same 200x100 area and the same offsets as doubling 100x50. Client
  // pixel i shows image pixel 2 * i, with no mixing of the two pixels that share it.
  v->SetZoom(50);
  auto buf = Render(v.get());
  ASSERT_EQ(v->OffsetX(), 237);
  ASSERT_EQ(v->OffsetY(), 95);
  for (int j = 0; j < 100; ++j)
    for (int i = 0; i < 200; ++i)
      ASSERT_TRUE(SameRGB(PixelAt(buf.get(), 237 + i, 95 + j), PatternPixel(2 * i, 2 * j))) << i << "," << j;
}

// Each client column shows the first image column u with Trunc(u * zoom / 100) on it; at zoom 70
// image column 90 falls exactly on client column 63 (90 * 0.7 alone would give 62.999...).
TEST(ViewPaint, ReducedZoomMapsColumnsByExactProducts) {
  auto v = PaintView(50, 50, 200, 200);
  v->SetZoom(70);
  // The zoomed image is 140x140 in a 50x50 area, so it can scroll and has no centring offset.
  // Client column 3 is zoomed column 63, which is image column 90. Client column 2 is zoomed
  // column 62: 88 * 0.7 = 61.6 falls short of it and 89 * 0.7 = 62.3 is the first to land there.
  v->SetViewXY(60, 60);
  auto buf = Render(v.get());
  ASSERT_EQ(v->OffsetX(), 0);
  EXPECT_EQ(v->XScr2Bmp(3), 90);
  EXPECT_EQ(v->YScr2Bmp(3), 90);
  EXPECT_TRUE(SameRGB(PixelAt(buf.get(), 3, 3), PatternPixel(90, 90)));
  EXPECT_TRUE(SameRGB(PixelAt(buf.get(), 2, 2), PatternPixel(89, 89)));
}

TEST(ViewPaint, ScrolledLargeImageAndTablesReusedWhileScrolling) {
  auto v = PaintView(200, 150, 1000, 800);
  v->SetZoom(50);
  // This first render builds the tables; the count taken after it is the baseline for the two
  // comparisons below.
  Render(v.get());
  const int builds = v->CoordinateTableBuilds();
  v->SetViewXY(30, 40);
  auto buf = Render(v.get());
  EXPECT_EQ(v->CoordinateTableBuilds(), builds);  // scrolling at zoom <= 100 reuses them
  // At zoom 50 the view position counts zoomed pixels, so client pixel 0, 0 at position 30, 40 is
  // image pixel 60, 80. The far corner adds 199 and 149 first: 229 and 189, then doubled.
  EXPECT_TRUE(SameRGB(PixelAt(buf.get(), 0, 0), PatternPixel(60, 80)));
  EXPECT_TRUE(SameRGB(PixelAt(buf.get(), 199, 149), PatternPixel(2 * 229, 2 * 189)));
  // A new zoom changes the mapping itself, so the old tables cannot be reused.
  v->SetZoom(60);
  Render(v.get());
  EXPECT_GT(v->CoordinateTableBuilds(), builds);
}

TEST(ViewPaint, ImageCoveringTheAreaDrawsNoBackground) {
  int backgrounds = 0;
  auto v = PaintView(100, 50, 100, 50);
  v->OnDrawBackground = [&](TObject*, TCanvas*, bool& handled, const TRect&) {
    ++backgrounds;
    // Reporting the event as unhandled lets the view's own background drawing go ahead.
    handled = false;
  };
  Render(v.get());
  EXPECT_EQ(backgrounds, 0);
  // One column narrower than the area, so a strip is left to fill. The copied handler adds to the
  // same counter, which is still zero here.
  auto w = PaintView(100, 50, 99, 50);
  w->OnDrawBackground = v->OnDrawBackground;
  Render(w.get());
  EXPECT_EQ(backgrounds, 1);
}

// With an outer colour set, two backgrounds are in play: the outer one around the image and the
// normal one behind it, which shows through where the image is transparent.
TEST(ViewPaint, BackgroundOuterPaintsAroundTheImage) {
  auto v = PaintView(60, 40, 20, 20);
  v->SetBackgroundOuter(clLime);
  auto buf = Render(v.get());
  EXPECT_TRUE(SameRGB(PixelAt(buf.get(), 0, 0), TRGB{0, 255, 0}));
  EXPECT_TRUE(SameRGB(PixelAt(buf.get(), v->OffsetX(), v->OffsetY()), PatternPixel(0, 0)));
  // A transparent image shows the normal background inside its rectangle.
  TPWBitmap* a = v->PWBitmap()->AlphaChannel();
  for (int y = 0; y < 20; ++y) std::memset(a->GetScanline(y), 0, 20);
  // Clearing the flag tells the renderer that the channel has to be blended; the zeros were
  // written straight into its rows.
  a->SetFull(false);
  v->Update();
  auto see = Render(v.get());
  EXPECT_TRUE(SameRGB(PixelAt(see.get(), 0, 0), TRGB{0, 255, 0}));
  EXPECT_TRUE(SameRGB(PixelAt(see.get(), v->OffsetX() + 5, v->OffsetY() + 5), kBackRGB));
  // With alpha display off the pixels are drawn opaque.
  v->SetEnableAlphaChannel(false);
  auto opaque = Render(v.get());
  EXPECT_TRUE(SameRGB(PixelAt(opaque.get(), v->OffsetX() + 5, v->OffsetY() + 5), PatternPixel(5, 5)));
}

// An image file with alpha, loaded through the view's own component, is drawn over the
// background by its alpha.
TEST(ViewPaint, LoadedImageWithAlphaIsBlended) {
  pwtest::TScratchDir dir;
  const std::string f = dir.File("alpha.png");
  // 3 x 1 white pixels: transparent, alpha 77, opaque.
  const uint8_t px[12] = {255, 255, 255, 0, 255, 255, 255, 77, 255, 255, 255, 255};
  ASSERT_TRUE(WriteImageFile(f, "png", 3, 1, pwilBGRA32, px, 12));
  auto v = PaintView(60, 40, 20, 20);
  ASSERT_TRUE(v->IO()->LoadFromFile(f, true));
  ASSERT_TRUE(v->PWBitmap()->HasAlphaChannel());
  auto buf = Render(v.get());
  const int x = v->OffsetX(), y = v->OffsetY();
  EXPECT_TRUE(SameRGB(PixelAt(buf.get(), x, y), kBackRGB));
  EXPECT_GE(PixelAt(buf.get(), x + 2, y).g, 254) << "opaque (the blend weighs alpha 255 as 255/256)";
  const TRGB mid = PixelAt(buf.get(), x + 1, y);
  EXPECT_NEAR(mid.r, 0x99 + (255 - 0x99) * 77 / 255, 2);
  EXPECT_NEAR(mid.b, 0x33 + (255 - 0x33) * 77 / 255, 2);
}

// The right and bottom edges of the rectangle are exclusive: 19, 14 is the last pixel painted,
// while 20, 14 and 9, 10 keep the black that the buffer started with.
TEST(ViewPaint, UpdateRectangleLimitsTheRender) {
  auto v = PaintView(60, 40, 60, 40);
  TPWBitmap buf(60, 40, clBlack, 255);
  const TRect r = Rect(10, 10, 20, 15);
  v->PaintToEx(&buf, &r, true, true);
  EXPECT_TRUE(SameRGB(PixelAt(&buf, 10, 10), PatternPixel(10, 10)));
  EXPECT_TRUE(SameRGB(PixelAt(&buf, 19, 14), PatternPixel(19, 14)));
  EXPECT_TRUE(SameRGB(PixelAt(&buf, 20, 14), TRGB{0, 0, 0}));
  EXPECT_TRUE(SameRGB(PixelAt(&buf, 9, 10), TRGB{0, 0, 0}));
}

TEST(ViewPaint, DestinationMustBe24Bit) {
  auto v = PaintView(60, 40, 20, 20);
  TPWBitmap gray(60, 40, pw8g, 0, 255);
  // Caught by hand because the message is compared as well as the type.
  try {
    v->PaintToEx(&gray, nullptr, true, true);
    FAIL() << "no exception";
  } catch (const EPWException& e) {
    EXPECT_STREQ(e.what(), "Dest bitmap must be pw24RGB");
  }
  TPWRenderParams p;
  // The rectangles are given a size so that an empty one cannot be the reason for skipping the
  // work. The renderer refuses the destination by itself, without relying on the view.
  p.dxDst = p.dyDst = p.dxSrc = p.dySrc = 10;
  EXPECT_THROW(RenderToTPWBitmap(v->PWBitmap(), &gray, p), EPWException);
}

// ---------------------------------------------------------------------------------------------
// The renderer on its own
// ---------------------------------------------------------------------------------------------

namespace {

// Equal source and destination sizes mean no scaling; the remaining parameters keep their
// defaults.
TPWRenderParams OneToOne(int w, int h) {
  TPWRenderParams p;
  p.dxDst = p.dxSrc = w;
  p.dyDst = p.dySrc = h;
  return p;
}

}  // namespace

namespace {

// Rows of every byte value the format can hold, not only those a conversion from 24-bit colour
// makes: 16-bit levels with distinct low bytes, CMYK inks and Lab axes over their whole range,
// and for pw32f levels outside 0 .. 1, huge, infinite and NaN. pw8p gets a palette of its own.
void FillRaw(TPWBitmap* b) {
  uint32_t seed = 12345u + b->PixelFormat();
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>(seed >> 24);
  };
  for (int y = 0; y < b->Height(); ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int64_t i = 0; i < b->RowLen(); ++i) row[i] = next();
  }
  if (b->PixelFormat() == pw32f) {
    const float levels[] = {0.0f, 1.0f, 0.5f, -0.25f, 2.7f, 255.9f, -1e30f, 1e30f,
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    int k = 0;
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x, ++k) {
        const float v = k % 2 ? levels[k / 2 % std::size(levels)] : (next() - 64) / 128.0f;
        std::memcpy(b->GetScanline(y) + 4 * x, &v, 4);
      }
  }
  if (b->PixelFormat() == pw8p) {
    for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{next(), next(), next()});
    b->SetPaletteUsed(256);
  }
}

}  // namespace

// The renderer's per-format fetchers and the bitmap's general conversion to pw24RGB are two
// implementations of one rule: unfiltered at zoom 100 every pixel must come out as the
// conversion makes it, for sources converted from a colour pattern and for raw rows alike.
TEST(ViewRender, EveryFormatRendersAsItsConversionTo24Bit) {
  struct TCase {
    TPWPixelFormat Format;
    bool Raw;  // raw rows, or a colour pattern converted into the format
  };
  std::vector<TCase> cases;
  for (int f = pw1g; f < PWPixelFormatCount; ++f)
    for (bool raw : {false, true}) cases.push_back({static_cast<TPWPixelFormat>(f), raw});
  ASSERT_EQ(cases.size(), 20u);  // every format but pwNull, both ways
  const int w = 37, h = 11;
  for (const TCase& c : cases) {
    const std::string name = std::string(PWPixelFormatInfo(c.Format).Name) + (c.Raw ? " raw" : " pattern");
    TPWBitmap src(w, h, c.Raw ? c.Format : pw24RGB, -1, 255);
    if (c.Raw) {
      FillRaw(&src);
    } else {
      FillPattern(&src);
      src.SetPixelFormat(c.Format);
    }
    ASSERT_EQ(src.PixelFormat(), c.Format) << name;
    TPWBitmap expected(&src);
    expected.SetPixelFormat(pw24RGB);
    ASSERT_EQ(expected.PixelFormat(), pw24RGB) << name;
    TPWBitmap dst(w, h, clBlack, 255);
    TPWRenderParams p = OneToOne(w, h);
    p.EnableAlpha = false;  // pw32RGB's fourth bytes are pixel data here
    RenderToTPWBitmap(&src, &dst, p);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TRGB got = PixelAt(&dst, x, y), want = PixelAt(&expected, x, y);
        ASSERT_TRUE(SameRGB(got, want))
            << name << " at " << x << "," << y << ": rendered " << int(got.r) << "," << int(got.g) << ","
            << int(got.b) << ", converted " << int(want.r) << "," << int(want.g) << "," << int(want.b);
      }
  }
}

TEST(ViewRender, AlphaBlendingFormula) {
  // d + ((D * (s - d)) >> 8) with an arithmetic shift.
  struct Case {
    uint8_t s, d;
    int alpha;
    uint8_t expected;
  };
  // Worked through: 128 * 255 >> 8 = 127; 100 * 150 >> 8 = 58, plus 50 is 108. With s below d, 100
  // * -200 >> 8 = -79, because the shift rounds down, and 200 - 79 = 121; division rounding
  // towards zero would give 122. Alpha 255 stops at 254, as the divisor is 256.
  const Case cases[] = {{255, 0, 128, 127}, {200, 50, 100, 108}, {0, 200, 100, 121},
                        {255, 0, 255, 254}, {90, 10, 0, 10}};
  for (const Case& c : cases) {
    TPWBitmap src(4, 2, pw24RGB, -1, 255);
    for (int y = 0; y < 2; ++y) std::memset(src.GetScanline(y), c.s, 12);
    TPWBitmap* a = src.AlphaChannel();
    for (int y = 0; y < 2; ++y) std::memset(a->GetScanline(y), c.alpha, 4);
    // Needed even for the alpha 255 case: it sends that channel through the formula, which is why
    // 254 comes out and not a plain copy.
    a->SetFull(false);
    TPWBitmap dst(4, 2, pw24RGB, -1, 255);
    for (int y = 0; y < 2; ++y) std::memset(dst.GetScanline(y), c.d, 12);
    RenderToTPWBitmap(&src, &dst, OneToOne(4, 2));
    EXPECT_EQ(PixelAt(&dst, 1, 1).g, c.expected) << int(c.s) << " over " << int(c.d) << " a " << c.alpha;
    // With alpha switched off the pixels are copied.
    TPWRenderParams p = OneToOne(4, 2);
    p.EnableAlpha = false;
    RenderToTPWBitmap(&src, &dst, p);
    EXPECT_EQ(PixelAt(&dst, 1, 1).g, c.s);
  }
  // Transparency without an alpha channel blends too.
  TPWBitmap src(2, 1, pw24RGB, -1, 255);
  std::memset(src.GetScanline(0), 200, 6);
  TPWBitmap dst(2, 1, pw24RGB, -1, 255);
  std::memset(dst.GetScanline(0), 50, 6);
  TPWRenderParams p = OneToOne(2, 1);
  // The same numbers as the second case above, 200 over 50 at 100, so the result is again 108.
  p.Transparency = 100;
  RenderToTPWBitmap(&src, &dst, p);
  EXPECT_EQ(PixelAt(&dst, 0, 0).r, 108);
}

TEST(ViewRender, AlphaInTheFourthByteOfRGBAPixels) {
  TPWBitmap src(2, 1, pw32RGB, -1, 255);
  // White pixels with alpha 128 and 255 over black. The second goes through the blending formula
  // too and ends at 254.
  const uint8_t px[8] = {255, 255, 255, 128, 255, 255, 255, 255};
  std::memcpy(src.GetScanline(0), px, 8);
  src.SetAlphaLocation(iaRGBA);
  TPWBitmap dst(2, 1, clBlack, 255);
  RenderToTPWBitmap(&src, &dst, OneToOne(2, 1));
  EXPECT_EQ(PixelAt(&dst, 0, 0).r, 127);
  EXPECT_EQ(PixelAt(&dst, 1, 0).r, 254);
}

namespace {

// A 64 x 8 source with alpha, in memory or (above 100 bytes) in a temporary file: alpha in the
// fourth bytes of pw32RGB, a separate channel beside pw24RGB, or none beside pwCMYK, whose rows
// are converted as they are gathered.
std::unique_ptr<TPWBitmap> BlendSource(TPWPixelFormat Format, bool InFile) {
  auto b = std::make_unique<TPWBitmap>();
  // The limit has to be set before Allocate, which chooses the storage. The image takes 64 * 8 * 3
  // = 1536 bytes, well above 100.
  if (InFile) b->SetMinFileSize(100);
  b->Allocate(64, 8, pw24RGB, -1, 255);
  FillPattern(b.get());
  if (Format == pw24RGB) {
    TPWBitmap* a = b->AlphaChannel();
    // The row is fetched anew for every pixel, so no row pointer is held. The cast keeps the low
    // byte: x = 63, y = 4 gives 256 and is stored as 0.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 64; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(x * 4 + y);
    a->SetFull(false);
    return b;
  }
  b->SetPixelFormat(Format);
  if (Format == pw32RGB) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 64; ++x) b->GetScanline(y)[4 * x + 3] = static_cast<uint8_t>(255 - x * 4 - y);
    // The bytes are written first; this then declares the fourth byte of each pixel to be its
    // alpha.
    b->SetAlphaLocation(iaRGBA);
  }
  return b;
}

std::vector<uint8_t> RenderedBytes(TPWBitmap* Source, int W, int H, TResampleFilter Filter) {
  TPWBitmap dst(W, H, pw24RGB, -1, 255);
  // The destination starts with an uneven ramp, so blended results depend on what was there
  // before. A uniform fill could hide a row or column blended with the wrong background.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 3 * W; ++x) dst.GetScanline(y)[x] = static_cast<uint8_t>(x + 7 * y);
  TPWRenderParams p;
  p.dxDst = W;
  p.dyDst = H;
  p.dxSrc = Source->Width();
  p.dySrc = Source->Height();
  p.Filter = Filter;
  RenderToTPWBitmap(Source, &dst, p);
  std::vector<uint8_t> out;
  // Exactly 3 * W bytes are taken from a row, which leaves any row padding out of the comparison.
  for (int y = 0; y < H; ++y) out.insert(out.end(), dst.GetScanline(y), dst.GetScanline(y) + 3 * W);
  return out;
}

}  // namespace

// In file storage only the latest row a bitmap handed out is valid; blending reads a source row's
// pixels and its alpha together, and must not hold one row while fetching the other.
TEST(ViewRender, FileStoredSourcesBlendAsFromMemory) {
  // Declared first, so it is in place before the sources exist and goes after them.
  pwtest::TStaleRowTrap trap;
  struct Case {
    int W, H;
    TResampleFilter Filter;
  };
  // In order: one to one, doubled, reduced to five eighths, and halved through a filter, so that
  // both plain and filtered row gathering are covered.
  const Case sizes[] = {{64, 8, rfNone}, {128, 16, rfNone}, {40, 5, rfNone}, {32, 4, rfTriangle}};
  for (TPWPixelFormat f : {pw32RGB, pw24RGB, pwCMYK}) {
    auto inMemory = BlendSource(f, false);
    auto inFile = BlendSource(f, true);
    // If the storage were the same for both, the comparison below would prove nothing.
    ASSERT_EQ(inMemory->Location(), pwMemory);
    ASSERT_EQ(inFile->Location(), pwFile);
    for (const Case& c : sizes) {
      const std::vector<uint8_t> want = RenderedBytes(inMemory.get(), c.W, c.H, c.Filter);
      EXPECT_TRUE(RenderedBytes(inFile.get(), c.W, c.H, c.Filter) == want)
          << "format " << int(f) << " into " << c.W << "x" << c.H << " filter " << int(c.Filter);
    }
  }
}

TEST(ViewRender, Adjustments) {
  struct Case {
    int contrast;
    int offsetRed;
    double black, white;
    uint8_t in;
    uint8_t red, green;
  };
  const Case cases[] = {
      {10, 0, 0, 0, 100, 72, 72},      // k = 2.0: 2 * (100 - 128) + 128
      {-25, 0, 0, 0, 100, 114, 114},   // k = 0.5
      {0, 20, 0, 0, 100, 120, 100},    // offset on red only
      {0, 0, 100, 200, 150, 128, 128}, // window centre
      {0, 0, 100, 200, 100, 0, 0},     // at the window's low edge
      {0, 0, 100, 200, 201, 255, 255}, // above it
  };
  for (const Case& c : cases) {
    TPWBitmap src(3, 1, pw24RGB, -1, 255);
    std::memset(src.GetScanline(0), c.in, 9);
    src.SetContrast(c.contrast);
    // Channel offsets have their own switch, which stays off in the cases without one. Index 0 is
    // red.
    if (c.offsetRed) {
      src.SetEnableChannelOffset(true);
      src.SetChannelOffset(0, c.offsetRed);
    }
    // Equal black and white values of 0 mean no window. With 100 to 200, an input of 150 gives 50
    // * 255 / 100 = 127.5, rounded to 128.
    src.SetBlackValue(c.black);
    src.SetWhiteValue(c.white);
    TPWBitmap dst(3, 1, clBlack, 255);
    RenderToTPWBitmap(&src, &dst, OneToOne(3, 1));
    EXPECT_EQ(PixelAt(&dst, 1, 0).r, c.red) << c.contrast << " " << c.offsetRed << " " << int(c.in);
    EXPECT_EQ(PixelAt(&dst, 1, 0).g, c.green);
  }
  // The factor is fixed point with 16 fraction bits: 65536 is 1.0 and 131072 is the 2.0 used in
  // the first case.
  EXPECT_EQ(PWContrastFactor(0), 65536);
  EXPECT_EQ(PWContrastFactor(10), 131072);
  EXPECT_EQ(PWContrastFactor(-100), 0);
}

TEST(ViewRender, ClippingShrinksTheOtherRectangle) {
  TPWBitmap src(20, 4, pw24RGB, -1, 255);
  FillPattern(&src);
  TPWBitmap dst(8, 4, clBlack, 255);
  TPWRenderParams p = OneToOne(20, 4);
  // Ten destination columns lie left of the bitmap, so the source starts at column 10. The bitmap
  // ends after eight more, which makes source column 17 the last one drawn.
  p.xDst = -10;
  RenderToTPWBitmap(&src, &dst, p);
  EXPECT_TRUE(SameRGB(PixelAt(&dst, 0, 0), PatternPixel(10, 0)));
  EXPECT_TRUE(SameRGB(PixelAt(&dst, 7, 3), PatternPixel(17, 3)));
  // Nothing for empty rectangles.
  TPWRenderParams e = OneToOne(0, 4);
  RenderToTPWBitmap(&src, &dst, e);
  // A source rectangle partly outside the source.
  TPWBitmap dst2(10, 4, clBlack, 255);
  TPWRenderParams q = OneToOne(10, 4);
  // Source columns 15 to 19 exist and fill destination columns 0 to 4. The other five have no
  // source and keep their black.
  q.xSrc = 15;
  RenderToTPWBitmap(&src, &dst2, q);
  EXPECT_TRUE(SameRGB(PixelAt(&dst2, 4, 0), PatternPixel(19, 0)));
  EXPECT_TRUE(SameRGB(PixelAt(&dst2, 5, 0), TRGB{0, 0, 0}));
}

TEST(ViewRender, FilteredPathSmoothsWhereUnfilteredPicks) {
  // Alternating black and white columns shrunk to half: nearest picks one, a filter mixes.
  TPWBitmap src(40, 4, pw24RGB, -1, 255);
  for (int y = 0; y < 4; ++y) {
    uint8_t* r = src.GetScanline(y);
    for (int x = 0; x < 40; ++x) std::memset(r + 3 * x, (x & 1) ? 255 : 0, 3);
  }
  TPWRenderParams p;
  p.dxDst = 20;
  p.dyDst = 4;
  p.dxSrc = 40;
  p.dySrc = 4;
  // Filled with red so that a red value of 0 proves the pixel was drawn. Destination column 5
  // picks source column 10, an even and therefore black one.
  TPWBitmap plain(20, 4, clRed, 255);
  RenderToTPWBitmap(&src, &plain, p);
  EXPECT_EQ(PixelAt(&plain, 5, 1).r, 0);
  p.Filter = rfTriangle;
  TPWBitmap smooth(20, 4, clRed, 255);
  RenderToTPWBitmap(&src, &smooth, p);
  const int v = PixelAt(&smooth, 5, 1).r;
  // The bounds are wide on purpose: they ask for a real mix of black and white without fixing the
  // filter's exact weights.
  EXPECT_GT(v, 40);
  EXPECT_LT(v, 215);
}

// The window is applied to the 16-bit level before it is reduced to a byte: (2000 - 1000) * 255 /
// 2000 = 127.5 becomes 128. Levels outside the window saturate at 0 and 255.
TEST(ViewRender, SixteenBitGrayWindowWorksOnTheFullLevel) {
  TPWBitmap src(3, 1, pw16g, -1, 255);
  const uint16_t levels[3] = {500, 2000, 3500};
  std::memcpy(src.GetScanline(0), levels, sizeof(levels));
  src.SetBlackValue(1000);
  src.SetWhiteValue(3000);
  TPWBitmap dst(3, 1, clRed, 255);
  RenderToTPWBitmap(&src, &dst, OneToOne(3, 1));
  EXPECT_EQ(PixelAt(&dst, 0, 0).g, 0);
  EXPECT_EQ(PixelAt(&dst, 1, 0).g, 128);
  EXPECT_EQ(PixelAt(&dst, 2, 0).g, 255);
  // Without a window the high byte shows.
  src.SetBlackValue(0);
  src.SetWhiteValue(0);
  RenderToTPWBitmap(&src, &dst, OneToOne(3, 1));
  // With the window off this is 7, much darker than the 128 above.
  EXPECT_EQ(PixelAt(&dst, 1, 0).r, 2000 >> 8);
}

TEST(ViewPaint, AlphaChannelOfAnotherSizeSuppressesRenderingUntilUpdate) {
  auto v = PaintView(30, 20, 30, 20);
  // The channel is resized directly, so it no longer matches the 30x20 image. Painting then leaves
  // the buffer untouched instead of reading alpha for pixels the channel does not have.
  v->PWBitmap()->AlphaChannel()->Allocate(5, 5, pw8g, 0, 255);
  TPWBitmap buf(30, 20, clBlack, 255);
  v->PaintToEx(&buf, nullptr, true, true);
  EXPECT_TRUE(SameRGB(PixelAt(&buf, 10, 10), TRGB{0, 0, 0}));
  v->Update();  // same image size: the alpha channel is still brought in line
  TPWBitmap* a = v->PWBitmap()->AlphaChannelOpt();
  // Fatal on null, because the size checks below dereference the channel.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Width(), 30);
  EXPECT_EQ(a->Height(), 20);
  v->PaintToEx(&buf, nullptr, true, true);
  // The pattern comes out exact, so the channel brought back to size is opaque here.
  EXPECT_TRUE(SameRGB(PixelAt(&buf, 10, 10), PatternPixel(10, 10)));
}
