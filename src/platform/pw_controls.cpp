// Components and the window-independent part of controls: ownership, bounds, anchors.
#include "platform/pw_controls.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// TComponent
// ---------------------------------------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) {
  if (!AOwner) return;
  AOwner->InsertComponent(this);
  // Components created while their owner is loaded from its description are loaded with it.
  fComponentState |= AOwner->fComponentState & (csLoading | csReading);
}

// Teardown order matters: mark the state, notify the linked components, delete the owned ones, and
// only then leave the owner's list.
TComponent::~TComponent() {
  Destroying();
  // Tell whoever asked before anything is freed, so they drop their links.
  std::vector<TComponent*> notifies;
  // The list is taken out first, so that link changes made during the notifications cannot disturb
  // this loop.
  notifies.swap(fFreeNotifies);
  for (TComponent* c : notifies) {
    auto& back = c->fFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    c->Notification(this, opRemove);
  }
  // Owned components go last to first. The list is read afresh each round, since a destructor may
  // remove siblings from it, and fOwner is cleared before the delete so that the child does not
  // call RemoveComponent back on this one.
  while (!fComponents.empty()) {
    TComponent* c = fComponents.back();
    fComponents.pop_back();
    c->fOwner = nullptr;
    delete c;
  }
  if (fOwner) fOwner->RemoveComponent(this);
}

// Marks this component and those it owns directly; components inserted later pick the flags up
// from their owner in the constructor.
void TComponent::BeginLoading() {
  fComponentState |= csLoading | csReading;
  for (TComponent* c : fComponents) c->fComponentState |= csLoading | csReading;
}

void TComponent::EndLoading() {
  // Works on a copy, so a Loaded call that inserts a component does not invalidate the loop. All
  // flags are cleared before the first Loaded runs, so no sibling still appears to be loading.
  const std::vector<TComponent*> owned = fComponents;
  for (TComponent* c : owned) c->fComponentState &= ~(csLoading | csReading);
  fComponentState &= ~(csLoading | csReading);
  for (TComponent* c : owned) c->Loaded();
  Loaded();
}

void TComponent::Loaded() {}

// Only sets a flag, so repeating it is harmless: destroying a control calls it from both
// destructors.
void TComponent::Destroying() { fComponentState |= csDestroying; }

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  fComponentState |= csFreeNotification;
  // The link is recorded on both sides, so whichever component dies first can notify the other.
  // The search keeps a repeated request from adding a second entry.
  if (std::find(fFreeNotifies.begin(), fFreeNotifies.end(), AComponent) == fFreeNotifies.end()) {
    fFreeNotifies.push_back(AComponent);
    AComponent->fFreeNotifies.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  fFreeNotifies.erase(std::remove(fFreeNotifies.begin(), fFreeNotifies.end(), AComponent),
                      fFreeNotifies.end());
  auto& back = AComponent->fFreeNotifies;
  back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove) {
    auto& back = fFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), AComponent), back.end());
  }
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->fOwner == this) return;
  // A component has one owner at a time, so it leaves the former owner's list before joining this
  // one; otherwise both would delete it.
  if (AComponent->fOwner) AComponent->fOwner->RemoveComponent(AComponent);
  AComponent->fOwner = this;
  fComponents.push_back(AComponent);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(fComponents.begin(), fComponents.end(), AComponent);
  if (it == fComponents.end()) return;
  fComponents.erase(it);
  AComponent->fOwner = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TControl
// ---------------------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
  Destroying();
  if (fParent) fParent->RemoveControl(this);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Negative sizes become 0 before the comparison, so asking for width -5 on a control of width 0
  // counts as no change.
  AWidth = std::max(0, AWidth);
  AHeight = std::max(0, AHeight);
  if (ALeft == fLeft && ATop == fTop && AWidth == fWidth && AHeight == fHeight) return;
  const bool sized = AWidth != fWidth || AHeight != fHeight;
  fLeft = ALeft;
  fTop = ATop;
  fWidth = AWidth;
  fHeight = AHeight;
  BoundsChanged(sized);
  if (sized) Resize();
  // An aligned control that moves makes its parent lay out again, except while fAligning is set,
  // which ChangeScale and ParentResized do around their own SetBounds calls.
  if (fParent && !fAligning && fAlign != alNone) fParent->AlignControls();
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == fParent) return;
  // fParent is not assigned here; the link is left to the parents' RemoveControl and
  // InsertControl.
  if (fParent) fParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

void TControl::SetVisible(bool Value) {
  if (Value == fVisible) return;
  fVisible = Value;
  VisibleChanged();
  if (fParent && fAlign != alNone) fParent->AlignControls();
}

void TControl::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  fEnabled = Value;
  EnabledChanged();
}

void TControl::SetHint(const std::string& Value) {
  if (Value == fHint) return;
  fHint = Value;
  HintChanged();
}

void TControl::SetShowHint(bool Value) {
  if (Value == fShowHint) return;
  fShowHint = Value;
  HintChanged();
}

void TControl::FontChanged() { ApplyFont(); }

void TControl::SetColor(TColor Value) {
  if (Value == fColor) return;
  fColor = Value;
  ColorChanged();
}

void TControl::SetAlign(TAlign Value) {
  if (Value == fAlign) return;
  fAlign = Value;
  if (fParent) fParent->AlignControls();
}

void TControl::SetAnchors(TAnchors Value) { fAnchors = Value; }

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::BoundsChanged(bool) {}

// Rounds to nearest with halves away from zero: 5 * 3 / 2 gives 8, and -5 gives -8. The product is
// formed as a double, so it cannot overflow int; D must not be 0.
int MulDiv(int Value, int M, int D) {
  return static_cast<int>(std::llround(static_cast<double>(Value) * M / D));
}

void TControl::ChangeScale(int M, int D) {
  if (D <= 0 || M == D) return;
  // The edges are scaled and the size is taken from their difference, so controls that touch still
  // touch afterwards. At 3/2, left 1 and width 1 give edges 2 and 3, hence width 1, where scaling
  // the width alone would give 2.
  const int l = MulDiv(fLeft, M, D), t = MulDiv(fTop, M, D);
  const int r = MulDiv(fLeft + fWidth, M, D), b = MulDiv(fTop + fHeight, M, D);
  fFont.SetHeight(MulDiv(fFont.Height(), M, D));
  FontChanged();
  // The parent lays its aligned children out once all of them are scaled.
  const bool aligning = fAligning;
  fAligning = true;
  SetBounds(l, t, r - l, b - t);
  fAligning = aligning;
}

// Applies the change in the parent's client size since the old values. When the parent grows by
// 100, a control anchored left and right widens by 100, one anchored only right moves by 100, one
// anchored to neither moves by 50, and one anchored only left stays put.
void TControl::ParentResized(int OldClientWidth, int OldClientHeight) {
  if (fAlign != alNone || !fParent) return;
  const int dw = fParent->ClientWidth() - OldClientWidth;
  const int dh = fParent->ClientHeight() - OldClientHeight;
  if (dw == 0 && dh == 0) return;
  int l = fLeft, t = fTop, w = fWidth, h = fHeight;
  // A side anchored to the parent keeps its distance to that side.
  if (fAnchors & akRight) {
    if (fAnchors & akLeft)
      w += dw;
    else
      l += dw;
  } else if (!(fAnchors & akLeft)) {
    l += dw / 2;
  }
  if (fAnchors & akBottom) {
    if (fAnchors & akTop)
      h += dh;
    else
      t += dh;
  } else if (!(fAnchors & akTop)) {
    t += dh / 2;
  }
  fAligning = true;
  SetBounds(l, t, w, h);
  fAligning = false;
}
