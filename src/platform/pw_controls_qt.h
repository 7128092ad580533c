// Qt side of the controls: a control's window held by a widget of the program's. Only
// src/platform may include this header.
#pragma once

#include <functional>

#include "platform/pw_controls.h"

class QWidget;

// Gives Control a window inside Host, a widget the program owns, in place of a parent control:
// the control leaves its parent (losing the window it had), and its window becomes a child of
// Host that Host's layout moves and sizes (the control's bounds follow). Returns that window,
// or null off the user-interface thread, for a null argument or a control being destroyed.
// When Host (or the window) is deleted first the control keeps living without a window; when
// the control is freed first its window leaves Host. Placing the control on a parent control
// ends the embedding.
QWidget* PWEmbedWindow(TWinControl* Control, QWidget* Host);
// What a layout asks of an embedded window: the size Control prefers (Minimum false) or the
// least it can work in (Minimum true), in device pixels; a length of 0 or less leaves that
// direction without a hint. Kept for the control's later windows; an empty function removes it.
using TPWWindowSizeHint = std::function<TPoint(bool Minimum)>;
void PWSetWindowSizeHint(TWinControl* Control, TPWWindowSizeHint Hint);
// Ends the embedding: the window goes (a form gets a top-level window again).
void PWEndEmbedding(TWinControl* Control);
// Whether Control's window is (or was, until its holder went) held by a program's widget.
bool PWIsEmbedded(const TWinControl* Control);
// The outer widget of Control's window (border and scroll bars around the client area); null
// without a window.
QWidget* PWWindowWidgetOf(const TWinControl* Control);
// The client widget of Control's window, where it paints and gets input; null without a window.
QWidget* PWClientWidgetOf(const TWinControl* Control);
// The scroll bar of Kind around Control's client area; null without a window.
class QScrollBar;
QScrollBar* PWScrollBarOf(const TWinControl* Control, TScrollBarKind Kind);

// Controls count in device pixels, Qt widgets in logical ones; these convert at that boundary
// with the device pixel ratio of the control's window (1 without a window). Edges are rounded
// one by one, so that controls side by side stay side by side in either space.
class QRect;
// The device pixel ratio of Control's window (1 without a window).
double PWDeviceRatio(const TWinControl* Control);
// The device pixel ratio of widget W (1 for none, or where Qt reports none).
double PWDeviceRatioOf(const QWidget* W);
// The logical rectangle of the device rectangle (Left, Top, Width, Height) at Ratio.
QRect PWLogicalRect(int Left, int Top, int Width, int Height, double Ratio);
// A device length at Ratio in logical pixels (rounded, at least 1 for a positive length).
int PWLogicalLength(int Device, double Ratio);
// The effective DPI of Control's window (logical DPI times the ratio) without the tests' hook.
int PWWindowPixelsPerInch(const TWinControl* Control);
