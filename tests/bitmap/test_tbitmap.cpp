// The platform-bitmap storage location of TPWBitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "platform/pw_graphics.h"

namespace {

// Distinct bytes per pixel so that a moved or mirrored row shows.
void Paint(TPWBitmap& b) {
  // The test byte wraps modulo 256. Both factors are odd, so 256 neighbouring bytes in a row all
  // differ, and so do equal columns in rows closer than 256 apart. Row 2, byte 3 gets 62 + 21 + 1
  // = 84. The loop runs over RowLen(), so padding bytes are painted as well.
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < b.RowLen(); ++i) row[i] = uint8_t(y * 31 + i * 7 + 1);
  }
}

// Compares only the first bytes of each row, so the caller can leave out padding that may differ
// between storages. The height comes from a alone, so b must have at least as many rows.
bool SamePixels(TPWBitmap& a, TPWBitmap& b, int64_t bytes) {
  for (int y = 0; y < a.Height(); ++y) {
    // The row of a is copied before b is asked for its row, so no pointer from a is used after the
    // call on b.
    std::vector<uint8_t> ra(a.GetScanline(y), a.GetScanline(y) + bytes);
    if (std::memcmp(ra.data(), b.GetScanline(y), size_t(bytes)) != 0) return false;
  }
  return true;
}

}  // namespace

TEST(TBitmapLocation, CanvasMovesAMemoryBitmapKeepingGeometryAndPixels) {
  TPWBitmap b(100, 80, pw24RGB);
  ASSERT_EQ(b.Location(), pwMemory);
  Paint(b);
  // The reference has to be taken first, because Canvas() moves b to the other location.
  TPWBitmap copy(&b);
  ASSERT_NE(b.Canvas(), nullptr);
  EXPECT_EQ(b.Location(), pwTBitmap);
  EXPECT_EQ(b.Width(), 100);
  EXPECT_EQ(b.Height(), 80);
  EXPECT_EQ(b.PixelFormat(), pw24RGB);
  // 100 pixels of 3 bytes make 300, already a multiple of 4, so the row carries no padding.
  EXPECT_EQ(b.RowLen(), 300);
  EXPECT_TRUE(SamePixels(b, copy, 300));
  // Row 0 is the platform bitmap's top row, so the canvas sees the same pixels.
  const TRGB* p = reinterpret_cast<const TRGB*>(b.GetScanline(2));
  // Pixels takes x before y, so this is the second pixel of row 2. Naming r, g and b keeps the
  // check independent of their order in TRGB.
  EXPECT_EQ(b.Canvas()->Pixels(1, 2), RGBToColor(p[1].r, p[1].g, p[1].b));
}

TEST(TBitmapLocation, LocationRoundTripsKeepPixelsPaletteAndAlpha) {
  for (TPWPixelFormat f : {pw1g, pw8p, pw8g, pw24RGB, pw32RGB}) {
    SCOPED_TRACE(int(f));
    TPWBitmap b(13, 7, f);
    Paint(b);
    if (f == pw8p)
      for (int i = 0; i < 256; ++i) b.SetPalette(i, TRGB{uint8_t(i), 0, uint8_t(255 - i)});
    // A value other than 0 or 255 cannot be mistaken for a cleared or a fully opaque plane.
    b.AlphaChannel()->Fill(77);
    TPWBitmap ref(&b);
    b.SetLocation(pwTBitmap);
    ASSERT_EQ(b.Location(), pwTBitmap);
    EXPECT_EQ(b.PixelFormat(), f);
    // Rounded up to whole bytes: 13 pixels take (13 + 7) / 8 = 2 bytes at 1 bit and 39 at 24 bits.
    // The rest of a padded row is not compared.
    const int64_t bytes = (int64_t(13) * PWPixelFormatBitCount[f] + 7) / 8;
    EXPECT_TRUE(SamePixels(b, ref, bytes));
    EXPECT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->GetScanline(3)[4], 77);
    if (f == pw8p) {
      // TRGB is initialised blue first, so entry 10, written as {10, 0, 245}, has red 245. The
      // palette and the platform colour table must both show it.
      EXPECT_EQ(b.GetPalette(10).r, 245);
      const auto table = b.VclBitmap()->ColorTable();
      EXPECT_EQ(table[10].rgbRed, 245);
      EXPECT_EQ(table[10].rgbBlue, 10);
    }
    // No palette was set for this format, so the gray ramp in the platform table has to come from
    // the move itself.
    if (f == pw8g) {
      EXPECT_EQ(b.VclBitmap()->ColorTable()[200].rgbGreen, 200);
    }
    // The way back is checked against the same reference, so a loss in either direction shows.
    b.SetLocation(pwMemory);
    EXPECT_EQ(b.Location(), pwMemory);
    EXPECT_TRUE(SamePixels(b, ref, bytes));
    EXPECT_EQ(b.AlphaChannel()->GetScanline(3)[4], 77);
  }
}

TEST(TBitmapLocation, Gray16BecomesGray8AndFormatsWithoutPlatformFormatAreRefused) {
  TPWBitmap g;
  // The location can be chosen while the bitmap is still empty; the later Allocate then follows
  // the rules of that storage.
  g.SetLocation(pwTBitmap);
  EXPECT_TRUE(g.Allocate(5, 4, pw16g));
  EXPECT_EQ(g.PixelFormat(), pw8g);
  EXPECT_EQ(g.BitCount(), 8);
  // Five one-byte pixels are padded to 8, since platform rows end on a multiple of 4 bytes.
  EXPECT_EQ(g.RowLen(), 8);

  // A 16-bit image moved in keeps its levels as 8-bit gray.
  TPWBitmap w(3, 2, pw16g);
  for (int y = 0; y < 2; ++y) {
    // The rows hold 0x1234 and 0x5234. The conversion keeps the high byte, which gives the 0x12
    // and 0x52 expected below.
    const uint16_t level = uint16_t(0x1234 + y * 0x4000);
    for (int x = 0; x < 3; ++x) std::memcpy(w.GetScanline(y) + 2 * x, &level, 2);
  }
  w.SetLocation(pwTBitmap);
  EXPECT_EQ(w.PixelFormat(), pw8g);
  EXPECT_EQ(w.GetScanline(0)[2], 0x12);
  EXPECT_EQ(w.GetScanline(1)[0], 0x52);

  for (TPWPixelFormat f : {pwCMYK, pw32f, pw48RGB, pwCIELab}) {
    SCOPED_TRACE(int(f));
    TPWBitmap b;
    b.SetLocation(pwTBitmap);
    // A refused format makes Allocate return false and leaves a 0 x 0 bitmap, not one in a
    // substitute format as with pw16g.
    EXPECT_FALSE(b.Allocate(10, 10, f));
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_TRUE(b.IsEmpty());
  }
}

TEST(TBitmapLocation, CanvasOfAnEmptyBitmapIsAnEmptyPlatformBitmap) {
  TPWBitmap b;
  // Asking for the canvas switches the location even though there are no pixels to move.
  TCanvas* c = b.Canvas();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(b.PixelFormat(), pw24RGB);
  EXPECT_EQ(b.Location(), pwTBitmap);
  EXPECT_TRUE(b.VclBitmap()->Empty());
  EXPECT_TRUE(b.IsEmpty());
  c->FillRect(Rect(0, 0, 5, 5));  // nothing to draw on, nothing breaks
}

TEST(TBitmapLocation, WidthAndHeightKeepRowsAndTheColourTable) {
  TPWBitmap b(6, 4, pw8p);
  for (int i = 0; i < 256; ++i) b.SetPalette(i, TRGB{0, uint8_t(i), 0});
  Paint(b);
  b.SetLocation(pwTBitmap);
  TPWBitmap ref(&b);
  int changes = 0;
  // The handler is installed after the set-up, so it counts just the two size writes, one notice
  // for each.
  b.OnChanged = [&](TObject*) { ++changes; };
  b.SetWidth(16);
  b.SetHeight(9);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(b.Width(), 16);
  EXPECT_EQ(b.Height(), 9);
  EXPECT_EQ(b.RowLen(), 16);
  EXPECT_EQ(b.Location(), pwTBitmap);
  // Only the 6 original columns of the 4 original rows are compared; what the added area holds is
  // not checked.
  for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(b.GetScanline(y), ref.GetScanline(y), 6), 0) << y;
  EXPECT_EQ(b.VclBitmap()->ColorTable()[40].rgbGreen, 40);
  // Row pointers follow the new platform rows.
  b.GetScanline(8)[15] = 9;
  // Writing the last byte of the last new row through one object and reading it through the other
  // shows that they share memory.
  EXPECT_EQ(b.VclBitmap()->ScanLine(8)[15], 9);

  TPWBitmap g(4, 4, pw8g);
  g.SetLocation(pwTBitmap);
  // Resizing must also keep the gray ramp, which exists only in the platform table and not as a
  // palette set by the caller.
  g.SetWidth(9);
  EXPECT_EQ(g.VclBitmap()->ColorTable()[99].rgbRed, 99);
}

TEST(TBitmapLocation, AssigningAnEmptyBitmapLeavesTheDestinationUnchanged) {
  TPWBitmap d(7, 5, pw24RGB);
  d.SetLocation(pwTBitmap);
  Paint(d);
  TPWBitmap ref(&d);
  int changes = 0;
  d.OnChanged = [&](TObject*) { ++changes; };
  TPWBitmap empty;
  // An empty source is a no-op: neither the image nor the change handler is touched.
  d.AssignEx(&empty, false);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(d.Width(), 7);
  EXPECT_TRUE(SamePixels(d, ref, 21));

  TPWBitmap src(3, 9, pw8g);
  Paint(src);
  // A source with pixels replaces size and format, but the destination keeps its own location.
  d.AssignEx(&src, false);
  EXPECT_EQ(d.Location(), pwTBitmap);
  EXPECT_EQ(d.PixelFormat(), pw8g);
  EXPECT_EQ(d.Width(), 3);
  EXPECT_EQ(d.Height(), 9);
  EXPECT_TRUE(SamePixels(d, src, 3));
  EXPECT_EQ(d.VclBitmap()->PixelFormat(), pf8bit);
  EXPECT_EQ(d.VclBitmap()->ColorTable()[7].rgbBlue, 7);
}

TEST(TBitmapLocation, AssigningAFormatWithoutPlatformFormatIsRefusedSafely) {
  TPWBitmap d(4, 4, pw24RGB);
  d.SetLocation(pwTBitmap);
  TPWBitmap src(50, 3, pw48RGB);
  // Unlike an empty source, a refused format costs the destination its old 4 x 4 image.
  d.AssignEx(&src, false);
  EXPECT_TRUE(d.IsEmpty());
}

TEST(TBitmapLocation, EncapsulateWrapsWithoutCopyingAndUpdateFollowsChanges) {
  auto platform = std::make_unique<TBitmap>();
  platform->SetPixelFormat(pf24bit);
  platform->SetSize(5, 3);
  platform->ScanLine(1)[3] = 200;
  {
    TPWBitmap b;
    b.EncapsulateTBitmap(platform.get(), true);
    EXPECT_EQ(b.Location(), pwTBitmap);
    EXPECT_EQ(b.PixelFormat(), pw24RGB);
    EXPECT_EQ(b.Width(), 5);
    // Equal row pointers prove that the wrapper works on the platform bitmap's own memory.
    EXPECT_EQ(b.GetScanline(1), platform->ScanLine(1));
    EXPECT_EQ(b.GetScanline(1)[3], 200);

    // Changed behind the bitmap's back: size, then an 8-bit gray format.
    platform->SetSize(9, 6);
    b.UpdateFromTBitmap();
    EXPECT_EQ(b.Width(), 9);
    EXPECT_EQ(b.Height(), 6);
    // 9 pixels take 27 bytes, padded to 28.
    EXPECT_EQ(b.RowLen(), 28);
    EXPECT_EQ(b.GetScanline(5), platform->ScanLine(5));
    platform->SetPixelFormat(pf8bit);
    b.UpdateFromTBitmap();
    EXPECT_EQ(b.PixelFormat(), pw8g);
    std::vector<TRGBQuad> t = platform->ColorTable();
    // Entry 1 no longer has equal components, so the table stops being a gray ramp and the same
    // 8-bit image is reported as pw8p.
    t[1].rgbRed = 90;
    platform->SetColorTable(t);
    b.UpdateFromTBitmap();
    EXPECT_EQ(b.PixelFormat(), pw8p);
    EXPECT_EQ(b.GetPalette(1).r, 90);
  }
  // The wrapped bitmap is not freed with the wrapper.
  EXPECT_EQ(platform->Width(), 9);
  // Writing to a row after the wrapper is gone needs the pixel memory to be alive still.
  platform->ScanLine(0)[0] = 1;

  TBitmap device;  // device-dependent: 32-bit rows
  device.SetSize(2, 2);
  TPWBitmap d;
  d.EncapsulateTBitmap(&device, true);
  EXPECT_EQ(d.PixelFormat(), pw32RGB);
  EXPECT_EQ(d.RowLen(), 8);
  d.UpdateFromTBitmap();  // switches the device bitmap to 24 bits
  EXPECT_EQ(d.PixelFormat(), pw24RGB);
  EXPECT_EQ(device.PixelFormat(), pf24bit);
}

TEST(TBitmapLocation, OwnVclBitmapReEncapsulatedStaysOwned) {
  TPWBitmap b(4, 4, pw24RGB);
  TBitmap* own = b.VclBitmap();
  own->SetSize(6, 6);
  b.EncapsulateTBitmap(own, true);  // must neither free it first nor leak it afterwards
  EXPECT_EQ(b.Width(), 6);
  EXPECT_EQ(b.VclBitmap(), own);
}

TEST(TBitmapLocation, TopLeftOriginFlipsTheCanvas) {
  TPWBitmap b(4, 3, pw24RGB, double(clBlack));
  b.SetOrigin(pwboTOPLEFT);
  TCanvas* c = b.Canvas();
  // A world transform works only in the advanced graphics mode, and the flip is done with such a
  // transform.
  EXPECT_EQ(c->GraphicsMode(), GM_ADVANCED);
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, 4, 1));
  // Canvas row 0 is the bitmap's row 0 either way.
  EXPECT_EQ(b.GetScanline(0)[0], 255);
  EXPECT_EQ(b.GetScanline(2)[0], 0);
  b.SetOrigin(pwboBOTTOMLEFT);
  // The canvas obtained earlier is kept, so its transform has to be brought in line with the new
  // origin.
  b.AdjustCanvasOrientation();
  EXPECT_EQ(c->WorldTransform(), TXForm{});
}

TEST(TBitmapLocation, PixelFormatWriteConvertsInPlace) {
  TPWBitmap b(3, 2, pw8g);
  b.GetScanline(1)[2] = 123;
  b.SetLocation(pwTBitmap);
  b.SetPixelFormat(pw24RGB);
  EXPECT_EQ(b.Location(), pwTBitmap);
  EXPECT_EQ(b.PixelFormat(), pw24RGB);
  // Pixel 2 starts at byte 6 in 24-bit rows, so byte 7 is its green, equal to the gray level 123.
  EXPECT_EQ(b.GetScanline(1)[7], 123);
  EXPECT_EQ(b.VclBitmap()->PixelFormat(), pf24bit);
}

TEST(TBitmapLocation, MovingARefusedFormatLeavesAnEmptyBitmap) {
  TPWBitmap b(6, 6, pwCMYK);
  b.AlphaChannel();
  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  b.SetLocation(pwTBitmap);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_FALSE(b.HasAlphaChannel());
  // The failed move discards the image, and that loss is reported once.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.Canvas(), nullptr);  // no platform bitmap yet: no canvas
  // VclBitmap() creates the platform bitmap on demand, and from then on Canvas() has something to
  // return. The order of these three checks matters.
  ASSERT_NE(b.VclBitmap(), nullptr);
  EXPECT_NE(b.Canvas(), nullptr);
}

// In this storage the platform colour table is where the palette is read back from (every
// IsEmpty refreshes from the platform bitmap), so palette writes must reach it.
TEST(TBitmapLocation, PaletteWritesReachTheColourTable) {
  TPWBitmap src(4, 3, pw8p);
  for (int i = 0; i < 256; ++i) src.SetPalette(i, TRGB{uint8_t(i), 0, uint8_t(255 - i)});
  Paint(src);
  TPWBitmap d(2, 2, pw24RGB);
  d.SetLocation(pwTBitmap);
  d.AssignEx(&src, false);
  EXPECT_FALSE(d.IsEmpty());
  EXPECT_EQ(d.PixelFormat(), pw8p);
  EXPECT_EQ(d.GetPalette(10).r, 245);
  EXPECT_EQ(d.VclBitmap()->ColorTable()[10].rgbRed, 245);

  // Paint writes 1 to the first byte of row 0, so palette entry 1 is the colour of pixel (0, 0)
  // and the write below must change what the canvas shows.
  ASSERT_EQ(d.GetScanline(0)[0], 1);
  d.SetPalette(1, TRGB{9, 8, 7});
  EXPECT_FALSE(d.IsEmpty());
  EXPECT_EQ(d.GetPalette(1).r, 7);
  EXPECT_EQ(d.GetPalette(1).b, 9);
  EXPECT_EQ(d.Canvas()->Pixels(0, 0), RGBToColor(7, 8, 9));
  // Changing the palette must leave the pixel indices alone.
  EXPECT_TRUE(SamePixels(d, src, 4));
}

TEST(TBitmapLocation, WidthAndHeightAllocateWhenThereIsNoPlatformBitmapYet) {
  TPWBitmap b;
  b.SetLocation(pwTBitmap);
  // The format is set while there is no image, and the allocation caused by the size writes has to
  // use it.
  b.SetPixelFormat(pw24RGB);
  b.SetWidth(10);
  b.SetHeight(6);
  EXPECT_FALSE(b.IsEmpty());
  EXPECT_EQ(b.Location(), pwTBitmap);
  ASSERT_NE(b.GetScanline(5), nullptr);
  EXPECT_EQ(b.GetScanline(5), b.VclBitmap()->ScanLine(5));
  EXPECT_EQ(b.VclBitmap()->Width(), 10);
}

// A wrapped platform bitmap belongs to someone who re-wraps it later (the legacy view does on
// every update), and callers keep the platform bitmap and canvas they were given: a format write
// converts inside the same platform bitmap.
TEST(TBitmapLocation, PixelFormatWriteKeepsThePlatformBitmap) {
  TBitmap ext;
  ext.SetPixelFormat(pf24bit);
  ext.SetSize(3, 2);
  ext.ScanLine(1)[3] = 30;  // pixel (1, 1): blue 30, green 60, red 90
  ext.ScanLine(1)[4] = 60;
  ext.ScanLine(1)[5] = 90;
  {
    TPWBitmap e;
    e.EncapsulateTBitmap(&ext, true);
    // The conversion happens inside ext, so its format and rows change for its owner too.
    e.SetPixelFormat(pw32RGB);
    EXPECT_EQ(e.VclBitmap(), &ext);
    EXPECT_EQ(ext.PixelFormat(), pf32bit);
    EXPECT_EQ(e.RowLen(), 12);
    EXPECT_EQ(e.GetScanline(1), ext.ScanLine(1));
    // With 4 bytes per pixel, pixel 1 starts at byte 4 and its red is byte 6; in the 24-bit row it
    // was byte 5.
    EXPECT_EQ(e.GetScanline(1)[6], 90);
    e.EncapsulateTBitmap(&ext, false);  // the owner's re-wrap keeps the converted image
    EXPECT_EQ(e.PixelFormat(), pw32RGB);
  }
  EXPECT_EQ(ext.Width(), 3);  // still not freed by the wrapper

  TPWBitmap b(5, 4, pw24RGB, double(clWhite));
  TCanvas* c = b.Canvas();
  TBitmap* platform = b.VclBitmap();
  // Each step converts the result of the one before, from 24 bits down to 1 bit and back up. White
  // can be shown in all of these formats, so the pixel check holds throughout.
  for (TPWPixelFormat f : {pw8g, pw1g, pw8p, pw24RGB}) {
    SCOPED_TRACE(int(f));
    b.SetPixelFormat(f);
    EXPECT_EQ(b.PixelFormat(), f);
    EXPECT_EQ(b.VclBitmap(), platform);
    EXPECT_EQ(b.Canvas(), c);
    EXPECT_EQ(c->Pixels(4, 3), clWhite);  // still drawable, same image
    EXPECT_FALSE(b.IsEmpty());
    // Repeated after IsEmpty, because its refresh from the platform bitmap must not change the
    // format just set.
    EXPECT_EQ(b.PixelFormat(), f);
  }
}
