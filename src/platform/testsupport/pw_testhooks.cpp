// The test hooks: a window's pixels, and input sent to a control's widgets as Qt delivers it.
#include "platform/testsupport/pw_testhooks.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

#include "platform/pw_controls_qt.h"
#include "platform/pw_graphics_qt.h"

// ---------------------------------------------------------------------------------------------
// Grabbing
// ---------------------------------------------------------------------------------------------

bool GrabControl(TWinControl* Control, TGrabbedImage& Image, bool ClientOnly) {
  if (!Control || !Control->HandleAllocated() || !PWIsGuiThread()) return false;
  QWidget* w = ClientOnly ? PWClientWidgetOf(Control) : PWWindowWidgetOf(Control);
  // Converting to RGB888 fixes the layout at three bytes per pixel, red first, whatever format the
  // grabbed pixmap had, so the copy loop below needs to handle only one case.
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB888);
  Image.Width = img.width();
  Image.Height = img.height();
  // The cast comes first so that the whole product is computed as size_t and not as int.
  Image.BGR.assign(static_cast<size_t>(Image.Width) * Image.Height * 3, 0);
  for (int y = 0; y < Image.Height; ++y) {
    // QImage pads each scan line to a multiple of four bytes, while BGR rows are packed: at width
    // 5 a source row takes 16 bytes and a target row 15. Each source row is therefore looked up by
    // itself, and one copy of the whole buffer would skew the picture.
    const uchar* s = img.constScanLine(y);
    uint8_t* d = Image.BGR.data() + static_cast<size_t>(y) * Image.Width * 3;
    for (int x = 0; x < Image.Width; ++x) {
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Input injection
// ---------------------------------------------------------------------------------------------

namespace {

// Translates a virtual key to its Qt key, or 0 when there is none. keypad is written on every
// call, so the caller need not rely on its earlier value.
int PlatformKeyOf(int vk, bool& keypad) {
  keypad = false;
  switch (vk) {
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_OEM_PLUS: return Qt::Key_Equal;  // the key that carries "=" and "+"
    case VK_OEM_MINUS: return Qt::Key_Minus;
    // Qt uses the same key code for the main and the keypad plus or minus. Only the keypad flag,
    // which PWSendKey turns into KeypadModifier, tells them apart.
    case VK_ADD: keypad = true; return Qt::Key_Plus;
    case VK_SUBTRACT: keypad = true; return Qt::Key_Minus;
    default: break;
  }
  // The ranges work by offset because both sides number these keys consecutively: VK_F1 + 4 gives
  // Key_F5, and 'C' gives Key_A + 2.
  if (vk >= VK_F1 && vk < VK_F1 + 24) return Qt::Key_F1 + (vk - VK_F1);
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  return 0;
}

Qt::KeyboardModifiers ModifiersOf(TShiftState s) {
  Qt::KeyboardModifiers m;
  if (s & ssShift) m |= Qt::ShiftModifier;
  if (s & ssCtrl) m |= Qt::ControlModifier;
  if (s & ssAlt) m |= Qt::AltModifier;
  return m;
}

Qt::MouseButtons ButtonsOf(TShiftState s) {
  Qt::MouseButtons b;
  if (s & ssLeft) b |= Qt::LeftButton;
  if (s & ssRight) b |= Qt::RightButton;
  if (s & ssMiddle) b |= Qt::MiddleButton;
  return b;
}

// Where device point (X, Y) of client widget W lies in its logical coordinates.
QPointF LogicalPoint(const QWidget* W, int X, int Y) {
  // The quotient stays fractional: at a ratio of 2, device column 101 becomes logical 50.5.
  const double r = PWDeviceRatioOf(W);
  return QPointF(X / r, Y / r);
}

// Common precondition of the senders: a null result means that nothing may be sent and the caller
// returns false.
QWidget* InputTarget(TWinControl* c) {
  if (!c || !c->HandleAllocated() || !PWIsGuiThread()) return nullptr;
  return PWClientWidgetOf(c);
}

}  // namespace

bool PWSendKey(TWinControl* Control, int VirtualKey, TShiftState Shift, bool Down) {
  QWidget* w = InputTarget(Control);
  bool keypad = false;
  const int key = PlatformKeyOf(VirtualKey, keypad);
  if (!w || key == 0) return false;
  Qt::KeyboardModifiers m = ModifiersOf(Shift);
  if (keypad) m |= Qt::KeypadModifier;
  // Characters for the keys that type one, as the keyboard layout would give them.
  QString text;
  // Letter key codes equal the capital letters, so without Shift 'A' becomes 65 - 65 + 97, which
  // is "a". Keys outside these branches leave the text empty.
  if (VirtualKey >= 'A' && VirtualKey <= 'Z')
    text = QChar((Shift & ssShift) ? VirtualKey : VirtualKey - 'A' + 'a');
  else if ((VirtualKey >= '0' && VirtualKey <= '9') || VirtualKey == VK_SPACE)
    text = QChar(VirtualKey);
  // A native widget inside the control (an edit box) has the keyboard focus.
  QWidget* target = w;
  // Only direct children are searched, and the first one with a focus policy wins, whether or not
  // it holds the focus at that moment.
  for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (c->focusPolicy() != Qt::NoFocus) {
      target = c;
      break;
    }
  // sendEvent delivers synchronously and does not take ownership, so the event can live on the
  // stack and its handlers have run by the time this returns. The true result means delivered, not
  // accepted.
  QKeyEvent e(Down ? QEvent::KeyPress : QEvent::KeyRelease, key, m, text);
  QCoreApplication::sendEvent(target, &e);
  return true;
}

bool PWSendMouse(TWinControl* Control, TPWMouseAction Action, TMouseButton Button,
                 TShiftState Shift, int X, int Y) {
  QWidget* w = InputTarget(Control);
  if (!w) return false;
  const Qt::MouseButton b = Button == mbLeft ? Qt::LeftButton
                            : Button == mbRight ? Qt::RightButton
                                                : Qt::MiddleButton;
  QEvent::Type t = QEvent::MouseMove;
  // Qt reports the buttons as they are after the event: a press includes its own button and a
  // release leaves it out. Releasing left with ssLeft and ssRight in Shift thus reports only right
  // as held.
  Qt::MouseButtons held = ButtonsOf(Shift);
  Qt::MouseButton changed = Qt::NoButton;
  switch (Action) {
    case pwmaPress: t = QEvent::MouseButtonPress; held |= b; changed = b; break;
    case pwmaRelease: t = QEvent::MouseButtonRelease; held &= ~Qt::MouseButtons(b); changed = b; break;
    case pwmaDoubleClick: t = QEvent::MouseButtonDblClick; held |= b; changed = b; break;
    case pwmaMove: break;
  }
  // The deepest widget under the point receives it (a native button inside the control).
  const QPointF at = LogicalPoint(w, X, Y);
  // floor keeps points just outside the widget outside: -0.5 becomes -1, where a plain cast would
  // give 0 and could hit a child at the edge.
  QWidget* target = w->childAt(QPoint(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y()))));
  if (!target) target = w;
  // The position is relative to the receiving widget, while the global position is taken from w;
  // both describe the same spot.
  const QPointF local = target->mapFrom(w, at);
  QMouseEvent e(t, local, w->mapToGlobal(at), changed, held, ModifiersOf(Shift));
  QCoreApplication::sendEvent(target, &e);
  return true;
}

bool PWSendScroll(TWinControl* Control, TScrollBarKind Kind, int Code, int Pos) {
  if (!InputTarget(Control)) return false;
  QScrollBar* bar = PWScrollBarOf(Control, Kind);
  if (!bar) return false;
  switch (Code) {
    case SB_LINEUP: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case SB_LINEDOWN: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case SB_PAGEUP: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case SB_PAGEDOWN: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case SB_TOP: bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case SB_BOTTOM: bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
    case SB_THUMBTRACK:
      // The slider must be down before it moves, since QAbstractSlider emits sliderMoved only
      // while it is held. setSliderPosition limits Pos to the bar's range.
      bar->setSliderDown(true);
      bar->setSliderPosition(Pos);
      break;
    case SB_THUMBPOSITION:
      bar->setSliderDown(true);
      bar->setSliderPosition(Pos);
      // Letting go emits sliderReleased and, on a bar without tracking, is what makes the value
      // catch up with the position.
      bar->setSliderDown(false);
      break;
    default: return false;
  }
  return true;
}

bool PWSendWheel(TWinControl* Control, int WheelDelta, TShiftState Shift, int X, int Y) {
  QWidget* w = InputTarget(Control);
  if (!w) return false;
  const QPointF local = LogicalPoint(w, X, Y);
  // The turn is passed as a vertical angle delta with an empty pixel delta. Unlike a mouse event,
  // it goes to the client widget itself, not to the child under the point.
  QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, WheelDelta), ButtonsOf(Shift),
                ModifiersOf(Shift), Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &e);
  return true;
}
