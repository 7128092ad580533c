// Painting of the thumbnail strip in a real (offscreen) window: the picture fit with its shadow,
// fills and frames, the display cache, captions, placeholders and the paint events. Pixels are
// grabbed from the window and compared.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bitmap/pw_resample.h"
#include "common/pw_jpeg_fixtures.h"
#include "common/pw_storage_fixtures.h"
#include "mview/pw_virtualimagelist.h"
#include "mview_test_util.h"
#include "platform/pw_system.h"
#include "platform/testsupport/pw_testhooks.h"
#include "proc/pw_pixwellproc.h"

using namespace mviewtest;

namespace {

// Cells of the program's strip: 100x100 at X = 8 + 108 c, Y = 8.
constexpr int kCellX0 = 8, kCellY = 8, kOuter = 108, kCell = 100;

TRGB RGBOf(TColor c) { return TColor2TRGB(ColorToRGB(c)); }

TRGB GrabbedRGB(const TGrabbedImage& g, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * g.Width + x) * 3;
  return TRGB{g.BGR[i], g.BGR[i + 1], g.BGR[i + 2]};
}

bool Near(TRGB a, TRGB b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

bool Same(TRGB a, TRGB b) { return Near(a, b, 0); }

TRGB PixelOf(TPWBitmap* b, int x, int y) {
  TRGB p;
  std::memcpy(&p, b->GetScanline(y) + 3 * x, 3);
  return p;
}

std::unique_ptr<TPWBitmap> SolidBitmap(int w, int h, TRGB c) {
  auto b = std::make_unique<TPWBitmap>(w, h, pw24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(b->GetScanline(y) + 3 * x, &c, 3);
  return b;
}

// The program's strip: form settings, then the styling of the window's creation handler.
class StripPaint : public ::testing::Test {
protected:
  void SetUp() override {
    w = std::make_unique<StripWindow>();
    strip()->SetThumbnailsBorderWidth(0);
    strip()->SetThumbnailDisplayFilter(rfNone);
    back = RGBOf(strip()->Background());
  }
  TPixwellMView* strip() { return w->strip; }
  void AddPictures(int n, int pw, int ph) {
    for (int i = 0; i < n; ++i) {
      const int idx = strip()->AppendImage();
      auto b = PatternBitmap(pw, ph, 7 * idx);
      strip()->SetImage(idx, b.get());
    }
  }
  TGrabbedImage Grab() {
    strip()->Invalidate();
    Pump();
    TGrabbedImage g;
    EXPECT_TRUE(GrabControl(strip(), g, true));
    return g;
  }
  const TPWImageInfo* Info(int i) { return strip()->ImageInfo(i); }
  TPoint CachedSize(int i) {
    TPWVirtualImage* h = Info(i)->cacheImage;
    if (!h) return TPoint{0, 0};
    return TPoint{strip()->CacheList()->GetImageWidth(h), strip()->CacheList()->GetImageHeight(h)};
  }

  std::unique_ptr<StripWindow> w;
  TRGB back{};
};

}  // namespace

TEST_F(StripPaint, StoredPhotoIsFittedShadowedAndDrawnInItsCell) {
  AddPictures(3, 676, 500);
  const TGrabbedImage g = Grab();
  // The expected picture: 88x65 unfiltered, then the view's soft shadow (100x77).
  auto src = PatternBitmap(676, 500, 0);
  TPWBitmap fitted;
  fitted.Allocate(88, 65, pw24RGB);
  ResampleBitmapTo(src.get(), &fitted, rfNone);
  TPWSoftShadowArgs a;
  a.Radius = 2.0;
  a.OffsetX = a.OffsetY = 1;
  a.Intensity = 50;
  PWSoftShadowCore(&fitted, a, nullptr, nullptr);
  ASSERT_EQ(fitted.Width(), 100);
  ASSERT_EQ(fitted.Height(), 77);
  EXPECT_EQ(CachedSize(0), (TPoint{100, 77}));
  EXPECT_EQ(Info(0)->InternalRect, (TRect{6, 6, 95, 72}));
  // Drawn at (0, 11) inside cell 0, blended onto the cell fill by the shadow's alpha.
  TPWBitmap* alpha = fitted.AlphaChannel();
  for (int y = 0; y < 77; ++y)
    for (int x = 0; x < 100; ++x) {
      const TRGB s = PixelOf(&fitted, x, y);
      const int av = alpha->GetScanline(y)[x];
      auto mix = [&](int d, int sv) { return d + ((av * (sv - d)) >> 8); };
      const TRGB want{static_cast<uint8_t>(mix(back.b, s.b)), static_cast<uint8_t>(mix(back.g, s.g)),
                      static_cast<uint8_t>(mix(back.r, s.r))};
      ASSERT_TRUE(Same(GrabbedRGB(g, kCellX0 + x, kCellY + 11 + y), want)) << x << "," << y;
    }
  // Above and below the picture the cell shows its fill.
  for (int x = 0; x < kCell; ++x) {
    EXPECT_TRUE(Same(GrabbedRGB(g, kCellX0 + x, kCellY + 10), back)) << x;
    EXPECT_TRUE(Same(GrabbedRGB(g, kCellX0 + x, kCellY + 88), back)) << x;
  }
}

TEST_F(StripPaint, OnlyTheSelectedCellHasARoundedOnePixelFrame) {
  AddPictures(3, 676, 500);  // the last one is selected
  ASSERT_EQ(strip()->SelectedImage(), 2);
  const TGrabbedImage g = Grab();
  const TRGB sel = RGBOf(strip()->SelectionColor());
  const TRGB selFill = RGBOf(0xFCEADA);
  const int l2 = kCellX0 + 2 * kOuter;
  // Straight edges of the selected cell in the frame colour, one pixel wide.
  for (int x = l2 + 4; x < l2 + kCell - 4; ++x) {
    EXPECT_TRUE(Same(GrabbedRGB(g, x, kCellY), sel)) << x;
    EXPECT_TRUE(Same(GrabbedRGB(g, x, kCellY + kCell - 1), sel)) << x;
    EXPECT_TRUE(Same(GrabbedRGB(g, x, kCellY + 1), selFill)) << x;
    EXPECT_TRUE(Same(GrabbedRGB(g, x, kCellY - 1), back)) << x;
  }
  for (int y = kCellY + 4; y < kCellY + 15; ++y) {
    EXPECT_TRUE(Same(GrabbedRGB(g, l2, y), sel)) << y;
    EXPECT_TRUE(Same(GrabbedRGB(g, l2 + kCell - 1, y), sel)) << y;
    EXPECT_TRUE(Same(GrabbedRGB(g, l2 - 1, y), back)) << y;
  }
  // Rounded: the corner pixel itself is not the frame colour.
  EXPECT_FALSE(Same(GrabbedRGB(g, l2, kCellY), sel));
  // Unselected cells: no frame, filled with the background.
  for (int c = 0; c < 2; ++c) {
    const int l = kCellX0 + c * kOuter;
    EXPECT_TRUE(Same(GrabbedRGB(g, l + 50, kCellY), back)) << c;
    EXPECT_TRUE(Same(GrabbedRGB(g, l, kCellY + 5), back)) << c;
  }
  // Without the frame the fill itself shows its rounded corners.
  strip()->SetSelectionWidth(0);
  const TGrabbedImage f = Grab();
  EXPECT_TRUE(Same(GrabbedRGB(f, l2, kCellY), back));
  EXPECT_TRUE(Same(GrabbedRGB(f, l2 + kCell - 1, kCellY + kCell - 1), back));
  EXPECT_TRUE(Same(GrabbedRGB(f, l2 + 2, kCellY + 2), selFill));
  EXPECT_TRUE(Same(GrabbedRGB(f, l2 + kCell / 2, kCellY), selFill));
  EXPECT_TRUE(Same(GrabbedRGB(f, l2, kCellY + 5), selFill));
}

TEST_F(StripPaint, FillColoursFollowHoverSelectionAndFallBacks) {
  AddPictures(4, 676, 500);
  strip()->SetSelectedImage(1);
  struct Seen {
    TColor fill = 0;
    bool selected = false, hover = false;
  } seen[4];
  strip()->OnGetColors = [&](TObject*, int idx, bool s, bool h, TColor& bg, TPWBackgroundStyle&,
                             TColor&, int&) { seen[idx] = Seen{bg, s, h}; };
  strip()->SetHoverIdx(2);
  TGrabbedImage g = Grab();
  EXPECT_EQ(seen[0].fill, strip()->Background());  // ThumbnailsBackground none
  EXPECT_EQ(seen[1].fill, TColor(0xFCEADA));
  EXPECT_TRUE(seen[1].selected);
  EXPECT_EQ(seen[2].fill, TColor(0xFFF3E5));
  EXPECT_TRUE(seen[2].hover);
  EXPECT_TRUE(Same(GrabbedRGB(g, kCellX0 + 2 * kOuter + 50, kCellY + 3), RGBOf(0xFFF3E5)));
  // Hovering the selected cell keeps it drawn selected.
  strip()->SetHoverIdx(1);
  g = Grab();
  EXPECT_FALSE(seen[1].hover);
  EXPECT_EQ(seen[1].fill, TColor(0xFCEADA));
  // A cell colour of its own for unselected cells; outside the cells the background stays.
  strip()->SetHoverIdx(-1);
  strip()->SetThumbnailsBackground(0x00123456);
  g = Grab();
  EXPECT_EQ(seen[0].fill, TColor(0x00123456));
  EXPECT_TRUE(Same(GrabbedRGB(g, kCellX0 + 50, kCellY + 3), RGBOf(0x00123456)));
  EXPECT_TRUE(Same(GrabbedRGB(g, kCellX0 + 50, kCellY - 2), back));
  // A selected fill of none falls back to the unselected fill.
  strip()->SetThumbnailsBackgroundSelected(clNone);
  g = Grab();
  EXPECT_EQ(seen[1].fill, TColor(0x00123456));
}

TEST_F(StripPaint, CachedPictureIsDrawnAgainWithoutResampling) {
  AddPictures(3, 676, 500);
  const TGrabbedImage first = Grab();
  const int64_t made = strip()->DisplayPicturesMade();
  EXPECT_EQ(made, 3);
  TPWVirtualImage* cached = Info(1)->cacheImage;
  ASSERT_NE(cached, nullptr);
  const TGrabbedImage second = Grab();
  EXPECT_EQ(strip()->DisplayPicturesMade(), made);
  EXPECT_EQ(Info(1)->cacheImage, cached);
  EXPECT_EQ(first.BGR, second.BGR);
}

// UnlockUpdate makes the cached pictures again only when what they are made from changed under
// the lock, or a call under it asked for that: a strip filled in batches keeps what it shows.
TEST_F(StripPaint, UnlockUpdateKeepsCachedPicturesUnlessTheirLookChanged) {
  AddPictures(3, 676, 500);
  Grab();
  ASSERT_EQ(strip()->DisplayPicturesMade(), 3);
  struct Case {
    const char* what;
    std::function<void()> underLock;
    int64_t madeAgain;
  } cases[] = {
      {"the same styling again", [&] { strip()->SetModernStyling(false, 0, 0, true, false); }, 0},
      {"appends", [&] { for (int i = 0; i < 4; ++i) strip()->AppendImage(); }, 0},
      {"a deletion after the shown cells", [&] { strip()->DeleteImage(5); }, 0},
      {"the shadow changed through its settings object",
       [&] { strip()->SoftShadow()->Radius = 4; }, 3},
      {"a wider cell", [&] { strip()->SetThumbWidth(strip()->ThumbWidth() + 10); }, 3},
      {"a layout that drops the cache", [&] { strip()->UpdateEx(true, false); }, 3},
      {"another styling", [&] { strip()->SetModernStyling(false, 0, 0, false, false); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = strip()->DisplayPicturesMade();
    strip()->LockUpdate();
    c.underLock();
    strip()->UnlockUpdate();
    Grab();
    EXPECT_EQ(strip()->DisplayPicturesMade() - before, c.madeAgain);
  }
}

// The display cache lives in the temporary folder beside the stored pixels. When that folder
// fills, a cached picture whose mapping is released cannot be written back and is lost: the
// cell is drawn again from the stored pixels, never as a placeholder.
TEST_F(StripPaint, ACachedPictureThatIsLostIsDrawnFromTheStoredPixels) {
  AddPictures(3, 676, 500);
  strip()->SetSelectedImage(-1);
  const TGrabbedImage good = Grab();
  ASSERT_EQ(strip()->DisplayPicturesMade(), 3);
  for (int i = 0; i < 3; ++i) ASSERT_NE(Info(i)->cacheImage, nullptr);
  {
    pwtest::TFileSizeLimit full(0);  // no write reaches the temporary folder from here on
    // At most one picture stays mapped, and the picture of cell 0 is made again: mapping it
    // releases the others, whose write-back fails.
    strip()->SetImageCacheSize(0);
    strip()->ClearImageCache(0);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      const TGrabbedImage g = Grab();
      EXPECT_EQ(g.BGR, good.BGR);
      EXPECT_EQ(strip()->LastPaintError(), "");
    }
    EXPECT_NE(strip()->CacheList()->LastError().find("Unable to write"), std::string::npos)
        << strip()->CacheList()->LastError();
  }
  EXPECT_GT(strip()->DisplayPicturesMade(), 3);  // made again from the stored pixels
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(strip()->PWMBitmap()->HasPixels(i));
}

TEST_F(StripPaint, SetImageRedrawsTheCellFromTheNewPixels) {
  AddPictures(3, 676, 500);
  Grab();
  const int64_t made = strip()->DisplayPicturesMade();
  auto red = SolidBitmap(676, 500, TRGB{0, 0, 255});
  strip()->SetImage(0, red.get());
  EXPECT_EQ(Info(0)->cacheImage, nullptr);
  const TGrabbedImage g = Grab();
  EXPECT_EQ(strip()->DisplayPicturesMade(), made + 1);
  EXPECT_TRUE(Same(GrabbedRGB(g, kCellX0 + 50, kCellY + 50), (TRGB{0, 0, 255})));
  // The neighbour still shows its own picture.
  EXPECT_FALSE(Same(GrabbedRGB(g, kCellX0 + kOuter + 50, kCellY + 50), (TRGB{0, 0, 255})));
}

TEST_F(StripPaint, SmallPicturesAreEnlargedOnlyWhenAllowed) {
  AddPictures(1, 50, 40);
  const TPWMThumbnailOptionsEx opts = strip()->ThumbnailOptionsEx();
  ASSERT_TRUE(opts & pwtxStretchSmallImages);
  Grab();
  EXPECT_EQ(CachedSize(0), (TPoint{100, 82}));  // 88x70 plus the shadow margin
  EXPECT_EQ(Info(0)->InternalRect, (TRect{6, 6, 95, 77}));
  strip()->SetThumbnailOptionsEx(opts & ~pwtxStretchSmallImages);
  strip()->ClearAllImageCache();
  Grab();
  EXPECT_EQ(CachedSize(0), (TPoint{62, 52}));  // its own 50x40
  EXPECT_EQ(Info(0)->InternalRect, (TRect{6, 6, 57, 47}));
}

TEST_F(StripPaint, FullClippingFillsTheAreaCuttingTheLongerSide) {
  AddPictures(1, 676, 500);
  strip()->SetThumbnailClipping(100);
  const TGrabbedImage g = Grab();
  EXPECT_EQ(CachedSize(0), (TPoint{100, 100}));
  EXPECT_EQ(Info(0)->InternalRect, (TRect{6, 6, 95, 95}));
  // Scaled to 119x88 and cut to the middle 88 columns (from column 15).
  auto src = PatternBitmap(676, 500, 0);
  TPWBitmap scaled;
  scaled.Allocate(119, 88, pw24RGB);
  ResampleBitmapTo(src.get(), &scaled, rfNone);
  for (int y = 0; y < 88; y += 29)
    for (int x = 0; x < 88; x += 29)
      EXPECT_TRUE(Near(GrabbedRGB(g, kCellX0 + 6 + x, kCellY + 6 + y), PixelOf(&scaled, x + 15, y), 1))
          << x << "," << y;
}

TEST_F(StripPaint, DisplayFilterChangeDropsTheCacheAndRepaints) {
  AddPictures(2, 676, 500);
  Grab();
  ASSERT_NE(Info(0)->cacheImage, nullptr);
  strip()->SetThumbnailDisplayFilter(rfFastLinear);
  EXPECT_EQ(Info(0)->cacheImage, nullptr);
  EXPECT_EQ(Info(1)->cacheImage, nullptr);
  const int64_t made = strip()->DisplayPicturesMade();
  Grab();
  EXPECT_EQ(strip()->DisplayPicturesMade(), made + 2);
  EXPECT_NE(Info(0)->cacheImage, nullptr);
}

TEST_F(StripPaint, PaintEventsProgressAndAllDisplayed) {
  AddPictures(3, 120, 90);
  std::vector<std::string> log;
  strip()->OnDrawProgress = [&](TObject*, int per, int idx) {
    log.push_back("progress " + std::to_string(per) + " " + std::to_string(idx));
  };
  strip()->OnAllDisplayed = [&](TObject*) { log.push_back("all"); };
  strip()->OnAfterEvent = [&](TObject*, TPWAfterEvent e) {
    if (e == pwaePaint) log.push_back("after paint");
  };
  strip()->OnPaint = [&](TObject*) { log.push_back("paint"); };
  strip()->SetOptimizePainting(false);
  Grab();
  // The first paint after the appends: every entry had pixels already before it.
  const std::vector<std::string> want{"progress 0 0",  "progress 33 1", "progress 66 2",
                                      "progress 100 0", "paint",         "after paint"};
  ASSERT_GE(log.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(log.end() - want.size(), log.end()), want);
  EXPECT_TRUE(strip()->AllDisplayed());
  // An empty entry clears the flag; giving it pixels raises OnAllDisplayed once.
  const int idx = strip()->AppendImage();
  log.clear();
  Grab();
  EXPECT_FALSE(strip()->AllDisplayed());
  EXPECT_EQ(std::count(log.begin(), log.end(), "all"), 0);
  auto b = PatternBitmap(120, 90, 1);
  strip()->SetImage(idx, b.get());
  log.clear();
  Grab();
  EXPECT_EQ(std::count(log.begin(), log.end(), "all"), 1);
}

// A fault while painting stays out of the message loop; the strip keeps its text.
TEST_F(StripPaint, APaintThatFailsKeepsItsReason) {
  AddPictures(1, 120, 90);
  EXPECT_EQ(strip()->LastPaintError(), "");
  strip()->OnPaint = [](TObject*) { throw EPWException("paint fault"); };
  EXPECT_NO_THROW(Grab());
  EXPECT_EQ(strip()->LastPaintError(), "paint fault");
}

TEST_F(StripPaint, EntriesWithoutPixelsShowPlaceholdersOrLoadOnDemand) {
  // An empty entry: the built-in default icon is drawn in its cell.
  strip()->AppendImage();
  strip()->SetSelectedImage(-1);
  TGrabbedImage g = Grab();
  int differing = 0;
  for (int y = kCellY + 10; y < kCellY + 90; ++y)
    for (int x = kCellX0 + 10; x < kCellX0 + 90; ++x) differing += !Same(GrabbedRGB(g, x, y), back);
  EXPECT_GT(differing, 500);
  // Without internal icons nothing but the fill.
  strip()->SetThumbnailOptionsEx(strip()->ThumbnailOptionsEx() & ~pwtxEnableInternalIcons);
  g = Grab();
  differing = 0;
  for (int y = kCellY + 10; y < kCellY + 90; ++y)
    for (int x = kCellX0 + 10; x < kCellX0 + 90; ++x) differing += !Same(GrabbedRGB(g, x, y), back);
  EXPECT_EQ(differing, 0);
  // An on-demand entry whose file exists is loaded when drawn.
  const std::string path = GetTempFolder() + "pw_mview_paint_" + std::to_string(getpid()) + ".jpg";
  pwtest::TJpegFixtureOptions o;
  o.Width = 200;
  o.Height = 150;
  ASSERT_TRUE(pwtest::WriteJpegFile(path, o));
  const int i1 = strip()->AppendImage();
  strip()->SetImageFileName(i1, path + "::0");
  ASSERT_TRUE(Info(i1)->OnDemand);
  Grab();
  EXPECT_EQ(strip()->ImageWidth(i1), 200);
  EXPECT_NE(Info(i1)->cacheImage, nullptr);
  // One whose file cannot be read keeps a placeholder, or is removed with pwixRemoveCorrupted.
  const int i2 = strip()->AppendImage();
  strip()->SetImageFileName(i2, path + ".missing::0");
  Grab();
  EXPECT_EQ(strip()->ImageCount(), 3);
  strip()->SetIOOptionsEx(TPWCustomMView::pwixRemoveCorrupted);
  Grab();
  EXPECT_EQ(strip()->ImageCount(), 2);
  DeleteFile(path);
}

TEST_F(StripPaint, CaptionsAreShortenedAndCentred) {
  AddPictures(2, 676, 500);
  strip()->SetTextMargin(0);
  strip()->SetImageTopText(0, "A rather long caption that cannot fit into one cell");
  strip()->SetImageBottomText(1, "Short");
  strip()->Invalidate();
  Grab();
  const TRect top = strip()->TopTextRect();
  EXPECT_LE(top.Right - top.Left, kCell - 2);
  EXPECT_EQ(top.Top, kCellY);
  EXPECT_NEAR((top.Left + top.Right) / 2.0, kCellX0 + kCell / 2.0, 1.5);
  const TRect bottom = strip()->BottomTextRect();
  EXPECT_EQ(bottom.Bottom, kCellY + kCell - 1);
  EXPECT_NEAR((bottom.Left + bottom.Right) / 2.0, kCellX0 + kOuter + kCell / 2.0, 1.5);
  // Cut at the front, on whole characters of a multi-byte text: it still fits the cell.
  strip()->SetTextTruncSide(pwmtsRight);
  strip()->SetImageTopText(0, "日本語のとても長い説明文はセルに収まりません éèê end");
  Grab();
  const TRect cut = strip()->TopTextRect();
  EXPECT_GT(cut.Right - cut.Left, 0);
  EXPECT_LE(cut.Right - cut.Left, kCell - 2);
  // An absurdly long caption is shortened as quickly.
  strip()->SetImageTopText(0, std::string(200000, 'x'));
  Grab();
  EXPECT_LE(strip()->TopTextRect().Right - strip()->TopTextRect().Left, kCell - 2);
  // A margin leaving no room keeps nothing but the ellipsis, placed below the cell.
  strip()->SetTextMargin(INT_MAX / 2 + 100);
  Grab();
  const TRect none = strip()->TopTextRect();
  EXPECT_GT(none.Right - none.Left, 0);
  EXPECT_LT(none.Right - none.Left, 30);
  EXPECT_GT(none.Top, strip()->ClientHeight());
}

TEST_F(StripPaint, PaintToDrawsIntoAnyPlatformBitmap) {
  AddPictures(2, 676, 500);
  Grab();
  for (TPixelFormat f : {pf24bit, pf32bit}) {
    TBitmap bmp;
    bmp.SetPixelFormat(f);
    bmp.SetSize(strip()->ClientWidth(), strip()->ClientHeight());
    strip()->PaintTo(&bmp);
    const TColor c = bmp.Canvas()->Pixels(kCellX0 + 50, kCellY + 50);
    TPWBitmap* back = strip()->BackBuffer();
    EXPECT_EQ(c, TRGB2TColor(PixelOf(back, kCellX0 + 50, kCellY + 50))) << f;
  }
  // Out-of-range and windowless requests do nothing.
  strip()->InvalidateImage(-1);
  strip()->InvalidateImage(99);
  strip()->UpdateImage(99);
}

TEST_F(StripPaint, ImageOutMayReplaceThePictureOrLeaveAPlaceholder) {
  AddPictures(1, 676, 500);
  strip()->SetSelectedImage(-1);
  // A replacement of another size is fitted again; the stored pixels stay as they were.
  strip()->OnImageOut = [](TObject*, int, TPWBitmap* out) {
    auto small = SolidBitmap(50, 40, TRGB{0, 255, 0});
    out->AssignEx(small.get(), false);
  };
  TGrabbedImage g = Grab();
  EXPECT_EQ(CachedSize(0), (TPoint{100, 82}));
  EXPECT_TRUE(Same(GrabbedRGB(g, kCellX0 + 50, kCellY + 50), (TRGB{0, 255, 0})));
  EXPECT_EQ(strip()->ImageWidth(0), 676);
  // No picture at all: the white "?" picture (or, with internal icons, our own icon), not cached.
  strip()->OnImageOut = [](TObject*, int, TPWBitmap* out) { out->FreeImage(true); };
  for (bool icons : {false, true}) {
    const TPWMThumbnailOptionsEx o = strip()->ThumbnailOptionsEx();
    strip()->SetThumbnailOptionsEx(icons ? (o | pwtxEnableInternalIcons) : (o & ~pwtxEnableInternalIcons));
    strip()->ClearAllImageCache();
    g = Grab();
    EXPECT_EQ(Info(0)->cacheImage, nullptr) << icons;
    // The placeholder has the fitted size, 88x65, centred in the cell.
    int white = 0, dark = 0;
    for (int y = kCellY + 18; y < kCellY + 83; ++y)
      for (int x = kCellX0 + 6; x < kCellX0 + 94; ++x) {
        const TRGB p = GrabbedRGB(g, x, y);
        white += Same(p, (TRGB{255, 255, 255}));
        dark += p.r < 0x80 && p.g < 0x80 && p.b < 0x80;
      }
    EXPECT_GT(dark, 50) << icons;  // the question mark or the icon's drawing
    if (!icons) {
      EXPECT_GT(white, 3000);  // of 5,720
    }
  }
}

TEST_F(StripPaint, AbsurdCellSizesPaintWithoutHugePictures) {
  AddPictures(2, 50, 40);
  strip()->SetThumbWidth(1 << 20);
  strip()->SetThumbHeight(1 << 20);
  const TGrabbedImage g = Grab();
  EXPECT_EQ(g.Width, strip()->ClientWidth());
  // The picture would be enlarged past any sane size: nothing is made or cached.
  EXPECT_EQ(Info(0)->cacheImage, nullptr);
  strip()->InvalidateImage(1);
  strip()->SetThumbWidth(100);
  strip()->SetThumbHeight(100);
  Grab();
  EXPECT_NE(Info(0)->cacheImage, nullptr);
}

TEST_F(StripPaint, CacheBudgetCoversEveryCellOnScreen) {
  AddPictures(3, 60, 40);
  Grab();
  EXPECT_EQ(strip()->CacheList()->MaxImagesInMemory(), 100);
  strip()->SetThumbWidth(20);
  strip()->SetThumbHeight(20);
  Grab();
  const TPoint o = strip()->ThumbSizeInfo(itsOuter, false);
  const int cells = ((strip()->ClientWidth() + o.X - 1) / o.X) * ((strip()->ClientHeight() + o.Y - 1) / o.Y);
  ASSERT_GT(cells, 100);
  EXPECT_EQ(strip()->CacheList()->MaxImagesInMemory(), cells);
}

TEST_F(StripPaint, WallpaperRepaintOfOneCellLeavesTheOthersDrawn) {
  AddPictures(3, 676, 500);
  strip()->SetSelectedImage(-1);
  const TRGB paper{0x20, 0x90, 0x40};
  auto tile = SolidBitmap(16, 16, paper);
  strip()->SetWallpaper(tile.get());
  for (TPWCustomMView::TPWWallpaperStyle style :
       {TPWCustomMView::pwwsNormal, TPWCustomMView::pwwsTile, TPWCustomMView::pwwsStretch}) {
    strip()->SetWallpaperStyle(style);
    Grab();
    TPWBitmap* bb = strip()->BackBuffer();
    const TRGB inCell2 = PixelOf(bb, kCellX0 + 2 * kOuter + 50, kCellY + 50);
    const TRGB corner = PixelOf(bb, 2, 2);
    ASSERT_FALSE(Same(inCell2, paper)) << style;
    // Only cell 0 is painted again: cell 2 keeps its picture, the wallpaper around stays.
    strip()->InvalidateImage(0);
    Pump();
    EXPECT_TRUE(Same(PixelOf(bb, kCellX0 + 2 * kOuter + 50, kCellY + 50), inCell2)) << style;
    EXPECT_TRUE(Same(PixelOf(bb, 2, 2), corner)) << style;
  }
}

TEST_F(StripPaint, AbsurdFrameWidthsAndReleaseDistancesPaint) {
  AddPictures(2, 60, 40);
  strip()->SetThumbnailsBorderCurved(false);
  strip()->SetThumbnailsBorderWidth(INT_MAX);
  strip()->SetMaintainInvisibleImages(INT_MAX);
  strip()->SetLookAhead(INT_MAX);
  TGrabbedImage g = Grab();
  // The frame covers all there is around the cells.
  EXPECT_TRUE(Same(GrabbedRGB(g, 1, 1), RGBOf(strip()->ThumbnailsBorderColor())));
  strip()->SetThumbnailsBorderCurved(true);
  g = Grab();
  EXPECT_EQ(g.Width, strip()->ClientWidth());
  EXPECT_NE(Info(0)->image, nullptr);
  EXPECT_NE(Info(1)->image, nullptr);
}

TEST_F(StripPaint, CaptionsAreFetchedBeforeColoursAndPicture) {
  AddPictures(1, 676, 500);
  std::vector<std::string> order;
  strip()->OnGetText = [&](TObject*, int, TPWMTextPos p, std::string&) {
    order.push_back("text " + std::to_string(int(p)));
  };
  strip()->OnGetColors = [&](TObject*, int, bool, bool, TColor&, TPWBackgroundStyle&, TColor&,
                             int&) { order.push_back("colors"); };
  strip()->OnImageOut = [&](TObject*, int, TPWBitmap*) { order.push_back("image out"); };
  strip()->OnImageDraw = [&](TObject*, int, int, int, TCanvas*) { order.push_back("draw"); };
  strip()->SetShowText(true);
  strip()->ClearAllImageCache();
  Grab();
  // The first drawing of the cell, which makes its picture.
  const std::vector<std::string> want{"text 0", "text 1", "text 2", "colors", "image out", "draw"};
  ASSERT_GE(order.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6), want);
}

// Painting visits only the entries near the visible area when the layout is in reading order;
// a filter that shows every entry makes it walk the whole list instead. Both must draw the same
// picture wherever the strip is scrolled, in the one-row strip and in a grid.
TEST_F(StripPaint, VisitingOnlyNearbyEntriesDrawsWhatTheWholeWalkDraws) {
  AddPictures(40, 60, 40);
  const auto paint = [&]() {
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(strip()->ClientWidth(), strip()->ClientHeight());
    strip()->PaintTo(&bmp);
    std::vector<uint8_t> rows;
    for (int y = 0; y < bmp.Height(); ++y)
      rows.insert(rows.end(), bmp.ScanLine(y), bmp.ScanLine(y) + 3 * bmp.Width());
    return rows;
  };
  const auto compareAt = [&](const char* What) {
    for (int step = 0; step <= 6; ++step) {
      strip()->OnFilter = nullptr;
      strip()->UpdateEx(false, false);
      strip()->SetViewXY(strip()->MaximumViewX() * step / 6, strip()->MaximumViewY() * step / 6);
      const std::vector<uint8_t> nearby = paint();
      strip()->OnFilter = [](TObject*, int, bool& show) { show = true; };
      strip()->UpdateEx(false, false);
      EXPECT_EQ(paint(), nearby) << What << " at step " << step;
    }
  };
  compareAt("one row");
  strip()->OnFilter = nullptr;
  strip()->SetGridWidth(5);
  compareAt("grid");
}

// A paint releases the pixels of entries far from the visible ones when they can be had again:
// whatever made them so since the last paint (an image number and its handler, a file to load
// on demand, the view moving away, the selection leaving, entries inserted before them).
TEST_F(StripPaint, FarEntriesArePaintedOutOnceTheyCanBeHadAgain) {
  AddPictures(60, 60, 40);
  strip()->SetMaintainInvisibleImages(2);
  strip()->SetSelectedImage(0);
  strip()->SetViewX(0);
  Grab();
  auto held = [&](int i) { return Info(i)->image != nullptr; };
  for (int i : {0, 20, 59}) EXPECT_TRUE(held(i)) << i;  // nothing could be had again

  strip()->SetImageID(50, 7);
  Grab();
  EXPECT_TRUE(held(50));  // a number without a handler to ask
  strip()->OnImageIDRequest = [](TObject*, int, TPWBitmap*) {};
  Grab();
  EXPECT_FALSE(held(50));
  EXPECT_TRUE(held(49));

  strip()->SetImageFileName(40, "/photos/far.jpg::0");  // on demand
  Grab();
  EXPECT_FALSE(held(40));

  // Near the view: kept; once the view moves away, released.
  strip()->SetImageID(1, 8);
  Grab();
  EXPECT_TRUE(held(1));
  strip()->SetViewX(strip()->VirtualWidth());
  Grab();
  EXPECT_FALSE(held(1));

  // The selected entry is kept until the selection leaves it.
  strip()->SetImageID(30, 9);
  strip()->SetSelectedImage(30);
  Grab();
  EXPECT_TRUE(held(30));
  strip()->SetSelectedImage(59);
  Grab();
  EXPECT_FALSE(held(30));

  // An entry inserted before the others moves them; the one that can be had again still goes.
  strip()->SetImageID(20, 10);
  const int first = strip()->InsertImage(0);
  auto b = PatternBitmap(60, 40, 3);
  strip()->SetImage(first, b.get());
  Grab();
  EXPECT_FALSE(held(21));
  EXPECT_TRUE(held(22));
  EXPECT_TRUE(held(0));
}
