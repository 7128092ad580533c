// Mouse, keyboard, wheel, scroll-bar and focus input of the strip, driven by synthetic platform
// events on a real offscreen window holding the one-row test strip (outer cells 108 wide, cells
// at x = 8 + 108 c, 100 wide, single selection).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "mview_test_util.h"
#include "platform/testsupport/pw_testhooks.h"

using namespace mviewtest;

namespace {

using Strings = std::vector<std::string>;
constexpr int kOuter = 108;

// Left edge of cell c in client coordinates, valid while ViewX is 0: cell 3 starts at 8 + 3 * 108
// = 332. The 8 pixels before it still belong to its outer cell.
int CellLeft(int c) { return 8 + kOuter * c; }

// Gives each test a fresh window with ten entries, 10 * 108 = 1080 pixels of cells in a strip 690
// wide, so that the row can scroll. Tests that check events call Log() first and then compare what
// Take() returns.
class StripInput : public ::testing::Test {
protected:
  void SetUp() override {
    w.Append(10);
    Reset();
  }
  // Nothing selected, scrolled to the start, nothing pending.
  void Reset() {
    // Reset also runs in the middle of tests. A failed ASSERT leaves only this function, but when
    // SetUp called it, the test body is skipped as well.
    s->SetSelectedImage(-1);
    s->SetViewX(0);
    Pump();
    ASSERT_EQ(s->ViewX(), 0);
    ASSERT_EQ(s->SelectedImage(), -1);
  }
  // EventLog has no handler for OnSelectionChanging, so it is added here. It writes to the same
  // list, which keeps "changing" in its true place among the other events, and it leaves the allow
  // flag as it came.
  void Log() {
    log = std::make_unique<EventLog>(s);
    s->OnSelectionChanging = [this](TObject*, int i, bool&) {
      log->items.push_back("changing " + std::to_string(i));
    };
  }
  // Empties the log as it reads it, so each comparison covers just the events since the previous
  // Take() or Clear().
  Strings Take() {
    Strings r = log->items;
    log->Clear();
    return r;
  }
  // The send helpers return void because ASSERT_TRUE needs that. Tests look at the strip right
  // after them, without Pump(); only repaints have to be pumped.
  void Press(int x, int y, TMouseButton b = mbLeft, TShiftState sh = 0) {
    ASSERT_TRUE(PWSendMouse(s, pwmaPress, b, sh, x, y));
  }
  void Release(int x, int y, TMouseButton b = mbLeft, TShiftState sh = 0) {
    ASSERT_TRUE(PWSendMouse(s, pwmaRelease, b, sh, x, y));
  }
  // A whole keystroke. For an arrow key the tests expect one "after 2" and two "after 3" from the
  // press and release together.
  void Key(int vk, TShiftState sh = 0) {
    ASSERT_TRUE(PWSendKey(s, vk, sh, true));
    ASSERT_TRUE(PWSendKey(s, vk, sh, false));
  }
  // The pointer is always at (300, 50), inside cell 2 when the row is not scrolled. A negative
  // delta moves towards later entries.
  void Wheel(int delta, TShiftState sh = 0) { ASSERT_TRUE(PWSendWheel(s, delta, sh, 300, 50)); }
  // The log goes first, while the strip still exists to have its handlers removed. The
  // OnSelectionChanging handler uses log, so it must not stay behind without it.
  void TearDown() override {
    log.reset();
    s->OnSelectionChanging = nullptr;
  }

  // The order of these members matters: s is initialized from w, and log, declared last, is
  // destroyed before the window.
  StripWindow w;
  TPixwellMView* s = w.strip;
  std::unique_ptr<EventLog> log;
};

// ---------------------------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------------------------
TEST_F(StripInput, ClickInAnyColumnSelectsThatEntryOnThePressOnly) {
  const int cw = s->ClientWidth(), ch = s->ClientHeight();
  Log();
  // Slot 6 is cut off at the right edge: its entry is selected without scrolling. Right to
  // left, the ten entries run from slot 9 (entry 0) to slot 0 (entry 9).
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    s->SetRightToLeftReading(rtl);
    // For each slot the clicks fall on its first pixel, in the gap before the cell, inside the
    // cell and on the last pixel before the next slot. Slot 6 starts at 648, so its clicks at 708
    // and 755 lie outside the strip and are skipped.
    for (int c = 0; c <= 6; ++c)
      for (const int x : {kOuter * c, kOuter * c + 4, kOuter * c + 60, kOuter * c + 107}) {
        if (x >= cw) continue;
        for (const int y : {0, 60, ch - 1}) {
          // Each click needs an unselected entry, since a click on the selected one reports its
          // selection on release instead. Reset itself raises events, hence the Clear after it.
          Reset();
          log->Clear();
          Press(x, y);
          // Ten entries in reverse: slot 2 shows entry 9 - 2 = 7.
          const int idx = rtl ? 9 - c : c;
          const std::string n = std::to_string(idx);
          EXPECT_EQ(Take(), (Strings{"changing " + n, "select " + n, "selchanged", "after 0"}))
              << x << "," << y;
          Release(x, y);
          EXPECT_EQ(Take(), (Strings{"after 1"}));
          EXPECT_EQ(s->SelectedImage(), idx);
          EXPECT_EQ(s->ViewX(), 0);
        }
      }
  }
}

TEST_F(StripInput, ClickOnTheSelectedEntrySelectsItAgainOnRelease) {
  Press(CellLeft(3) + 50, 50);
  Release(CellLeft(3) + 50, 50);
  Log();
  Press(CellLeft(3) + 20, 50);
  // The press asks OnSelectionChanging but selects nothing yet. The release asks again and then
  // reports the selection, although the entry stays the same.
  EXPECT_EQ(Take(), (Strings{"changing 3", "after 0"}));
  Release(CellLeft(3) + 20, 50);
  EXPECT_EQ(Take(), (Strings{"changing 3", "select 3", "selchanged", "after 1"}));
}

TEST_F(StripInput, ClickBeyondTheLastEntryAndTheBoundsRule) {
  StripWindow few;
  few.Append(3);
  TPixwellMView* f = few.strip;
  // Three entries end at 3 * 108 = 324, so x = 600 is in the empty part of the strip. Such a click
  // takes the last entry.
  PWSendMouse(f, pwmaPress, mbLeft, 0, 600, 40);
  PWSendMouse(f, pwmaRelease, mbLeft, 0, 600, 40);
  EXPECT_EQ(f->SelectedImage(), 2);
  f->SetSelectedImage(-1);
  // With this option a click counts only within the cell itself. The clicks at 108 c + 4 fall in
  // the 8-pixel gap before cell c and select nothing, while the first pixel column of cell 1, x =
  // 116, selects it.
  f->SetCheckThumbBoundsOnSelect(true);
  for (int c = 0; c < 3; ++c) {
    PWSendMouse(f, pwmaPress, mbLeft, 0, kOuter * c + 4, 40);
    PWSendMouse(f, pwmaRelease, mbLeft, 0, kOuter * c + 4, 40);
    EXPECT_EQ(f->SelectedImage(), -1);
  }
  PWSendMouse(f, pwmaPress, mbLeft, 0, CellLeft(1), 8);
  PWSendMouse(f, pwmaRelease, mbLeft, 0, CellLeft(1), 8);
  EXPECT_EQ(f->SelectedImage(), 1);
}

TEST_F(StripInput, RightAndMiddleClicksSelectNothing) {
  Log();
  for (const TMouseButton b : {mbRight, mbMiddle}) {
    Press(CellLeft(2) + 50, 50, b);
    Release(CellLeft(2) + 50, 50, b);
  }
  EXPECT_EQ(s->SelectedImage(), -1);
  // The after events come for these buttons too, one for the press and one for the release; no
  // selection is even asked for.
  EXPECT_EQ(Take(), (Strings{"after 0", "after 1", "after 0", "after 1"}));
}

TEST_F(StripInput, DoubleClickSelectsOnce) {
  Log();
  int dbl = 0;
  s->OnDblClick = [&](TObject*) { ++dbl; };
  const int x = CellLeft(4) + 30, y = 60;
  Press(x, y);
  Release(x, y);
  // The double click takes the place of the second press. The release after it finds entry 4
  // already selected, yet must not select it again as a separate second click would.
  ASSERT_TRUE(PWSendMouse(s, pwmaDoubleClick, mbLeft, 0, x, y));
  Release(x, y);
  EXPECT_EQ(dbl, 1);
  EXPECT_EQ(log->Only("select"), (Strings{"select 4"}));
  EXPECT_EQ(log->Only("changing"), (Strings{"changing 4"}));
  EXPECT_EQ(s->SelectedImage(), 4);
}

TEST_F(StripInput, ExceptionsInHandlersEndTheUserActionAndStillRaiseAfterEvent) {
  Log();
  // Takes the place of the log's own handler, so "select" is not recorded from here on.
  s->OnImageSelect = [](TObject*, int) { throw std::runtime_error("handler"); };
  // The methods are called directly, not through the synthetic events, so that the exception comes
  // straight back to EXPECT_THROW.
  EXPECT_THROW(s->MouseDown(mbLeft, 0, CellLeft(2) + 10, 40), std::runtime_error);
  EXPECT_EQ(log->Only("after"), (Strings{"after 0"}));
  s->MouseUp(mbLeft, 0, CellLeft(2) + 10, 40);
  s->OnSelectionChanging = [](TObject*, int, bool&) { throw std::runtime_error("changing"); };
  EXPECT_THROW(s->MouseDown(mbLeft, 0, CellLeft(2) + 10, 40), std::runtime_error);
  EXPECT_THROW(s->MouseUp(mbLeft, 0, CellLeft(2) + 10, 40), std::runtime_error);
  uint16_t right = VK_RIGHT;
  EXPECT_THROW(s->KeyDown(right, 0), std::runtime_error);
  // In order: the press and release around the first exception, then the press, release and key
  // press that each threw.
  EXPECT_EQ(log->Only("after"), (Strings{"after 0", "after 1", "after 0", "after 1", "after 2"}));
  // No user action is left behind: selecting from code raises no OnImageSelect.
  s->OnSelectionChanging = nullptr;
  log = std::make_unique<EventLog>(s);
  s->SetSelectedImage(5);
  EXPECT_EQ(s->SelectedImage(), 5);
  EXPECT_TRUE(log->Only("select").empty());
}

// ---------------------------------------------------------------------------------------------
// Hover
// ---------------------------------------------------------------------------------------------
TEST_F(StripInput, HoverFromCellTwoToThreeRepaintsExactlyThoseCells) {
  std::set<int> drawn;
  // The handler refers to a local set, so it is removed again before the test returns; the strip
  // outlives the test body.
  s->OnBeforeImageDraw = [&](TObject*, int idx, int, int, TCanvas*) { drawn.insert(idx); };
  auto move = [&](int x, int y) { ASSERT_TRUE(PWSendMouse(s, pwmaMove, mbLeft, 0, x, y)); };
  move(CellLeft(2) + 30, 50);  // sets the reference point only
  Pump();
  EXPECT_EQ(s->HoverIdx(), -1);
  move(CellLeft(2) + 45, 50);  // more than 10 pixels away: cell 2 is hovered
  EXPECT_EQ(s->HoverIdx(), 2);
  Pump();
  // Forgets the paint that showed cell 2 as hovered, so that only the change from 2 to 3 is
  // counted.
  drawn.clear();
  move(CellLeft(3) + 45, 50);
  EXPECT_EQ(s->HoverIdx(), 3);
  Pump();
  // Cell 2 loses the hover look and cell 3 gains it; the other visible cells must not be drawn.
  EXPECT_EQ(drawn, (std::set<int>{2, 3}));
  // Moving inside the cell repaints nothing.
  drawn.clear();
  move(CellLeft(3) + 60, 70);
  Pump();
  EXPECT_TRUE(drawn.empty());
  // Leaving the control repaints the hover cell.
  s->MouseLeave();
  EXPECT_EQ(s->HoverIdx(), -1);
  Pump();
  EXPECT_EQ(drawn, (std::set<int>{3}));
  s->OnBeforeImageDraw = nullptr;
}

TEST_F(StripInput, HoverWaitsForARealMoveAfterKeyboardNavigation) {
  auto move = [&](int x, int y) { ASSERT_TRUE(PWSendMouse(s, pwmaMove, mbLeft, 0, x, y)); };
  move(CellLeft(1) + 20, 50);
  move(CellLeft(1) + 40, 50);
  ASSERT_EQ(s->HoverIdx(), 1);
  // Navigating by key drops both the hover cell and the stored pointer position, so that a pointer
  // merely resting on the strip does not take the hover back.
  Key(VK_RIGHT);
  EXPECT_EQ(s->HoverIdx(), -1);
  EXPECT_EQ(s->HoverLastPos().X, -1);
  move(CellLeft(1) + 45, 50);  // a new reference point
  move(CellLeft(1) + 52, 55);  // within 10 pixels of it
  EXPECT_EQ(s->HoverIdx(), -1);
  // 15 pixels to the right of the reference point at CellLeft(1) + 45, and so past the limit that
  // the move before, 7 across and 5 down, stayed within.
  move(CellLeft(1) + 60, 55);
  EXPECT_EQ(s->HoverIdx(), 1);
  // Once the pointer really moved, coming back near the reference point still follows it.
  move(CellLeft(3) + 10, 55);
  EXPECT_EQ(s->HoverIdx(), 3);
  // Only 2 pixels each way from the reference point. The distance no longer matters once the limit
  // has been passed.
  move(CellLeft(1) + 47, 52);
  EXPECT_EQ(s->HoverIdx(), 1);
}

TEST_F(StripInput, NarrowSpacingRepaintsTheWholeControlOnHover) {
  s->SetHorizBorder(1);
  Pump();
  std::set<int> drawn;
  s->OnBeforeImageDraw = [&](TObject*, int idx, int, int, TCanvas*) { drawn.insert(idx); };
  PWSendMouse(s, pwmaMove, mbLeft, 0, 20, 50);
  PWSendMouse(s, pwmaMove, mbLeft, 0, 40, 50);
  Pump();
  drawn.clear();
  PWSendMouse(s, pwmaMove, mbLeft, 0, 150, 50);
  Pump();
  // Repainting just the old and the new hover cell would give 2 at most, so a larger number shows
  // that more was redrawn.
  EXPECT_GT(drawn.size(), 2u);
  s->OnBeforeImageDraw = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Keyboard
// ---------------------------------------------------------------------------------------------
TEST_F(StripInput, ArrowsHomeAndEndMoveTheSelectionAndScrollItIntoView) {
  const int cw = s->ClientWidth();
  Log();
  Key(VK_LEFT);  // nothing selected: nothing moves
  EXPECT_EQ(s->SelectedImage(), -1);
  // One view change is reported although neither the selection nor the view moved.
  EXPECT_EQ(Take(), (Strings{"viewchange 0", "after 2", "after 3", "after 3"}));
  Key(VK_RIGHT);
  EXPECT_EQ(s->SelectedImage(), 0);
  EXPECT_EQ(Take(), (Strings{"changing 0", "select 0", "selchanged", "viewchange 0", "after 2",
                             "after 3", "after 3"}));
  for (int i = 1; i <= 5; ++i) Key(VK_RIGHT);
  EXPECT_EQ(s->SelectedImage(), 5);
  // The outer cell of entry 5 ends at 6 * 108 = 648, within the strip; that of entry 6 would end
  // at 756.
  EXPECT_EQ(s->ViewX(), 0);  // entry 5 is still entirely visible
  Key(VK_RIGHT);             // entry 6 is cut off: its outer cell ends at the right edge
  EXPECT_EQ(s->SelectedImage(), 6);
  // Scrolls no further than needed: for a client width of 690 that is 756 - 690 = 66.
  EXPECT_EQ(s->ViewX(), s->ImageX(6) + kOuter - cw);
  Key(VK_END);
  EXPECT_EQ(s->SelectedImage(), 9);
  EXPECT_EQ(s->ViewX(), s->MaximumViewX());
  EXPECT_EQ(s->ViewX(), s->ImageX(9) + kOuter - cw);
  log->Clear();
  Key(VK_RIGHT);  // on the last entry: no selection, still a view change
  EXPECT_EQ(s->SelectedImage(), 9);
  // The handler is asked about entry 9 once more, but neither "select" nor "selchanged" follows.
  EXPECT_EQ(Take(), (Strings{"changing 9", "viewchange 0", "after 2", "after 3", "after 3"}));
  Key(VK_LEFT);
  EXPECT_EQ(s->SelectedImage(), 8);
  Key(VK_HOME);
  EXPECT_EQ(s->SelectedImage(), 0);
  EXPECT_EQ(s->ViewX(), 0);
  // One row: Up and Down step like Left and Right; pages cannot move.
  Key(VK_DOWN);
  EXPECT_EQ(s->SelectedImage(), 1);
  Key(VK_UP);
  EXPECT_EQ(s->SelectedImage(), 0);
  Key(VK_NEXT);
  Key(VK_PRIOR);
  EXPECT_EQ(s->SelectedImage(), 0);
}

TEST_F(StripInput, ArrowsHomeAndEndInRightToLeftOrderKeepTheSelectionInView) {
  s->SetRightToLeftReading(true);
  Reset();
  // Entry 0 is at the right end, out of view; Left steps towards the later entries.
  struct Step {
    // The keys run in sequence, each starting from the selection the one before left. The first
    // starts with nothing selected, where Left now picks entry 0, as Right does in left-to-right
    // order.
    int key, selected;
  } steps[] = {{VK_LEFT, 0}, {VK_LEFT, 1}, {VK_END, 9}, {VK_RIGHT, 8}, {VK_HOME, 0}};
  for (const Step& st : steps) {
    Key(st.key);
    EXPECT_EQ(s->SelectedImage(), st.selected) << st.key;
    EXPECT_EQ(s->GetImageVisibility(st.selected), 2) << st.key;
  }
}

TEST_F(StripInput, ShiftEndWithSingleSelectionSelectsEachEntryInTurn) {
  s->SetSelectedImage(3);
  Log();
  Key(VK_END, ssShift);
  // Without multiple selection there is no range to extend, so Shift+End walks from 3 to 9 and
  // reports every entry on the way. ShiftStartIdx stays at the entry where the walk began.
  EXPECT_EQ(log->Only("select"),
            (Strings{"select 4", "select 5", "select 6", "select 7", "select 8", "select 9"}));
  EXPECT_EQ(s->SelectedImage(), 9);
  EXPECT_EQ(s->ShiftStartIdx(), 3);
}

TEST_F(StripInput, RefusedSelectionChangeKeepsTheSelection) {
  s->SetSelectedImage(2);
  Log();
  // Replaces the handler that Log() installed, so no "changing" items appear below.
  s->OnSelectionChanging = [](TObject*, int, bool& allow) { allow = false; };
  Key(VK_RIGHT);
  Press(CellLeft(5) + 10, 50);
  Release(CellLeft(5) + 10, 50);
  EXPECT_EQ(s->SelectedImage(), 2);
  EXPECT_TRUE(log->Only("select").empty());
  // A refusal holds back the selection events only: the key still gives its three after events and
  // the click its two.
  EXPECT_EQ(log->Only("after"), (Strings{"after 2", "after 3", "after 3", "after 0", "after 1"}));
}

TEST_F(StripInput, ZoomShortcutsAndTheirPresets) {
  Key(VK_OEM_PLUS, ssCtrl);
  EXPECT_EQ(s->Zoom(), 150);
  Key('0', ssCtrl);
  EXPECT_EQ(s->Zoom(), 100);
  Key(VK_OEM_MINUS, ssCtrl);
  EXPECT_EQ(s->Zoom(), 75);
  // A refused shortcut is no shortcut.
  std::vector<TShortCut> asked;
  s->OnKeyboardShortcut = [&](TObject*, TShortCut sc, bool& allow) {
    asked.push_back(sc);
    allow = false;
  };
  Key(VK_OEM_PLUS, ssCtrl);
  EXPECT_EQ(s->Zoom(), 75);
  // One question for the whole keystroke: the release does not ask again.
  EXPECT_EQ(asked, (std::vector<TShortCut>{16571}));
  s->OnKeyboardShortcut = nullptr;

  std::vector<double> in, out;
  // Both loops feed each result into the next step and end on reaching 1000 or 1. A ZoomStep that
  // stopped short of these would keep them running for ever.
  for (double z = 100; z < 1000;) in.push_back(z = TPWCustomMView::ZoomStep(true, z));
  for (double z = 100; z > 1;) out.push_back(z = TPWCustomMView::ZoomStep(false, z));
  EXPECT_EQ(in, (std::vector<double>{150, 200, 300, 400, 500, 750, 1000}));
  EXPECT_EQ(out, (std::vector<double>{75, 50, 33, 25, 10, 5, 1}));
  // A zoom between two presets goes to the nearest one in the direction asked for: 600 lies
  // between 500 and 750. Below the lowest preset, 0.5 steps in to 1.
  EXPECT_EQ(TPWCustomMView::ZoomStep(true, 600), 750);
  EXPECT_EQ(TPWCustomMView::ZoomStep(false, 600), 500);
  EXPECT_EQ(TPWCustomMView::ZoomStep(false, 1), 1);
  EXPECT_EQ(TPWCustomMView::ZoomStep(true, 0.5), 1);
}

TEST_F(StripInput, LetterNavigationByFileName) {
  StripWindow few;
  few.Append(3);
  TPixwellMView* f = few.strip;
  f->SetImageFileName(0, "/photos/b.jpg");
  f->SetImageFileName(1, "/photos/a.jpg");
  f->SetImageFileName(2, "/photos/B2.jpg");
  // Adds the option to those already set, so that the other keys keep working as before.
  f->SetKeyInteract(f->KeyInteract() | mkiLetterNavigation);
  int beeps = 0;
  SetMessageBeepHook([&](unsigned type) {
    EXPECT_EQ(type, MB_ICONWARNING);
    ++beeps;
  });
  f->SetSelectedImage(0);
  PWSendKey(f, 'B', 0, true);
  // The search moves on from the selected entry: from b.jpg at 0 it reaches B2.jpg at 2.
  EXPECT_EQ(f->SelectedImage(), 2);
  EXPECT_EQ(beeps, 0);
  PWSendKey(f, 'C', 0, true);
  // No name starts with C: the selection stays and the user hears a beep.
  EXPECT_EQ(f->SelectedImage(), 2);
  EXPECT_EQ(beeps, 1);
  PWSendKey(f, 'A', ssCtrl, true);  // a modifier: no letter navigation
  EXPECT_EQ(f->SelectedImage(), 2);
  f->SetSelectedImage(-1);
  EXPECT_FALSE(f->SelectSeek('Z'));
  EXPECT_TRUE(f->SelectSeek('a'));
  EXPECT_EQ(f->SelectedImage(), 1);
  // The hook refers to the local counter and is not tied to the strip, so it has to be removed
  // here.
  SetMessageBeepHook(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Wheel and scroll bars
// ---------------------------------------------------------------------------------------------
TEST_F(StripInput, WheelScrollsTheRowByOneCellPerNotch) {
  s->SetSelectedImage(1);
  s->SetViewX(0);
  Log();
  Wheel(-120);  // towards the user: later entries
  EXPECT_EQ(s->ViewX(), kOuter);
  Wheel(-120);
  EXPECT_EQ(s->ViewX(), 2 * kOuter);
  Wheel(120);
  EXPECT_EQ(s->ViewX(), kOuter);
  EXPECT_EQ(Take(), (Strings{"viewchange 0", "viewchange 0", "viewchange 0"}));
  // Eight notches from 108 would reach 9 * 108 = 972, past the end of the scroll range, so the
  // view has to stop at MaximumViewX. The way back stops at 0 likewise.
  for (int i = 0; i < 8; ++i) Wheel(-120);
  EXPECT_EQ(s->ViewX(), s->MaximumViewX());
  for (int i = 0; i < 8; ++i) Wheel(120);
  EXPECT_EQ(s->ViewX(), 0);
  EXPECT_EQ(s->SelectedImage(), 1);
  EXPECT_TRUE(log->Only("select").empty());

  // Absurd step sizes scroll to an end; nothing overflows.
  s->MouseWheelParams()->Value = -1e300;
  Wheel(120);
  EXPECT_EQ(s->ViewX(), s->MaximumViewX());
  s->MouseWheelParams()->Variation = pwmwAbsolute;
  Wheel(-120);
  EXPECT_EQ(s->ViewX(), 0);
  *s->MouseWheelParams() = TPWMouseWheelParams{};
  s->MouseWheelParams()->Action = pwmwVScroll;
}

TEST_F(StripInput, CodeInTheProgramsWheelHandlerIsNoUserAction) {
  // The program's OnMouseWheel selects by code: no OnImageSelect as for a click. A notch it
  // leaves unhandled then scrolls as the user's; one it takes does nothing more.
  Log();
  for (bool handled : {false, true}) {
    // Clears the selection between the rounds, as selecting entry 0 must be a real change each
    // time to raise "selchanged".
    Reset();
    s->OnMouseWheel = [&](TObject*, TShiftState, int, TPoint, bool& Handled) {
      s->SetSelectedImage(0);
      Handled = handled;
    };
    log->Clear();
    Wheel(-120);
    EXPECT_EQ(s->SelectedImage(), 0);
    EXPECT_EQ(s->ViewX(), handled ? 0 : kOuter);
    // Selecting by code raises neither "changing" nor "select". The view change comes only in the
    // round where the strip scrolls.
    EXPECT_EQ(Take(), handled ? Strings{"selchanged"} : (Strings{"selchanged", "viewchange 0"}))
        << "handled " << handled;
  }
  s->OnMouseWheel = nullptr;
}

TEST_F(StripInput, CtrlWheelZoomsAndTheZoomedRowScrollsVertically) {
  s->SetSelectedImage(1);
  std::vector<double> zin;
  s->OnZoomIn = [&](TObject*, double& z) { zin.push_back(z); };
  Log();
  Wheel(-120, ssCtrl);
  // The handler receives the zoom about to be set, one notch up from 100, not the current one.
  EXPECT_EQ(zin, (std::vector<double>{108}));
  EXPECT_EQ(s->Zoom(), 108);
  EXPECT_EQ(log->Only("viewchange"), (Strings{"viewchange 1"}));
  // Zoomed, the strip still has all ten entries in one row.
  EXPECT_EQ(s->CurrentGridWidth(), 10);
  const int vx = s->ViewX();
  Wheel(-120);
  // A plain notch no longer scrolls sideways as it does without zoom. Down stops stepping through
  // the entries as well, while Right still does.
  EXPECT_EQ(s->ViewX(), vx);
  EXPECT_EQ(s->ViewY(), 0);
  Key(VK_DOWN);
  EXPECT_EQ(s->SelectedImage(), 1);
  Key(VK_RIGHT);
  EXPECT_EQ(s->SelectedImage(), 2);
  // The handler may change the new zoom.
  s->OnZoomIn = [](TObject*, double& z) { z = 250; };
  Wheel(-120, ssCtrl);
  EXPECT_EQ(s->Zoom(), 250);
  s->OnZoomIn = nullptr;
}

TEST_F(StripInput, ScrollBarArrowsAndThumbTracking) {
  Log();
  ASSERT_TRUE(PWSendScroll(s, sbHorizontal, SB_LINEDOWN));
  EXPECT_EQ(s->ViewX(), kOuter);
  EXPECT_EQ(Take(), (Strings{"viewchange 0", "after 5"}));
  ASSERT_TRUE(PWSendScroll(s, sbHorizontal, SB_LINEUP));
  EXPECT_EQ(s->ViewX(), 0);
  ASSERT_TRUE(PWSendScroll(s, sbHorizontal, SB_BOTTOM));
  EXPECT_EQ(s->ViewX(), s->MaximumViewX());
  ASSERT_TRUE(PWSendScroll(s, sbHorizontal, SB_TOP));
  EXPECT_EQ(s->ViewX(), 0);

  // The thumb position is in 1/65535 of the scroll range plus the page.
  const double ratio = (s->ClientWidth() + s->MaximumViewX() - 1) / 65535.0;
  auto at = [&](int p) { return static_cast<int>(p * ratio); };
  ASSERT_TRUE(PWSendScroll(s, sbHorizontal, SB_THUMBTRACK, 6000));
  EXPECT_EQ(s->ViewX(), at(6000));
  ASSERT_TRUE(PWSendScroll(s, sbHorizontal, SB_THUMBTRACK, 12000));
  EXPECT_EQ(s->ViewX(), at(12000));
  ASSERT_TRUE(PWSendScroll(s, sbHorizontal, SB_THUMBPOSITION, 12000));
  EXPECT_EQ(s->ViewX(), at(12000));

  // Without tracking the view waits for the thumb to be let go: SB_THUMBTRACK changes nothing and
  // SB_THUMBPOSITION moves it.
  s->HScrollBarParams()->Tracking = false;
  ASSERT_TRUE(PWSendScroll(s, sbHorizontal, SB_THUMBTRACK, 3000));
  EXPECT_EQ(s->ViewX(), at(12000));
  ASSERT_TRUE(PWSendScroll(s, sbHorizontal, SB_THUMBPOSITION, 3000));
  EXPECT_EQ(s->ViewX(), at(3000));
}

TEST_F(StripInput, OtherInteractionSettings) {
  // Dragging scrolls with mmiScroll, and the release lands where the drag ended.
  s->SetMouseInteract(mmiScroll);
  Log();
  Press(400, 50);
  ASSERT_TRUE(PWSendMouse(s, pwmaMove, mbLeft, ssLeft, 300, 50));
  // The content follows the pointer: dragging 100 pixels to the left raises ViewX by 100.
  EXPECT_EQ(s->ViewX(), 100);
  Release(250, 50);
  // No move to 250 was sent, so the release itself has to apply the last 50 pixels.
  EXPECT_EQ(s->ViewX(), 150);
  EXPECT_EQ(s->SelectedImage(), -1);  // no mmiSelect: clicks do not select
  // One view change for the whole drag, although the view moved twice.
  EXPECT_EQ(log->Only("viewchange"), (Strings{"viewchange 0"}));
  s->SetMouseInteract(mmiSelect);

  // mkiScrollView: the keys scroll by cells without selecting.
  s->SetKeyInteract(mkiScrollView);
  Key(VK_RIGHT);
  EXPECT_EQ(s->ViewX(), 150 + kOuter);
  Key(VK_LEFT);
  Key(VK_LEFT);
  // From 258 two steps of 108 lead back to 42; the keys step by whole cells from wherever the drag
  // left the view.
  EXPECT_EQ(s->ViewX(), 150 - kOuter);
  EXPECT_EQ(s->SelectedImage(), -1);
  s->SetKeyInteract(mkiMoveSelected | mkiMiscellaneous);

  // The wheel can navigate instead of scrolling.
  s->MouseWheelParams()->Action = pwmwNavigate;
  s->SetSelectedImage(4);
  Wheel(-120);
  EXPECT_EQ(s->SelectedImage(), 5);
  Wheel(120);
  Wheel(120);
  EXPECT_EQ(s->SelectedImage(), 3);
  s->MouseWheelParams()->Action = pwmwNone;
  const int vx = s->ViewX();
  Wheel(-120);
  EXPECT_EQ(s->ViewX(), vx);

  // With pwmoSelectOnRightClick a right click on an unselected entry selects it.
  s->SetMultiSelectionOptions(pwmoSelectOnRightClick);
  // CellLeft holds for an unscrolled row only, and the steps above left the view elsewhere.
  s->SetViewX(0);
  Press(CellLeft(1) + 10, 40, mbRight);
  Release(CellLeft(1) + 10, 40, mbRight);
  EXPECT_EQ(s->SelectedImage(), 1);
}

// ---------------------------------------------------------------------------------------------
// Focus, special keys, the caption editor messages
// ---------------------------------------------------------------------------------------------
TEST_F(StripInput, FocusChangesRepaintOnlyWhenTheSelectionHidesWithoutFocus) {
  std::set<int> drawn;
  s->OnBeforeImageDraw = [&](TObject*, int idx, int, int, TCanvas*) { drawn.insert(idx); };
  EXPECT_TRUE(s->WantsSpecialKey(VK_LEFT));
  EXPECT_TRUE(s->WantsSpecialKey(VK_PRIOR));
  EXPECT_FALSE(s->WantsSpecialKey(VK_TAB));
  EXPECT_TRUE(s->TabStop());
  // Called directly, so the test does not depend on the window system moving the focus. The
  // selection looks the same with and without focus here, hence no repaint.
  s->DoExit();
  Pump();
  EXPECT_TRUE(drawn.empty());
  s->SetHideSelectionOnDefocus(true);
  // Lets any repaint caused by the option itself happen first, so that the count below belongs to
  // DoEnter alone.
  Pump();
  drawn.clear();
  s->DoEnter();
  Pump();
  // Entries 0 to 6: the last one starts at 6 * 108 = 648 and is cut off at the edge, but is drawn
  // too.
  EXPECT_EQ(drawn.size(), 7u);  // every visible cell
  s->OnBeforeImageDraw = nullptr;
}

// Records which entry the caption editor is asked for. The base method is not called, so no editor
// opens and takes the focus or input from the steps that follow.
class EditorProbe : public TPixwellMView {
public:
  using TPixwellMView::TPixwellMView;
  std::vector<int> opened;

protected:
  void ShowCaptionEditor(int idx, TPWMTextPos) override { opened.push_back(idx); }
};

TEST(StripCaptionEditor, SecondClickOrF2AsksForTheEditorButADoubleClickDoesNot) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 700, 200);
  // The form owns the strip and deletes it when the test ends.
  auto* v = new EditorProbe(&form);
  v->SetBounds(5, 20, 690, 143);
  v->SetParent(&form);
  v->SetEnableMultiSelect(true);
  v->SetDefaultTopText(pwdtFilename);
  form.Show();
  for (int i = 0; i < 3; ++i) {
    const int idx = v->AppendImage(40, 30, pw24RGB);
    v->SetImageFileName(idx, "/p/" + std::to_string(i) + ".jpg");
  }
  v->Deselect(-1);
  Pump();
  auto click = [&](int x) {
    PWSendMouse(v, pwmaPress, mbLeft, 0, x, 50);
    PWSendMouse(v, pwmaRelease, mbLeft, 0, x, 50);
  };
  const int x = 4 + 104 + 30;  // entry 1 (default geometry)
  click(x);
  ASSERT_EQ(v->SelectedImage(), 1);
  ASSERT_EQ(v->MultiSelectedImagesCount(), 1);
  // The request for the editor may come with a delay, so events are delivered for 350 ms before
  // the list is checked, here and after each later click.
  Pump(350);
  EXPECT_TRUE(v->opened.empty());  // the first click only selects
  click(x);
  Pump(350);
  EXPECT_EQ(v->opened, (std::vector<int>{1}));
  v->opened.clear();
  click(x);
  // Follows the click without a Pump() between them, so a request the click has started is still
  // waiting and must be dropped by the double click.
  ASSERT_TRUE(PWSendMouse(v, pwmaDoubleClick, mbLeft, 0, x, 50));
  PWSendMouse(v, pwmaRelease, mbLeft, 0, x, 50);
  Pump(350);
  EXPECT_TRUE(v->opened.empty());
  PWSendKey(v, VK_F2, 0, true);
  Pump();
  EXPECT_EQ(v->opened, (std::vector<int>{1}));
  v->SetReadOnly(true);
  PWSendKey(v, VK_F2, 0, true);
  click(x);
  Pump(350);
  // Still the one entry from F2 before: a read-only strip answers neither the key nor the click.
  EXPECT_EQ(v->opened, (std::vector<int>{1}));
}

}  // namespace
