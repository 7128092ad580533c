// The strip's layout on a real control in an offscreen window with its real scroll bars: cell
// geometry, gaps and captions, the automatic grid, DPI scaling, scroll-bar scale, update locks
// and visibility.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_settings.h"
#include "mview_test_util.h"

using namespace mviewtest;

namespace {

// A strip at its construction defaults (no styling) on a shown form: 690x143, one row.
struct PlainStrip {
  PlainStrip() {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 700, 420);
    strip = new TPixwellMView(form.get());
    strip->SetBounds(5, 270, 690, 143);
    strip->SetParent(form.get());
    strip->SetGridWidth(0);
    form->Show();
    Pump();
  }
  void Append(int n) {
    for (int i = 0; i < n; ++i) strip->AppendImage();
  }
  std::unique_ptr<TForm> form;
  TPixwellMView* strip = nullptr;
};

// Replaces the control DPI for the lifetime of the object.
struct DpiOverride {
  explicit DpiOverride(int ppi) { Set(ppi); }
  void Set(int ppi) {
    SetPixelsPerInchHook([ppi](const TWinControl*) { return ppi; });
  }
  ~DpiOverride() { SetPixelsPerInchHook(nullptr); }
};

void ExpectRow(TPWCustomMView* s, int n, int x0, int step, int y) {
  for (int c = 0; c < n; ++c) {
    EXPECT_EQ(s->ImageX(c), x0 + step * c) << "entry " << c;
    EXPECT_EQ(s->ImageY(c), y) << "entry " << c;
    EXPECT_EQ(s->ImageCol(c), c);
    EXPECT_EQ(s->ImageRow(c), 0);
  }
}

TEST(StripLayout, ConstructionDefaultsGiveOneRowOfOuterCells104) {
  PlainStrip p;
  TPixwellMView* s = p.strip;
  EXPECT_EQ(s->CalcGridWidth(), 0);
  EXPECT_EQ(s->CalcGridHeight(), 0);
  p.Append(10);
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{100, 100}));
  EXPECT_EQ(s->ThumbSizeInfo(itsOuter, false), (TPoint{104, 104}));
  EXPECT_EQ(s->ThumbSizeInfo(itsImage, true), (TPoint{100, 100}));  // no gaps, no shadow
  EXPECT_EQ(s->CalcGridWidth(), 10);
  EXPECT_EQ(s->CalcGridHeight(), 1);
  ExpectRow(s, 10, 4, 104, 4);
  EXPECT_EQ(s->VirtualWidth(), 4 + 104 * 10);
}

TEST(StripLayout, ModernStylingOfTheDemoStrip) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{100, 100}));
  EXPECT_EQ(s->ThumbSizeInfo(itsOuter, false), (TPoint{108, 108}));
  EXPECT_EQ(s->ThumbSizeInfo(itsImage, false), (TPoint{100, 100}));
  EXPECT_EQ(s->ThumbSizeInfo(itsImage, true), (TPoint{88, 88}));  // shadow margin 2 + 10
  EXPECT_EQ(s->TextMargin(), 4);
  EXPECT_EQ(s->RightGap(), -1);
  EXPECT_EQ(s->GridWidth(), 0);  // not automatic: bAutoGridWidth was false
  for (const int n : {1, 3, 20}) {
    w.Append(n - s->ImageCount());
    ExpectRow(s, n, 8, 108, 8);
    EXPECT_EQ(s->VirtualWidth(), 8 + 108 * n);
    EXPECT_EQ(s->VirtualHeight(), 116);
  }
}

TEST(StripLayout, ScrollBarUsesTheFixedRangeWithAPixelScale) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(3);
  EXPECT_FALSE(s->ScrollBarVisible(sbHorizontal));
  EXPECT_FALSE(s->ScrollBarVisible(sbVertical));
  EXPECT_EQ(s->ClientWidth(), 688);

  w.Append(997);  // 108,008 pixels wide: more than the bar's range
  ASSERT_TRUE(s->ScrollBarVisible(sbHorizontal));
  EXPECT_TRUE(s->ScrollBarEnabled(sbHorizontal));
  EXPECT_FALSE(s->ScrollBarVisible(sbVertical));  // 116 high still fits the shorter client
  const int cw = s->ClientWidth();
  const int maxX = s->VirtualWidth() - cw;
  EXPECT_EQ(s->ViewX(), maxX);  // the appended last entry was centred: the end
  const double ratio = (cw + maxX - 1) / 65535.0;
  TScrollInfo bar = s->GetScrollInfo(sbHorizontal);
  EXPECT_EQ(bar.Min, 0);
  EXPECT_EQ(bar.Max, 65535);
  EXPECT_EQ(bar.Page, static_cast<int>(cw / ratio));

  s->SetViewX(54321);
  bar = s->GetScrollInfo(sbHorizontal);
  EXPECT_EQ(bar.Pos, static_cast<int>(54321 / ratio));

  s->Clear();
  EXPECT_FALSE(s->ScrollBarVisible(sbHorizontal));
  EXPECT_EQ(s->ViewX(), 0);
  EXPECT_EQ(s->MaximumViewX(), 0);
}

// A strip that paces its paints moves its scroll bar once a frame, with the paint, not with
// every append; what the bar shows after the paint is what an unpaced strip shows at once.
TEST(StripLayout, PacedStripGivesItsScrollBarThePositionAtThePaint) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(50);
  ASSERT_TRUE(s->ScrollBarVisible(sbHorizontal));
  s->SetPaintInterval(100000);
  const TScrollInfo before = s->GetScrollInfo(sbHorizontal);
  w.Append(50);
  EXPECT_EQ(s->GetScrollInfo(sbHorizontal), before);  // waits for the paint
  const int cw = s->ClientWidth();
  const int maxX = s->VirtualWidth() - cw;
  EXPECT_EQ(s->ViewX(), maxX);  // the view itself follows the appends at once
  const double ratio = (cw + maxX - 1) / 65535.0;
  s->SetViewX(777);
  EXPECT_EQ(s->GetScrollInfo(sbHorizontal), before);
  s->TWinControl::Update();  // the platform's paint now
  EXPECT_EQ(s->ViewX(), 777);
  TScrollInfo bar = s->GetScrollInfo(sbHorizontal);
  EXPECT_EQ(bar.Max, 65535);
  EXPECT_EQ(bar.Page, static_cast<int>(cw / ratio));
  EXPECT_EQ(bar.Pos, static_cast<int>(777 / ratio));

  // Hidden before the paint: nothing stale comes back with it.
  s->SetScrollBars(ssNone);
  s->TWinControl::Update();  // the platform's paint now
  EXPECT_FALSE(s->ScrollBarVisible(sbHorizontal));
  s->SetPaintInterval(0);
  s->SetScrollBars(ssHorizontal);
  s->SetViewX(1000);
  EXPECT_EQ(s->GetScrollInfo(sbHorizontal).Pos, static_cast<int>(1000 / ratio));  // at once
}

TEST(StripLayout, ScrollBarsAlwaysVisibleShowADisabledBar) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(2);
  s->SetScrollBarsAlwaysVisible(true);
  EXPECT_TRUE(s->ScrollBarVisible(sbHorizontal));
  EXPECT_FALSE(s->ScrollBarEnabled(sbHorizontal));
  EXPECT_EQ(s->GetScrollInfo(sbHorizontal).Max, 0);
  s->SetScrollBars(ssNone);
  EXPECT_FALSE(s->ScrollBarVisible(sbHorizontal));
  EXPECT_FALSE(s->ScrollBarVisible(sbVertical));
}

TEST(StripLayout, AutomaticGridSharesTheFreeWidth) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  s->SetGridWidth(-1);
  const int sb = GetSystemMetrics(SM_CXVSCROLL);
  struct Case {
    int entries;
    int clientWidth;
    int columns;
    int outer;
  } cases[] = {
      {5, 688, 6, 108},  // fewer entries than columns: no padding
      {6, 688, 6, 112},  // 680 div 108 = 6, spacing 8 + (680 - 648) div 7 = 12
      // Two rows need the vertical bar: 663 div 108 = 6, spacing 8 + 15 div 7 = 10.
      {7, 688 - sb, 6, 8 + 100 + (688 - sb - 8 - 6 * 108) / 7},
  };
  for (const Case& c : cases) {
    w.Append(c.entries - s->ImageCount());
    SCOPED_TRACE(c.entries);
    EXPECT_EQ(s->ClientWidth(), c.clientWidth);
    EXPECT_EQ(s->CalcGridWidth(), c.columns);
    EXPECT_EQ(s->DisplayedGridWidth(), c.columns);
    EXPECT_EQ(s->ThumbSizeInfo(itsOuter, false).X, c.outer);
    for (int i = 0; i < c.entries; ++i) {
      EXPECT_EQ(s->ImageX(i), 8 + c.outer * (i % c.columns));
      EXPECT_EQ(s->ImageY(i), 8 + 108 * (i / c.columns));
    }
  }
  // Without the padding option the spacing is the border.
  s->SetThumbnailOptionsEx(s->ThumbnailOptionsEx() & ~pwtxAutoPadThumbnailColumns);
  EXPECT_EQ(s->ThumbSizeInfo(itsOuter, false).X, 108);
}

TEST(StripLayout, CellsScaleWithTheControlDpiButBordersDoNot) {
  DpiOverride dpi(144);
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(4);
  EXPECT_DOUBLE_EQ(s->ScaleFactor(), 1.5);
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{150, 150}));
  EXPECT_EQ(s->ThumbSizeInfo(itsOuter, false), (TPoint{158, 158}));
  EXPECT_EQ(s->ThumbSizeInfo(itsImage, true), (TPoint{138, 138}));
  ExpectRow(s, 4, 8, 158, 8);
  EXPECT_EQ(s->CurrentGridWidth(), 4);  // one row, resolved to its count at a scale
  // 100 x 38 x 1.5 / 100 is 57 exactly; the factor 0.38 x 1.5 alone is not.
  s->SetZoom(38);
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{57, 57}));
  ExpectRow(s, 4, 8, 65, 8);
  s->SetZoom(100);

  TPWMViewSettings& settings = PWMViewSettings();
  settings.AutoScale = pwdsDisabled;
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{100, 100}));
  settings.AutoScale = pwdsEnabled;
}

TEST(StripLayout, DpiChangeLaysOutOnceTheWindowSettled) {
  TPWMViewSettings& settings = PWMViewSettings();
  const int savedDelay = settings.ProcessingDelayInterval;
  settings.ProcessingDelayInterval = 20;
  {
    DpiOverride dpi(96);
    StripWindow w;
    TPixwellMView* s = w.strip;
    w.Append(3);
    ASSERT_EQ(s->ImageX(1), 8 + 108);

    dpi.Set(144);  // the window moved to another screen, which resizes it
    s->SetBounds(s->Left(), s->Top(), 700, s->Height());
    EXPECT_EQ(s->LockUpdateCount(), 1);
    s->UpdateEx(true, false);
    EXPECT_EQ(s->ImageX(1), 8 + 108);  // nothing is laid out while waiting
    Pump(200);
    EXPECT_EQ(s->LockUpdateCount(), 0);
    EXPECT_EQ(s->ImageX(1), 8 + 158);
    EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{150, 150}));

    dpi.Set(96);  // back on the first screen, without a size change
    s->ScreenChanged();
    EXPECT_EQ(s->LockUpdateCount(), 1);
    Pump(200);
    EXPECT_EQ(s->LockUpdateCount(), 0);
    EXPECT_EQ(s->ImageX(1), 8 + 108);
  }
  settings.ProcessingDelayInterval = savedDelay;
}

TEST(StripLayout, GapsResolveToTheFirstNonNegativeValue) {
  PlainStrip p;
  TPixwellMView* s = p.strip;
  p.Append(1);
  struct Case {
    TRect raw, resolved;
  } cases[] = {
      {{5, 0, -1, 0}, {5, 0, 5, 0}},      // RightGap -1 follows LeftGap
      {{-1, 3, -1, -1}, {3, 3, 3, 3}},    // every negative gap takes UpperGap
      {{-1, -1, 7, -1}, {7, 7, 7, 7}},    // ... or RightGap as the last resort
      {{-1, -1, -1, 2}, {2, 2, 2, 2}},
      {{-1, -1, -1, -1}, {0, 0, 0, 0}},
      {{1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    s->SetLeftGap(c.raw.Left);
    s->SetUpperGap(c.raw.Top);
    s->SetRightGap(c.raw.Right);
    s->SetBottomGap(c.raw.Bottom);
    const TRect g = s->ResolvedGaps();
    EXPECT_EQ(g, c.resolved) << c.raw.Left << "," << c.raw.Top << "," << c.raw.Right << ","
                             << c.raw.Bottom;
    EXPECT_EQ(s->ThumbSizeInfo(itsImage, false),
              (TPoint{100 - g.Left - g.Right, 100 - g.Top - g.Bottom}));
    EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{100, 100}));  // gaps stay inside
  }
  s->SetSideGap(9);
  EXPECT_EQ(s->LeftGap(), 9);
  EXPECT_EQ(s->RightGap(), 9);
  EXPECT_EQ(s->SideGap(), 9);
}

TEST(StripLayout, CaptionRowsTakeTheirMeasuredHeight) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(2);
  // The default captions are none.
  for (TPWMTextPos p : {pwmtpTop, pwmtpBottom, pwmtpInfo}) EXPECT_EQ(s->CaptionHeight(p), 0);

  TCanvas* c = ScreenMeasureCanvas();
  c->Font()->Assign(*s->CaptionFont(pwmtpBottom));
  const int textH = c->TextHeight("Xy");
  ASSERT_GT(textH, 0);
  s->SetDefaultBottomText(pwdtFilename);
  EXPECT_EQ(s->CaptionHeight(pwmtpBottom), 4 + 2 + textH);
  EXPECT_EQ(s->ResolvedGaps().Bottom, 4 + 2 + textH);
  EXPECT_EQ(s->ThumbSizeInfo(itsImage, false).Y, 100 - (6 + textH));

  s->SetTextMargin(-5);  // stored as 0, heights measured again
  EXPECT_EQ(s->TextMargin(), 0);
  EXPECT_EQ(s->CaptionHeight(pwmtpBottom), 2 + textH);

  // A text set on an entry puts the info row in use; it has no margin.
  s->SetImageInfoText(1, "info");
  EXPECT_EQ(s->CaptionHeight(pwmtpInfo), textH);
  EXPECT_EQ(s->ResolvedGaps().Bottom, 2 + 2 * textH);

  s->SetShowText(false);
  EXPECT_EQ(s->ResolvedGaps().Bottom, 0);

  // A margin larger than any cell leaves no image area, and nothing overflows.
  s->SetShowText(true);
  s->SetDefaultTopText(pwdtFilename);
  s->SetTextMargin(2147483647);
  EXPECT_GT(s->CaptionHeight(pwmtpTop), 100);
  EXPECT_GT(s->ResolvedGaps().Top, 100);
  EXPECT_LT(s->ThumbSizeInfo(itsImage, true).Y, 0);
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{100, 100}));
}

TEST(StripLayout, UpdateUnderLockChangesNothingAndUnlockLaysOutOnce) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(3);
  int layouts = 0;
  void* h = s->RegisterBitmapChangeEvent([&](TObject*, int) { ++layouts; });
  s->LockUpdate();
  s->SetHorizBorder(20);
  s->UpdateEx(true, false);
  EXPECT_EQ(layouts, 0);
  EXPECT_EQ(s->ImageX(1), 8 + 108);
  s->UnlockUpdate();
  EXPECT_EQ(layouts, 1);
  EXPECT_EQ(s->ImageX(1), 20 + 120);

  s->LockPaint();
  s->SetVertBorder(30);
  EXPECT_EQ(s->ImageY(1), 8);
  EXPECT_EQ(layouts, 1);
  s->UnlockPaint();
  EXPECT_EQ(s->ImageY(1), 30);
  EXPECT_EQ(layouts, 2);
  s->RemoveBitmapChangeEvent(h);
}

TEST(StripLayout, NoLayoutWithoutAWindow) {
  TPixwellMView s(nullptr);
  s.AppendImage();
  s.AppendImage();
  s.UpdateEx(true, false);
  EXPECT_EQ(s.ImageX(1), 0);  // positions wait for the window
  EXPECT_EQ(s.CaptionHeight(pwmtpTop), 0);
}

TEST(StripLayout, WideStylesReserveATextBlock) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(1);
  const int avail = 688 - 100 - 2 * 8;  // client width - TW - 2 x margin
  struct Case {
    TPWMStyle style;
    int gridWidth, blockWidth, expected;
  } cases[] = {
      {pwmsFlat, 0, -1, 0},
      {pwmsFlatAndWide, 0, -1, 300},       // 3 x TW
      {pwmsFilenames, 0, -1, avail},       // 12 x TH, limited to the available width
      {pwmsFlatAndWide, 1, -1, avail},     // one column: all of it
      {pwmsFlatAndWide, 0, 50, 50},        // as given
      {pwmsFlatAndWide, 0, 5000, avail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    s->SetStyle(c.style);
    s->SetGridWidth(c.gridWidth);
    s->SetTextBlockWidth(c.blockWidth);
    EXPECT_EQ(s->TextBlockWidthInUse(), c.expected);
    EXPECT_EQ(s->ThumbSizeInfo(itsCell, false).X, 100 + c.expected);
    EXPECT_EQ(s->ThumbSizeInfo(itsImage, false).X, 100);
  }
  // With a block the top and bottom gaps share their sum.
  s->SetUpperGap(2);
  s->SetBottomGap(7);
  EXPECT_EQ(s->ResolvedGaps().Top, 4);
  EXPECT_EQ(s->ResolvedGaps().Bottom, 4);
  s->SetStyle(pwmsColumns);
  EXPECT_EQ(s->CalcGridWidth(), 1);
}

TEST(StripLayout, WritesWhileTheFormLoadsOnlyStoreValues) {
  PlainStrip p;
  TPixwellMView* s = p.strip;
  p.Append(2);
  ASSERT_EQ(s->ImageX(1), 4 + 104);
  p.form->BeginLoading();
  s->SetHorizBorder(10);
  s->SetThumbWidth(60);
  s->UpdateEx(true, false);
  EXPECT_EQ(s->ImageX(1), 4 + 104);
  p.form->EndLoading();  // Loaded lays everything out
  EXPECT_EQ(s->ImageX(1), 10 + 70);
}

TEST(StripLayout, VisibilityOfCells) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(20);
  s->SetViewX(0);
  // Cells at 8 + 108 c in a 688-pixel client: 0..5 inside, 6 cut at the right edge.
  EXPECT_EQ(s->GetImageVisibility(0), 2);
  EXPECT_EQ(s->GetImageVisibility(5), 2);
  EXPECT_EQ(s->GetImageVisibility(6), 1);
  EXPECT_EQ(s->GetImageVisibility(7), 0);
  EXPECT_EQ(s->GetImageVisibility(-1), 0);
  EXPECT_EQ(s->GetImageVisibility(20), 0);
  EXPECT_TRUE(s->IsVisible(6));
  EXPECT_FALSE(s->IsVisible(7));
  EXPECT_TRUE(s->IsVisibleInRect(1, TRect{215, 50, 215, 50}));   // last column of cell 1
  EXPECT_FALSE(s->IsVisibleInRect(1, TRect{216, 0, 223, 50}));  // the spacing after it
  s->SetViewX(108);
  EXPECT_EQ(s->GetImageVisibility(0), 0);
  EXPECT_EQ(s->GetImageVisibility(7), 1);
  try {
    s->IsVisibleInRect(20, TRect{0, 0, 10, 10});
    FAIL() << "no exception";
  } catch (const EPWException& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds (20)");
  }
}

TEST(StripLayout, FilterHookHidesEntriesAndMovesTheSelection) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(6);
  s->SetSelectedImage(3);
  int selChanged = 0;
  s->OnSelectionChanged = [&](TObject*) { ++selChanged; };
  s->OnFilter = [](TObject*, int idx, bool& show) { show = idx % 2 == 0; };
  s->UpdateEx(true, false);
  EXPECT_EQ(s->FilteredCount(), 3);
  for (const int i : {1, 3, 5}) {
    EXPECT_TRUE(s->ImageFiltered(i));
    EXPECT_EQ(s->ImageRow(i), -1);
    EXPECT_EQ(s->ImageCol(i), -1);
    EXPECT_EQ(s->GetImageVisibility(i), 0);
  }
  EXPECT_EQ(s->ImageX(4), 8 + 108 * 2);
  EXPECT_EQ(s->SelectedImage(), 2);  // the nearest earlier shown entry
  EXPECT_EQ(selChanged, 1);
  s->OnFilter = nullptr;
  s->OnSelectionChanged = nullptr;
  s->UpdateEx(true, false);
  EXPECT_EQ(s->FilteredCount(), 6);
  EXPECT_EQ(s->ImageX(5), 8 + 108 * 5);
}

TEST(StripLayout, FilterChangingTheShownCountPadsByTheNewCount) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  s->SetGridWidth(-1);
  w.Append(6);
  ASSERT_EQ(s->ImageX(1) - s->ImageX(0), 112);  // six shown: the free width is shared
  s->OnFilter = [](TObject*, int idx, bool& show) { show = idx < 3; };
  s->UpdateEx(true, false);
  // Three shown: no padding, and the cells are placed with the spacing the view reports.
  EXPECT_EQ(s->ThumbSizeInfo(itsOuter, false).X, 108);
  EXPECT_EQ(s->ImageX(1) - s->ImageX(0), 108);
  EXPECT_EQ(s->ImageX(2) - s->ImageX(1), 108);
  s->OnFilter = nullptr;
  s->UpdateEx(true, false);
  EXPECT_EQ(s->ImageX(5) - s->ImageX(4), 112);
}

TEST(StripLayout, GridOriginCentredAndRightToLeft) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(3);
  s->SetThumbnailOptionsEx(s->ThumbnailOptionsEx() | pwtxCenterThumbnailColumn);
  // Several columns: the block of 3 x 108 is centred, the single row too.
  const int x0 = (688 + 8 - 108 * 3) / 2;
  const int y0 = (s->ClientHeight() - 100) / 2;
  ExpectRow(s, 3, x0, 108, std::max(y0, 8));
  s->SetThumbnailOptionsEx(s->ThumbnailOptionsEx() & ~pwtxCenterThumbnailColumn);

  s->SetRightToLeftReading(true);
  // Mirrored columns: a block narrower than the client ends at its right edge; a grid with more
  // columns than entries leaves its empty columns on the left.
  struct Case {
    int gridWidth, zoom, columns, outer, offX;
  } cases[] = {
      {0, 100, 3, 108, 688 - 108 * 3},
      {10, 100, 10, 108, 8},
      {30, 29, 30, 37, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gridWidth);
    s->SetZoom(c.zoom);
    s->SetGridWidth(c.gridWidth);
    s->UpdateEx(false, false);  // a pass that keeps every entry where it was
    EXPECT_EQ(s->CalcGridWidth(), c.columns);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s->ImageX(i), c.offX + c.outer * (c.columns - 1 - i)) << i;
      EXPECT_EQ(s->ImageCol(i), i);
    }
    EXPECT_EQ(s->VirtualWidth(), c.offX + c.outer * c.columns);
    // Every entry can be brought into view, the first column at the right end too.
    for (int i = 0; i < 3; ++i) {
      s->SetSelectedImage(i);
      EXPECT_EQ(s->GetImageVisibility(i), 2) << i;
    }
  }
}

TEST(StripLayout, ZoomAndThumbnailSize) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(3);
  // Whole zooms give cells of exactly that size, also where zoom / 100 has no exact binary
  // value (29, 57, ... are reached by Ctrl and the wheel).
  for (const int z : {29, 57, 113, 201, 253, 150}) {
    SCOPED_TRACE(z);
    s->SetZoom(z);
    EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{z, z}));
    EXPECT_EQ(s->ThumbSizeInfo(itsOuter, false), (TPoint{z + 8, z + 8}));
    ExpectRow(s, 3, 8, z + 8, 8);
    EXPECT_EQ(s->ImageAtPosEx(2 * (z + 8) - 1, 20, false, false), 1);  // the slots too
    EXPECT_EQ(s->ImageAtPosEx(2 * (z + 8), 20, false, false), 2);
  }
  for (const double bad : {0.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) {  // ignored
    s->SetZoom(bad);
    EXPECT_DOUBLE_EQ(s->Zoom(), 150) << bad;
    EXPECT_EQ(s->ImageX(1), 8 + 158) << bad;
  }
  s->SetZoom(-50);  // an image height of 50 pixels
  EXPECT_DOUBLE_EQ(s->Zoom(), 50);
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{50, 50}));
  s->SetMaxZoom(120);
  s->SetZoom(300);
  EXPECT_DOUBLE_EQ(s->Zoom(), 120);
  s->SetZoom(100);

  s->SetLeftGap(6);
  s->SetUpperGap(5);
  s->SetBottomGap(7);
  s->SetThumbnailSize(80, 60, true);  // the image area; the gaps are added
  EXPECT_EQ(s->ThumbWidth(), 92);
  EXPECT_EQ(s->ThumbHeight(), 72);
  EXPECT_EQ(s->ThumbSizeInfo(itsImage, false), (TPoint{80, 60}));
  s->SetThumbnailSize(80, 60, false);
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{80, 60}));
}

TEST(StripLayout, WidthDerivedFromTheControl) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(1);
  s->SetThumbHeight(0);
  s->SetThumbWidth(0);
  // (690 - 2 x 8 - 4) div 1 = 670; one row of 503 does not fit the height: less the bar.
  const int expected = 690 - 16 - GetSystemMetrics(SM_CXVSCROLL) - 4;
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false).X, expected);
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false).Y, static_cast<int>(std::nearbyint(expected * 0.75)));
  EXPECT_EQ(s->CalcGridWidth(), 1);

  // A fixed height that just fills the control: 300 x 41 / 100 = 123, and 123 + 8 reaches
  // 143 - 8 - 4, so the bar's width is left out as well.
  s->SetThumbHeight(300);
  s->SetZoom(41);
  const int cell = s->ThumbSizeInfo(itsCell, false).X;
  EXPECT_LE(cell, expected);
  EXPECT_GE(cell, expected - 1);
  s->SetThumbHeight(0);

  // The width is divided by zoom / 100 x scale: 51 / 0.07500000000000001 gives a base of 679,
  // and the cell Trunc(679 x 5 x 1.5 / 100) = 50.
  s->SetBounds(s->Left(), s->Top(), 71, s->Height());
  DpiOverride dpi(144);
  s->SetZoom(5);
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false).X, 50);
}

// Lays every entry out afresh: a pass with a filter keeps no prefix of the last pass, so a
// filter that hides nothing more than the strip's own gives the reference layout. The strip's
// filter is then put back and one more update records the entries again, so that the next
// change is laid out from a kept prefix.
void LayOutAfresh(TPWCustomMView* s) {
  const TPWFilterEvent own = s->OnFilter;
  s->OnFilter = [own](TObject* Sender, int idx, bool& show) {
    if (own) own(Sender, idx, show);
  };
  s->UpdateEx(false, false);
}

void KeepPrefixAgain(TPWCustomMView* s, const TPWFilterEvent& Own) {
  s->OnFilter = Own;
  s->UpdateEx(false, false);
}

struct Placement {
  int X, Y, row, col;
  bool operator==(const Placement&) const = default;
};

std::vector<Placement> Placements(TPWCustomMView* s) {
  std::vector<Placement> v;
  for (int i = 0; i < s->ImageCount(); ++i)
    v.push_back({s->ImageX(i), s->ImageY(i), s->ImageRow(i), s->ImageCol(i)});
  v.push_back({s->VirtualWidth(), s->VirtualHeight(), s->DisplayedGridWidth(), s->FilteredCount()});
  return v;
}

TEST(StripLayout, PartialPassesGiveTheFullLayout) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 700, 420);
  auto* s = new TPixwellMView(form.get());
  s->SetBounds(5, 270, 690, 143);
  s->SetParent(form.get());
  s->SetGridWidth(0);
  s->SetModernStyling(false, 0, 0, true, false);
  form->Show();
  Pump();
  struct Step {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"append 30", [&] { for (int i = 0; i < 30; ++i) s->AppendImage(); }},
      {"insert at 4", [&] { s->InsertImage(4); }},
      {"delete 10", [&] { s->DeleteImage(10); }},
      {"delete last", [&] { s->DeleteImage(s->ImageCount() - 1); }},
      {"under lock", [&] {
         s->LockUpdate();
         s->DeleteImage(7);
         s->InsertImage(7);
         s->AppendImage();
         s->UnlockUpdate();
       }},
      {"batches under lock", [&] {
         for (int b = 0; b < 3; ++b) {
           s->LockUpdate();
           for (int i = 0; i < 4; ++i) s->AppendImage();
           if (b == 1) s->DeleteImage(2);
           s->UnlockUpdate();
         }
       }},
      {"cleared, refilled and restyled under lock", [&] {
         s->LockUpdate();
         s->Clear();
         for (int i = 0; i < 33; ++i) s->AppendImage();
         s->SetThumbWidth(90);
         s->UnlockUpdate();
       }},
      {"automatic grid", [&] { s->SetGridWidth(-1); }},
      {"append in rows", [&] { for (int i = 0; i < 5; ++i) s->AppendImage(); }},
      {"fixed 4 columns", [&] { s->SetGridWidth(4); }},
      {"insert at 0", [&] { s->InsertImage(0); }},
      {"right to left", [&] { s->SetRightToLeftReading(true); }},
      {"append right to left", [&] { s->AppendImage(); }},
      {"left to right, filtered", [&] {
         s->SetRightToLeftReading(false);
         s->OnFilter = [](TObject*, int idx, bool& show) { show = idx % 3 != 0; };
         s->UpdateEx(false, false);
       }},
      {"filter off", [&] {
         s->OnFilter = nullptr;
         s->UpdateEx(false, false);
       }},
      {"one row again", [&] { s->SetGridWidth(0); }},
      {"clear and refill", [&] {
         s->Clear();
         for (int i = 0; i < 12; ++i) s->AppendImage();
       }},
      {"right to left, fewer entries than columns, inexact zoom", [&] {
         s->SetRightToLeftReading(true);
         s->SetGridWidth(30);
         s->SetZoom(29);
         s->AppendImage();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    const std::vector<Placement> partial = Placements(s);
    const TPWFilterEvent own = s->OnFilter;
    LayOutAfresh(s);
    EXPECT_EQ(Placements(s), partial);
    KeepPrefixAgain(s, own);
    EXPECT_EQ(Placements(s), partial);
  }
}

TEST(StripLayout, AbsurdSizesGiveAWellDefinedLayout) {
  StripWindow w;
  TPixwellMView* s = w.strip;
  w.Append(3);
  s->SetThumbWidth(2000000000);
  s->SetZoom(1e300);
  EXPECT_GT(s->ImageX(1), s->ImageX(0));
  EXPECT_GT(s->ImageX(2), s->ImageX(1));
  EXPECT_GT(s->VirtualWidth(), s->ImageX(2));
  s->SetViewX(0);
  EXPECT_EQ(s->ImageAtPos(5, 5, false), 0);
  s->SetViewX(2147483647);
  EXPECT_EQ(s->ViewX(), s->VirtualWidth() - s->ClientWidth());

  s->SetHorizBorder(2147483647);  // every position saturates, nothing overflows
  for (int i = 0; i < 3; ++i) EXPECT_GE(s->ImageX(i), 0);
  EXPECT_GE(s->MaximumViewX(), 0);

  // Borders this large in the derived width, the text block and the page of the keyboard.
  s->SetVertBorder(2147483647);
  s->SetThumbWidth(0);
  s->SetStyle(pwmsFilenames);
  EXPECT_GE(s->ThumbSizeInfo(itsOuter, false).X, 0);
  EXPECT_TRUE(s->SelectSeek(iskPagDown));
  s->SetStyle(pwmsFlat);
  s->SetThumbWidth(100);
  EXPECT_TRUE(s->SelectSeek(iskPagDown));
  s->SetVertBorder(-2147483647 - 1);
  s->SetHorizBorder(-2147483647 - 1);
  s->SetViewX(100);
  s->SetSelectedImage(1);
  for (const TPWSeek k : {iskLeft, iskRight, iskUp, iskDown}) s->SelectSeek(k);
  EXPECT_GE(s->SelectedImage(), 0);

  // An image area so large that the gaps cannot be added keeps the largest size.
  s->SetSideGap(6);
  s->SetThumbnailSize(2147483647, 2147483647, true);
  EXPECT_EQ(s->ThumbWidth(), 2147483647);
  EXPECT_EQ(s->ThumbHeight(), 2147483647);
}

}  // namespace
