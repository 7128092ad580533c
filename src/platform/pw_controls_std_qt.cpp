// Native widgets of the standard controls, placed inside the control's client widget.
#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "platform/pw_controls_qt.h"
#include "platform/pw_controls_std.h"
#include "platform/pw_dialogs.h"

// The client widget of a control (pw_controls_qt.cpp keeps its layout in TWinControlImpl).
struct TWinControlImpl;
// The setters, HintChanged and ApplyPanels below rely on a null result here while the control has
// no window: they store the value in the control's own fields and leave the native part alone.
// CreateWnd later builds the native widgets from those fields, so properties set early are not
// lost.
QWidget* PWClientWidgetOf(TWinControl* Control);

namespace {

// A layout without margins makes the native widget follow the client area.
template <class W>
W* FindNative(TWinControl* c) {
  // Searches direct children only, so a widget of the same class deeper inside the client area is
  // not mistaken for this control's own.
  QWidget* client = PWClientWidgetOf(c);
  return client ? client->findChild<W*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QHBoxLayout* FillLayout(QWidget* client) {
  auto* l = new QHBoxLayout(client);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  return l;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TButton
// ---------------------------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  fTabStop = true;
  fWidth = 75;
  fHeight = 25;
}

TButton::~TButton() {
  // Teardown starts here rather than in the base destructor because the widget's click handler
  // captures this and calls Click, which needs the TButton part to be still alive.
  Destroying();
  DestroyHandle();
}

void TButton::SetCaption(const std::string& Value) {
  fCaption = Value;
  if (auto* b = FindNative<QPushButton>(this)) b->setText(Q(Value));
}

// An exception from OnClick reaches a caller in code unchanged; only a press on the widget goes
// through RunGuarded.
void TButton::Click() {
  if (OnClick) OnClick(this);
}

void TButton::CreateWnd() {
  QWidget* client = PWClientWidgetOf(this);
  auto* b = new QPushButton(Q(fCaption), client);
  // StrongFocus accepts both Tab and a mouse click, ClickFocus the mouse alone. fTabStop is read
  // here, when the widget is created.
  b->setFocusPolicy(fTabStop ? Qt::StrongFocus : Qt::ClickFocus);
  FillLayout(client)->addWidget(b);
  // Focus given to the client widget is passed on to the button, which handles the keys.
  client->setFocusProxy(b);
  // An exception from a click handler goes to the application's exception box, as the
  // platform's message loop does; it must not unwind through the toolkit.
  QObject::connect(b, &QPushButton::clicked, b, [this]() { RunGuarded([this] { Click(); }); });
  // Has to come after the button exists, since HintChanged looks it up among the client's
  // children.
  HintChanged();
}

void TButton::HintChanged() {
  TWinControl::HintChanged();
  if (auto* b = FindNative<QPushButton>(this)) b->setToolTip(fShowHint ? Q(fHint) : QString());
}

// ---------------------------------------------------------------------------------------------
// TEdit
// ---------------------------------------------------------------------------------------------

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {
  fTabStop = true;
  fWidth = 121;
  fHeight = 23;
  fColor = clWindow;
}

TEdit::~TEdit() {
  Destroying();
  DestroyHandle();
}

void TEdit::SetText(const std::string& Value) {
  if (Value == fText) return;
  // QLineEdit emits textChanged from within setText, which calls TextEdited. The flag makes that
  // call return at once, so OnChange runs once per SetText and fText stays exactly Value even if
  // the widget reports an altered text.
  fSettingText = true;
  fText = Value;
  if (auto* e = FindNative<QLineEdit>(this)) e->setText(Q(Value));
  fSettingText = false;
  // Runs after the flag is cleared, so a handler may call SetText again; such nesting ends once
  // the text it sets equals the current one.
  if (OnChange) OnChange(this);
}

void TEdit::SetTextHint(const std::string& Value) {
  fTextHint = Value;
  if (auto* e = FindNative<QLineEdit>(this)) e->setPlaceholderText(Q(Value));
}

void TEdit::TextEdited(const std::string& Value) {
  if (fSettingText || Value == fText) return;
  // Stored before OnChange runs, so a handler that reads Text sees the new text.
  fText = Value;
  if (OnChange) OnChange(this);
}

void TEdit::CreateWnd() {
  QWidget* client = PWClientWidgetOf(this);
  auto* e = new QLineEdit(client);
  // Filled before the signal is connected, so showing the stored text does not count as an edit.
  e->setText(Q(fText));
  e->setPlaceholderText(Q(fTextHint));
  e->setFocusPolicy(fTabStop ? Qt::StrongFocus : Qt::ClickFocus);
  FillLayout(client)->addWidget(e);
  client->setFocusProxy(e);
  QObject::connect(e, &QLineEdit::textChanged, e,
                   [this](const QString& t) { TextEdited(t.toStdString()); });
  HintChanged();
}

void TEdit::HintChanged() {
  TWinControl::HintChanged();
  if (auto* e = FindNative<QLineEdit>(this)) e->setToolTip(fShowHint ? Q(fHint) : QString());
}

// ---------------------------------------------------------------------------------------------
// TStatusBar
// ---------------------------------------------------------------------------------------------

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner) {
  fHeight = 19;
  fAlign = alBottom;
}

TStatusBar::~TStatusBar() {
  Destroying();
  DestroyHandle();
}

int TStatusBar::AddPanel(int Width) {
  fPanels.push_back(TStatusPanel{Width, {}});
  ApplyPanels();
  return PanelCount() - 1;
}

void TStatusBar::SetPanelText(int Index, const std::string& Text) {
  // at() raises before anything changes, also for a negative Index, which becomes a huge unsigned
  // one.
  fPanels.at(Index).Text = Text;
  ApplyPanels();
}

void TStatusBar::SetPanelWidth(int Index, int Width) {
  fPanels.at(Index).Width = Width;
  ApplyPanels();
}

void TStatusBar::ChangeScale(int M, int D) {
  // Going from 96 to 144 DPI (M = 144, D = 96) turns a width of 50 into 75. The widths change
  // before the base class scales the bar, so a Resize during that call already uses the new ones.
  if (D > 0 && M != D)
    for (TStatusPanel& p : fPanels) p.Width = MulDiv(p.Width, M, D);
  TWinControl::ChangeScale(M, D);
  ApplyPanels();
}

void TStatusBar::CreateWnd() { ApplyPanels(); }

void TStatusBar::Resize() {
  TWinControl::Resize();
  ApplyPanels();
}

// Panels sit side by side at their own widths from the left edge; what lies beyond the bar's
// right edge is cut off, as the platform's status bar does.
void TStatusBar::ApplyPanels() {
  QWidget* client = PWClientWidgetOf(this);
  if (!client) return;
  // Labels are matched to panels by position: label i shows panel i, and existing labels are
  // reused.
  QList<QLabel*> labels = client->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  while (labels.size() > PanelCount()) {
    delete labels.takeLast();
  }
  while (labels.size() < PanelCount()) {
    auto* l = new QLabel(client);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setTextFormat(Qt::PlainText);
    // A child added to a parent that is already visible stays hidden until it is shown.
    l->show();
    labels.push_back(l);
  }
  const double r = PWDeviceRatio(this);
  // x adds up in device pixels and only the edges are converted, so rounding errors do not build
  // up. At ratio 1.5, two panels of 25 have edges 0, 25 and 50, which become 0, 17 and 33: widths
  // of 17 and 16 without a gap.
  int x = 0;
  for (int i = 0; i < PanelCount(); ++i) {
    const int w = std::max(0, fPanels[i].Width);
    labels[i]->setGeometry(PWLogicalRect(x, 0, w, ClientHeight(), r));
    labels[i]->setText(Q(fPanels[i].Text));
    x += w;
  }
}
