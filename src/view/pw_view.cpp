// TPWView: border, background, locks, bitmap-change callbacks, wheel and gesture dispatch.
#include "view/pw_view.h"

#include <algorithm>

// Storing the flag before walking the list, and cascading only on enable, keeps mutually exclusive
// options from recursing. With LayerMove on, enabling Pan first runs LayerMove's OnChange for its
// switch-off, then Pan's own.
void TPWGestureOptions::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  fEnabled = Value;
  if (Value)
    for (TPWGestureOptions* o : fDisables)
      if (o != this) o->SetEnabled(false);
  if (OnChange) OnChange();
}

// Each list holds the address of a sibling member, so the object has to stay where it was built; a
// copy's lists would still point into the original.
TPWViewerGestures::TPWViewerGestures() {
  // Panning and moving a layer use the same finger movement: one excludes the other.
  Pan.fDisables.push_back(&LayerMove);
  LayerMove.fDisables.push_back(&Pan);
}

TPWView::TPWView(TComponent* AOwner, bool MultiImageView) : TCustomControl(AOwner) {
  fColor = clBtnFace;
  fTabStop = false;
  fGestures = std::make_unique<TPWViewerGestures>();
  // Capturing this is enough because the view owns the options that hold these callbacks.
  auto changed = [this] { GesturesChanged(); };
  fGestures->Pan.OnChange = changed;
  fGestures->Zoom.OnChange = changed;
  fGestures->LayerRotate.OnChange = changed;
  fGestures->LayerMove.OnChange = changed;
  fMouseWheelParams.Action = MultiImageView ? pwmwVScroll : pwmwZoom;
  fMouseWheelParamsAlt.Action = MultiImageView ? pwmwZoom : pwmwNone;
  ApplyBorder();
}

TPWView::~TPWView() {
  // Marking comes first so that ViewChange raises no OnViewChange while the window goes down.
  Destroying();
  DestroyHandle();
}

void TPWView::ApplyBorder() {
  // A single border is the one-pixel window border, or the 3-D edge with Ctl3D.
  int w = 0;
  // With bsNone the width stays 0, whatever Ctl3D says.
  if (fBorderStyle == bsSingle) w = GetSystemMetrics(fCtl3D ? SM_CXEDGE : SM_CXBORDER);
  SetBorderWidth(w);
}

void TPWView::SetBorderStyle(TBorderStyle Value) {
  if (Value == fBorderStyle) return;
  fBorderStyle = Value;
  ApplyBorder();
}

void TPWView::SetCtl3D(bool Value) {
  if (Value == fCtl3D) return;
  fCtl3D = Value;
  ApplyBorder();
}

void TPWView::SetBackground(TColor Value) {
  if (Value == fBackground) return;
  fBackground = Value;
  // Both the dirty flag and the reason must be set before Update, which resets the reason to its
  // default.
  fLiveBackgroundDirty = true;
  fUpdateReason = pwurComponentStuffChanged;
  Update();
}

void TPWView::SetBackgroundStyle(TPWBackgroundStyle Value) {
  if (Value == fBackgroundStyle) return;
  fBackgroundStyle = Value;
  Update();
}

void TPWView::SetScrollBars(TScrollStyle Value) {
  if (Value == fScrollBars) return;
  fScrollBars = Value;
  Update();
}

void TPWView::SetScrollBarsAlwaysVisible(bool Value) {
  if (Value == fScrollBarsAlwaysVisible) return;
  fScrollBarsAlwaysVisible = Value;
  Update();
}

void TPWView::SetOuterMargin(int Value) {
  if (Value == fOuterMargin) return;
  fOuterMargin = std::max(0, Value);
  Update();
}

void TPWView::LockPaint() { ++fLockPaint; }

// After two LockPaint calls the first unlock returns 1 and the second returns 0 and updates. A
// surplus call leaves the count at 0 but still updates.
int TPWView::UnlockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  if (fLockPaint == 0) Update();
  return fLockPaint;
}

int TPWView::NPUnlockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  return fLockPaint;
}

void TPWView::LockUpdate() { ++fLockUpdate; }

int TPWView::UnlockUpdate() {
  if (fLockUpdate > 0) --fLockUpdate;
  if (fLockUpdate == 0) Update();
  return fLockUpdate;
}

void TPWView::ImageChange(int) {}

// Looping over a copy keeps the iteration valid; a callback removed during the round is still
// called in it, and one added waits for the next.
void TPWView::CallBitmapChangeEvents(int Change) {
  // A callback may unregister itself (or others) while it runs.
  const auto callbacks = fBmpChange;
  for (const auto& c : callbacks)
    if (c.second) c.second(this, Change);
}

void TPWView::ViewChange(int Change) {
  if (OnViewChange && fUserAction && !(fComponentState & csDestroying)) OnViewChange(this, Change);
}

void* TPWView::RegisterBitmapChangeEvent(TPWBitmapChangeEvent Callback) {
  // Handles count up from 1, so the returned pointer is a non-null number, not an address to
  // dereference.
  const int h = fNextBmpChangeHandle++;
  fBmpChange.emplace_back(h, std::move(Callback));
  return reinterpret_cast<void*>(static_cast<intptr_t>(h));
}

void TPWView::RemoveBitmapChangeEvent(void* Handle) {
  const int h = static_cast<int>(reinterpret_cast<intptr_t>(Handle));
  fBmpChange.erase(std::remove_if(fBmpChange.begin(), fBmpChange.end(),
                                  [h](const auto& c) { return c.first == h; }),
                   fBmpChange.end());
}

bool TPWView::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  // The program's OnMouseWheel runs as the program's code: what it selects or scrolls raises
  // no user events. Only the notch it leaves to the view is the user's.
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // Opened only after the inherited call, so OnMouseWheel runs outside the scope.
  TUserActionScope user(this);
  return MouseWheelHandling(Shift, WheelDelta, MousePos);
}

bool TPWView::DoGesture(const TGestureEventInfo& Info) {
  // Unlike the wheel, the scope already covers the program's handler, so view changes made in
  // OnPixwellGesture count as the user's.
  TUserActionScope user(this);
  bool handled = false;
  if (OnPixwellGesture) OnPixwellGesture(this, Info, handled);
  if (handled) return true;
  // Tested after the event, so the program receives gestures even with all four options off.
  if (!fGestures->AnyEnabled()) return false;
  return GestureHandling(Info);
}

void TPWView::GetWantedGestures(bool& Pan, bool& Zoom) const {
  Pan = fGestures->Pan.Enabled();
  Zoom = fGestures->Zoom.Enabled();
}

void TPWView::GesturesChanged() { RefreshGestures(); }
