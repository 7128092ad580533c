// The view in a real window (offscreen platform): loading, fitting, the pixels on screen,
// resizing, scroll bars, repaints from the back buffer, the delayed repaint timer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "common/pw_jpeg_fixtures.h"
#include "platform/pw_controls.h"
#include "platform/pw_system.h"
#include "platform/testsupport/pw_testhooks.h"
#include "view/pw_pixwellview.h"
#include "view_test_util.h"

using namespace viewtest;

namespace {

// Records the private messages the view receives.
class RecordingView : public TPixwellView {
public:
  using TPixwellView::TPixwellView;
  // The message is recorded before the base class handles it, so Messages keeps arrival order and
  // holds a message even if its handling throws.
  void WMMessage(int Msg, intptr_t W, intptr_t L) override {
    Messages.push_back(Msg);
    TPixwellView::WMMessage(Msg, W, L);
  }
  std::vector<int> Messages;
};

// Fixture that puts the recording view into a shown form and pumps events, so each test starts
// with a window that has been created and had its first messages handled. Tests change the view,
// pump, then check state or grabbed pixels.
class ViewWindow : public ::testing::Test {
protected:
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetCaption("view test");
    form->SetBounds(0, 0, 700, 320);
    view = new RecordingView(form.get());
    view->SetBounds(12, 14, 676, 293);
    // Anchoring to both sides keeps the margins fixed: the right one is 700 - 12 - 676 = 12, so a
    // form 100 wider makes the view 100 wider.
    view->SetAnchors(akLeft | akTop | akRight | akBottom);
    view->SetParent(form.get());
    view->SetLegacyBitmap(true);
    view->SetBackground(clWindow);
    form->Show();
    Pump();
  }
  void TearDown() override {
    form.reset();  // frees the view it owns
    if (!jpegPath.empty()) DeleteFile(jpegPath);
  }
  // With ms at 0 the loop body still runs once and a last round follows, so messages posted while
  // handling the first round get a turn too. A positive ms keeps processing for that long,
  // sleeping 5 ms between rounds.
  static void Pump(int ms = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      Application()->ProcessMessages();
      if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    Application()->ProcessMessages();
  }
  // Processes events until Done() holds (the timers of a loaded machine may run late).
  template <class F>
  static bool PumpUntil(F Done, int TimeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Application()->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::string MakeJpeg(int w, int h) {
    // The process id keeps test processes running side by side from sharing a file. A second call
    // in the same test overwrites the first image, and TearDown has one path to delete.
    jpegPath = GetTempFolder() + "pw_view_test_" + std::to_string(getpid()) + ".jpg";
    pwtest::TJpegFixtureOptions o;
    o.Width = w;
    o.Height = h;
    EXPECT_TRUE(pwtest::WriteJpegFile(jpegPath, o));
    return jpegPath;
  }
  // Compares the grabbed client area with the view's bitmap through its coordinate tables and
  // with the background around it.
  void ExpectScreenShowsImage() {
    TGrabbedImage g;
    ASSERT_TRUE(GrabControl(view, g, true));
    ASSERT_EQ(g.Width, view->ClientWidth());
    ASSERT_EQ(g.Height, view->ClientHeight());
    // clWindow is a system colour index, so it is resolved to real RGB before being compared with
    // grabbed pixels.
    const TColor back = ColorToRGB(clWindow);
    TPWBitmap* b = view->PWBitmap();
    // The rendered area: at the end of a scroll range it can stop short of the client edge.
    int xd, yd, dxd, dyd, xs, ys, dxs, dys;
    view->GetRenderRectangles(xd, yd, dxd, dyd, xs, ys, dxs, dys);
    int imagePixels = 0, backPixels = 0;
    for (int y = 0; y < g.Height; ++y)
      for (int x = 0; x < g.Width; ++x) {
        const bool inside = x >= xd && x < xd + dxd && y >= yd && y < yd + dyd;
        TColor want = back;
        if (inside) {
          const int bx = view->XScr2Bmp(x), by = view->YScr2Bmp(y);
          ASSERT_GE(bx, 0);
          ASSERT_GE(by, 0);
          const TRGB p = PixelAt(b, bx, by);
          want = RGBToColor(p.r, p.g, p.b);
          ++imagePixels;
        } else {
          ++backPixels;
        }
        ASSERT_EQ(g.Pixel(x, y), want) << x << "," << y;
      }
    // Both counts must be positive, so the comparison cannot pass on image or background alone.
    // Callers therefore need a layout that leaves some background showing.
    EXPECT_GT(imagePixels, 0);
    EXPECT_GT(backPixels, 0);
  }

  std::unique_ptr<TForm> form;
  // Owned by the form, which deletes it in TearDown.
  RecordingView* view = nullptr;
  std::string jpegPath;
};

}  // namespace

TEST_F(ViewWindow, LoadFitAndShowAJpeg) {
  ASSERT_TRUE(view->HandleAllocated());
  EXPECT_EQ(view->ClientWidth(), 674);
  EXPECT_EQ(view->ClientHeight(), 291);
  int notices = 0;
  view->OnIONotify = [&](TObject*, TPWIOWorkType) { ++notices; };
  ASSERT_TRUE(view->IO()->LoadFromFile(MakeJpeg(400, 300), true));
  EXPECT_EQ(view->PWBitmap()->Width(), 400);
  EXPECT_EQ(view->LayersRect().Width(), 400);  // the load updated the view
  EXPECT_TRUE(view->ImageHasContent());
  EXPECT_FALSE(view->Modified());
  EXPECT_EQ(notices, 2);  // before and after the load
  view->Fit(true, 0);
  view->Update();
  Pump();
  EXPECT_NEAR(view->Zoom(), 97, 1e-9);  // min(674 / 4, 291 / 3)
  // At 97 percent 400 x 300 becomes 388 x 291. The height fills the client exactly, and the spare
  // width is halved: (674 - 388) / 2 = 143.
  EXPECT_EQ(view->ExtentX(), 388);
  EXPECT_EQ(view->ExtentY(), 291);
  EXPECT_EQ(view->OffsetX(), 143);
  EXPECT_EQ(view->OffsetY(), 0);
  EXPECT_FALSE(view->ScrollBarVisible(sbHorizontal));
  EXPECT_FALSE(view->ScrollBarVisible(sbVertical));
  ExpectScreenShowsImage();
  // Every update ends with the view's private message.
  EXPECT_NE(std::find(view->Messages.begin(), view->Messages.end(), int(PW_VIEW_UPDATED)),
            view->Messages.end());
}

TEST_F(ViewWindow, ResizingKeepsTheZoomAndRecentres) {
  ASSERT_TRUE(view->IO()->LoadFromFile(MakeJpeg(400, 300), true));
  view->Fit(true, 0);
  view->Update();
  Pump();
  const double zoom = view->Zoom();
  form->SetBounds(0, 0, 800, 320);
  Pump();
  // 676 + 100 from the anchors; the client area is 2 less for the border.
  EXPECT_EQ(view->Width(), 776);
  EXPECT_EQ(view->ClientWidth(), 774);
  EXPECT_EQ(view->Zoom(), zoom);
  EXPECT_EQ(view->OffsetX(), (774 - 388) / 2);
  ExpectScreenShowsImage();
}

TEST_F(ViewWindow, ZoomingInShowsScrollBarsAndScrollMessagesMoveTheView) {
  view->PWBitmap()->Allocate(400, 300, pw24RGB, -1, 255);
  FillPattern(view->PWBitmap());
  view->Update();
  // 400 x 300 becomes 1600 x 1200, larger than the client both ways, so both bars are needed and
  // each takes its thickness from the other direction.
  view->SetZoom(400);
  Pump();
  ASSERT_TRUE(view->ScrollBarVisible(sbHorizontal));
  ASSERT_TRUE(view->ScrollBarVisible(sbVertical));
  const int sb = GetSystemMetrics(SM_CXVSCROLL);
  EXPECT_EQ(view->ClientWidth(), 674 - sb);
  EXPECT_EQ(view->ClientHeight(), 291 - GetSystemMetrics(SM_CYHSCROLL));
  const TScrollInfo si = view->GetScrollInfo(sbHorizontal);
  EXPECT_EQ(si.Min, 0);
  EXPECT_EQ(si.Max, 65535);
  EXPECT_GE(view->ViewX(), 0);
  EXPECT_LE(view->ViewX(), view->GetMaxViewX());
  view->WMScroll(sbHorizontal, SB_TOP, 0);
  EXPECT_EQ(view->ViewX(), 0);
  // A thumb position counts in units of (client + maximum) / 65535 view pixels.
  view->WMScroll(sbHorizontal, SB_THUMBTRACK, 16384);
  EXPECT_EQ(view->ViewX(), int(16384 * (view->ClientWidth() + view->GetMaxViewX()) / 65535.0));
  view->WMScroll(sbVertical, SB_BOTTOM, 0);
  EXPECT_EQ(view->ViewY(), view->GetMaxViewY());
  // At the end of the range a thumb of Page units rests at Max - Page + 1, the usual scroll bar
  // convention. The tolerance of 1 absorbs rounding into scroll units.
  EXPECT_NEAR(view->GetScrollInfo(sbVertical).Pos,
              view->GetScrollInfo(sbVertical).Max - view->GetScrollInfo(sbVertical).Page + 1, 1);
  Pump();
  ExpectScreenShowsImage();
  // Fitting hides them again.
  view->Fit(true, 0);
  Pump();
  EXPECT_FALSE(view->ScrollBarVisible(sbHorizontal));
  EXPECT_EQ(view->ClientWidth(), 674);
}

TEST_F(ViewWindow, RepaintWithoutChangeOnlyCopiesTheBackBuffer) {
  int renders = 0, paints = 0;
  view->OnDrawBackBuffer = [&](TObject*) { ++renders; };
  view->OnPaint = [&](TObject*) { ++paints; };
  view->PWBitmap()->Allocate(100, 80, pw24RGB, -1, 255);
  FillPattern(view->PWBitmap());
  view->Update();
  Pump();
  ASSERT_GE(paints, 1);
  // Baselines are taken after the pump, so the renders and paints of the initial update are not
  // counted against the steps below.
  const int r0 = renders, p0 = paints;
  view->Invalidate();  // uncovering the window: copy only
  Pump();
  EXPECT_GT(paints, p0);
  EXPECT_EQ(renders, r0);
  // Writing the same background does not update; a new one renders again.
  const int p1 = paints;
  view->SetBackground(clWindow);
  Pump();
  EXPECT_EQ(paints, p1);
  view->SetBackground(clRed);
  Pump();
  EXPECT_GT(renders, r0);
}

TEST_F(ViewWindow, DelayedRepaintCountsDownOnTheViewTimer) {
  view->PWBitmap()->Allocate(100, 80, pw24RGB, -1, 255);
  view->Update();
  view->SetZoom(150);
  // Checked before any events are processed, so the timer has had no chance to lower the count
  // from its starting 4.
  EXPECT_EQ(view->ViewStable(), 4);
  EXPECT_TRUE(view->TimerActive(PW_VIEW_TIMER));
  EXPECT_TRUE(PumpUntil([&] { return view->ViewStable() == 0; }));
  // Waited for separately, since the count reaching 0 and the timer stopping need not be seen at
  // the same moment.
  EXPECT_TRUE(PumpUntil([&] { return !view->TimerActive(PW_VIEW_TIMER); }));
}

TEST_F(ViewWindow, ExceptionsInPaintAreSwallowedAndTheirReasonKept) {
  // Empty at the start, which proves that the text found at the end comes from the handler set
  // here.
  EXPECT_EQ(view->LastPaintError(), "");
  view->OnPaint = [](TObject*) { throw EPWException("paint fault"); };
  view->Update();
  EXPECT_NO_THROW(Pump());
  TGrabbedImage g;
  EXPECT_NO_THROW(GrabControl(view, g, true));
  EXPECT_EQ(view->LastPaintError(), "paint fault");
}

TEST_F(ViewWindow, WindowCreatedLazilyWhenPlacedOnAParentWithAWindow) {
  TPixwellView loose(nullptr);
  EXPECT_FALSE(loose.HandleAllocated());
  loose.SetBounds(0, 0, 120, 90);
  loose.PWBitmap()->Allocate(20, 10, pw24RGB, -1, 255);
  loose.Update();
  // (50 - 20) / 2 = 15: without a window the 120 x 90 bounds do not enter the centring.
  EXPECT_EQ(loose.OffsetX(), 15);  // centred in the 50x50 off-screen area
  loose.SetParent(form.get());
  EXPECT_TRUE(loose.HandleAllocated());
  EXPECT_EQ(loose.ClientWidth(), 118);
  // (118 - 20) / 2 = 49, with 118 being the 120 wide bounds less the border.
  EXPECT_EQ(loose.OffsetX(), 49);  // the geometry follows the window's client area
  // Taking the parent away drops the window and brings back the 50 x 50 area. It also detaches
  // this local view from the form before it goes out of scope.
  loose.SetParent(nullptr);
  EXPECT_FALSE(loose.HandleAllocated());
  EXPECT_EQ(loose.ClientWidth(), 50);
  EXPECT_EQ(loose.OffsetX(), 15);
}

TEST_F(ViewWindow, WheelThroughTheWindowZooms) {
  view->PWBitmap()->Allocate(100, 80, pw24RGB, -1, 255);
  view->Update();
  ASSERT_TRUE(PWSendWheel(view, 120, 0, 50, 50));
  // A positive wheel delta zooms out, here from 100 to 92. The step back is taken from the current
  // zoom, 8 percent of 92 or 7.36 rounded to 7, so the two notches end at 99 and not 100.
  EXPECT_EQ(view->Zoom(), 92);
  ASSERT_TRUE(PWSendWheel(view, -120, 0, 50, 50));
  EXPECT_EQ(view->Zoom(), 99);  // 92 + Round(7.36)
}
