// Lifetimes the window and the workers rely on: views freed with messages, timers or loads
// still pending, an I/O component that outlives its view, and windowless views used by many
// worker threads at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/pw_jpeg_fixtures.h"
#include "platform/pw_controls.h"
#include "platform/pw_system.h"
#include "view/pw_pixwellview.h"
#include "view_test_util.h"

using namespace viewtest;

namespace {

void PumpFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    Application()->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  Application()->ProcessMessages();
}

// A form with a shown view whose update message (8025), delayed-repaint timer and two I/O
// messages are all pending; Delivered counts the finish notification that reaches the view.
struct TPendingForm {
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  TPixwellView* View = nullptr;
  int Delivered = 0;
  TPendingForm() {
    Form->SetBounds(0, 0, 300, 200);
    View = new TPixwellView(Form.get());
    View->SetBounds(0, 0, 200, 150);
    View->SetParent(Form.get());
    Form->Show();
    Application()->ProcessMessages();
    View->PWBitmap()->Allocate(400, 300, clRed, 255);
    View->Update();  // posts 8025
    View->SetZoom(150);  // arms the 210 ms view timer
    View->PostMessage(PW_IO_UPDATE, 0, 0);
    View->IO()->OnFinishWork = [this](TObject*) { ++Delivered; };
    View->PostMessage(PW_IO_FINISHWORK, 0, 0);
  }
};

TEST(ViewLifetime, FreeingWithPendingMessagesAndTimerTouchesNothingFreed) {
  {  // kept, the view gets what was posted to it
    TPendingForm f;
    EXPECT_TRUE(f.View->TimerActive(PW_VIEW_TIMER));
    PumpFor(20);
    EXPECT_EQ(f.Delivered, 1);
  }
  {  // the view alone goes away, its form stays
    TPendingForm f;
    EXPECT_TRUE(f.View->TimerActive(PW_VIEW_TIMER));
    delete f.View;
    PumpFor(300);
    EXPECT_EQ(f.Form->ControlCount(), 0);
    EXPECT_EQ(f.Delivered, 0);
  }
  {  // the form goes away with the view it owns
    TPendingForm f;
    EXPECT_TRUE(f.View->TimerActive(PW_VIEW_TIMER));
    f.Form.reset();
    PumpFor(300);
    EXPECT_EQ(f.Delivered, 0);
  }
  {  // the form is closed first, then freed
    TPendingForm f;
    f.Form->Close();
    Application()->ProcessMessages();
    const int delivered = f.Delivered;  // the view still lives: whatever arrived, arrived here
    f.View->Update();
    f.View->PostMessage(PW_IO_FINISHWORK, 0, 0);
    f.Form.reset();
    PumpFor(300);
    EXPECT_EQ(f.Delivered, delivered);
  }
}

std::string WriteJpeg(int w, int h) {
  const std::string path =
      GetTempFolder() + "pw_view_lifetime_" + std::to_string(getpid()) + "_" + std::to_string(w) + ".jpg";
  pwtest::TJpegFixtureOptions o;
  o.Width = w;
  o.Height = h;
  EXPECT_TRUE(pwtest::WriteJpegFile(path, o));
  return path;
}

TEST(ViewLifetime, ViewFreedWhileItsOwnIOLoadsAsynchronously) {
  const std::string path = WriteJpeg(1200, 900);
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<bool> loadedOnItsThread{false};
  for (int i = 0; i < 5; ++i) {
    TPendingForm f;
    std::atomic<int> changes{0};
    f.View->PWBitmap()->OnChanged = [&](TObject*) {
      ++changes;
      if (std::this_thread::get_id() != ui) loadedOnItsThread = true;
    };
    f.View->IO()->SetAsyncMode(true);
    EXPECT_TRUE(f.View->IO()->LoadFromFile(path, false));
    delete f.View;  // waits for the load before its window and bitmap go
    const int atDelete = changes.load();
    EXPECT_GT(atDelete, 0) << "the load had not even allocated when the view went";
    PumpFor(20);
    EXPECT_EQ(changes.load(), atDelete) << "something wrote into the freed bitmap";
    EXPECT_EQ(f.Delivered, 0);
    EXPECT_EQ(f.Form->ControlCount(), 0);
  }
  EXPECT_TRUE(loadedOnItsThread);
  DeleteFile(path);
}

// A load that raises counts as failed, as the demo's callers treat it.
bool LoadSucceeds(TPixwellIO& IO, const std::string& Path) {
  try {
    return IO.LoadFromFile(Path, false);
  } catch (const EPWException&) {
    return false;
  }
}

TEST(ViewLifetime, AnAttachedIOOutlivesItsView) {
  const std::string path = WriteJpeg(64, 48);
  auto io = std::make_unique<TPixwellIO>(nullptr);
  {
    auto view = std::make_unique<TPixwellView>(nullptr);
    io->SetAttachedPixwell(view.get());
    ASSERT_TRUE(io->LoadFromFile(path, false));
    EXPECT_EQ(view->PWBitmap()->Width(), 64);
  }
  EXPECT_EQ(io->AttachedPixwell(), nullptr);
  EXPECT_EQ(io->AttachedPWBitmap(), nullptr);
  // Without a target the component fails clearly instead of writing into the freed bitmap.
  EXPECT_FALSE(LoadSucceeds(*io, path));
  io.reset();
  DeleteFile(path);
}

// A component that is not the view's own but loads into it on its thread: the view waits for the
// load before its bitmap goes, and the component is left without a target.
TEST(ViewLifetime, ViewFreedWhileAnotherAttachedIOLoadsIntoIt) {
  const std::string path = WriteJpeg(2000, 1500);
  for (int delayMs = 0; delayMs < 5; ++delayMs) {
    auto io = std::make_unique<TPixwellIO>(nullptr);
    auto view = std::make_unique<TPixwellView>(nullptr);
    std::atomic<int> finished{0};
    io->OnFinishWork = [&finished](TObject*) { ++finished; };  // called on the load's thread here
    io->SetAttachedPixwell(view.get());
    io->SetAsyncMode(true);
    EXPECT_TRUE(io->LoadFromFile(path, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));  // let the decoder start
    view.reset();
    EXPECT_EQ(finished.load(), 1) << "the view went before the load into it had ended";
    EXPECT_EQ(io->AttachedPWBitmap(), nullptr);
    EXPECT_FALSE(LoadSucceeds(*io, path));
    io.reset();
    EXPECT_EQ(finished.load(), 1);
  }
  DeleteFile(path);
}

// Each worker owns its windowless view: no window, no timer, no lock, and results identical to
// the same work done on one thread.
TEST(ViewLifetime, WindowlessViewsOnEightWorkersAtOnce) {
  auto work = [](int seed, std::vector<uint8_t>& out, double& zoom, bool& windowless) {
    TPWBitmap src(240 + seed * 7, 160 + seed * 3, pw24RGB, -1, 255);
    FillPattern(&src);
    auto v = std::make_unique<TPixwellView>(nullptr);
    v->SetBackground(clBtnFace);
    v->PWBitmap()->AssignEx(&src, false);
    v->Update();
    v->Fit(true, 0);
    v->Update();
    TPWBitmap buffer(v->ClientWidth(), v->ClientHeight(), pw24RGB, -1, 255);
    for (int k = 0; k < 20; ++k) {
      v->SetZoom(k % 2 ? 300 : 40);
      v->SetViewXY(k * 5, k * 3);
      v->PaintToEx(&buffer, nullptr, true, true);
    }
    v->Fit(true, 0);
    v->PaintToEx(&buffer, nullptr, true, true);
    zoom = v->Zoom();
    windowless = !v->HandleAllocated() && !v->TimerActive(PW_VIEW_TIMER);
    out.clear();
    for (int y = 0; y < buffer.Height(); ++y)
      out.insert(out.end(), buffer.GetScanline(y), buffer.GetScanline(y) + 3 * buffer.Width());
  };
  constexpr int kThreads = 8;
  std::vector<std::vector<uint8_t>> parallel(kThreads), serial(kThreads);
  std::vector<double> zooms(kThreads), serialZooms(kThreads);
  bool windowless[kThreads] = {};
  bool dummy = false;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      work(i, parallel[i], zooms[i], windowless[i]);
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) work(i, serial[i], serialZooms[i], dummy);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(windowless[i]);
    EXPECT_EQ(zooms[i], serialZooms[i]);
    EXPECT_EQ(parallel[i], serial[i]) << "thread " << i;
  }
}

}  // namespace

namespace {

// The window's view keeps its bitmap in platform storage; the commands replace the image in
// every size and format, and the view re-wraps the platform bitmap at each update.
TEST(ViewLifetime, LegacyBitmapFollowsEveryReplacement) {
  auto v = std::make_unique<TPixwellView>(nullptr);
  v->SetDisplayOptions(pwdoPaintWhenOffScreen);
  v->SetBounds(0, 0, 120, 90);
  v->SetLegacyBitmap(true);
  // The formats the platform storage holds (the others it refuses).
  const TPWPixelFormat formats[] = {pw24RGB, pw8g, pw1g, pw32RGB, pw8p, pw24RGB};
  int size = 30;
  for (TPWPixelFormat f : formats) {
    TPWBitmap src(size, size / 2 + 1, f, -1, 255);
    v->PWBitmap()->Assign(&src);
    v->Update();
    ASSERT_EQ(v->LayersRect().Width(), size);
    TPWBitmap buffer(120, 90, pw24RGB, -1, 255);
    v->PaintToEx(&buffer, nullptr, true, true);
    v->PWBitmap()->Allocate(size + 3, size, f, -1, 255);
    v->Update();
    EXPECT_EQ(v->LayersRect().Width(), size + 3);
    if (v->Bitmap()) {
      EXPECT_EQ(v->Bitmap()->Width(), v->PWBitmap()->Width());
    }
    size += 17;
  }
  v->SetLegacyBitmap(false);
  v->SetLegacyBitmap(true);
  v->Blank();
  EXPECT_EQ(v->PWBitmap()->Width(), 1);
}

}  // namespace
