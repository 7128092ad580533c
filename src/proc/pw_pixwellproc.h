// TPixwellProc: the image-processing component. It works on one bitmap, either a bitmap it was
// attached to directly or the current bitmap of the view it belongs to (TPixwellView::Proc).
// The operations of this build are the soft drop shadow and an inner shadow.
#pragma once

#include <cstdint>

#include "bitmap/pw_bitmap.h"
#include "io/pw_pixwellio.h"
#include "platform/pw_controls.h"
#include "platform/pw_types.h"
#include "proc/pw_gaussianblur.h"

enum TPWShadowPosition : uint8_t {
  pwspTopLeft,
  pwspTopRight,
  pwspBottomLeft,
  pwspBottomRight,
  pwspAll,
  pwspInner,
};

// The calls the processor makes on the view it belongs to; the single-image view implements it.
class IPWProcOwner {
public:
  virtual ~IPWProcOwner() = default;
  // The bitmap to work on (the current layer's); nullptr when there is none.
  virtual TPWBitmap* ProcOwnerBitmap() = 0;
  // Blocks until the view's own asynchronous image loading has finished.
  virtual void ProcOwnerWaitImageReady() {}
  // The processor saves an undo step of the current image (AutoUndo).
  virtual void ProcOwnerSaveUndo() {}
  // Mirrors the processor's progress task.
  virtual void ProcOwnerSetProgressTask(TPWTask Task) {}
};

// Pixels that a soft shadow with AdaptSize adds to each dimension:
// max(2 * max(|OffsetX|, |OffsetY|) + trunc(Radius * 5), 1).
int GetSoftShadowMargin(int OffsetX, int OffsetY, double Radius);

// Resolved shadow arguments of the core.
struct TPWSoftShadowArgs {
  double Radius = 0;
  int OffsetX = 0;
  int OffsetY = 0;
  bool AdaptSize = true;
  TRGB ShadowColor{0, 0, 0};
  int Intensity = 100;
  int BGAlphaThreshold = 0;
};

// The soft-shadow core on bitmap B (grows B with AdaptSize, leaves the shadow in B's alpha
// channel). Sender and OnProgress are handed to the blur.
void PWSoftShadowCore(TPWBitmap* B, const TPWSoftShadowArgs& Args, TObject* Sender,
                      const TPWProgressEvent& OnProgress);

class TPixwellProc : public TComponent {
public:
  explicit TPixwellProc(TComponent* Owner = nullptr);
  ~TPixwellProc() override;

  // ---- what it works on ----
  TPWBitmap* AttachedBitmap() const { return fAttachedBitmap; }
  void SetAttachedBitmap(TPWBitmap* Value);
  IPWProcOwner* AttachedView() const { return fAttachedView; }
  void SetAttachedView(IPWProcOwner* Value);
  // The bitmap an operation will use: the view's current bitmap when attached to a view.
  TPWBitmap* WorkBitmap() const;

  // ---- properties and events ----
  bool AutoUndo() const { return fAutoUndo; }
  void SetAutoUndo(bool Value) { fAutoUndo = Value; }
  TPWTask ProgressTask() const { return fProgressTask; }
  TPWProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  // ---- shadows ----
  // Offsets from Offset and Position (pwspInner runs AddInnerShadow and ignores AdaptSize,
  // Intensity and BGAlphaThreshold).
  void AddSoftShadow(double Radius, int Offset, TPWShadowPosition Position, bool AdaptSize,
                     TColor ShadowColor, int Intensity, int BGAlphaThreshold);
  // The shadow lives in the alpha channel afterwards; merge it with RemoveAlphaChannel(true, ...).
  // Raises EPWException "Active layer does not contain bitmap" when there is nothing to work on.
  void AddSoftShadow(double Radius, int OffsetX, int OffsetY, bool AdaptSize, TColor ShadowColor,
                     int Intensity, int BGAlphaThreshold);
  // Darkens a pw24RGB image towards ShadowColor along its inner edges (the edges of the image
  // and of transparent areas), shifted by the offsets.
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
