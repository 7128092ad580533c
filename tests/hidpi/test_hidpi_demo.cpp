// The demo window at a device pixel ratio of 2: its designed layout scaled once, a folder's
// thumbnails made for the strip's 200-pixel cells and the view's device-pixel fit box, and the
// first photo on screen pixel for pixel as the view fitted it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QWidget>

#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>

#include "app/app_test_util.h"
#include "app/pw_form1.h"
#include "app/pw_workers.h"
#include "common/pw_gui_environment.h"
#include "common/pw_jpeg_fixtures.h"
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_dialogs.h"
#include "platform/pw_system.h"
#include "platform/pw_thread.h"
#include "platform/testsupport/pw_testhooks.h"
#include "qt/qt.h"

namespace {

using pwtest::PumpUntil;

TEST(HiDpiDemo, ThumbnailsAndTheFittedPhotoAreMadeForDevicePixels) {
  std::string folder = GetTempFolder() + "pwhidpi-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  pwtest::TJpegFixtureOptions o;
  o.Width = 2400;
  o.Height = 1600;
  ASSERT_TRUE(pwtest::WriteJpegFile(folder + "/big.jpg", o));
  int boxes = 0;
  SetMessageBoxHook([&](const TMessageBoxRequest&) {
    ++boxes;
    return IDOK;
  });
  Form1 = new TForm1(nullptr);
  Form1->Show();
  ASSERT_TRUE(PumpUntil([&] { return boxes >= 1; }));  // the notice

  TPixwellView* view = Form1->PixwellView1;
  TPixwellMView* strip = Form1->PixwellMView1;
  ASSERT_DOUBLE_EQ(PWQtWidget(Form1)->devicePixelRatioF(), 2.0);
  EXPECT_EQ(Form1->ClientWidth(), 1380);
  EXPECT_EQ(Form1->StatusBar1->Panel(0).Width, 500);
  EXPECT_EQ(strip->ThumbSizeInfo(itsCell, false), (TPoint{200, 200}));
  // The view's client area counts the device's pixels: twice its logical widget.
  EXPECT_EQ(view->Width(), 2 * PWQtWidget(view)->width());

  Form1->Folder1->SetText(folder);
  Form1->OpenFolder1Click(Form1->OpenFolder1);
  ASSERT_TRUE(PumpUntil([] {
    return Form1->RunningWorkers() == 0 && Form1->OpenFolder1->Enabled();
  }));
  ASSERT_EQ(strip->ImageCount(), 1);
  // Stored for the view's fit box in device pixels: the photo's height fits the client's.
  EXPECT_EQ(strip->ImageHeight(0), view->ClientHeight());
  EXPECT_EQ(strip->ImageWidth(0), view->ClientHeight() * 3 / 2);
  strip->Invalidate();
  ASSERT_TRUE(PumpUntil([&] { return strip->ImageInfo(0)->cacheImage != nullptr; }, 5000));
  TPWVirtualImage* cached = strip->ImageInfo(0)->cacheImage;
  EXPECT_EQ(strip->CacheList()->GetImageWidth(cached), strip->ThumbSizeInfo(itsImage, false).X);
  EXPECT_GT(strip->CacheList()->GetImageWidth(cached), 150);

  // The first photo fitted, on screen pixel for pixel.
  ASSERT_EQ(view->PWBitmap()->Width(), 2400);
  view->Update();
  TGrabbedImage g;
  ASSERT_TRUE(GrabControl(view, g, true));
  ASSERT_EQ(g.Width, view->ClientWidth());
  int xd, yd, dxd, dyd, xs, ys, dxs, dys;
  view->GetRenderRectangles(xd, yd, dxd, dyd, xs, ys, dxs, dys);
  long differ = 0;
  for (int y = yd; y < yd + dyd; ++y)
    for (int x = xd; x < xd + dxd; ++x) {
      TRGB p;
      std::memcpy(&p, view->PWBitmap()->GetScanline(view->YScr2Bmp(y)) + 3 * view->XScr2Bmp(x), 3);
      if (g.Pixel(x, y) != RGBToColor(p.r, p.g, p.b)) ++differ;
    }
  EXPECT_EQ(differ, 0);

  delete Form1;
  SetMessageBoxHook({});
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
