// Painting of the thumbnail strip through the back buffer and the display cache.
#include "mview/pw_mview.h"

void TPWCustomMView::PaintToCanvas(TWindowCanvas*, const TRect&) {}
void TPWCustomMView::PaintTo(TBitmap*) {}
void TPWCustomMView::PaintToEx(TBitmap*, const TRect&) {}
void TPWCustomMView::InvalidateImage(int) {}
void TPWCustomMView::UpdateImage(int idx) {
  ClearImageCache(idx);
  UpdateEx(false, false);
}
void TPWCustomMView::ClearIconCache() {}
void TPWCustomMView::Paint() {
  if (OnAfterEvent) OnAfterEvent(this, pwaePaint);
}
