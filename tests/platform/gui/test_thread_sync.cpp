// Worker threads, their steps on the user-interface thread, and the message boxes.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/pw_gui_environment.h"
#include "common/pw_platform_test_util.h"
#include "platform/no_room_for_a_thread.h"
#include "platform/pw_dialogs.h"
#include "platform/pw_thread.h"

namespace {

// Runs worker threads against the test's own thread, which plays the user-interface thread, then
// checks message boxes and PW_ASSERT. Workers take their body as a lambda and hand steps over with
// Synchronize. Such a step runs when the test thread serves it, inside PumpUntil, WaitFor or Free,
// so a test has to reach one of these or its worker stays blocked. RunningCount is shared by the
// whole process, so a worker left behind by one test would upset the counts checked in later ones.
class TLambdaThread : public TThread {
public:
  TLambdaThread(bool Suspended, std::function<void(TLambdaThread*)> Body, bool* Deleted = nullptr)
      : TThread(true), fBody(std::move(Body)), fDeleted(Deleted) {
    // The base is created suspended in both cases, and the start waits until here, when fBody is
    // set; an earlier start could let Execute call an empty function.
    if (!Suspended) Start();
  }
  ~TLambdaThread() override {
    if (fDeleted) *fDeleted = true;
  }
  using TThread::Synchronize;
  std::thread::id ExecuteThread;

protected:
  void Execute() override {
    ExecuteThread = std::this_thread::get_id();
    fBody(this);
  }

private:
  std::function<void(TLambdaThread*)> fBody;
  // Points to a flag of the caller, which has to outlive this object; null means nobody wants to
  // know.
  bool* fDeleted;
};

TEST(Thread, SuspendedStartRunsExecuteElsewhereThenEndsOnTheUserInterfaceThread) {
  std::atomic<bool> ran{false};
  bool deleted = false;
  std::thread::id terminateThread;
  bool finishedAtTerminate = false;
  auto* t = new TLambdaThread(true, [&](TLambdaThread*) { ran = true; }, &deleted);
  // The thread object deletes itself after its end, so nothing may touch t once it has been
  // started and pumping begins.
  t->SetFreeOnTerminate(true);
  t->OnTerminate = [&](TObject* Sender) {
    terminateThread = std::this_thread::get_id();
    finishedAtTerminate = static_cast<TThread*>(Sender)->Finished();
  };
  // Gives a thread that wrongly started at once the time to set ran.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran.load()) << "a suspended thread waits for Start";
  t->Start();
  // The lambdas write to locals of this test, so it must not return before the object is gone.
  ASSERT_TRUE(pwtest::PumpUntil([&] { return deleted; }));
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(finishedAtTerminate);
  EXPECT_EQ(terminateThread, std::this_thread::get_id());
  EXPECT_EQ(TThread::RunningCount(), 0);
}

TEST(Thread, SynchronizeBlocksTheWorkerWhileTheStepRunsOnTheUserInterfaceThread) {
  // Needs no lock: the worker is blocked in Synchronize while the test thread adds "step", so the
  // two never write at the same time.
  std::vector<std::string> order;
  std::thread::id stepThread;
  TLambdaThread t(false, [&](TLambdaThread* self) {
    order.push_back("before");
    TThread::Synchronize([&] {
      stepThread = std::this_thread::get_id();
      // Without the pause, a worker that failed to wait could still add "after" late enough to
      // pass by luck.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      order.push_back("step");
    });
    order.push_back("after");
  });
  // This wait has to serve the worker's step as well; a plain join would leave both threads
  // waiting for each other.
  t.WaitFor();
  EXPECT_EQ(stepThread, std::this_thread::get_id());
  EXPECT_EQ(order, (std::vector<std::string>{"before", "step", "after"}));
}

TEST(Thread, SynchronizeOnTheUserInterfaceThreadRunsTheStepDirectly) {
  bool ran = false;
  // Nothing pumps in this test, so a step that was merely queued would not have run by the next
  // line.
  TThread::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(Thread, AnExceptionFromAStepReachesTheWorkerAndBecomesTheFatalException) {
  bool caughtInWorker = false;
  TLambdaThread t(false, [&](TLambdaThread*) {
    try {
      TThread::Synchronize([] { throw EPWException("step failed"); });
    } catch (const EPWException& e) {
      caughtInWorker = std::string(e.what()) == "step failed";
      // Thrown on so that it leaves Execute, which is how it ends up in FatalException; swallowed
      // here, it would leave that empty.
      throw;
    }
  });
  t.WaitFor();
  EXPECT_TRUE(caughtInWorker);
  ASSERT_TRUE(t.FatalException());
  EXPECT_TRUE(IsExceptionObject(t.FatalException()));
  EXPECT_EQ(ExceptionMessageOf(t.FatalException()), "step failed");
  EXPECT_EQ(ExceptionClassNameOf(t.FatalException()), "EPWException");
}

TEST(Thread, ANonExceptionObjectIsKeptAndNamedByItsClass) {
  struct TOddThing {};
  TLambdaThread t(false, [](TLambdaThread*) { throw TOddThing{}; });
  t.WaitFor();
  ASSERT_TRUE(t.FatalException());
  EXPECT_FALSE(IsExceptionObject(t.FatalException()));
  // The type is local to the test, so its name may carry the enclosing scope; only the part that
  // matters is searched for.
  EXPECT_NE(ExceptionClassNameOf(t.FatalException()).find("TOddThing"), std::string::npos);
}

TEST(Thread, TerminateIsSeenByExecuteAndFreeingARunningThreadAwaitsIt) {
  std::atomic<int> steps{0};
  {
    TThreadPtr<TLambdaThread> t(new TLambdaThread(false, [&](TLambdaThread* self) {
      while (!self->Terminated()) {
        TThread::Synchronize([&] { ++steps; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }));
    // Three served steps prove that the loop is under way before the scope's end frees the thread
    // in the middle of it.
    ASSERT_TRUE(pwtest::PumpUntil([&] { return steps.load() >= 3; }));
  }  // Free terminates and waits while the steps keep being served
  EXPECT_GE(steps.load(), 3);
  EXPECT_EQ(TThread::RunningCount(), 0);
}

namespace {

// A worker whose Execute uses a member of its own after it was told to stop, as the demo's
// workers use their folder.
class TMemberThread : public TThread {
public:
  // Its destructor marks the moment the derived object's members go, in a flag outside the object
  // that can still be read afterwards.
  struct TMember {
    std::atomic<bool>* Gone;
    ~TMember() { Gone->store(true); }
  };
  TMemberThread(std::atomic<bool>* MemberGone, std::atomic<bool>* SawItGone)
      : TThread(true), fMember{MemberGone}, fSawItGone(SawItGone) {}
  // Set by Execute itself, because a started thread may not have reached its body yet.
  std::atomic<bool> Running{false};

protected:
  void Execute() override {
    Running = true;
    while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Lets a free that did not wait get as far as destroying fMember, so that the next line would
    // record it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fSawItGone->store(fMember.Gone->load());
  }

private:
  TMember fMember;
  std::atomic<bool>* fSawItGone;
};

}  // namespace

// The derived object's members outlive its Execute, however the running thread is freed.
TEST(Thread, FreeingARunningThreadEndsItsExecuteBeforeItsMembersGo) {
  for (bool throughPointer : {false, true}) {
    SCOPED_TRACE(throughPointer ? "TThreadPtr" : "Free");
    std::atomic<bool> gone{false}, sawGone{false};
    auto* t = new TMemberThread(&gone, &sawGone);
    t->Start();
    ASSERT_TRUE(pwtest::PumpUntil([&] { return t->Running.load(); }));
    if (throughPointer)
      TThreadPtr<TMemberThread>{t}.reset();
    else
      t->Free();
    EXPECT_TRUE(gone.load());
    EXPECT_FALSE(sawGone.load()) << "Execute ran on after the members were destroyed";
    EXPECT_EQ(TThread::RunningCount(), 0);
  }
  // One never started goes without waiting.
  std::atomic<bool> gone{false}, sawGone{false};
  (new TMemberThread(&gone, &sawGone))->Free();
  EXPECT_TRUE(gone.load());
}

// Deleting a running thread in a way that cannot await it first is refused rather than left to
// run on a destroyed object.
TEST(ThreadDeathTest, DeletingAStartedThreadPastFreeIsRefused) {
  // The child runs the test binary anew instead of going on from a bare fork, which suits a test
  // that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A plain delete destroys the derived members before TThread's destructor is reached, too late
  // for that destructor to wait for Execute.
  EXPECT_DEATH(
      {
        std::atomic<bool> gone{false};
        std::atomic<bool> sawGone{false};
        auto* t = new TMemberThread(&gone, &sawGone);
        t->Start();
        while (!t->Running.load()) std::this_thread::yield();
        delete t;
      },
      "deleted before its end without Free");
}

namespace {

// The child's part of the test below; its exit code names the first check that failed.
int StartWithoutRoomForAThread() {
  std::atomic<bool> ran{false};
  auto* freed = new TLambdaThread(true, [](TLambdaThread*) {});
  auto* restarted = new TLambdaThread(true, [&](TLambdaThread*) { ran = true; });
  std::error_code code;
  std::string what;
  int raised = 0;
  {
    // The limit covers only the two Start calls. Both objects are built before it, and std::async
    // and the later restart need a thread of their own, so they come after it is lifted.
    pwtest::TNoRoomForAThread limit;
    for (TThread* t : {static_cast<TThread*>(freed), static_cast<TThread*>(restarted)}) {
      try {
        t->Start();
      } catch (const std::system_error& e) {
        ++raised;
        code = e.code();
        what = e.what();
      } catch (...) {
      }
    }
  }
  // An exception of another type is caught but not counted, so it ends here with 3 as well.
  if (raised != 2 || !code) return 3;
  if (what != "Cannot create a thread: " + code.message()) return 4;
  if (freed->Started() || restarted->Started() || TThread::RunningCount() != 0) return 5;
  // Bounded, so that a wait for ever fails instead of hanging.
  auto done = std::async(std::launch::async, [&] { freed->Free(); });
  if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return 6;
  // The same object is started again after its failed Start, now with room for the stack.
  restarted->Start();
  if (!pwtest::PumpUntil([&] { return restarted->Finished(); }, 5000)) return 7;
  // This one does not free itself, so it is freed once Finished holds, and before the count is
  // compared with 0.
  restarted->Free();
  return ran.load() && TThread::RunningCount() == 0 ? 0 : 8;
}

}  // namespace

// A thread the system cannot create (here: no address space left for its stack) raises the
// system's reason from Start and leaves the object as it was: not started, not counted, freed
// without waiting, and startable later.
TEST(ThreadDeathTest, StartThatCannotCreateTheThreadLeavesItNeverStarted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not combine with the sanitizers' shadow memory";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _exit hands the function's result over as the exit code without running exit handlers or
  // static destructors in the child.
  EXPECT_EXIT(_exit(StartWithoutRoomForAThread()), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(MessageBox, TheHookAnswersAndTheExceptionBoxesUseTheTitle) {
  // Must exist before the first box: it records each request in order, and the plain box below is
  // answered with IDOK.
  pwtest::TRecordedBoxes boxes;
  EXPECT_EQ(MessageBox(nullptr, "Text", "Caption", MB_ICONWARNING | MB_OK), IDOK);
  Application()->SetTitle("Title");
  ApplicationHandleException(std::make_exception_ptr(EPWException("it broke")));
  // An int carries no message, so the box shows the name of its type instead.
  ApplicationHandleException(std::make_exception_ptr(42));
  ASSERT_EQ(boxes.Requests.size(), 3u);
  EXPECT_EQ(boxes.Requests[0].Caption, "Caption");
  EXPECT_EQ(boxes.Requests[0].Flags, MB_ICONWARNING | MB_OK);
  EXPECT_EQ(boxes.Requests[0].Owner, nullptr);
  EXPECT_EQ(boxes.Requests[1].Text, "it broke");
  EXPECT_EQ(boxes.Requests[1].Caption, "Title");
  // Only the icon bits are compared, which leaves the box's other flags open.
  EXPECT_EQ(boxes.Requests[1].Flags & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_EQ(boxes.Requests[2].Text, "int");
}

TEST(Assert, AFailedAssertionRaisesAssertionFailure) {
  EXPECT_NO_THROW(PW_ASSERT(true));
  try {
    PW_ASSERT(1 == 2);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind("Assertion failure", 0), 0u) << e.what();
  }
}

}  // namespace
