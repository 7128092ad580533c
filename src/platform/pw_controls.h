// Components, windowed controls, forms and the application object of the platform stand-in.
//
// A control is a plain object first: bounds, parent, owner, visibility and the other properties
// live in the object and work on any thread. Its window (a Qt widget) is created lazily, on the
// user-interface thread only, when the control sits on a parent that has a window (a form gets
// its window on the user-interface thread at construction). The window forwards the platform's
// events to the virtual handlers below. A control created with no owner and no parent never
// creates a window, a timer or any other platform object, whatever thread it lives on.
//
// Client coordinates start at the top-left of the client area, inside the border and the scroll
// bars; the client size follows from the bounds, the border width and the visible scroll bars.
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

using TComponentState = uint16_t;
constexpr TComponentState csLoading = 1;
constexpr TComponentState csReading = 2;
constexpr TComponentState csWriting = 4;
constexpr TComponentState csDestroying = 8;
constexpr TComponentState csDesigning = 16;
constexpr TComponentState csFreeNotification = 32;

enum TOperation : uint8_t { opInsert, opRemove };

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* AOwner);
  // Frees the components it still owns (newest first) and tells the ones that asked.
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return fOwner; }
  int ComponentCount() const { return static_cast<int>(fComponents.size()); }
  TComponent* Components(int Index) const { return fComponents.at(Index); }
  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value) { fName = Value; }
  TComponentState ComponentState() const { return fComponentState; }

  // Loading brackets the construction of a form's controls from its stored description; Loaded
  // runs on each owned component when it ends.
  void BeginLoading();
  void EndLoading();
  virtual void Loaded();
  // Marks the component as being destroyed (derived destructors call it first).
  void Destroying();

  // AComponent is told through Notification(this, opRemove) when this component goes away.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);
  virtual void Notification(TComponent* AComponent, TOperation Operation);

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

protected:
  // The components that asked to be told when this one goes away.
  const std::vector<TComponent*>& FreeNotifies() const { return fFreeNotifies; }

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

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

using TAnchors = uint8_t;
constexpr TAnchors akLeft = 1;
constexpr TAnchors akTop = 2;
constexpr TAnchors akRight = 4;
constexpr TAnchors akBottom = 8;

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

using TShiftState = uint16_t;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;
constexpr TShiftState ssDouble = 64;

enum TBorderStyle : uint8_t { bsNone, bsSingle };
enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };

// Scroll message codes.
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

// Range Min..Max with a page of Page units: the highest reachable position is Max - Page + 1.
struct TScrollInfo {
  int Min = 0;
  int Max = 0;
  int Page = 0;
  int Pos = 0;
  bool operator==(const TScrollInfo&) const = default;
};

// Virtual key codes.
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

// State of a key or mouse button: the high bit (negative value) while it is down.
int16_t GetKeyState(int VirtualKey);
// Tests replace the keyboard query; an empty hook restores the platform's.
void SetKeyStateHook(std::function<int16_t(int VirtualKey)> Hook);

// The system's sound for a message type (MB_ICONWARNING: the warning sound).
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_ICONWARNING = 0x30;
void MessageBeep(unsigned Type);
// Tests replace the sound; an empty hook restores the platform's.
void SetMessageBeepHook(std::function<void(unsigned Type)> Hook);

// System metrics (style pixel metrics of the platform).
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
int GetSystemMetrics(int Index);
int ScreenColorDepth();      // bits per pixel of the primary screen (24 when unknown)
int ScreenPixelsPerInch();   // logical DPI of the primary screen (96 when unknown)
TRect ScreenWorkArea();      // the primary screen's area for windows (empty when unknown)
bool IsRemoteSession();      // the display goes through a remote desktop connection

class TWinControl;
// Logical DPI of the screen that shows the control's window (the primary screen's without a
// window, 96 off the user-interface thread).
int ControlPixelsPerInch(const TWinControl* Control);
// Tests replace the per-control DPI query; an empty hook restores the platform's.
void SetPixelsPerInchHook(std::function<int(const TWinControl* Control)> Hook);
// The screen's icon font: the platform's general user-interface font ("Segoe UI" stands for
// it), with its size in points (9 when the platform gives none).
TFont ScreenIconFont();

// True on the thread that runs the widget application (false when there is none).
bool PWIsGuiThread();

// Touch gestures (identifiers as the platform's gesture messages).
constexpr int igiBegin = 1;
constexpr int igiEnd = 2;
constexpr int igiZoom = 3;
constexpr int igiPan = 4;
constexpr int igiRotate = 5;

using TGestureFlags = uint8_t;
constexpr TGestureFlags gfBegin = 1;
constexpr TGestureFlags gfInertia = 2;
constexpr TGestureFlags gfEnd = 4;

struct TGestureEventInfo {
  int GestureID = 0;
  TPoint Location;     // client coordinates
  int Distance = 0;    // zoom: distance between the fingers
  TGestureFlags Flags = 0;
  double Angle = 0;
  TPoint InertiaVector;
};

// Handler signatures of the control events.
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta,
                                            TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;

class TWinControl;
struct TWinControlImpl;
struct TWinControlPostTarget;

// ---------------------------------------------------------------------------------------------
// TControl: geometry, parent, visibility, hint, font, alignment and anchors
// ---------------------------------------------------------------------------------------------
class TControl : public TComponent {
  friend class TWinControl;

public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  int Left() const { return fLeft; }
  int Top() const { return fTop; }
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  void SetLeft(int Value) { SetBounds(Value, fTop, fWidth, fHeight); }
  void SetTop(int Value) { SetBounds(fLeft, Value, fWidth, fHeight); }
  void SetWidth(int Value) { SetBounds(fLeft, fTop, Value, fHeight); }
  void SetHeight(int Value) { SetBounds(fLeft, fTop, fWidth, Value); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return Rect(fLeft, fTop, fLeft + fWidth, fTop + fHeight); }
  virtual int ClientWidth() const { return fWidth; }
  virtual int ClientHeight() const { return fHeight; }
  TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }

  TWinControl* Parent() const { return fParent; }
  virtual void SetParent(TWinControl* AParent);

  bool Visible() const { return fVisible; }
  void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool Value);
  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& Value);
  bool ShowHint() const { return fShowHint; }
  void SetShowHint(bool Value);
  TFont* Font() { return &fFont; }
  // Applies a changed Font to the window.
  void FontChanged();
  TColor Color() const { return fColor; }
  void SetColor(TColor Value);

  TAlign Align() const { return fAlign; }
  void SetAlign(TAlign Value);
  TAnchors Anchors() const { return fAnchors; }
  void SetAnchors(TAnchors Value);

  // Redraw requests: Invalidate queues a repaint of the whole control, Update (the platform's
  // meaning) paints what is pending now. A control without a window ignores both.
  virtual void Invalidate() {}
  virtual void Update() {}
  void Repaint() {
    Invalidate();
    Update();
  }

  TNotifyEvent OnResize;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnMouseLeave;

  // Called by the parent when its client size changed: applies the anchors.
  void ParentResized(int OldClientWidth, int OldClientHeight);

protected:
  // The size changed (the platform's size message).
  virtual void Resize();
  // The bounds changed; windowed controls move their window.
  virtual void BoundsChanged(bool SizeChanged);
  virtual void VisibleChanged() {}
  virtual void EnabledChanged() {}
  virtual void HintChanged() {}
  virtual void ApplyFont() {}
  virtual void ColorChanged() {}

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
  bool fAligning = false;  // bounds set by the parent's alignment or anchors
};

// ---------------------------------------------------------------------------------------------
// TWinControl: a control that can have a window, children, focus, scroll bars, timers and
// posted messages. The event handlers are public so that the window (and tests) drive them.
// ---------------------------------------------------------------------------------------------
class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // --- window ---
  bool HandleAllocated() const;
  // Creates the window when that is possible here: on the user-interface thread, for a control
  // whose parent has a window (or a top-level one). Children get theirs too.
  void HandleNeeded();
  void DestroyHandle();
  virtual bool IsTopLevel() const { return false; }

  // --- children ---
  int ControlCount() const { return static_cast<int>(fControls.size()); }
  TControl* Controls(int Index) const { return fControls.at(Index); }
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  // Lays out the children by their Align values.
  void AlignControls();

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  int ClientWidth() const override;
  int ClientHeight() const override;

  // --- border ---
  // Width in pixels of the one-line frame around the client area (0: none).
  int BorderWidth() const { return fBorderWidth; }
  void SetBorderWidth(int Value);

  // --- focus ---
  bool TabStop() const { return fTabStop; }
  void SetTabStop(bool Value);
  bool Focused() const;
  bool CanFocus() const;
  void SetFocus();
  // Position among the parent's windowed children in the Tab key's order (0 first; -1 without
  // a parent). Setting it moves the control there and shifts the others.
  int TabOrder() const;
  void SetTabOrder(int Value);
  // The windowed children in tab order.
  const std::vector<TWinControl*>& TabList() const { return fTabList; }

  // --- scroll bars (kept by the control; shown in its window when there is one) ---
  void SetScrollInfo(TScrollBarKind Kind, const TScrollInfo& Info);
  TScrollInfo GetScrollInfo(TScrollBarKind Kind) const;
  void SetScrollPos(TScrollBarKind Kind, int Pos);
  void ShowScrollBar(TScrollBarKind Kind, bool Show);
  bool ScrollBarVisible(TScrollBarKind Kind) const;
  void EnableScrollBar(TScrollBarKind Kind, bool Enable);
  bool ScrollBarEnabled(TScrollBarKind Kind) const;

  // --- timers: WMTimer(Id) every Interval ms; only with a window or on the UI thread ---
  bool SetTimer(int Id, int IntervalMs);
  void KillTimer(int Id);
  bool TimerActive(int Id) const;

  // --- posted private messages: WMMessage runs later on the UI thread; false without a window.
  // Any thread may post, also while the user-interface thread destroys the window: a message
  // posted before the window goes is dropped with it, one posted after fails.
  bool PostMessage(int Msg, intptr_t WParam, intptr_t LParam);

  // --- painting ---
  void Invalidate() override;
  void InvalidateRect(const TRect& R);
  void Update() override;  // paints pending regions now

  // --- gestures: the window asks GetWantedGestures whenever RefreshGestures is called ---
  void RefreshGestures();
  virtual void GetWantedGestures(bool& Pan, bool& Zoom) const {
    Pan = false;
    Zoom = false;
  }

  // --- event handlers (the platform's messages) ---
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseLeave();
  virtual void DblClick();
  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  // The wheel: WheelDelta is 120 per notch, positive away from the user. Returns handled.
  virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
  virtual void DoEnter();
  virtual void DoExit();
  virtual void WMScroll(TScrollBarKind Kind, int Code, int Pos) {}
  virtual void WMTimer(int Id) {}
  virtual void WMMessage(int Msg, intptr_t WParam, intptr_t LParam) {}
  // Returns true when the gesture was handled (it is then closed).
  virtual bool DoGesture(const TGestureEventInfo& Info) { return false; }
  // Paints InvalidRect (client coordinates) of the window.
  virtual void PaintWindow(const TRect& InvalidRect);
  // Whether the platform fills the invalid area with Color before painting.
  virtual bool EraseBackground() const { return true; }
  // The special-key query: true when the control takes VirtualKey (Tab, the navigation keys)
  // itself, so that the platform does not move the focus with it.
  virtual bool WantsSpecialKey(int VirtualKey) const { return false; }

  TMouseWheelEvent OnMouseWheel;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // Platform internals.
  TWinControlImpl* Impl() const { return fImpl.get(); }
  // The top-level window moved or was resized by the window system.
  void WindowResized(int AWidth, int AHeight);
  // The window moved to another screen (whose DPI may differ): sends the size message.
  virtual void ScreenChanged() { Resize(); }

protected:
  // The window was created / is about to be destroyed.
  virtual void CreateWnd() {}
  virtual void DestroyWnd() {}
  void BoundsChanged(bool SizeChanged) override;
  void VisibleChanged() override;
  void EnabledChanged() override;
  void HintChanged() override;
  void ApplyFont() override;
  void ColorChanged() override;
  // The client size changed (scroll bar or border); sends the size message.
  void ClientSizeChanged(int OldClientWidth, int OldClientHeight);

  std::vector<TControl*> fControls;
  std::vector<TWinControl*> fTabList;
  int fBorderWidth = 0;
  bool fTabStop = false;

  struct TScrollBarState {
    TScrollInfo Info;
    bool Visible = false;
    bool Enabled = true;
  };
  TScrollBarState fScrollBars[2];
  std::vector<std::pair<int, int>> fTimers;  // (id, interval) requested

private:
  friend struct TWinControlImpl;
  void CreateHandleTree();
  // Gives the windows of the children the focus chain of fTabList.
  void ApplyTabOrder();
  void ApplyScrollBar(TScrollBarKind Kind);
  void LayoutWindow();
  int ScrollBarExtent(TScrollBarKind Kind) const;
  std::unique_ptr<TWinControlImpl> fImpl;
  // Where posted messages go; lives as long as the control, guarded by its own lock.
  const std::unique_ptr<TWinControlPostTarget> fPostTarget;
};

// ---------------------------------------------------------------------------------------------
// The window canvas: valid during PaintWindow/Paint of a TCustomControl.
// ---------------------------------------------------------------------------------------------
class TWindowCanvas {
public:
  // The area being painted (client coordinates).
  TRect ClipRect() const { return fClip; }
  // Draws Source (the whole bitmap, or SourceRect of it) with its top-left at (X, Y).
  void Draw(int X, int Y, TBitmap* Source);
  void Draw(int X, int Y, TBitmap* Source, const TRect& SourceRect);
  void FillRect(const TRect& R, TColor Color);
  bool Active() const { return fPainter != nullptr; }

  // Platform internals: the painter of the current paint event.
  void* fPainter = nullptr;
  TRect fClip;
};

class TCustomControl : public TWinControl {
public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  TWindowCanvas* Canvas() { return &fCanvas; }
  void PaintWindow(const TRect& InvalidRect) override;

protected:
  // The paint hook: Canvas() is valid here.
  virtual void Paint() {}
  TWindowCanvas fCanvas;
};

// ---------------------------------------------------------------------------------------------
// TForm: a top-level window
// ---------------------------------------------------------------------------------------------
using TCloseAction = uint8_t;
constexpr TCloseAction caNone = 0;
constexpr TCloseAction caHide = 1;
constexpr TCloseAction caFree = 2;
constexpr TCloseAction caMinimize = 3;

// Where a form appears when it is first shown.
enum TPosition : uint8_t { poDesigned, poScreenCenter };

class TForm : public TWinControl {
public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;
  bool IsTopLevel() const override { return true; }

  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& Value);
  void SetClientWidth(int Value) { SetBounds(fLeft, fTop, Value + 2 * fBorderWidth, fHeight); }
  void SetClientHeight(int Value) { SetBounds(fLeft, fTop, fWidth, Value + 2 * fBorderWidth); }
  TPosition Position() const { return fPosition; }
  void SetPosition(TPosition Value) { fPosition = Value; }
  // Centres the window on the primary screen (what poScreenCenter does when it is shown).
  void CenterOnScreen();
  // The window's icon (a copy of Icon's pixels); also the application's when it has none.
  void SetIcon(TBitmap* Icon);
  bool HasIcon() const { return fHasIcon; }
  // Shows the window (creating it first); Hide and SetVisible(false) hide it.
  void Show();
  // Runs OnCloseQuery/OnClose; hides the window unless the action says otherwise.
  void Close();
  bool Showing() const;
  // A canvas with the form's font for measuring text (it draws nothing).
  TCanvas* Canvas();

  TNotifyEvent OnShow;
  std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;
  std::function<void(TObject* Sender, TCloseAction& Action)> OnClose;

protected:
  void CreateWnd() override;
  std::string fCaption;
  std::unique_ptr<TCanvas> fCanvas;
  TPosition fPosition = poDesigned;
  bool fHasIcon = false;
};

// ---------------------------------------------------------------------------------------------
// TApplication: the application object and its message loop
// ---------------------------------------------------------------------------------------------
class TApplication {
public:
  // Creates the platform application on the calling thread (once).
  void Initialize();
  // Delivers every pending event (posted messages, paints, timers that are due).
  void ProcessMessages();
  // Runs the message loop until Terminate or the main form closes; returns its exit code.
  int Run();
  void Terminate();
  bool Terminated() const { return fTerminated; }
  TForm* MainForm() const { return fMainForm; }
  void SetMainForm(TForm* Value) { fMainForm = Value; }
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& Value) { fTitle = Value; }
  // The main form's button stands for the application on the task bar (kept for the record:
  // every top-level window has its own task-bar entry here).
  bool MainFormOnTaskbar() const { return fMainFormOnTaskbar; }
  void SetMainFormOnTaskbar(bool Value) { fMainFormOnTaskbar = Value; }

private:
  TForm* fMainForm = nullptr;
  bool fTerminated = false;
  bool fMainFormOnTaskbar = false;
  std::string fTitle;
};
TApplication* Application();

// ---------------------------------------------------------------------------------------------
// Grabbing a window's pixels (tests and screenshots)
// ---------------------------------------------------------------------------------------------
struct TGrabbedImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> BGR;  // top-down rows of Width * 3 bytes, blue, green, red
  TColor Pixel(int X, int Y) const {
    const size_t i = (static_cast<size_t>(Y) * Width + X) * 3;
    return RGBToColor(BGR[i + 2], BGR[i + 1], BGR[i]);
  }
};
// Renders the control's window (client area only when ClientOnly) as it would appear on
// screen. False when the control has no window.
bool GrabControl(TWinControl* Control, TGrabbedImage& Image, bool ClientOnly = false);

// ---------------------------------------------------------------------------------------------
// Input as the window system delivers it (tests drive controls through their windows with
// these). Coordinates are client coordinates. False when the control has no window or the key
// has no platform equivalent.
// ---------------------------------------------------------------------------------------------
enum TPWMouseAction : uint8_t { pwmaPress, pwmaRelease, pwmaMove, pwmaDoubleClick };
bool PWSendKey(TWinControl* Control, int VirtualKey, TShiftState Shift, bool Down);
bool PWSendMouse(TWinControl* Control, TPWMouseAction Action, TMouseButton Button,
                 TShiftState Shift, int X, int Y);
bool PWSendWheel(TWinControl* Control, int WheelDelta, TShiftState Shift, int X, int Y);
// Operates the control's scroll bar as the user would: Code SB_LINEUP ... SB_BOTTOM clicks an
// arrow, the track or a keyboard end; SB_THUMBTRACK drags the thumb to Pos (0..65535) and
// keeps holding it; SB_THUMBPOSITION moves it to Pos and releases it. False without a window.
bool PWSendScroll(TWinControl* Control, TScrollBarKind Kind, int Code, int Pos = 0);
