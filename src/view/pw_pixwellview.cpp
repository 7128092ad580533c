// TPixwellView: construction, the bitmap, Update, geometry, zoom, scrolling, fit, wheel,
// gestures and the I/O component. Painting is in pw_view_paint.cpp.
#include "view/pw_pixwellview.h"

#include <algorithm>
#include <cmath>

#include "io/pw_bitmap_link.h"
#include "platform/pw_graphics.h"
#include "platform/pw_math.h"

namespace {

// While any of these bits is set, Update returns at once through UpdateBlocked, so a change made
// in such a state is not laid out until a later Update.
constexpr TComponentState kBusyStates = csLoading | csReading | csWriting | csDestroying;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------------------------

TPixwellView::TPixwellView(TComponent* AOwner) : TPWView(AOwner) {
  // Held until the end of the constructor: Update reads the bitmap, the layers and the zoom, and
  // UpdateBlocked turns it away until all of them are set up.
  LockUpdate();
  fPWBitmap = std::make_unique<TPWBitmap>();
  fPWBitmap->SetOwner(this);
  PWLinkBitmapToIO(fPWBitmap.get());  // its parameters and CMYK profile come from the io library
  fPWBitmap->SetLocation(pwFile);
  fPWBitmap->Allocate(1, 1, pw24RGB, -1, 255);
  fPWBitmapValid = true;
  fLayersRect = Rect(0, 0, 1, 1);
  // The layer gets a plain pointer while fPWBitmap keeps the ownership, which is why the
  // destructor empties fLayers before it frees the bitmap.
  fLayers.push_back(TPWImageLayer{fPWBitmap.get()});

  // Sets every zoom factor before any geometry code divides by fZoomX or fZoomY.
  SetZoomValues(100);
  // The qualified call goes past this class's own SetBounds, which may reallocate the bitmap and
  // call Update.
  TControl::SetBounds(fLeft, fTop, 105, 105);

  fBackBuffer = std::make_unique<TPWBitmap>();
  fBackBuffer->SetLocation(pwTBitmap);
  fBackBuffer->Allocate(10, 10, pw24RGB, -1, 255);

  // Cursors and the timer belong to views that live in a window hierarchy; an off-screen view
  // (no owner, no parent) touches no platform state.
  if (AOwner) fAutoCursors = true;
  if (AOwner || Parent()) {
    fPixelBitmap = std::make_unique<TBitmap>();
    fPixelBitmap->SetPixelFormat(pf24bit);
    fPixelBitmap->SetSize(1, 1);
    // ArmDelayedRepaint starts the timer only with this flag, so for a view without owner and
    // parent the countdown is set but no tick is requested.
    fHasViewTimer = true;
  }
  UnlockUpdate();
}

// The order matters: running loads end first, then the window goes, then the objects that use the
// bitmap, and the bitmap itself after them. The change callbacks come last.
TPixwellView::~TPixwellView() {
  Destroying();
  WaitAttachedIO();
  DestroyHandle();
  // The bitmap outlives several members freed below; without an owner it has no view to report to
  // while they go.
  fPWBitmap->SetOwner(nullptr);
  fPixwellIO.reset();
  fPixwellProc.reset();
  fBackBuffer.reset();
  // Needs fPWBitmap alive, since it clears the encapsulated flag on it, so it has to come before
  // the reset below.
  ReleaseBitmapOwnership();
  fLayers.clear();
  fPWBitmapValid = false;
  fPWBitmap.reset();
  fGXScr2Bmp.clear();
  fGYScr2Bmp.clear();
  fGXBmp2Scr.clear();
  fGYBmp2Scr.clear();
  fPixelBitmap.reset();
  // The list is moved to a local first, so a callback that unregisters itself does not change the
  // vector being walked. Code 1 tells listeners that the view is going; by now PWBitmap() would
  // give nullptr.
  auto callbacks = std::move(fBmpChange);
  fBmpChange.clear();
  for (const auto& c : callbacks)
    if (c.second) c.second(this, 1);
}

// A load still running on the thread of an I/O component attached to this view (its own or
// another one) posts to the window and writes into the bitmap: it must end before either goes.
void TPixwellView::WaitAttachedIO() {
  if (fPixwellIO) fPixwellIO->WaitThreads(false);
  // The loop walks a copy, so entries added to or removed from the view's list during a wait do
  // not upset the iteration.
  const std::vector<TComponent*> notifies = FreeNotifies();
  for (TComponent* c : notifies)
    if (auto* io = dynamic_cast<TPixwellIO*>(c); io && io != fPixwellIO.get() && io->AttachedPixwell() == this)
      io->WaitThreads(false);
}

// The legacy platform bitmap is the view's while encapsulated; hand it back to the bitmap so
// that it is freed with it.
void TPixwellView::ReleaseBitmapOwnership() {
  if (fBitmap && fPWBitmap) fPWBitmap->SetTBitmapEncapsulated(false);
  fBitmap = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Bitmap, legacy bitmap, background
// ---------------------------------------------------------------------------------------------

void TPixwellView::WaitAsyncLoading() {
  // The loading thread itself may come through here, by way of Update or PWBitmap(); waiting for
  // itself would never end, hence the InAsyncThread test.
  if (fPixwellIO && !fPixwellIO->InAsyncThread()) fPixwellIO->WaitThreads(false);
}

TPWBitmap* TPixwellView::PWBitmap() {
  WaitAsyncLoading();
  return fPWBitmap.get();
}

// Asking for the legacy bitmap has a side effect: the first call moves the pixels to pwTBitmap
// storage, fires the change callbacks and updates the view. The result is nullptr if no platform
// bitmap could be had.
TBitmap* TPixwellView::Bitmap() {
  SetLegacyBitmap(true);
  return fBitmap;
}

// Switches where the pixels live and who holds the platform bitmap. Nothing happens when the mode
// is already the wanted one or the bitmap is no longer valid.
void TPixwellView::SetLegacyBitmap(bool Value) {
  if (Value == LegacyBitmap() || !fPWBitmapValid) return;
  if (Value) {
    // The location has to change before VclBitmap() is asked for the platform bitmap that belongs
    // to it.
    fPWBitmap->SetLocation(pwTBitmap);
    fBitmap = fPWBitmap->VclBitmap();
    fPWBitmap->SetTBitmapEncapsulated(fBitmap != nullptr);
  } else {
    // The platform bitmap is handed back before the location changes, so that the bitmap owns it
    // again when it moves the pixels away.
    fPWBitmap->SetTBitmapEncapsulated(false);
    fPWBitmap->SetLocation(pwFile);
    fBitmap = nullptr;
  }
  CallBitmapChangeEvents(0);
  Update();
}

void TPixwellView::SetBackground(TColor Value) { TPWView::SetBackground(Value); }

void TPixwellView::SetBackgroundOuter(TColor Value) {
  if (Value == fBackgroundOuter) return;
  fBackgroundOuter = Value;
  Update();
}

// Sets both axes at once. False means left and top, not the alignment that was there before, so an
// earlier right or bottom setting is lost.
void TPixwellView::SetCenter(bool Value) {
  fImageHorizAlignment = Value ? pwhCenter : pwhLeft;
  fImageVertAlignment = Value ? pwvCenter : pwvTop;
  Update();
}

void TPixwellView::SetImageHorizAlignment(TPWHAlign Value) {
  fImageHorizAlignment = Value;
  Update();
}

void TPixwellView::SetImageVertAlignment(TPWVAlign Value) {
  fImageVertAlignment = Value;
  Update();
}

void TPixwellView::SetDisplayOptions(TPWDisplayOptions Value) {
  if (Value == fDisplayOptions) return;
  fDisplayOptions = Value;
  Update();
}

void TPixwellView::SetEnableAlphaChannel(bool Value) {
  if (Value == fEnableAlphaChannel) return;
  fEnableAlphaChannel = Value;
  Update();
}

void TPixwellView::SetAutoShrink(bool Value) {
  if (Value == fAutoShrink) return;
  fAutoShrink = Value;
  Update();
}

void TPixwellView::SetAutoStretch(bool Value) {
  if (Value == fAutoStretch) return;
  fAutoStretch = Value;
  Update();
}

void TPixwellView::SetZoomFilter(TResampleFilter Value) {
  fZoomFilter = Value;
  fActiveZoomFilter = Value;
  Update();
}

// Creates the component on first use. Code that must not create one, such as WaitAsyncLoading,
// tests fPixwellIO instead of calling this.
TPixwellIO* TPixwellView::IO() {
  if (!fPixwellIO) {
    auto io = std::make_unique<TPixwellIO>(this);
    io->SetAttachedPixwell(this);
    // The handlers are copied at creation: one assigned to the view after the first IO() call has
    // to be set on the component as well.
    io->OnProgress = OnProgress;
    io->OnFinishWork = OnFinishWork;
    fPixwellIO = std::move(io);
  }
  return fPixwellIO.get();
}

// ---------------------------------------------------------------------------------------------
// Image operations
// ---------------------------------------------------------------------------------------------

void TPixwellView::Clear() {
  // ImageChange(2) below may set fImageHasContent, but filling with the background adds no
  // content, so the old value is put back at the end.
  const bool hadContent = fImageHasContent;
  if (fPWBitmapValid) {
    fPWBitmap->Fill(static_cast<double>(ColorToRGB(fBackground)));
    RemoveAlphaChannel(false);
    Update();
    ImageChange(2);
  }
  fImageHasContent = hadContent;
}

// Shrinks the image to one pixel and lets Clear paint it. The content flag is reset last because
// Clear restores the value it found.
void TPixwellView::Blank() {
  if (fPWBitmapValid) fPWBitmap->Allocate(1, 1, pw24RGB, -1, 255);
  Clear();
  fImageHasContent = false;
}

void TPixwellView::RemoveAlphaChannel(bool Merge) {
  if (!fPWBitmapValid) return;
  fPWBitmap->RemoveAlphaChannel(Merge, ColorToRGB(fBackground));
  Update();
}

// ---------------------------------------------------------------------------------------------
// Update
// ---------------------------------------------------------------------------------------------

bool TPixwellView::UpdateBlocked() const {
  // fLockUpdate is a counter, so locks nest and updates resume when it is back at zero.
  return fLockUpdate > 0 || (fComponentState & kBusyStates) != 0 || IsDesignBlank();
}

// Brings fit zoom, alpha size, scroll bars, offsets and repaint flags in line with the bitmap, in
// that order, as each step reads results of the ones before. When blocked it returns before
// touching fUpdateReason, so a reason set by the caller stays.
void TPixwellView::Update() {
  if (UpdateBlocked()) return;
  WaitAsyncLoading();
  // Resize looks at this flag: a size change caused by the scroll bars set up below must not start
  // another Update.
  fIsUpdating = true;
  try {
    // Done before the width and height are read, so that in legacy mode the sizes below are those
    // of fBitmap.
    if (fBitmap) fPWBitmap->EncapsulateTBitmap(fBitmap, false);
    fLayersRect = Rect(0, 0, fPWBitmap->Width(), fPWBitmap->Height());

    // fTempDisableAutoFit is set by SetZoom and keeps a zoom chosen by hand from being replaced
    // here until Fit or ImageChange(0) clears it.
    if ((fAutoStretch || fAutoShrink) && !fTempDisableAutoFit && !fPWBitmap->IsEmpty()) {
      // The fit zoom can be zero or negative and SetZoomValues divides by it. A view 10 pixels
      // wide with soft-shadow edges of 9 has 10 - 18 = -8 pixels left, and the floor turns that
      // into 0.01.
      SetZoomValues(std::max(0.01, IdealZoomForFitMode()));
      UpdateLimits();
      fViewX = std::clamp(fViewX, 0, GetMaxViewX());
      fViewY = std::clamp(fViewY, 0, GetMaxViewY());
    }

    if (fPWBitmap->Width() != fBitmapWidth || fPWBitmap->Height() != fBitmapHeight) {
      fBitmapWidth = fPWBitmap->Width();
      fBitmapHeight = fPWBitmap->Height();
    }
    // An alpha channel of another size would keep the image from being drawn at all; it is
    // brought to the image's size (opaque) whenever it differs, not only after a resize.
    TPWBitmap* a = fPWBitmap->AlphaChannelOpt();
    if (a && (a->Width() != fBitmapWidth || a->Height() != fBitmapHeight))
      a->Allocate(fBitmapWidth, fBitmapHeight, pw8g, 255, 255);

    if (HandleAllocated()) {
      if (HasParentWindow() && !IsDesignBlank()) {
        const int cw = ClientWidth(), ch = ClientHeight();
        fViewX = std::clamp(fViewX, 0, GetMaxViewX());
        fViewY = std::clamp(fViewY, 0, GetMaxViewY());
        SetupScrollBars();
        // A scroll bar that came or went changed the client area: once more with the new one.
        if ((cw != ClientWidth() || ch != ClientHeight()) && !fUpdateInsideUpdate) {
          // Allows a single nested pass. The inner call finds the flag set and does not recurse,
          // so two scroll bars that keep changing each other's room cannot loop.
          fUpdateInsideUpdate = true;
          try {
            Update();
          } catch (...) {
            fUpdateInsideUpdate = false;
            throw;
          }
          fUpdateInsideUpdate = false;
          // The inner Update cleared the flag on its way out, but this outer one is still running.
          fIsUpdating = true;
        }
      }
      // Comes after the scroll bars, since the offsets depend on the client area they leave.
      UpdateLimits();
      fUpdateBackBuffer = true;
      fFullUpdateRequest = true;
      if (HasParentWindow() && !fBlockPaint && fUpdateInvalidate) Invalidate();
    } else {
      // Without a window the model still follows (the off-screen view's 50x50 area).
      UpdateLimits();
      fUpdateBackBuffer = true;
    }
  } catch (...) {
    // The same ending as the normal path. If fIsUpdating stayed true after an exception, Resize
    // would skip its updates until another Update ran through.
    if (HandleAllocated()) PostMessage(PW_VIEW_UPDATED, 0, 0);
    fUpdateReason = pwurDefault;
    fIsUpdating = false;
    throw;
  }
  if (HandleAllocated()) PostMessage(PW_VIEW_UPDATED, 0, 0);
  fUpdateReason = pwurDefault;
  fIsUpdating = false;
}

// Announces changed pixels. ChangeSource 0 comes from finished input/output and lets automatic
// fitting resume after a manual zoom; 2 comes from Clear and from the bitmap's owner update.
void TPixwellView::ImageChange(int ChangeSource) {
  fModified = true;
  if (ChangeSource == 0) fTempDisableAutoFit = false;
  if (OnImageChange) OnImageChange(this);
  if (OnImageChangeEx) OnImageChangeEx(this, ChangeSource);
  fLiveBackgroundDirty = true;
  if (fUpdateReason != pwurComponentStuffChanged && !(fComponentState & (csReading | csLoading)) &&
      !IsDesignBlank())
    fImageHasContent = true;
  // Listeners get code 2 whatever the ChangeSource was; 0 stands for a switch of the legacy mode
  // and 1 for the view's destruction.
  CallBitmapChangeEvents(2);
}

void TPixwellView::BitmapOwnerUpdate(TPWUpdateReason Reason) {
  // Set before the call because Update reads it as state and puts it back to pwurDefault when it
  // completes.
  fUpdateReason = Reason;
  Update();
  ImageChange(2);
}

// ---------------------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------------------

void TPixwellView::SysColorChange() {
  fUpdateBackBuffer = true;
  fFullUpdateRequest = true;
  TPWView::SysColorChange();
}

int TPixwellView::ClientWidth() const {
  // A window of its own, under a parent control or inside a program's widget: its real size.
  if (HandleAllocated()) return TPWView::ClientWidth();
  if (IsDesignBlank() || (fDisplayOptions & pwdoPaintWhenOffScreen)) return Width();
  // Scroll limits and offsets of a windowless view are reckoned against this size, while the fit
  // functions use Width() and Height().
  return 50;
}

int TPixwellView::ClientHeight() const {
  // A window of its own, under a parent control or inside a program's widget: its real size.
  if (HandleAllocated()) return TPWView::ClientHeight();
  if (IsDesignBlank() || (fDisplayOptions & pwdoPaintWhenOffScreen)) return Height();
  return 50;
}

int TPixwellView::AvailWidth() const { return ClientWidth() - 2 * fOuterMargin; }
int TPixwellView::AvailHeight() const { return ClientHeight() - 2 * fOuterMargin; }

// Z is a percentage and must not be zero: SetZoom turns away values up to 0, and Update passes at
// least 0.01. For 200 the factors are 2.0 (image to screen) and 0.5 (screen to image).
void TPixwellView::SetZoomValues(double Z) {
  fZoomX = fZoomY = Z;
  fZoomD100X = fZoomD100Y = Z / 100.0;
  f100DZoomX = f100DZoomY = 100.0 / Z;
}

// Works out the zoomed size (fZZWW), the part of it that fits (fExtX) and where the image starts
// (fOffX), and likewise for the height. An image 400 wide at 50 % in 300 available pixels,
// centred, gives 200, 200 and an offset of 50; at 100 % it gives 400, 300 and 0.
void TPixwellView::UpdateLimits() {
  const int aw = AvailWidth(), ah = AvailHeight();
  const int lx = fLayersRect.Left, ly = fLayersRect.Top;
  fZZWW = PWRound(LayersWidth() * fZoomX / 100.0);
  fZZHH = PWRound(LayersHeight() * fZoomY / 100.0);
  fExtX = std::min(fZZWW, aw);
  fExtY = std::min(fZZHH, ah);
  switch (fImageHorizAlignment) {
    case pwhCenter: fOffX = fExtX < aw ? (aw - fExtX) / 2 - lx : -lx; break;
    case pwhRight: fOffX = fExtX < aw ? std::min(aw - fZZWW, aw - fOuterMargin) : -lx; break;
    default: fOffX = 0; break;
  }
  switch (fImageVertAlignment) {
    case pwvCenter: fOffY = fExtY < ah ? (ah - fExtY) / 2 - ly : -ly; break;
    case pwvBottom: fOffY = fExtY < ah ? std::min(ah - fZZHH, ah - fOuterMargin) : -ly; break;
    default: fOffY = 0; break;
  }
  // The margin is added after the alignment, so code that turns screen into image positions has to
  // account for it, as SetZoom does.
  fOffX += fOuterMargin;
  fOffY += fOuterMargin;
}

// The largest fViewX: zoomed width less available width, taken from the zoom directly so that it
// holds before UpdateLimits has run. With 1000 pixels at 200 %, 500 available and both axes
// overflowing, the extra pixel gives 2002 - 500 = 1502.
int TPixwellView::GetMaxViewX() const {
  const int aw = AvailWidth(), ah = AvailHeight();
  int zw = PWRound(LayersWidth() * fZoomX / 100.0);
  const int zh = PWRound(LayersHeight() * fZoomY / 100.0);
  // With a scroll bar the last image pixel must be reachable in full.
  if (fZoomX == fZoomY && zw - aw > 10 && zh - ah > 10 && fScrollBars != ssNone)
    zw = PWRound((LayersWidth() + 1) * fZoomX / 100.0);
  const int m = zw - aw;
  // An image that fits the whole control needs no scrolling, even if a scroll bar now narrows the
  // client area. With a Width of 500, a client width of 484 and a zoomed width of 490, the result
  // is 0 and not 6, so a bar does not keep itself alive.
  if (m < 0 || zw <= Width() - 2 * fOuterMargin) return 0;
  return m;
}

int TPixwellView::GetMaxViewY() const {
  const int aw = AvailWidth(), ah = AvailHeight();
  const int zw = PWRound(LayersWidth() * fZoomX / 100.0);
  int zh = PWRound(LayersHeight() * fZoomY / 100.0);
  if (fZoomX == fZoomY && zw - aw > 10 && zh - ah > 10 && fScrollBars != ssNone)
    zh = PWRound((LayersHeight() + 1) * fZoomY / 100.0);
  const int m = zh - ah;
  if (m < 0 || zh <= Height() - 2 * fOuterMargin) return 0;
  return m;
}

void TPixwellView::SetupScrollBar(TScrollBarKind Kind, bool Allowed, int MaxView, int Avail,
                                  double& Ratio) {
  if (!Allowed) {
    ShowScrollBar(Kind, false);
    return;
  }
  if (MaxView < 1) {
    if (fScrollBarsAlwaysVisible) {
      ShowScrollBar(Kind, true);
      EnableScrollBar(Kind, false);
      SetScrollInfo(Kind, TScrollInfo{0, 1, 0, 0});
    } else {
      ShowScrollBar(Kind, false);
    }
    return;
  }
  // Image pixels per scroll unit on a fixed range of 65535. With 500 available and a MaxView of
  // 1500 the ratio is 2000 / 65535, the page 16384 and the last position 49151. Ratio is left
  // alone when the bar is hidden or disabled.
  Ratio = (Avail + MaxView) / 65535.0;
  const int view = Kind == sbHorizontal ? fViewX : fViewY;
  ShowScrollBar(Kind, true);
  EnableScrollBar(Kind, true);
  SetScrollInfo(Kind, TScrollInfo{0, 65535, PWRound(Avail / Ratio), PWRound(view / Ratio)});
}

void TPixwellView::SetupScrollBars() {
  const bool h = fScrollBars == ssHorizontal || fScrollBars == ssBoth;
  const bool v = fScrollBars == ssVertical || fScrollBars == ssBoth;
  // The horizontal bar goes first: showing it can lower the client height that the vertical call
  // then reads. The opposite effect, on the width, is caught by Update's second pass.
  SetupScrollBar(sbHorizontal, h, GetMaxViewX(), AvailWidth(), fRXScroll);
  SetupScrollBar(sbVertical, v, GetMaxViewY(), AvailHeight(), fRYScroll);
  fHScrollBarVisible = ScrollBarVisible(sbHorizontal);
  fVScrollBarVisible = ScrollBarVisible(sbVertical);
}

// ---------------------------------------------------------------------------------------------
// Zoom and scrolling
// ---------------------------------------------------------------------------------------------

void TPixwellView::ArmDelayedRepaint() {
  const bool delayedFilter = fDelayZoomFilter && fZoomFilter != rfNone && fZoomX != 100;
  // The layers' delayed fast drawing is on by default with any layer.
  const bool layersDelay = !fLayers.empty();
  if (!delayedFilter && !layersDelay) return;
  // Restarts the countdown at every zoom or scroll step, so the Update at its end waits until the
  // view has been still for that many ticks.
  fViewStable = fDelayZoomTicks;
  if (fHasViewTimer) SetTimer(PW_VIEW_TIMER, PW_VIEW_TIMER_INTERVAL);
}

// Zooms about the centre of the visible area. OnViewChanging is told of the request before it is
// checked, so it also hears of values that are then refused.
void TPixwellView::SetZoom(double Value) {
  StopSmoothScroll();
  if (OnViewChanging) OnViewChanging(this, 2, Value);
  if (Value <= 0 || (Value == fZoomX && Value == fZoomY)) return;
  // Either way Update will not put the fit zoom back over Value: the first branch turns fitting
  // off for good, the second suspends it.
  if (fDisplayOptions & pwdoDisableAutoFitWhenZoom) {
    fAutoStretch = false;
    fAutoShrink = false;
  } else {
    fTempDisableAutoFit = true;
  }
  ArmDelayedRepaint();
  LockPaint();
  const int hw = AvailWidth() / 2, hh = AvailHeight() / 2;
  // The image pixel at the view's centre, found with the old zoom and offsets, so it must come
  // before SetZoomValues. With 500 available pixels, fViewX 100 and no offset or margin at 100 %,
  // it is 350; at 200 % the new view starts at 350 * 2 - 250 = 450.
  const int cx = PWRound((double(hw) + fViewX + fOuterMargin - fOffX) * 100.0 / fZoomX);
  const int cy = PWRound((double(hh) + fViewY + fOuterMargin - fOffY) * 100.0 / fZoomY);
  const int nvx = PWTrunc(cx * Value / 100.0 - hw);
  const int nvy = PWTrunc(cy * Value / 100.0 - hh);
  SetZoomValues(Value);
  // GetMaxViewX reads the zoom, so clamping has to follow SetZoomValues.
  fViewX = std::clamp(nvx, 0, std::max(0, GetMaxViewX()));
  fViewY = std::clamp(nvy, 0, std::max(0, GetMaxViewY()));
  fUpdateReason = pwurZoomed;
  Update();
  // A completed Update resets the reason to pwurDefault, so it is set again for the second pass.
  fUpdateReason = pwurZoomed;
  Update();
  RefreshRenderGeometry();
  NPUnlockPaint();
  Invalidate();
  ViewChange(1);
}

void TPixwellView::ZoomAt(int x, int y, double ZoomVal, bool CenterIt) {
  x = std::clamp(x, 0, std::max(0, ClientWidth() - 1));
  y = std::clamp(y, 0, std::max(0, ClientHeight() - 1));
  // The image pixel under the point, taken before SetZoom changes the offsets, view and zoom it is
  // computed from.
  const int bx = PWTrunc((double(x) - fOffX + fViewX) * 100.0 / fZoomX);
  const int by = PWTrunc((double(y) - fOffY + fViewY) * 100.0 / fZoomY);
  SetZoom(ZoomVal);
  // Read back from the fields instead of using ZoomVal, because SetZoom may have refused the
  // value.
  const double zx = fZoomX / 100.0, zy = fZoomY / 100.0;
  // Otherwise the pixel found above returns to the point it was under, give or take one zoomed
  // pixel: x 100 going from 100 % to 200 %, with no scroll, offset or margin, gives 200 - 100 + 2
  // = 102.
  if (!CenterIt)
    SetViewXY(PWTrunc(bx * zx - x + fOuterMargin + zx), PWTrunc(by * zy - y + fOuterMargin + zy));
  else
    SetViewXY(PWTrunc(bx * zx - AvailWidth() / 2), PWTrunc(by * zy - AvailHeight() / 2));
}

// Callers may pass any position, as it is clamped here; PW_VIEW_UNCHANGED keeps an axis as it is.
void TPixwellView::SetViewXY(int x, int y) {
  if (x == PW_VIEW_UNCHANGED) x = fViewX;
  if (y == PW_VIEW_UNCHANGED) y = fViewY;
  x = std::clamp(x, 0, std::max(0, GetMaxViewX()));
  y = std::clamp(y, 0, std::max(0, GetMaxViewY()));
  // Dragging on at the image's edge ends here, without a repaint or a ViewChange.
  if (x == fViewX && y == fViewY) return;
  fViewX = x;
  fViewY = y;
  ArmDelayedRepaint();
  fUpdateBackBuffer = true;
  fFullUpdateRequest = true;
  Invalidate();
  if (HandleAllocated()) {
    // The thumb follows moves that did not come from the bar. The ratio is zero or stale until a
    // bar was set up, so it is tested before dividing by it.
    if (ScrollBarVisible(sbHorizontal) && fRXScroll > 0)
      SetScrollPos(sbHorizontal, PWRound(fViewX / fRXScroll));
    if (ScrollBarVisible(sbVertical) && fRYScroll > 0)
      SetScrollPos(sbVertical, PWRound(fViewY / fRYScroll));
  }
  ViewChange(0);
}

void TPixwellView::WMScroll(TScrollBarKind Kind, int Code, int Pos) {
  TUserActionScope user(this);
  const bool h = Kind == sbHorizontal;
  const int view = h ? fViewX : fViewY;
  const int avail = h ? AvailWidth() : AvailHeight();
  const double ratio = h ? fRXScroll : fRYScroll;
  int nv = view;
  switch (Code) {
    // A tenth of the visible size, but at least one pixel: 500 gives 50, while 5 / 10 would give 0
    // and not move at all.
    case SB_LINEUP: nv = view - std::max(1, avail / 10); break;
    case SB_LINEDOWN: nv = view + std::max(1, avail / 10); break;
    case SB_PAGEUP: nv = view - std::max(1, avail); break;
    case SB_PAGEDOWN: nv = view + std::max(1, avail); break;
    case SB_THUMBTRACK:
    // Reverses the scaling of SetupScrollBar: with a ratio of 2000 / 65535, position 16384 is view
    // 500.
    case SB_THUMBPOSITION: nv = PWTrunc(Pos * ratio); break;
    case SB_TOP: nv = 0; break;
    case SB_BOTTOM: nv = h ? GetMaxViewX() : GetMaxViewY(); break;
    default: return;
  }
  if (h)
    SetViewXY(nv, PW_VIEW_UNCHANGED);
  else
    SetViewXY(PW_VIEW_UNCHANGED, nv);
}

// ---------------------------------------------------------------------------------------------
// Fit
// ---------------------------------------------------------------------------------------------

void TPixwellView::CalcEdges(int& Left, int& Top, int& Right, int& Bottom, double Cropping) const {
  switch (fBackgroundStyle) {
    case pwbsCropped:
      Left = Right = GetSystemMetrics(SM_CXEDGE);
      Top = Bottom = GetSystemMetrics(SM_CYEDGE);
      break;
    case pwbsCropShadow: Left = Top = Right = Bottom = 5; break;
    case pwbsSoftShadow: Left = Top = Right = Bottom = 9; break;
    default:
      if (fScrollBarsAlwaysVisible) {
        // The space taken by borders and bars is split evenly: a Width of 500 with a client width
        // of 484 gives 8 on each side.
        Left = Right = (Width() - ClientWidth()) / 2;
        Top = Bottom = (Height() - ClientHeight()) / 2;
      } else {
        int bx = 0, by = 0;
        if (fBorderStyle == bsSingle) {
          bx = GetSystemMetrics(fCtl3D ? SM_CXEDGE : SM_CXBORDER);
          by = GetSystemMetrics(fCtl3D ? SM_CYEDGE : SM_CYBORDER);
        }
        Left = Right = bx;
        Top = Bottom = by;
      }
      break;
  }
  Left += fOuterMargin;
  Right += fOuterMargin;
  Top += fOuterMargin;
  Bottom += fOuterMargin;
  if (Cropping != 0 && !fScrollBarsAlwaysVisible) {
    if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) Left += GetSystemMetrics(SM_CYHSCROLL);
    if (fScrollBars == ssVertical || fScrollBars == ssBoth) Bottom += GetSystemMetrics(SM_CXVSCROLL);
  }
}

// The zoom at which both axes fit inside the edges. An image of 1600x900 in an 800x600 view
// without edges needs 50 % for the width and 66.7 % for the height, so the result is 50.
double TPixwellView::IdealZoomWithEdges(int l, int t, int r, int b) const {
  const double zx = (Width() - l - r) / (LayersWidth() / 100.0);
  const double zy = (Height() - t - b) / (LayersHeight() / 100.0);
  return std::min(zx, zy);
}

// Cropping moves the zoom from showing the whole image (0) towards filling the view (1). With fits
// of 50 and 66.7, a Cropping of 0.5 gives about 58.3. Empty layers give 0, which SetZoom ignores.
double TPixwellView::GetIdealZoom(double Cropping) const {
  if (LayersWidth() <= 0 || LayersHeight() <= 0) return 0;
  int l, t, r, b;
  CalcEdges(l, t, r, b, 0);
  const double base = IdealZoomWithEdges(l, t, r, b);
  if (Cropping <= 0) return base;
  CalcEdges(l, t, r, b, Cropping);
  const double zx = (Width() - l - r) / (LayersWidth() / 100.0);
  const double zy = (Height() - t - b) / (LayersHeight() / 100.0);
  const double lo = std::min(zx, zy), hi = std::max(zx, zy);
  // The edges may be larger with cropping than without; the maximum keeps cropping from making the
  // image smaller than the plain fit.
  return std::max(base, lo + (hi - lo) * Cropping);
}

double TPixwellView::IdealZoomForFitMode() const {
  if (LayersWidth() <= 0 || LayersHeight() <= 0) return 0;
  int l, t, r, b;
  CalcEdges(l, t, r, b, fFitCropping);
  const double zx = (Width() - l - r) / (LayersWidth() / 100.0);
  const double zy = (Height() - t - b) / (LayersHeight() / 100.0);
  // Either flag fits the image whatever its size: neither caps the zoom at 100.
  return fFitMode == pwfmWidth ? zx : fFitMode == pwfmHeight ? zy : GetIdealZoom(fFitCropping);
}

void TPixwellView::Fit(bool StretchSmall, double Cropping) {
  if (LayersWidth() < fMinBitmapSize || LayersHeight() < fMinBitmapSize) return;
  // The bars are hidden first so that SetZoom centres on the client area the fitted image will
  // have.
  if (ScrollBarVisible(sbHorizontal)) ShowScrollBar(sbHorizontal, false);
  if (ScrollBarVisible(sbVertical)) ShowScrollBar(sbVertical, false);
  double z = GetIdealZoom(Cropping);
  if (!StretchSmall && z > 100) z = 100;
  SetZoom(z);
  // SetZoom treats its value as a manual zoom and may have suspended fitting; a fit should not do
  // that.
  fTempDisableAutoFit = false;
}

// ---------------------------------------------------------------------------------------------
// Wheel and gestures
// ---------------------------------------------------------------------------------------------

bool TPixwellView::MouseWheelHandling(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  // Turning the wheel up gives -1 and so zooms out, unless InvertDirection is set.
  int dir = WheelDelta > 0 ? -1 : 1;
  const bool ctrl = (Shift & ssCtrl) != 0;
  const TPWMouseWheelParams& p =
      ctrl && fMouseWheelParamsAlt.Action != pwmwNone ? fMouseWheelParamsAlt : fMouseWheelParams;
  if (p.InvertDirection) dir = -dir;
  // Only zooming is a wheel action of the single-image view.
  if (p.Action != pwmwZoom && p.Action != pwmwZoomView) return false;
  const double z = Zoom();
  // In percentage mode the step grows with the zoom: 150 with Value 10 moves by 15. It is at least
  // 1, so at a zoom of 3 the wheel still has an effect.
  double nz = p.Variation == pwmwPercentage ? z + dir * std::max(1, PWRound(z * p.Value / 100.0))
                                            : z + dir * p.Value;
  if (fMaxZoom > 0 && nz > fMaxZoom) nz = fMaxZoom;
  if (nz > z && OnZoomIn) OnZoomIn(this, nz);
  else if (nz < z && OnZoomOut) OnZoomOut(this, nz);
  if (p.ZoomPosition == pwmwCenter)
    SetZoom(nz);
  else
    ZoomAt(MousePos.X, MousePos.Y, nz, false);
  return true;
}

bool TPixwellView::GestureHandling(const TGestureEventInfo& Info) {
  const bool begin = (Info.Flags & gfBegin) != 0;
  const bool inertia = (Info.Flags & gfInertia) != 0;
  if (Info.GestureID == igiZoom && fGestures->Zoom.Enabled()) {
    TPWGestureZoomOptions& o = fGestures->Zoom;
    if (begin) {
      fGestureStartValue = Info.Distance;
      fGestureBaseZoom = Zoom();
      return true;
    }
    if ((inertia && !o.Inertia()) || fGestureStartValue <= 0) return true;
    // Measured against the distance and zoom at the gesture's start, not the previous event, so
    // rounding does not add up: from 200 to 300 apart with a base of 100 gives 150.
    double z = Info.Distance / fGestureStartValue * fGestureBaseZoom;
    z = std::clamp(z, o.Min(), o.Max()) * o.Multiplier();
    if (o.SnapValues() && std::fabs(z - 100) <= o.SnapDelta()) z = 100;
    if (o.ZoomAtPinch())
      ZoomAt(Info.Location.X, Info.Location.Y, z, false);
    else
      SetZoom(z);
    return true;
  }
  if (Info.GestureID == igiPan && fGestures->Pan.Enabled()) {
    TPWGesturePanOptions& o = fGestures->Pan;
    if (begin) {
      fGestureStartX = Info.Location.X;
      fGestureStartY = Info.Location.Y;
      fGestureBaseViewX = fViewX;
      fGestureBaseViewY = fViewY;
      return true;
    }
    if (inertia && !o.Inertia()) return true;
    // The image follows the finger: starting at 300 with a view of 100, a finger now at 250 asks
    // for view 150. The bounding box limits this before the multiplier; SetViewXY then limits it
    // to the image.
    const double x = std::clamp(double(fGestureStartX) + fGestureBaseViewX - Info.Location.X,
                                o.fBoundingBox.Left, o.fBoundingBox.Right);
    const double y = std::clamp(double(fGestureStartY) + fGestureBaseViewY - Info.Location.Y,
                                o.fBoundingBox.Top, o.fBoundingBox.Bottom);
    SetViewXY(PWTrunc(x * o.Multiplier()), PWTrunc(y * o.Multiplier()));
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Resizing, loading, messages, timer
// ---------------------------------------------------------------------------------------------

void TPixwellView::Resize() {
  if (!fIsUpdating) {
    fUpdateReason = pwurComponentStuffChanged;
    Update();
  }
  TPWView::Resize();
}

void TPixwellView::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TPWView::SetBounds(ALeft, ATop, AWidth, AHeight);
  if ((fComponentState & csLoading) && fPWBitmapValid) {
    fPWBitmap->Allocate(Width(), Height(), clWhite, 255);
    Update();
    fPWBitmap->SetModified(false);
  }
}

void TPixwellView::SetParent(TWinControl* AParent) {
  TPWView::SetParent(AParent);
  fUpdateReason = pwurComponentStuffChanged;
  Update();
}

void TPixwellView::CreateWnd() {
  TPWView::CreateWnd();
  fUpdateReason = pwurComponentStuffChanged;
  // The window now exists, so this Update takes the branch that sets up the scroll bars, which
  // earlier ones without a handle left out.
  Update();
}

void TPixwellView::Loaded() {
  TPWView::Loaded();
  // Updates asked for while csLoading was set returned early; this one makes up for them.
  Update();
}

void TPixwellView::WMMessage(int Msg, intptr_t WParam, intptr_t LParam) {
  switch (Msg) {
    case PW_VIEW_UPDATED:
      // Refreshes the automatic hover toolbars; this view has none.
      break;
    case PW_IO_UPDATE: IOOwnerUpdateFromIO(); break;
    case PW_IO_WORKNOTIFY: IOOwnerIONotify(static_cast<TPWIOWorkType>(WParam)); break;
    case PW_IO_PROGRESS:
      // Calls the component's own copy of the handler, given to it in IO(). The component may be
      // null, as a different one can be attached to this view.
      if (fPixwellIO && fPixwellIO->OnProgress) fPixwellIO->OnProgress(fPixwellIO.get(), static_cast<int>(WParam));
      break;
    case PW_IO_FINISHWORK:
      if (fPixwellIO && fPixwellIO->OnFinishWork) fPixwellIO->OnFinishWork(fPixwellIO.get());
      break;
    default: TPWView::WMMessage(Msg, WParam, LParam); break;
  }
}

void TPixwellView::CountDownViewStable() {
  // A hidden or parentless view keeps its count, so the delayed Update waits until it is shown.
  if (fViewStable <= 0 || !HasParentWindow() || !Visible()) return;
  if (--fViewStable == 0) Update();
}

void TPixwellView::WMTimer(int Id) {
  if (Id != PW_VIEW_TIMER) return;
  CountDownViewStable();
  // The timer is shared with the fSelStable countdown and stops once both have run out.
  if (fViewStable <= 0 && fSelStable <= 0) KillTimer(PW_VIEW_TIMER);
}

// ---------------------------------------------------------------------------------------------
// IPWIOOwner
// ---------------------------------------------------------------------------------------------

void TPixwellView::IOOwnerPostMessage(uint32_t Msg, intptr_t WParam, intptr_t LParam) {
  // A window belongs to the thread that creates it, so a loading thread must not be the one to
  // create the handle.
  if (PWIsGuiThread()) HandleNeeded();
  PostMessage(static_cast<int>(Msg), WParam, LParam);
}

TPWBitmap* TPixwellView::IOOwnerPrepareTarget(bool FromIOThread) {
  // The input/output thread must not wait here, since the work waited for is its own.
  if (!FromIOThread) WaitAsyncLoading();
  return fPWBitmap.get();
}

void TPixwellView::IOOwnerUpdateFromIO() {
  fUpdateReason = pwurIO;
  Update();
  ImageChange(0);
}

void TPixwellView::IOOwnerIONotify(TPWIOWorkType WorkType) {
  if (OnIONotify) OnIONotify(this, WorkType);
}

void* TPixwellView::IOOwnerAddBitmapChangeCallback(std::function<void()> Callback) {
  // The wrapper drops the sender and the code, so Callback also runs for legacy mode switches and
  // for the view's destruction. The handle returned is what IOOwnerRemoveBitmapChangeCallback
  // takes.
  return RegisterBitmapChangeEvent([cb = std::move(Callback)](TObject*, int) {
    if (cb) cb();
  });
}

void TPixwellView::IOOwnerRemoveBitmapChangeCallback(void* Handle) { RemoveBitmapChangeEvent(Handle); }
