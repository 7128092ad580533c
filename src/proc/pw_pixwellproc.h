/// \file
/// TPixwellProc: the image-processing component. It works on one bitmap, either a bitmap it was
/// attached to directly or the current bitmap of the view it belongs to (TPixwellView::Proc).
/// The operations of this build are the soft drop shadow and an inner shadow.
#pragma once

#include <cstdint>

#include "bitmap/pw_bitmap.h"
#include "io/pw_pixwellio.h"
#include "platform/pw_controls.h"
#include "platform/pw_types.h"
#include "proc/pw_gaussianblur.h"

/// Where a soft shadow falls (TPixwellProc::AddSoftShadow with an Offset).
enum TPWShadowPosition : uint8_t {
  pwspTopLeft,      ///< shifted up and left by the offset
  pwspTopRight,     ///< shifted up and right
  pwspBottomLeft,   ///< shifted down and left
  pwspBottomRight,  ///< shifted down and right
  pwspAll,          ///< not shifted: a halo on every side
  pwspInner,        ///< an inner shadow (AddInnerShadow, without offset)
};

/// The calls the processor makes on the view it belongs to; the single-image view implements it.
class IPWProcOwner {
public:
  virtual ~IPWProcOwner() = default;
  /// The bitmap to work on (the current layer's); nullptr when there is none.
  virtual TPWBitmap* ProcOwnerBitmap() = 0;
  /// Blocks until the view's own asynchronous image loading has finished.
  virtual void ProcOwnerWaitImageReady() {}
  /// The processor saves an undo step of the current image (AutoUndo).
  virtual void ProcOwnerSaveUndo() {}
  /// Mirrors the processor's progress task.
  virtual void ProcOwnerSetProgressTask(TPWTask Task) {}
};

/// Pixels that a soft shadow with AdaptSize adds to each dimension:
/// max(2 * max(|OffsetX|, |OffsetY|) + trunc(Radius * 5), 1).
int GetSoftShadowMargin(int OffsetX, int OffsetY, double Radius);

/// Resolved shadow arguments of the core.
struct TPWSoftShadowArgs {
  double Radius = 0;          ///< blur radius (standard deviation) in pixels
  int OffsetX = 0;            ///< horizontal shift of the shadow (positive: right)
  int OffsetY = 0;            ///< vertical shift of the shadow (positive: down)
  bool AdaptSize = true;      ///< grow the bitmap by GetSoftShadowMargin, image centred
  TRGB ShadowColor{0, 0, 0};  ///< shadow colour
  int Intensity = 100;        ///< shadow opacity in percent (0 ... 100)
  int BGAlphaThreshold = 0;   ///< alpha values below this count as background (0: none)
};

/// The soft-shadow core on bitmap B (grows B with AdaptSize, leaves the shadow in B's alpha
/// channel). Sender and OnProgress are handed to the blur. Empty bitmaps and bitmaps without a
/// usable alpha channel are left alone; the shadow is combined with pw24RGB and pw1g images.
/// Raises EPWException "Invalid size" when the grown size does not fit, and what the bitmap
/// raises when it cannot grow.
void PWSoftShadowCore(TPWBitmap* B, const TPWSoftShadowArgs& Args, TObject* Sender,
                      const TPWProgressEvent& OnProgress);

/// The image-processing component. Every operation works on WorkBitmap in the calling thread
/// and returns when it is done: it waits for the attached view's image, saves an undo step
/// (AutoUndo), sets ProgressTask to pwtProcessing, reports progress, marks the bitmap changed,
/// reports 100 %, fires OnFinishWork and resets ProgressTask. An operation with nothing to work
/// on raises EPWException "Active layer does not contain bitmap".
///
/// Thread rules: not locked. Use it from one thread at a time: the user-interface thread when it
/// belongs to a view; a private component on a private bitmap may run on any thread.
class TPixwellProc : public TComponent {
public:
  /// Creates the component attached to nothing.
  explicit TPixwellProc(TComponent* Owner = nullptr);
  ~TPixwellProc() override;

  // ---- what it works on ----
  /// The bitmap operations work on when no view is attached. Setting a bitmap detaches the view.
  ///@{
  TPWBitmap* AttachedBitmap() const { return fAttachedBitmap; }
  void SetAttachedBitmap(TPWBitmap* Value);
  ///@}
  /// The view whose current bitmap operations work on. Setting a view detaches the bitmap.
  ///@{
  IPWProcOwner* AttachedView() const { return fAttachedView; }
  void SetAttachedView(IPWProcOwner* Value);
  ///@}
  /// The bitmap an operation will use: the view's current bitmap when attached to a view.
  TPWBitmap* WorkBitmap() const;

  // ---- properties and events ----
  /// Save an undo step in the attached view before each operation; default true.
  ///@{
  bool AutoUndo() const { return fAutoUndo; }
  void SetAutoUndo(bool Value) { fAutoUndo = Value; }
  ///@}
  /// pwtProcessing while an operation runs, else pwtUnknown.
  TPWTask ProgressTask() const { return fProgressTask; }
  /// Progress of an operation in percent, ending with 100.
  TPWProgressEvent OnProgress;
  /// Fired when an operation has finished (not after a failure).
  TNotifyEvent OnFinishWork;

  // ---- shadows ----
  /// Soft drop shadow of the given radius, Offset pixels towards Position (see the overload
  /// below for the arguments and failures).
  /// Offsets from Offset and Position (pwspInner runs AddInnerShadow and ignores AdaptSize,
  /// Intensity and BGAlphaThreshold).
  void AddSoftShadow(double Radius, int Offset, TPWShadowPosition Position, bool AdaptSize,
                     TColor ShadowColor, int Intensity, int BGAlphaThreshold);
  /// Soft drop shadow: the image's alpha (opaque when it has none) is blurred by Radius, shifted
  /// by OffsetX, OffsetY and coloured ShadowColor at Intensity percent; alpha values below
  /// BGAlphaThreshold count as background. AdaptSize grows the bitmap by GetSoftShadowMargin.
  /// The shadow lives in the alpha channel afterwards; merge it with RemoveAlphaChannel(true, ...).
  /// Raises EPWException "Active layer does not contain bitmap" when there is nothing to work on,
  /// and what PWSoftShadowCore raises.
  void AddSoftShadow(double Radius, int OffsetX, int OffsetY, bool AdaptSize, TColor ShadowColor,
                     int Intensity, int BGAlphaThreshold);
  /// Darkens a pw24RGB image towards ShadowColor along its inner edges (the edges of the image
  /// and of transparent areas), shifted by the offsets. Other formats are left alone. Raises
  /// EPWException "Active layer does not contain bitmap" when there is nothing to work on.
  void AddInnerShadow(double Radius, int OffsetX, int OffsetY, TColor ShadowColor);

private:
  TPWBitmap* BeginOperation();
  void EndOperation(TPWBitmap* B);
  void SetProgressTask(TPWTask Task);

  TPWBitmap* fAttachedBitmap = nullptr;
  IPWProcOwner* fAttachedView = nullptr;
  bool fAutoUndo = true;
  TPWTask fProgressTask = pwtUnknown;
};
