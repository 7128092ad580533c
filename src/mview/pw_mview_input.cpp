// Mouse, keyboard, wheel, scroll-bar and focus input of the thumbnail strip.
//
// Each handler turns the platform's input into the selection and scrolling operations of
// pw_mview_select.cpp. The handlers are user actions while they run, so those operations raise
// OnImageSelect, OnImageDeselect and OnViewChange; nothing else does.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bitmap/pw_settings.h"
#include "mview/pw_mview_settings.h"
#include "mview/pw_mview.h"
#include "mview/pw_mview_input_internal.h"
#include "mview/pw_mview_layout_internal.h"
#include "mview/pw_mview_paint_internal.h"
#include "mview/pw_mview_select_internal.h"
#include "platform/pw_system.h"

namespace {

constexpr int kLastIndex = INT_MAX;        // StepIndex start meaning "from the end"
constexpr int kHoverThreshold = 10;        // pixels the pointer must move before hover follows
constexpr int kCaptionEditorDelayMs = 250; // a second click within it is a double click
// Timer id shared by InputMessage, which starts the wait, and WMTimer, which hands every other id
// to the base class.
constexpr int kCaptionEditorTimer = 8035;
// F2 asks for the caption editor of the selected entry; it opens once the key press is over.
constexpr int PW_MVIEW_MSG_RENAME = 8034;

// Relies on the platform's eight consecutive key codes: Page Up, Page Down, End, Home, Left, Up,
// Right, Down. NavigationKeyInput indexes its tables with Key - VK_PRIOR, so widening this range
// needs longer tables there.
bool IsNavigationKey(int Key) { return Key >= VK_PRIOR && Key <= VK_DOWN; }

int SaturatedInt(double v) {
  // NaN is the one value unequal to itself; it becomes 0. The range checks must come before the
  // cast, because converting an out-of-range double to int is undefined.
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);  // truncates toward zero
}

int SaturatedSum(int a, int64_t b) {
  // Adds in 64 bits, so a scroll target past the int range stops at INT_MAX or INT_MIN instead of
  // wrapping. Callers that subtract widen the value before negating it, since -INT_MIN does not
  // fit an int.
  return static_cast<int>(std::clamp<int64_t>(int64_t(a) + b, INT_MIN, INT_MAX));
}

TShortCut ShortcutOf(uint16_t Key, TShiftState Shift) {
  // The key code is combined with one flag per modifier, and ShortcutMatches compares the whole
  // value. Ctrl+Shift+A therefore does not match an entry for Ctrl+A. Mouse buttons held in Shift
  // are ignored.
  TShortCut s = Key;
  if (Shift & ssShift) s |= scShift;
  if (Shift & ssCtrl) s |= scCtrl;
  if (Shift & ssAlt) s |= scAlt;
  return s;
}

// The key's character for letter navigation, or 0.
char NavigationCharOf(uint16_t Key) {
  // The platform's key codes for digits and letters equal their ASCII codes, so the cast is
  // enough. Letters come out in upper case.
  if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z')) return static_cast<char>(Key);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ZoomStep: the zoom presets of the keyboard shortcuts
// ---------------------------------------------------------------------------------------------
double TPWCustomMView::ZoomStep(bool ZoomIn, double Z) {
  if (ZoomIn) {
    if (Z < 150) {
      // The first preset above Z wins: 60 gives 75, and exactly 75 gives 100.
      for (double p : {1.0, 5.0, 10.0, 25.0, 33.0, 50.0, 75.0, 100.0, 150.0})
        if (p > Z) return p;
      return 150;
    }
    // From 150 up, the next multiple of the step is taken: 150 gives 200, 230 gives 300, and from
    // 500 on the step is 250, so 600 gives 750.
    const int s = Z < 500 ? 100 : 250;
    return static_cast<double>((int64_t(SaturatedInt(Z)) / s) * s + s);
  }
  if (Z <= 200) {
    // The mirror of zooming in: the first preset below Z wins, so 200 gives 150 and 60 gives 50.
    // At 1 or less no preset is smaller and the result stays at 1.
    for (double p : {150.0, 100.0, 75.0, 50.0, 33.0, 25.0, 10.0, 5.0, 1.0})
      if (p < Z) return p;
    return 1;
  }
  // Subtracting 1 makes an exact multiple drop a whole step: 300 becomes 299 and rounds down to
  // 200, while 250 also gives 200. The limits include 500 here, so 500 gives 400 and 750 gives
  // 500.
  const int s = Z <= 500 ? 100 : 250;
  return static_cast<double>((int64_t(SaturatedInt(Z - 1)) / s) * s);
}

// ---------------------------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------------------------
void TPWMViewInput::UserInput(TPWAfterEvent Event, const std::function<void()>& Body) {
  // The user-action flag is cleared before OnAfterEvent on both paths, so that handler runs after
  // the action has ended. An exception from Body still reaches the caller, after the event.
  SetUserAction(true);
  try {
    Body();
  } catch (...) {
    SetUserAction(false);
    if (q->OnAfterEvent) q->OnAfterEvent(q, Event);
    throw;
  }
  SetUserAction(false);
  if (q->OnAfterEvent) q->OnAfterEvent(q, Event);
}

bool TPWMViewInput::AllowSelectionChange(int NewIndex) {
  bool allow = true;
  // The handler may clear allow to veto the change. NewIndex can be negative: a press on empty
  // space is asked about as well, and KeyInput passes -99 for selecting everything.
  if (q->OnSelectionChanging && !Destroying()) q->OnSelectionChanging(q, NewIndex, allow);
  return allow;
}

bool TPWMViewInput::ShortcutMatches(TShortCut Pressed, int Entry) {
  const TPWKeyboardShortcuts& table = PWMViewSettings().KeyboardShortcuts;
  // An Entry outside the table counts as no match, so a short settings table disables shortcuts
  // instead of being read past its end. OnKeyboardShortcut is asked after the comparison, so it
  // hears of matching keys and not of every key press.
  if (Entry < 0 || Entry >= static_cast<int>(table.size()) || Pressed != table[Entry]) return false;
  bool allow = true;
  if (q->OnKeyboardShortcut) q->OnKeyboardShortcut(q, Pressed, allow);
  return allow;
}

// ---------------------------------------------------------------------------------------------
// Mouse press, release and double click
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The platform turns the double-click message into this press; it must not select again.
  if (Shift & ssDouble) fInput->fDoubleClicking = true;
  TPWView::MouseDown(Button, Shift, X, Y);
  // PressInput has several early returns; wrapping it here means OnAfterEvent follows each of
  // them.
  fInput->UserInput(pwaeMouseDown, [&] { fInput->PressInput(Button, Shift, X, Y); });
}

// Records where the press began (pointer, view position, entry hit) for the drag in MouseMove and
// for ReleaseInput, then selects at once or leaves the selection to the release.
void TPWMViewInput::PressInput(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Forgetting the rename candidate first also cancels a caption editor still waiting in WMTimer,
  // unless this press names the same entry again.
  fPrevSelectedImage = -1;
  if (fDoubleClicking) {
    // The flag covers one press. Returning before fMDown is set also makes ReleaseInput ignore the
    // release belonging to this press.
    fDoubleClicking = false;
    return;
  }
  const bool ctrlOrShift = (Shift & (ssCtrl | ssShift)) != 0;
  // Must be read before SelectOnPress changes the selection: the entry is a rename candidate if it
  // was the single selected one before the press.
  if (Selection().MultiSelected().size() == 1 && !ctrlOrShift)
    fPrevSelectedImage = Selection().Selected();
  if (Painting().RubberBandActive()) Painting().SetRubberBand(false, TRect{});
  if (q->CanFocus() && !q->Focused()) q->SetFocus();

  // Pointer and view position at the press are kept together; drag scrolling computes each new
  // position from this pair, not from the previous move.
  fHSX1 = X;
  fHSY1 = Y;
  fHSVX1 = Layout().ViewPos().X;
  fHSVY1 = Layout().ViewPos().Y;
  fHSIdx = q->DoImageAtPos(X, Y, true, Selection().CheckThumbBounds());
  // This hit test passes true for the bounds check whatever the option says, so it can miss an
  // entry that fHSIdx reports.
  fHSIdxSelected = q->IsSelected(q->DoImageAtPos(X, Y, true, true));
  const bool forceCtrl = Selection().HasOption(pwmoForceCTRLKey);
  // The entry a plain click on a selected one reduces the selection to. It stays -1 with Ctrl or
  // Shift held, or with pwmoForceCTRLKey, where the other selected entries must survive.
  fSelectIdxOnMouseUp = fHSIdxSelected && !ctrlOrShift && !forceCtrl ? fHSIdx : -1;
  fMDown = true;
  // Has to precede SelectOnPress: ReleaseInput reads Changed() to learn whether this press already
  // altered the selection.
  Selection().ClearChanged();

  if (Button == mbRight && Selection().HasOption(pwmoSelectOnRightClick) &&
      fHSIdx >= 0 && !q->IsSelected(fHSIdx)) {
    // A right press on an unselected entry goes on as a plain left press, without modifiers. On an
    // entry that is already selected it stays a right press and leaves the selection as it is.
    Button = mbLeft;
    Shift &= ~(ssShift | ssCtrl | ssAlt);
  }
  if (Button != mbLeft || Selection().HasOption(pwmoSelectOnMouseUp) ||
      !(fMouseInteract & mmiSelect))
    return;
  SelectOnPress(Shift, X, Y);
}

void TPWMViewInput::SelectOnPress(TShiftState Shift, int X, int Y) {
  const int idx = q->DoImageAtPos(X, Y, true, Selection().CheckThumbBounds());
  // Asked even when idx is negative. A veto leaves both the selection and the anchor untouched.
  if (!AllowSelectionChange(idx)) return;
  if ((Shift & ssShift) && Selection().MultiSelectEnabled() && idx >= 0) {
    // Range from the anchor: the entries between become the multi-selection.
    const int anchor = std::clamp(Selection().Anchor(), 0, q->ImageCount() - 1);
    // Shift alone replaces the old selection; Ctrl+Shift adds the range to it.
    if (!(Shift & ssCtrl)) q->InternalDeselectAll(true);
    // Walked towards idx, so that idx ends as the selected entry.
    const int d = idx >= anchor ? 1 : -1;
    // The end test follows the selection, so a range of one entry works too. With anchor 5 and idx
    // 2 the order is 5, 4, 3, 2.
    for (int i = anchor;; i += d) {
      q->InternalSelect(i, true);
      if (i == idx) break;
    }
    // One notification covers the whole range. The anchor is not moved on this path, so further
    // Shift clicks pivot around the same entry.
    Selection().NotifySelectionChanged();
    return;
  }
  // Set before the test below, so a press on an already selected entry still becomes the start of
  // the next Shift range.
  Selection().SetAnchor(idx);
  // A press on the selected entry leaves the decision to the release.
  if (q->IsSelected(idx)) return;
  q->SelectAtPos(X, Y, Shift);
}

// Selects the entry under the point. PressInput reaches it through SelectOnPress, and ReleaseInput
// calls it directly when the press changed nothing.
void TPWCustomMView::SelectAtPos(int X, int Y, TShiftState Shift) {
  const bool multi =
      (Shift & (ssCtrl | ssShift)) || fSel->HasOption(pwmoForceCTRLKey);
  // Lives until the method returns, so it covers InternalSelect and the notifications after it.
  const TPWMViewMultiSelectingScope multiSelecting(*fSel, multi);
  // Region selection (a point other than the press point) is not supported.
  if (fSel->HasOption(pwmoRegion) && (X != fInput->fHSX1 || Y != fInput->fHSY1))
    return;
  const int idx = DoImageAtPos(X, Y, true, fSel->CheckThumbBounds());
  // A click on empty space ends here and keeps the current selection.
  if (idx < 0) return;
  InternalSelect(idx, true);
  CallBitmapChangeEvents(0);
  fSel->NotifySelectionChanged();
}

void TPWCustomMView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TPWView::MouseUp(Button, Shift, X, Y);
  fInput->UserInput(pwaeMouseUp, [&] { fInput->ReleaseInput(Button, Shift, X, Y); });
}

void TPWMViewInput::ReleaseInput(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Painting().RubberBandActive()) Painting().SetRubberBand(false, TRect{});
  // No press was recorded, for instance because it belonged to a double click.
  if (!fMDown) return;
  fMDown = false;
  if (Playing()) return;
  // Repeats the right-button rule of PressInput for the case where the press did not select, as
  // with pwmoSelectOnMouseUp. If the press did select the entry, IsSelected holds and the button
  // stays a right one.
  if (Button == mbRight && Selection().HasOption(pwmoSelectOnRightClick)) {
    const int idx = q->DoImageAtPos(X, Y, true, Selection().CheckThumbBounds());
    if (idx >= 0 && !q->IsSelected(idx)) {
      Button = mbLeft;
      Shift &= ~(ssShift | ssCtrl | ssAlt);
    }
  }
  if (Button != mbLeft) return;
  const bool ctrlOrShift = (Shift & (ssCtrl | ssShift)) != 0;
  const bool selectOnUp = Selection().HasOption(pwmoSelectOnMouseUp);
  if ((fMouseInteract & mmiSelect) && selectOnUp) {
    // The press postponed its whole selection, including Shift ranges and the anchor, to this
    // point.
    SelectOnPress(Shift, X, Y);
  } else if ((fMouseInteract & mmiSelect) && !Selection().Changed()) {
    // Pressing one of several selected entries kept them all, so that they could be dragged
    // together. A release without modifiers now reduces the selection to the pressed entry; with
    // Ctrl or Shift fSelectIdxOnMouseUp is -1 and nothing changes.
    if (fHSIdxSelected && Selection().HasOption(pwmoOptimizeForDragging)) {
      if (fSelectIdxOnMouseUp >= 0) {
        q->InternalDeselectAll(true);
        q->SetSelectedImage(fSelectIdxOnMouseUp);
      }
    } else if (AllowSelectionChange(
                   q->DoImageAtPos(X, Y, true, Selection().CheckThumbBounds()))) {
      // Typically a click on an entry that was already selected: SelectOnPress left it alone, and
      // the modifiers held at the release now decide the outcome.
      q->SelectAtPos(X, Y, Shift);
    }
  }
  // The content follows the pointer: with the view at 100 and the press at 50, a release at 30
  // scrolls the view to 120.
  if (fMouseInteract & mmiScroll)
    q->SetViewXY(SaturatedSum(fHSVX1 + fHSX1, -int64_t(X)),
                 SaturatedSum(fHSVY1 + fHSY1, -int64_t(Y)));
  // A second click on the only selected entry may rename it, unless it becomes a double click.
  if (fPrevSelectedImage >= 0 && Selection().Selected() == fPrevSelectedImage && !ctrlOrShift &&
      !fReadOnly)
    q->PostMessage(PW_MVIEW_MSG_OPENEDITOR, fPrevSelectedImage, 0);
}

void TPWCustomMView::DblClick() {
  TPWView::DblClick();
  // WMTimer compares this field with the waiting entry, so clearing it keeps the caption editor
  // from opening after a double click.
  fInput->fPrevSelectedImage = -1;
}

// ---------------------------------------------------------------------------------------------
// Mouse move, hover and leave
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::MouseMove(TShiftState Shift, int X, int Y) {
  TPWView::MouseMove(Shift, X, Y);
  // Covers the rest of the method, so view changes made by the drag count as user actions. Unlike
  // the press and release, a move raises no OnAfterEvent here.
  TUserActionScope user(this);
  if (fInput->fMDown && (Shift & (ssLeft | ssRight | ssMiddle)) &&
      (fInput->fMouseInteract & mmiScroll) && (X != fInput->fHSX1 || Y != fInput->fHSY1)) {
    // Same formula as in ReleaseInput, measured from the press. Each move gives an absolute
    // position, so skipped moves or a clamped view leave no accumulated offset.
    SetViewXY(SaturatedSum(fInput->fHSVX1 + fInput->fHSX1, -int64_t(X)),
              SaturatedSum(fInput->fHSVY1 + fInput->fHSY1, -int64_t(Y)));
    ViewChange(0);
  }
  // Runs after the scrolling because TrackHover adds the current view position to the pointer's.
  fInput->TrackHover(X, Y);
  if (fInput->fShowThumbnailHint) {
    // Away from any entry the hint is emptied, so the previous file name does not linger.
    const int idx = ImageAtPos(X, Y, true);
    SetHint(idx >= 0 ? ExtractFileName(ImageFileName(idx)) : std::string());
  }
}

bool TPWMViewInput::HoverTrackingApplies() const {
  return Layout().DisplayMode() == mdGrid && Painting().HoverColor() != clNone &&
         q->LockPaintCount() == 0;
}

void TPWMViewInput::TrackHover(int X, int Y) {
  if (!HoverTrackingApplies()) return;
  // X == -1 marks a missing reference; the first move after ResetHover supplies it.
  if (Painting().HoverRef().X == -1) Painting().SetHoverRef(TPoint{X, Y});
  const TPoint ref = Painting().HoverRef();
  // With the reference at (100, 100), a move to (110, 95) is still ignored, while (111, 100)
  // starts the following. After that each move counts until ResetHover.
  if (!fHoverFollowing && std::abs(int64_t(X) - ref.X) <= kHoverThreshold &&
      std::abs(int64_t(Y) - ref.Y) <= kHoverThreshold)
    return;
  fHoverFollowing = true;
  // Adding the view position turns window coordinates into content coordinates, which ImageAtPosEx
  // is given here.
  const int h = q->ImageAtPosEx(SaturatedSum(X, Layout().ViewPos().X),
                                SaturatedSum(Y, Layout().ViewPos().Y), false, true);
  // Moving within one cell needs no repaint.
  if (h == Painting().HoverIdx()) return;
  // Narrow spacing: the selection frame of a neighbour reaches into the repainted area.
  if (std::min(Layout().Borders().X, Layout().Borders().Y) / 2 <
      Selection().BorderWidth()) {
    q->Invalidate();
  } else {
    // With enough spacing, repainting the cell that loses the highlight and the one that gains it
    // suffices.
    q->InvalidateImage(Painting().HoverIdx());
    q->InvalidateImage(h);
  }
  Painting().SetHoverIdx(h);
}

void TPWMViewInput::ResetHover() {
  // The old hover cell is drawn again without the highlight, so no stale highlight remains.
  if (Painting().HoverIdx() >= 0) q->InvalidateImage(Painting().HoverIdx());
  // Restores the mark TrackHover looks for, so a pointer resting over the strip does not pull the
  // highlight back during keyboard movement.
  Painting().SetHoverRef(TPoint{-1, -1});
  Painting().SetHoverIdx(-1);
  fHoverFollowing = false;
}

void TPWCustomMView::MouseLeave() {
  TPWView::MouseLeave();
  // Drops the highlighted cell but keeps the reference and fHoverFollowing, so a returning pointer
  // is followed at once, without passing the threshold again.
  if (fInput->HoverTrackingApplies() && fPaint->HoverIdx() >= 0) {
    InvalidateImage(fPaint->HoverIdx());
    fPaint->SetHoverIdx(-1);
  }
}

// ---------------------------------------------------------------------------------------------
// Keyboard movement of the selection
// ---------------------------------------------------------------------------------------------
bool TPWCustomMView::SelectSeekEx(TPWSeek pos, int AnchorIdx) {
  const int n = ImageCount();
  if (n == 0) return false;
  fInput->ResetHover();
  // Column count and outer cell size are the units of the vertical and page moves below.
  const int c = CalcGridWidth();
  const TPoint o = ThumbSizeInfo(itsOuter, false);
  const int64_t rp =
      o.Y > 0
          ? (int64_t{ClientHeight()} - 2 * int64_t{fLayout->Margins().Y} - fLayout->Borders().Y) /
                o.Y
          : 0;
  // A page is the number of full rows that fit, times the columns. With a client height of 600,
  // margins of 10, a border of 5 and cells 100 high, (600 - 20 - 5) / 100 gives 5 rows; 4 columns
  // make a page of 20. A window too small for the margins gives 0, not a negative step.
  const int64_t page = std::clamp<int64_t>(int64_t(c) * rp, 0, INT_MAX);
  // Mirrored before the target is computed, and the swapped value also reaches
  // ScrollSelectedAfterSeek, so movement and scrolling agree. iskNext and iskPrior follow the
  // entry order and are not swapped.
  if (fLayout->RightToLeft()) {
    if (pos == iskLeft)
      pos = iskRight;
    else if (pos == iskRight)
      pos = iskLeft;
  }
  const int s = fSel->Selected();
  const bool oneRow = fLayout->OneRow();
  // Stays -1 when there is nowhere to go; the method then returns false without touching the
  // selection.
  int t = -1;
  switch (pos) {
    case iskRight:
    // With nothing selected s is -1, and stepping forward from there is allowed. Stepping back
    // needs a selected entry.
    case iskNext: t = s < -1 ? -1 : StepIndex(s, +1, 1); break;
    case iskLeft:
    case iskPrior: t = s < 0 ? -1 : StepIndex(s, -1, 1); break;
    case iskUp:
      // In a grid of 4 columns, entry 2 is in the top row and stays put, while entry 6 steps back
      // by 4. In a single row, up means the previous entry.
      if (s >= 0) t = oneRow ? StepIndex(s, -1, 1) : (s - c < 0 ? -1 : StepIndex(s, -1, c));
      break;
    // With 4 columns and 10 entries, entry 5 can move down to 9, but entry 7 has nothing below it
    // and stays.
    case iskDown:
      if (s >= -1) {
        if (oneRow)
          t = StepIndex(s, +1, 1);
        else if (int64_t(s) + c < n)
          t = StepIndex(s, +1, c);
      }
      break;
    case iskFirst: t = StepIndex(0, -1, 0); break;
    case iskLast: t = StepIndex(kLastIndex, +1, 0); break;
    case iskPagDown: t = s < -1 ? -1 : StepIndex(s, +1, static_cast<int>(page)); break;
    case iskPagUp: t = s < 0 ? -1 : StepIndex(s, -1, static_cast<int>(page)); break;
  }
  if (t < 0 || !fInput->AllowSelectionChange(t)) return false;
  // Extends a range: the previous multi-selection is dropped with an event per entry, then
  // everything from the anchor to the target is selected. The loop runs over a local list, so a
  // handler that changes the selection does not disturb it.
  if (AnchorIdx >= 0) {
    const std::vector<int> dropped = fSel->TakeMultiSelected();
    for (const int i : dropped) {
      if (UserEventsAllowed() && OnImageDeselect) OnImageDeselect(this, i);
      InvalidateImage(i);
    }
    // The range is walked upwards whichever end is the target: anchor 7 and target 3 give 3 to 7.
    // The upper end is limited to the last entry because the anchor may be out of date.
    const int last = std::min(std::max(AnchorIdx, t), n - 1);
    for (int i = std::min(AnchorIdx, t); i <= last; ++i) SetSelectedImageEx(i, true, true);
  }
  // Selecting the target last makes it the current entry even when it is the lower end of the
  // range.
  SetSelectedImageEx(t, true, true);
  fInput->ScrollSelectedAfterSeek(pos);
  return true;
}

void TPWMViewInput::ScrollSelectedAfterSeek(TPWSeek pos) {
  const TPWImageInfo* e = q->ImageInfo(Selection().Selected());
  // Visibility 2 means fully visible, in which case the view must not jump.
  if (!e || q->GetImageVisibility(Selection().Selected()) == 2) return;
  const TPoint o = q->ThumbSizeInfo(itsOuter, false);
  const int sp = Layout().HorizSpacing();
  const int cw = q->ClientWidth(), ch = q->ClientHeight();
  auto fully = [this] { return q->GetImageVisibility(Selection().Selected()) == 2; };
  switch (pos) {
    case iskLeft:
    case iskPrior:
      // Moving back puts the entry near the left and top edges, leaving its spacing and border in
      // view.
      q->SetViewXY(SaturatedSum(e->X, -int64_t(sp)),
                   SaturatedSum(e->Y, -int64_t(Layout().Borders().Y)));
      break;
    case iskRight:
    case iskNext:
      // Moving forward aligns the entry's far edges with the window: X 900, width 120 and a client
      // width of 800 give a view X of 220.
      q->SetViewXY(SaturatedSum(e->X, int64_t(o.X) - cw), SaturatedSum(e->Y, int64_t(o.Y) - ch));
      break;
    case iskUp:
    case iskPagUp:
      // Vertical moves scroll vertically first and touch the horizontal position only if the entry
      // is still not fully visible. This keeps the columns in place where possible.
      q->SetViewY(SaturatedSum(e->Y, -int64_t(Layout().Borders().Y)));
      if (!fully()) q->SetViewX(SaturatedSum(e->X, -int64_t(sp)));
      break;
    // The first entry starts the top row.
    case iskFirst:
      q->SetViewXY(Layout().FirstColumnViewX(), 0);
      break;
    case iskDown:
    case iskLast:
    case iskPagDown:
      q->SetViewY(SaturatedSum(e->Y, int64_t(o.Y) - ch));
      if (!fully()) q->SetViewX(SaturatedSum(e->X, int64_t(o.X) - cw));
      break;
  }
}

bool TPWCustomMView::SelectSeek(char C) {
  const int n = ImageCount();
  if (n == 0) return false;
  fInput->ResetHover();
  const std::string wanted = Utf8Upper(std::string(1, C));
  // The search starts behind the selected entry and wraps around, so repeating a letter cycles
  // through the matches. With 5 entries and 3 selected the order is 4, 0, 1, 2.
  const int start = fSel->Selected() >= 0 ? fSel->Selected() + 1 : 0;
  for (int k = 0; k < n; ++k) {
    const int idx = (start + k) % n;
    // Reached last in the cycle. Skipping it makes the method return false when the current entry
    // is the only match.
    if (idx == fSel->Selected()) continue;
    const TPWImageInfo* e = ImageInfo(idx);
    if (e->Filtered) continue;
    const std::string name = ExtractFileName(ImageFileName(idx));
    if (name.empty()) continue;
    // Compares the first character, not the first byte, so names starting with a multi-byte
    // character are handled whole. Case is ignored.
    if (Utf8Upper(Utf8Left(name, 1)) != wanted) continue;
    SetSelectedImageEx(idx, true, true);
    EnsureSelectedVisible();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Key press and release
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TPWView::KeyDown(Key, Shift);
  fInput->UserInput(pwaeKeyDown, [&] {
    // While playing, keys are not acted on, but OnAfterEvent is still raised.
    if (!fPlaying) fInput->KeyInput(Key, Shift);
  });
}

// The order of the tests sets the priority: rename, navigation keys, zoom, select all, then
// letters. A shortcut refused by OnKeyboardShortcut falls through to the later tests.
bool TPWMViewInput::KeyInput(uint16_t& Key, TShiftState Shift) {
  // The base KeyDown receives Key by reference, so a zero here means the key has already been
  // consumed.
  if (Key == 0) return false;
  const TShortCut pressed = ShortcutOf(Key, Shift);
  if (!fReadOnly && ShortcutMatches(pressed, pwksRename)) {
    if (Selection().Selected() >= 0)
      q->PostMessage(PW_MVIEW_MSG_RENAME, Selection().Selected(), 0);
    return true;
  }
  // Tested before scrolling: with both flags set, the navigation keys move the selection.
  if ((fKeyInteract & mkiMoveSelected) && IsNavigationKey(Key))
    return NavigationKeyInput(Key, Shift);
  if ((fKeyInteract & mkiScrollView) && IsNavigationKey(Key)) {
    ScrollKeyInput(Key);
    return true;
  }
  if (fKeyInteract & mkiMiscellaneous) {
    if (ShortcutMatches(pressed, pwksZoomIn)) {
      q->SetZoom(q->ZoomStep(true, Layout().Zoom()));
      return true;
    }
    if (ShortcutMatches(pressed, pwksZoomOut)) {
      q->SetZoom(q->ZoomStep(false, Layout().Zoom()));
      return true;
    }
    if (ShortcutMatches(pressed, pwksResetZoom)) {
      q->SetZoom(100);
      return true;
    }
  }
  if ((fKeyInteract & mkiMoveSelected) && ShortcutMatches(pressed, pwksSelectAll) &&
      AllowSelectionChange(-99)) {
    q->SelectAll();
    return true;
  }
  // GetKeyState is negative while a key or button is down. Letter navigation is skipped then, so
  // key combinations and typing during a drag do not move the selection.
  const bool modifiers = (Shift & (ssShift | ssCtrl | ssAlt)) != 0 || GetKeyState(VK_LBUTTON) < 0 ||
                         GetKeyState(VK_RBUTTON) < 0 || GetKeyState(VK_MBUTTON) < 0;
  const char ch = NavigationCharOf(Key);
  if (!modifiers && (fKeyInteract & mkiLetterNavigation) && ch) {
    if (!q->SelectSeek(ch)) MessageBeep(MB_ICONWARNING);
    // The key counts as used even when no name matched and the beep sounded.
    Key = 0;
    return true;
  }
  return false;
}

bool TPWMViewInput::NavigationKeyInput(uint16_t Key, TShiftState Shift) {
  if (Layout().DisplayMode() == mdSingle) {
    // One entry at a time: the keys step through the entries.
    static constexpr TPWIOSeekDestination kSingleSeek[] = {
        pwioSeekPrior, pwioSeekNext, pwioSeekLast, pwioSeekFirst,
        pwioSeekPrior, pwioSeekPrior, pwioSeekNext, pwioSeekNext};
    // The table follows the order of the key codes: End is VK_PRIOR + 2 and picks pwioSeekLast.
    q->Seek(kSingleSeek[Key - VK_PRIOR]);
    return true;
  }
  const bool multi = Layout().DisplayMode() == mdGrid && Selection().MultiSelectEnabled() &&
                     (Shift & (ssCtrl | ssShift));
  const TPWMViewMultiSelectingScope multiSelecting(Selection(), multi);
  // Read before the move, since SelectSeekEx changes the selected entry. With entry 4 selected and
  // no anchor, Shift+Right selects 4 to 5 and the next one 4 to 6, as the anchor stays at 4.
  const int anchor = (Shift & ssShift) ? (Selection().Anchor() == -1 ? Selection().Selected()
                                                                        : Selection().Anchor())
                                       : -1;
  static constexpr TPWSeek kSeekOfKey[] = {iskPagUp, iskPagDown, iskLast,  iskFirst,
                                           iskLeft,  iskUp,      iskRight, iskDown};
  q->SelectSeekEx(kSeekOfKey[Key - VK_PRIOR], anchor);
  // Without Shift this stores -1, so the next Shift move starts its range at the entry selected
  // then.
  Selection().SetAnchor(anchor);
  q->ViewChange(0);
  return true;
}

// Page, Home, End and the up and down keys act on the vertical position; left and right use the
// same line commands on the horizontal one.
void TPWMViewInput::ScrollKeyInput(uint16_t Key) {
  switch (Key) {
    case VK_PRIOR:
      q->DoVScroll(pwscPageUp, Layout().ViewPos().Y);
      break;
    case VK_NEXT:
      q->DoVScroll(pwscPageDown, Layout().ViewPos().Y);
      break;
    case VK_END:
      q->DoVScroll(pwscBottom, Layout().ViewPos().Y);
      break;
    case VK_HOME:
      q->DoVScroll(pwscTop, Layout().ViewPos().Y);
      break;
    case VK_UP:
      q->DoVScroll(pwscLineUp, Layout().ViewPos().Y);
      break;
    case VK_DOWN:
      q->DoVScroll(pwscLineDown, Layout().ViewPos().Y);
      break;
    case VK_LEFT:
      q->DoHScroll(pwscLineUp, Layout().ViewPos().X);
      break;
    case VK_RIGHT:
      q->DoHScroll(pwscLineDown, Layout().ViewPos().X);
      break;
    default: break;
  }
}

void TPWCustomMView::KeyUp(uint16_t& Key, TShiftState Shift) {
  // Copied because the base handler takes Key by reference and may change it before the test
  // below.
  const uint16_t key = Key;
  TPWView::KeyUp(Key, Shift);
  if (OnAfterEvent) OnAfterEvent(this, pwaeKeyUp);
  // The navigation keys also come back as the reflected key-release notification.
  if (IsNavigationKey(key) && OnAfterEvent) OnAfterEvent(this, pwaeKeyUp);
}

bool TPWCustomMView::WantsSpecialKey(int VirtualKey) const { return IsNavigationKey(VirtualKey); }

// ---------------------------------------------------------------------------------------------
// Wheel
// ---------------------------------------------------------------------------------------------
bool TPWCustomMView::MouseWheelHandling(TShiftState Shift, int WheelDelta, TPoint) {
  // Just the sign of the wheel counts, not its size: a positive delta means up, previous or, in
  // zoom mode, smaller, unless InvertDirection is set.
  int a = WheelDelta > 0 ? -1 : 1;
  // Ctrl switches to the alternative settings if they define an action; otherwise the wheel works
  // as without Ctrl.
  const bool alt = (Shift & ssCtrl) && fMouseWheelParamsAlt.Action != pwmwNone;
  const TPWMouseWheelParams& p = alt ? fMouseWheelParamsAlt : fMouseWheelParams;
  if (p.Action == pwmwNone) return false;
  if (p.InvertDirection) a = -a;
  switch (p.Action) {
    case pwmwVScroll: {
      const bool vertical = !fLayout->OneRow();
      const TPoint o = ThumbSizeInfo(itsOuter, false);
      const int outer = vertical ? o.Y : o.X;
      // Absolute values are pixels; otherwise Value counts eighths of a cell. A cell of 160 and a
      // Value of 2 scroll 40 pixels, and a single row scrolls sideways by its cell width.
      const int step = p.Variation == pwmwAbsolute
                           ? SaturatedInt(a * p.Value)
                           : SaturatedInt(a * std::trunc(outer / 8.0 * p.Value));
      if (vertical)
        SetViewY(SaturatedSum(fLayout->ViewPos().Y, step));
      else
        SetViewX(SaturatedSum(fLayout->ViewPos().X, step));
      ViewChange(0);
      return true;
    }
    case pwmwZoom: {
      const double z = fLayout->Zoom();
      // The relative step is a percentage of the current zoom, but at least 1: at 80 with Value 10
      // it is 8, and at 5 it would round to 0 and becomes 1.
      double nz = p.Variation == pwmwAbsolute
                      ? z + a * p.Value
                      : z + a * std::max(1.0, std::nearbyint(z * p.Value / 100.0));
      if (nz > z && OnZoomIn)
        OnZoomIn(this, nz);
      else if (nz < z && OnZoomOut)
        OnZoomOut(this, nz);
      SetZoom(nz);
      ViewChange(1);
      return true;
    }
    case pwmwNavigate: Seek(a < 0 ? pwioSeekPrior : pwioSeekNext); return true;
    default: return false;  // the display-style ladder is not part of the strip
  }
}

// ---------------------------------------------------------------------------------------------
// Scroll bars and focus
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::WMScroll(TScrollBarKind Kind, int Code, int Pos) {
  TPWView::WMScroll(Kind, Code, Pos);
  const bool h = Kind == sbHorizontal;
  const TPoint view = fLayout->ViewPos();
  // Line, page and end commands are passed on with the current position; a thumb position replaces
  // it below.
  const int current = h ? view.X : view.Y;
  TPWScrollCommand command;
  int position = current;
  switch (Code) {
    case SB_LINEUP: command = pwscLineUp; break;
    case SB_LINEDOWN: command = pwscLineDown; break;
    case SB_PAGEUP: command = pwscPageUp; break;
    case SB_PAGEDOWN: command = pwscPageDown; break;
    case SB_TOP: command = pwscTop; break;
    case SB_BOTTOM: command = pwscBottom; break;
    case SB_ENDSCROLL: command = pwscEndScroll; break;
    case SB_THUMBTRACK:
      // With Tracking off, dragging the thumb does nothing until SB_THUMBPOSITION reports where it
      // was dropped.
      if (!(h ? fHScrollBarParams : fVScrollBarParams).Tracking) return;
      [[fallthrough]];
    case SB_THUMBPOSITION:
      command = pwscPosition;
      // Pos is read as an unsigned 16-bit value, so a position of 40000 that arrived as -25536 is
      // 40000 again. The ratio then scales it to view pixels: with 2.5 the result is 100000.
      position = SaturatedInt(static_cast<uint16_t>(Pos) * fLayout->ScrollRatio(Kind));
      break;
    default: return;
  }
  fSel->DoScroll(Kind, command, position);
}

void TPWCustomMView::DoEnter() {
  TPWView::DoEnter();
  // A selection hidden without focus looks different after each focus change, so the strip is
  // repainted here and in DoExit.
  if (fSel->HidesOnDefocus()) Invalidate();
}

void TPWCustomMView::DoExit() {
  TPWView::DoExit();
  if (fSel->HidesOnDefocus()) Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Private messages: the caption editor after a second click or F2
// ---------------------------------------------------------------------------------------------
int TPWMViewInput::EditableCaptionRow() const {
  if (!Layout().ShowText()) return -1;
  // Rows are tried from the top one on and the first showing a file name wins. The loop depends on
  // the row constants being consecutive.
  for (int p = pwmtpTop; p <= pwmtpInfo; ++p) {
    const TPWMDefaultText k = Layout().DefaultText(p);
    if (k == pwdtFilename || k == pwdtFilenameNoExt || k == pwdtFilePath) return p;
  }
  return -1;
}

void TPWMViewInput::OpenCaptionEditorFor(int idx) {
  const int row = EditableCaptionRow();
  // Checked again at the moment of opening, because the request comes through a message or a timer
  // and the selection or ReadOnly may have changed meanwhile.
  if (row < 0 || idx < 0 || idx != Selection().Selected() || fReadOnly) return;
  ShowCaptionEditor(idx, static_cast<TPWMTextPos>(row));
}

bool TPWMViewInput::InputMessage(int Msg, intptr_t WParam, intptr_t) {
  if (Msg == PW_MVIEW_MSG_OPENEDITOR) {
    // Wait for the double-click time without blocking: a double click clears the candidate.
    fCaptionEditIdx = static_cast<int>(WParam);
    // If the timer cannot be started, the candidate is dropped and no editor opens.
    if (!q->SetTimer(kCaptionEditorTimer, kCaptionEditorDelayMs)) fCaptionEditIdx = -1;
    return true;
  }
  if (Msg == PW_MVIEW_MSG_RENAME) {
    // Ignores a posted request whose entry is no longer the selected one.
    if (static_cast<int>(WParam) == Selection().Selected())
      OpenCaptionEditorFor(Selection().Selected());
    return true;
  }
  return false;
}

void TPWCustomMView::WMTimer(int Id) {
  if (Id != kCaptionEditorTimer) return TPWView::WMTimer(Id);
  // Stopping the timer makes it fire once per request.
  KillTimer(kCaptionEditorTimer);
  const int idx = fInput->fCaptionEditIdx;
  // Cleared before the editor opens, so the request is used up. It is honoured if the entry is
  // still selected and no double click or press elsewhere has reset fPrevSelectedImage.
  fInput->fCaptionEditIdx = -1;
  if (idx >= 0 && fSel->Selected() == idx && fInput->fPrevSelectedImage == idx)
    fInput->OpenCaptionEditorFor(idx);
}

// ---------------------------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------------------------
TPWMMouseInteract TPWCustomMView::MouseInteract() const { return fInput->fMouseInteract; }
// The handlers read the field at each event, so a change during a drag takes effect with the next
// move or release.
void TPWCustomMView::SetMouseInteract(TPWMMouseInteract Value) { fInput->fMouseInteract = Value; }
TPWMKeyInteract TPWCustomMView::KeyInteract() const { return fInput->fKeyInteract; }
void TPWCustomMView::SetKeyInteract(TPWMKeyInteract Value) { fInput->fKeyInteract = Value; }
bool TPWCustomMView::ReadOnly() const { return fInput->fReadOnly; }
// Stops renaming by a second click or by shortcut, including a request already waiting; selection
// and scrolling are not affected.
void TPWCustomMView::SetReadOnly(bool Value) { fInput->fReadOnly = Value; }
bool TPWCustomMView::ShowThumbnailHint() const { return fInput->fShowThumbnailHint; }
void TPWCustomMView::SetShowThumbnailHint(bool Value) { fInput->fShowThumbnailHint = Value; }
