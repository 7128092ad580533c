/// \file
/// TPixwellView: the single-image view. It owns one bitmap and shows it at a zoom factor, centred
/// when smaller than the client area, scrolled when larger; it creates its I/O component on
/// demand. Painting goes through a back buffer that is rendered only after a change.
/// A view without a window keeps its model up to date and never paints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/pw_pixwellio.h"
#include "proc/pw_pixwellproc.h"
#include "view/pw_render.h"
#include "view/pw_view.h"

// TPWHAlign and TPWVAlign live in bitmap/pw_bitmap.h (Resize places images with them too).
/// Which dimension automatic fitting fills (TPixwellView::FitMode): the whole image visible
/// (pwfmBoth), the width or the height.
enum TPWFitMode : uint8_t { pwfmBoth, pwfmWidth, pwfmHeight };

/// A set of pwdo* flags (TPixwellView::DisplayOptions).
using TPWDisplayOptions = uint8_t;
/// Setting a zoom switches AutoShrink and AutoStretch off (without it, a zoom only suspends
/// automatic fitting until the next image is loaded).
constexpr TPWDisplayOptions pwdoDisableAutoFitWhenZoom = 1;
/// Keep the aspect ratio when zooming to a selection (set by default; this build has no
/// selections).
constexpr TPWDisplayOptions pwdoMaintainAROnZoomSelect = 2;
/// Paint, and compute the geometry with the control's own size, also without a parent window.
constexpr TPWDisplayOptions pwdoPaintWhenOffScreen = 4;

/// "Leave this coordinate as it is" for SetViewXY.
constexpr int PW_VIEW_UNCHANGED = -99887766;
/// The private message the view posts itself at the end of every Update.
constexpr uint32_t PW_VIEW_UPDATED = 8025;
/// The id of the view timer (it counts down the delayed high-quality repaint).
constexpr int PW_VIEW_TIMER = 1;
/// The interval of the view timer in milliseconds.
constexpr int PW_VIEW_TIMER_INTERVAL = 210;

/// The one image layer: the view's bitmap, locked, without box.
struct TPWImageLayer {
  TPWBitmap* Bitmap = nullptr;  ///< the layer's image (not owned by the layer)
  bool Visible = true;          ///< whether the layer is drawn
  bool Locked = true;           ///< whether the layer is kept from being moved
  /// Position of the layer in bitmap pixels.
  ///@{
  int PosX = 0, PosY = 0;
  ///@}
  TResampleFilter ResampleFilter = rfNone;  ///< rfNone: the view's filter
  int Transparency = 255;                   ///< 255 opaque, 0 invisible
  double Opacity = 1.0;                     ///< 1 opaque, 0 invisible
};

/// The single-image view: a control that shows its own bitmap (PWBitmap) at a zoom, centred
/// in the client area when smaller (ImageHorizAlignment, ImageVertAlignment), with scroll bars
/// when larger, zoomed by the mouse wheel and by gestures. It creates on demand an I/O component
/// (IO) and a processing component (Proc) that work on its bitmap. Changes to the settings and
/// to the image take effect at Update, which refreshes the geometry and invalidates the window;
/// painting renders the back buffer only after a change and copies it to the window.
///
/// Thread rules: the view belongs to the user-interface thread; painting runs there only. A
/// view created without owner and without parent has no window, timer or cursors: one other
/// thread may create, use and free it (its client area then counts as 50x50, and nothing is
/// painted). While an asynchronous load of the I/O component runs, read the bitmap through
/// PWBitmap (it waits for the load); the component's notifications arrive as posted messages
/// on the user-interface thread. Nothing in the view is locked.
class TPixwellView : public TPWView,
                     public IPWBitmapOwner,
                     public IPWIOOwner,
                     public IPWProcOwner {
public:
  /// Creates the view with a 1x1 pw24RGB image, zoom 100 and a 105x105 size. The view timer is
  /// created only with an owner or a parent.
  explicit TPixwellView(TComponent* AOwner);
  /// Waits for the loads of I/O components attached to the view, frees the components, the
  /// window and the image, and calls each registered bitmap-change callback with change 1.
  ~TPixwellView() override;

  // --- images ---
  /// The view's image (owned by the view, never nullptr while it lives); waits first for an
  /// asynchronous load of the view's I/O component, unless called from that load.
  TPWBitmap* PWBitmap() override;
  /// Switches LegacyBitmap on and returns the platform bitmap.
  TBitmap* Bitmap() override;
  /// Whether the image is kept in platform storage and exposed as a platform bitmap (Bitmap);
  /// default false. While it is on, every Update wraps the platform bitmap again, so changes
  /// made through it are shown. Setting a new value calls the bitmap-change callbacks with
  /// change 0 and updates the view.
  ///@{
  bool LegacyBitmap() const { return fBitmap != nullptr; }
  void SetLegacyBitmap(bool Value);
  ///@}
  /// Whether an image has been put into the view since construction or the last Blank.
  bool ImageHasContent() const { return fImageHasContent; }
  /// Whether the image changed: set by ImageChange, cleared by a load into the view.
  ///@{
  bool Modified() const { return fModified; }
  void SetModified(bool Value) { fModified = Value; }
  ///@}

  /// Sets Background, as TPWView::SetBackground does.
  void SetBackground(TColor Value) override;
  /// The colour of the area outside the image; clNone (the default): Background. When it is
  /// set, an image with alpha is blended onto Background within the image rectangle. Setting a
  /// new value updates the view.
  ///@{
  TColor BackgroundOuter() const { return fBackgroundOuter; }
  void SetBackgroundOuter(TColor Value);
  ///@}
  /// Whether both alignments are centred (the default). Setting true centres both, false
  /// aligns the image to the left and the top; either updates the view.
  ///@{
  bool Center() const { return fImageHorizAlignment == pwhCenter && fImageVertAlignment == pwvCenter; }
  void SetCenter(bool Value);
  ///@}
  /// Where an image narrower than the client area is placed; default pwhCenter. Setting
  /// updates the view.
  ///@{
  TPWHAlign ImageHorizAlignment() const { return fImageHorizAlignment; }
  void SetImageHorizAlignment(TPWHAlign Value);
  ///@}
  /// Where an image lower than the client area is placed; default pwvCenter. Setting updates
  /// the view.
  ///@{
  TPWVAlign ImageVertAlignment() const { return fImageVertAlignment; }
  void SetImageVertAlignment(TPWVAlign Value);
  ///@}
  /// The pwdo* display flags; default pwdoMaintainAROnZoomSelect. Setting a new value updates
  /// the view.
  ///@{
  TPWDisplayOptions DisplayOptions() const { return fDisplayOptions; }
  void SetDisplayOptions(TPWDisplayOptions Value);
  ///@}
  /// Whether images with alpha are blended onto the background; default true. Setting a new
  /// value updates the view.
  ///@{
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  ///@}

  // --- components ---
  /// The I/O component, created on first use with this view as owner and attached to it.
  /// It starts with the view's OnProgress and OnFinishWork as they are at that moment; later
  /// calls return the same component.
  TPixwellIO* IO();
  /// The processing component, created on first use and owned by this view; it works on the
  /// view's bitmap and starts with the view's progress and finish events.
  TPixwellProc* Proc();

  // --- image operations ---
  /// Fills the image with the background colour (keeping its size), removes its alpha channel,
  /// updates the view and calls ImageChange(2); ImageHasContent keeps its value.
  void Clear();
  /// Makes the image 1x1, then Clear; ImageHasContent becomes false.
  void Blank();
  /// Removes the image's alpha channel (with Merge, pw24RGB pixels are first blended onto the
  /// background colour) and updates the view.
  void RemoveAlphaChannel(bool Merge);

  // --- updates ---
  /// Takes the changes to the image and the settings into the view: waits for an asynchronous
  /// load, re-wraps the legacy bitmap, fits the image when AutoShrink or AutoStretch applies,
  /// brings an alpha channel of another size to the image's size (opaque), clamps the view
  /// position, sets up the scroll bars, recomputes the geometry and invalidates the window
  /// (painting happens later). Without a window only the geometry is recomputed. Returns at
  /// once while LockUpdate is in force or the view is loading, reading, writing or being
  /// destroyed. Resets UpdateReason to pwurDefault, also when it raises.
  void Update() override;
  /// After the image changed (ChangeSource 0: a new image, which also ends a suspension of
  /// automatic fitting; 2: edited): sets Modified, fires OnImageChange and OnImageChangeEx,
  /// sets ImageHasContent (not while the reason is pwurComponentStuffChanged or the view is
  /// loading) and calls the bitmap-change callbacks with change 2.
  void ImageChange(int ChangeSource) override;

  // --- zoom, scrolling, fit ---
  /// The zoom in percent (100: one screen pixel per image pixel); default 100. Setting fires
  /// OnViewChanging, then ignores values <= 0 and the current zoom; otherwise it keeps the image
  /// point at the view's centre in place, suspends automatic fitting until the next image (or
  /// switches it off with pwdoDisableAutoFitWhenZoom), updates the view and fires the view
  /// change 1 (OnViewChange when it came from the user).
  ///@{
  double Zoom() const override { return fZoomX; }
  void SetZoom(double Value) override;
  ///@}
  /// The horizontal zoom in percent (the same as Zoom).
  double ZoomX() const { return fZoomX; }
  /// The vertical zoom in percent (the same as Zoom).
  double ZoomY() const { return fZoomY; }
  /// Sets the zoom to ZoomVal (as SetZoom does) about client point (x, y), clamped into the
  /// client area: with Center false the image point under it stays there, with Center true it
  /// moves to the view's centre.
  void ZoomAt(int x, int y, double ZoomVal, bool Center);
  /// The horizontal scroll position in zoomed pixels, 0 ... GetMaxViewX; set through SetViewXY.
  ///@{
  int ViewX() const override { return fViewX; }
  void SetViewX(int Value) override { SetViewXY(Value, PW_VIEW_UNCHANGED); }
  ///@}
  /// The vertical scroll position in zoomed pixels, 0 ... GetMaxViewY; set through SetViewXY.
  ///@{
  int ViewY() const override { return fViewY; }
  void SetViewY(int Value) override { SetViewXY(PW_VIEW_UNCHANGED, Value); }
  ///@}
  /// Scrolls to (x, y) in zoomed pixels, each clamped to 0 ... the maximum; PW_VIEW_UNCHANGED
  /// leaves a coordinate as it is. A change repaints the view, moves the scroll-bar thumbs and
  /// fires the view change 0 (OnViewChange when it came from the user); no change does nothing.
  void SetViewXY(int x, int y);
  /// The largest horizontal scroll position: the zoomed image width less the available width,
  /// 0 when the image fits.
  int GetMaxViewX() const;
  /// The largest vertical scroll position: the zoomed image height less the available height,
  /// 0 when the image fits.
  int GetMaxViewY() const;
  /// Zooms so that the whole image fits the control (GetIdealZoom(Cropping)); with StretchSmall
  /// false an image that fits already is shown at 100 instead of enlarged. Hides the scroll
  /// bars first and ends a suspension of automatic fitting. Does nothing for an image below
  /// 2 pixels in width or height.
  void Fit(bool StretchSmall = true, double Cropping = 0);
  /// The zoom at which the image fits the control (its full size less CalcEdges), 0 for an image
  /// without extent. Cropping (0 ... 1) moves it towards the zoom that fills the control in both
  /// directions, cropping the image (1: filled).
  double GetIdealZoom(double Cropping = 0) const;
  /// The edges around the image area that fitting leaves (border, margins, frame styles).
  /// With Cropping other than 0 and scroll bars not always visible, Left and Bottom also leave
  /// room for the allowed scroll bars.
  void CalcEdges(int& Left, int& Top, int& Right, int& Bottom, double Cropping = 0) const;
  /// Automatic fit at each Update; default false. With AutoShrink or AutoStretch on (either
  /// one is enough) every Update sets the ideal zoom of FitMode, shrinking or enlarging the
  /// image alike. Setting a new value updates the view.
  ///@{
  bool AutoShrink() const { return fAutoShrink; }
  void SetAutoShrink(bool Value);
  ///@}
  /// See AutoShrink: either flag switches the automatic fit on.
  ///@{
  bool AutoStretch() const { return fAutoStretch; }
  void SetAutoStretch(bool Value);
  ///@}
  /// Which dimension automatic fitting fills; default pwfmBoth. Takes effect at the next Update.
  ///@{
  TPWFitMode FitMode() const { return fFitMode; }
  void SetFitMode(TPWFitMode Value) { fFitMode = Value; }
  ///@}

  // --- geometry ---
  /// The client width: the window's when the view has one (under a parent control or held by a
  /// program's widget); else the control's Width with pwdoPaintWhenOffScreen, otherwise 50.
  int ClientWidth() const override;
  /// The client height: the window's when the view has one (under a parent control or held by a
  /// program's widget); else the control's Height with pwdoPaintWhenOffScreen, otherwise 50.
  int ClientHeight() const override;
  /// Client position of the image's top-left corner when not scrolled (as of the last update).
  ///@{
  int OffsetX() const { return fOffX; }
  int OffsetY() const { return fOffY; }
  ///@}
  /// Visible size of the image in client pixels (as of the last update).
  ///@{
  int ExtentX() const { return fExtX; }
  int ExtentY() const { return fExtY; }
  ///@}
  /// Full size of the zoomed image in client pixels (as of the last update).
  ///@{
  int ZoomedWidth() const { return fZZWW; }
  int ZoomedHeight() const { return fZZHH; }
  ///@}
  /// Extent of the layers in bitmap pixels: (0, 0, image width, image height) at the last Update.
  TRect LayersRect() const { return fLayersRect; }

  /// Moves and sizes the control. While the view is being loaded from a form, also makes the
  /// image the control's size filled with white (not modified).
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  /// Sets the parent control and updates the view.
  void SetParent(TWinControl* AParent) override;
  /// After loading from a form: updates the view.
  void Loaded() override;

  // --- painting (pw_view_paint.cpp) ---
  /// Paints rc of the client area: renders the back buffer again when something changed (it is
  /// reallocated at the client size when that differs) and copies rc from it to the window.
  /// Nothing without a parent unless pwdoPaintWhenOffScreen is set.
  void PaintRect(const TRect& rc);
  /// Renders the view into ABitmap (a pw24RGB bitmap of the client size or another): the
  /// background (with drawBackground, unless the image covers the whole bitmap) and the image
  /// at the current zoom and position, within UpdRect (nullptr: all of ABitmap). drawGadgets has
  /// no effect in this build. Raises EPWException "Dest bitmap must be pw24RGB" for another
  /// format; nothing for ABitmap nullptr or while the image's alpha channel has another size.
  virtual void PaintToEx(TPWBitmap* ABitmap, const TRect* UpdRect, bool drawBackground,
                         bool drawGadgets);
  /// Fills (0, 0, iWidth, iHeight) of ACanvas with the background colour (BackgroundOuter when
  /// set, else Background); nothing for ACanvas nullptr.
  void DrawBackgroundToCanvas(TCanvas* ACanvas, int iWidth, int iHeight);
  /// Refreshes the render geometry and returns where the image is rendered: the destination
  /// rectangle in the client area (OffsetX, OffsetY, rendered width and height) and the
  /// visible source rectangle in image pixels.
  void GetRenderRectangles(int& xDst, int& yDst, int& dxDst, int& dyDst, int& xSrc, int& ySrc,
                           int& dxSrc, int& dySrc);
  /// The filter used when the zoomed image is rendered; default rfNone (each client pixel shows
  /// one image pixel). A zoom of exactly 100 always renders unfiltered. Setting updates the view.
  ///@{
  TResampleFilter ZoomFilter() const { return fZoomFilter; }
  void SetZoomFilter(TResampleFilter Value);
  ///@}
  /// Render unfiltered after a zoom or scroll change, and with ZoomFilter once the view stood
  /// still for four ticks of the view timer (or paints); default false. The image layer arms
  /// the same delay in any case (see ViewStable).
  ///@{
  bool DelayZoomFilter() const { return fDelayZoomFilter; }
  void SetDelayZoomFilter(bool Value) { fDelayZoomFilter = Value; }
  ///@}
  /// The countdown of the delayed high-quality repaint: while above 0 the image is rendered
  /// unfiltered; at 0 the view updates.
  int ViewStable() const { return fViewStable; }
  /// How often the coordinate tables were built (they are reused while zoom and sizes stay).
  int CoordinateTableBuilds() const { return fLutBuilds; }
  /// Image column shown at client column x (and row at client row y); -1 outside the tables.
  /// The tables are those of the last render or GetRenderRectangles.
  ///@{
  int XScr2Bmp(int x) const;
  int YScr2Bmp(int y) const;
  ///@}

  /// Drawing the background into the canvas of the bitmap being rendered (the back buffer),
  /// before the solid fill, which it replaces by setting Handled.
  TPWDrawBackgroundEvent OnDrawBackground;
  /// Raised after the back buffer was rendered, before it is copied to the window.
  TNotifyEvent OnDrawBackBuffer;
  /// Raised after the back buffer was copied to the window, with the window canvas.
  TPWDrawCanvasEvent OnDrawCanvas;
  /// Raised at the end of every paint.
  TNotifyEvent OnPaint;
  /// Raised before the mouse wheel enlarges the zoom, with the new zoom (which it may change).
  TPWZoomEvent OnZoomIn;
  /// Raised before the mouse wheel reduces the zoom, with the new zoom (which it may change).
  TPWZoomEvent OnZoomOut;
  /// Progress of the view's components: copied into IO and Proc when they are created.
  TPWProgressEvent OnProgress;
  /// End of work of the view's components: copied into IO and Proc when they are created.
  TNotifyEvent OnFinishWork;
  /// Start and end of work of the I/O component attached to the view (TPWIOWorkType), on the
  /// user-interface thread for asynchronous loads.
  std::function<void(TObject* Sender, TPWIOWorkType WorkType)> OnIONotify;
  /// Why the last paint failed: a fault while painting (an event handler's included) never
  /// reaches the message loop, so its text is kept here. Empty while no paint failed; kept
  /// until the next failure.
  const std::string& LastPaintError() const { return fLastPaintError; }

  // --- platform messages ---
  /// A scroll-bar message: a line is a tenth of the available size, a page the available size;
  /// thumb positions are scaled to the scroll range. Scrolls through SetViewXY as a user action.
  void WMScroll(TScrollBarKind Kind, int Code, int Pos) override;
  /// A tick of the view timer: counts down ViewStable and stops the timer when nothing is left
  /// to count.
  void WMTimer(int Id) override;
  /// The view's posted messages: PW_VIEW_UPDATED, and the I/O component's PW_IO_UPDATE,
  /// PW_IO_WORKNOTIFY, PW_IO_PROGRESS and PW_IO_FINISHWORK (delivered to the view's handlers and
  /// the component's events); other messages go to the base.
  void WMMessage(int Msg, intptr_t WParam, intptr_t LParam) override;

  // --- IPWBitmapOwner ---
  /// The image changed through its own operations: sets UpdateReason to Reason, updates the
  /// view and calls ImageChange(2).
  void BitmapOwnerUpdate(TPWUpdateReason Reason) override;

  // --- IPWProcOwner ---
  TPWBitmap* ProcOwnerBitmap() override { return fPWBitmapValid ? fPWBitmap.get() : nullptr; }
  void ProcOwnerWaitImageReady() override { WaitAsyncLoading(); }
  void ProcOwnerSetProgressTask(TPWTask Task) override { fProgressTask = Task; }

  // --- IPWIOOwner ---
  TPWBitmap* IOOwnerBitmap() override { return fPWBitmap.get(); }
  bool IOOwnerHasParent() const override { return HasParentWindow(); }
  void IOOwnerPostMessage(uint32_t Msg, intptr_t WParam, intptr_t LParam) override;
  TPWBitmap* IOOwnerPrepareTarget(bool FromIOThread) override;
  void IOOwnerSetModified(bool Value) override { fModified = Value; }
  void IOOwnerUpdateFromIO() override;
  void IOOwnerIONotify(TPWIOWorkType WorkType) override;
  void IOOwnerSetProgressTask(TPWTask Task) override { fProgressTask = Task; }
  void* IOOwnerAddBitmapChangeCallback(std::function<void()> Callback) override;
  void IOOwnerRemoveBitmapChangeCallback(void* Handle) override;

protected:
  /// The platform's paint hook: unless painting is locked, paints the invalid rectangle (the
  /// whole client area after an Update) through PaintRect, then OnDrawCanvas and OnPaint.
  /// Nothing without a window, parent or client area (unless pwdoPaintWhenOffScreen is set);
  /// exceptions are swallowed, their reason kept as LastPaintError.
  void Paint() override;
  /// The control was resized: updates the view (reason pwurComponentStuffChanged) unless an
  /// update is running; the zoom stays.
  void Resize() override;
  /// A new window brings the real client area in place of the off-screen one.
  void CreateWnd() override;
  /// The back buffer was drawn with the old system colours: it is drawn again.
  void SysColorChange() override;
  /// One zoom step per wheel message with the parameters in use (MouseWheelParamsAlt with
  /// Ctrl when it has an action): a positive delta zooms out (InvertDirection swaps the
  /// directions); the step is Value percent of the zoom (at least 1) or Value itself; the new
  /// zoom is capped at MaxZoom, passed to OnZoomIn or OnZoomOut and set about the centre or the
  /// pointer. Returns false for actions other than zooming.
  bool MouseWheelHandling(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  /// Zoom and pan gestures, as enabled and configured in Gestures. Returns whether it took the
  /// gesture.
  bool GestureHandling(const TGestureEventInfo& Info) override;

private:
  // Model
  int AvailWidth() const;
  int AvailHeight() const;
  bool IsDesignBlank() const { return false; }
  bool UpdateBlocked() const;
  void WaitAsyncLoading();
  void SetZoomValues(double Z);
  void UpdateLimits();  ///< display geometry
  void SetupScrollBars();
  void SetupScrollBar(TScrollBarKind Kind, bool Allowed, int MaxView, int Avail, double& Ratio);
  int LayersWidth() const { return fLayersRect.Width(); }
  int LayersHeight() const { return fLayersRect.Height(); }
  double IdealZoomForFitMode() const;
  double IdealZoomWithEdges(int l, int t, int r, int b) const;
  void ArmDelayedRepaint();
  void StopSmoothScroll() {}
  void ReleaseBitmapOwnership();
  void WaitAttachedIO();

  // Painting
  void RefreshRenderGeometry();
  void ComputeSourceRect();
  void BuildCoordinateTables();
  void DrawBackground(TPWBitmap* ABitmap, const TRect& R, TColor Color);
  bool ImageCoversBuffer(TPWBitmap* ABitmap) const;
  bool ShowsPlaceholder() const;
  bool LayerHasAlphaToShow() const;
  void CountDownViewStable();

  // --- fields, in their declared order ---
  TBitmap* fBitmap = nullptr;
  bool fPWBitmapValid = false;
  int fBitmapWidth = 0, fBitmapHeight = 0;
  bool fIsUpdating = false;
  TResampleFilter fZoomFilter = rfNone;
  TResampleFilter fActiveZoomFilter = rfNone;
  bool fDelayZoomFilter = false;
  int fDelayZoomTicks = 4;
  int fDelaySelTicks = 2;
  double fRXScroll = 1, fRYScroll = 1;
  bool fFullUpdateRequest = true;
  bool fBlockPaint = false;
  bool fUpdateInsideUpdate = false;
  TRect fLayersRect{0, 0, 1, 1};
  int fMinBitmapSize = 2;
  std::unique_ptr<TPWBitmap> fPWBitmap;
  int fViewStable = 0;
  int fSelStable = 0;
  bool fImageHasContent = false;
  double fZoomX = 100, fZoomY = 100;
  double fZoomD100X = 1, f100DZoomX = 1, fZoomD100Y = 1, f100DZoomY = 1;
  int fOffX = 0, fOffY = 0;
  int fExtX = 0, fExtY = 0;
  int fZZWW = 0, fZZHH = 0;
  int fViewX = 0, fViewY = 0;
  bool fAutoStretch = false, fAutoShrink = false;
  double fFitCropping = 0;
  TPWFitMode fFitMode = pwfmBoth;
  bool fTempDisableAutoFit = false;
  bool fUpdateInvalidate = true;
  TPWDisplayOptions fDisplayOptions = pwdoMaintainAROnZoomSelect;
  std::unique_ptr<TPixwellIO> fPixwellIO;
  std::unique_ptr<TPixwellProc> fPixwellProc;
  std::vector<TPWImageLayer> fLayers;
  TPWHAlign fImageHorizAlignment = pwhCenter;
  TPWVAlign fImageVertAlignment = pwvCenter;
  bool fEnableAlphaChannel = true;
  TColor fBackgroundOuter = clNone;
  bool fModified = false;
  bool fHasViewTimer = false;
  bool fAutoCursors = false;
  TPWTask fProgressTask = pwtUnknown;
  std::unique_ptr<TBitmap> fPixelBitmap;  ///< 1x1 for pixel drawing

  // Painting state
  int fScX = 0, fScY = 0, fScW = 0, fScH = 0;
  int fRW = 0, fRH = 0;
  int fX0 = 0, fY0 = 0;  ///< snapped scroll position of the last render
  std::vector<int> fGXScr2Bmp, fGYScr2Bmp, fGXBmp2Scr, fGYBmp2Scr;
  int fXBmp2ScrOffset = 0, fYBmp2ScrOffset = 0;
  double fLutLastZoomX = -1, fLutLastZoomY = -1;
  int fLutLastRW = -1, fLutLastRH = -1;
  int fLutLastMaxLayerWidth = -1, fLutLastMaxLayerHeight = -1;
  int fLutBuilds = 0;
  bool fFirstPaintDone = false;
  std::string fLastPaintError;
};
