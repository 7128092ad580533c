// The demo window at a device pixel ratio of 1 on a screen whose logical DPI is 120 (Qt's
// high-density scaling off, QT_FONT_DPI=120, both set before the application is made): the
// form keeps its designed layout, as nothing but a device pixel ratio rescales it, while the
// strip still sizes its cells by its control's DPI.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <vector>

#include "app/app_test_util.h"
#include "app/pw_form1.h"
#include "common/pw_gui_environment.h"
#include "platform/pw_controls_std.h"
#include "qt/qt.h"

namespace {

// Qt reads both when the application object is made, which the GUI environment does before
// the first test; static initialisation runs earlier still.
const bool kFontDpiSet = [] {
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  setenv("QT_FONT_DPI", "120", 1);
  return true;
}();

TEST(FontDpiDemo, FormKeepsItsDesignedLayoutAtRatioOne) {
  ASSERT_TRUE(kFontDpiSet);
  pwtest::TRecordedBoxes boxes;
  Form1 = new TForm1(nullptr);
  Form1->Show();
  ASSERT_TRUE(pwtest::PumpUntil([&] { return boxes.Count() >= 1; }));  // the notice
  ASSERT_DOUBLE_EQ(PWQtWidget(Form1)->devicePixelRatioF(), 1.0);
  ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 120)
      << "the suite needs QT_FONT_DPI=120 before the application is made";

  EXPECT_EQ(Form1->PixelsPerInch(), 96);
  EXPECT_EQ(Form1->ClientWidth(), 690);
  EXPECT_EQ(Form1->ClientHeight(), 504);
  EXPECT_EQ(Form1->Font()->Height(), -12);
  EXPECT_EQ(Form1->PixwellView1->BoundsRect(), Rect(8, 43, 8 + 676, 43 + 293));
  EXPECT_EQ(Form1->PixwellMView1->BoundsRect(), Rect(0, 342, 690, 342 + 143));
  EXPECT_EQ(Form1->StatusBar1->BoundsRect(), Rect(0, 485, 690, 504));
  EXPECT_EQ(Form1->OpenFolder1->BoundsRect(), Rect(8, 4, 8 + 121, 4 + 33));
  std::vector<int> widths;
  for (int i = 0; i < Form1->StatusBar1->PanelCount(); ++i)
    widths.push_back(Form1->StatusBar1->Panel(i).Width);
  EXPECT_EQ(widths, (std::vector<int>{250, 200, 100, 125, 125, 50}));

  // The strip's scale factor is its control's DPI over 96, font DPI included: 100 * 1.25.
  TPixwellMView* strip = Form1->PixwellMView1;
  EXPECT_EQ(ControlPixelsPerInch(strip), 120);
  EXPECT_EQ(strip->ThumbSizeInfo(itsCell, false), (TPoint{125, 125}));

  delete Form1;
  Form1 = nullptr;
}

}  // namespace
