// TPixwellProc: attachment, the operation frame (begin, undo, progress task, update, finish)
// and the position form of the soft shadow.
#include "proc/pw_pixwellproc.h"

#include <cstdlib>

// Runs shadow operations on a bitmap that is either attached directly or supplied by an attached
// view; attaching one clears the other, while setting null clears only itself. BeginOperation
// waits for the view, finds the bitmap, saves undo and marks the task as processing.
// PWSoftShadowCore then does the pixel work, and EndOperation announces the change, reports 100
// and resets the task. The two calls must stay paired, or the task remains at processing.
TPixwellProc::TPixwellProc(TComponent* Owner) : TComponent(Owner) {}

TPixwellProc::~TPixwellProc() = default;

void TPixwellProc::SetAttachedBitmap(TPWBitmap* Value) {
  fAttachedBitmap = Value;
  if (Value) fAttachedView = nullptr;
}

void TPixwellProc::SetAttachedView(IPWProcOwner* Value) {
  fAttachedView = Value;
  if (Value) fAttachedBitmap = nullptr;
}

TPWBitmap* TPixwellProc::WorkBitmap() const {
  if (fAttachedView) return fAttachedView->ProcOwnerBitmap();
  return fAttachedBitmap;
}

void TPixwellProc::SetProgressTask(TPWTask Task) {
  fProgressTask = Task;
  if (fAttachedView) fAttachedView->ProcOwnerSetProgressTask(Task);
}

TPWBitmap* TPixwellProc::BeginOperation() {
  if (fAttachedView) fAttachedView->ProcOwnerWaitImageReady();
  TPWBitmap* b = WorkBitmap();
  if (!b) throw EPWException("Active layer does not contain bitmap");
  // Undo is saved only after the bitmap check, so an operation that cannot start leaves no undo
  // step.
  if (fAutoUndo && fAttachedView) fAttachedView->ProcOwnerSaveUndo();
  SetProgressTask(pwtProcessing);
  return b;
}

void TPixwellProc::EndOperation(TPWBitmap* B) {
  B->Changed();
  B->UpdateOwner(pwurImageEdited);
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
  SetProgressTask(pwtUnknown);
}

void TPixwellProc::AddSoftShadow(double Radius, int Offset, TPWShadowPosition Position,
                                 bool AdaptSize, TColor ShadowColor, int Intensity,
                                 int BGAlphaThreshold) {
  // |INT_MIN| has no int value; the nearest offset is as good as any for a canvas that size.
  const int o = Offset == INT32_MIN ? INT32_MAX : std::abs(Offset);
  // Position alone sets the direction: Offset -5 with pwspTopRight gives ox = 5 and oy = -5.
  int ox = 0, oy = 0;
  switch (Position) {
    case pwspTopLeft: ox = -o; oy = -o; break;
    case pwspTopRight: ox = o; oy = -o; break;
    case pwspBottomLeft: ox = -o; oy = o; break;
    case pwspBottomRight: ox = o; oy = o; break;
    case pwspAll: break;
    // Returns at once so that no drop shadow is added on top of the inner one.
    case pwspInner: AddInnerShadow(Radius, 0, 0, ShadowColor); return;
  }
  AddSoftShadow(Radius, ox, oy, AdaptSize, ShadowColor, Intensity, BGAlphaThreshold);
}

void TPixwellProc::AddSoftShadow(double Radius, int OffsetX, int OffsetY, bool AdaptSize,
                                 TColor ShadowColor, int Intensity, int BGAlphaThreshold) {
  TPWBitmap* b = BeginOperation();
  TPWSoftShadowArgs args;
  args.Radius = Radius;
  args.OffsetX = OffsetX;
  args.OffsetY = OffsetY;
  args.AdaptSize = AdaptSize;
  args.ShadowColor = TColor2TRGB(ColorToRGB(ShadowColor));
  args.Intensity = Intensity;
  args.BGAlphaThreshold = BGAlphaThreshold;
  try {
    PWSoftShadowCore(b, args, this, OnProgress);
  } catch (...) {
    // EndOperation is skipped on failure, so the task is reset here before the exception travels
    // on.
    SetProgressTask(pwtUnknown);
    throw;
  }
  EndOperation(b);
}
