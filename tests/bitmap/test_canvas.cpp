// Platform canvas pixel conventions and the anti-aliasing canvas.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_canvas.h"
#include "bitmap/pw_settings.h"
#include "platform/pw_graphics.h"

namespace {

// Renders the bitmap's pixels as rows of '#' (colour c) and '.' (anything else).
std::vector<std::string> Picture(TCanvas* c, int w, int h, TColor ink) {
  // The comparison is on the exact colour, so a blended or slightly converted shade shows as '.',
  // just like the background.
  std::vector<std::string> rows;
  for (int y = 0; y < h; ++y) {
    std::string r;
    for (int x = 0; x < w; ++x) r += c->Pixels(x, y) == ink ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

// The caller owns the returned bitmap; the tests put it straight into a unique_ptr. The format is
// set first, so the pixels are laid out once, at the final size.
TBitmap* NewBitmap(TPixelFormat pf, int w, int h) {
  auto* b = new TBitmap();
  b->SetPixelFormat(pf);
  b->SetSize(w, h);
  return b;
}

// Leaves the canvas with a solid brush of the clearing colour. Tests that fill afterwards must
// therefore set their own brush colour again, and text tests switch the style to bsClear after
// this call.
void Clear(TCanvas* c, int w, int h, TColor color) {
  c->Brush()->SetColor(color);
  c->Brush()->SetStyle(bsSolid);
  c->FillRect(Rect(0, 0, w, h));
}

}  // namespace

// The border polyline, Rectangle and FillRect, on a worker thread as the thumbnail decoration
// draws them, on every platform format.
TEST(PlatformCanvas, BorderRectangleAndFillArePixelExactOnAWorker) {
  for (TPixelFormat pf : {pf1bit, pf8bit, pf24bit, pf32bit, pfDevice}) {
    SCOPED_TRACE(int(pf));
    // The worker only fills these vectors and the checks run after the join. A SCOPED_TRACE
    // belongs to the thread that made it, so a failure reported inside the worker would lack the
    // format number.
    std::vector<std::string> border, rect, fill;
    std::thread worker([&] {
      std::unique_ptr<TBitmap> b(NewBitmap(pf, 6, 5));
      TCanvas* c = b->Canvas();
      Clear(c, 6, 5, clBlack);
      c->Pen()->SetColor(clWhite);
      // The list ends on its first point, which gives the fourth side and closes the border.
      const std::vector<TPoint> pts = {{0, 0}, {5, 0}, {5, 4}, {0, 4}, {0, 0}};
      c->Polyline(pts);
      border = Picture(c, 6, 5, clWhite);

      Clear(c, 6, 5, clBlack);
      c->Brush()->SetColor(clWhite);
      c->Pen()->SetStyle(psClear);
      c->Rectangle(1, 1, 5, 4);  // a clear pen fills one column and one row less
      rect = Picture(c, 6, 5, clWhite);

      Clear(c, 6, 5, clBlack);
      c->Brush()->SetColor(clWhite);
      c->FillRect(Rect(1, 1, 3, 4));
      fill = Picture(c, 6, 5, clWhite);
    });
    worker.join();
    EXPECT_EQ(border, (std::vector<std::string>{"######", "#....#", "#....#", "#....#", "######"}));
    // Right and bottom are exclusive. Rectangle(1, 1, 5, 4) would span columns 1 to 4 and rows 1
    // to 3 with a visible pen; the clear pen drops column 4 and row 3, which leaves 3 x 2 pixels.
    // FillRect(1, 1, 3, 4) loses nothing more and gives columns 1 to 2 and rows 1 to 3.
    EXPECT_EQ(rect, (std::vector<std::string>{"......", ".###..", ".###..", "......", "......"}));
    EXPECT_EQ(fill, (std::vector<std::string>{"......", ".##...", ".##...", ".##...", "......"}));
  }
}

TEST(PlatformCanvas, RectangleOutlinesLastColumnAndRowAndFillsInside) {
  std::unique_ptr<TBitmap> b(NewBitmap(pf24bit, 7, 6));
  TCanvas* c = b->Canvas();
  Clear(c, 7, 6, clBlack);
  c->Pen()->SetColor(clRed);
  c->Brush()->SetColor(clBlue);
  c->Rectangle(5, 5, 1, 1);  // corners are ordered
  // After ordering, the box is (1, 1) to (5, 5) with 5 exclusive, so the outline sits on columns
  // and rows 1 and 4. The blue inside is the 2 x 2 block from (2, 2) to (3, 3), and column 5 stays
  // untouched.
  EXPECT_EQ(Picture(c, 7, 6, clRed),
            (std::vector<std::string>{".......", ".####..", ".#..#..", ".#..#..", ".####..", "......."}));
  EXPECT_EQ(c->Pixels(2, 2), clBlue);
  EXPECT_EQ(c->Pixels(3, 3), clBlue);
  EXPECT_EQ(c->Pixels(5, 2), clBlack);
}

TEST(PlatformCanvas, LineToLeavesTheEndPointAndXorPenInverts) {
  std::unique_ptr<TBitmap> b(NewBitmap(pf24bit, 5, 1));
  TCanvas* c = b->Canvas();
  Clear(c, 5, 1, clBlack);
  c->Pen()->SetColor(clWhite);
  c->MoveTo(0, 0);
  c->LineTo(3, 0);
  EXPECT_EQ(Picture(c, 5, 1, clWhite)[0], "###..");
  c->Pen()->SetMode(pmXor);
  c->MoveTo(1, 0);
  // The line covers pixels 1 to 4, because the end point 5 is left out. Xor with white turns the
  // white pixels 1 and 2 black and the black pixels 3 and 4 white, so "###.." becomes "#..##". The
  // pen position still moves to the undrawn end point.
  c->LineTo(5, 0);
  EXPECT_EQ(Picture(c, 5, 1, clWhite)[0], "#..##");
  EXPECT_EQ(c->PenPos(), Point(5, 0));
}

TEST(PlatformCanvas, FlippedWorldTransformMirrorsRows) {
  std::unique_ptr<TBitmap> b(NewBitmap(pf24bit, 3, 4));
  TCanvas* c = b->Canvas();
  Clear(c, 3, 4, clBlack);
  EXPECT_FALSE(c->SetWorldTransform(TXForm{1, 0, 0, -1, 0, 3}));  // needs the advanced mode
  c->SetGraphicsMode(GM_ADVANCED);
  // The matrix gives x' = x and y' = 3 - y, so what is drawn in row 0 lands in row 3, the last of
  // the four.
  ASSERT_TRUE(c->SetWorldTransform(TXForm{1, 0, 0, -1, 0, 3}));
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, 2, 1));
  // The mode goes back before the pixels are read, and the expected picture is in the bitmap's own
  // unflipped rows.
  c->SetGraphicsMode(GM_COMPATIBLE);
  EXPECT_EQ(Picture(c, 3, 4, clWhite), (std::vector<std::string>{"...", "...", "...", "##."}));
}

TEST(PlatformCanvas, EllipseStaysInsideItsBox) {
  std::unique_ptr<TBitmap> b(NewBitmap(pf8bit, 12, 10));
  TCanvas* c = b->Canvas();
  Clear(c, 12, 10, clBlack);
  c->Pen()->SetColor(clWhite);
  c->Brush()->SetColor(clWhite);
  // With exclusive right and bottom edges the box holds columns 1 to 10 and rows 1 to 8. The
  // outermost ring of the bitmap must stay black, while near the middle, in row 5, the shape has
  // to reach both column 1 and column 10.
  c->Ellipse(1, 1, 11, 9);
  const auto pic = Picture(c, 12, 10, clWhite);
  for (int x = 0; x < 12; ++x) {
    EXPECT_EQ(pic[0][x], '.');
    EXPECT_EQ(pic[9][x], '.');
  }
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(pic[y][0], '.');
    EXPECT_EQ(pic[y][11], '.');
  }
  EXPECT_EQ(pic[5][1], '#');
  EXPECT_EQ(pic[5][10], '#');
  EXPECT_EQ(pic[5][5], '#');
}

TEST(PlatformCanvas, TextMeasuresAndDrawsWithTheUIFont) {
  PWEnsureGuiApplication();
  TCanvas* m = ScreenMeasureCanvas();
  // A negative height counts the character height in pixels. At 96 dots per inch, 12 pixels are 12
  // * 72 / 96 = 9 points, which is why the size below must be 9.
  EXPECT_EQ(m->Font()->Height(), -12);
  EXPECT_EQ(m->Font()->Size(), 9);
  const int w1 = m->TextWidth("W"), w3 = m->TextWidth("WWW");
  // Real widths depend on the font that is installed, so apart from the empty string the text is
  // only held to lower bounds.
  EXPECT_GT(w1, 0);
  EXPECT_GT(w3, 2 * w1);
  EXPECT_GT(m->TextHeight("Ag"), 10);
  EXPECT_GT(m->AverageCharWidth(), 0);
  EXPECT_EQ(m->TextWidth(""), 0);

  std::unique_ptr<TBitmap> b(NewBitmap(pf24bit, 40, 20));
  TCanvas* c = b->Canvas();
  Clear(c, 40, 20, clWhite);
  c->Font()->SetColor(clBlack);
  c->Brush()->SetStyle(bsClear);
  c->TextOut(2, 2, "Hi");
  // Glyph edges may be smoothed to gray, so a pixel counts as ink when its red part is below half,
  // not only when it is pure black.
  int dark = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) dark += GetRValue(c->Pixels(x, y)) < 128;
  EXPECT_GT(dark, 5);
}

TEST(PlatformCanvas, DrawCopiesAndConvertsBetweenFormats) {
  // Only pixel (1, 0) is written. The checks for black rely on the other pixels of a new bitmap
  // starting out black.
  std::unique_ptr<TBitmap> src(NewBitmap(pf8bit, 2, 2));
  src->Canvas()->SetPixels(1, 0, clWhite);
  std::unique_ptr<TBitmap> dst(NewBitmap(pf24bit, 4, 4));
  TCanvas* c = dst->Canvas();
  Clear(c, 4, 4, clRed);
  c->Draw(1, 1, src.get());
  EXPECT_EQ(c->Pixels(1, 1), clBlack);
  EXPECT_EQ(c->Pixels(2, 1), clWhite);
  EXPECT_EQ(c->Pixels(0, 0), clRed);
  // Doubling 2 x 2 to 4 x 4 turns each source pixel into a 2 x 2 block: (3, 1) comes from the
  // white source pixel (1, 0), and (1, 3) from the black (0, 1).
  c->StretchDraw(Rect(0, 0, 4, 4), src.get());
  EXPECT_EQ(c->Pixels(3, 1), clWhite);
  EXPECT_EQ(c->Pixels(1, 3), clBlack);
}

// ---------------------------------------------------------------------------------------------
// TPWCanvas
// ---------------------------------------------------------------------------------------------

class PWCanvasTest : public ::testing::Test {
protected:
  // The tests draw through a TPWCanvas placed on c and read the result back through c itself. The
  // pointer is obtained from b and is not freed here.
  void SetUp() override {
    b.Allocate(14, 12, pw24RGB, double(clBlack));
    c = b.Canvas();
  }
  TPWBitmap b;
  TCanvas* c = nullptr;
};

TEST_F(PWCanvasTest, RectangleOutlinesColumnsX1AndX2Minus1InBothOrders) {
  for (bool library : {true, false}) {
    for (bool reversed : {false, true}) {
      // The trace number encodes both loops: 3 is the library with reversed corners, 0 is the
      // platform canvas with ordered ones.
      SCOPED_TRACE(library * 2 + reversed);
      Clear(c, 14, 12, clBlack);
      TPWCanvas pc(c, true, library);
      EXPECT_EQ(pc.UseGDIPlus(), library);
      pc.Pen()->SetColor(clWhite);
      pc.Brush()->SetColor(clRed);
      if (reversed) pc.Rectangle(10, 10, 0, 0);
      else pc.Rectangle(0, 0, 10, 10);
      pc.Flush();
      // The box (0, 0) to (10, 10) excludes 10, so its outline is on 0 and 9. Running i from 0 to
      // 9 covers the corners too, and column 10 and row 10 must keep the background.
      for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(c->Pixels(0, i), clWhite) << i;
        EXPECT_EQ(c->Pixels(9, i), clWhite) << i;
        EXPECT_EQ(c->Pixels(i, 0), clWhite) << i;
        EXPECT_EQ(c->Pixels(i, 9), clWhite) << i;
        EXPECT_EQ(c->Pixels(10, i), clBlack) << i;
        EXPECT_EQ(c->Pixels(i, 10), clBlack) << i;
      }
      EXPECT_EQ(c->Pixels(5, 5), clRed);
    }
  }
}

TEST_F(PWCanvasTest, RectangleExWithoutPenAndBrushDrawsNothing) {
  TPWCanvas pc(c);
  // Either a width of 0 or the colour clNone is enough to switch the outline off; the two calls
  // try one each.
  pc.RectangleEx(0, 0, 10, 10, clWhite, 0, 255, clNone, 255);
  pc.RectangleEx(0, 0, 10, 10, clNone, 3, 255, clNone, 255);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 14; ++x) ASSERT_EQ(c->Pixels(x, y), clBlack);
  pc.Brush()->SetGradient(Point(0, 0), Point(10, 0));  // left over from earlier drawing
  // The fill colour passed in must replace the gradient still set on the brush. Two different
  // points are compared because a surviving gradient would give them different colours.
  pc.RectangleEx(2, 2, 6, 6, clNone, 0, 255, clLime, 255);  // brush only, and solid
  EXPECT_EQ(c->Pixels(3, 3), clLime);
  EXPECT_EQ(c->Pixels(4, 4), clLime);
  EXPECT_EQ(c->Pixels(7, 7), clBlack);
}

// 32-bit rows are b, g, r, x: what the fourth byte holds must not change how colours blend.
TEST(PWCanvas, LibraryBlendsThirtyTwoBitRowsWhateverTheirFourthByte) {
  for (uint8_t x : {uint8_t(0), uint8_t(255)}) {
    SCOPED_TRACE(int(x));
    TPWBitmap b(12, 10, pw32RGB, double(clBlack));
    for (int y = 0; y < 10; ++y)
      for (int i = 0; i < 12; ++i) b.GetScanline(y)[4 * i + 3] = x;
    TCanvas* c = b.Canvas();
    TPWCanvas pc(c);
    // No outline, so the pixel checked below shows nothing but the blended fill.
    pc.Pen()->SetWidth(0);
    pc.Brush()->SetColor(clWhite);
    pc.Brush()->SetTransparency(128);
    pc.Rectangle(0, 0, 11, 9);
    // Despite its name, a transparency of 128 is the opacity: white over black gives 255 * 128 /
    // 255 = 128 in each channel, for both values of the fourth byte.
    EXPECT_EQ(c->Pixels(5, 5), RGBToColor(128, 128, 128));
  }
}

TEST_F(PWCanvasTest, RoundRectWithOversizedCornerStaysInItsBox) {
  TPWCanvas pc(c);
  pc.Pen()->SetColor(clWhite);
  pc.Brush()->SetColor(clWhite);
  pc.RoundRect(1, 1, 11, 9, 100, 100);
  // The corner size becomes the rectangle's size: an ellipse, so the corners stay dark.
  EXPECT_EQ(c->Pixels(1, 1), clBlack);
  // The box is 10 x 8 pixels, columns 1 to 10 and rows 1 to 8, so (10, 8) and (1, 8) are its own
  // corner pixels.
  EXPECT_EQ(c->Pixels(10, 8), clBlack);
  EXPECT_EQ(c->Pixels(1, 8), clBlack);
  EXPECT_EQ(c->Pixels(6, 5), clWhite);
  for (int y = 0; y < 12; ++y) EXPECT_EQ(c->Pixels(12, y), clBlack);
}

TEST_F(PWCanvasTest, PenAndBrushMirrorThePlatformCanvasAndStateIsRestored) {
  // Set before the TPWCanvas is built, since its constructor takes the pen over from the platform
  // canvas.
  c->Pen()->SetColor(clGreen);
  c->Pen()->SetWidth(2);
  {
    TPWCanvas pc(c);
    EXPECT_EQ(pc.Pen()->Color(), clGreen);
    EXPECT_FLOAT_EQ(pc.Pen()->Width(), 2.0f);
    EXPECT_EQ(pc.Pen()->Transparency(), 255);
    EXPECT_EQ(pc.Brush()->BackTransparency(), 0);
    EXPECT_EQ(pc.FontTransparency(), 255);
    EXPECT_EQ(pc.SmoothingMode(), pwsmHighQuality);
    // The library pen works with fractional widths, but the platform pen holds whole pixels: 3.7
    // arrives there as 3, cut off and not rounded.
    pc.Pen()->SetWidth(3.7f);
    EXPECT_EQ(c->Pen()->Width(), 3);
    pc.Pen()->SetColor(clBlue);
    pc.Pen()->SetTransparency(128);
    // The pen's transparency becomes the alpha part, followed by red, green and blue.
    EXPECT_EQ(pc.Pen()->LibraryPen().Color, MakeGPColor(128, 0, 0, 255));
    // The clear style shows up in the library pen as an alpha of 0, and alpha is the top byte of
    // the colour.
    pc.Pen()->SetStyle(psClear);
    EXPECT_EQ(pc.Pen()->LibraryPen().Color >> 24, 0u);
    pc.Brush()->SetStyle(bsCross);
    EXPECT_EQ(pc.Brush()->LibraryBrush().Kind, gbkHatch);
  }
  // Inside the block the platform pen was made blue and 3 wide. Leaving the block destroyed pc,
  // and that must bring back the values set at the start.
  EXPECT_EQ(c->Pen()->Color(), clGreen);
  EXPECT_EQ(c->Pen()->Width(), 2);
}

TEST_F(PWCanvasTest, UseCountOnDestroyAndTheSettingSwitch) {
  // Counts are compared with this starting value and not with 0, so canvases alive elsewhere do
  // not upset the test.
  const int before = TPWCanvas::GDIPlusUseCount();
  bool destroyed = false;
  {
    TPWCanvas pc(c);
    EXPECT_EQ(TPWCanvas::GDIPlusUseCount(), before + 1);
    // The handler runs while pc is being destroyed at the end of the block, so destroyed has to be
    // declared outside it.
    pc.OnDestroy = [&](TObject* s) { destroyed = s == &pc; };
  }
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(TPWCanvas::GDIPlusUseCount(), before);

  PWGlobalSettings().UseGDIPlus = false;
  {
    // The constructor asks for the library, but the global setting wins, and a canvas without the
    // library does not raise the use count.
    TPWCanvas pc(c, true, true);
    EXPECT_FALSE(pc.UseGDIPlus());
    EXPECT_EQ(TPWCanvas::GDIPlusUseCount(), before);
  }
  // The setting is global and this fixture does not restore it, so the tests that follow need it
  // switched back on here.
  PWGlobalSettings().UseGDIPlus = true;
}

TEST_F(PWCanvasTest, TextMeasuringAndDrawing) {
  TPWCanvas pc(c);
  const TSize e = pc.TextExtent("Pixwell");
  EXPECT_GT(e.cx, 0);
  EXPECT_GT(e.cy, 0);
  EXPECT_EQ(pc.TextWidth("Pixwell"), e.cx);
  pc.Font()->SetColor(clWhite);
  pc.DrawText("Xy", 1, 0, 0, taLeftJustify);
  int lit = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 14; ++x) lit += GetRValue(c->Pixels(x, y)) > 128;
  EXPECT_GT(lit, 3);
  // With the library off, measuring has to agree exactly with the platform canvas. The library's
  // own extents above are only required to be positive and consistent with each other.
  TPWCanvas direct(c, false, false);
  EXPECT_EQ(direct.TextExtent("Pixwell"), c->TextExtent("Pixwell"));
}

TEST(PWCanvas, CanvasWithoutBitmapRaisesTheContextError) {
  TCanvas bare(nullptr);
  // The throw comes from the constructor, so pc never exists and FAIL is reached only if nothing
  // was thrown.
  try {
    TPWCanvas pc(&bare);
    FAIL() << "no exception";
  } catch (const EPWException& e) {
    EXPECT_STREQ(e.what(), "Error creating GDI+ object (#21001)");
  }
  TPWCanvas direct(&bare, true, false);  // the platform canvas alone needs no painter
  EXPECT_FALSE(direct.UseGDIPlus());
}

TEST(PWCanvas, BitmapCachesItsCanvasUntilStorageChanges) {
  TPWBitmap b(8, 8, pw24RGB);
  TPWCanvas* pc = b.PWCanvas();
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(b.PWCanvas(), pc);
  EXPECT_EQ(pc->Owner(), &b);
  // Asking for the canvas leaves the pixels in a platform bitmap, the storage that canvases draw
  // on.
  EXPECT_EQ(b.Location(), pwTBitmap);
  // After this pc is not used any more and the canvas is fetched again. The two addresses are not
  // compared, because a new object may be given the memory of the old one.
  b.Allocate(4, 4, pw24RGB, 0);
  TPWCanvas* again = b.PWCanvas();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Owner(), &b);
  b.FreeImage(true);
}

TEST(PlatformCanvas, TextDrawsOnAWorkerOnceTheApplicationExists) {
  // Called on the main thread, before the worker that draws text is started.
  PWEnsureGuiApplication();
  // Plain ints are enough: only the worker writes them, and the join comes before they are read.
  int dark = 0, width = 0;
  std::thread worker([&] {
    std::unique_ptr<TBitmap> b(NewBitmap(pf24bit, 40, 20));
    TCanvas* c = b->Canvas();
    Clear(c, 40, 20, clWhite);
    c->Font()->SetColor(clBlack);
    c->Brush()->SetStyle(bsClear);
    c->TextOut(1, 1, "Ok");
    width = c->TextWidth("Ok");
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) dark += GetRValue(c->Pixels(x, y)) < 128;
  });
  worker.join();
  EXPECT_GT(width, 0);
  EXPECT_GT(dark, 5);
}

// Palette bitmaps are painted through a colour copy mapped back to their colour table.
TEST(PWCanvas, LibraryDrawsOnOneBitAndPaletteBitmaps) {
  for (TPWPixelFormat f : {pw1g, pw8p}) {
    SCOPED_TRACE(int(f));
    TPWBitmap b(12, 12, f, 0);
    // The white pen needs a white entry in the colour table to map back to. Index 0, which fills
    // the new bitmap, is made black for the background checks.
    if (f == pw8p) {
      b.SetPalette(0, TRGB{0, 0, 0});
      b.SetPalette(1, TRGB{255, 255, 255});
    }
    TCanvas* c = b.Canvas();
    TPWCanvas pc(c);
    pc.Pen()->SetColor(clWhite);
    // Without a fill the inside keeps its black, so (5, 5) shows that only the outline on columns
    // and rows 2 and 9 was drawn.
    pc.Brush()->SetStyle(bsClear);
    pc.Rectangle(2, 2, 10, 10);
    EXPECT_EQ(c->Pixels(2, 5), clWhite);
    EXPECT_EQ(c->Pixels(9, 5), clWhite);
    EXPECT_EQ(c->Pixels(5, 5), clBlack);
    EXPECT_EQ(c->Pixels(10, 5), clBlack);
  }
}

TEST(PlatformBitmap, SizeFormatAndColourTable) {
  TBitmap b;
  EXPECT_EQ(b.PixelFormat(), pfDevice);
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  // Rows are padded to a multiple of 4 bytes: 3 pixels * 3 bytes = 9 becomes 12, and 9 * 3 = 27
  // becomes 28 after the widening below.
  EXPECT_EQ(b.BytesPerLine(), 12);
  b.ScanLine(1)[0] = 7;
  // The row length changes here, so existing pixels have to be moved row by row for the 7 to stay
  // at the start of row 1.
  b.SetWidth(9);
  EXPECT_EQ(b.ScanLine(1)[0], 7);
  EXPECT_EQ(b.BytesPerLine(), 28);
  EXPECT_THROW(b.ScanLine(2), EInvalidGraphic);
  EXPECT_THROW(b.SetPixelFormat(pf4bit), EInvalidGraphic);
  // Each side fits an int, but the product is 2^42 pixels. The refusal must leave the old bitmap
  // in place, which the width check confirms.
  EXPECT_THROW(b.SetSize(1 << 21, 1 << 21), EOutOfResources);
  EXPECT_EQ(b.Width(), 9);

  b.SetPixelFormat(pf8bit);  // colour pixels become gray levels
  EXPECT_EQ(b.ColorTable().size(), 256u);
  std::vector<TRGBQuad> t(256);
  // The fields are in the order blue, green, red, reserved, which is why rgbRed of the copy is 3
  // further down.
  t[3] = TRGBQuad{1, 2, 3, 0};
  b.SetColorTable(t);
  TRGBQuad q;
  EXPECT_EQ(b.GetDIBColorTable(3, 1, &q), 1);
  EXPECT_EQ(q, (TRGBQuad{1, 2, 3, 0}));
  // A change of height must carry the colour table over along with the pixels.
  b.SetHeight(5);
  EXPECT_EQ(b.ColorTable()[3], (TRGBQuad{1, 2, 3, 0}));
  TBitmap copy;
  copy.Assign(&b);
  EXPECT_EQ(copy.ColorTable()[3].rgbRed, 3);
  EXPECT_NE(copy.ScanLine(0), b.ScanLine(0));
}

// Coordinates far outside the bitmap neither hang, overflow nor draw outside it.
TEST(PlatformCanvas, AbsurdCoordinatesAreHarmless) {
  std::unique_ptr<TBitmap> b(NewBitmap(pf24bit, 8, 8));
  std::unique_ptr<TBitmap> small(NewBitmap(pf24bit, 2, 2));
  TCanvas* c = b->Canvas();
  Clear(c, 8, 8, clBlack);
  c->Pen()->SetColor(clWhite);
  c->Pen()->SetStyle(psDot);
  c->MoveTo(INT32_MIN, INT32_MIN);
  // The distance is 4294967295 in each direction, too large for a 32-bit int, and walking it pixel
  // by pixel would take over four billion steps.
  c->LineTo(INT32_MAX, INT32_MAX);  // the diagonal through the bitmap
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(INT32_MAX);
  c->Rectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  c->Pen()->SetWidth(1);
  c->Ellipse(INT32_MIN, 0, INT32_MAX, 4);
  c->RoundRect(0, 0, 8, 8, INT32_MIN, INT32_MAX);
  c->Draw(INT32_MAX, INT32_MAX, small.get());
  c->StretchDraw(Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), small.get());
  c->TextOut(INT32_MAX, 0, "x");
  c->TextRect(Rect(INT32_MIN, 0, INT32_MAX, 8), 0, 0, "x");
  c->FillRect(Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
  // The last fill covers the whole bitmap, so whatever the earlier calls drew, this pixel must
  // hold the brush colour.
  EXPECT_EQ(c->Pixels(7, 7), c->Brush()->Color());

  Clear(c, 8, 8, clBlack);
  // The slope is exactly 1, so clipping such a long line must not shift it by even one pixel: all
  // of (0, 0) to (7, 7) are hit and (1, 0) is not. The pen is solid and 1 wide again by now.
  c->MoveTo(-1000000000, -1000000000);
  c->LineTo(1000000000, 1000000000);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c->Pixels(i, i), clWhite) << i;
  EXPECT_EQ(c->Pixels(1, 0), clBlack);
}

namespace {

// The decoration's kind of drawing: platform border, fill and text, then anti-aliased shapes
// and text through the bitmap's own anti-aliasing canvas. Returns the resulting rows.
std::vector<uint8_t> DrawScene() {
  // Everything drawn on is created in this call, so concurrent calls share no bitmap or canvas of
  // their own.
  TPWBitmap b(64, 48, pw24RGB, double(clBlack));
  TCanvas* c = b.Canvas();
  c->Pen()->SetColor(clWhite);
  c->Polyline(std::vector<TPoint>{{0, 0}, {63, 0}, {63, 47}, {0, 47}, {0, 0}});
  c->Brush()->SetColor(clNavy);
  c->FillRect(Rect(2, 2, 30, 20));
  c->Brush()->SetColor(clBtnFace);  // system colours resolve through the platform's palette
  c->FillRect(Rect(44, 30, 62, 46));
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetColor(clLime);
  c->TextOut(30, 2, "ok");
  TPWCanvas* pc = b.PWCanvas();
  pc->Pen()->SetColor(clRed);
  pc->Pen()->SetWidth(1.5f);
  pc->Brush()->SetColor(clYellow);
  pc->Brush()->SetTransparency(128);
  pc->RoundRect(4, 4, 40, 30, 10, 10);
  pc->RectangleEx(20, 20, 60, 44, clAqua, 2, 200, clFuchsia, 90);
  pc->Font()->SetColor(clWhite);
  pc->DrawText("Pixwell", 5, 30, 15, taLeftJustify);
  pc->Flush();
  b.Changed();
  std::vector<uint8_t> out;
  // A row is 64 pixels * 3 bytes = 192 bytes, so only pixel data enters the comparison.
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.GetScanline(y), b.GetScanline(y) + 192);
  return out;
}

}  // namespace

// Thumbnail workers draw at the same time, each on its own bitmap: the drawing must come out
// exactly as it does on one thread.
TEST(PWCanvas, EightWorkersDrawTheirOwnBitmapsAtOnce) {
  PWEnsureGuiApplication();
  // Drawn before any worker starts, so it is the single-threaded result that all 8 * 12 = 96 later
  // drawings are compared with.
  const std::vector<uint8_t> reference = DrawScene();
  const int uses = TPWCanvas::GDIPlusUseCount();
  constexpr int kThreads = 8, kRounds = 12;
  std::atomic<int> ready{0}, mismatches{0}, failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      // Each worker reports in and then waits for the others, so the first drawings overlap
      // instead of running one after another as the threads start up.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        // An exception that left the thread function would end the whole process, so it is counted
        // here and reported after the join.
        try {
          if (DrawScene() != reference) ++mismatches;
        } catch (...) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  // Every scene has destroyed its bitmap and canvas by now, so a different count would mean an
  // increment or decrement was lost between threads.
  EXPECT_EQ(TPWCanvas::GDIPlusUseCount(), uses);
}
