// Mouse, keyboard, wheel, scroll-bar and focus input of the thumbnail strip.
#include "mview/pw_mview.h"

void TPWCustomMView::WMScroll(TScrollBarKind, int, int) {}
bool TPWCustomMView::InputMessage(int, intptr_t, intptr_t) { return false; }
bool TPWCustomMView::MouseWheelHandling(TShiftState, int, TPoint) { return false; }
