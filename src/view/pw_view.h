/// \file
/// TPWView: what the library's views share: border and background, the bitmap-change callbacks,
/// wheel and gesture options, the back buffer, scroll-bar settings and the paint/update locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "platform/pw_controls.h"

class TCanvas;

/// How a view draws the area around its image (TPWView::BackgroundStyle). This build draws
/// every style as a solid fill; the frame styles pwbsCropped, pwbsCropShadow and pwbsSoftShadow
/// also widen the edges that fitting leaves (TPixwellView::CalcEdges).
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
/// What a wheel step does: nothing, scroll vertically, zoom, move to the next or previous image,
/// or zoom the view. The single-image view acts only on pwmwZoom and pwmwZoomView (both zoom).
enum TPWMouseWheelParamsAction : uint8_t { pwmwNone, pwmwVScroll, pwmwZoom, pwmwNavigate, pwmwZoomView };
/// Whether a wheel step changes the value by TPWMouseWheelParams::Value itself (pwmwAbsolute)
/// or by that percentage of the current value (pwmwPercentage).
enum TPWMouseWheelParamsVariation : uint8_t { pwmwAbsolute, pwmwPercentage };
/// Where a wheel zoom is anchored: the centre of the view or the mouse pointer.
enum TPWMouseWheelParamsZoomPosition : uint8_t { pwmwCenter, pwmwMouse };

/// The behaviour of the mouse wheel in a view (TPWView::MouseWheelParams). Each wheel message is
/// one step, whatever its delta.
struct TPWMouseWheelParams {
  bool InvertDirection = false;                   ///< swap the two wheel directions
  TPWMouseWheelParamsAction Action = pwmwZoom;    ///< what a step does
  TPWMouseWheelParamsVariation Variation = pwmwPercentage;  ///< how Value is applied
  double Value = 8;                               ///< size of a step (percent or absolute)
  TPWMouseWheelParamsZoomPosition ZoomPosition = pwmwCenter;  ///< anchor of a zoom step
};

/// Scroll steps of a view's scroll bar: -1 means the view's own unit (a cell, the client size).
/// The single-image view does not read them.
struct TPWScrollBarParams {
  int LineStep = -1;     ///< pixels per line step (arrow buttons); -1: the view's unit
  int PageStep = -1;     ///< pixels per page step (clicks beside the thumb); -1: the view's unit
  bool Tracking = true;  ///< follow the thumb while it is dragged
};

// ---------------------------------------------------------------------------------------------
// Gesture options
// ---------------------------------------------------------------------------------------------
/// The options of one touch gesture of a view (TPWViewerGestures). All are off by default.
class TPWGestureOptions {
public:
  virtual ~TPWGestureOptions() = default;
  /// Whether the view handles the gesture. Enabling switches off every option in the disable
  /// list; a change calls OnChange.
  ///@{
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool Value);
  ///@}
  /// Whether the inertia messages that follow a gesture are applied too; default true.
  ///@{
  bool Inertia() const { return fInertia; }
  void SetInertia(bool Value) { fInertia = Value; }
  ///@}
  /// Factor applied to the value the gesture computes; default 1.
  ///@{
  double Multiplier() const { return fMultiplier; }
  void SetMultiplier(double Value) { fMultiplier = Value; }
  ///@}
  /// Whether a value within SnapDelta of its natural point (zoom 100) snaps to it.
  ///@{
  bool SnapValues() const { return fSnapValues; }
  void SetSnapValues(bool Value) { fSnapValues = Value; }
  ///@}
  /// The snapping distance of SnapValues.
  ///@{
  double SnapDelta() const { return fSnapDelta; }
  void SetSnapDelta(double Value) { fSnapDelta = Value; }
  ///@}

  /// The options switched off when this one is switched on (not owned).
  std::vector<TPWGestureOptions*> fDisables;
  /// Told when Enabled changes (the view asks the window for the gestures again).
  std::function<void()> OnChange;

protected:
  bool fEnabled = false;      ///< Enabled
  bool fInertia = true;       ///< Inertia
  double fMultiplier = 1.0;   ///< Multiplier
  bool fSnapValues = false;   ///< SnapValues
  double fSnapDelta = 0;      ///< SnapDelta
};

/// Limits of the view position a pan gesture may set, in zoomed pixels; unlimited by default.
struct TPWGestureBoundingBox {
  double Left = -2147483648.0;   ///< smallest ViewX
  double Right = 2147483647.0;   ///< largest ViewX
  double Top = -2147483648.0;    ///< smallest ViewY
  double Bottom = 2147483647.0;  ///< largest ViewY
};

/// Options of the pan gesture: it moves the view position with the fingers.
class TPWGesturePanOptions : public TPWGestureOptions {
public:
  TPWGestureBoundingBox fBoundingBox;            ///< limits of the position set by panning
  bool fPanWithSingleFingerVertically = true;    ///< one finger may pan vertically
  bool fPanWithSingleFingerHorizontally = true;  ///< one finger may pan horizontally
};

/// Options of the zoom (pinch) gesture: zoom = finger distance / distance at the start * zoom at
/// the start, clamped to Min ... Max, times Multiplier. Snapping is on with delta 5 by default.
class TPWGestureZoomOptions : public TPWGestureOptions {
public:
  TPWGestureZoomOptions() {
    fSnapValues = true;
    fSnapDelta = 5.0;
  }
  /// Largest zoom in percent the gesture sets; default 8000.
  ///@{
  double Max() const { return fMax; }
  void SetMax(double v) { fMax = v; }
  ///@}
  /// Smallest zoom in percent the gesture sets; default 1.
  ///@{
  double Min() const { return fMin; }
  void SetMin(double v) { fMin = v; }
  ///@}
  /// Zoom about the point between the fingers (true, the default) or about the view centre.
  ///@{
  bool ZoomAtPinch() const { return fZoomAtPinch; }
  void SetZoomAtPinch(bool v) { fZoomAtPinch = v; }
  ///@}

private:
  double fMax = 8000.0;
  double fMin = 1.0;
  bool fZoomAtPinch = true;
};

/// The touch gestures of a view (TPWView::Gestures). Pan and LayerMove exclude each other:
/// enabling one disables the other.
class TPWViewerGestures {
public:
  /// All gestures off; pan and layer move in each other's disable list.
  TPWViewerGestures();
  TPWGesturePanOptions Pan;       ///< panning the image
  TPWGestureZoomOptions Zoom;     ///< zooming by pinching
  TPWGestureOptions LayerRotate;  ///< rotating a layer (not handled by the single-image view)
  TPWGestureOptions LayerMove;    ///< moving a layer (not handled by the single-image view)
  /// Whether any of the four gestures is enabled.
  bool AnyEnabled() const {
    return Pan.Enabled() || Zoom.Enabled() || LayerRotate.Enabled() || LayerMove.Enabled();
  }
};

/// A gesture reaching a view (TPWView::OnPixwellGesture); set Handled to stop the view's own
/// handling.
using TPWGestureEvent =
    std::function<void(TObject* Sender, const TGestureEventInfo& Info, bool& Handled)>;
/// A change of the view position (Change 0) or zoom (Change 1) (TPWView::OnViewChange).
using TPWViewChangeEvent = std::function<void(TObject* Sender, int Change)>;
/// A coming change of the view (TPWView::OnViewChanging): Change 2 with the zoom to be set.
using TPWViewChangingEvent = std::function<void(TObject* Sender, int Change, double Value)>;
/// A wheel zoom about to be set (TPixwellView::OnZoomIn, OnZoomOut); ZoomVal may be changed.
using TPWZoomEvent = std::function<void(TObject* Sender, double& ZoomVal)>;
/// Drawing the background into ACanvas within ARect; set Handled when it is drawn.
using TPWDrawBackgroundEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, bool& Handled, const TRect& ARect)>;
/// Drawing over the view's window canvas after the image was copied to it (ARect: client area).
using TPWDrawCanvasEvent =
    std::function<void(TObject* Sender, TWindowCanvas* ACanvas, const TRect& ARect)>;
/// A bitmap-change callback; Change 0: replaced or re-wrapped, 1: the view goes away, 2: edited.
using TPWBitmapChangeEvent = std::function<void(TObject* Sender, int Change)>;

// ---------------------------------------------------------------------------------------------
// TPWView
// ---------------------------------------------------------------------------------------------
/// The base of the library's views: a windowed control with a back buffer that the subclass
/// renders and copies to the window, the background and border settings, the mouse-wheel and
/// gesture dispatch, the bitmap-change callbacks and the paint and update locks. Zoom and view
/// position are the subclass's.
///
/// Thread rules: a view belongs to the user-interface thread. A view created without owner and
/// without parent has no window and may instead be created, used and freed by one other thread.
/// Nothing in it is locked.
class TPWView : public TCustomControl {
public:
  /// A multi-image view starts with vertical scrolling on the wheel and zoom with Ctrl; the
  /// single-image view with zoom on the wheel and nothing with Ctrl.
  explicit TPWView(TComponent* AOwner, bool MultiImageView = false);
  /// Marks the view as being destroyed and destroys its window.
  ~TPWView() override;

  // --- background and border ---
  /// The colour around the image (and what TPixwellView::Clear fills with); default the
  /// button-face colour. Setting a new value updates the view.
  ///@{
  TColor Background() const { return fBackground; }
  virtual void SetBackground(TColor Value);
  ///@}
  /// How the background is drawn; default pwbsSolid. Setting a new value updates the view.
  ///@{
  TPWBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
  void SetBackgroundStyle(TPWBackgroundStyle Value);
  ///@}
  /// bsSingle (the default): a one-pixel window border, the 3-D edge with Ctl3D; bsNone: none.
  ///@{
  TBorderStyle BorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  ///@}
  /// Whether a single border is drawn as the 3-D edge; default false.
  ///@{
  bool Ctl3D() const { return fCtl3D; }
  void SetCtl3D(bool Value);
  ///@}
  /// Colour of highlighted parts (3488229); not drawn by the single-image view.
  TColor HighlightColor() const { return fHighlightColor; }
  /// End colour of the pwbsGradient background (the button-shadow colour).
  TColor GradientEndColor() const { return fGradientEndColor; }
  /// Square size in pixels of the pwbsChessboard background (16).
  int ChessboardSize() const { return fChessboardSize; }
  /// Second colour of two-colour background styles (clNone).
  TColor SecondBackgroundColor() const { return fSecondBackgroundColor; }

  // --- images ---
  /// The platform bitmap of the view's image; nullptr in the base.
  virtual TBitmap* Bitmap() { return nullptr; }
  /// The view's image; nullptr in the base.
  virtual TPWBitmap* PWBitmap() { return nullptr; }

  // --- zoom and scrolling ---
  /// The zoom in percent (100: one screen pixel per image pixel).
  ///@{
  virtual double Zoom() const = 0;
  virtual void SetZoom(double Value) = 0;
  ///@}
  /// The horizontal scroll position in zoomed pixels.
  ///@{
  virtual int ViewX() const = 0;
  virtual void SetViewX(int Value) = 0;
  ///@}
  /// The vertical scroll position in zoomed pixels.
  ///@{
  virtual int ViewY() const = 0;
  virtual void SetViewY(int Value) = 0;
  ///@}
  /// Which scroll bars may appear (they show when the image is larger than the view); default
  /// ssBoth. Setting a new value updates the view.
  ///@{
  TScrollStyle ScrollBars() const { return fScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  ///@}
  /// Show the allowed scroll bars (disabled) also when there is nothing to scroll; default
  /// false. Setting a new value updates the view.
  ///@{
  bool ScrollBarsAlwaysVisible() const { return fScrollBarsAlwaysVisible; }
  void SetScrollBarsAlwaysVisible(bool Value);
  ///@}
  /// The largest zoom in percent the mouse wheel sets (0, the default: no limit); stored as a
  /// whole number.
  ///@{
  double MaxZoom() const { return fMaxZoom; }
  void SetMaxZoom(double Value) { fMaxZoom = static_cast<int>(Value); }
  ///@}
  /// Pixels kept free around the image on each side (negative values count as 0); default 0.
  /// Setting a new value updates the view.
  ///@{
  int OuterMargin() const { return fOuterMargin; }
  void SetOuterMargin(int Value);
  ///@}

  // --- locks ---
  /// Suspends painting (counted): Paint copies nothing while the count is above 0.
  virtual void LockPaint();
  /// Ends a LockPaint; at count 0 calls Update. Returns the count left.
  virtual int UnlockPaint();
  /// Ends a LockPaint without calling Update. Returns the count left.
  virtual int NPUnlockPaint();
  /// The number of LockPaint calls not yet ended.
  int LockPaintCount() const { return fLockPaint; }
  /// Suspends Update (counted): it returns at once while the count is above 0.
  virtual void LockUpdate();
  /// Ends a LockUpdate; at count 0 calls Update. Returns the count left.
  virtual int UnlockUpdate();
  /// The number of LockUpdate calls not yet ended.
  int LockUpdateCount() const { return fLockUpdate; }

  // --- updates and notifications ---
  /// Why the next Update happens; Update resets it to pwurDefault.
  ///@{
  TPWUpdateReason UpdateReason() const { return fUpdateReason; }
  void SetUpdateReason(TPWUpdateReason Value) { fUpdateReason = Value; }
  ///@}
  /// Called after the view's image changed (ChangeSource 0: a new image was loaded, 2: the image
  /// was edited); does nothing in the base.
  virtual void ImageChange(int ChangeSource);
  /// Calls every registered bitmap-change callback with this view and Change, in registration
  /// order, on the calling thread. A callback may register or remove callbacks meanwhile.
  virtual void CallBitmapChangeEvents(int Change);
  /// Fires OnViewChange(Change) when the change comes from the user's input (not while the
  /// view is being destroyed).
  virtual void ViewChange(int Change);
  /// Registers Callback to be called whenever the view replaces (0), loses (1, when it goes
  /// away) or edits (2) its bitmap, on the thread that makes the change. Returns the handle for
  /// RemoveBitmapChangeEvent (never nullptr).
  void* RegisterBitmapChangeEvent(TPWBitmapChangeEvent Callback);
  /// Removes the callback registered under Handle; an unknown handle is ignored.
  void RemoveBitmapChangeEvent(void* Handle);

  // --- wheel and gestures ---
  /// The wheel behaviour without the Ctrl key (owned by the view).
  TPWMouseWheelParams* MouseWheelParams() { return &fMouseWheelParams; }
  /// The wheel behaviour with the Ctrl key; with action pwmwNone the plain one applies.
  TPWMouseWheelParams* MouseWheelParamsAlt() { return &fMouseWheelParamsAlt; }
  /// Steps of the horizontal scroll bar (owned by the view).
  TPWScrollBarParams* HScrollBarParams() { return &fHScrollBarParams; }
  /// Steps of the vertical scroll bar (owned by the view).
  TPWScrollBarParams* VScrollBarParams() { return &fVScrollBarParams; }
  /// The touch-gesture options (owned by the view); enabling one asks the window for the
  /// gestures again.
  TPWViewerGestures* Gestures() { return fGestures.get(); }
  /// A wheel message: the platform's handling (OnMouseWheel) first, then, when that left it
  /// unhandled, the view's own (MouseWheelHandling) as a user action (OnMouseWheel itself is
  /// not one). Returns whether it was handled.
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  /// A gesture message: OnPixwellGesture first, then, when a gesture is enabled, the view's own
  /// handling (GestureHandling), as a user action. Returns whether it was handled.
  bool DoGesture(const TGestureEventInfo& Info) override;
  /// The gestures the window asks for: pan and zoom as enabled in Gestures.
  void GetWantedGestures(bool& Pan, bool& Zoom) const override;
  /// False: the back buffer covers the whole window, so the platform never erases it.
  bool EraseBackground() const override { return false; }

  /// Every gesture message, before the view's own handling.
  TPWGestureEvent OnPixwellGesture;
  /// Raised after the user scrolled (Change 0) or zoomed (1); changes made by code raise nothing.
  TPWViewChangeEvent OnViewChange;
  /// Raised before a zoom is set (Change 2, Value: the zoom asked for, also when it is ignored),
  /// whoever sets it.
  TPWViewChangingEvent OnViewChanging;
  /// Raised by ImageChange after the view's image changed.
  TNotifyEvent OnImageChange;
  /// Raised by ImageChange after OnImageChange, with the change source.
  std::function<void(TObject* Sender, int ChangeSource)> OnImageChangeEx;

  /// The back buffer: pw24RGB, the client size once painted.
  TPWBitmap* BackBuffer() { return fBackBuffer.get(); }

protected:
  /// Wheel handling once the platform's own handling declined the message.
  virtual bool MouseWheelHandling(TShiftState Shift, int WheelDelta, TPoint MousePos) = 0;
  /// Gesture handling once OnPixwellGesture declined it (none in the base).
  virtual bool GestureHandling(const TGestureEventInfo& Info) { return false; }
  /// Sets the border width from BorderStyle and Ctl3D.
  void ApplyBorder();
  /// Asks the window for the wanted gestures again (GetWantedGestures).
  void GesturesChanged();
  /// Marks an input handler as a user action while it runs (also when an exception passes).
  class TUserActionScope {
  public:
    /// Marks View's input as a user action; the destructor restores the previous mark.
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
  TBorderStyle fBorderStyle = bsSingle;  ///< BorderStyle
  std::vector<std::pair<int, TPWBitmapChangeEvent>> fBmpChange;  ///< handle and callback
  int fNextBmpChangeHandle = 1;      ///< handle of the next registered callback
  TColor fHighlightColor = 3488229;  ///< HighlightColor
  TPWUpdateReason fUpdateReason = pwurDefault;  ///< UpdateReason
  TPWMouseWheelParams fMouseWheelParams;        ///< MouseWheelParams
  TPWMouseWheelParams fMouseWheelParamsAlt;     ///< MouseWheelParamsAlt
  std::unique_ptr<TPWViewerGestures> fGestures;  ///< Gestures
  /// The running gesture at its start: the finger distance, the point, the view position and
  /// the zoom.
  ///@{
  double fGestureStartValue = 0;
  int fGestureStartX = 0;
  int fGestureStartY = 0;
  int fGestureBaseViewX = 0;
  int fGestureBaseViewY = 0;
  double fGestureBaseZoom = 100;
  ///@}
  TColor fBackground = clBtnFace;                    ///< Background
  TPWBackgroundStyle fBackgroundStyle = pwbsSolid;  ///< BackgroundStyle
  TColor fGradientEndColor = clBtnShadow;           ///< GradientEndColor
  int fChessboardSize = 16;                         ///< ChessboardSize
  TColor fSecondBackgroundColor = clNone;           ///< SecondBackgroundColor
  int fMaxZoom = 0;                                 ///< MaxZoom
  int fOuterMargin = 0;                             ///< OuterMargin
  bool fUpdateBackBuffer = true;  ///< the back buffer must be rendered again before it is copied
  std::unique_ptr<TPWBitmap> fBackBuffer;  ///< BackBuffer
  TScrollStyle fScrollBars = ssBoth;       ///< ScrollBars
  /// Whether each scroll bar was shown at the last scroll-bar setup.
  ///@{
  bool fHScrollBarVisible = false;
  bool fVScrollBarVisible = false;
  ///@}
  bool fScrollBarsAlwaysVisible = false;  ///< ScrollBarsAlwaysVisible
  int fLockPaint = 0;                     ///< LockPaintCount
  int fLockUpdate = 0;                    ///< LockUpdateCount
  TPWScrollBarParams fHScrollBarParams;   ///< HScrollBarParams
  TPWScrollBarParams fVScrollBarParams;   ///< VScrollBarParams
  /// True only while an input handler of the view runs (events that report user changes test it).
  bool fUserAction = false;
  bool fCtl3D = false;                ///< Ctl3D
  bool fParentCtl3D = false;          ///< take Ctl3D from the parent (never here)
  bool fLiveBackgroundDirty = true;   ///< the live background must be refreshed
};
