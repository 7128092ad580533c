/// \file
/// Components, windowed controls, forms and the application object of the platform stand-in.
///
/// A control is a plain object first: bounds, parent, owner, visibility and the other properties
/// live in the object and work on any thread. Its window (a Qt widget) is created lazily, on the
/// user-interface thread only, when the control sits on a parent that has a window (a form gets
/// its window on the user-interface thread at construction). The window forwards the platform's
/// events to the virtual handlers below. A control created with no owner and no parent never
/// creates a window, a timer or any other platform object, whatever thread it lives on.
///
/// Client coordinates start at the top-left of the client area, inside the border and the scroll
/// bars; the client size follows from the bounds, the border width and the visible scroll bars.
///
/// Every size and position of a control (bounds, client size, mouse positions, paint rectangles,
/// metrics) is in device pixels: the screen's own pixels, as many per logical pixel as the
/// window's device pixel ratio says. Only the window converts, to and from Qt's logical pixels;
/// at a ratio of 1 both are the same.
///
/// Thread rules: one thread at a time may use a control; once it has a window, that thread is the
/// user-interface thread (TWinControl::PostMessage excepted, which any thread may call).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pw_graphics.h"
#include "platform/pw_types.h"

// ---------------------------------------------------------------------------------------------
// Components: owner, name, state, free notification
// ---------------------------------------------------------------------------------------------

/// State bits of a component (TComponent::ComponentState): being loaded from its stored
/// description (csLoading, csReading), written (csWriting), destroyed (csDestroying), designed
/// (csDesigning), linked by FreeNotification (csFreeNotification).
///@{
using TComponentState = uint16_t;
constexpr TComponentState csLoading = 1;
constexpr TComponentState csReading = 2;
constexpr TComponentState csWriting = 4;
constexpr TComponentState csDestroying = 8;
constexpr TComponentState csDesigning = 16;
constexpr TComponentState csFreeNotification = 32;
///@}

/// What happened to the component passed to TComponent::Notification (only opRemove is sent).
enum TOperation : uint8_t { opInsert, opRemove };

/// An object with an owner that frees it, a name, a state and links to the components that want
/// to know when it goes away. Not thread-safe: one thread at a time uses a component and its
/// owned components (the user-interface thread for those that own controls with windows).
class TComponent : public TObject {
public:
  /// Creates a component owned by AOwner (null: none), which then frees it. A component created
  /// while its owner is loading is loading too.
  explicit TComponent(TComponent* AOwner);
  /// Frees the components it still owns (newest first) and tells the ones that asked.
  ~TComponent() override;
  /// Components are not copyable.
  ///@{
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  ///@}

  /// The component that frees this one (null: none).
  TComponent* Owner() const { return fOwner; }
  /// The owned components, in the order they were inserted; Components raises std::out_of_range
  /// for an Index outside 0 .. ComponentCount-1.
  ///@{
  int ComponentCount() const { return static_cast<int>(fComponents.size()); }
  TComponent* Components(int Index) const { return fComponents.at(Index); }
  ///@}
  /// The component's name (empty by default).
  ///@{
  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value) { fName = Value; }
  ///@}
  /// The csXxx bits of the component.
  TComponentState ComponentState() const { return fComponentState; }

  /// Loading brackets the construction of a form's controls from its stored description; Loaded
  /// runs on each owned component when it ends. BeginLoading sets csLoading and csReading on the
  /// component and the ones it owns; EndLoading clears them, then calls Loaded on each owned
  /// component and last on this one. Loaded does nothing by default.
  ///@{
  void BeginLoading();
  void EndLoading();
  virtual void Loaded();
  ///@}
  /// Marks the component as being destroyed (derived destructors call it first).
  void Destroying();

  /// AComponent is told through Notification(this, opRemove) when this component goes away, and
  /// this one when AComponent goes away (the link works both ways). Null, this component itself
  /// or a component linked already is ignored.
  void FreeNotification(TComponent* AComponent);
  /// Removes the link made by FreeNotification, both ways (null is ignored).
  void RemoveFreeNotification(TComponent* AComponent);
  /// Called with opRemove when the linked AComponent is being destroyed (its derived parts are
  /// gone already): drop every pointer to it. The base drops the link; overrides call it.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

  /// Takes ownership of AComponent, from its previous owner if it has one (null or a component
  /// owned already is ignored).
  void InsertComponent(TComponent* AComponent);
  /// Gives up ownership of AComponent without freeing it (a component not owned is ignored).
  void RemoveComponent(TComponent* AComponent);

protected:
  /// The components that asked to be told when this one goes away.
  const std::vector<TComponent*>& FreeNotifies() const { return fFreeNotifies; }

  /// The ComponentState bits (derived classes may set csDesigning and the like).
  TComponentState fComponentState = 0;

private:
  TComponent* fOwner = nullptr;
  std::string fName;
  std::vector<TComponent*> fComponents;
  std::vector<TComponent*> fFreeNotifies;
};

// ---------------------------------------------------------------------------------------------
// Control enumerations and records
// ---------------------------------------------------------------------------------------------

/// How the parent lays out a control in its client area (TWinControl::AlignControls): alTop and
/// alBottom take the full width at the top or bottom edge, alLeft and alRight the full height at
/// the left or right edge, alClient what remains; alNone and alCustom stay where they are.
enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

/// Sides of the parent's client area an alNone control keeps its distance to when the parent's
/// client size changes (TControl::ParentResized). Anchored left and right, the width follows the
/// parent; anchored on neither side, the control moves by half the change (likewise vertically).
///@{
using TAnchors = uint8_t;
constexpr TAnchors akLeft = 1;
constexpr TAnchors akTop = 2;
constexpr TAnchors akRight = 4;
constexpr TAnchors akBottom = 8;
///@}

/// A mouse button.
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

/// The modifier keys and mouse buttons held during an input event; ssDouble marks the second
/// press of a double click.
///@{
using TShiftState = uint16_t;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;
constexpr TShiftState ssDouble = 64;
///@}

/// A control's border: none or a one-line frame.
enum TBorderStyle : uint8_t { bsNone, bsSingle };
/// Which scroll bars a control shows.
enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
/// One of a control's two scroll bars (also the index of its state).
enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };

/// Scroll message codes, the Code of TWinControl::WMScroll and PWSendScroll (the platform's
/// values; the vertical and the horizontal name of a code share its value).
///@{
constexpr int SB_LINEUP = 0;
constexpr int SB_LINELEFT = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_LINERIGHT = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGELEFT = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_PAGERIGHT = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_LEFT = 6;
constexpr int SB_BOTTOM = 7;
constexpr int SB_RIGHT = 7;
constexpr int SB_ENDSCROLL = 8;
///@}

/// Range Min..Max with a page of Page units: the highest reachable position is Max - Page + 1.
struct TScrollInfo {
  /// Lowest position.
  int Min = 0;
  /// Highest value of the range.
  int Max = 0;
  /// Units that show at once (the thumb's size).
  int Page = 0;
  /// Position: the first unit that shows.
  int Pos = 0;
  /// Field-wise equality.
  bool operator==(const TScrollInfo&) const = default;
};

/// Virtual key codes (the platform's values); letters and digits are their upper-case ASCII
/// codes ('A' .. 'Z', '0' .. '9'), and VK_F1 + n is function key n + 1 (up to F24).
///@{
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_F1 = 0x70;
constexpr int VK_F2 = 0x71;
constexpr int VK_OEM_PLUS = 0xBB;
constexpr int VK_OEM_MINUS = 0xBD;
///@}

/// State of a key or mouse button: the high bit (negative value) while it is down, 0 otherwise.
/// Only Shift, Ctrl, Alt (VK_MENU) and the three mouse buttons are known; other keys, and every
/// key off the user-interface thread, read 0 (unless a hook is set). Any thread.
int16_t GetKeyState(int VirtualKey);
/// Tests replace the keyboard query; an empty hook restores the platform's. The hook runs on
/// the thread that asks. Any thread.
void SetKeyStateHook(std::function<int16_t(int VirtualKey)> Hook);

/// The system's sound for a message type (MB_ICONWARNING: the warning sound).
///@{
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_ICONWARNING = 0x30;
///@}
/// Plays the system's sound for Type (MB_OK, MB_ICONWARNING): silent off the user-interface
/// thread unless a hook is set. Any thread.
void MessageBeep(unsigned Type);
/// Tests replace the sound; an empty hook restores the platform's. The hook runs on the thread
/// that beeps. Any thread.
void SetMessageBeepHook(std::function<void(unsigned Type)> Hook);

/// System metrics (style pixel metrics of the platform): the indexes of GetSystemMetrics.
///@{
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
///@}
/// A system metric in device pixels of the primary screen: the scroll bar thickness
/// (SM_CXVSCROLL, SM_CYHSCROLL), the border (SM_CXBORDER, SM_CYBORDER: 1 at a ratio of 1) or the
/// 3-D edge (SM_CXEDGE, SM_CYEDGE); 0 for another Index. The style's values are read on the
/// user-interface thread; until then they are 17 and 2 times the last ratio known. Any thread.
int GetSystemMetrics(int Index);
/// Value × M ÷ D rounded to the nearest integer (halves away from zero), as layouts scale by a
/// DPI ratio. D must not be 0.
int MulDiv(int Value, int M, int D);
int ScreenColorDepth();      ///< bits per pixel of the primary screen (24 when unknown)
int ScreenPixelsPerInch();   ///< DPI of the primary screen's device pixels (96 when unknown)
TRect ScreenWorkArea();      ///< the primary screen's area for windows, device pixels (empty when unknown)
bool IsRemoteSession();      ///< the display goes through a remote desktop connection

class TWinControl;
/// DPI of the device pixels of the control's window: the logical DPI of its screen times the
/// window's device pixel ratio (192 on a 96-DPI screen at a ratio of 2); the primary screen's
/// without a window, 96 off the user-interface thread. Control may be null. Any thread.
int ControlPixelsPerInch(const TWinControl* Control);
/// Tests replace the per-control DPI query; an empty hook restores the platform's. The hook
/// runs on the thread that asks.
void SetPixelsPerInchHook(std::function<int(const TWinControl* Control)> Hook);
/// The screen's icon font: the platform's general user-interface font ("Segoe UI" stands for
/// it), with its size in points (9 when the platform gives none, or off the user-interface
/// thread) at 96 pixels per inch.
TFont ScreenIconFont();

/// True on the thread that runs the widget application (false when there is none).
bool PWIsGuiThread();

/// Touch gestures (identifiers as the platform's gesture messages): TGestureEventInfo::GestureID.
/// The window delivers igiZoom and igiPan.
///@{
constexpr int igiBegin = 1;
constexpr int igiEnd = 2;
constexpr int igiZoom = 3;
constexpr int igiPan = 4;
constexpr int igiRotate = 5;
///@}

/// Phase of a gesture event: gfBegin on its first event, gfEnd on its last (also when it is
/// cancelled), neither in between; gfInertia marks inertia movement (not delivered here).
///@{
using TGestureFlags = uint8_t;
constexpr TGestureFlags gfBegin = 1;
constexpr TGestureFlags gfInertia = 2;
constexpr TGestureFlags gfEnd = 4;
///@}

/// One touch-gesture event, passed to TWinControl::DoGesture.
struct TGestureEventInfo {
  /// The gesture: igiZoom or igiPan.
  int GestureID = 0;
  TPoint Location;     ///< client coordinates
  int Distance = 0;    ///< zoom: distance between the fingers
  /// The gfXxx phase bits.
  TGestureFlags Flags = 0;
  /// Rotation angle (not delivered here).
  double Angle = 0;
  /// Inertia movement (not delivered here).
  TPoint InertiaVector;
};

// Handler signatures of the control events.
/// A mouse button (Button) went down or up at client point (X, Y) with Shift held.
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
/// The mouse moved to client point (X, Y) with Shift held.
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
/// The wheel turned by WheelDelta (120 per notch, positive away from the user) with the mouse at
/// MousePos (client coordinates); a handler that takes it sets Handled.
using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta,
                                            TPoint MousePos, bool& Handled)>;
/// A key (virtual key code Key) went down or up with Shift held; a handler that takes the key
/// sets Key to 0.
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;

class TWinControl;
struct TWinControlImpl;
struct TWinControlPostTarget;

// ---------------------------------------------------------------------------------------------
// TControl: geometry, parent, visibility, hint, font, alignment and anchors
// ---------------------------------------------------------------------------------------------
/// A control: a component with bounds in its parent's client area, a parent, visibility, an
/// enabled state, a hint, a font, a colour, an alignment and anchors. The properties live in the
/// object and work on any thread, one thread at a time; once the control has a window or sits
/// on a parent with one, only the user-interface thread may use it (the setters pass changes on
/// to the windows). The On events are called on the thread that causes them (the user-interface
/// thread for the window's input), with the control as Sender.
class TControl : public TComponent {
  friend class TWinControl;

public:
  /// Creates a control owned by AOwner (null: none); it has no parent until SetParent.
  explicit TControl(TComponent* AOwner);
  /// Leaves the parent.
  ~TControl() override;

  /// Left and top edge in the parent's client coordinates, width and height in pixels. Each
  /// setter calls SetBounds with the other three values unchanged.
  ///@{
  int Left() const { return fLeft; }
  int Top() const { return fTop; }
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  void SetLeft(int Value) { SetBounds(Value, fTop, fWidth, fHeight); }
  void SetTop(int Value) { SetBounds(fLeft, Value, fWidth, fHeight); }
  void SetWidth(int Value) { SetBounds(fLeft, fTop, Value, fHeight); }
  void SetHeight(int Value) { SetBounds(fLeft, fTop, fWidth, Value); }
  ///@}
  /// Moves and sizes the control at once (a negative size sets 0). When anything changed it
  /// calls BoundsChanged, then Resize (OnResize) when the size changed, and has the parent lay
  /// out its aligned controls again.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  /// The bounds as a rectangle in the parent's client coordinates.
  TRect BoundsRect() const { return Rect(fLeft, fTop, fLeft + fWidth, fTop + fHeight); }
  /// Size of the client area in pixels (the bounds' size for a control without a window).
  ///@{
  virtual int ClientWidth() const { return fWidth; }
  virtual int ClientHeight() const { return fHeight; }
  ///@}
  /// The client area in client coordinates: (0, 0, ClientWidth, ClientHeight).
  TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }

  /// The windowed control this one sits in (null: none). SetParent moves the control to
  /// AParent's children (null takes it out of its parent); a windowed control gets its window
  /// when AParent has one and loses it when it leaves.
  ///@{
  TWinControl* Parent() const { return fParent; }
  virtual void SetParent(TWinControl* AParent);
  ///@}

  /// Whether the control shows (when its parent does; true by default). A change lays out the
  /// parent's aligned controls again; a form gets its window when it becomes visible.
  ///@{
  bool Visible() const { return fVisible; }
  void SetVisible(bool Value);
  ///@}
  /// SetVisible(true).
  void Show() { SetVisible(true); }
  /// SetVisible(false).
  void Hide() { SetVisible(false); }
  /// Whether the control takes mouse and keyboard input (true by default; a disabled window's
  /// children get none either).
  ///@{
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool Value);
  ///@}
  /// Tool-tip text, shown when ShowHint is set.
  ///@{
  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& Value);
  ///@}
  /// Whether Hint shows as a tool tip (false by default).
  ///@{
  bool ShowHint() const { return fShowHint; }
  void SetShowHint(bool Value);
  ///@}
  /// The control's font; call FontChanged after changing it.
  TFont* Font() { return &fFont; }
  /// Applies a changed Font to the window.
  void FontChanged();
  /// Background colour (clBtnFace by default): the invalid area is filled with it before
  /// painting (see TWinControl::EraseBackground).
  ///@{
  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  ///@}

  /// How the parent lays the control out (alNone by default); a change lays out the parent's
  /// aligned controls again.
  ///@{
  TAlign Align() const { return fAlign; }
  void SetAlign(TAlign Value);
  ///@}
  /// The akXxx sides the control keeps its distance to (akLeft | akTop by default; alNone only).
  ///@{
  TAnchors Anchors() const { return fAnchors; }
  void SetAnchors(TAnchors Value);
  ///@}

  /// Redraw requests: Invalidate queues a repaint of the whole control, Update (the platform's
  /// meaning) paints what is pending now, Repaint does both. A control without a window ignores
  /// them.
  ///@{
  virtual void Invalidate() {}
  virtual void Update() {}
  void Repaint() {
    Invalidate();
    Update();
  }
  ///@}

  /// The size changed (from Resize).
  TNotifyEvent OnResize;
  /// The left button was released inside the client area.
  TNotifyEvent OnClick;
  /// The control was double-clicked.
  TNotifyEvent OnDblClick;
  /// A mouse button went down (client coordinates).
  TMouseEvent OnMouseDown;
  /// A mouse button went up (client coordinates).
  TMouseEvent OnMouseUp;
  /// The mouse moved over the client area (client coordinates).
  TMouseMoveEvent OnMouseMove;
  /// The mouse left the window.
  TNotifyEvent OnMouseLeave;

  /// Called by the parent when its client size changed: applies the anchors. OldClientWidth and
  /// OldClientHeight are the parent's client size before; aligned controls are left alone.
  void ParentResized(int OldClientWidth, int OldClientHeight);
  /// Scales the control's layout by M / D, as a form does when the DPI it was designed at and
  /// the DPI of its window differ: each edge of the bounds and the font's height are multiplied
  /// by M / D and rounded. Windowed controls scale their children too; a D of 0 or below, or
  /// M equal to D, does nothing.
  virtual void ChangeScale(int M, int D);

protected:
  /// The size changed (the platform's size message): fires OnResize.
  virtual void Resize();
  /// The bounds changed; windowed controls move their window.
  virtual void BoundsChanged(bool SizeChanged);
  /// Called after Visible, Enabled, Hint or ShowHint, Font (FontChanged) or Color changed;
  /// windowed controls pass the change to their window. They do nothing by default.
  ///@{
  virtual void VisibleChanged() {}
  virtual void EnabledChanged() {}
  virtual void HintChanged() {}
  virtual void ApplyFont() {}
  virtual void ColorChanged() {}
  ///@}

  /// The values of Parent, the bounds, Visible, Enabled, Hint, ShowHint, Font, Color, Align and
  /// Anchors (derived classes read them; changes go through the setters).
  ///@{
  TWinControl* fParent = nullptr;
  int fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
  bool fVisible = true;
  bool fEnabled = true;
  std::string fHint;
  bool fShowHint = false;
  TFont fFont;
  TColor fColor = clBtnFace;
  TAlign fAlign = alNone;
  TAnchors fAnchors = akLeft | akTop;
  ///@}
  bool fAligning = false;  ///< bounds set by the parent's alignment or anchors
};

// ---------------------------------------------------------------------------------------------
// TWinControl: a control that can have a window, children, focus, scroll bars, timers and
// posted messages. The event handlers are public so that the window (and tests) drive them.
// ---------------------------------------------------------------------------------------------
/// A control that can have a window: children, a border, focus, scroll bars, timers, posted
/// messages, painting and input. The control's own values (bounds, scroll bars, timers) are
/// authoritative; its window, created by HandleNeeded, follows them and delivers the platform's
/// messages to the public virtual handlers (MouseDown .. WantsSpecialKey), which fire the On
/// events.
///
/// Thread rules: without a window the control may be set up on any thread, one at a time; once
/// it has a window only the user-interface thread may use it, except PostMessage, which any
/// thread may call at any time.
class TWinControl : public TControl {
public:
  /// Creates a control without a window, owned by AOwner (null: none).
  explicit TWinControl(TComponent* AOwner);
  /// Lets go of its children (they stay with their owners and lose their windows) and destroys
  /// its window.
  ~TWinControl() override;

  // --- window ---
  /// Whether the window exists.
  bool HandleAllocated() const;
  /// Whether the control is placed where it can show: on a parent control, or held by a widget
  /// of a program's (PWQtEmbed). What needs a parent to lay out, scroll or paint asks this.
  bool HasParentWindow() const;
  /// Creates the window when that is possible here: on the user-interface thread, for a control
  /// whose parent has a window (or a top-level one). Children get theirs too. Does nothing when
  /// the window exists, elsewhere, or while the control is being destroyed.
  void HandleNeeded();
  /// Destroys the window, the children's first (DestroyWnd runs before). The control keeps its
  /// values; its timers stop until a new window starts them again, and posted messages not yet
  /// delivered are dropped.
  void DestroyHandle();
  /// Whether the window is a top-level one (a form) rather than a child of the parent's window.
  virtual bool IsTopLevel() const { return false; }

  // --- children ---
  /// The child controls, in the order they were inserted; Controls raises std::out_of_range
  /// for an Index outside 0 .. ControlCount-1.
  ///@{
  int ControlCount() const { return static_cast<int>(fControls.size()); }
  TControl* Controls(int Index) const { return fControls.at(Index); }
  ///@}
  /// Makes AControl a child (taking it from its previous parent; SetParent calls this): a
  /// windowed child gets its window when this control has one, and an aligned child is laid out.
  /// Null or a child already is ignored.
  void InsertControl(TControl* AControl);
  /// Lets go of the child AControl without freeing it (a windowed child loses its window) and
  /// lays out the others again; a control that is no child is ignored.
  void RemoveControl(TControl* AControl);
  /// Lays out the children by their Align values.
  /// The visible ones take their place in the client area in the order alTop, alBottom, alLeft,
  /// alRight; alClient children fill what remains.
  void AlignControls();

  /// As TControl::SetBounds; when the client size changed, the children's anchors and
  /// alignment are applied again (not while the control is being scaled: the children are
  /// scaled by themselves then).
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  /// Scales the bounds, the font and then the children, and lays the aligned ones out again.
  void ChangeScale(int M, int D) override;
  /// The bounds' size less the border on both sides and the visible scroll bars (never
  /// negative).
  ///@{
  int ClientWidth() const override;
  int ClientHeight() const override;
  ///@}

  // --- border ---
  /// Width in pixels of the one-line frame around the client area (0: none).
  /// A negative value sets 0; a change resizes the client area (see ClientSizeChanged).
  ///@{
  int BorderWidth() const { return fBorderWidth; }
  void SetBorderWidth(int Value);
  ///@}

  // --- focus ---
  /// Whether Tab moves the focus to the control (false by default: only a click focuses it).
  ///@{
  bool TabStop() const { return fTabStop; }
  void SetTabStop(bool Value);
  ///@}
  /// Whether the window has the keyboard focus.
  bool Focused() const;
  /// Whether the control can take the focus: it has a window and is Visible and Enabled.
  bool CanFocus() const;
  /// Gives the window the keyboard focus when CanFocus (otherwise does nothing).
  void SetFocus();
  /// Position among the parent's windowed children in the Tab key's order (0 first; -1 without
  /// a parent). Setting it moves the control there and shifts the others.
  ///@{
  int TabOrder() const;
  void SetTabOrder(int Value);
  ///@}
  /// The windowed children in tab order.
  const std::vector<TWinControl*>& TabList() const { return fTabList; }

  // --- scroll bars (kept by the control; shown in its window when there is one) ---
  /// Sets the range, page and position of scroll bar Kind, made consistent: Max at least Min,
  /// Page within 0 .. Max - Min + 1, Pos within Min .. Max - Page + 1 (a Page of 0 counts as 1).
  /// Sends no scroll message.
  void SetScrollInfo(TScrollBarKind Kind, const TScrollInfo& Info);
  /// The range, page and position of scroll bar Kind as SetScrollInfo stored them.
  TScrollInfo GetScrollInfo(TScrollBarKind Kind) const;
  /// Moves scroll bar Kind to Pos (limited as by SetScrollInfo).
  void SetScrollPos(TScrollBarKind Kind, int Pos);
  /// Shows or hides scroll bar Kind (both hidden by default). The client area changes size: the
  /// children are laid out again and the control gets the size message (Resize).
  void ShowScrollBar(TScrollBarKind Kind, bool Show);
  /// Whether scroll bar Kind shows.
  bool ScrollBarVisible(TScrollBarKind Kind) const;
  /// Enables or disables scroll bar Kind (a disabled bar takes no input).
  void EnableScrollBar(TScrollBarKind Kind, bool Enable);
  /// Whether scroll bar Kind is enabled (the default).
  bool ScrollBarEnabled(TScrollBarKind Kind) const;

  // --- timers: WMTimer(Id) every Interval ms; only with a window, on the UI thread ---
  /// Starts timer Id, or restarts it with a new interval: WMTimer(Id) runs every IntervalMs
  /// milliseconds (at least 1) on the user-interface thread. The request is kept: without a
  /// window or off the user-interface thread it returns false, and the timer starts when the
  /// window is created.
  bool SetTimer(int Id, int IntervalMs);
  /// Stops timer Id and forgets it (an unknown Id is ignored).
  void KillTimer(int Id);
  /// Whether timer Id runs in the window.
  bool TimerActive(int Id) const;

  // --- posted private messages: WMMessage runs later on the UI thread; false without a window.
  /// Posts message Msg with WParam and LParam to the window: WMMessage(Msg, WParam, LParam) runs
  /// later on the user-interface thread. Returns false when the control has no window.
  /// Any thread may post, also while the user-interface thread destroys the window: a message
  /// posted before the window goes is dropped with it, one posted after fails.
  bool PostMessage(int Msg, intptr_t WParam, intptr_t LParam);

  // --- painting ---
  /// Queues a repaint of the whole client area (nothing without a window).
  void Invalidate() override;
  /// Queues a repaint of R (client coordinates; nothing without a window).
  void InvalidateRect(const TRect& R);
  void Update() override;  ///< paints pending regions now
  /// Paces the repaints Invalidate and InvalidateRect queue: a request within Ms of the last
  /// paint waits for the rest of that time and joins the requests that follow, so a burst of
  /// them gives one paint per Ms. 0 (the default) queues each request at once. Update paints
  /// whatever waits at once.
  void SetPaintInterval(int Ms);
  /// The pacing interval of repaint requests in milliseconds (0: none).
  int PaintInterval() const { return fPaintInterval; }

  // --- gestures: the window asks GetWantedGestures whenever RefreshGestures is called ---
  /// Has the window receive pan and zoom (pinch) gestures as GetWantedGestures says; nothing
  /// without a window (a new window asks by itself).
  void RefreshGestures();
  /// Says which gestures the control wants: both false by default.
  virtual void GetWantedGestures(bool& Pan, bool& Zoom) const {
    Pan = false;
    Zoom = false;
  }

  // --- event handlers (the platform's messages) ---
  /// A mouse button went down at client point (X, Y); fires OnMouseDown. The second press of a
  /// double click comes with ssDouble in Shift and is followed by DblClick.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  /// A mouse button went up at client point (X, Y); fires OnMouseUp, then OnClick for the left
  /// button inside the client area.
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  /// The mouse moved to client point (X, Y), with or without a button held; fires OnMouseMove.
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  /// The mouse left the window; fires OnMouseLeave.
  virtual void MouseLeave();
  /// A double click; fires OnDblClick.
  virtual void DblClick();
  /// A key went down (KeyDown) or up (KeyUp) while the control has the focus: Key is its virtual
  /// key code, Shift the modifiers held. Fires OnKeyDown or OnKeyUp; a handler that takes the
  /// key sets Key to 0.
  ///@{
  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  ///@}
  /// The wheel: WheelDelta is 120 per notch, positive away from the user. Returns handled.
  /// MousePos is in client coordinates. Fires OnMouseWheel and returns what it set Handled to;
  /// an unhandled turn goes on to the parent.
  virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
  /// The control got (DoEnter) or lost (DoExit) the keyboard focus; fires OnEnter or OnExit.
  ///@{
  virtual void DoEnter();
  virtual void DoExit();
  ///@}
  /// The user operated scroll bar Kind: Code is an SB_xxx code, Pos the thumb's position
  /// (where it was dragged to, for SB_THUMBTRACK and SB_THUMBPOSITION). The control moves the
  /// bar itself (SetScrollPos); the thumb then goes where the control put it, and every request
  /// but SB_THUMBTRACK is followed by SB_ENDSCROLL. Does nothing by default.
  virtual void WMScroll(TScrollBarKind Kind, int Code, int Pos) {}
  /// Timer Id is due (see SetTimer). Does nothing by default.
  virtual void WMTimer(int Id) {}
  /// A posted message arrived (see PostMessage). Does nothing by default.
  virtual void WMMessage(int Msg, intptr_t WParam, intptr_t LParam) {}
  /// A touch gesture (see TGestureEventInfo) of the kinds GetWantedGestures asked for.
  /// Returns true when the gesture was handled (it is then closed). False by default.
  virtual bool DoGesture(const TGestureEventInfo& Info) { return false; }
  /// Paints InvalidRect (client coordinates) of the window.
  /// Called inside the window's paint event, after the background was erased; does nothing by
  /// default.
  virtual void PaintWindow(const TRect& InvalidRect);
  /// Whether the platform fills the invalid area with Color before painting.
  /// True by default.
  virtual bool EraseBackground() const { return true; }
  /// The special-key query: true when the control takes VirtualKey (Tab, the navigation keys)
  /// itself, so that the platform does not move the focus with it. False by default.
  virtual bool WantsSpecialKey(int VirtualKey) const { return false; }

  /// The wheel turned over the control (from DoMouseWheel).
  TMouseWheelEvent OnMouseWheel;
  /// A key went down (from KeyDown).
  TKeyEvent OnKeyDown;
  /// A key went up (from KeyUp).
  TKeyEvent OnKeyUp;
  /// The control got the keyboard focus.
  TNotifyEvent OnEnter;
  /// The control lost the keyboard focus.
  TNotifyEvent OnExit;

  /// Platform internals: the window's widgets (null until the first window is created).
  TWinControlImpl* Impl() const { return fImpl.get(); }
  /// The window system resized the top-level window: its size becomes the control's bounds.
  void WindowResized(int AWidth, int AHeight);
  /// The window moved to another screen (whose DPI may differ): sends the size message.
  virtual void ScreenChanged() { Resize(); }
  /// The palette the system colours resolve through changed (the program's widget holding the
  /// control got another one): paints the window again. Controls that keep pictures drawn
  /// with those colours drop them first.
  virtual void SysColorChange() { Invalidate(); }

protected:
  /// The window was created (before the children get theirs) / is about to be destroyed (after
  /// the children's). Both do nothing by default.
  ///@{
  virtual void CreateWnd() {}
  virtual void DestroyWnd() {}
  ///@}
  void BoundsChanged(bool SizeChanged) override;
  void VisibleChanged() override;
  void EnabledChanged() override;
  void HintChanged() override;
  void ApplyFont() override;
  void ColorChanged() override;
  /// The client size changed (scroll bar or border); sends the size message.
  /// Lays out the window; when the client size differs from OldClientWidth x OldClientHeight,
  /// the children's anchors and alignment are applied again before the size message.
  void ClientSizeChanged(int OldClientWidth, int OldClientHeight);

  /// The child controls (Controls).
  std::vector<TControl*> fControls;
  /// The windowed children in tab order (TabOrder).
  std::vector<TWinControl*> fTabList;
  /// The value of BorderWidth.
  int fBorderWidth = 0;
  /// The value of TabStop.
  bool fTabStop = false;

  /// What the control keeps of one scroll bar.
  struct TScrollBarState {
    /// Range, page and position.
    TScrollInfo Info;
    /// Whether the bar shows.
    bool Visible = false;
    /// Whether the bar takes input.
    bool Enabled = true;
  };
  /// The scroll bars, indexed by TScrollBarKind.
  TScrollBarState fScrollBars[2];
  std::vector<std::pair<int, int>> fTimers;  ///< (id, interval) requested
  /// Set during ChangeScale: the children are scaled by themselves, not anchored or aligned.
  bool fScaling = false;
  /// The end of ChangeScale once fScaling is set and the control's own size is scaled: scales
  /// every child, clears fScaling and lays the aligned children out again.
  void ScaleChildren(int M, int D);

private:
  friend struct TWinControlImpl;
  void CreateHandleTree();
  // Gives the windows of the children the focus chain of fTabList.
  void ApplyTabOrder();
  void ApplyScrollBar(TScrollBarKind Kind);
  void LayoutWindow();
  int ScrollBarExtent(TScrollBarKind Kind) const;
  std::unique_ptr<TWinControlImpl> fImpl;
  int fPaintInterval = 0;
  // Where posted messages go; lives as long as the control, guarded by its own lock.
  const std::unique_ptr<TWinControlPostTarget> fPostTarget;
};

// ---------------------------------------------------------------------------------------------
// The window canvas: valid during PaintWindow/Paint of a TCustomControl.
// ---------------------------------------------------------------------------------------------
/// The canvas of a TCustomControl's window: it draws during Paint (on the user-interface thread)
/// and does nothing outside a paint event.
class TWindowCanvas {
public:
  /// The area being painted (client coordinates).
  TRect ClipRect() const { return fClip; }
  /// Draws Source (the whole bitmap, or SourceRect of it) with its top-left at (X, Y).
  /// A null or empty Source draws nothing.
  ///@{
  void Draw(int X, int Y, TBitmap* Source);
  void Draw(int X, int Y, TBitmap* Source, const TRect& SourceRect);
  ///@}
  /// Fills R (client coordinates) with Color.
  void FillRect(const TRect& R, TColor Color);
  /// Whether a paint event is in progress (drawing has an effect).
  bool Active() const { return fPainter != nullptr; }

  /// Platform internals: the painter of the current paint event.
  void* fPainter = nullptr;
  /// Platform internals: the area being painted (ClipRect).
  TRect fClip;
};

/// A windowed control that paints itself: override Paint and draw on Canvas there. Thread
/// rules as for TWinControl.
class TCustomControl : public TWinControl {
public:
  /// Creates a control without a window, owned by AOwner (null: none).
  explicit TCustomControl(TComponent* AOwner);
  /// Destroys the control and its window.
  ~TCustomControl() override;
  /// The window canvas (it draws during Paint only).
  TWindowCanvas* Canvas() { return &fCanvas; }
  /// Points Canvas at the paint event and calls Paint.
  void PaintWindow(const TRect& InvalidRect) override;

protected:
  /// The paint hook: Canvas() is valid here.
  virtual void Paint() {}
  /// The canvas behind Canvas.
  TWindowCanvas fCanvas;
};

// ---------------------------------------------------------------------------------------------
// TForm: a top-level window
// ---------------------------------------------------------------------------------------------
/// What TForm::Close does once OnClose has run: caNone keeps the form as it is; caHide (the
/// value OnClose gets), caFree and caMinimize hide it (the form is not freed).
///@{
using TCloseAction = uint8_t;
constexpr TCloseAction caNone = 0;
constexpr TCloseAction caHide = 1;
constexpr TCloseAction caFree = 2;
constexpr TCloseAction caMinimize = 3;
///@}

/// Where a form appears when it is first shown.
enum TPosition : uint8_t { poDesigned, poScreenCenter };

/// A top-level window. It starts hidden at 320 x 240 pixels; its window is created with it (on
/// the user-interface thread). Closing the application's main form ends the message loop.
/// User-interface thread only.
class TForm : public TWinControl {
public:
  /// Creates the form, hidden, owned by AOwner (null: none), and its window.
  explicit TForm(TComponent* AOwner);
  /// Stops being the application's main form, then destroys the form.
  ~TForm() override;
  bool IsTopLevel() const override { return true; }

  /// The window's title.
  ///@{
  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& Value);
  ///@}
  /// Sizes the form so that its client area is Value pixels wide (SetClientWidth) or high
  /// (SetClientHeight), counting the border but not the scroll bars.
  ///@{
  void SetClientWidth(int Value) { SetBounds(fLeft, fTop, Value + 2 * fBorderWidth, fHeight); }
  void SetClientHeight(int Value) { SetBounds(fLeft, fTop, fWidth, Value + 2 * fBorderWidth); }
  ///@}
  /// Where the window appears when it is first shown (poScreenCenter: centred on the primary
  /// screen).
  ///@{
  TPosition Position() const { return fPosition; }
  void SetPosition(TPosition Value) { fPosition = Value; }
  ///@}
  /// Centres the window on the primary screen (what poScreenCenter does when it is shown).
  void CenterOnScreen();
  /// The window's icon (a copy of Icon's pixels); also the application's when it has none.
  void SetIcon(TBitmap* Icon);
  /// Whether SetIcon gave the window an icon.
  bool HasIcon() const { return fHasIcon; }
  /// Shows the window (creating it first); Hide and SetVisible(false) hide it.
  /// Fires OnShow when the window was not showing before.
  void Show();
  /// Runs OnCloseQuery/OnClose; hides the window unless the action says otherwise.
  /// OnCloseQuery may keep the form open (CanClose = false), OnClose may set caNone; closing
  /// the main form terminates the application.
  void Close();
  /// Whether the window exists and shows on screen.
  bool Showing() const;
  /// A canvas with the form's font for measuring text (it draws nothing).
  TCanvas* Canvas();

  /// The DPI the form's layout is in: 96, the DPI it is designed at, until ScaleForWindow
  /// scaled it to its window's device pixel ratio (96 times the ratio).
  int PixelsPerInch() const { return fPixelsPerInch; }
  /// Scales the form's layout (its client size, its font and every child's bounds and font) by
  /// its window's device pixel ratio: to 96 × ratio by new / PixelsPerInch, once, the first
  /// time the form shows or is held by a program's widget, and again when its window moves to
  /// a screen of another ratio. The screen's logical DPI plays no part: at a ratio of 1 the
  /// layout stays as designed whatever the font DPI. Nothing without a window or when the
  /// values agree. The tests' DPI hook (SetPixelsPerInchHook) does not apply.
  void ScaleForWindow();
  /// Scales the client size about the form's top-left corner (the window stays where it is),
  /// the font and the children.
  void ChangeScale(int M, int D) override;
  /// Scales the layout to the new screen's device pixel ratio, then sends the size message.
  void ScreenChanged() override;

  /// The window was shown (from Show).
  TNotifyEvent OnShow;
  /// Close asks whether the form may close; set CanClose (true on entry) to false to keep it.
  std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;
  /// Close goes ahead; Action (caHide on entry) says what becomes of the form.
  std::function<void(TObject* Sender, TCloseAction& Action)> OnClose;

protected:
  void CreateWnd() override;
  /// The value of Caption.
  std::string fCaption;
  /// The measuring canvas behind Canvas (created on first use).
  std::unique_ptr<TCanvas> fCanvas;
  /// The value of Position.
  TPosition fPosition = poDesigned;
  /// Whether SetIcon gave the window an icon (HasIcon).
  bool fHasIcon = false;
  /// The value of PixelsPerInch.
  int fPixelsPerInch = 96;
  /// Scales the layout before the window shows.
  void VisibleChanged() override;
};

// ---------------------------------------------------------------------------------------------
// TApplication: the application object and its message loop
// ---------------------------------------------------------------------------------------------
/// The process's application object (Application()): it creates the platform application and
/// runs the message loop. The user-interface thread is the one that created the platform
/// application (Initialize, unless PWEnsureGuiApplication ran before); ProcessMessages and Run
/// do nothing on another thread.
class TApplication {
public:
  /// Creates the platform application on the calling thread (once).
  /// The calling thread becomes the user-interface thread unless one is known already.
  void Initialize();
  /// Delivers every pending event (posted messages, paints, timers that are due).
  void ProcessMessages();
  /// Runs the message loop until Terminate or the main form closes; returns its exit code.
  /// Returns 0 at once off the user-interface thread or after Terminate.
  int Run();
  /// Ends the message loop (Run returns 0) and sets Terminated.
  void Terminate();
  /// Whether Terminate was called.
  bool Terminated() const { return fTerminated; }
  /// The main form (null: none): closing it terminates the application; a freed main form
  /// clears it.
  ///@{
  TForm* MainForm() const { return fMainForm; }
  void SetMainForm(TForm* Value) { fMainForm = Value; }
  ///@}
  /// The application's title (empty by default).
  ///@{
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& Value) { fTitle = Value; }
  ///@}
  /// The main form's button stands for the application on the task bar (kept for the record:
  /// every top-level window has its own task-bar entry here).
  ///@{
  bool MainFormOnTaskbar() const { return fMainFormOnTaskbar; }
  void SetMainFormOnTaskbar(bool Value) { fMainFormOnTaskbar = Value; }
  ///@}

private:
  TForm* fMainForm = nullptr;
  bool fTerminated = false;
  bool fMainFormOnTaskbar = false;
  std::string fTitle;
};
/// The process's one application object.
TApplication* Application();

