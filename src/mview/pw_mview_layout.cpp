// Layout of the thumbnail strip: cell geometry, the layout pass and the update request.
#include <algorithm>
#include <cmath>

#include "mview/pw_mview.h"

int TPWVSoftShadow::OffsetX() const { return static_cast<int>(std::lround(fOffsetX)); }
int TPWVSoftShadow::OffsetY() const { return static_cast<int>(std::lround(fOffsetY)); }

TPoint TPWCustomMView::ThumbSizeInfo(TPWThumbSizeType Data, bool) const {
  TPoint p{fThumbWidth, fThumbHeight};
  if (Data == itsOuter) {
    p.X += fHorzBorder;
    p.Y += fVertBorder;
  }
  return p;
}

int TPWCustomMView::CalcGridWidth() const {
  if (fCurrentGridWidth > 0) return fCurrentGridWidth;
  if (fCurrentGridWidth == 0) return fFilteredCount;
  const int n = Parent() ? (ClientWidth() - fHorzBorder) / std::max(1, ThumbSizeInfo(itsOuter, false).X) : 0;
  return (n <= 0 && ImageCount() > 0) ? 1 : n;
}

int TPWCustomMView::CalcGridHeight() const {
  const int c = CalcGridWidth();
  if (ImageCount() == 0 || c <= 0) return 0;
  return (fFilteredCount + c - 1) / c;
}

void TPWCustomMView::UpdateEx(bool, bool) {}
void TPWCustomMView::LockUpdate() { ++fLockUpdate; }
int TPWCustomMView::UnlockUpdate() {
  if (fLockUpdate > 0) --fLockUpdate;
  if (fLockUpdate == 0) UpdateEx(true, fSelectedImageAlwaysVisible);
  return fLockUpdate;
}
int TPWCustomMView::UnlockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  if (fLockPaint == 0) UpdateEx(true, fSelectedImageAlwaysVisible);
  return fLockPaint;
}
void TPWCustomMView::SetModernStyling(bool, int, int, bool, bool) {}
void TPWCustomMView::SetThumbnailSize(int Width, int Height, bool) {
  fThumbWidth = Width;
  fThumbHeight = Height;
}
void TPWCustomMView::SetZoom(double Value) {
  if (Value != 0) fZoom = Value;
}
TPoint TPWCustomMView::GridOrigin() const { return TPoint{fOuterMargin, fOuterMargin}; }
int TPWCustomMView::HorizSpacing() const { return fHorzBorder; }
double TPWCustomMView::ScaleFactor() const { return 1.0; }
void TPWCustomMView::SetThumbWidth(int Value) { fThumbWidth = Value; }
void TPWCustomMView::SetThumbHeight(int Value) { fThumbHeight = Value; }
void TPWCustomMView::SetHorizBorder(int Value) { fHorzBorder = Value; }
void TPWCustomMView::SetVertBorder(int Value) { fVertBorder = Value; }
void TPWCustomMView::SetGridWidth(int Value) {
  fGridWidth = Value;
  fCurrentGridWidth = Value;
}
void TPWCustomMView::SetShowText(bool Value) { fShowText = Value; }
void TPWCustomMView::SetThumbnailOptionsEx(TPWMThumbnailOptionsEx Value) { fThumbnailOptionsEx = Value; }
int TPWCustomMView::ImageX(int idx) const { return ImageInfo(idx) ? ImageInfo(idx)->X : 0; }
int TPWCustomMView::ImageY(int idx) const { return ImageInfo(idx) ? ImageInfo(idx)->Y : 0; }
int TPWCustomMView::ImageRow(int idx) const { return ImageInfo(idx) ? ImageInfo(idx)->row : 0; }
int TPWCustomMView::ImageCol(int idx) const { return ImageInfo(idx) ? ImageInfo(idx)->col : 0; }
int TPWCustomMView::MaximumViewX() const { return std::max(0, fVWidth - ClientWidth()); }
int TPWCustomMView::MaximumViewY() const { return std::max(0, fVHeight - ClientHeight()); }
bool TPWCustomMView::IsVisibleInRect(int, const TRect&) const { return false; }
bool TPWCustomMView::IsVisible(int) const { return false; }
int TPWCustomMView::GetImageVisibility(int) const { return 0; }
void TPWCustomMView::CaptionTextSet(TPWMTextPos) {}
bool TPWCustomMView::LayoutMessage(int, intptr_t, intptr_t) { return false; }
void TPWCustomMView::Resize() { TPWView::Resize(); }
void TPWCustomMView::CreateWnd() { TPWView::CreateWnd(); }
