// The platform's controls: ownership, windows created lazily, anchors and alignment, scroll
// bars, timers, posted messages, metrics.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "common/pw_gui_environment.h"
#include "platform/pw_controls.h"
#include "platform/pw_thread.h"
#include "platform/testsupport/pw_testhooks.h"

namespace {

struct Probe : TCustomControl {
  using TCustomControl::TCustomControl;
  void WMMessage(int Msg, intptr_t W, intptr_t L) override { Messages.push_back({Msg, W, L}); }
  void WMTimer(int Id) override { ++Ticks[Id & 1]; }
  void Resize() override {
    ++Resizes;
    TCustomControl::Resize();
  }
  void Paint() override {
    ++Paints;
    Canvas()->FillRect(ClientRect(), clRed);
  }
  struct Msg {
    int M;
    intptr_t W, L;
  };
  std::vector<Msg> Messages;
  int Ticks[2] = {0, 0};
  int Resizes = 0;
  int Paints = 0;
};

struct Watcher : TComponent {
  using TComponent::TComponent;
  void Notification(TComponent* C, TOperation Op) override {
    if (Op == opRemove) Gone = C;
    TComponent::Notification(C, Op);
  }
  TComponent* Gone = nullptr;
};

void Pump(int ms = 0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    Application()->ProcessMessages();
    if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
}

// A 120 x 90 probe on FORM, shown.
Probe* ShownProbe(TForm& Form) {
  Form.SetBounds(0, 0, 300, 200);
  auto* p = new Probe(&Form);
  p->SetBounds(0, 0, 120, 90);
  p->SetParent(&Form);
  Form.Show();
  return p;
}

}  // namespace

TEST(Controls, OwnerFreesWhatItOwnsAndNotifies) {
  Watcher w(nullptr);
  auto* owner = new TComponent(nullptr);
  auto* child = new TComponent(owner);
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(child->Owner(), owner);
  child->FreeNotification(&w);
  delete owner;  // frees child too
  EXPECT_EQ(w.Gone, child);
  // A component freed by someone else leaves its owner's list.
  TComponent o2(nullptr);
  auto* c2 = new TComponent(&o2);
  delete c2;
  EXPECT_EQ(o2.ComponentCount(), 0);
}

TEST(Controls, NoWindowWithoutAParentWindow) {
  Probe p(nullptr);
  p.SetBounds(0, 0, 100, 80);
  EXPECT_FALSE(p.HandleAllocated());
  EXPECT_FALSE(p.PostMessage(9000, 1, 2));
  EXPECT_FALSE(p.SetTimer(1, 10));
  // The model works without a window.
  p.SetBorderWidth(2);
  p.ShowScrollBar(sbVertical, true);
  EXPECT_EQ(p.ClientWidth(), 100 - 4 - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(p.ClientHeight(), 76);
}

TEST(Controls, NothingIsCreatedOnAWorkerThread) {
  bool gui = true, handle = true, posted = true;
  std::thread t([&] {
    TForm f(nullptr);  // a form off the UI thread gets no window either
    Probe p(nullptr);
    p.SetParent(&f);
    gui = PWIsGuiThread();
    handle = f.HandleAllocated() || p.HandleAllocated();
    posted = p.PostMessage(1, 0, 0);
  });
  t.join();
  EXPECT_FALSE(gui);
  EXPECT_FALSE(handle);
  EXPECT_FALSE(posted);
  EXPECT_TRUE(PWIsGuiThread());
}

TEST(Controls, AnchorsAndAlignFollowTheParent) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* all = new Probe(&form);
  all->SetBounds(10, 20, 100, 50);
  all->SetParent(&form);
  all->SetAnchors(akLeft | akTop | akRight | akBottom);
  auto* right = new Probe(&form);
  right->SetBounds(300, 10, 50, 20);
  right->SetParent(&form);
  right->SetAnchors(akRight | akTop);
  auto* bottom = new Probe(&form);
  bottom->SetParent(&form);
  bottom->SetHeight(30);
  bottom->SetAlign(alBottom);
  EXPECT_EQ(bottom->Top(), 270);
  EXPECT_EQ(bottom->Width(), 400);
  form.SetBounds(0, 0, 500, 350);
  EXPECT_EQ(all->Width(), 200);
  EXPECT_EQ(all->Height(), 100);
  EXPECT_EQ(all->Left(), 10);
  EXPECT_EQ(right->Left(), 400);
  EXPECT_EQ(right->Width(), 50);
  EXPECT_EQ(bottom->Top(), 320);
  EXPECT_EQ(bottom->Width(), 500);
  EXPECT_GE(all->Resizes, 1);
}

TEST(Controls, ScrollBarsChangeTheClientAreaAndClampTheirInfo) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* p = new Probe(&form);
  p->SetBounds(0, 0, 200, 100);
  p->SetParent(&form);
  ASSERT_TRUE(p->HandleAllocated());
  const int before = p->Resizes;
  p->ShowScrollBar(sbHorizontal, true);
  EXPECT_EQ(p->ClientHeight(), 100 - GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_GT(p->Resizes, before);
  p->SetScrollInfo(sbHorizontal, TScrollInfo{0, 100, 30, 95});
  EXPECT_EQ(p->GetScrollInfo(sbHorizontal).Pos, 71);  // Max - Page + 1
  p->SetScrollPos(sbHorizontal, -4);
  EXPECT_EQ(p->GetScrollInfo(sbHorizontal).Pos, 0);
  p->EnableScrollBar(sbHorizontal, false);
  EXPECT_FALSE(p->ScrollBarEnabled(sbHorizontal));
}

TEST(Controls, PostedMessagesTimersAndPaintArriveOnTheUIThread) {
  TForm form(nullptr);
  Probe* p = ShownProbe(form);
  ASSERT_TRUE(p->PostMessage(8025, 7, -3));
  EXPECT_TRUE(p->Messages.empty());  // posted, not sent
  Pump();
  ASSERT_EQ(p->Messages.size(), 1u);
  EXPECT_EQ(p->Messages[0].M, 8025);
  EXPECT_EQ(p->Messages[0].W, 7);
  EXPECT_EQ(p->Messages[0].L, -3);
  ASSERT_TRUE(p->SetTimer(1, 20));
  EXPECT_TRUE(p->TimerActive(1));
  for (int i = 0; i < 1000 && p->Ticks[1] < 2; ++i) Pump(10);
  EXPECT_GE(p->Ticks[1], 2);
  p->KillTimer(1);
  EXPECT_FALSE(p->TimerActive(1));
  p->Invalidate();
  Pump();
  EXPECT_GE(p->Paints, 1);
  TGrabbedImage g;
  ASSERT_TRUE(GrabControl(p, g, true));
  EXPECT_EQ(g.Width, 120);
  EXPECT_EQ(g.Pixel(60, 45), clRed);
}

// Repaint requests within the pacing interval of the last paint wait and are joined into one
// paint; Update paints at once, and an interval of 0 lets them through again. The interval is
// long enough that no paint can be due by the clock while the test runs.
TEST(Controls, PacedRepaintsJoinUntilTheIntervalIsOver) {
  TForm form(nullptr);
  Probe* p = ShownProbe(form);
  Pump(50);
  p->SetPaintInterval(60000);
  p->Invalidate();
  Pump();
  const int painted = p->Paints;
  for (int i = 0; i < 5; ++i) {
    p->Invalidate();
    p->InvalidateRect(TRect{0, 0, 10, 10});
    Pump();
  }
  EXPECT_EQ(p->Paints, painted);  // all waiting
  p->Update();
  EXPECT_EQ(p->Paints, painted + 1);
  p->Invalidate();
  Pump();
  EXPECT_EQ(p->Paints, painted + 1);
  p->SetPaintInterval(0);  // what waits goes out
  Pump();
  EXPECT_EQ(p->Paints, painted + 2);
  p->Invalidate();
  Pump();
  EXPECT_EQ(p->Paints, painted + 3);
}

TEST(Controls, SystemMetricsAndScreen) {
  EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CYBORDER), 1);
  EXPECT_GT(GetSystemMetrics(SM_CXVSCROLL), 0);
  EXPECT_GT(GetSystemMetrics(SM_CYHSCROLL), 0);
  EXPECT_GT(GetSystemMetrics(SM_CXEDGE), 0);
  EXPECT_GT(ScreenColorDepth(), 0);
  EXPECT_GT(ScreenPixelsPerInch(), 0);
}

TEST(Controls, KeyStateHook) {
  SetKeyStateHook([](int vk) -> int16_t { return vk == VK_CONTROL ? int16_t(0x8001) : 0; });
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  SetKeyStateHook(nullptr);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

namespace {

struct InputProbe : TCustomControl {
  using TCustomControl::TCustomControl;
  void KeyDown(uint16_t& Key, TShiftState Shift) override { Keys.push_back({Key, Shift, true}); }
  void KeyUp(uint16_t& Key, TShiftState Shift) override { Keys.push_back({Key, Shift, false}); }
  void MouseDown(TMouseButton B, TShiftState S, int X, int Y) override { Mouse.push_back({0, B, S, X, Y}); }
  void MouseUp(TMouseButton B, TShiftState S, int X, int Y) override { Mouse.push_back({1, B, S, X, Y}); }
  void MouseMove(TShiftState S, int X, int Y) override { Mouse.push_back({2, mbLeft, S, X, Y}); }
  void DblClick() override { ++DblClicks; }
  bool WantsSpecialKey(int Key) const override { return WantTab && Key == VK_TAB; }
  bool WantTab = false;
  bool DoMouseWheel(TShiftState S, int Delta, TPoint P) override {
    Wheel.push_back({Delta, S, P.X, P.Y});
    return true;
  }
  struct K {
    uint16_t Key;
    TShiftState Shift;
    bool Down;
  };
  struct M {
    int Kind;
    TMouseButton Button;
    TShiftState Shift;
    int X, Y;
  };
  struct W {
    int Delta;
    TShiftState Shift;
    int X, Y;
  };
  std::vector<K> Keys;
  std::vector<M> Mouse;
  std::vector<W> Wheel;
  int DblClicks = 0;
};

}  // namespace

TEST(Controls, WindowEventsReachTheHandlersWithPlatformCodes) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* p = new InputProbe(&form);
  p->SetBounds(0, 0, 120, 90);
  p->SetParent(&form);
  form.Show();
  const int keys[] = {VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN,
                      VK_OEM_PLUS, VK_OEM_MINUS, '0', '7', 'A', 'Z', VK_F2, VK_ADD, VK_SUBTRACT,
                      VK_RETURN, VK_ESCAPE, VK_DELETE};
  for (int k : keys) {
    p->Keys.clear();
    ASSERT_TRUE(PWSendKey(p, k, ssShift, true));
    ASSERT_TRUE(PWSendKey(p, k, 0, false));
    ASSERT_EQ(p->Keys.size(), 2u) << k;
    EXPECT_EQ(p->Keys[0].Key, k);
    EXPECT_EQ(p->Keys[0].Shift, ssShift);
    EXPECT_TRUE(p->Keys[0].Down);
    EXPECT_EQ(p->Keys[1].Key, k);
    EXPECT_FALSE(p->Keys[1].Down);
  }
  EXPECT_FALSE(PWSendKey(p, 0xFF, 0, true));
  // Tab moves the focus to the next control unless the control's special-key query claims it.
  auto* next = new InputProbe(&form);
  next->SetBounds(150, 0, 50, 50);
  next->SetParent(&form);
  next->SetTabStop(true);
  p->SetTabStop(true);
  p->Keys.clear();
  PWSendKey(p, VK_TAB, 0, true);
  EXPECT_TRUE(p->Keys.empty());
  p->Keys.clear();
  p->WantTab = true;
  ASSERT_TRUE(PWSendKey(p, VK_TAB, ssShift, true));
  ASSERT_EQ(p->Keys.size(), 1u);
  EXPECT_EQ(p->Keys[0].Key, VK_TAB);
  EXPECT_TRUE(p->Keys[0].Down);

  ASSERT_TRUE(PWSendMouse(p, pwmaPress, mbLeft, ssCtrl, 5, 6));
  ASSERT_TRUE(PWSendMouse(p, pwmaMove, mbLeft, ssLeft | ssAlt, 7, 8));
  ASSERT_TRUE(PWSendMouse(p, pwmaRelease, mbRight, 0, 9, 10));
  ASSERT_EQ(p->Mouse.size(), 3u);
  EXPECT_EQ(p->Mouse[0].Kind, 0);
  EXPECT_EQ(p->Mouse[0].Button, mbLeft);
  EXPECT_EQ(p->Mouse[0].Shift, ssCtrl | ssLeft);
  EXPECT_EQ(p->Mouse[0].X, 5);
  EXPECT_EQ(p->Mouse[0].Y, 6);
  EXPECT_EQ(p->Mouse[1].Kind, 2);
  EXPECT_EQ(p->Mouse[1].Shift, ssLeft | ssAlt);
  EXPECT_EQ(p->Mouse[2].Kind, 1);
  EXPECT_EQ(p->Mouse[2].Button, mbRight);
  ASSERT_TRUE(PWSendMouse(p, pwmaDoubleClick, mbLeft, 0, 1, 1));
  EXPECT_EQ(p->DblClicks, 1);
  EXPECT_EQ(p->Mouse.back().Shift & ssDouble, ssDouble);

  ASSERT_TRUE(PWSendWheel(p, -240, ssCtrl, 20, 30));
  ASSERT_EQ(p->Wheel.size(), 1u);
  EXPECT_EQ(p->Wheel[0].Delta, -240);
  EXPECT_EQ(p->Wheel[0].Shift & ssCtrl, ssCtrl);
  EXPECT_EQ(p->Wheel[0].X, 20);
  EXPECT_EQ(p->Wheel[0].Y, 30);

  InputProbe loose(nullptr);
  EXPECT_FALSE(PWSendWheel(&loose, 120, 0, 0, 0));
}

namespace {

// A control whose worker posts to it without pause, as an I/O thread posts to its view; like
// the view, the control waits for its worker before it goes.
struct PostedFromWorker : Probe {
  using Probe::Probe;
  ~PostedFromWorker() override { StopPosting(); }
  void StartPosting() {
    Stop = false;
    Worker = std::thread([this] {
      while (!Stop) (PostMessage(8024, 1, 2) ? Posted : Refused)++;
    });
  }
  // Waits until the worker has seen its posts refused (the window is gone), then ends it.
  void StopPosting(bool ExpectRefusal = true) {
    if (!Worker.joinable()) return;
    const int before = Refused;
    for (int i = 0; ExpectRefusal && Refused == before && i < 5000; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Stop = true;
    Worker.join();
    RefusedAtEnd = Refused > before;
  }
  void WaitForPosts(int Count) {
    for (int start = Posted; Posted - start < Count;) std::this_thread::yield();
  }
  std::thread Worker;
  std::atomic<bool> Stop{false};
  std::atomic<int> Posted{0}, Refused{0};
  bool RefusedAtEnd = false;
};

}  // namespace

TEST(Controls, PostingFromAWorkerIsSafeWhileTheWindowIsDestroyed) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  PostedFromWorker p(nullptr);
  p.SetBounds(0, 0, 100, 80);
  p.SetParent(&form);
  form.Show();
  Pump();
  for (int round = 0; round < 3; ++round) {
    p.StartPosting();
    p.WaitForPosts(50);
    p.SetParent(nullptr);  // the window goes while the worker posts
    EXPECT_FALSE(p.HandleAllocated());
    p.StopPosting();
    EXPECT_TRUE(p.RefusedAtEnd);
    Pump();
    // Only what was posted to the living window arrives, on this thread.
    EXPECT_LE(p.Messages.size(), static_cast<size_t>(p.Posted));
    p.Messages.clear();
    p.SetParent(&form);  // a new window takes posts again
    ASSERT_TRUE(p.PostMessage(8026, 3, 4));
    Pump();
    ASSERT_FALSE(p.Messages.empty());
    EXPECT_EQ(p.Messages.back().M, 8026);
  }
}

namespace {

// What a freed control's worker saw, kept where the test can read it after the control went.
struct TPostsAtFree {
  std::atomic<int> Delivered{0};  // messages that reached the control, also after its free
  int DeliveredAtFree = -1;
  int Posted = 0;
  bool RefusedAtEnd = false;
};

struct FreedWhilePosting : PostedFromWorker {
  FreedWhilePosting(TComponent* Owner, TPostsAtFree* Outcome)
      : PostedFromWorker(Owner), fOutcome(Outcome) {}
  ~FreedWhilePosting() override {
    StopPosting();
    fOutcome->RefusedAtEnd = RefusedAtEnd;
    fOutcome->Posted = Posted;
    fOutcome->DeliveredAtFree = fOutcome->Delivered;
  }
  void WMMessage(int Msg, intptr_t W, intptr_t L) override {
    ++fOutcome->Delivered;
    PostedFromWorker::WMMessage(Msg, W, L);
  }
  TPostsAtFree* fOutcome;
};

}  // namespace

TEST(Controls, PostingFromAWorkerIsSafeWhileTheControlIsFreed) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TPostsAtFree outcome;
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 300, 200);
    auto* p = new FreedWhilePosting(form.get(), &outcome);
    p->SetBounds(0, 0, 100, 80);
    p->SetParent(form.get());
    form->Show();
    Pump();
    p->StartPosting();
    p->WaitForPosts(50);
    // The form takes the control's window down, then frees the control, which ends its worker.
    form.reset();
    // The window was gone before the control: its worker's posts were being refused.
    EXPECT_TRUE(outcome.RefusedAtEnd);
    EXPECT_GE(outcome.Posted, 50);
    Pump(20);
    // What was posted but not delivered went with the window: nothing reaches the freed control.
    EXPECT_EQ(outcome.Delivered.load(), outcome.DeliveredAtFree);
  }
}

// A worker step is another thread's work on this one: however many are queued, one turn of the
// event loop runs them for a few milliseconds only, and a message posted behind them arrives
// before the rest.
TEST(Controls, QueuedWorkerStepsLeaveRoomForTheEventsBehindThem) {
  TForm form(nullptr);
  Probe* p = ShownProbe(form);
  Pump();
  constexpr int kWorkers = 40;
  std::atomic<int> queued{0}, ran{0};
  int ranAtMessage = -1;
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i)
    workers.emplace_back([&] {
      ++queued;
      TThread::Synchronize([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        while (std::chrono::steady_clock::now() < end) {
        }
        if (ranAtMessage < 0 && !p->Messages.empty()) ranAtMessage = ran.load();
        ++ran;
      });
    });
  while (queued.load() < kWorkers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // every step is in the queue
  ASSERT_TRUE(p->PostMessage(8025, 0, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ran.load() < kWorkers && std::chrono::steady_clock::now() < deadline)
    Application()->ProcessMessages();
  for (std::thread& t : workers) t.join();
  ASSERT_EQ(ran.load(), kWorkers);
  ASSERT_GE(ranAtMessage, 0) << "the message arrived after every step";
  EXPECT_LE(ranAtMessage, 10) << "one turn ran more steps than its budget allows";
}
