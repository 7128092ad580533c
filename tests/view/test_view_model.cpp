// The single-image view's model: defaults, fit, zoom, scrolling, wheel, gestures, image
// operations, components and the off-screen view on a worker thread.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/pw_controls.h"
#include "io/pw_bitmap_link.h"
#include "view/pw_pixwellview.h"
#include "view_test_util.h"

using namespace viewtest;

namespace {

// Builds a view with no owner or parent, so it never gets a window: w and h set the control size
// that Fit reads, while the client area stays 50x50. Update must follow Allocate so that the view
// takes over the new image size before a test measures anything.
std::unique_ptr<TPixwellView> MakeView(int w, int h, int imgW, int imgH) {
  auto v = std::make_unique<TPixwellView>(nullptr);
  v->SetBounds(0, 0, w, h);
  v->PWBitmap()->Allocate(imgW, imgH, pw24RGB, -1, 255);
  v->Update();
  return v;
}

}  // namespace

TEST(ViewModel, ConstructionDefaults) {
  TPixwellView v(nullptr);
  EXPECT_EQ(v.Zoom(), 100);
  EXPECT_EQ(v.ViewX(), 0);
  EXPECT_EQ(v.ViewY(), 0);
  EXPECT_EQ(v.PWBitmap()->Width(), 1);
  EXPECT_EQ(v.PWBitmap()->Height(), 1);
  EXPECT_EQ(v.PWBitmap()->PixelFormat(), pw24RGB);
  // The view is stored as its IPWBitmapOwner base. The cast yields the address of that base, which
  // can differ from the address of the view object itself.
  EXPECT_EQ(v.PWBitmap()->Owner(), static_cast<IPWBitmapOwner*>(&v));
  EXPECT_FALSE(v.LegacyBitmap());
  EXPECT_EQ(v.Width(), 105);
  EXPECT_EQ(v.Height(), 105);
  EXPECT_EQ(v.Background(), clBtnFace);
  EXPECT_EQ(v.BackgroundStyle(), pwbsSolid);
  EXPECT_EQ(v.BackgroundOuter(), clNone);
  EXPECT_EQ(v.ScrollBars(), ssBoth);
  EXPECT_EQ(v.HighlightColor(), 3488229);
  EXPECT_EQ(v.ZoomFilter(), rfNone);
  EXPECT_TRUE(v.Center());
  EXPECT_EQ(v.DisplayOptions(), pwdoMaintainAROnZoomSelect);
  EXPECT_FALSE(v.TabStop());
  // The border counts on both sides when fitting, so the default 105 pixel control leaves 105 - 2
  // = 103 for the image.
  EXPECT_EQ(v.BorderWidth(), 1);
  ASSERT_NE(v.BackBuffer(), nullptr);
  EXPECT_EQ(v.BackBuffer()->Width(), 10);
  EXPECT_EQ(v.BackBuffer()->Height(), 10);
  EXPECT_EQ(v.BackBuffer()->PixelFormat(), pw24RGB);
  // The back buffer lives in platform storage from the start, although LegacyBitmap is off for the
  // image itself.
  EXPECT_EQ(v.BackBuffer()->Location(), pwTBitmap);
  // No owner, no parent: no window and the 50x50 off-screen area.
  EXPECT_FALSE(v.HandleAllocated());
  // Client size and control size are separate here: scrolling and centring work on this 50x50
  // area, while fitting works on the 105x105 control.
  EXPECT_EQ(v.ClientWidth(), 50);
  EXPECT_EQ(v.ClientHeight(), 50);
  // Gesture and wheel defaults.
  TPWViewerGestures* g = v.Gestures();
  EXPECT_FALSE(g->Pan.Enabled());
  EXPECT_TRUE(g->Pan.Inertia());
  EXPECT_FALSE(g->Pan.SnapValues());
  // The box spans the whole signed 32-bit range, so by default it sets no practical limit on
  // panning.
  EXPECT_EQ(g->Pan.fBoundingBox.Left, -2147483648.0);
  EXPECT_EQ(g->Pan.fBoundingBox.Right, 2147483647.0);
  EXPECT_FALSE(g->Zoom.Enabled());
  EXPECT_TRUE(g->Zoom.SnapValues());
  EXPECT_EQ(g->Zoom.SnapDelta(), 5.0);
  EXPECT_EQ(g->Zoom.Min(), 1.0);
  EXPECT_EQ(g->Zoom.Max(), 8000.0);
  EXPECT_TRUE(g->Zoom.ZoomAtPinch());
  EXPECT_EQ(v.MouseWheelParams()->Action, pwmwZoom);
  EXPECT_EQ(v.MouseWheelParams()->Value, 8);
  // With no action here, Ctrl plus wheel falls back on the plain parameters; WheelParameters shows
  // both paths.
  EXPECT_EQ(v.MouseWheelParamsAlt()->Action, pwmwNone);
  EXPECT_EQ(v.MouseWheelParams()->Variation, pwmwPercentage);
  EXPECT_EQ(v.MouseWheelParams()->ZoomPosition, pwmwCenter);
  EXPECT_FALSE(v.MouseWheelParams()->InvertDirection);
}

// Fit divides the control size less one border pixel per side by the image size: 676 - 2 = 674 and
// 293 - 2 = 291. The smaller quotient wins, so the whole image shows. Working from the 50x50
// client area instead would give 50 for the 100x50 image, not 582.
TEST(ViewModel, FitUsesControlSizeLessBorder) {
  struct Case {
    int imgW, imgH;
    bool stretch;
    double zoom;
  };
  const Case cases[] = {
      {100, 50, true, 582},    // min(674 / 1, 291 / 0.5)
      {100, 50, false, 100},   // small images are not enlarged
      {4000, 3000, true, 9.7}, // min(674 / 40, 291 / 30)
      {4000, 3000, false, 9.7},
  };
  for (const Case& c : cases) {
    auto v = MakeView(676, 293, c.imgW, c.imgH);
    v->Fit(c.stretch, 0);
    // Quotients such as 291 / 30 have no exact binary form, hence the tolerance.
    EXPECT_NEAR(v->Zoom(), c.zoom, 1e-9) << c.imgW << "x" << c.imgH << " stretch " << c.stretch;
  }
}

TEST(ViewModel, AutomaticFitSetsTheIdealZoomWithEitherFlag) {
  // Either flag alone fits in both directions: the flag names no limit at 100.
  struct Case {
    bool shrink, stretch;
    TPWFitMode mode;
    int imgW, imgH, w, h;
    double zoom;
  };
  // The height row tells the modes apart: 103 / 0.5 gives 206, where pwfmBoth would stop at 103
  // because of the width. The last row has neither flag set and must keep the zoom of 100 through
  // Update.
  const Case cases[] = {
      {true, false, pwfmBoth, 100, 50, 105, 105, 103},       // min(103 / 1, 103 / 0.5)
      {false, true, pwfmBoth, 400, 200, 105, 105, 25.75},    // min(103 / 4, 103 / 2)
      {true, false, pwfmBoth, 4000, 3000, 676, 293, 9.7},
      {false, true, pwfmBoth, 100, 50, 676, 293, 582},
      {true, true, pwfmBoth, 100, 50, 676, 293, 582},
      {true, false, pwfmWidth, 400, 200, 105, 105, 25.75},   // 103 / 4
      {false, true, pwfmHeight, 100, 50, 105, 105, 206},     // 103 / 0.5
      {false, false, pwfmBoth, 400, 200, 105, 105, 100},     // no automatic fit
  };
  for (const Case& c : cases) {
    auto v = MakeView(c.w, c.h, c.imgW, c.imgH);
    v->SetFitMode(c.mode);
    v->SetAutoShrink(c.shrink);
    v->SetAutoStretch(c.stretch);
    // No Fit call is made here; the automatic fit has to be in effect once Update returns.
    v->Update();
    EXPECT_NEAR(v->Zoom(), c.zoom, 1e-9) << "shrink " << c.shrink << " stretch " << c.stretch
                                         << " mode " << int(c.mode) << " " << c.imgW << "x"
                                         << c.imgH << " in " << c.w << "x" << c.h;
  }
}

// A side of one pixel makes Fit leave the zoom alone. A new or blanked view holds a 1x1 image, and
// fitting that would otherwise give 291 / 0.01 = 29100 percent.
TEST(ViewModel, FitOnTinyImageChangesNothing) {
  auto v = MakeView(676, 293, 1, 1);
  // A zoom other than the default shows that Fit keeps the current value and does not reset it to
  // 100.
  v->SetZoom(150);
  v->Fit(true, 0);
  EXPECT_EQ(v->Zoom(), 150);
  // One side of a single pixel is enough; the other may be larger.
  auto w = MakeView(676, 293, 1, 40);
  w->Fit(true, 0);
  EXPECT_EQ(w->Zoom(), 100);
}

// With 0 the result is the smaller quotient, 291 / 0.5 = 582. With 1 it moves towards the width's
// 674 / 1 = 674, cutting off part of the height. Only the direction is checked, not an exact
// value.
TEST(ViewModel, IdealZoomWithCroppingFillsTowardsTheLargerZoom) {
  auto v = MakeView(676, 293, 100, 50);
  const double plain = v->GetIdealZoom(0);
  const double full = v->GetIdealZoom(1);
  EXPECT_EQ(plain, 582);
  EXPECT_GE(full, plain);
  EXPECT_GT(full, plain);
}

TEST(ViewModel, ZoomKeepsTheCentreAndClampsTheScrollPosition) {
  // 400x200 at zoom 100 in the 50x50 off-screen area: the image starts at the top-left.
  auto v = MakeView(105, 105, 400, 200);
  v->SetZoom(200);
  EXPECT_EQ(v->Zoom(), 200);
  EXPECT_EQ(v->ViewX(), 25);  // centre pixel 25 stays at the centre: 25 * 2 - 25
  EXPECT_EQ(v->ViewY(), 25);
  EXPECT_GE(v->ViewX(), 0);
  EXPECT_LE(v->ViewX(), v->GetMaxViewX());
  // Zero and negative zooms are ignored, neither clamped to a minimum nor reset to 100, so 200
  // stands.
  v->SetZoom(0);
  v->SetZoom(-5);
  EXPECT_EQ(v->Zoom(), 200);
}

TEST(ViewModel, SetViewXYKeepsMarkedCoordinateAndClamps) {
  auto v = MakeView(105, 105, 400, 200);
  int changes = 0;
  v->OnViewChange = [&](TObject*, int) { ++changes; };
  v->SetViewXY(30, 40);
  EXPECT_EQ(v->ViewX(), 30);
  EXPECT_EQ(v->ViewY(), 40);
  // PW_VIEW_UNCHANGED is a marker, not a position: x stays at 30 and only y moves.
  v->SetViewXY(PW_VIEW_UNCHANGED, 10);
  EXPECT_EQ(v->ViewX(), 30);
  EXPECT_EQ(v->ViewY(), 10);
  // Out-of-range positions are pulled to the nearest end: 100000 becomes the maximum of 351 and
  // -100 becomes 0.
  v->SetViewXY(100000, -100);
  EXPECT_EQ(v->ViewX(), v->GetMaxViewX());
  EXPECT_EQ(v->ViewY(), 0);
  const int before = changes;
  v->SetViewXY(v->ViewX(), 0);  // nothing changes: no notification
  EXPECT_EQ(changes, before);
  // The last pixel stays reachable with scroll bars: one image pixel more than the area.
  EXPECT_EQ(v->GetMaxViewX(), 401 - 50);
  EXPECT_EQ(v->GetMaxViewY(), 201 - 50);
}

// Setters called from code stay silent, so a handler that sets the zoom or position does not
// trigger itself through them. The wheel reports 1 for a zoom change and the scroll message
// reports 0 for a move.
TEST(ViewModel, ViewChangeIsRaisedForUserChangesOnly) {
  auto v = MakeView(105, 105, 400, 200);
  std::vector<int> changes;
  v->OnViewChange = [&](TObject*, int c) { changes.push_back(c); };
  v->SetZoom(150);
  v->SetViewXY(30, 40);
  v->Fit(true, 0);
  EXPECT_TRUE(changes.empty());
  v->SetZoom(100);
  v->DoMouseWheel(0, -120, Point(10, 10));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], 1);
  v->WMScroll(sbHorizontal, SB_LINEDOWN, 0);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1], 0);
  // This does move the view, yet nothing is reported: the mark of a user action must not leak into
  // later calls from code.
  v->SetViewXY(0, 0);  // the user action has ended
  EXPECT_EQ(changes.size(), 2u);
}

// The step is 8 percent of the current zoom, but at least 1: from 100 it is 8, while from 10 it
// would be 0.8 and is raised to 1, giving 9 or 11. A positive delta zooms out.
TEST(ViewModel, WheelStepsByEightPercentAtLeastOne) {
  struct Case {
    double zoom;
    int delta;
    double expected;
  };
  // Only the sign of the delta counts: 360 makes one step to 92 just as 120 does, and 0 is treated
  // like a negative delta and zooms in to 108.
  const Case cases[] = {{100, 120, 92}, {100, -120, 108}, {10, 120, 9}, {10, -120, 11},
                        {100, 0, 108},  {100, 360, 92}};
  for (const Case& c : cases) {
    auto v = MakeView(105, 105, 40, 40);
    v->SetZoom(c.zoom);
    EXPECT_TRUE(v->DoMouseWheel(0, c.delta, Point(10, 10)));
    EXPECT_EQ(v->Zoom(), c.expected) << c.zoom << " " << c.delta;
  }
}

TEST(ViewModel, WheelParameters) {
  auto v = MakeView(105, 105, 40, 40);
  // Inverted, a delta of 120 zooms in to 108 where it would otherwise zoom out to 92.
  v->MouseWheelParams()->InvertDirection = true;
  v->DoMouseWheel(0, 120, Point(0, 0));
  EXPECT_EQ(v->Zoom(), 108);
  v->MouseWheelParams()->InvertDirection = false;
  // Ctrl with the alternative parameters unset uses the plain ones.
  v->SetZoom(100);
  v->DoMouseWheel(ssCtrl, 120, Point(0, 0));
  EXPECT_EQ(v->Zoom(), 92);
  // The alternative ones with an action apply with Ctrl.
  v->SetZoom(100);
  v->MouseWheelParamsAlt()->Action = pwmwZoom;
  v->MouseWheelParamsAlt()->Variation = pwmwAbsolute;
  // An absolute variation adds the value itself and not a percentage of the zoom: 100 + 30 = 130.
  v->MouseWheelParamsAlt()->Value = 30;
  v->DoMouseWheel(ssCtrl, -120, Point(0, 0));
  EXPECT_EQ(v->Zoom(), 130);
  // MaxZoom caps; OnZoomIn may change the value.
  v->SetMaxZoom(135);
  v->DoMouseWheel(ssCtrl, -120, Point(0, 0));
  EXPECT_EQ(v->Zoom(), 135);
  // A maximum of 0 means no cap, which lets the 500 set by the handler below through. The
  // handler's value replaces the computed one.
  v->SetMaxZoom(0);
  v->OnZoomIn = [](TObject*, double& z) { z = 500; };
  v->DoMouseWheel(0, -120, Point(0, 0));
  EXPECT_EQ(v->Zoom(), 500);
  // The platform's own wheel handler may take the message.
  v->OnMouseWheel = [](TObject*, TShiftState, int, TPoint, bool& h) { h = true; };
  v->DoMouseWheel(0, 120, Point(0, 0));
  EXPECT_EQ(v->Zoom(), 500);
}

// The gestures are fed in as events, each starting with a gfBegin event that fixes the reference
// for the ones after it.
TEST(ViewModel, GesturesZoomPanAndExclusion) {
  auto v = MakeView(105, 105, 400, 200);
  TPWViewerGestures* g = v->Gestures();
  g->LayerMove.SetEnabled(true);
  // Panning and moving layers both use a drag, so enabling one switches the other off. Zoom can be
  // enabled alongside Pan.
  g->Pan.SetEnabled(true);
  EXPECT_FALSE(g->LayerMove.Enabled());
  g->Zoom.SetEnabled(true);
  g->Zoom.SetZoomAtPinch(false);

  TGestureEventInfo z;
  z.GestureID = igiZoom;
  z.Flags = gfBegin;
  // The starting distance stands for the current zoom of 100, so a distance of 2000 means 2000 /
  // 1000 * 100 = 200.
  z.Distance = 1000;
  EXPECT_TRUE(v->DoGesture(z));
  z.Flags = 0;
  z.Distance = 2000;
  v->DoGesture(z);
  EXPECT_EQ(v->Zoom(), 200);
  z.Distance = 1030;  // 103 percent: within the snap delta of 100
  v->DoGesture(z);
  EXPECT_EQ(v->Zoom(), 100);
  // 1 / 1000 gives 0.1 percent, below the lowest zoom of 1.
  z.Distance = 1;  // clamped to Min
  v->DoGesture(z);
  EXPECT_EQ(v->Zoom(), 1);

  // Zooming may have moved the image, so zoom and position are put back before the pan is
  // measured.
  v->SetZoom(100);
  v->SetViewXY(0, 0);
  TGestureEventInfo p;
  p.GestureID = igiPan;
  p.Flags = gfBegin;
  p.Location = Point(100, 100);
  v->DoGesture(p);
  p.Flags = 0;
  // The image follows the finger, so the view position moves the opposite way: 100 - 60 = 40 and
  // 100 - 70 = 30.
  p.Location = Point(60, 70);
  v->DoGesture(p);
  EXPECT_EQ(v->ViewX(), 40);
  EXPECT_EQ(v->ViewY(), 30);

  // The gesture event may take over.
  v->OnPixwellGesture = [](TObject*, const TGestureEventInfo&, bool& h) { h = true; };
  // Had the pan gone on, this location would have moved the view to x = 100. DoGesture still
  // returns true, since the handler took the event.
  p.Location = Point(0, 0);
  EXPECT_TRUE(v->DoGesture(p));
  EXPECT_EQ(v->ViewX(), 40);
}

TEST(ViewModel, ClearKeepsSizeAndFillsWithBackground) {
  auto v = MakeView(105, 105, 800, 600);
  FillPattern(v->PWBitmap());
  v->SetBackground(clRed);
  v->Clear();
  EXPECT_EQ(v->PWBitmap()->Width(), 800);
  EXPECT_EQ(v->PWBitmap()->Height(), 600);
  // TRGB lists blue first, so {0, 0, 255} is pure red. The two opposite corners show that the fill
  // reaches the whole image.
  EXPECT_TRUE(SameRGB(PixelAt(v->PWBitmap(), 0, 0), TRGB{0, 0, 255}));
  EXPECT_TRUE(SameRGB(PixelAt(v->PWBitmap(), 799, 599), TRGB{0, 0, 255}));
  EXPECT_FALSE(v->ImageHasContent());  // restored: it had none before
  // A system colour is resolved to its value.
  v->SetBackground(clWindow);
  v->Clear();
  const TRGB w = TColor2TRGB(ColorToRGB(clWindow));
  EXPECT_TRUE(SameRGB(PixelAt(v->PWBitmap(), 5, 5), w));
  v->Blank();
  EXPECT_EQ(v->PWBitmap()->Width(), 1);
  EXPECT_FALSE(v->ImageHasContent());
}

// An edit reported on the bitmap travels through its owner link to the view, which sets the
// content and modified marks and then calls the registered callbacks with 2.
TEST(ViewModel, ImageChangeMarksContentAndCallsCallbacks) {
  auto v = MakeView(105, 105, 20, 20);
  std::vector<int> changes;
  // The returned handle is the only way this test has to unregister the callback, so it is kept
  // until RemoveBitmapChangeEvent.
  void* h = v->RegisterBitmapChangeEvent([&](TObject*, int c) { changes.push_back(c); });
  v->PWBitmap()->UpdateOwner(pwurImageEdited);
  EXPECT_TRUE(v->ImageHasContent());
  EXPECT_TRUE(v->Modified());
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), 2);
  v->RemoveBitmapChangeEvent(h);
  v->ImageChange(0);
  // The count of 1 covers both calls: the edit was reported once, and ImageChange after the
  // removal reached no callback.
  EXPECT_EQ(changes.size(), 1u);
}

TEST(ViewModel, DestroyCallsBitmapChangeCallbacksOnceWithOne) {
  // Declared outside the block because the callback writes to it while the view is being
  // destroyed.
  std::vector<int> changes;
  {
    auto v = MakeView(105, 105, 20, 20);
    v->RegisterBitmapChangeEvent([&](TObject*, int c) { changes.push_back(c); });
  }
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], 1);
}

TEST(ViewModel, RemoveAlphaChannelMergesOntoBackground) {
  auto v = MakeView(105, 105, 4, 4);
  v->PWBitmap()->Fill(static_cast<double>(clBlack));
  TPWBitmap* a = v->PWBitmap()->AlphaChannel();
  // Alpha 0 makes every pixel fully transparent; at one byte per pixel a row of this image takes 4
  // bytes.
  for (int y = 0; y < 4; ++y) std::memset(a->GetScanline(y), 0, 4);
  // The rows were written directly in memory, which cannot update the channel's own flag, so it is
  // cleared by hand.
  a->SetFull(false);
  v->SetBackground(clWhite);
  v->RemoveAlphaChannel(true);
  EXPECT_FALSE(v->PWBitmap()->HasAlphaChannel());
  // Black at alpha 0 over white gives pure white. Merely dropping the channel would have left the
  // pixel black.
  EXPECT_TRUE(SameRGB(PixelAt(v->PWBitmap(), 2, 2), TRGB{255, 255, 255}));
}

TEST(ViewModel, LegacyBitmapMovesToPlatformStorageAndBack) {
  std::vector<int> changes;  // outlives the view, whose destruction reports change 1
  auto v = MakeView(105, 105, 30, 20);
  v->RegisterBitmapChangeEvent([&](TObject*, int c) { changes.push_back(c); });
  // Asking for the platform bitmap is itself what turns the legacy mode on; no setter was called
  // before.
  TBitmap* b = v->Bitmap();
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(v->LegacyBitmap());
  EXPECT_EQ(v->PWBitmap()->Location(), pwTBitmap);
  EXPECT_EQ(b->Width(), 30);
  // The platform bitmap handed out stays the same object while the image is reallocated.
  EXPECT_TRUE(v->PWBitmap()->TBitmapEncapsulated());
  ASSERT_TRUE(v->PWBitmap()->Allocate(30, 20, pw24RGB, -1, 255));
  EXPECT_EQ(v->PWBitmap()->VclBitmap(), b);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), 0);
  // Changes made through the platform bitmap are picked up by Update.
  b->SetSize(50, 40);
  v->Update();
  EXPECT_EQ(v->PWBitmap()->Width(), 50);
  EXPECT_EQ(v->LayersRect().Width(), 50);
  // Leaving the legacy mode moves the image back out of platform storage and keeps its current
  // size of 50. The pointer b is not used from here on.
  v->SetLegacyBitmap(false);
  EXPECT_FALSE(v->LegacyBitmap());
  EXPECT_FALSE(v->PWBitmap()->TBitmapEncapsulated());
  EXPECT_NE(v->PWBitmap()->Location(), pwTBitmap);
  EXPECT_EQ(v->PWBitmap()->Width(), 50);
}

TEST(ViewModel, IOIsCreatedOnceAndAttached) {
  auto v = MakeView(105, 105, 30, 20);
  TPixwellIO* io = v->IO();
  // The first call creates the component and later calls return the same one. The view owns it, so
  // it must not be deleted by the caller.
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(v->IO(), io);
  EXPECT_EQ(io->Owner(), v.get());
  EXPECT_EQ(io->AttachedPixwell(), static_cast<IPWIOOwner*>(v.get()));
  EXPECT_EQ(io->IEBitmap(), v->PWBitmap());
  // The view's own bitmap can make its parameters from the start.
  EXPECT_EQ(v->PWBitmap()->IOLink(), &PWIOBitmapLink());
  ASSERT_NE(v->PWBitmap()->Params(), nullptr);
  EXPECT_EQ(v->PWBitmap()->Params()->Width(), 30);
}

// While its owner is loading, a view that gets bounds makes a white image of that size. This is
// not an edit, so the bitmap stays unmodified.
TEST(ViewModel, BoundsWhileLoadingGiveAWhiteImage) {
  TComponent owner(nullptr);
  owner.BeginLoading();
  // No delete follows, because the owner passed here frees the view.
  auto* v = new TPixwellView(&owner);
  v->SetBounds(0, 0, 676, 293);
  owner.EndLoading();
  EXPECT_EQ(v->PWBitmap()->Width(), 676);
  EXPECT_EQ(v->PWBitmap()->Height(), 293);
  EXPECT_TRUE(SameRGB(PixelAt(v->PWBitmap(), 600, 200), TRGB{255, 255, 255}));
  EXPECT_FALSE(v->PWBitmap()->Modified());
  // After loading, bounds keep the image.
  v->SetBounds(0, 0, 300, 200);
  EXPECT_EQ(v->PWBitmap()->Width(), 676);
}

TEST(ViewModel, OffScreenViewOnWorkerThread) {
  // The flags start at the opposite of what is expected, so a value the worker never wrote would
  // fail the checks.
  bool gui = true, handle = true, timer = true;
  int cw = 0, ch = 0, w = 0;
  double zoom = 0;
  std::thread t([&] {
    TPWBitmap src(300, 200, clBlue, 255);
    auto v = std::make_unique<TPixwellView>(nullptr);
    v->SetBackground(clWhite);
    v->PWBitmap()->AssignEx(&src, false);
    v->Update();
    v->SetZoom(50);
    gui = PWIsGuiThread();
    handle = v->HandleAllocated();
    timer = v->TimerActive(PW_VIEW_TIMER);
    cw = v->ClientWidth();
    ch = v->ClientHeight();
    w = v->ZoomedWidth();
    zoom = v->Zoom();
    v->RemoveAlphaChannel(true);
  });
  // The checks read plain variables written by the worker, so they must come after the join.
  t.join();
  EXPECT_FALSE(gui);
  EXPECT_FALSE(handle);
  EXPECT_FALSE(timer);
  EXPECT_EQ(cw, 50);
  EXPECT_EQ(ch, 50);
  // 300 pixels at 50 percent are 150.
  EXPECT_EQ(w, 150);
  EXPECT_EQ(zoom, 50);
}

TEST(ViewModel, ProcIsCreatedOnceAndWorksOnTheViewsBitmap) {
  auto v = MakeView(105, 105, 40, 30);
  TPixwellProc* p = v->Proc();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(v->Proc(), p);
  EXPECT_EQ(p->Owner(), v.get());
  EXPECT_EQ(p->WorkBitmap(), v->PWBitmap());
  // The shadow needs room beside the image, so the bitmap grows beyond its 40 pixels.
  p->AddSoftShadow(2, 3, pwspBottomRight, true, clBlack, 100, 0);
  EXPECT_GT(v->PWBitmap()->Width(), 40);
  // The bitmap told its owning view, which followed the new size.
  EXPECT_EQ(v->LayersRect().Width(), v->PWBitmap()->Width());
}

namespace {
// The smallest concrete view: the base's own defaults show.
struct BareView : TPWView {
  // The flag passed on to TPWView selects the defaults under test; the overrides are stubs that
  // only make the class instantiable.
  BareView(bool multi) : TPWView(nullptr, multi) {}
  double Zoom() const override { return 100; }
  void SetZoom(double) override {}
  int ViewX() const override { return 0; }
  void SetViewX(int) override {}
  int ViewY() const override { return 0; }
  void SetViewY(int) override {}
  bool MouseWheelHandling(TShiftState, int, TPoint) override { return false; }
};
}  // namespace

// A single-image view zooms with the plain wheel, while a multi view scrolls vertically and keeps
// zoom for the alternative parameters.
TEST(ViewModel, WheelDefaultsDependOnTheKindOfView) {
  BareView single(false), multi(true);
  EXPECT_EQ(single.MouseWheelParams()->Action, pwmwZoom);
  EXPECT_EQ(single.MouseWheelParamsAlt()->Action, pwmwNone);
  EXPECT_EQ(multi.MouseWheelParams()->Action, pwmwVScroll);
  EXPECT_EQ(multi.MouseWheelParamsAlt()->Action, pwmwZoom);
  EXPECT_EQ(multi.HScrollBarParams()->LineStep, -1);
  EXPECT_EQ(multi.VScrollBarParams()->PageStep, -1);
  EXPECT_TRUE(multi.VScrollBarParams()->Tracking);
  // Locks: UnlockUpdate/UnlockPaint count down to zero and not below.
  single.LockUpdate();
  single.LockUpdate();
  EXPECT_EQ(single.UnlockUpdate(), 1);
  EXPECT_EQ(single.UnlockUpdate(), 0);
  EXPECT_EQ(single.UnlockUpdate(), 0);
  single.LockPaint();
  EXPECT_EQ(single.NPUnlockPaint(), 0);
}
