// TPixwellView: the single-image view. It owns one bitmap and shows it at a zoom factor, centred
// when smaller than the client area, scrolled when larger; it creates its I/O component on
// demand. Painting goes through a back buffer that is rendered only after a change
// (pw_view_paint.cpp). A view without a window keeps its model up to date and never paints.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/pw_pixwellio.h"
#include "proc/pw_pixwellproc.h"
#include "view/pw_render.h"
#include "view/pw_view.h"

// TPWHAlign and TPWVAlign live in bitmap/pw_bitmap.h (Resize places images with them too).
enum TPWFitMode : uint8_t { pwfmBoth, pwfmWidth, pwfmHeight };

using TPWDisplayOptions = uint8_t;
constexpr TPWDisplayOptions pwdoDisableAutoFitWhenZoom = 1;
constexpr TPWDisplayOptions pwdoMaintainAROnZoomSelect = 2;
constexpr TPWDisplayOptions pwdoPaintWhenOffScreen = 4;

// "Leave this coordinate as it is" for SetViewXY.
constexpr int PW_VIEW_UNCHANGED = -99887766;
// The private message the view posts itself at the end of every Update.
constexpr uint32_t PW_VIEW_UPDATED = 8025;
// The id of the view timer and its interval.
constexpr int PW_VIEW_TIMER = 1;
constexpr int PW_VIEW_TIMER_INTERVAL = 210;

// The one image layer: the view's bitmap, locked, without box.
struct TPWImageLayer {
  TPWBitmap* Bitmap = nullptr;
  bool Visible = true;
  bool Locked = true;
  int PosX = 0, PosY = 0;
  TResampleFilter ResampleFilter = rfNone;  // rfNone: the view's filter
  int Transparency = 255;
  double Opacity = 1.0;
};

class TPixwellView : public TPWView,
                     public IPWBitmapOwner,
                     public IPWIOOwner,
                     public IPWProcOwner {
public:
  explicit TPixwellView(TComponent* AOwner);
  ~TPixwellView() override;

  // --- images ---
  TPWBitmap* PWBitmap() override;
  // Switches LegacyBitmap on and returns the platform bitmap.
  TBitmap* Bitmap() override;
  bool LegacyBitmap() const { return fBitmap != nullptr; }
  void SetLegacyBitmap(bool Value);
  bool ImageHasContent() const { return fImageHasContent; }
  bool Modified() const { return fModified; }
  void SetModified(bool Value) { fModified = Value; }

  void SetBackground(TColor Value) override;
  TColor BackgroundOuter() const { return fBackgroundOuter; }
  void SetBackgroundOuter(TColor Value);
  bool Center() const { return fImageHorizAlignment == pwhCenter && fImageVertAlignment == pwvCenter; }
  void SetCenter(bool Value);
  TPWHAlign ImageHorizAlignment() const { return fImageHorizAlignment; }
  void SetImageHorizAlignment(TPWHAlign Value);
  TPWVAlign ImageVertAlignment() const { return fImageVertAlignment; }
  void SetImageVertAlignment(TPWVAlign Value);
  TPWDisplayOptions DisplayOptions() const { return fDisplayOptions; }
  void SetDisplayOptions(TPWDisplayOptions Value);
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);

  // --- components ---
  // The I/O component, created on first use with this view as owner and attached to it.
  TPixwellIO* IO();
  // The processing component, created on first use and owned by this view; it works on the
  // view's bitmap and starts with the view's progress and finish events.
  TPixwellProc* Proc();

  // --- image operations ---
  void Clear();
  void Blank();
  void RemoveAlphaChannel(bool Merge);

  // --- updates ---
  void Update() override;
  void ImageChange(int ChangeSource) override;

  // --- zoom, scrolling, fit ---
  double Zoom() const override { return fZoomX; }
  void SetZoom(double Value) override;
  double ZoomX() const { return fZoomX; }
  double ZoomY() const { return fZoomY; }
  void ZoomAt(int x, int y, double ZoomVal, bool Center);
  int ViewX() const override { return fViewX; }
  void SetViewX(int Value) override { SetViewXY(Value, PW_VIEW_UNCHANGED); }
  int ViewY() const override { return fViewY; }
  void SetViewY(int Value) override { SetViewXY(PW_VIEW_UNCHANGED, Value); }
  void SetViewXY(int x, int y);
  int GetMaxViewX() const;
  int GetMaxViewY() const;
  void Fit(bool StretchSmall = true, double Cropping = 0);
  double GetIdealZoom(double Cropping = 0) const;
  // The edges around the image area that fitting leaves (border, margins, frame styles).
  void CalcEdges(int& Left, int& Top, int& Right, int& Bottom, double Cropping = 0) const;
  bool AutoShrink() const { return fAutoShrink; }
  void SetAutoShrink(bool Value);
  bool AutoStretch() const { return fAutoStretch; }
  void SetAutoStretch(bool Value);
  TPWFitMode FitMode() const { return fFitMode; }
  void SetFitMode(TPWFitMode Value) { fFitMode = Value; }

  // --- geometry ---
  int ClientWidth() const override;
  int ClientHeight() const override;
  int OffsetX() const { return fOffX; }
  int OffsetY() const { return fOffY; }
  int ExtentX() const { return fExtX; }
  int ExtentY() const { return fExtY; }
  int ZoomedWidth() const { return fZZWW; }
  int ZoomedHeight() const { return fZZHH; }
  TRect LayersRect() const { return fLayersRect; }

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetParent(TWinControl* AParent) override;
  void Loaded() override;

  // --- painting (pw_view_paint.cpp) ---
  void PaintRect(const TRect& rc);
  virtual void PaintToEx(TPWBitmap* ABitmap, const TRect* UpdRect, bool drawBackground,
                         bool drawGadgets);
  void DrawBackgroundToCanvas(TCanvas* ACanvas, int iWidth, int iHeight);
  void GetRenderRectangles(int& xDst, int& yDst, int& dxDst, int& dyDst, int& xSrc, int& ySrc,
                           int& dxSrc, int& dySrc);
  TResampleFilter ZoomFilter() const { return fZoomFilter; }
  void SetZoomFilter(TResampleFilter Value);
  bool DelayZoomFilter() const { return fDelayZoomFilter; }
  void SetDelayZoomFilter(bool Value) { fDelayZoomFilter = Value; }
  int ViewStable() const { return fViewStable; }
  // How often the coordinate tables were built (they are reused while zoom and sizes stay).
  int CoordinateTableBuilds() const { return fLutBuilds; }
  // Image column shown at client column x (and row at client row y); -1 outside the tables.
  int XScr2Bmp(int x) const;
  int YScr2Bmp(int y) const;

  TPWDrawBackgroundEvent OnDrawBackground;
  TNotifyEvent OnDrawBackBuffer;
  TPWDrawCanvasEvent OnDrawCanvas;
  TNotifyEvent OnPaint;
  TPWZoomEvent OnZoomIn;
  TPWZoomEvent OnZoomOut;
  TPWProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  std::function<void(TObject* Sender, TPWIOWorkType WorkType)> OnIONotify;

  // --- platform messages ---
  void WMScroll(TScrollBarKind Kind, int Code, int Pos) override;
  void WMTimer(int Id) override;
  void WMMessage(int Msg, intptr_t WParam, intptr_t LParam) override;

  // --- IPWBitmapOwner ---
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
  void Paint() override;
  void Resize() override;
  // A new window brings the real client area in place of the off-screen one.
  void CreateWnd() override;
  bool MouseWheelHandling(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  bool GestureHandling(const TGestureEventInfo& Info) override;

private:
  // Model
  int AvailWidth() const;
  int AvailHeight() const;
  bool IsDesignBlank() const { return false; }
  bool UpdateBlocked() const;
  void WaitAsyncLoading();
  void SetZoomValues(double Z);
  void UpdateLimits();  // display geometry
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
  std::unique_ptr<TBitmap> fPixelBitmap;  // 1x1 for pixel drawing

  // Painting state
  int fScX = 0, fScY = 0, fScW = 0, fScH = 0;
  int fRW = 0, fRH = 0;
  int fX0 = 0, fY0 = 0;  // snapped scroll position of the last render
  std::vector<int> fGXScr2Bmp, fGYScr2Bmp, fGXBmp2Scr, fGYBmp2Scr;
  int fXBmp2ScrOffset = 0, fYBmp2ScrOffset = 0;
  double fLutLastZoomX = -1, fLutLastZoomY = -1;
  int fLutLastRW = -1, fLutLastRH = -1;
  int fLutLastMaxLayerWidth = -1, fLutLastMaxLayerHeight = -1;
  int fLutBuilds = 0;
  bool fFirstPaintDone = false;
};
