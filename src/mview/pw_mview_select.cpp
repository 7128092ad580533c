// TPixwellMView: selection, hit tests, the scroll position and the scroll commands.
#include <algorithm>
#include <climits>

#include "mview/pw_mview.h"
#include "mview/pw_mview_input_internal.h"
#include "mview/pw_mview_layout_internal.h"
#include "mview/pw_mview_paint_internal.h"
#include "mview/pw_mview_select_internal.h"

namespace {
// StepIndex clamps any start past the end to the last entry, but this exact value also makes it
// search backwards whatever Direction says, so pass this constant and not ImageCount() when the
// last shown entry is wanted.
constexpr int kLastIndex = INT_MAX;  // StepIndex start meaning "from the end"
}

// ---------------------------------------------------------------------------------------------
// The lent bitmap of the selected entry
// ---------------------------------------------------------------------------------------------
TPWBitmap* TPWCustomMView::PWBitmap() {
  // The bitmap is borrowed from the store on first demand and the same pointer is handed out until
  // ReleaseSelectedBitmap gives it back. An entry without pixels yields nullptr and is asked about
  // again on the next call.
  if (!fSel->fSelectedBitmap && fPWMBitmap->HasPixels(fSel->fSelectedImage))
    fSel->fSelectedBitmap = fPWMBitmap->GetBitmap(fSel->fSelectedImage);
  return fSel->fSelectedBitmap;
}

// A second call does nothing, because the pointer is cleared on the first. Call it while
// fSelectedImage still names the entry the bitmap was lent for.
void TPWMViewSelection::ReleaseSelectedBitmap(bool Save) {
  if (!fSelectedBitmap) return;
  TPWBitmap* b = fSelectedBitmap;
  // Cleared before the store is called, so code that runs during the release finds no lent bitmap
  // here and cannot release it twice.
  fSelectedBitmap = nullptr;
  q->PWMBitmap()->ReleaseBitmap(b, Save);
}

// ---------------------------------------------------------------------------------------------
// Selecting
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::InternalSelect(int idx, bool Invalidate) {
  // Reset before the checks, so a refused selection reads as unchanged through Changed().
  fSel->fChangedSel = false;
  if (fPlaying) return;
  if (idx < -1 || idx >= ImageCount()) return;
  if (idx >= 0 && ImageInfo(idx)->Filtered) return;
  if (fSel->fSelectedImage >= 0) {
    // The old entry's bitmap goes back, written back, before fSelectedImage moves on. Without this
    // the pointer is overwritten below and the store never gets the bitmap back.
    fSel->ReleaseSelectedBitmap(true);
    // With multi-selection enabled the old entry can stay selected in the list, so its cell is not
    // repainted here.
    if (!fSel->fEnableMultiSelect) InvalidateImage(fSel->fSelectedImage);
  }
  if (fSel->fEnableMultiSelect && idx >= 0) {
    auto it = std::find(fSel->fMultiSelectedImages.begin(), fSel->fMultiSelectedImages.end(), idx);
    if (it == fSel->fMultiSelectedImages.end()) {
      // Appending keeps the list in the order of selection, which is the order
      // MultiSelectedImages(i) reports.
      fSel->fMultiSelectedImages.push_back(idx);
    } else if (fSel->fMultiSelecting) {
      // Picking a listed entry again drops it only while a multi-selection is being made;
      // otherwise the list stays as it is. With 2, 5, 7 listed, picking 5 leaves 2, 7.
      fSel->fMultiSelectedImages.erase(it);
      if (UserEventsAllowed() && OnImageDeselect) OnImageDeselect(this, idx);
    }
  }
  // Selecting -1 clears only the selected entry. The multi-selection list is kept and no
  // OnImageSelect fires; InternalDeselectAll is the way to empty both.
  if (idx == -1) {
    fSel->fSelectedImage = -1;
    fSel->fChangedSel = true;
    fSel->fSelectedBitmap = nullptr;
    CallBitmapChangeEvents(0);
    return;
  }
  if (Invalidate && fSel->fVisibleSelection) InvalidateImage(idx);
  fSel->fSelectedImage = idx;
  fSel->fChangedSel = true;
  fSel->fSelectedBitmap = nullptr;
  CallBitmapChangeEvents(0);
  if (UserEventsAllowed() && OnImageSelect) OnImageSelect(this, idx);
}

// InvalidateOnly repaints just the old and the new cell, while false runs a full UpdateEx that may
// also scroll the selected entry into view.
void TPWCustomMView::SetSelectedImageEx(int idx, bool InvalidateOnly, bool Notify) {
  if (fPlaying) return;
  // Selecting the same entry again is normally a no-op, but it must get through while
  // multi-selecting, since that is how InternalSelect drops a listed entry.
  if (!fSel->fMultiSelecting && idx == fSel->fSelectedImage) return;
  if (idx >= ImageCount() || idx < -1) return;
  // Has to come before InternalSelect, which overwrites the old index.
  if (InvalidateOnly) InvalidateImage(fSel->fSelectedImage);
  InternalSelect(idx, InvalidateOnly);
  fSel->fShiftStartIdx = idx;
  // Between BeginSelectImages and EndSelectImages the repaint is held back, and EndSelectImages
  // does a single one for the whole batch.
  if (!fSel->fSelectingImages) {
    if (InvalidateOnly)
      InvalidateImage(idx);
    else
      UpdateEx(false, fSel->fSelectedImageAlwaysVisible);
  }
  if (Notify) fSel->NotifySelectionChanged();
}

// Drops the selected entry and the multi-selection without notifying OnSelectionChanged;
// Deselect(-1) adds the update and the notification. With multi-selection enabled, deselect events
// go to the listed entries only.
void TPWCustomMView::InternalDeselectAll(bool Invalidate) {
  if (fPWMBitmap->IsValidIndex(fSel->fSelectedImage)) fSel->ReleaseSelectedBitmap(true);
  const bool userEvents = UserEventsAllowed();
  if (fSel->fEnableMultiSelect) {
    // The list is moved to a local first, so an OnImageDeselect handler may change the selection
    // without disturbing this loop. The clear that follows is needed because a moved-from vector
    // has no guaranteed content.
    const std::vector<int> dropped = std::move(fSel->fMultiSelectedImages);
    fSel->fMultiSelectedImages.clear();
    for (const int i : dropped) {
      if (userEvents && OnImageDeselect) OnImageDeselect(this, i);
      if (Invalidate) InvalidateImage(i);
    }
  } else if (fSel->fSelectedImage >= 0) {
    if (userEvents && OnImageDeselect) OnImageDeselect(this, fSel->fSelectedImage);
    if (Invalidate) InvalidateImage(fSel->fSelectedImage);
  }
  // Set last: handlers called above still see the old index in SelectedImage().
  fSel->fSelectedImage = -1;
}

// Index -1 means everything. Any other index must be valid, or the call returns without an update
// or a notification.
void TPWCustomMView::Deselect(int Index) {
  if (Index == -1) {
    InternalDeselectAll(false);
  } else {
    if (!fPWMBitmap->IsValidIndex(Index)) return;
    const auto it =
        std::find(fSel->fMultiSelectedImages.begin(), fSel->fMultiSelectedImages.end(), Index);
    // Worked out before the erase and the reset below, which invalidate the iterator and change
    // fSelectedImage. It keeps OnImageDeselect from firing for an entry that was not selected.
    const bool selected = Index == fSel->fSelectedImage || it != fSel->fMultiSelectedImages.end();
    if (it != fSel->fMultiSelectedImages.end()) fSel->fMultiSelectedImages.erase(it);
    if (Index == fSel->fSelectedImage) {
      fSel->ReleaseSelectedBitmap(true);
      ClearImageCache(Index);
      fSel->fSelectedImage = -1;
    }
    if (selected && UserEventsAllowed() && OnImageDeselect) OnImageDeselect(this, Index);
  }
  UpdateEx(false, false);
  fSel->NotifySelectionChanged();
}

void TPWCustomMView::UnselectImage(int idx) {
  // Negative indexes stop here, because Deselect would take -1 as a request to drop the whole
  // selection.
  if (idx >= 0) Deselect(idx);
}

void TPWCustomMView::SelectImage(int idx) {
  const TPWImageInfo* e = ImageInfo(idx);
  if (!e || e->Filtered || idx == fSel->fSelectedImage) return;
  {
    // The scope closes before UpdateEx and the notification, so those run with the caller's user
    // action state restored.
    TPWMViewNoUserActionScope noUser(this);
    // The previous flag is put back rather than false, so a call inside a BeginSelectImages batch
    // does not end that batch.
    const bool selecting = fSel->fSelectingImages;
    fSel->fSelectingImages = true;
    InternalSelect(idx, true);
    fSel->fSelectingImages = selecting;
  }
  UpdateEx(false, false);
  fSel->NotifySelectionChanged();
}

void TPWCustomMView::ToggleSelectImage(int idx) {
  if (!fPWMBitmap->IsValidIndex(idx)) return;
  if (IsSelected(idx))
    Deselect(idx);
  else
    SelectImage(idx);
}

bool TPWCustomMView::IsSelected(int idx) const { return fSel->IsSelected(idx); }

// Rebuilds the list in index order from the entries that are not filtered. No OnImageSelect fires
// per entry, only one selection notification at the end.
void TPWCustomMView::SelectAll() {
  if (!fSel->fEnableMultiSelect) return;
  fSel->fMultiSelectedImages.clear();
  for (int i = 0; i < ImageCount(); ++i)
    if (!ImageInfo(i)->Filtered) fSel->fMultiSelectedImages.push_back(i);
  // A current selection is kept; otherwise the first shown entry becomes the selected one. If
  // entries 0 and 1 are filtered, that is entry 2.
  if (fSel->fSelectedImage < 0 && !fSel->fMultiSelectedImages.empty())
    fSel->fSelectedImage = fSel->fMultiSelectedImages[0];
  UpdateEx(false, false);
  fSel->NotifySelectionChanged();
}

// A flag, not a counter: after two Begin calls the first EndSelectImages already ends the batch.
void TPWCustomMView::BeginSelectImages() { fSel->fSelectingImages = true; }

void TPWCustomMView::EndSelectImages() {
  fSel->fSelectingImages = false;
  UpdateEx(false, false);
  fSel->NotifySelectionChanged();
}

// ---------------------------------------------------------------------------------------------
// Selection properties
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::SetEnableMultiSelect(bool Value) {
  if (Value == fSel->fEnableMultiSelect) return;
  fSel->fEnableMultiSelect = Value;
  // Leaving multi-selection empties the list silently, with no deselect events, and keeps the
  // selected entry.
  if (!Value) fSel->fMultiSelectedImages.clear();
  UpdateEx(false, false);
}

void TPWCustomMView::SetSelectedImageAlwaysVisible(bool Value) {
  fSel->fSelectedImageAlwaysVisible = Value;
  if (Value) EnsureSelectedVisible();
}

void TPWCustomMView::SetVisibleSelection(bool Value) {
  fSel->fVisibleSelection = Value;
  UpdateEx(false, false);
}

void TPWCustomMView::SetHideSelectionOnDefocus(bool Value) {
  if (Value == fSel->fHideSelectionOnDefocus) return;
  fSel->fHideSelectionOnDefocus = Value;
  UpdateEx(false, false);
}

void TPWCustomMView::SetSelectionWidth(int Value) {
  fSel->fSelectionBorderWidth = Value;
  UpdateEx(false, false);
}

void TPWCustomMView::SetSelectionColor(TColor Value) {
  if (Value == fSel->fThumbnailsSelectedBorderColor) return;
  fSel->fThumbnailsSelectedBorderColor = Value;
  UpdateEx(false, false);
}

// ---------------------------------------------------------------------------------------------
// Stepping and hit tests
// ---------------------------------------------------------------------------------------------
int TPWCustomMView::StepIndex(int Start, int Direction, int Steps) const {
  const int n = ImageCount();
  if (n == 0) return -1;
  auto shown = [&](int i) { return i < 0 || i >= n || !ImageInfo(i)->Filtered; };
  const int p = Start < n ? Start : n - 1;
  bool bounce = false;
  if (Steps == 0) {
    if (shown(p)) return p;
    Steps = 1;
    // Only a Steps 0 search may turn round at an end. StepIndex(0, -1, 0) with entries 0 and 1
    // filtered turns at 0, passes 1 and returns 2.
    bounce = true;
  }
  int d = Start == kLastIndex ? -1 : Direction;
  int q = p, found = 0;
  for (int round = 0; round < n; ++round) {
    if (n <= 1) {
      // A single entry leaves nowhere to go, so the walk stays put and just tests that entry.
      d = 0;
    } else if ((q == 0 && d == -1) || (q == n - 1 && d == +1)) {
      if (!(bounce && found == 0)) break;
      d = -d;
    }
    q += d;
    if (shown(q) && ++found == Steps) return q;
  }
  return p;
}

int TPWCustomMView::ImageAtGridPos(int row, int col) const {
  // Grid positions count shown entries row by row. With a grid width of 4, row 1, column 2 is
  // position 6; if only entry 3 is filtered, that position holds entry 7.
  const int pos = col + row * CalcGridWidth();
  const int n = ImageCount();
  // With nothing filtered out the shown entries are the entries themselves.
  if (fFilteredCount == n) return pos;
  int shown = 0;
  for (int i = 0; i < n; ++i) {
    if (ImageInfo(i)->Filtered) continue;
    if (shown == pos) return i;
    ++shown;
  }
  return pos;
}

int TPWCustomMView::ImageAtPosEx(int x, int y, bool ClientCoords, bool CheckBounds) const {
  // Single mode shows no grid, so every point belongs to the selected entry.
  if (fLayout->DisplayMode() == mdSingle) return fSel->fSelectedImage;
  const int headerHeight = 0;  // column headers exist only in pwmsColumns, not supported here
  if (y < headerHeight) return -1;
  const int n = ImageCount();
  if (n == 0) return -1;
  const TPoint o = ThumbSizeInfo(itsOuter, false);
  // Guards the divisions below against an empty cell size.
  if (o.X <= 0 || o.Y <= 0) return -1;
  const TPoint g = fLayout->GridOrigin();
  const TPoint view = fLayout->ViewPos();
  const int vx = ClientCoords ? x + view.X : x;
  const int vy = ClientCoords ? y + view.Y : y;
  const int gw = CalcGridWidth();
  // A point right of the last column counts as that column: origin 10, cell width 100 and x 350
  // give 3, cut to 2 in a grid three wide. CheckBounds is what rejects such a point.
  int col = std::min((vx - g.X) / o.X, gw - 1);
  int row = std::min((vy - g.Y) / o.Y, CalcGridHeight() - 1);
  if (fLayout->OneRow()) row = 0;
  if (col < 0 || row < 0) return -1;
  // The slots count from the left, the columns from the reading start.
  if (fLayout->RightToLeft()) col = gw - 1 - col;
  int idx = ImageAtGridPos(row, col);
  // With pwmoRegion a point in the empty slots after the last entry resolves to that entry;
  // otherwise it hits nothing.
  if (idx >= n) idx = (fSel->fMultiSelectionOptions & pwmoRegion) ? n - 1 : -1;
  if (idx < 0 || ImageInfo(idx)->Filtered) return -1;
  if (CheckBounds) {
    const TPoint cell = ThumbSizeInfo(itsCell, false);
    const TPWImageInfo* e = ImageInfo(idx);
    if (vx < e->X || vx > e->X + cell.X - 1 || vy < e->Y || vy > e->Y + cell.Y - 1) return -1;
  }
  return idx;
}

int TPWCustomMView::DoImageAtPos(int x, int y, bool ClientCoords, bool CheckBounds) {
  int idx = ImageAtPosEx(x, y, ClientCoords, CheckBounds);
  if (OnImageAtPos) OnImageAtPos(this, idx, x, y);
  return idx;
}

// ---------------------------------------------------------------------------------------------
// Scroll position
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::EnsureSelectedVisible() {
  if (fLockPaint > 0 || fLockUpdate > 0) return;
  // An index left past the end falls back to the last shown entry before it is used to look up a
  // cell.
  if (fSel->fSelectedImage >= ImageCount()) fSel->fSelectedImage = StepIndex(kLastIndex, +1, 0);
  if (!HasParentWindow() || fSel->fSelectedImage < 0 || fSel->fMultiSelecting) return;
  const TPWImageInfo* e = ImageInfo(fSel->fSelectedImage);
  const TPoint cell = ThumbSizeInfo(itsCell, false);
  const int cw = ClientWidth(), ch = ClientHeight();
  const TPoint view = fLayout->ViewPos();
  int nx = view.X, ny = view.Y;
  if (e->col == 0)
    nx = fLayout->FirstColumnViewX();
  else if (e->X < view.X)
    nx = e->X;
  else if (view.X + cw < e->X + cell.X)
    nx = e->X + cell.X - cw;
  if (e->row == 0)
    ny = 0;
  else if (e->Y < view.Y)
    ny = e->Y;
  else if (view.Y + ch < e->Y + cell.Y)
    ny = e->Y + cell.Y - ch;
  SetViewXY(nx, ny);
}

void TPWCustomMView::CenterSelected() {
  const TPWImageInfo* e = ImageInfo(fSel->fSelectedImage);
  if (!e) return;
  const TPoint cell = ThumbSizeInfo(itsCell, false);
  // A cell 100 wide at 500 in a 300 wide client gives 400, leaving 100 on either side. Near the
  // start the result can be negative and is passed on as it is.
  SetViewXY(e->X - (ClientWidth() - cell.X) / 2, e->Y - (ClientHeight() - cell.Y) / 2);
}

// Returns the entry sought, or -1 when the strip is empty or OnSelectionChanging refuses. Seeking
// next from the last shown entry yields that same entry.
int TPWCustomMView::Seek(TPWIOSeekDestination Destination) {
  if (ImageCount() == 0) return -1;
  const int s = fSel->fSelectedImage;
  int target = -1;
  switch (Destination) {
    case pwioSeekFirst: target = StepIndex(0, -1, 0); break;
    case pwioSeekPrior: target = StepIndex(s, -1, 1); break;
    case pwioSeekNext: target = StepIndex(s, +1, 1); break;
    case pwioSeekLast: target = StepIndex(kLastIndex, +1, 0); break;
  }
  if (OnSelectionChanging && !fDestroying) {
    bool allow = true;
    OnSelectionChanging(this, target, allow);
    if (!allow) return -1;
  }
  // Outside grid mode the target is only reported; the selection does not move.
  if (fLayout->DisplayMode() == mdGrid) {
    SetSelectedImageEx(target, true, true);
    EnsureSelectedVisible();
  }
  return target;
}

// ---------------------------------------------------------------------------------------------
// Scroll commands
// ---------------------------------------------------------------------------------------------
bool TPWCustomMView::DoHScroll(TPWScrollCommand Command, int Pos) {
  return fSel->DoScroll(sbHorizontal, Command, Pos);
}
bool TPWCustomMView::DoVScroll(TPWScrollCommand Command, int Pos) {
  return fSel->DoScroll(sbVertical, Command, Pos);
}

bool TPWMViewSelection::DoScroll(TScrollBarKind Kind, TPWScrollCommand Command, int Pos) {
  // Lives until the function returns, so ViewChange and OnAfterEvent also run as part of the
  // user's action.
  TUserActionScope user(q);
  const bool h = Kind == sbHorizontal;
  const TPWScrollBarParams& params = h ? *q->HScrollBarParams() : *q->VScrollBarParams();
  const TPoint outer = q->ThumbSizeInfo(itsOuter, false);
  const int client = h ? q->ClientWidth() : q->ClientHeight();
  const TPoint view = Layout().ViewPos();
  const int current = h ? view.X : view.Y;
  // A step of -1 means automatic: one cell for a line, the client size for a page.
  const int line = params.LineStep == -1 ? (h ? outer.X : outer.Y) : params.LineStep;
  const int page = params.PageStep == -1 ? client : params.PageStep;
  int target = current;
  switch (Command) {
    case pwscPosition: target = Pos; break;
    case pwscBottom:
      target = h ? Layout().ViewLimit().X : Layout().ViewLimit().Y;
      break;
    case pwscTop: target = 0; break;
    case pwscLineDown: target = current + line; break;
    case pwscLineUp: target = current - line; break;
    case pwscPageDown: target = current + page; break;
    case pwscPageUp: target = current - page; break;
    // Target stays at the current position, so the end of a scroll reports no move.
    case pwscEndScroll: break;
  }
  if (h)
    q->SetViewX(target);
  else
    q->SetViewY(target);
  // The position is read back instead of comparing target, because only an actual move may raise
  // ViewChange and OnAfterEvent.
  const TPoint moved = Layout().ViewPos();
  if ((h ? moved.X : moved.Y) == current) return false;
  q->ViewChange(0);
  if (q->OnAfterEvent) q->OnAfterEvent(q, pwaeScroll);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------------------------
int TPWCustomMView::SelectedImage() const { return fSel->fSelectedImage; }
// Counts the list only, so it is 0 with multi-selection disabled even when an entry is selected.
int TPWCustomMView::MultiSelectedImagesCount() const {
  return static_cast<int>(fSel->fMultiSelectedImages.size());
}
// An index outside the list throws std::out_of_range.
int TPWCustomMView::MultiSelectedImages(int i) const { return fSel->fMultiSelectedImages.at(i); }
bool TPWCustomMView::MultiSelecting() const { return fSel->fMultiSelecting; }
// While set, picking a listed entry removes it and EnsureSelectedVisible does not scroll.
void TPWCustomMView::SetMultiSelecting(bool Value) { fSel->fMultiSelecting = Value; }
bool TPWCustomMView::EnableMultiSelect() const { return fSel->fEnableMultiSelect; }
TPWMultiSelectionOptions TPWCustomMView::MultiSelectionOptions() const {
  return fSel->fMultiSelectionOptions;
}
void TPWCustomMView::SetMultiSelectionOptions(TPWMultiSelectionOptions Value) {
  fSel->fMultiSelectionOptions = Value;
}
bool TPWCustomMView::CheckThumbBoundsOnSelect() const { return fSel->fCheckThumbBoundsOnSelect; }
void TPWCustomMView::SetCheckThumbBoundsOnSelect(bool Value) {
  fSel->fCheckThumbBoundsOnSelect = Value;
}
bool TPWCustomMView::SelectedImageAlwaysVisible() const {
  return fSel->fSelectedImageAlwaysVisible;
}
bool TPWCustomMView::VisibleSelection() const { return fSel->fVisibleSelection; }
bool TPWCustomMView::HideSelectionOnDefocus() const { return fSel->fHideSelectionOnDefocus; }
int TPWCustomMView::SelectionWidth() const { return fSel->fSelectionBorderWidth; }
TColor TPWCustomMView::SelectionColor() const { return fSel->fThumbnailsSelectedBorderColor; }
int TPWCustomMView::ShiftStartIdx() const { return fSel->fShiftStartIdx; }
