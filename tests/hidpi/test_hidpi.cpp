// The controls on a screen of two device pixels per logical one (QT_SCALE_FACTOR=2, set before
// the application is made): a designed form keeps its layout at twice the pixels, the view shows
// a fitted photo at the device's own resolution, the strip makes and draws its thumbnails for
// 200-pixel cells, clicks land where they are made, and an embedded control sees device pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/pw_gui_environment.h"
#include "mview/mview_test_util.h"
#include "mview/pw_mview.h"
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_controls.h"
#include "platform/pw_controls_std.h"
#include "platform/testsupport/pw_testhooks.h"
#include "qt/qt.h"
#include "view/pw_pixwellview.h"

namespace {

// Qt reads the scale factor when the application object is made, which the GUI environment
// does before the first test; static initialisation runs earlier still.
const bool kScaleFactorSet = [] {
  setenv("QT_SCALE_FACTOR", "2", 1);
  return true;
}();

using mviewtest::Pump;

// The demo window's layout as designed at 96 DPI: buttons on top, the view in the middle
// (anchored on all sides), the strip and the status bar along the bottom edge.
struct DemoLikeForm {
  DemoLikeForm() {
    form = std::make_unique<TForm>(nullptr);
    form->SetCaption("high-density test");
    form->Font()->SetHeight(-12);
    form->FontChanged();
    form->SetClientWidth(690);
    form->SetClientHeight(504);
    status = new TStatusBar(form.get());
    status->SetBounds(0, 485, 690, 19);
    status->SetAlign(alBottom);
    for (int w : {250, 200, 100, 125, 125, 50}) status->AddPanel(w);
    status->SetParent(form.get());
    strip = new TPixwellMView(form.get());
    strip->SetBounds(0, 342, 690, 143);
    strip->SetAlign(alBottom);
    strip->SetStoreType(pwtNormal);
    strip->SetGridWidth(0);
    strip->SetParent(form.get());
    button = new TButton(form.get());
    button->SetBounds(8, 4, 121, 33);
    button->SetCaption("Open Folder");
    button->SetParent(form.get());
    view = new TPixwellView(form.get());
    view->SetBounds(8, 43, 676, 293);
    view->SetAnchors(akLeft | akTop | akRight | akBottom);
    view->SetLegacyBitmap(true);
    view->SetBackground(clWindow);
    view->SetParent(form.get());
    form->Show();
    Pump();
  }
  std::unique_ptr<TForm> form;
  TStatusBar* status = nullptr;
  TPixwellMView* strip = nullptr;
  TButton* button = nullptr;
  TPixwellView* view = nullptr;
};

TEST(HiDpiScreen, RunsAtRatioTwo) {
  ASSERT_TRUE(kScaleFactorSet);
  DemoLikeForm f;
  ASSERT_DOUBLE_EQ(PWQtWidget(f.form.get())->devicePixelRatioF(), 2.0)
      << "the suite needs QT_SCALE_FACTOR=2 before the application is made";
  EXPECT_EQ(ScreenPixelsPerInch(), 192);
  EXPECT_EQ(ControlPixelsPerInch(f.view), 192);
  EXPECT_EQ(ControlPixelsPerInch(nullptr), 192);
  const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 2 * extent);
  EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 2 * QApplication::style()->pixelMetric(
                                                 QStyle::PM_DefaultFrameWidth));
  const TRect work = ScreenWorkArea();
  const QRect logical = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(work.Width(), 2 * logical.width());
}

TEST(HiDpiForm, DesignedLayoutIsScaledOnceToTheWindowsDpi) {
  DemoLikeForm f;
  EXPECT_EQ(f.form->ClientWidth(), 1380);
  EXPECT_EQ(f.form->ClientHeight(), 1008);
  EXPECT_EQ(f.form->Font()->Height(), -24);
  // The status bar's panels, the bars along the bottom and the anchored view: each doubled
  // once (the view's anchors do not add the client's growth on top of its own scaling).
  std::vector<int> widths;
  for (int i = 0; i < f.status->PanelCount(); ++i) widths.push_back(f.status->Panel(i).Width);
  EXPECT_EQ(widths, (std::vector<int>{500, 400, 200, 250, 250, 100}));
  EXPECT_EQ(f.status->BoundsRect(), Rect(0, 1008 - 38, 1380, 1008));
  EXPECT_EQ(f.strip->BoundsRect(), Rect(0, 1008 - 38 - 286, 1380, 1008 - 38));
  EXPECT_EQ(f.view->BoundsRect(), Rect(16, 86, 16 + 1352, 86 + 586));
  EXPECT_EQ(f.button->BoundsRect(), Rect(16, 8, 16 + 242, 8 + 66));
  // In Qt's logical pixels the window looks as designed: the native labels of the panels at
  // their designed widths, the button where it was drawn, its font sized by Qt as before.
  std::vector<int> labelWidths;
  QList<QLabel*> labels = PWQtWidget(f.status)->findChildren<QLabel*>();
  std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
  for (QLabel* l : labels) labelWidths.push_back(l->width());
  EXPECT_EQ(labelWidths, (std::vector<int>{250, 200, 100, 125, 125, 50}));
  EXPECT_EQ(PWQtWidget(f.button)->geometry(), QRect(8, 4, 121, 33));
  QPushButton* native = PWQtWidget(f.button)->findChild<QPushButton*>();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->font().pixelSize(), 12);
  // Showing again scales nothing more.
  f.form->Hide();
  f.form->Show();
  Pump();
  EXPECT_EQ(f.form->ClientWidth(), 1380);
  EXPECT_EQ(f.status->Panel(0).Width, 500);
}

// A photo with detail down to single pixels: a one-pixel checkerboard over slow gradients.
void FillFineDetail(TPWBitmap* b) {
  for (int y = 0; y < b->Height(); ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < b->Width(); ++x) {
      const bool on = ((x ^ y) & 1) != 0;
      row[3 * x] = static_cast<uint8_t>(on ? 220 - (x & 63) : 20 + (y & 63));
      row[3 * x + 1] = static_cast<uint8_t>(on ? 200 : 40);
      row[3 * x + 2] = static_cast<uint8_t>(on ? 30 + (x + y) % 50 : 230 - (x & 31));
    }
  }
}

TColor PhotoPixel(TPWBitmap* b, int x, int y) {
  TRGB p;
  std::memcpy(&p, b->GetScanline(y) + 3 * x, 3);
  return RGBToColor(p.r, p.g, p.b);
}

// Fitted into the view, the photo must reach the screen resampled once, to the fitted size in
// device pixels: the grab (device pixels) equals the photo through the view's own tables, and it
// is clearly not the half-size picture enlarged two times (what a logical-pixel view gives).
TEST(HiDpiView, FittedPhotoShowsAtTheDevicesOwnResolution) {
  DemoLikeForm f;
  const int cw = f.view->ClientWidth(), ch = f.view->ClientHeight();
  ASSERT_GT(cw, 0);
  struct Case {
    int Width, Height;
  };
  // The client's own size (zoom 100: pixel for pixel) and a photo three times as large.
  for (const Case c : {Case{cw, ch}, Case{3 * cw, 3 * ch}}) {
    SCOPED_TRACE(c.Width);
    TPWBitmap* photo = f.view->PWBitmap();
    photo->Allocate(c.Width, c.Height, pw24RGB, -1, 255);
    FillFineDetail(photo);
    f.view->Update();
    f.view->Fit(true, 0);
    f.view->Update();
    Pump();
    if (c.Width == cw) {
      EXPECT_DOUBLE_EQ(f.view->Zoom(), 100);
    }
    TGrabbedImage g;
    ASSERT_TRUE(GrabControl(f.view, g, true));
    // QWidget::grab gives device pixels: as many as the control's client size.
    ASSERT_EQ(g.Width, cw);
    ASSERT_EQ(g.Height, ch);
    int xd, yd, dxd, dyd, xs, ys, dxs, dys;
    f.view->GetRenderRectangles(xd, yd, dxd, dyd, xs, ys, dxs, dys);
    ASSERT_GT(dxd, cw / 2);
    ASSERT_GT(dyd, ch / 2);
    long differ = 0, differFromEnlarged = 0, total = 0;
    for (int y = yd; y < yd + dyd; ++y)
      for (int x = xd; x < xd + dxd; ++x) {
        const TColor want = PhotoPixel(photo, f.view->XScr2Bmp(x), f.view->YScr2Bmp(y));
        // Half the resolution enlarged: each 2 x 2 block shows its top-left pixel.
        const int hx = xd + ((x - xd) & ~1), hy = yd + ((y - yd) & ~1);
        const TColor enlarged = PhotoPixel(photo, f.view->XScr2Bmp(hx), f.view->YScr2Bmp(hy));
        const TColor got = g.Pixel(x, y);
        ++total;
        if (got != want) ++differ;
        if (got != enlarged) ++differFromEnlarged;
      }
    EXPECT_EQ(differ, 0) << "of " << total << " pixels";
    EXPECT_GT(differFromEnlarged, total / 4);
  }
}

TEST(HiDpiStrip, CellsAndStoredThumbnailsAreDevicePixels) {
  DemoLikeForm f;
  TPixwellMView* s = f.strip;
  EXPECT_DOUBLE_EQ(s->ScaleFactor(), 2.0);
  const int idx = s->AppendImage();
  TPWBitmap photo(800, 600, pw24RGB);
  FillFineDetail(&photo);
  s->SetImage(idx, &photo);
  s->Invalidate();
  Pump();
  TGrabbedImage g;
  ASSERT_TRUE(GrabControl(s, g, true));
  EXPECT_EQ(g.Width, s->ClientWidth());
  EXPECT_EQ(s->ThumbSizeInfo(itsCell, false), (TPoint{200, 200}));
  TPWVirtualImage* h = s->ImageInfo(idx)->cacheImage;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(s->CacheList()->GetImageWidth(h), 200);
  EXPECT_EQ(s->CacheList()->GetImageHeight(h), 150);
}

// Sends a left click to the widget under logical point At of Frame.
void ClickLogical(QWidget* Frame, QPointF At) {
  QWidget* target = Frame->childAt(At.toPoint());
  ASSERT_NE(target, nullptr);
  const QPointF local = target->mapFrom(Frame, At);
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(t, local, target->mapToGlobal(local), Qt::LeftButton,
                  t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
  }
  Pump();
}

TEST(HiDpiStrip, ClicksLandOnTheEntryUnderThem) {
  DemoLikeForm f;
  TPixwellMView* s = f.strip;
  for (int i = 0; i < 5; ++i) {
    const int idx = s->AppendImage();
    TPWBitmap photo(80, 60, pw24RGB);
    FillFineDetail(&photo);
    s->SetImage(idx, &photo);
  }
  Pump();
  const int b = s->BorderWidth();
  // The middle of entry 3's cell, in the window's logical pixels: its device position over the
  // ratio (half of it).
  const double cell = s->ThumbSizeInfo(itsCell, false).X;
  const double r = PWQtWidget(s)->devicePixelRatioF();
  const QPointF at((b + s->ImageX(3) + cell / 2) / r, (b + s->ImageY(3) + cell / 2) / r);
  ClickLogical(PWQtWidget(s), at);
  EXPECT_EQ(s->SelectedImage(), 3);
  // The test input takes device pixels too.
  ASSERT_TRUE(PWSendMouse(s, pwmaPress, mbLeft, 0, s->ImageX(1) + 10, s->ImageY(1) + 10));
  ASSERT_TRUE(PWSendMouse(s, pwmaRelease, mbLeft, 0, s->ImageX(1) + 10, s->ImageY(1) + 10));
  Pump();
  EXPECT_EQ(s->SelectedImage(), 1);
}

TEST(HiDpiEmbed, AControlInAProgramsWidgetSeesDevicePixels) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  layout->setContentsMargins(0, 0, 0, 0);
  TPixwellMView strip(nullptr);
  strip.SetGridWidth(0);
  QWidget* w = PWQtEmbed(&strip, &host);
  ASSERT_NE(w, nullptr);
  layout->addWidget(w);
  host.resize(400, 150);
  host.show();
  Pump();
  // The program's layout sizes the widget in logical pixels; the strip counts device ones.
  EXPECT_EQ(w->size(), QSize(400, 150));
  EXPECT_EQ(strip.Width(), 800);
  EXPECT_EQ(strip.Height(), 300);
  EXPECT_EQ(ControlPixelsPerInch(&strip), 192);
  EXPECT_EQ(strip.ThumbSizeInfo(itsCell, false), (TPoint{200, 200}));
  host.resize(300, 150);
  Pump();
  EXPECT_EQ(strip.Width(), 600);
  PWQtRelease(&strip);
}

}  // namespace
