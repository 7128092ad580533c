// The strip's selection, hit tests, scroll position and scroll commands, on a real control in an
// offscreen window holding the one-row test strip (outer cells 108 wide, cells at x = 8 + 108 c,
// 100 wide).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "mview_test_util.h"

using namespace mviewtest;

namespace {

using Strings = std::vector<std::string>;

class StripSelect : public ::testing::Test {
protected:
  StripWindow w;
  TPixwellMView* s = w.strip;
};

TEST_F(StripSelect, HitTestFollowsTheGridSlots) {
  w.Append(5);
  s->SetViewX(0);
  ASSERT_EQ(s->ViewX(), 0);
  const int ch = s->ClientHeight();
  for (int c = 0; c < 5; ++c)
    for (const int x : {108 * c, 108 * c + 4, 108 * c + 60, 108 * c + 107})
      for (const int y : {0, 8, ch / 2, ch - 1}) {
        EXPECT_EQ(s->ImageAtPos(x, y, false), c) << x << "," << y;
        EXPECT_EQ(s->ImageAtPosEx(x, y, false, false), c);
      }
  // Right of the last thumbnail: the last entry (the column is capped).
  EXPECT_EQ(s->ImageAtPos(108 * 5 + 30, 20, false), 4);
  EXPECT_EQ(s->ImageAtPos(s->ClientWidth() - 1, 20, false), 4);
  // With bounds: the spacing and margin belong to no cell.
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(s->ImageAtPos(108 * c + 4, 20, true), -1);
    EXPECT_EQ(s->ImageAtPos(108 * c + 8, 8, true), c);
    EXPECT_EQ(s->ImageAtPos(108 * c + 107, 107, true), c);
    EXPECT_EQ(s->ImageAtPos(108 * c + 108, 50, true), -1);
    EXPECT_EQ(s->ImageAtPos(108 * c + 50, 7, true), -1);
    EXPECT_EQ(s->ImageAtPos(108 * c + 50, 108, true), -1);
  }
  EXPECT_EQ(s->ImageAtPos(108 * 5 + 30, 20, true), -1);
}

TEST_F(StripSelect, HitTestMirrorsTheColumnsInRightToLeftOrder) {
  w.Append(3);
  s->SetRightToLeftReading(true);
  struct Case {
    int gridWidth, zoom, outer;
  } cases[] = {{0, 100, 108}, {10, 100, 108}, {30, 29, 37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gridWidth);
    s->SetZoom(c.zoom);
    s->SetGridWidth(c.gridWidth);
    const int cell = c.outer - 8;
    for (int i = 0; i < 3; ++i) {
      s->SetSelectedImage(i);  // scrolled into view
      const int left = s->ImageX(i) - s->ViewX();
      for (const int x : {left, left + cell / 2, left + cell - 1})
        for (const int y : {8, 8 + cell - 1}) {
          EXPECT_EQ(s->ImageAtPos(x, y, false), i) << x << "," << y;
          EXPECT_EQ(s->ImageAtPos(x, y, true), i) << x << "," << y;
        }
    }
    // The empty columns on the left belong to no entry.
    s->SetViewX(0);
    if (c.gridWidth != 0) {
      EXPECT_EQ(s->ImageAtPos(c.outer / 2, 20, false), -1);
    }
  }
}

TEST_F(StripSelect, HitTestInClientCoordinatesFollowsTheScrollPosition) {
  w.Append(20);
  s->SetViewX(300);
  ASSERT_EQ(s->ViewX(), 300);
  EXPECT_EQ(s->ImageAtPos(0, 20, false), 2);           // view x 300: slot 2
  EXPECT_EQ(s->ImageAtPosEx(300, 20, false, false), 2);  // view coordinates given
  EXPECT_EQ(s->ImageAtPos(24 + 8, 20, true), 3);       // view x 332 = cell 3's left edge
  int seen = -2;
  s->OnImageAtPos = [&](TObject*, int& idx, int, int) {
    seen = idx;
    idx = 7;
  };
  EXPECT_EQ(s->DoImageAtPos(0, 20, true, false), 7);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(s->ImageAtPos(0, 20, false), 2);  // no event without Do
}

TEST_F(StripSelect, HitTestOnAnEmptyView) {
  EXPECT_EQ(s->ImageAtPos(10, 10, false), -1);
  EXPECT_EQ(s->ImageAtPos(10, 10, true), -1);
  EXPECT_EQ(s->ImageAtGridPos(0, 3), 3);  // fewer entries: the position itself
}

TEST_F(StripSelect, StepIndex) {
  EXPECT_EQ(s->StepIndex(0, +1, 1), -1);
  w.Append(5);
  struct Case {
    int start, dir, steps, expected;
  } cases[] = {
      {4, +1, 1, 4},       {-1, +1, 1, 0}, {0, -1, 1, 0},       {0, -1, 0, 0},
      {INT_MAX, +1, 0, 4}, {2, +1, 2, 4},  {2, +1, 3, 2},       {3, -1, 3, 0},
      {1, -1, 5, 1},       {9, -1, 1, 3},  {INT_MAX, +1, 1, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s->StepIndex(c.start, c.dir, c.steps), c.expected)
        << c.start << " " << c.dir << " " << c.steps;
}

TEST_F(StripSelect, SelectedImageFromCodeScrollsWithoutUserEvents) {
  w.Append(20);
  EXPECT_EQ(s->SelectedImage(), 19);
  EXPECT_GT(s->ViewX(), 0);  // the appends scrolled to the end
  EventLog log(s);
  s->SetSelectedImage(0);
  EXPECT_EQ(s->SelectedImage(), 0);
  EXPECT_EQ(s->ViewX(), 0);
  EXPECT_EQ(log.items, Strings{"selchanged"});

  log.Clear();
  s->SetSelectedImage(0);  // already selected
  s->SetSelectedImage(20);  // out of range
  s->SetSelectedImage(-2);
  EXPECT_TRUE(log.items.empty());
  EXPECT_EQ(s->SelectedImage(), 0);

  s->SetSelectedImage(-1);
  EXPECT_EQ(s->SelectedImage(), -1);
  EXPECT_EQ(log.items, Strings{"selchanged"});
}

TEST_F(StripSelect, SelectedImageOnAnEmptyStripDoesNothing) {
  EventLog log(s);
  s->SetSelectedImage(0);
  EXPECT_EQ(s->SelectedImage(), -1);
  EXPECT_TRUE(log.items.empty());
}

TEST_F(StripSelect, EnsureSelectedVisible) {
  w.Append(20);
  s->SetSelectedImage(0);
  ASSERT_EQ(s->ViewX(), 0);
  const int cw = s->ClientWidth();
  // The first cell cut off at the right edge.
  int cut = 0;
  while (cut < 19 && s->ImageX(cut) + 100 <= cw) ++cut;
  ASSERT_GT(s->ImageX(cut) + 100, cw);
  s->SetSelectedImage(cut);
  EXPECT_EQ(s->ViewX(), s->ImageX(cut) + 100 - cw);
  // Column 0 scrolls fully back, margin included.
  s->SetViewX(50);
  s->SetSelectedImage(0);
  EXPECT_EQ(s->ViewX(), 0);
  // A visible cell does not move the view.
  s->SetViewX(40);
  s->SetSelectedImage(2);
  EXPECT_EQ(s->ViewX(), 40);
}

TEST_F(StripSelect, SetViewXYLimitsAndIgnoresTheUnchangedMark) {
  w.Append(20);
  std::vector<std::pair<int, double>> changing;
  s->OnViewChanging = [&](TObject*, int c, double v) { changing.emplace_back(c, v); };
  EventLog log(s);
  s->SetViewX(0);
  changing.clear();
  s->SetViewXY(PW_VIEWXY_UNCHANGED, PW_VIEWXY_UNCHANGED);
  EXPECT_TRUE(changing.empty());
  EXPECT_EQ(s->ViewX(), 0);

  s->SetViewXY(1000000, PW_VIEWXY_UNCHANGED);
  const int maxX = s->VirtualWidth() - s->ClientWidth();
  EXPECT_EQ(s->ViewX(), maxX);
  EXPECT_EQ(maxX, 8 + 108 * 20 - s->ClientWidth());
  EXPECT_EQ(changing, (std::vector<std::pair<int, double>>{{0, 1000000.0}}));
  // The scroll bar's thumb follows, in units of 0..65,535.
  ASSERT_TRUE(s->ScrollBarVisible(sbHorizontal));
  const double pixelsPerUnit = (s->ClientWidth() + maxX - 1) / 65535.0;
  const TScrollInfo bar = s->GetScrollInfo(sbHorizontal);
  EXPECT_EQ(bar.Max, 65535);
  EXPECT_EQ(bar.Page, static_cast<int>(s->ClientWidth() / pixelsPerUnit));
  EXPECT_EQ(bar.Pos, bar.Max - bar.Page + 1);  // the end of the range
  s->SetViewX(500);
  EXPECT_EQ(s->GetScrollInfo(sbHorizontal).Pos, static_cast<int>(500 / pixelsPerUnit));
  s->SetViewX(maxX);
  s->SetViewXY(-50, 400);
  EXPECT_EQ(s->ViewX(), 0);
  EXPECT_EQ(s->ViewY(), 0);  // one row: nothing to scroll vertically
  EXPECT_TRUE(log.Only("viewchange").empty());  // code never raises OnViewChange
}

TEST_F(StripSelect, HorizontalScrollCommands) {
  w.Append(20);
  s->SetViewX(0);
  EventLog log(s);
  EXPECT_TRUE(s->DoHScroll(pwscLineDown, 0));
  EXPECT_EQ(s->ViewX(), 108);
  EXPECT_EQ(log.items, (Strings{"viewchange 0", "after 5"}));
  EXPECT_TRUE(s->DoHScroll(pwscLineUp, 0));
  EXPECT_EQ(s->ViewX(), 0);
  EXPECT_FALSE(s->DoHScroll(pwscLineUp, 0));
  EXPECT_TRUE(s->DoHScroll(pwscPageDown, 0));
  EXPECT_EQ(s->ViewX(), s->ClientWidth());
  EXPECT_TRUE(s->DoHScroll(pwscPosition, 250));
  EXPECT_EQ(s->ViewX(), 250);
  EXPECT_FALSE(s->DoHScroll(pwscEndScroll, 0));
  EXPECT_TRUE(s->DoHScroll(pwscBottom, 0));
  const int maxX = s->ViewX();
  EXPECT_EQ(maxX, s->VirtualWidth() - s->ClientWidth());
  log.Clear();
  EXPECT_FALSE(s->DoHScroll(pwscLineDown, 0));
  EXPECT_TRUE(log.items.empty());
  EXPECT_TRUE(s->DoHScroll(pwscTop, 0));
  EXPECT_EQ(s->ViewX(), 0);

  s->HScrollBarParams()->LineStep = 10;
  EXPECT_TRUE(s->DoHScroll(pwscLineDown, 0));
  EXPECT_EQ(s->ViewX(), 10);
  EXPECT_FALSE(s->DoVScroll(pwscLineDown, 0));  // one row: no vertical range
}

TEST_F(StripSelect, SeekStepsAndCanBeRefused) {
  w.Append(5);
  s->SetSelectedImage(2);
  EXPECT_EQ(s->Seek(pwioSeekNext), 3);
  EXPECT_EQ(s->SelectedImage(), 3);
  EXPECT_EQ(s->Seek(pwioSeekFirst), 0);
  EXPECT_EQ(s->Seek(pwioSeekPrior), 0);
  EXPECT_EQ(s->Seek(pwioSeekLast), 4);
  std::vector<int> asked;
  s->OnSelectionChanging = [&](TObject*, int idx, bool& allow) {
    asked.push_back(idx);
    allow = false;
  };
  EXPECT_EQ(s->Seek(pwioSeekFirst), -1);
  EXPECT_EQ(s->SelectedImage(), 4);
  EXPECT_EQ(asked, std::vector<int>{0});
}

TEST_F(StripSelect, DeselectSelectImageAndToggle) {
  w.Append(4);
  s->SetSelectedImage(1);
  EventLog log(s);
  EXPECT_TRUE(s->IsSelected(1));
  EXPECT_FALSE(s->IsSelected(2));
  s->Deselect(1);
  EXPECT_EQ(s->SelectedImage(), -1);
  EXPECT_TRUE(s->IsSelected(-1));  // nothing selected: -1 counts as selected
  EXPECT_EQ(log.items, Strings{"selchanged"});  // no user action: no OnImageDeselect
  log.Clear();
  s->SelectImage(3);
  EXPECT_EQ(s->SelectedImage(), 3);
  EXPECT_EQ(log.items, Strings{"selchanged"});
  s->ToggleSelectImage(3);
  EXPECT_EQ(s->SelectedImage(), -1);
  s->ToggleSelectImage(2);
  EXPECT_EQ(s->SelectedImage(), 2);
  log.Clear();
  s->ToggleSelectImage(-1);
  s->ToggleSelectImage(9);
  s->UnselectImage(-1);
  s->SelectImage(9);
  s->Deselect(9);
  EXPECT_TRUE(log.items.empty());
  EXPECT_EQ(s->SelectedImage(), 2);
}

TEST_F(StripSelect, SelectingDuringAUserActionRaisesTheUserEvents) {
  w.Append(20);
  s->SetSelectedImage(0);
  EventLog log(s);
  // A scroll command is a user action, and so is a handler running inside it; selecting the
  // selected entry again raises OnImageSelect again.
  s->OnViewChange = [&](TObject*, int) {
    s->InternalSelect(2, true);
    s->InternalSelect(2, true);
  };
  EXPECT_TRUE(s->DoHScroll(pwscLineDown, 0));
  EXPECT_EQ(log.Only("select"), (Strings{"select 2", "select 2"}));
  log.Clear();
  s->InternalSelect(3, true);
  EXPECT_EQ(s->SelectedImage(), 3);
  EXPECT_TRUE(log.Only("select").empty());
}

}  // namespace
