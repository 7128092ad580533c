// Controls inside a program's widgets, and their events as signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QSplitter>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "common/pw_gui_environment.h"
#include "platform/pw_controls_qt.h"
#include "platform/testsupport/pw_testhooks.h"
#include "qt/qt.h"

namespace {

void Flush() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

struct TControlKind {
  const char* Name;
  std::function<TWinControl*()> Make;
};

const TControlKind kKinds[] = {
    {"strip", [] { return new TPixwellMView(nullptr); }},
    {"view", [] { return new TPixwellView(nullptr); }},
    {"form", [] { return new TForm(nullptr); }},
};

class EmbedTest : public ::testing::TestWithParam<TControlKind> {};

// The program's layout sizes the control, and the control's own bounds follow it.
TEST_P(EmbedTest, TakesPartInTheParentsLayout) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  layout->setContentsMargins(0, 0, 0, 0);
  std::unique_ptr<TWinControl> control(GetParam().Make());
  QWidget* w = PWQtEmbed(control.get(), &host);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w, PWQtWidget(control.get()));
  EXPECT_EQ(w->parentWidget(), &host);
  layout->addWidget(w);
  host.resize(320, 200);
  host.show();
  Flush();
  EXPECT_EQ(control->Width(), 320);
  EXPECT_EQ(control->Height(), 200);
  EXPECT_TRUE(control->HandleAllocated());
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->devicePixelRatio(), host.devicePixelRatio());
  host.resize(260, 150);
  Flush();
  EXPECT_EQ(control->Width(), 260);
  EXPECT_EQ(control->Height(), 150);
}

// The parent deleted first leaves the control alive without a window, usable and freeable.
TEST_P(EmbedTest, ParentDeletedFirstLeavesTheControlWindowless) {
  std::unique_ptr<TWinControl> control(GetParam().Make());
  auto* splitter = new QSplitter;
  QPointer<QWidget> w = PWQtEmbed(control.get(), splitter);
  ASSERT_FALSE(w.isNull());
  splitter->addWidget(w);
  splitter->show();
  Flush();
  delete splitter;
  EXPECT_TRUE(w.isNull());
  EXPECT_EQ(PWQtWidget(control.get()), nullptr);
  EXPECT_FALSE(control->HandleAllocated());
  control->SetBounds(0, 0, 50, 40);
  control->Invalidate();
  control->HandleNeeded();  // nothing to hold a window any more
  EXPECT_FALSE(control->HandleAllocated());
  // It can be placed again.
  QWidget again;
  EXPECT_NE(PWQtEmbed(control.get(), &again), nullptr);
}

// The control freed first takes its widget out of the parent and its layout.
TEST_P(EmbedTest, ControlFreedFirstLeavesTheParent) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  TWinControl* control = GetParam().Make();
  QPointer<QWidget> w = PWQtEmbed(control, &host);
  layout->addWidget(w);
  host.show();
  Flush();
  ASSERT_EQ(layout->count(), 1);
  delete control;
  EXPECT_TRUE(w.isNull());
  Flush();
  EXPECT_EQ(layout->count(), 0);
  EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, EmbedTest, ::testing::ValuesIn(kKinds),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Tab from the program's own widget moves the focus into the control.
TEST(Embed, TakesPartInTheFocusChain) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* edit = new QLineEdit(&host);
  layout->addWidget(edit);
  TPixwellMView strip(nullptr);
  strip.SetTabStop(true);
  layout->addWidget(PWQtEmbed(&strip, &host));
  host.show();
  host.activateWindow();
  edit->setFocus();
  Flush();
  ASSERT_TRUE(edit->hasFocus());
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(edit, &tab);
  Flush();
  EXPECT_TRUE(strip.Focused());
}

// Held by a program's widget, a control lays out, scrolls and paints as it does on a form.
TEST(Embed, AStripAndAViewHeldByAWidgetScrollAndPaint) {
  QWidget host;
  auto* layout = new QHBoxLayout(&host);
  layout->setContentsMargins(0, 0, 0, 0);
  TPixwellMView strip(nullptr);
  strip.SetGridWidth(-1);  // as many columns as the width holds
  TPixwellView view(nullptr);
  layout->addWidget(PWQtEmbed(&strip, &host));
  layout->addWidget(PWQtEmbed(&view, &host));
  host.resize(640, 240);
  host.show();
  Flush();
  TPWBitmap cell;
  cell.Allocate(100, 75, pw24RGB);
  for (int i = 0; i < 60; ++i) strip.AppendImage(&cell);
  strip.Update();
  Flush();
  EXPECT_GT(strip.CalcGridWidth(), 1);
  ASSERT_GT(strip.MaximumViewY(), 0);
  strip.SetViewXY(PW_VIEWXY_UNCHANGED, strip.MaximumViewY());
  EXPECT_EQ(strip.ViewY(), strip.MaximumViewY());
  strip.SetSelectedImage(0);
  EXPECT_EQ(strip.ViewY(), 0);

  view.PWBitmap()->Allocate(400, 300, pw24RGB);
  view.PWBitmap()->Fill(static_cast<double>(RGBToColor(0xC0, 0x20, 0x10)));
  view.Update();
  view.Fit();
  Flush();
  TGrabbedImage shot;
  ASSERT_TRUE(GrabControl(&view, shot, true));
  EXPECT_EQ(shot.Width, view.ClientWidth());
  EXPECT_GT(shot.Width, 50);
  EXPECT_EQ(shot.Pixel(shot.Width / 2, shot.Height / 2), RGBToColor(0xC0, 0x20, 0x10));
}

// The system colours a control paints with follow the palette of the program's widget holding
// it, also when that palette changes later: the strip's background is clWindow, the view's
// clBtnFace.
TEST(Embed, SystemColoursFollowTheParentsPalette) {
  struct TCase {
    const char* Name;
    std::function<TWinControl*()> Make;
    QPalette::ColorRole Role;
  };
  const TCase cases[] = {
      {"strip", [] { return new TPixwellMView(nullptr); }, QPalette::Base},
      {"view", [] { return new TPixwellView(nullptr); }, QPalette::Button},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QWidget host;
    QPalette pal = host.palette();
    pal.setColor(c.Role, QColor(0x20, 0x60, 0x30));
    host.setPalette(pal);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    std::unique_ptr<TWinControl> control(c.Make());
    layout->addWidget(PWQtEmbed(control.get(), &host));
    host.resize(200, 120);
    host.show();
    Flush();
    TGrabbedImage shot;
    ASSERT_TRUE(GrabControl(control.get(), shot, true));
    EXPECT_EQ(shot.Pixel(shot.Width / 2, shot.Height / 2), RGBToColor(0x20, 0x60, 0x30));
    pal.setColor(c.Role, QColor(0x70, 0x10, 0x50));
    host.setPalette(pal);
    Flush();
    ASSERT_TRUE(GrabControl(control.get(), shot, true));
    EXPECT_EQ(shot.Pixel(shot.Width / 2, shot.Height / 2), RGBToColor(0x70, 0x10, 0x50));
  }
}

TEST(Embed, RefusesNullArgumentsAndEndsOnAParentControl) {
  TPixwellMView strip(nullptr);
  QWidget host;
  EXPECT_EQ(PWQtEmbed(nullptr, &host), nullptr);
  EXPECT_EQ(PWQtEmbed(&strip, nullptr), nullptr);
  EXPECT_EQ(PWQtWidget(nullptr), nullptr);
  ASSERT_NE(PWQtEmbed(&strip, &host), nullptr);
  // Placed on a form, the strip's window moves into the form's.
  TForm form(nullptr);
  strip.SetParent(&form);
  ASSERT_NE(PWQtWidget(&strip), nullptr);
  EXPECT_NE(PWQtWidget(&strip)->window(), &host);
  EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty());
  // Released, an embedded strip goes windowless.
  ASSERT_NE(PWQtEmbed(&strip, &host), nullptr);
  EXPECT_EQ(strip.Parent(), nullptr);
  PWQtRelease(&strip);
  EXPECT_EQ(PWQtWidget(&strip), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------------------------

TEST(Signals, StripEventsArriveAsSignalsAfterEarlierHandlers) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto strip = std::make_unique<TPixwellMView>(nullptr);
  int earlier = 0;
  strip->OnSelectionChanged = [&](TObject*) { ++earlier; };
  layout->addWidget(PWQtEmbed(strip.get(), &host));
  host.resize(400, 300);
  host.show();
  TPWQtMViewEvents events(strip.get());
  std::vector<int> selected;
  int changed = 0;
  QObject::connect(&events, &TPWQtMViewEvents::imageSelected, [&](int i) { selected.push_back(i); });
  QObject::connect(&events, &TPWQtMViewEvents::selectionChanged, [&] { ++changed; });
  for (int i = 0; i < 3; ++i) strip->AppendImage(40, 30, pw24RGB);
  Flush();
  changed = 0;
  const int before = earlier;
  strip->SetSelectedImage(1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(earlier, before + 1);
  EXPECT_TRUE(selected.empty());  // a change by code is no user selection
  // A click on the first cell is the user's selection.
  ASSERT_TRUE(PWSendMouse(strip.get(), pwmaPress, mbLeft, 0, 20, 20));
  ASSERT_TRUE(PWSendMouse(strip.get(), pwmaRelease, mbLeft, 0, 20, 20));
  EXPECT_EQ(selected, std::vector<int>{0});
}

// selectionChanged tells a Qt program that the selection is other than before: once per real
// change, never for appends that leave it alone or for repeated notices of one change.
struct TSelectionCase {
  const char* Name;
  TPWMultiSelectionOptions Options;
  int Entries;  // appended before the action
  std::function<void(TPixwellMView&)> Action;
  int Signals;
};

TEST(Signals, SelectionChangedOncePerRealChange) {
  const TSelectionCase cases[] = {
      {"first append without select-on-add", pwmoDontSelectOnAdd, 0,
       [](TPixwellMView& s) { s.AppendImage(40, 30, pw24RGB); }, 0},
      {"appends without select-on-add", pwmoDontSelectOnAdd, 0,
       [](TPixwellMView& s) { for (int i = 0; i < 3; ++i) s.AppendImage(40, 30, pw24RGB); }, 0},
      {"append that selects", 0, 2, [](TPixwellMView& s) { s.AppendImage(40, 30, pw24RGB); }, 1},
      {"clear with a selection", 0, 3, [](TPixwellMView& s) { s.Clear(); }, 1},
      {"clear without a selection", pwmoDontSelectOnAdd, 3, [](TPixwellMView& s) { s.Clear(); }, 0},
      {"select by code", pwmoDontSelectOnAdd, 3, [](TPixwellMView& s) { s.SetSelectedImage(1); }, 1},
      {"select the selected entry", 0, 3, [](TPixwellMView& s) { s.SetSelectedImage(2); }, 0},
      {"deselect", 0, 3, [](TPixwellMView& s) { s.SetSelectedImage(-1); }, 1},
      {"delete the selected entry: the next one takes its index", 0, 3,
       [](TPixwellMView& s) {
         s.SetSelectedImage(1);
         s.DeleteImage(1);
       },
       2},
  };
  for (const TSelectionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPixwellMView strip(nullptr);
    strip.SetMultiSelectionOptions(c.Options);
    for (int i = 0; i < c.Entries; ++i) strip.AppendImage(40, 30, pw24RGB);
    TPWQtMViewEvents events(&strip);
    int changed = 0;
    QObject::connect(&events, &TPWQtMViewEvents::selectionChanged, [&] { ++changed; });
    c.Action(strip);
    EXPECT_EQ(changed, c.Signals);
  }
}

// The user's wheel zooms and scroll-bar clicks on the view arrive with the values they set.
TEST(Signals, ViewZoomAndScrollArriveAsSignals) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  TPixwellView view(nullptr);
  view.PWBitmap()->Allocate(800, 600, pw24RGB);
  view.Update();
  layout->addWidget(PWQtEmbed(&view, &host));
  host.resize(300, 200);
  host.show();
  Flush();
  TPWQtViewEvents events(&view);
  std::vector<double> zooms;
  std::vector<std::pair<int, int>> positions;
  QObject::connect(&events, &TPWQtViewEvents::zoomChanged, [&](double z) { zooms.push_back(z); });
  QObject::connect(&events, &TPWQtViewEvents::scrolled,
                   [&](int x, int y) { positions.emplace_back(x, y); });
  ASSERT_TRUE(PWSendWheel(&view, 120, 0, 100, 80));
  ASSERT_EQ(zooms.size(), 1u);
  EXPECT_NE(zooms[0], 100.0);
  EXPECT_EQ(zooms[0], view.Zoom());
  view.SetZoom(100);  // by code: no signal
  EXPECT_EQ(zooms.size(), 1u);
  Flush();
  ASSERT_TRUE(PWSendScroll(&view, sbHorizontal, SB_PAGERIGHT));
  ASSERT_FALSE(positions.empty());
  EXPECT_GT(positions.back().first, 0);
  EXPECT_EQ(positions.back().first, view.ViewX());
}

TEST(Signals, EitherSideMayGoFirst) {
  {
    auto strip = std::make_unique<TPixwellMView>(nullptr);
    auto view = std::make_unique<TPixwellView>(nullptr);
    TPWQtMViewEvents stripEvents(strip.get());
    TPWQtViewEvents viewEvents(view.get());
    int stripGone = 0, viewGone = 0;
    QObject::connect(&stripEvents, &TPWQtMViewEvents::controlDestroyed, [&] { ++stripGone; });
    QObject::connect(&viewEvents, &TPWQtViewEvents::controlDestroyed, [&] { ++viewGone; });
    strip.reset();
    view.reset();
    EXPECT_EQ(stripGone, 1);
    EXPECT_EQ(viewGone, 1);
    EXPECT_EQ(stripEvents.MView(), nullptr);
    EXPECT_EQ(viewEvents.View(), nullptr);
  }
  TPixwellMView strip(nullptr);
  int earlier = 0;
  strip.OnSelectionChanged = [&](TObject*) { ++earlier; };
  { TPWQtMViewEvents events(&strip); }
  strip.AppendImage(10, 10, pw24RGB);
  strip.SetSelectedImage(-1);
  strip.SetSelectedImage(0);
  EXPECT_GE(earlier, 1);  // the handler left behind only calls the earlier one
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The embedded window as a Qt widget
// ---------------------------------------------------------------------------------------------

namespace {

// Counts the control's paints, to tell a repaint that reached it.
template <class C>
class TCountingPaints : public C {
public:
  TCountingPaints() : C(nullptr) {}
  void PaintWindow(const TRect& R) override {
    ++Paints;
    C::PaintWindow(R);
  }
  int Paints = 0;
};

// Records the input events that reach the widget it filters, and can swallow presses.
class TInputRecorder : public QObject {
public:
  std::vector<QEvent::Type> Seen;
  std::vector<QPointF> Positions;
  bool SwallowPresses = false;

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
        Positions.push_back(static_cast<QMouseEvent*>(e)->position());
        Seen.push_back(e->type());
        return SwallowPresses && e->type() == QEvent::MouseButtonPress;
      case QEvent::Wheel:
        Positions.push_back(static_cast<QWheelEvent*>(e)->position());
        Seen.push_back(e->type());
        return false;
      default:
        return false;
    }
  }
};

// The client rectangle of the strip's cell idx.
TRect CellRectOf(const TPixwellMView& Strip, int idx) {
  const TPoint size = Strip.ThumbSizeInfo(itsCell, false);
  const int l = Strip.ImageX(idx) - Strip.ViewX(), t = Strip.ImageY(idx) - Strip.ViewY();
  return TRect{l, t, l + size.X, t + size.Y};
}

}  // namespace

// A layout (a QDockWidget's among them) learns from the widget how much room the control wants:
// the strip one row of cells with its scroll bar, the view a usable default.
TEST(QtWidget, SizeHintsComeFromTheControl) {
  {
    TPixwellMView strip(nullptr);
    QWidget host;
    QWidget* w = PWQtEmbed(&strip, &host);
    ASSERT_NE(w, nullptr);
    const double r = w->devicePixelRatioF();
    const int row = strip.ThumbSizeInfo(itsOuter, false).Y;
    EXPECT_GE(w->sizeHint().height() * r, row + GetSystemMetrics(SM_CYHSCROLL));
    EXPECT_LT(w->sizeHint().height() * r, 2 * row);
    EXPECT_GE(w->minimumSizeHint().height() * r, row);
    EXPECT_GT(w->sizeHint().width(), w->minimumSizeHint().width());
    // Laid out in a column with a greedy neighbour, the strip keeps its row.
    auto* layout = new QVBoxLayout(&host);
    auto* greedy = new QWidget;
    greedy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(greedy);
    layout->addWidget(w);
    host.resize(400, 300);
    host.show();
    Flush();
    EXPECT_GE(strip.ClientHeight(), row);
  }
  {
    // A dock holding only the strip, below a central widget that takes what it can.
    TPixwellMView strip(nullptr);
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    auto* dock = new QDockWidget("Photos");
    dock->setWidget(PWQtEmbed(&strip, dock));
    window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    window.resize(500, 400);
    window.show();
    Flush();
    EXPECT_GE(strip.ClientHeight(), strip.ThumbSizeInfo(itsOuter, false).Y);
  }
  {
    TPixwellView view(nullptr);
    QWidget host;
    QWidget* w = PWQtEmbed(&view, &host);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->sizeHint(), QSize(320, 240));
    EXPECT_TRUE(w->minimumSizeHint().isValid());
    EXPECT_LT(w->minimumSizeHint().width(), 100);
  }
}

// update() and repaint() on the returned widget repaint the control, as on any Qt widget.
TEST(QtWidget, UpdateAndRepaintReachTheControl) {
  TCountingPaints<TPixwellMView> strip;
  TCountingPaints<TPixwellView> view;
  for (TCustomControl* c : std::initializer_list<TCustomControl*>{&strip, &view}) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    QWidget* w = PWQtEmbed(c, &host);
    layout->addWidget(w);
    host.resize(300, 200);
    host.show();
    Flush();
    int& paints = c == &strip ? strip.Paints : view.Paints;
    const int before = paints;
    w->repaint();
    EXPECT_GT(paints, before);
    const int afterRepaint = paints;
    w->update();
    Flush();
    EXPECT_GT(paints, afterRepaint);
  }
}

// An event filter on the returned widget sees the mouse and wheel input at its own coordinates,
// and may swallow it; the control still gets what the filter lets through.
TEST(QtWidget, EventFiltersOnTheWidgetSeeTheInput) {
  TPixwellMView strip(nullptr);
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  QWidget* w = PWQtEmbed(&strip, &host);
  layout->addWidget(w);
  host.resize(400, 200);
  host.show();
  Flush();
  TPWBitmap cell;
  cell.Allocate(100, 75, pw24RGB);
  for (int i = 0; i < 3; ++i) strip.AppendImage(&cell);
  strip.SetSelectedImage(-1);
  strip.Update();
  Flush();
  TInputRecorder filter;
  w->installEventFilter(&filter);
  QWidget* client = PWClientWidgetOf(&strip);
  ASSERT_NE(client, nullptr);
  const double r = w->devicePixelRatioF();
  const TRect first = CellRectOf(strip, 0);
  const QPointF inCell((first.Left + first.Right) / 2.0 / r, (first.Top + first.Bottom) / 2.0 / r);
  const QPointF atFrame = client->mapTo(w, inCell);
  auto press = [&](QEvent::Type t) {
    QMouseEvent e(t, inCell, client->mapToGlobal(inCell), Qt::LeftButton,
                  t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &e);
  };
  filter.SwallowPresses = true;
  press(QEvent::MouseButtonPress);
  press(QEvent::MouseButtonRelease);
  EXPECT_EQ(strip.SelectedImage(), -1);  // the filter took the press
  filter.SwallowPresses = false;
  press(QEvent::MouseButtonPress);
  press(QEvent::MouseButtonRelease);
  EXPECT_EQ(strip.SelectedImage(), 0);
  QMouseEvent move(QEvent::MouseMove, inCell, client->mapToGlobal(inCell), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(client, &move);
  QWheelEvent wheel(inCell, client->mapToGlobal(inCell), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(client, &wheel);
  const std::vector<QEvent::Type> expected = {
      QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
      QEvent::MouseButtonRelease, QEvent::MouseMove, QEvent::Wheel};
  EXPECT_EQ(filter.Seen, expected);
  for (const QPointF& p : filter.Positions) EXPECT_EQ(p, atFrame);
}

// The selected cell takes the palette's Highlight behind a HighlightedText caption (a dark
// palette keeps the caption readable), unless the program chose its own selection colours.
TEST(QtWidget, SelectionDrawsWithThePalettesHighlight) {
  const QColor highlight(0x20, 0x40, 0xA0), highlighted(0xFF, 0xF0, 0x00);
  const TColor own = RGBToColor(0xC0, 0x10, 0x10);
  struct TCase {
    const char* Name;
    bool OwnColours;
    TColor Fill;
  };
  const TCase cases[] = {
      {"palette", false, RGBToColor(0x20, 0x40, 0xA0)},
      {"program's own", true, own},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPixwellMView strip(nullptr);
    if (c.OwnColours) strip.SetThumbnailsBackgroundSelected(own);
    QWidget host;
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Highlight, highlight);
    dark.setColor(QPalette::HighlightedText, highlighted);
    host.setPalette(dark);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PWQtEmbed(&strip, &host));
    host.resize(500, 220);
    host.show();
    Flush();
    TPWBitmap cell;
    cell.Allocate(60, 40, pw24RGB);
    strip.AppendImage(&cell);
    strip.SetImageBottomText(0, "WWWWWWWW");
    strip.SetSelectedImage(0);
    strip.SetFocus();
    strip.Update();
    Flush();
    TGrabbedImage shot;
    ASSERT_TRUE(GrabControl(&strip, shot, true));
    const TRect cellRect = CellRectOf(strip, 0);
    int fill = 0, caption = 0;
    for (int y = cellRect.Top; y < cellRect.Bottom; ++y)
      for (int x = cellRect.Left; x < cellRect.Right; ++x) {
        const TColor p = shot.Pixel(x, y);
        if (p == c.Fill) ++fill;
        if (GetRValue(p) > 0xC0 && GetGValue(p) > 0xC0 && GetBValue(p) < 0x60) ++caption;
      }
    EXPECT_GT(fill, 100);
    if (!c.OwnColours) {
      EXPECT_GT(caption, 10);
    }
  }
}
