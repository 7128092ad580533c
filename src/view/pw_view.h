// TPWView: what the library's views share: border and background, the bitmap-change callbacks,
// wheel and gesture options, the back buffer, scroll-bar settings and the paint/update locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "platform/pw_controls.h"

class TCanvas;

enum TPWBackgroundStyle : uint8_t {
  pwbsNone,
  pwbsSolid,
  pwbsHorizontal,
  pwbsVertical,
  pwbsFDiagonal,
  pwbsBDiagonal,
  pwbsCross,
  pwbsDiagCross,
  pwbsChessboard,
  pwbsDiagonals,
  pwbsGradient,
  pwbsCropped,
  pwbsCropShadow,
  pwbsSoftShadow,
  pwbsWallpaper,
};

// ---------------------------------------------------------------------------------------------
// Mouse wheel behaviour
// ---------------------------------------------------------------------------------------------
enum TPWMouseWheelParamsAction : uint8_t { pwmwNone, pwmwVScroll, pwmwZoom, pwmwNavigate, pwmwZoomView };
enum TPWMouseWheelParamsVariation : uint8_t { pwmwAbsolute, pwmwPercentage };
enum TPWMouseWheelParamsZoomPosition : uint8_t { pwmwCenter, pwmwMouse };

struct TPWMouseWheelParams {
  bool InvertDirection = false;
  TPWMouseWheelParamsAction Action = pwmwZoom;
  TPWMouseWheelParamsVariation Variation = pwmwPercentage;
  double Value = 8;
  TPWMouseWheelParamsZoomPosition ZoomPosition = pwmwCenter;
};

// Scroll steps of a view's scroll bar: -1 means the view's own unit (a cell, the client size).
struct TPWScrollBarParams {
  int LineStep = -1;
  int PageStep = -1;
  bool Tracking = true;  // follow the thumb while it is dragged
};

// ---------------------------------------------------------------------------------------------
// Gesture options
// ---------------------------------------------------------------------------------------------
class TPWGestureOptions {
public:
  virtual ~TPWGestureOptions() = default;
  bool Enabled() const { return fEnabled; }
  // Enabling switches off every option in the disable list.
  void SetEnabled(bool Value);
  bool Inertia() const { return fInertia; }
  void SetInertia(bool Value) { fInertia = Value; }
  double Multiplier() const { return fMultiplier; }
  void SetMultiplier(double Value) { fMultiplier = Value; }
  bool SnapValues() const { return fSnapValues; }
  void SetSnapValues(bool Value) { fSnapValues = Value; }
  double SnapDelta() const { return fSnapDelta; }
  void SetSnapDelta(double Value) { fSnapDelta = Value; }

  std::vector<TPWGestureOptions*> fDisables;
  // Told when Enabled changes (the view asks the window for the gestures again).
  std::function<void()> OnChange;

protected:
  bool fEnabled = false;
  bool fInertia = true;
  double fMultiplier = 1.0;
  bool fSnapValues = false;
  double fSnapDelta = 0;
};

struct TPWGestureBoundingBox {
  double Left = -2147483648.0;
  double Right = 2147483647.0;
  double Top = -2147483648.0;
  double Bottom = 2147483647.0;
};

class TPWGesturePanOptions : public TPWGestureOptions {
public:
  TPWGestureBoundingBox fBoundingBox;
  bool fPanWithSingleFingerVertically = true;
  bool fPanWithSingleFingerHorizontally = true;
};

class TPWGestureZoomOptions : public TPWGestureOptions {
public:
  TPWGestureZoomOptions() {
    fSnapValues = true;
    fSnapDelta = 5.0;
  }
  double Max() const { return fMax; }
  void SetMax(double v) { fMax = v; }
  double Min() const { return fMin; }
  void SetMin(double v) { fMin = v; }
  bool ZoomAtPinch() const { return fZoomAtPinch; }
  void SetZoomAtPinch(bool v) { fZoomAtPinch = v; }

private:
  double fMax = 8000.0;
  double fMin = 1.0;
  bool fZoomAtPinch = true;
};

class TPWViewerGestures {
public:
  TPWViewerGestures();
  TPWGesturePanOptions Pan;
  TPWGestureZoomOptions Zoom;
  TPWGestureOptions LayerRotate;
  TPWGestureOptions LayerMove;
  bool AnyEnabled() const {
    return Pan.Enabled() || Zoom.Enabled() || LayerRotate.Enabled() || LayerMove.Enabled();
  }
};

using TPWGestureEvent =
    std::function<void(TObject* Sender, const TGestureEventInfo& Info, bool& Handled)>;
using TPWViewChangeEvent = std::function<void(TObject* Sender, int Change)>;
using TPWViewChangingEvent = std::function<void(TObject* Sender, int Change, double Value)>;
using TPWZoomEvent = std::function<void(TObject* Sender, double& ZoomVal)>;
using TPWDrawBackgroundEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, bool& Handled, const TRect& ARect)>;
using TPWDrawCanvasEvent =
    std::function<void(TObject* Sender, TWindowCanvas* ACanvas, const TRect& ARect)>;
// A bitmap-change callback; Change 0: replaced or re-wrapped, 1: the view goes away, 2: edited.
using TPWBitmapChangeEvent = std::function<void(TObject* Sender, int Change)>;

// ---------------------------------------------------------------------------------------------
// TPWView
// ---------------------------------------------------------------------------------------------
class TPWView : public TCustomControl {
public:
  // A multi-image view starts with vertical scrolling on the wheel and zoom with Ctrl; the
  // single-image view with zoom on the wheel and nothing with Ctrl.
  explicit TPWView(TComponent* AOwner, bool MultiImageView = false);
  ~TPWView() override;

  // --- background and border ---
  TColor Background() const { return fBackground; }
  virtual void SetBackground(TColor Value);
  TPWBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
  void SetBackgroundStyle(TPWBackgroundStyle Value);
  TBorderStyle BorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  bool Ctl3D() const { return fCtl3D; }
  void SetCtl3D(bool Value);
  TColor HighlightColor() const { return fHighlightColor; }
  TColor GradientEndColor() const { return fGradientEndColor; }
  int ChessboardSize() const { return fChessboardSize; }
  TColor SecondBackgroundColor() const { return fSecondBackgroundColor; }

  // --- images ---
  virtual TBitmap* Bitmap() { return nullptr; }
  virtual TPWBitmap* PWBitmap() { return nullptr; }

  // --- zoom and scrolling ---
  virtual double Zoom() const = 0;
  virtual void SetZoom(double Value) = 0;
  virtual int ViewX() const = 0;
  virtual void SetViewX(int Value) = 0;
  virtual int ViewY() const = 0;
  virtual void SetViewY(int Value) = 0;
  TScrollStyle ScrollBars() const { return fScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  bool ScrollBarsAlwaysVisible() const { return fScrollBarsAlwaysVisible; }
  void SetScrollBarsAlwaysVisible(bool Value);
  double MaxZoom() const { return fMaxZoom; }
  void SetMaxZoom(double Value) { fMaxZoom = static_cast<int>(Value); }
  int OuterMargin() const { return fOuterMargin; }
  void SetOuterMargin(int Value);

  // --- locks ---
  virtual void LockPaint();
  virtual int UnlockPaint();    // at 0: Update
  virtual int NPUnlockPaint();  // no update
  int LockPaintCount() const { return fLockPaint; }
  virtual void LockUpdate();
  virtual int UnlockUpdate();   // at 0: Update
  int LockUpdateCount() const { return fLockUpdate; }

  // --- updates and notifications ---
  TPWUpdateReason UpdateReason() const { return fUpdateReason; }
  void SetUpdateReason(TPWUpdateReason Value) { fUpdateReason = Value; }
  virtual void ImageChange(int ChangeSource);
  virtual void CallBitmapChangeEvents(int Change);
  virtual void ViewChange(int Change);
  virtual bool HasParentWindow() const { return Parent() != nullptr; }
  void* RegisterBitmapChangeEvent(TPWBitmapChangeEvent Callback);
  void RemoveBitmapChangeEvent(void* Handle);

  // --- wheel and gestures ---
  TPWMouseWheelParams* MouseWheelParams() { return &fMouseWheelParams; }
  TPWMouseWheelParams* MouseWheelParamsAlt() { return &fMouseWheelParamsAlt; }
  TPWScrollBarParams* HScrollBarParams() { return &fHScrollBarParams; }
  TPWScrollBarParams* VScrollBarParams() { return &fVScrollBarParams; }
  TPWViewerGestures* Gestures() { return fGestures.get(); }
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  bool DoGesture(const TGestureEventInfo& Info) override;
  void GetWantedGestures(bool& Pan, bool& Zoom) const override;
  bool EraseBackground() const override { return false; }

  TPWGestureEvent OnPixwellGesture;
  // Raised after the user scrolled (Change 0) or zoomed (1); changes made by code raise nothing.
  TPWViewChangeEvent OnViewChange;
  TPWViewChangingEvent OnViewChanging;
  TNotifyEvent OnImageChange;
  std::function<void(TObject* Sender, int ChangeSource)> OnImageChangeEx;

  // The back buffer: pw24RGB, the client size once painted.
  TPWBitmap* BackBuffer() { return fBackBuffer.get(); }

protected:
  // Wheel handling once the platform's own handling declined the message.
  virtual bool MouseWheelHandling(TShiftState Shift, int WheelDelta, TPoint MousePos) = 0;
  // Gesture handling once OnPixwellGesture declined it (none in the base).
  virtual bool GestureHandling(const TGestureEventInfo& Info) { return false; }
  void ApplyBorder();
  void GesturesChanged();
  // Marks an input handler as a user action while it runs (also when an exception passes).
  class TUserActionScope {
  public:
    explicit TUserActionScope(TPWView* View) : fView(View), fSaved(View->fUserAction) {
      View->fUserAction = true;
    }
    ~TUserActionScope() { fView->fUserAction = fSaved; }
    TUserActionScope(const TUserActionScope&) = delete;
    TUserActionScope& operator=(const TUserActionScope&) = delete;

  private:
    TPWView* fView;
    bool fSaved;
  };

  // Fields shared by the views, in their declared order.
  TBorderStyle fBorderStyle = bsSingle;
  std::vector<std::pair<int, TPWBitmapChangeEvent>> fBmpChange;
  int fNextBmpChangeHandle = 1;
  TColor fHighlightColor = 3488229;
  TPWUpdateReason fUpdateReason = pwurDefault;
  TPWMouseWheelParams fMouseWheelParams;
  TPWMouseWheelParams fMouseWheelParamsAlt;
  std::unique_ptr<TPWViewerGestures> fGestures;
  double fGestureStartValue = 0;
  int fGestureStartX = 0;
  int fGestureStartY = 0;
  int fGestureBaseViewX = 0;
  int fGestureBaseViewY = 0;
  double fGestureBaseZoom = 100;
  TColor fBackground = clBtnFace;
  TPWBackgroundStyle fBackgroundStyle = pwbsSolid;
  TColor fGradientEndColor = clBtnShadow;
  int fChessboardSize = 16;
  TColor fSecondBackgroundColor = clNone;
  int fMaxZoom = 0;
  int fOuterMargin = 0;
  bool fUpdateBackBuffer = true;
  std::unique_ptr<TPWBitmap> fBackBuffer;
  TScrollStyle fScrollBars = ssBoth;
  bool fHScrollBarVisible = false;
  bool fVScrollBarVisible = false;
  bool fScrollBarsAlwaysVisible = false;
  int fLockPaint = 0;
  int fLockUpdate = 0;
  TPWScrollBarParams fHScrollBarParams;
  TPWScrollBarParams fVScrollBarParams;
  // True only while an input handler of the view runs (events that report user changes test it).
  bool fUserAction = false;
  bool fCtl3D = false;
  bool fParentCtl3D = false;
  bool fLiveBackgroundDirty = true;
};
