// The view's processing component: created on first use, owned by the view and working on the
// view's bitmap.
#include "view/pw_pixwellview.h"

TPixwellProc* TPixwellView::Proc() {
  if (!fPixwellProc) {
    auto proc = std::make_unique<TPixwellProc>(this);
    proc->SetAttachedView(this);
    proc->OnProgress = OnProgress;
    proc->OnFinishWork = OnFinishWork;
    // The view keeps no undo history, so the processor's undo hook stays a no-op.
    fPixwellProc = std::move(proc);
  }
  return fPixwellProc.get();
}
