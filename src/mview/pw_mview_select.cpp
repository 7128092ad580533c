// TPixwellMView: selection, hit tests, the scroll position and the scroll commands.
#include <algorithm>
#include <climits>

#include "mview/pw_mview.h"

namespace {
constexpr int kLastIndex = INT_MAX;  // StepIndex start meaning "from the end"
}

// ---------------------------------------------------------------------------------------------
// The lent bitmap of the selected entry
// ---------------------------------------------------------------------------------------------
TPWBitmap* TPWCustomMView::PWBitmap() {
  if (!fSelectedBitmap && fPWMBitmap->HasPixels(fSelectedImage))
    fSelectedBitmap = fPWMBitmap->GetBitmap(fSelectedImage);
  return fSelectedBitmap;
}

void TPWCustomMView::ReleaseSelectedBitmap(bool Save) {
  if (!fSelectedBitmap) return;
  TPWBitmap* b = fSelectedBitmap;
  fSelectedBitmap = nullptr;
  fPWMBitmap->ReleaseBitmap(b, Save);
}

// ---------------------------------------------------------------------------------------------
// Selecting
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::InternalSelect(int idx, bool Invalidate) {
  fChangedSel = false;
  if (fPlaying) return;
  if (idx < -1 || idx >= ImageCount()) return;
  if (idx >= 0 && ImageInfo(idx)->Filtered) return;
  if (fSelectedImage >= 0) {
    ReleaseSelectedBitmap(true);
    if (!fEnableMultiSelect) InvalidateImage(fSelectedImage);
  }
  if (fEnableMultiSelect && idx >= 0) {
    auto it = std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx);
    if (it == fMultiSelectedImages.end()) {
      fMultiSelectedImages.push_back(idx);
    } else if (fMultiSelecting) {
      fMultiSelectedImages.erase(it);
      if (UserEventsAllowed() && OnImageDeselect) OnImageDeselect(this, idx);
    }
  }
  if (idx == -1) {
    fSelectedImage = -1;
    fChangedSel = true;
    fSelectedBitmap = nullptr;
    CallBitmapChangeEvents(0);
    return;
  }
  if (Invalidate && fVisibleSelection) InvalidateImage(idx);
  fSelectedImage = idx;
  fChangedSel = true;
  fSelectedBitmap = nullptr;
  CallBitmapChangeEvents(0);
  if (UserEventsAllowed() && OnImageSelect) OnImageSelect(this, idx);
}

void TPWCustomMView::SetSelectedImageEx(int idx, bool InvalidateOnly, bool Notify) {
  if (fPlaying) return;
  if (!fMultiSelecting && idx == fSelectedImage) return;
  if (idx >= ImageCount() || idx < -1) return;
  if (InvalidateOnly) InvalidateImage(fSelectedImage);
  InternalSelect(idx, InvalidateOnly);
  fShiftStartIdx = idx;
  if (!fSelectingImages) {
    if (InvalidateOnly)
      InvalidateImage(idx);
    else
      UpdateEx(false, fSelectedImageAlwaysVisible);
  }
  if (Notify) NotifySelectionChanged();
}

void TPWCustomMView::InternalDeselectAll(bool Invalidate) {
  if (fPWMBitmap->IsValidIndex(fSelectedImage)) ReleaseSelectedBitmap(true);
  const bool userEvents = UserEventsAllowed();
  if (fEnableMultiSelect) {
    const std::vector<int> dropped = std::move(fMultiSelectedImages);
    fMultiSelectedImages.clear();
    for (const int i : dropped) {
      if (userEvents && OnImageDeselect) OnImageDeselect(this, i);
      if (Invalidate) InvalidateImage(i);
    }
  } else if (fSelectedImage >= 0) {
    if (userEvents && OnImageDeselect) OnImageDeselect(this, fSelectedImage);
    if (Invalidate) InvalidateImage(fSelectedImage);
  }
  fSelectedImage = -1;
}

void TPWCustomMView::Deselect(int Index) {
  if (Index == -1) {
    InternalDeselectAll(false);
  } else {
    if (!fPWMBitmap->IsValidIndex(Index)) return;
    const auto it = std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), Index);
    const bool selected = Index == fSelectedImage || it != fMultiSelectedImages.end();
    if (it != fMultiSelectedImages.end()) fMultiSelectedImages.erase(it);
    if (Index == fSelectedImage) {
      ReleaseSelectedBitmap(true);
      ClearImageCache(Index);
      fSelectedImage = -1;
    }
    if (selected && UserEventsAllowed() && OnImageDeselect) OnImageDeselect(this, Index);
  }
  UpdateEx(false, false);
  NotifySelectionChanged();
}

void TPWCustomMView::UnselectImage(int idx) {
  if (idx >= 0) Deselect(idx);
}

void TPWCustomMView::SelectImage(int idx) {
  const TPWImageInfo* e = ImageInfo(idx);
  if (!e || e->Filtered || idx == fSelectedImage) return;
  {
    TNoUserActionScope noUser(this);
    const bool selecting = fSelectingImages;
    fSelectingImages = true;
    InternalSelect(idx, true);
    fSelectingImages = selecting;
  }
  UpdateEx(false, false);
  NotifySelectionChanged();
}

void TPWCustomMView::ToggleSelectImage(int idx) {
  if (!fPWMBitmap->IsValidIndex(idx)) return;
  if (IsSelected(idx))
    Deselect(idx);
  else
    SelectImage(idx);
}

bool TPWCustomMView::IsSelected(int idx) const {
  return idx == fSelectedImage ||
         std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx) !=
             fMultiSelectedImages.end();
}

void TPWCustomMView::SelectAll() {
  if (!fEnableMultiSelect) return;
  fMultiSelectedImages.clear();
  for (int i = 0; i < ImageCount(); ++i)
    if (!ImageInfo(i)->Filtered) fMultiSelectedImages.push_back(i);
  if (fSelectedImage < 0 && !fMultiSelectedImages.empty()) fSelectedImage = fMultiSelectedImages[0];
  UpdateEx(false, false);
  NotifySelectionChanged();
}

void TPWCustomMView::BeginSelectImages() { fSelectingImages = true; }

void TPWCustomMView::EndSelectImages() {
  fSelectingImages = false;
  UpdateEx(false, false);
  NotifySelectionChanged();
}

// ---------------------------------------------------------------------------------------------
// Selection properties
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::SetEnableMultiSelect(bool Value) {
  if (Value == fEnableMultiSelect) return;
  fEnableMultiSelect = Value;
  if (!Value) fMultiSelectedImages.clear();
  UpdateEx(false, false);
}

void TPWCustomMView::SetSelectedImageAlwaysVisible(bool Value) {
  fSelectedImageAlwaysVisible = Value;
  if (Value) EnsureSelectedVisible();
}

void TPWCustomMView::SetVisibleSelection(bool Value) {
  fVisibleSelection = Value;
  UpdateEx(false, false);
}

void TPWCustomMView::SetHideSelectionOnDefocus(bool Value) {
  if (Value == fHideSelectionOnDefocus) return;
  fHideSelectionOnDefocus = Value;
  UpdateEx(false, false);
}

void TPWCustomMView::SetSelectionWidth(int Value) {
  fSelectionBorderWidth = Value;
  UpdateEx(false, false);
}

void TPWCustomMView::SetSelectionColor(TColor Value) {
  if (Value == fThumbnailsSelectedBorderColor) return;
  fThumbnailsSelectedBorderColor = Value;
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
    bounce = true;
  }
  int d = Start == kLastIndex ? -1 : Direction;
  int q = p, found = 0;
  for (int round = 0; round < n; ++round) {
    if (n <= 1) {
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
  if (fDisplayMode == mdSingle) return fSelectedImage;
  const int headerHeight = 0;  // column headers exist only in pwmsColumns, not supported here
  if (y < headerHeight) return -1;
  const int n = ImageCount();
  if (n == 0) return -1;
  const TPoint o = ThumbSizeInfo(itsOuter, false);
  if (o.X <= 0 || o.Y <= 0) return -1;
  const TPoint g = GridOrigin();
  const int vx = ClientCoords ? x + fViewX : x;
  const int vy = ClientCoords ? y + fViewY : y;
  const int gw = CalcGridWidth();
  int col = std::min((vx - g.X) / o.X, gw - 1);
  int row = std::min((vy - g.Y) / o.Y, CalcGridHeight() - 1);
  if (fCurrentGridWidth == 0) row = 0;
  if (col < 0 || row < 0) return -1;
  // The slots count from the left, the columns from the reading start.
  if (fRightToLeftReading) col = gw - 1 - col;
  int idx = ImageAtGridPos(row, col);
  if (idx >= n) idx = (fMultiSelectionOptions & pwmoRegion) ? n - 1 : -1;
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
void TPWCustomMView::SetViewXY(int x, int y) {
  const bool giveX = x != PW_VIEWXY_UNCHANGED, giveY = y != PW_VIEWXY_UNCHANGED;
  if (giveX && OnViewChanging) OnViewChanging(this, 0, x);
  if (giveY && OnViewChanging) OnViewChanging(this, 1, y);
  if (!Parent()) return;
  const int nx = giveX ? x : fViewX, ny = giveY ? y : fViewY;
  if (nx == fViewX && ny == fViewY) return;
  const TPoint limit = ViewLimit();
  fViewX = std::clamp(nx, 0, limit.X);
  fViewY = std::clamp(ny, 0, limit.Y);
  Invalidate();
  if (giveX && (fScrollBars == ssHorizontal || fScrollBars == ssBoth) && fRXScroll > 0)
    SetScrollPos(sbHorizontal, static_cast<int>(fViewX / fRXScroll));
  if (giveY && (fScrollBars == ssVertical || fScrollBars == ssBoth) && fRYScroll > 0)
    SetScrollPos(sbVertical, static_cast<int>(fViewY / fRYScroll));
}

void TPWCustomMView::EnsureSelectedVisible() {
  if (fLockPaint > 0 || fLockUpdate > 0) return;
  if (fSelectedImage >= ImageCount()) fSelectedImage = StepIndex(kLastIndex, +1, 0);
  if (!Parent() || fSelectedImage < 0 || fMultiSelecting) return;
  const TPWImageInfo* e = ImageInfo(fSelectedImage);
  const TPoint cell = ThumbSizeInfo(itsCell, false);
  const int cw = ClientWidth(), ch = ClientHeight();
  int nx = fViewX, ny = fViewY;
  // The first column scrolls fully to its end of the row, so that the margin beside it shows:
  // the right end in right-to-left order.
  if (e->col == 0)
    nx = fRightToLeftReading ? ViewLimit().X : 0;
  else if (e->X < fViewX)
    nx = e->X;
  else if (fViewX + cw < e->X + cell.X)
    nx = e->X + cell.X - cw;
  if (e->row == 0)
    ny = 0;
  else if (e->Y < fViewY)
    ny = e->Y;
  else if (fViewY + ch < e->Y + cell.Y)
    ny = e->Y + cell.Y - ch;
  SetViewXY(nx, ny);
}

void TPWCustomMView::CenterSelected() {
  const TPWImageInfo* e = ImageInfo(fSelectedImage);
  if (!e) return;
  const TPoint cell = ThumbSizeInfo(itsCell, false);
  SetViewXY(e->X - (ClientWidth() - cell.X) / 2, e->Y - (ClientHeight() - cell.Y) / 2);
}

int TPWCustomMView::Seek(TPWIOSeekDestination Destination) {
  if (ImageCount() == 0) return -1;
  const int s = fSelectedImage;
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
  if (fDisplayMode == mdGrid) {
    SetSelectedImageEx(target, true, true);
    EnsureSelectedVisible();
  }
  return target;
}

// ---------------------------------------------------------------------------------------------
// Scroll commands
// ---------------------------------------------------------------------------------------------
bool TPWCustomMView::DoScroll(TScrollBarKind Kind, TPWScrollCommand Command, int Pos) {
  TUserActionScope user(this);
  const bool h = Kind == sbHorizontal;
  const TPWScrollBarParams& params = h ? fHScrollBarParams : fVScrollBarParams;
  const TPoint outer = ThumbSizeInfo(itsOuter, false);
  const int client = h ? ClientWidth() : ClientHeight();
  const int current = h ? fViewX : fViewY;
  const int line = params.LineStep == -1 ? (h ? outer.X : outer.Y) : params.LineStep;
  const int page = params.PageStep == -1 ? client : params.PageStep;
  int target = current;
  switch (Command) {
    case pwscPosition: target = Pos; break;
    case pwscBottom: target = h ? ViewLimit().X : ViewLimit().Y; break;
    case pwscTop: target = 0; break;
    case pwscLineDown: target = current + line; break;
    case pwscLineUp: target = current - line; break;
    case pwscPageDown: target = current + page; break;
    case pwscPageUp: target = current - page; break;
    case pwscEndScroll: break;
  }
  if (h)
    SetViewX(target);
  else
    SetViewY(target);
  if ((h ? fViewX : fViewY) == current) return false;
  ViewChange(0);
  if (OnAfterEvent) OnAfterEvent(this, pwaeScroll);
  return true;
}
