/// \file
/// Tests drive controls through their windows: grabbing a window's pixels and sending it input
/// as the window system delivers it. Built into the test-support library, never installed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pw_controls.h"

// ---------------------------------------------------------------------------------------------
// Grabbing a window's pixels (tests and screenshots)
// ---------------------------------------------------------------------------------------------
/// The pixels of a window as GrabControl rendered them.
struct TGrabbedImage {
  /// Width in pixels.
  int Width = 0;
  /// Height in pixels.
  int Height = 0;
  std::vector<uint8_t> BGR;  ///< top-down rows of Width * 3 bytes, blue, green, red
  /// The colour of pixel (X, Y); X and Y must lie inside the image.
  TColor Pixel(int X, int Y) const {
    const size_t i = (static_cast<size_t>(Y) * Width + X) * 3;
    return RGBToColor(BGR[i + 2], BGR[i + 1], BGR[i]);
  }
};
/// Renders the control's window (client area only when ClientOnly) as it would appear on
/// screen. False when the control has no window.
/// User-interface thread only (false elsewhere); Image is left alone on failure.
bool GrabControl(TWinControl* Control, TGrabbedImage& Image, bool ClientOnly = false);

// ---------------------------------------------------------------------------------------------
// Input as the window system delivers it (tests drive controls through their windows with
// these). Coordinates are client coordinates. False when the control has no window or the key
// has no platform equivalent.
// ---------------------------------------------------------------------------------------------
/// What PWSendMouse does with the button: press it, release it, move the mouse (the button is
/// ignored) or double-click it.
enum TPWMouseAction : uint8_t { pwmaPress, pwmaRelease, pwmaMove, pwmaDoubleClick };
/// Sends a press (Down) or release of VirtualKey with the modifiers of Shift to the control's
/// window, or to a native child of it that takes the focus, with the character that letters,
/// digits and space type. False when the control has no window, off the user-interface thread,
/// or when VirtualKey has no platform equivalent.
bool PWSendKey(TWinControl* Control, int VirtualKey, TShiftState Shift, bool Down);
/// Sends a mouse event for Button at client point (X, Y) to the deepest widget there; Shift
/// gives the modifiers and the other buttons held. False when the control has no window or off
/// the user-interface thread.
bool PWSendMouse(TWinControl* Control, TPWMouseAction Action, TMouseButton Button,
                 TShiftState Shift, int X, int Y);
/// Sends a wheel turn of WheelDelta (120 per notch, positive away from the user) at client point
/// (X, Y) with Shift held. False when the control has no window or off the user-interface thread.
bool PWSendWheel(TWinControl* Control, int WheelDelta, TShiftState Shift, int X, int Y);
/// Operates the control's scroll bar as the user would: Code SB_LINEUP ... SB_BOTTOM clicks an
/// arrow, the track or a keyboard end; SB_THUMBTRACK drags the thumb to Pos (0..65535) and
/// keeps holding it; SB_THUMBPOSITION moves it to Pos and releases it. False without a window.
/// False too for another Code and off the user-interface thread.
bool PWSendScroll(TWinControl* Control, TScrollBarKind Kind, int Code, int Pos = 0);
