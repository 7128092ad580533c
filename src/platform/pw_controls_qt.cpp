// The windows of controls: Qt widgets that forward their events to the control's handlers.
//
// Each windowed control gets a frame widget (border and scroll bars) with a client widget inside;
// the client widget receives paint, mouse, keyboard, wheel, focus and gesture events and is the
// parent of the children's frame widgets. The control's own numbers (bounds, scroll bars) are
// authoritative; the widgets follow them.
#include <QApplication>
#include <QFontDatabase>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPanGesture>
#include <QPinchGesture>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "platform/pw_controls.h"
#include "platform/pw_controls_qt.h"
#include "platform/pw_graphics_qt.h"

// ---------------------------------------------------------------------------------------------
// Device and logical pixels
// ---------------------------------------------------------------------------------------------
// A control's numbers are device pixels, as a program that knows its monitor's DPI gets physical
// pixels; Qt's widget geometry and events are logical pixels. A ratio of 1 maps every value to
// itself, so the arithmetic is skipped there.

double PWDeviceRatioOf(const QWidget* W) {
  const double r = W ? W->devicePixelRatioF() : 1.0;
  return r > 0 ? r : 1.0;
}

namespace {

// One edge (or a position) from device to logical pixels, and back.
int LogicalEdge(int Device, double Ratio) {
  // Several device edges can share one logical edge: at ratio 1.5 both 100 (66.67) and 101 (67.33)
  // become 67. Going to logical pixels and back therefore need not return the starting number, and
  // the resize code has to compare in logical pixels.
  return Ratio == 1.0 ? Device : static_cast<int>(std::lround(Device / Ratio));
}
// From logical to device and back to logical is exact for ratios above 1, because the rounding
// error is at most half a device pixel, which is less than half a logical one: 67 at 1.5 gives
// 101, and 101 gives 67 again.
int DeviceEdge(int Logical, double Ratio) {
  return Ratio == 1.0 ? Logical : static_cast<int>(std::lround(Logical * Ratio));
}

// A logical position (mouse, wheel, gesture) in device pixels: the device pixel under it. The
// small bias keeps a point sent as Device / Ratio on Device despite the division's rounding.
int DevicePos(double Logical, double Ratio) {
  // Uses floor, not rounding, because a pointer anywhere inside a device pixel belongs to that
  // pixel: 67.4 at 1.5 is 101.1 and gives 101. A product that comes out as 100.9999999 is lifted
  // over 101 by the bias; a plain floor would answer 100.
  return Ratio == 1.0 ? qRound(Logical) : static_cast<int>(std::floor(Logical * Ratio + 1e-6));
}

// What a paint event covers, in device pixels: every device pixel the logical rectangle touches.
TRect DeviceRectOutward(const QRect& R, double Ratio) {
  // QRect's right() and bottom() name the last pixel inside, while TRect holds the edge behind it,
  // hence the + 1. At ratio 1.5 the logical pixel at x = 1 covers 1.5 to 3.0 and becomes device
  // pixels 1 up to, not including, 3.
  if (Ratio == 1.0) return Rect(R.left(), R.top(), R.right() + 1, R.bottom() + 1);
  return Rect(static_cast<int>(std::floor(R.left() * Ratio)),
              static_cast<int>(std::floor(R.top() * Ratio)),
              static_cast<int>(std::ceil((R.right() + 1) * Ratio)),
              static_cast<int>(std::ceil((R.bottom() + 1) * Ratio)));
}

// What to repaint for device rectangle R: every logical pixel it touches.
QRect LogicalRectOutward(const TRect& R, double Ratio) {
  // Rounds outward so that no touched pixel keeps stale content. At ratio 1.5 the device column
  // from 1 to 2 spans 0.67 to 1.33 and gives logical 0 to 2, two pixels wide.
  if (Ratio == 1.0) return QRect(R.Left, R.Top, R.Width(), R.Height());
  const int l = static_cast<int>(std::floor(R.Left / Ratio));
  const int t = static_cast<int>(std::floor(R.Top / Ratio));
  const int r = static_cast<int>(std::ceil(R.Right / Ratio));
  const int b = static_cast<int>(std::ceil(R.Bottom / Ratio));
  return QRect(l, t, r - l, b - t);
}

// Paints in device pixels: a bitmap of device size then lands 1:1 on the device's pixels.
void PaintInDevicePixels(QPainter& P, double Ratio) {
  if (Ratio != 1.0) P.scale(1.0 / Ratio, 1.0 / Ratio);
}

}  // namespace

// Rounds the edges and takes the size from their difference, so rectangles that share a device
// edge also share the logical one. At ratio 1.5 the spans 0 to 5 and 5 to 10 become 0 to 3 and 3
// to 7; rounding each length by itself would give 3 and 3 and end at 6.
QRect PWLogicalRect(int Left, int Top, int Width, int Height, double Ratio) {
  if (Ratio == 1.0) return QRect(Left, Top, Width, Height);
  const int l = LogicalEdge(Left, Ratio), t = LogicalEdge(Top, Ratio);
  return QRect(l, t, LogicalEdge(Left + Width, Ratio) - l, LogicalEdge(Top + Height, Ratio) - t);
}

// For lengths that must not vanish, such as a font's pixel size: 1 at ratio 3 rounds to 0 and is
// raised to 1. Zero and negative values pass through unchanged, so a special meaning they have for
// the caller survives.
int PWLogicalLength(int Device, double Ratio) {
  if (Ratio == 1.0 || Device <= 0) return Device;
  return std::max(1, LogicalEdge(Device, Ratio));
}

// ---------------------------------------------------------------------------------------------
// The user-interface thread
// ---------------------------------------------------------------------------------------------

namespace {

// Guards the two variables below. The flag is needed beside the id because the id has no useful
// value until an application object exists.
std::mutex gGuiThreadLock;
std::thread::id gGuiThread;
bool gGuiThreadKnown = false;

// Runs inside the application's constructor, on the thread that creates it.
void RecordGuiThread() {
  std::lock_guard<std::mutex> g(gGuiThreadLock);
  gGuiThread = std::this_thread::get_id();
  gGuiThreadKnown = true;
}

}  // namespace

// Covers programs that create the Qt application themselves. TApplication::Initialize fills the id
// in only where this has not done so.
Q_COREAPP_STARTUP_FUNCTION(RecordGuiThread)

bool PWIsGuiThread() {
  // Asking Qt for the current thread would adopt a worker thread into Qt; compare ids instead.
  {
    std::lock_guard<std::mutex> g(gGuiThreadLock);
    if (!gGuiThreadKnown || gGuiThread != std::this_thread::get_id()) return false;
  }
  // A plain QCoreApplication or QGuiApplication cannot carry widgets, so the answer is false there
  // even on the right thread. Code that passes this test may create and touch widgets.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Keys, metrics, screen
// ---------------------------------------------------------------------------------------------

namespace {

// Guards the hook, which GetKeyState calls while holding this lock. The mutex is not recursive, so
// a hook must call neither GetKeyState nor SetKeyStateHook. The beep and DPI hooks below follow
// the same pattern and the same rule.
std::mutex gKeyHookLock;
std::function<int16_t(int)> gKeyHook;

// Translates by Qt key and not by typed text; 0 means the key has no counterpart, and the key
// handlers then leave the event alone. Ranges keep their distance from the first member, so Key_F5
// becomes VK_F1 + 4. PlatformKeyOf is the way back and has to be kept in step.
int VirtualKeyOf(const QKeyEvent* e) {
  const int k = e->key();
  switch (k) {
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Backspace: return VK_BACK;
    // Qt reports Shift+Tab as a key of its own. Both forms become VK_TAB, and the direction is
    // left to ssShift in the shift state.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    // Plus and equals share a key on the main keyboard, so both map to VK_OEM_PLUS there. The
    // keypad modifier is what tells the separate plus key of the number pad apart.
    case Qt::Key_Plus:
    case Qt::Key_Equal: return (e->modifiers() & Qt::KeypadModifier) ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return (e->modifiers() & Qt::KeypadModifier) ? VK_SUBTRACT : VK_OEM_MINUS;
    default: break;
  }
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return VK_F1 + (k - Qt::Key_F1);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
  return 0;
}

// Key events pass no buttons and get a state of modifiers alone. Modifiers and buttons without a
// counterpart, such as the side buttons, are dropped.
TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b = Qt::NoButton) {
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (b & Qt::LeftButton) s |= ssLeft;
  if (b & Qt::RightButton) s |= ssRight;
  if (b & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// On false the output is left unset, so callers must return before they use it. That is how side
// buttons end in the client widget without reaching a control.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
  }
}

}  // namespace

// An empty function takes the hook out again. The call waits while another thread is inside the
// old hook, so the old one is no longer running when it returns.
void SetKeyStateHook(std::function<int16_t(int)> Hook) {
  std::lock_guard<std::mutex> g(gKeyHookLock);
  gKeyHook = std::move(Hook);
}

namespace {
std::mutex gBeepHookLock;
std::function<void(unsigned)> gBeepHook;
}  // namespace

void SetMessageBeepHook(std::function<void(unsigned)> Hook) {
  std::lock_guard<std::mutex> g(gBeepHookLock);
  gBeepHook = std::move(Hook);
}

// A hook replaces the sound altogether and is called on whichever thread beeps. Without one, Type
// plays no part and a call from another thread stays silent.
void MessageBeep(unsigned Type) {
  {
    std::lock_guard<std::mutex> g(gBeepHookLock);
    if (gBeepHook) return gBeepHook(Type);
  }
  if (PWIsGuiThread()) QApplication::beep();
}

// The hook's answer, if there is one, is final. Otherwise the modifiers are asked of the window
// system at this moment and only the six keys below are known; any other key, and any call off the
// user-interface thread, reads as up.
int16_t GetKeyState(int VirtualKey) {
  {
    std::lock_guard<std::mutex> g(gKeyHookLock);
    if (gKeyHook) return gKeyHook(VirtualKey);
  }
  if (!PWIsGuiThread()) return 0;
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  const Qt::MouseButtons b = QGuiApplication::mouseButtons();
  bool down = false;
  switch (VirtualKey) {
    case VK_SHIFT: down = m & Qt::ShiftModifier; break;
    case VK_CONTROL: down = m & Qt::ControlModifier; break;
    case VK_MENU: down = m & Qt::AltModifier; break;
    case VK_LBUTTON: down = b & Qt::LeftButton; break;
    case VK_RBUTTON: down = b & Qt::RightButton; break;
    case VK_MBUTTON: down = b & Qt::MiddleButton; break;
    default: break;
  }
  // 0x8000 is the sign bit of the 16-bit result, so a caller may test either for a negative value
  // or for the high bit.
  return down ? static_cast<int16_t>(0x8000 | 1) : 0;
}

namespace {
// Metrics as the platform's defaults; refined from the style on the UI thread.
std::atomic<int> gScrollExtent{17};
std::atomic<int> gEdge{2};
std::atomic<bool> gMetricsRead{false};

// Reads the style once and keeps the numbers, so a style changed later is not picked up. A metric
// that is not positive leaves the default in place. The flag is set last: a call that comes too
// early, off the thread or before there is a style, is simply repeated next time.
void ReadStyleMetrics() {
  if (gMetricsRead.load() || !PWIsGuiThread()) return;
  QStyle* st = QApplication::style();
  if (!st) return;
  const int sb = st->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int edge = st->pixelMetric(QStyle::PM_DefaultFrameWidth);
  if (sb > 0) gScrollExtent = sb;
  if (edge > 0) gEdge = edge;
  gMetricsRead = true;
}
}  // namespace

namespace {
// The primary screen's device pixel ratio, as last read on the user-interface thread.
std::atomic<double> gPrimaryRatio{1.0};

// Other threads may not ask for the screen and get the value stored by the last call on the
// user-interface thread, or 1.0 if there was none.
double PrimaryRatio() {
  if (PWIsGuiThread()) {
    QScreen* s = QGuiApplication::primaryScreen();
    const double r = s ? s->devicePixelRatio() : 1.0;
    gPrimaryRatio = r > 0 ? r : 1.0;
  }
  return gPrimaryRatio.load();
}

// Logical DPI times the device pixel ratio: the DPI of the device's own pixels.
int EffectivePixelsPerInch(const QScreen* S, double Ratio) {
  // With 96 logical DPI and a ratio of 1.25 the result is 120. A missing screen or an unusable DPI
  // counts as 96 before the ratio is applied, so the ratio still has its effect.
  const double logical = S ? S->logicalDotsPerInch() : 96.0;
  const int ppi = static_cast<int>(std::lround((logical > 0 ? logical : 96.0) * Ratio));
  return ppi > 0 ? ppi : 96;
}
}  // namespace

// Can be called from any thread, since the numbers behind it are atomics filled on the
// user-interface thread. A scroll bar extent of 17 at ratio 1.5 is 25.5 and gives 26. An index
// that is not handled gives 0.
int GetSystemMetrics(int Index) {
  ReadStyleMetrics();
  // The style's metrics are logical pixels; the primary screen's ratio makes them device ones.
  const double r = PrimaryRatio();
  switch (Index) {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return DeviceEdge(gScrollExtent.load(), r);
    case SM_CXBORDER:
    case SM_CYBORDER: return DeviceEdge(1, r);
    case SM_CXEDGE:
    case SM_CYEDGE: return DeviceEdge(gEdge.load(), r);
    default: return 0;
  }
}

int ScreenColorDepth() {
  if (!PWIsGuiThread()) return 24;
  QScreen* s = QGuiApplication::primaryScreen();
  return s && s->depth() > 0 ? s->depth() : 24;
}

int ScreenPixelsPerInch() {
  if (!PWIsGuiThread()) return 96;
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? EffectivePixelsPerInch(s, PrimaryRatio()) : 96;
}

bool IsRemoteSession() { return false; }

namespace {
std::mutex gPpiHookLock;
std::function<int(const TWinControl*)> gPpiHook;
}  // namespace

// The hook changes what ControlPixelsPerInch answers. TForm::ScaleForWindow asks
// PWWindowPixelsPerInch directly, so forms keep scaling by the real window whatever the hook
// returns.
void SetPixelsPerInchHook(std::function<int(const TWinControl* Control)> Hook) {
  std::lock_guard<std::mutex> guard(gPpiHookLock);
  gPpiHook = std::move(Hook);
}

TFont ScreenIconFont() {
  TFont f;
  f.SetName("Segoe UI");
  f.SetPixelsPerInch(96);
  int points = 9;
  if (PWIsGuiThread()) {
    // A font defined in pixels reports a negative point size, and the 9 points set above then
    // stay. Fractions are rounded with halves going to the even number under the default rounding
    // mode: 8.25 gives 8 and 9.5 gives 10.
    const double p = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
    if (p > 0) points = static_cast<int>(std::nearbyint(p));
  }
  f.SetSize(points);
  return f;
}

// ---------------------------------------------------------------------------------------------
// Widgets
// ---------------------------------------------------------------------------------------------

namespace {

// One event type for the whole program, registered on first use. The first use may be a
// PostMessage on a worker thread; the initialisation of a local static is thread-safe, so two
// threads cannot end up with two types.
int MessageEventType() {
  static const int type = QEvent::registerEventType();
  return type;
}

// Qt's event queue orders a posted event's making before its delivery, but ThreadSanitizer
// cannot see inside Qt: a message's fields are written and read under a lock of our own.
std::mutex& MessageFieldsLock() {
  static std::mutex m;
  return m;
}

class PWMessageEvent : public QEvent {
public:
  PWMessageEvent(int msg, intptr_t w, intptr_t l)
      : QEvent(static_cast<QEvent::Type>(MessageEventType())) {
    std::scoped_lock lock(MessageFieldsLock());
    Msg = msg;
    WParam = w;
    LParam = l;
  }
  int Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
};

// Paced repaints count from the last paint of the client.
void NoteClientPainted(TWinControlImpl& I);
// Puts the window's widgets where the control's bounds say, at the window's current ratio.
void RelayoutWindow(TWinControl* C);

class PWClientWidget;

// The outer widget: draws the border, holds the client widget and the scroll bars.
class PWFrameWidget : public QWidget {
public:
  PWFrameWidget(TWinControl* c, QWidget* parent) : QWidget(parent), Control(c) {
    setAttribute(Qt::WA_NoSystemBackground);
  }
  // Deleted by Qt (a program's widget holding it went first): the control lets go of it.
  ~PWFrameWidget() override;
  TWinControl* Control;
  // Held by a widget of the program's (PWEmbedWindow): its layout moves and sizes the window.
  bool Embedded = false;
  // The client's input event on its way through this widget's event filters: cleared when it
  // came through them.
  const QEvent* Forwarded = nullptr;

  QSize sizeHint() const override { return Hint(false, QWidget::sizeHint()); }
  QSize minimumSizeHint() const override { return Hint(true, QWidget::minimumSizeHint()); }

protected:
  void paintEvent(QPaintEvent*) override {
    if (!Control || Control->BorderWidth() <= 0) return;
    QPainter p(this);
    PaintInDevicePixels(p, PWDeviceRatioOf(this));
    const int b = Control->BorderWidth();
    const int w = Control->Width(), h = Control->Height();
    const QColor frame(0x64, 0x64, 0x64);
    p.fillRect(0, 0, w, b, frame);
    p.fillRect(0, h - b, w, b, frame);
    p.fillRect(0, 0, b, h, frame);
    p.fillRect(w - b, 0, b, h, frame);
  }
  void resizeEvent(QResizeEvent* e) override {
    // Only the window system (or the program's layout) resizes the window behind the control's
    // back; a size the control's own bounds give is no news.
    if (!Control) return;
    const double r = PWDeviceRatioOf(this);
    if (Embedded) {
      FollowEmbeddedGeometry();
    } else if (Control->IsTopLevel() && isWindow()) {
      const QSize own(LogicalEdge(Control->Width(), r), LogicalEdge(Control->Height(), r));
      if (e->size() != own)
        Control->WindowResized(DeviceEdge(e->size().width(), r), DeviceEdge(e->size().height(), r));
    }
  }
  void moveEvent(QMoveEvent*) override {
    if (Control && Embedded) FollowEmbeddedGeometry();
  }
  bool event(QEvent* e) override {
    if (e == Forwarded) {
      // The filters let the client's event through: the client handles it.
      Forwarded = nullptr;
      return true;
    }
    // Moved to a screen of another DPI: the window is laid out at the new ratio and the control
    // gets the size message, as after the platform's DPI change.
    if (e->type() == QEvent::ScreenChangeInternal && Control) {
      if (Embedded) FollowEmbeddedGeometry();
      RelayoutWindow(Control);
      if (Control) Control->ScreenChanged();
    }
    return QWidget::event(e);
  }
  // The program's layout placed the window: the control's bounds become its geometry in device
  // pixels (unless they give that geometry already).
  void FollowEmbeddedGeometry() {
    const double r = PWDeviceRatioOf(this);
    const QRect own = PWLogicalRect(Control->Left(), Control->Top(), Control->Width(),
                                    Control->Height(), r);
    const QRect g = geometry();
    if (g == own) return;
    const int l = DeviceEdge(g.x(), r), t = DeviceEdge(g.y(), r);
    Control->SetBounds(l, t, DeviceEdge(g.x() + g.width(), r) - l,
                       DeviceEdge(g.y() + g.height(), r) - t);
  }
  QSize Hint(bool Minimum, QSize Default) const;
  void closeEvent(QCloseEvent* e) override {
    if (auto* f = dynamic_cast<TForm*>(Control)) {
      e->ignore();
      f->Close();
      return;
    }
    QWidget::closeEvent(e);
  }
};

class PWClientWidget : public QWidget {
public:
  // Both paint attributes promise that the paint code covers the whole area, so a control that
  // answers false to EraseBackground has to fill it in PaintWindow. Mouse tracking delivers moves
  // with no button held, which OnMouseMove handlers expect.
  PWClientWidget(TWinControl* c, QWidget* parent) : QWidget(parent), Control(c) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
  }
  TWinControl* Control;
  // Points to the painter on the stack of paintEvent and is null at other times.
  // TCustomControl::PaintWindow lends it to the canvas.
  QPainter* Painter = nullptr;
  // Where the current pan began, in logical client pixels; set when the gesture starts and added
  // to its offset from then on.
  QPoint PanStart;

protected:
  bool event(QEvent* e) override {
    if (!Control) return QWidget::event(e);
    if (FilteredAway(e)) return true;
    if (e->type() == MessageEventType()) {
      auto* m = static_cast<PWMessageEvent*>(e);
      int msg;
      intptr_t w, l;
      {
        std::scoped_lock lock(MessageFieldsLock());
        msg = m->Msg;
        w = m->WParam;
        l = m->LParam;
      }
      Control->WMMessage(msg, w, l);
      return true;
    }
    if (e->type() == QEvent::Gesture) return Gesture(static_cast<QGestureEvent*>(e));
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      // Tab moves the focus before the key handlers see it, unless the control asks for it.
      auto* k = static_cast<QKeyEvent*>(e);
      const int vk = VirtualKeyOf(k);
      if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && Control->WantsSpecialKey(vk)) {
        Key(k, e->type() == QEvent::KeyPress);
        return true;
      }
    }
    if (e->type() == QEvent::Leave) Control->MouseLeave();
    // The system colours the control paints with come from this palette.
    if (e->type() == QEvent::PaletteChange) Control->SysColorChange();
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent* e) override {
    if (!Control) return;
    NoteClientPainted(*Control->Impl());
    QPainter p(this);
    const double ratio = PWDeviceRatioOf(this);
    PaintInDevicePixels(p, ratio);
    Painter = &p;
    const PWPaletteScope colours(palette());
    const TRect r = DeviceRectOutward(e->rect(), ratio);
    if (Control->EraseBackground()) {
      const TColor c = ColorToRGB(Control->Color());
      p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()),
                 QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
    Control->PaintWindow(r);
    Painter = nullptr;
  }
  void mousePressEvent(QMouseEvent* e) override {
    TMouseButton b;
    if (!Control || !ButtonOf(e->button(), b)) return;
    const TPoint p = DevicePoint(e->position());
    Control->MouseDown(b, ShiftOf(e->modifiers(), e->buttons()), p.X, p.Y);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    TMouseButton b;
    if (!Control || !ButtonOf(e->button(), b)) return;
    const TPoint p = DevicePoint(e->position());
    Control->MouseUp(b, ShiftOf(e->modifiers(), e->buttons()), p.X, p.Y);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    TMouseButton b;
    if (!Control || !ButtonOf(e->button(), b)) return;
    const TPoint p = DevicePoint(e->position());
    Control->MouseDown(b, ShiftOf(e->modifiers(), e->buttons()) | ssDouble, p.X, p.Y);
    if (Control) Control->DblClick();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!Control) return;
    const TPoint p = DevicePoint(e->position());
    Control->MouseMove(ShiftOf(e->modifiers(), e->buttons()), p.X, p.Y);
  }
  void wheelEvent(QWheelEvent* e) override {
    if (!Control) return;
    const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
    if (Control->DoMouseWheel(ShiftOf(e->modifiers(), e->buttons()), delta, DevicePoint(e->position())))
      e->accept();
    else
      e->ignore();
  }
  void keyPressEvent(QKeyEvent* e) override { Key(e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { Key(e, false); }
  void focusInEvent(QFocusEvent*) override {
    if (Control) Control->DoEnter();
  }
  void focusOutEvent(QFocusEvent*) override {
    if (Control) Control->DoExit();
  }

private:
  // The mouse and the wheel land on this child, while a program filters the widget it was
  // given (the frame): a copy of the event, at the frame's coordinates, goes through the frame's
  // event filters first. True when one of them took it.
  bool FilteredAway(QEvent* e) {
    auto* frame = static_cast<PWFrameWidget*>(parentWidget());
    if (!frame || !frame->Embedded) return false;
    std::unique_ptr<QEvent> copy;
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        copy = std::make_unique<QMouseEvent>(m->type(), mapTo(frame, m->position()),
                                             m->scenePosition(), m->globalPosition(), m->button(),
                                             m->buttons(), m->modifiers(), m->pointingDevice());
        break;
      }
      case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(e);
        copy = std::make_unique<QWheelEvent>(mapTo(frame, w->position()), w->globalPosition(),
                                             w->pixelDelta(), w->angleDelta(), w->buttons(),
                                             w->modifiers(), w->phase(), w->inverted(),
                                             w->source(), w->pointingDevice());
        break;
      }
      default:
        return false;
    }
    // Hover moves reach a widget's filters only when it tracks the mouse.
    if (!frame->hasMouseTracking()) frame->setMouseTracking(true);
    const QPointer<PWFrameWidget> alive(frame);
    const QEvent* outer = frame->Forwarded;
    frame->Forwarded = copy.get();
    QCoreApplication::sendEvent(frame, copy.get());
    if (!alive || !Control) return true;  // a filter closed the window
    const bool delivered = frame->Forwarded != copy.get();
    frame->Forwarded = outer;
    if (delivered) return false;
    e->setAccepted(copy->isAccepted());
    return true;
  }
  TPoint DevicePoint(const QPointF& P) const {
    const double r = PWDeviceRatioOf(this);
    return Point(DevicePos(P.x(), r), DevicePos(P.y(), r));
  }
  void Key(QKeyEvent* e, bool down) {
    if (!Control) return;
    uint16_t key = static_cast<uint16_t>(VirtualKeyOf(e));
    if (key == 0) return e->ignore();
    const TShiftState s = ShiftOf(e->modifiers());
    if (down)
      Control->KeyDown(key, s);
    else
      Control->KeyUp(key, s);
    if (key == 0) e->accept();
  }
  bool Gesture(QGestureEvent* e) {
    bool handled = false;
    if (auto* pinch = static_cast<QPinchGesture*>(e->gesture(Qt::PinchGesture))) {
      TGestureEventInfo info;
      info.GestureID = igiZoom;
      info.Location = DevicePoint(mapFromGlobal(pinch->centerPoint()));
      // The platform reports the distance between the fingers; a scale of 1 stands for 1000.
      info.Distance = static_cast<int>(std::lround(pinch->totalScaleFactor() * 1000.0));
      info.Flags = FlagsOf(pinch->state());
      handled = Control->DoGesture(info);
      if (handled) e->accept(pinch);
    }
    if (auto* pan = static_cast<QPanGesture*>(e->gesture(Qt::PanGesture))) {
      TGestureEventInfo info;
      info.GestureID = igiPan;
      if (pan->state() == Qt::GestureStarted) PanStart = mapFromGlobal(QCursor::pos());
      info.Location = DevicePoint(QPointF(PanStart) + pan->offset());
      info.Flags = FlagsOf(pan->state());
      handled = Control && Control->DoGesture(info);
      if (handled) e->accept(pan);
    }
    return handled;
  }
  static TGestureFlags FlagsOf(Qt::GestureState s) {
    if (s == Qt::GestureStarted) return gfBegin;
    if (s == Qt::GestureFinished || s == Qt::GestureCanceled) return gfEnd;
    return 0;
  }
};

}  // namespace

// The window that posted messages go to. Worker threads post while the user-interface thread
// may destroy the window; both hold the lock, so a post either reaches a living window (whose
// pending events Qt drops when it is deleted) or finds none.
struct TWinControlPostTarget {
  std::mutex Lock;
  // Null while the control has no window. It is kept apart from TWinControlImpl, whose members the
  // user-interface thread changes without a lock.
  QWidget* Client = nullptr;
};

struct TWinControlImpl {
  PWFrameWidget* Frame = nullptr;
  PWClientWidget* Client = nullptr;
  QScrollBar* Bars[2] = {nullptr, nullptr};
  QWidget* Corner = nullptr;
  std::map<int, std::unique_ptr<QTimer>> Timers;
  // A widget of the program's holds the window in place of a parent control (PWEmbedWindow);
  // Qt clears Host when that widget goes.
  bool Embedded = false;
  QPointer<QWidget> Host;
  // What the window answers a layout's sizeHint and minimumSizeHint (PWSetWindowSizeHint).
  TPWWindowSizeHint SizeHint;

  // Paced repaints: what waits for the pacing interval to pass since the last paint.
  std::unique_ptr<QTimer> PaintTimer;
  QRegion PendingPaint;
  std::chrono::steady_clock::time_point LastPaint{};

  static bool IsEmbedded(const TWinControl* c) { return c->fImpl && c->fImpl->Embedded; }
  // The window's top-level geometry rules apply (a form not held by a program's widget).
  static bool OwnWindow(const TWinControl* c) { return c->IsTopLevel() && !IsEmbedded(c); }
  // Lets go of the window without deleting the widgets: the children's windows go, the posted
  // messages and timers stop and the widgets no longer reach the control.
  static void ReleaseWindow(TWinControl* c);
  static QWidget* Embed(TWinControl* c, QWidget* host);
  static void EndEmbedding(TWinControl* c);
  static void Relayout(TWinControl* c) { c->LayoutWindow(); }
  static void SetSizeHint(TWinControl* c, TPWWindowSizeHint Hint) {
    if (!c->fImpl) c->fImpl = std::make_unique<TWinControlImpl>();
    c->fImpl->SizeHint = std::move(Hint);
    if (c->fImpl->Frame) c->fImpl->Frame->updateGeometry();
  }
};

QSize PWFrameWidget::Hint(bool Minimum, QSize Default) const {
  if (!Control || !Control->Impl() || !Control->Impl()->SizeHint) return Default;
  const TPoint p = Control->Impl()->SizeHint(Minimum);
  const double r = PWDeviceRatioOf(this);
  return QSize(p.X > 0 ? PWLogicalLength(p.X, r) : Default.width(),
               p.Y > 0 ? PWLogicalLength(p.Y, r) : Default.height());
}

// DestroyHandle clears Control before it deletes the frame, so the release runs here only when Qt
// deletes the frame itself. The child widgets still exist at this point, since Qt deletes them in
// the base destructor, and ReleaseWindow may use them.
PWFrameWidget::~PWFrameWidget() {
  if (Control) TWinControlImpl::ReleaseWindow(Control);
}

namespace {

void NoteClientPainted(TWinControlImpl& I) { I.LastPaint = std::chrono::steady_clock::now(); }

void RelayoutWindow(TWinControl* C) { TWinControlImpl::Relayout(C); }

// The region is emptied before the update, so later requests start a new one. Stopping the timer
// matters for the call from SetPaintInterval, after which no late timeout should follow.
void FlushPendingPaint(TWinControlImpl& I) {
  if (I.PaintTimer) I.PaintTimer->stop();
  if (I.PendingPaint.isEmpty()) return;
  QRegion r;
  r.swap(I.PendingPaint);
  if (I.Client) I.Client->update(r);
}

// Queues a repaint of R now, or, within IntervalMs of the last paint, once that time is over
// together with every request made meanwhile.
void QueuePaint(TWinControlImpl& I, int IntervalMs, const QRect& R) {
  // The client must exist; the callers check HandleAllocated. Without pacing Qt alone merges the
  // requests.
  if (IntervalMs <= 0) {
    I.Client->update(R);
    return;
  }
  // A running timer already fixes the moment of the next repaint. Adding to the region and leaving
  // the timer alone keeps a steady stream of requests from pushing that moment ever further away.
  if (I.PaintTimer && I.PaintTimer->isActive()) {
    I.PendingPaint += R;
    return;
  }
  const auto since = std::chrono::steady_clock::now() - I.LastPaint;
  const auto interval = std::chrono::milliseconds(IntervalMs);
  if (since >= interval) {
    I.Client->update(R);
    return;
  }
  I.PendingPaint += R;
  if (!I.PaintTimer) {
    I.PaintTimer = std::make_unique<QTimer>();
    I.PaintTimer->setSingleShot(true);
    // The capture by reference holds because the timer belongs to the same object and cannot
    // outlive it.
    QObject::connect(I.PaintTimer.get(), &QTimer::timeout, [&I] { FlushPendingPaint(I); });
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(interval - since);
  // The remaining time was cut to whole milliseconds, and the one added keeps the timer from being
  // set short of the interval. With 40 ms and a paint 12.3 ms ago, 27.7 is left, cut to 27, and
  // the timer gets 28.
  I.PaintTimer->start(static_cast<int>(left.count()) + 1);
}

}  // namespace

int ControlPixelsPerInch(const TWinControl* Control) {
  {
    std::lock_guard<std::mutex> guard(gPpiHookLock);
    if (gPpiHook) return gPpiHook(Control);
  }
  return PWWindowPixelsPerInch(Control);
}

int PWWindowPixelsPerInch(const TWinControl* Control) {
  if (!PWIsGuiThread()) return 96;
  QScreen* s = nullptr;
  double ratio = 0;
  if (Control && Control->HandleAllocated() && Control->Impl()->Frame) {
    s = Control->Impl()->Frame->screen();
    ratio = PWDeviceRatioOf(Control->Impl()->Frame);
  }
  if (!s) s = QGuiApplication::primaryScreen();
  if (ratio <= 0) ratio = PrimaryRatio();
  return EffectivePixelsPerInch(s, ratio);
}

double PWDeviceRatio(const TWinControl* Control) {
  return Control && Control->HandleAllocated() ? PWDeviceRatioOf(Control->Impl()->Frame) : 1.0;
}

namespace {

// Actions without a scroll code give -1, and the handler in CreateHandleTree drops them.
int ScrollCodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    case QAbstractSlider::SliderMove: return SB_THUMBTRACK;
    default: return -1;
  }
}

QWidget* ClientOf(TWinControl* c) {
  return c && c->Impl() ? c->Impl()->Client : nullptr;
}

}  // namespace

// The client widget of a control's window, for the native controls (pw_controls_std_qt.cpp).
QWidget* PWClientWidgetOf(TWinControl* Control) { return ClientOf(Control); }

// ---------------------------------------------------------------------------------------------
// TWinControl
// ---------------------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner)
    : TControl(AOwner), fPostTarget(std::make_unique<TWinControlPostTarget>()) {}

TWinControl::~TWinControl() {
  Destroying();
  // Children are freed by their owners; they only lose this parent (and their windows).
  while (!fControls.empty()) {
    // RemoveControl takes the child out of the list, which is what ends this loop. It also
    // destroys the child's window while this one still exists.
    TControl* c = fControls.back();
    RemoveControl(c);
  }
  DestroyHandle();
}

bool TWinControl::HandleAllocated() const { return fImpl && fImpl->Frame; }

bool TWinControl::HasParentWindow() const {
  return fParent != nullptr || TWinControlImpl::IsEmbedded(this);
}

// Can be called at any time: it does nothing if the window exists, and gives up quietly if the
// window cannot exist yet. A child without a parent window is left for later, because
// CreateHandleTree of the parent calls this for each windowed child.
void TWinControl::HandleNeeded() {
  if (HandleAllocated() || (fComponentState & csDestroying) || !PWIsGuiThread()) return;
  if (TWinControlImpl::IsEmbedded(this)) {
    // The program's widget is gone: the control stays without a window.
    if (!fImpl->Host) return;
  } else if (!IsTopLevel() && (!fParent || !fParent->HandleAllocated())) {
    return;
  }
  CreateHandleTree();
}

void TWinControl::CreateHandleTree() {
  if (!fImpl) fImpl = std::make_unique<TWinControlImpl>();
  const bool embedded = fImpl->Embedded;
  QWidget* parentWidget = embedded ? fImpl->Host.data() : IsTopLevel() ? nullptr : ClientOf(fParent);
  auto* frame = new PWFrameWidget(this, parentWidget);
  frame->Embedded = embedded;
  auto* client = new PWClientWidget(this, frame);
  fImpl->Frame = frame;
  fImpl->Client = client;
  {
    std::scoped_lock lock(fPostTarget->Lock);
    fPostTarget->Client = client;
  }
  for (int k = 0; k < 2; ++k) {
    auto* bar = new QScrollBar(k == sbHorizontal ? Qt::Horizontal : Qt::Vertical, frame);
    bar->hide();
    bar->setFocusPolicy(Qt::NoFocus);
    const auto kind = static_cast<TScrollBarKind>(k);
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this, bar, kind](int action) {
      const int code = ScrollCodeOf(action);
      if (code < 0) return;
      const int pos = bar->sliderPosition();
      WMScroll(kind, code, pos);
      // The control decides where the thumb goes, as with the platform's scroll messages.
      if (code != SB_THUMBTRACK) {
        bar->setSliderPosition(fScrollBars[kind].Info.Pos);
        WMScroll(kind, SB_ENDSCROLL, fScrollBars[kind].Info.Pos);
      }
    });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this, bar, kind]() {
      WMScroll(kind, SB_THUMBPOSITION, bar->sliderPosition());
      WMScroll(kind, SB_ENDSCROLL, fScrollBars[kind].Info.Pos);
      // Putting the thumb where the control wants it is no new scroll request.
      const QSignalBlocker block(bar);
      bar->setSliderPosition(fScrollBars[kind].Info.Pos);
    });
    fImpl->Bars[k] = bar;
  }
  fImpl->Corner = new QWidget(frame);
  fImpl->Corner->setAutoFillBackground(true);  // the square between two scroll bars
  fImpl->Corner->hide();
  if (TWinControlImpl::OwnWindow(this)) {
    const double r = PWDeviceRatioOf(frame);
    frame->resize(std::max(1, LogicalEdge(fWidth, r)), std::max(1, LogicalEdge(fHeight, r)));
    frame->move(LogicalEdge(fLeft, r), LogicalEdge(fTop, r));
  }
  LayoutWindow();
  ApplyScrollBar(sbHorizontal);
  ApplyScrollBar(sbVertical);
  EnabledChanged();
  HintChanged();
  ApplyFont();
  SetTabStop(fTabStop);
  client->setFocusPolicy(fTabStop ? Qt::StrongFocus : Qt::ClickFocus);
  client->show();
  RefreshGestures();
  for (const auto& t : fTimers) SetTimer(t.first, t.second);
  CreateWnd();
  for (TControl* c : fControls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->HandleNeeded();
  ApplyTabOrder();
  if (embedded) {
    // Layouts size the window; Tab and setFocus on it reach the client.
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    frame->setFocusProxy(client);
    // update() and repaint() of the program's widget reach the client (Qt leaves out the
    // opaque children of a widget it repaints), so the control repaints as on Invalidate. The
    // border, the client, the scroll bars and their corner cover the window, so the program's
    // widgets behind it need no repaint when the client repaints.
    client->setAttribute(Qt::WA_OpaquePaintEvent, false);
    frame->setAttribute(Qt::WA_OpaquePaintEvent);
  }
  frame->setVisible(fVisible);
}

// Children go first, since their frames lie inside this client. DestroyWnd runs while the widget
// pointers still hold, and after that posts and timers are cut off. The caller, or Qt itself,
// deletes the frame afterwards.
void TWinControlImpl::ReleaseWindow(TWinControl* c) {
  TWinControlImpl* impl = c->fImpl.get();
  for (TControl* k : c->fControls)
    if (auto* w = dynamic_cast<TWinControl*>(k)) w->DestroyHandle();
  c->DestroyWnd();
  {
    std::scoped_lock lock(c->fPostTarget->Lock);
    c->fPostTarget->Client = nullptr;
  }
  impl->Timers.clear();
  impl->PaintTimer.reset();
  impl->PendingPaint = QRegion();
  // Events raised while the widgets go away must not reach the control any more.
  impl->Frame->Control = nullptr;
  impl->Client->Control = nullptr;
  impl->Frame = nullptr;
  impl->Client = nullptr;
  impl->Bars[0] = impl->Bars[1] = nullptr;
  impl->Corner = nullptr;
}

// The pointer is saved because ReleaseWindow clears it. By the time of the delete the frame no
// longer knows the control, so its destructor does not start a second release.
void TWinControl::DestroyHandle() {
  if (!HandleAllocated()) return;
  PWFrameWidget* frame = fImpl->Frame;
  TWinControlImpl::ReleaseWindow(this);
  delete frame;
}

// Leaves the old parent and drops any old window first, because a frame gets its Qt parent when it
// is created. The returned frame belongs to the host; if the host is deleted, the frame's
// destructor releases the control. Null means that an argument, the thread or the control's state
// ruled it out.
QWidget* TWinControlImpl::Embed(TWinControl* c, QWidget* host) {
  if (!c || !host || !PWIsGuiThread() || (c->fComponentState & csDestroying)) return nullptr;
  if (c->fParent) c->fParent->RemoveControl(c);
  c->DestroyHandle();
  if (!c->fImpl) c->fImpl = std::make_unique<TWinControlImpl>();
  c->fImpl->Embedded = true;
  c->fImpl->Host = host;
  c->CreateHandleTree();
  // A form held by a program's widget keeps its designed layout at the host's DPI as well.
  if (auto* f = dynamic_cast<TForm*>(c)) f->ScaleForWindow();
  return c->fImpl->Frame;
}

// Leaves the control without a window, and the callers decide what follows: InsertControl builds
// one inside the new parent, PWEndEmbedding gives a top-level control its own.
void TWinControlImpl::EndEmbedding(TWinControl* c) {
  if (!IsEmbedded(c)) return;
  c->DestroyHandle();
  c->fImpl->Embedded = false;
  c->fImpl->Host = nullptr;
}

QWidget* PWEmbedWindow(TWinControl* Control, QWidget* Host) {
  return TWinControlImpl::Embed(Control, Host);
}

void PWSetWindowSizeHint(TWinControl* Control, TPWWindowSizeHint Hint) {
  if (Control) TWinControlImpl::SetSizeHint(Control, std::move(Hint));
}

void PWEndEmbedding(TWinControl* Control) {
  if (!Control) return;
  TWinControlImpl::EndEmbedding(Control);
  // A form goes back to a window of its own.
  if (Control->IsTopLevel()) Control->HandleNeeded();
}

bool PWIsEmbedded(const TWinControl* Control) {
  return Control && TWinControlImpl::IsEmbedded(Control);
}

QWidget* PWWindowWidgetOf(const TWinControl* Control) {
  return Control && Control->Impl() ? Control->Impl()->Frame : nullptr;
}

QWidget* PWClientWidgetOf(const TWinControl* Control) {
  return Control && Control->Impl() ? Control->Impl()->Client : nullptr;
}

QScrollBar* PWScrollBarOf(const TWinControl* Control, TScrollBarKind Kind) {
  return Control && Control->Impl() ? Control->Impl()->Bars[Kind] : nullptr;
}

// A bar takes up room when it is shown, whether enabled or not. The width is that of the primary
// screen's metrics, also when the window lies on another screen.
int TWinControl::ScrollBarExtent(TScrollBarKind Kind) const {
  if (!fScrollBars[Kind].Visible) return 0;
  return GetSystemMetrics(Kind == sbHorizontal ? SM_CYHSCROLL : SM_CXVSCROLL);
}

// Computed from the control's numbers, so it works without a window. A width of 200 with a border
// of 2 and a vertical bar of 17 leaves 179; what would be negative becomes 0.
int TWinControl::ClientWidth() const {
  return std::max(0, fWidth - 2 * fBorderWidth - ScrollBarExtent(sbVertical));
}

int TWinControl::ClientHeight() const {
  return std::max(0, fHeight - 2 * fBorderWidth - ScrollBarExtent(sbHorizontal));
}

void TWinControl::LayoutWindow() {
  if (!HandleAllocated()) return;
  const int b = fBorderWidth, cw = ClientWidth(), ch = ClientHeight();
  const int sh = ScrollBarExtent(sbHorizontal), sv = ScrollBarExtent(sbVertical);
  const double r = PWDeviceRatioOf(fImpl->Frame);
  if (!TWinControlImpl::OwnWindow(this))
    fImpl->Frame->setGeometry(PWLogicalRect(fLeft, fTop, fWidth, fHeight, r));
  fImpl->Client->setGeometry(PWLogicalRect(b, b, cw, ch, r));
  QScrollBar* h = fImpl->Bars[sbHorizontal];
  QScrollBar* v = fImpl->Bars[sbVertical];
  h->setGeometry(PWLogicalRect(b, b + ch, cw, sh, r));
  h->setVisible(sh > 0);
  v->setGeometry(PWLogicalRect(b + cw, b, sv, ch, r));
  v->setVisible(sv > 0);
  fImpl->Corner->setGeometry(PWLogicalRect(b + cw, b + ch, sv, sh, r));
  fImpl->Corner->setVisible(sh > 0 && sv > 0);
  // Only the border: the client repaints itself when its content changes.
  fImpl->Frame->update(QRegion(fImpl->Frame->rect()) - fImpl->Client->geometry());
}

void TWinControl::BoundsChanged(bool SizeChanged) {
  if (HandleAllocated()) {
    if (TWinControlImpl::OwnWindow(this)) {
      QWidget* f = fImpl->Frame;
      const double r = PWDeviceRatioOf(f);
      const QPoint pos(LogicalEdge(fLeft, r), LogicalEdge(fTop, r));
      const QSize size(LogicalEdge(fWidth, r), LogicalEdge(fHeight, r));
      if (f->pos() != pos) f->move(pos);
      if (f->size() != size) f->resize(std::max(1, size.width()), std::max(1, size.height()));
    }
    LayoutWindow();
  }
  (void)SizeChanged;
}

// The client size is noted before the change because the children need the old one. During scaling
// they are left alone: ScaleChildren multiplies them and would otherwise find them already moved.
// The loop runs over a copy of the list, since a child's reaction may change the original;
// AlignControls comes last and so decides for aligned children.
void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const int ow = ClientWidth(), oh = ClientHeight();
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (fScaling || (ClientWidth() == ow && ClientHeight() == oh)) return;
  for (TControl* c : std::vector<TControl*>(fControls)) c->ParentResized(ow, oh);
  AlignControls();
}

// Scales by M / D, for example 144 / 96. The flag set here stays up until ScaleChildren lowers it,
// so the two calls belong together, as they do in TForm::ChangeScale.
void TWinControl::ChangeScale(int M, int D) {
  if (D <= 0 || M == D) return;
  fScaling = true;
  TControl::ChangeScale(M, D);
  ScaleChildren(M, D);
}

// The children are aligned after all of them are scaled, so aligned ones fill the client exactly
// in spite of each one's rounding.
void TWinControl::ScaleChildren(int M, int D) {
  for (TControl* c : std::vector<TControl*>(fControls)) c->ChangeScale(M, D);
  fScaling = false;
  AlignControls();
}

void TWinControl::WindowResized(int AWidth, int AHeight) {
  if (AWidth == fWidth && AHeight == fHeight) return;
  SetBounds(fLeft, fTop, AWidth, AHeight);
}

// For changes inside fixed outer bounds, such as border width or a scroll bar appearing. The
// callers pass the client size from before the change. The widgets are placed anew in any case;
// children and Resize hear of it only if the client size differs.
void TWinControl::ClientSizeChanged(int OldClientWidth, int OldClientHeight) {
  LayoutWindow();
  if (ClientWidth() == OldClientWidth && ClientHeight() == OldClientHeight) return;
  for (TControl* c : std::vector<TControl*>(fControls)) c->ParentResized(OldClientWidth, OldClientHeight);
  AlignControls();
  Resize();
}

void TWinControl::SetBorderWidth(int Value) {
  Value = std::max(0, Value);
  if (Value == fBorderWidth) return;
  const int ow = ClientWidth(), oh = ClientHeight();
  fBorderWidth = Value;
  ClientSizeChanged(ow, oh);
}

// Showing a top-level control creates its window if there is none yet. A child gets its window
// with its parent's and is just shown or hidden here.
void TWinControl::VisibleChanged() {
  if (IsTopLevel() && fVisible) HandleNeeded();
  if (HandleAllocated()) fImpl->Frame->setVisible(fVisible);
}

void TWinControl::EnabledChanged() {
  if (HandleAllocated()) fImpl->Frame->setEnabled(fEnabled);
}

void TWinControl::HintChanged() {
  if (HandleAllocated())
    fImpl->Client->setToolTip(fShowHint ? QString::fromStdString(fHint) : QString());
}

void TWinControl::ApplyFont() {
  if (!HandleAllocated()) return;
  // The font's height is device pixels; Qt sizes the widget's font in logical ones.
  QFont f = PWQtFont(fFont);
  const double r = PWDeviceRatioOf(fImpl->Frame);
  if (r != 1.0 && f.pixelSize() > 0) f.setPixelSize(PWLogicalLength(f.pixelSize(), r));
  fImpl->Frame->setFont(f);
}

void TWinControl::ColorChanged() {
  if (HandleAllocated()) fImpl->Client->update();
}

// The old parent lets go first, which destroys the child's window there. The new parent is then
// entered before HandleNeeded, because that call looks at the parent to decide whether a window
// can be made. Inserting a child a second time does nothing.
void TWinControl::InsertControl(TControl* AControl) {
  if (!AControl || AControl->fParent == this) return;
  if (AControl->fParent) AControl->fParent->RemoveControl(AControl);
  AControl->fParent = this;
  fControls.push_back(AControl);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    // A control held by a program's widget moves into this one's window.
    TWinControlImpl::EndEmbedding(w);
    fTabList.push_back(w);
    w->HandleNeeded();
    ApplyTabOrder();
  }
  if (AControl->Align() != alNone) AlignControls();
}

// The child leaves the lists before its window goes and before the rest are aligned, so
// AlignControls no longer counts it and the others move into its space.
void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(fControls.begin(), fControls.end(), AControl);
  if (it == fControls.end()) return;
  fControls.erase(it);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    fTabList.erase(std::remove(fTabList.begin(), fTabList.end(), w), fTabList.end());
    w->DestroyHandle();
  }
  AControl->fParent = nullptr;
  AlignControls();
}

// Keeps the free rectangle in r and lets each pass cut from it. In a 200 by 100 client, an alTop
// control of height 20 gets the full width, an alLeft one of width 50 gets (0, 20) with height 80,
// and alClient the remaining 150 by 80 at (50, 20). Within a pass the order of insertion counts,
// and hidden controls take no space.
void TWinControl::AlignControls() {
  TRect r = ClientRect();
  auto place = [](TControl* c, int l, int t, int w, int h) {
    c->fAligning = true;
    c->SetBounds(l, t, w, h);
    c->fAligning = false;
  };
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : std::vector<TControl*>(fControls)) {
      if (c->Align() != pass || !c->Visible()) continue;
      switch (pass) {
        case alTop:
          place(c, r.Left, r.Top, r.Width(), c->Height());
          // The height is read again after placing, so what is cut off is the height the control
          // really took. The other edges do the same.
          r.Top += c->Height();
          break;
        case alBottom:
          place(c, r.Left, r.Bottom - c->Height(), r.Width(), c->Height());
          r.Bottom -= c->Height();
          break;
        case alLeft:
          place(c, r.Left, r.Top, c->Width(), r.Height());
          r.Left += c->Width();
          break;
        case alRight:
          place(c, r.Right - c->Width(), r.Top, c->Width(), r.Height());
          r.Right -= c->Width();
          break;
        default:
          // Controls on opposite edges may together be larger than the client: 150 on the left and
          // 100 on the right of 200 leave a width of -50, which becomes 0. This pass cuts nothing
          // off, so several alClient controls lie on top of each other.
          place(c, r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
          break;
      }
    }
  }
}

// Without a tab stop the control still takes the focus on a click.
void TWinControl::SetTabStop(bool Value) {
  fTabStop = Value;
  if (HandleAllocated()) fImpl->Client->setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TWinControl::Focused() const { return HandleAllocated() && fImpl->Client->hasFocus(); }

bool TWinControl::CanFocus() const { return HandleAllocated() && fVisible && fEnabled; }

void TWinControl::SetFocus() {
  if (CanFocus()) fImpl->Client->setFocus(Qt::OtherFocusReason);
}

int TWinControl::TabOrder() const {
  if (!fParent) return -1;
  const auto& l = fParent->fTabList;
  return static_cast<int>(std::find(l.begin(), l.end(), this) - l.begin());
}

// The control is taken out before the clamp, so the limit is the number of the others: with four
// controls, a Value of 9 becomes 3, the last place.
void TWinControl::SetTabOrder(int Value) {
  if (!fParent) return;
  auto& l = fParent->fTabList;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
  Value = std::clamp(Value, 0, static_cast<int>(l.size()));
  l.insert(l.begin() + Value, this);
  fParent->ApplyTabOrder();
}

void TWinControl::ApplyTabOrder() {
  // Qt puts a widget with a focus proxy (a native button inside the client) in its proxy's place.
  QWidget* prev = nullptr;
  // Links the clients pair by pair in list order. Controls without a window are passed over, so
  // this has to run again whenever one gets its window.
  for (TWinControl* c : fTabList) {
    if (!c->HandleAllocated()) continue;
    QWidget* w = c->fImpl->Client;
    if (prev) QWidget::setTabOrder(prev, w);
    prev = w;
  }
}

// Brings the numbers into order one after another, each relying on those before it. Pos is the
// first visible line, so its limit leaves a full page: Min 0, Max 99 and Page 10 allow at most 90.
// A Page of 0 counts as 1 and allows 99; a Max below Min is raised to Min.
void TWinControl::SetScrollInfo(TScrollBarKind Kind, const TScrollInfo& Info) {
  TScrollInfo i = Info;
  i.Max = std::max(i.Min, i.Max);
  i.Page = std::clamp(i.Page, 0, i.Max - i.Min + 1);
  i.Pos = std::clamp(i.Pos, i.Min, std::max(i.Min, i.Max - std::max(i.Page, 1) + 1));
  fScrollBars[Kind].Info = i;
  ApplyScrollBar(Kind);
}

TScrollInfo TWinControl::GetScrollInfo(TScrollBarKind Kind) const { return fScrollBars[Kind].Info; }

void TWinControl::SetScrollPos(TScrollBarKind Kind, int Pos) {
  TScrollInfo i = fScrollBars[Kind].Info;
  i.Pos = Pos;
  SetScrollInfo(Kind, i);
}

// The client size is taken before the bar's state changes, because ClientWidth and ClientHeight
// depend on that state and the children need the old values.
void TWinControl::ShowScrollBar(TScrollBarKind Kind, bool Show) {
  if (fScrollBars[Kind].Visible == Show) return;
  const int ow = ClientWidth(), oh = ClientHeight();
  fScrollBars[Kind].Visible = Show;
  ApplyScrollBar(Kind);
  ClientSizeChanged(ow, oh);
}

bool TWinControl::ScrollBarVisible(TScrollBarKind Kind) const { return fScrollBars[Kind].Visible; }

void TWinControl::EnableScrollBar(TScrollBarKind Kind, bool Enable) {
  fScrollBars[Kind].Enabled = Enable;
  ApplyScrollBar(Kind);
}

bool TWinControl::ScrollBarEnabled(TScrollBarKind Kind) const { return fScrollBars[Kind].Enabled; }

// Qt's maximum is the highest position, whereas Max is the last line, so 99 with a page of 10
// becomes 90. The signals are blocked so that setting the bar does not come back as a scroll by
// the user. The range goes first because Qt limits the value to it.
void TWinControl::ApplyScrollBar(TScrollBarKind Kind) {
  if (!HandleAllocated()) return;
  QScrollBar* bar = fImpl->Bars[Kind];
  const TScrollBarState& s = fScrollBars[Kind];
  const QSignalBlocker block(bar);
  const int page = std::max(s.Info.Page, 1);
  bar->setRange(s.Info.Min, std::max(s.Info.Min, s.Info.Max - page + 1));
  bar->setPageStep(page);
  bar->setSingleStep(std::max(1, page / 10));
  bar->setValue(s.Info.Pos);
  bar->setEnabled(s.Enabled);
}

bool TWinControl::SetTimer(int Id, int IntervalMs) {
  // The wish is noted before anything else, so a timer set without a window starts when
  // CreateHandleTree builds one. False therefore means not running yet, not forgotten.
  auto it = std::find_if(fTimers.begin(), fTimers.end(), [Id](auto& t) { return t.first == Id; });
  if (it == fTimers.end())
    fTimers.emplace_back(Id, IntervalMs);
  else
    it->second = IntervalMs;
  // Timer objects exist only on the UI thread, and only for a control that has a window.
  if (!HandleAllocated() || !PWIsGuiThread()) return false;
  auto& t = fImpl->Timers[Id];
  if (!t) {
    t = std::make_unique<QTimer>();
    QObject::connect(t.get(), &QTimer::timeout, fImpl->Client, [this, Id]() { WMTimer(Id); });
  }
  // Starting a running timer begins its interval anew. The lower limit of 1 keeps an interval of 0
  // from firing on every turn of the event loop.
  t->start(std::max(1, IntervalMs));
  return true;
}

// Removes the noted wish as well as the running timer; if the wish stayed, the timer would come
// back with the next window.
void TWinControl::KillTimer(int Id) {
  fTimers.erase(std::remove_if(fTimers.begin(), fTimers.end(), [Id](auto& t) { return t.first == Id; }),
                fTimers.end());
  if (fImpl) fImpl->Timers.erase(Id);
}

bool TWinControl::TimerActive(int Id) const {
  if (!fImpl) return false;
  auto it = fImpl->Timers.find(Id);
  return it != fImpl->Timers.end() && it->second->isActive();
}

// Can be called from any thread. The event is only queued here, and WMMessage runs later on the
// user-interface thread. True means that there was a window to post to, not that the message has
// been handled.
bool TWinControl::PostMessage(int Msg, intptr_t WParam, intptr_t LParam) {
  std::scoped_lock lock(fPostTarget->Lock);
  if (!fPostTarget->Client) return false;
  QCoreApplication::postEvent(fPostTarget->Client, new PWMessageEvent(Msg, WParam, LParam));
  return true;
}

void TWinControl::Invalidate() {
  if (HandleAllocated()) QueuePaint(*fImpl, fPaintInterval, fImpl->Client->rect());
}

void TWinControl::InvalidateRect(const TRect& R) {
  if (HandleAllocated())
    QueuePaint(*fImpl, fPaintInterval, LogicalRectOutward(R, PWDeviceRatioOf(fImpl->Client)));
}

// Paints before it returns, whatever the pacing interval says. The paint also sets the time from
// which the next interval counts.
void TWinControl::Update() {
  if (!HandleAllocated() || !PWIsGuiThread()) return;
  // The whole client is painted now: what waited for the pacing interval is part of it.
  if (fImpl->PaintTimer) fImpl->PaintTimer->stop();
  fImpl->PendingPaint = QRegion();
  fImpl->Client->repaint();
}

// Switching pacing off releases at once what was waiting. A changed interval above 0 applies to
// later requests, and a timer already running keeps its time.
void TWinControl::SetPaintInterval(int Ms) {
  fPaintInterval = std::max(0, Ms);
  if (fPaintInterval == 0 && HandleAllocated()) FlushPendingPaint(*fImpl);
}

// Asks the control afresh, so it has to be called again when the control's wishes change.
// Ungrabbing a gesture that was not grabbed has no effect.
void TWinControl::RefreshGestures() {
  if (!HandleAllocated()) return;
  bool pan = false, zoom = false;
  GetWantedGestures(pan, zoom);
  QWidget* c = fImpl->Client;
  if (pan)
    c->grabGesture(Qt::PanGesture);
  else
    c->ungrabGesture(Qt::PanGesture);
  if (zoom)
    c->grabGesture(Qt::PinchGesture);
  else
    c->ungrabGesture(Qt::PinchGesture);
}

void TWinControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

// Qt sends the release to the widget that was pressed even if the pointer has left it, so the
// position can lie outside. OnClick needs a release inside the client: letting go elsewhere
// cancels the click.
void TWinControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
  if (Button == mbLeft && OnClick && X >= 0 && Y >= 0 && X < ClientWidth() && Y < ClientHeight())
    OnClick(this);
}

void TWinControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TWinControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TWinControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

bool TWinControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  return handled;
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// A plain windowed control draws nothing beyond the background that paintEvent fills.
void TWinControl::PaintWindow(const TRect&) {}

// ---------------------------------------------------------------------------------------------
// TWindowCanvas, TCustomControl
// ---------------------------------------------------------------------------------------------

void TWindowCanvas::Draw(int X, int Y, TBitmap* Source) {
  if (!Source) return;
  Draw(X, Y, Source, Rect(0, 0, Source->Width(), Source->Height()));
}

// Copies pixels one to one, without scaling; this fits device pixels because paintEvent has set
// the painter up for them. Outside a paint there is no painter and the call does nothing.
void TWindowCanvas::Draw(int X, int Y, TBitmap* Source, const TRect& SourceRect) {
  auto* p = static_cast<QPainter*>(fPainter);
  if (!p || !Source) return;
  const QImage& img = PWImageOf(Source);
  if (img.isNull()) return;
  const QRect src(SourceRect.Left, SourceRect.Top, SourceRect.Width(), SourceRect.Height());
  p->drawImage(QPoint(X, Y), img, src);
}

void TWindowCanvas::FillRect(const TRect& R, TColor Color) {
  auto* p = static_cast<QPainter*>(fPainter);
  if (!p) return;
  const TColor c = ColorToRGB(Color);
  p->fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()),
              QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}
TCustomControl::~TCustomControl() = default;

// Lends the canvas the client's painter for the time of Paint. It is taken back afterwards because
// it ends with the paint event; drawing attempted later finds null and is skipped.
void TCustomControl::PaintWindow(const TRect& InvalidRect) {
  if (!HandleAllocated()) return;
  fCanvas.fPainter = static_cast<PWClientWidget*>(Impl()->Client)->Painter;
  fCanvas.fClip = InvalidRect;
  Paint();
  fCanvas.fPainter = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TForm
// ---------------------------------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
  // The fields are set before HandleNeeded because the new window takes its size and visibility
  // from them. Without a running widget application no window is made here, and VisibleChanged
  // makes it when the form is shown.
  fVisible = false;
  fWidth = 320;
  fHeight = 240;
  HandleNeeded();
}

// The application must not keep a pointer to a form that is gone. The window itself is destroyed
// later, in the base destructor.
TForm::~TForm() {
  Destroying();
  if (Application()->MainForm() == this) Application()->SetMainForm(nullptr);
}

// Runs for each new window, so a caption set while there was none, or before an embedding, is
// applied again.
void TForm::CreateWnd() {
  Impl()->Frame->setWindowTitle(QString::fromStdString(fCaption));
  Impl()->Frame->setAttribute(Qt::WA_NoSystemBackground, false);
}

void TForm::SetCaption(const std::string& Value) {
  fCaption = Value;
  if (HandleAllocated()) Impl()->Frame->setWindowTitle(QString::fromStdString(Value));
}

TRect ScreenWorkArea() {
  // Without a GUI application there is no screen to ask. The empty rectangle returned then makes
  // CenterOnScreen leave the form where it is.
  QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                        ? QGuiApplication::primaryScreen()
                        : nullptr;
  if (!screen) return TRect{};
  const QRect a = screen->availableGeometry();
  const double r = PrimaryRatio();
  return Rect(DeviceEdge(a.x(), r), DeviceEdge(a.y(), r), DeviceEdge(a.x() + a.width(), r),
              DeviceEdge(a.y() + a.height(), r));
}

void TForm::CenterOnScreen() {
  const TRect a = ScreenWorkArea();
  if (a.Width() <= 0 || a.Height() <= 0) return;
  // A form of 320 by 240 in a work area of 1920 by 1040 at the origin goes to (800, 400). All
  // numbers are device pixels.
  SetBounds(a.Left + (a.Width() - fWidth) / 2, a.Top + (a.Height() - fHeight) / 2, fWidth, fHeight);
}

void TForm::SetIcon(TBitmap* Icon) {
  if (!Icon || !HandleAllocated()) return;
  const QImage& img = PWImageOf(Icon);
  if (img.isNull()) return;
  const QIcon icon(QPixmap::fromImage(img));
  Impl()->Frame->setWindowIcon(icon);
  // The first form that sets an icon also gives it to the application; later icons affect their
  // own form alone.
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(icon);
  fHasIcon = true;
}

void TForm::Show() {
  // Noted before anything changes, so that OnShow and the centring happen when the form appears
  // and not on a repeated Show.
  const bool was = fVisible && Showing();
  ScaleForWindow();  // the centred place is that of the scaled size
  if (!was && fPosition == poScreenCenter) CenterOnScreen();
  SetVisible(true);
  // Covers a form that is already marked visible while its frame is hidden.
  if (HandleAllocated() && !Impl()->Frame->isVisible()) Impl()->Frame->show();
  if (!was && Showing() && OnShow) OnShow(this);
}

// Scales the client area and adds the border and bars unscaled: a client of 300 in a width of 304
// goes by 144 / 96 to 450 + 4 = 454. The flag is raised before SetBounds so that the children do
// not follow the new size as well as being scaled by ScaleChildren.
void TForm::ChangeScale(int M, int D) {
  if (D <= 0 || M == D) return;
  const int cw = ClientWidth(), ch = ClientHeight();
  const int w = MulDiv(cw, M, D) + fWidth - cw;
  const int h = MulDiv(ch, M, D) + fHeight - ch;
  fScaling = true;
  fFont.SetHeight(MulDiv(fFont.Height(), M, D));
  FontChanged();
  SetBounds(fLeft, fTop, w, h);
  ScaleChildren(M, D);
}

void TForm::ScaleForWindow() {
  if (!HandleAllocated() || !PWIsGuiThread()) return;
  // The layout is designed in 96ths of an inch of logical pixels; only the device pixel ratio
  // changes how many device pixels those are. A screen's logical DPI of its own (a font DPI
  // setting at a ratio of 1) leaves the designed layout as it is, as Qt's widgets keep theirs.
  const int ppi = static_cast<int>(std::lround(96.0 * PWDeviceRatioOf(Impl()->Frame)));
  if (ppi == fPixelsPerInch) return;
  const int old = fPixelsPerInch;
  fPixelsPerInch = ppi;
  ChangeScale(ppi, old);
}

void TForm::ScreenChanged() {
  ScaleForWindow();
  TWinControl::ScreenChanged();
}

void TForm::VisibleChanged() {
  if (fVisible) {
    // Window first, since the DPI depends on its screen; then the scaling; and the base method
    // shows the form after that, already at its final size.
    HandleNeeded();
    ScaleForWindow();
  }
  TWinControl::VisibleChanged();
}

TCanvas* TForm::Canvas() {
  if (!fCanvas) fCanvas = std::make_unique<TCanvas>(nullptr);
  // The form's font is copied in on each call, so changes made to the canvas font last until the
  // next call.
  fCanvas->Font()->Assign(fFont);
  return fCanvas.get();
}

bool TForm::Showing() const { return HandleAllocated() && Impl()->Frame->isVisible(); }

// OnCloseQuery can refuse, and OnClose can still answer caNone. Every other action hides the form
// here without freeing it, and hiding the main form this way also ends the program's event loop.
void TForm::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  SetVisible(false);
  if (Application()->MainForm() == this) Application()->Terminate();
}

// ---------------------------------------------------------------------------------------------
// TApplication
// ---------------------------------------------------------------------------------------------

TApplication* Application() {
  static TApplication app;
  return &app;
}

void TApplication::Initialize() {
  PWEnsureGuiApplication();
  {
    std::lock_guard<std::mutex> g(gGuiThreadLock);
    // Fills in the thread only if the startup function has not recorded one. The metrics are read
    // after this, since PWIsGuiThread says no until the thread is known.
    if (!gGuiThreadKnown) {
      gGuiThread = std::this_thread::get_id();
      gGuiThreadKnown = true;
    }
  }
  ReadStyleMetrics();
}

// Handlers run inside this call, posted messages first, so the caller has to expect its own state
// to change, including forms being closed.
void TApplication::ProcessMessages() {
  if (!PWIsGuiThread()) return;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int TApplication::Run() {
  if (!PWIsGuiThread()) return 0;
  // Exiting a Qt event loop has no effect before the loop runs. The flag is what makes a Terminate
  // during start-up count.
  if (fTerminated) return 0;
  return QApplication::exec();
}

void TApplication::Terminate() {
  fTerminated = true;
  if (QCoreApplication::instance()) QCoreApplication::exit(0);
}
