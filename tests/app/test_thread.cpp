// Worker threads, their steps on the user-interface thread, and the message boxes.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_test_util.h"
#include "platform/pw_dialogs.h"
#include "platform/pw_thread.h"

namespace {

// Runs a callable as the thread's body. The base is always constructed suspended, whatever
// Suspended says, so that fBody and fDeleted are set before Execute can run.
class TLambdaThread : public TThread {
public:
  TLambdaThread(bool Suspended, std::function<void(TLambdaThread*)> Body, bool* Deleted = nullptr)
      : TThread(true), fBody(std::move(Body)), fDeleted(Deleted) {
    // Starting has to wait for the constructor body: a thread started by the base constructor
    // could call Execute before fBody exists.
    if (!Suspended) Start();
  }
  // Sets the caller's flag, which must outlive the thread object. It lets a test see the deletion
  // of a thread that frees itself.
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
  bool* fDeleted;
};

TEST(Thread, SuspendedStartRunsExecuteElsewhereThenEndsOnTheUserInterfaceThread) {
  std::atomic<bool> ran{false};
  bool deleted = false;
  std::thread::id terminateThread;
  bool finishedAtTerminate = false;
  auto* t = new TLambdaThread(true, [&](TLambdaThread*) { ran = true; }, &deleted);
  t->SetFreeOnTerminate(true);
  // Set before Start, and it copies what it sees into locals, because the thread object is gone by
  // the time the checks run.
  t->OnTerminate = [&](TObject* Sender) {
    terminateThread = std::this_thread::get_id();
    finishedAtTerminate = static_cast<TThread*>(Sender)->Finished();
  };
  // Gives a thread that started too early the time to set ran.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran.load()) << "a suspended thread waits for Start";
  t->Start();
  // From here on t may dangle, so the checks below read only the captured locals.
  ASSERT_TRUE(pwtest::PumpUntil([&] { return deleted; }));
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(finishedAtTerminate);
  EXPECT_EQ(terminateThread, std::this_thread::get_id());
  EXPECT_EQ(TThread::RunningCount(), 0);
}

TEST(Thread, SynchronizeBlocksTheWorkerWhileTheStepRunsOnTheUserInterfaceThread) {
  std::vector<std::string> order;
  std::thread::id stepThread;
  TLambdaThread t(false, [&](TLambdaThread* self) {
    order.push_back("before");
    TThread::Synchronize([&] {
      stepThread = std::this_thread::get_id();
      // If Synchronize did not block, the worker would push "after" during this sleep and the
      // order would come out wrong. The vector has no lock and relies on that blocking.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      order.push_back("step");
    });
    order.push_back("after");
  });
  // Nothing else pumps here, so WaitFor itself has to serve the step; otherwise worker and waiter
  // would wait for each other.
  t.WaitFor();
  EXPECT_EQ(stepThread, std::this_thread::get_id());
  EXPECT_EQ(order, (std::vector<std::string>{"before", "step", "after"}));
}

TEST(Thread, SynchronizeOnTheUserInterfaceThreadRunsTheStepDirectly) {
  bool ran = false;
  // No pumping follows, so the step must have run before Synchronize returns.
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
      // Rethrown so that it leaves the body; an exception swallowed here would not become the
      // FatalException checked below.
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
  // Looks for a part of the name only, as the full name of a local type may carry its enclosing
  // scope.
  EXPECT_NE(ExceptionClassNameOf(t.FatalException()).find("TOddThing"), std::string::npos);
}

TEST(Thread, TerminateIsSeenByExecuteAndDeletingARunningThreadAwaitsIt) {
  std::atomic<int> steps{0};
  {
    // The inner scope makes the destructor run before the running threads are counted.
    TLambdaThread t(false, [&](TLambdaThread* self) {
      while (!self->Terminated()) {
        TThread::Synchronize([&] { ++steps; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    ASSERT_TRUE(pwtest::PumpUntil([&] { return steps.load() >= 3; }));
  }  // the destructor terminates and waits while the steps keep being served
  EXPECT_GE(steps.load(), 3);
  EXPECT_EQ(TThread::RunningCount(), 0);
}

TEST(MessageBox, TheHookAnswersAndTheExceptionBoxesUseTheTitle) {
  pwtest::TRecordedBoxes boxes;
  EXPECT_EQ(MessageBox(nullptr, "Text", "Caption", MB_ICONWARNING | MB_OK), IDOK);
  Application()->SetTitle("Title");
  ApplicationHandleException(std::make_exception_ptr(EPWException("it broke")));
  // An int carries no message, so the box shows the type's name instead, "int" in the third
  // request.
  ApplicationHandleException(std::make_exception_ptr(42));
  ASSERT_EQ(boxes.Requests.size(), 3u);
  EXPECT_EQ(boxes.Requests[0].Caption, "Caption");
  EXPECT_EQ(boxes.Requests[0].Flags, MB_ICONWARNING | MB_OK);
  EXPECT_EQ(boxes.Requests[0].Owner, nullptr);
  EXPECT_EQ(boxes.Requests[1].Text, "it broke");
  EXPECT_EQ(boxes.Requests[1].Caption, "Title");
  EXPECT_EQ(boxes.Requests[1].Flags & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_EQ(boxes.Requests[2].Text, "int");
}

TEST(Assert, AFailedAssertionRaisesAssertionFailure) {
  EXPECT_NO_THROW(PW_ASSERT(true));
  try {
    PW_ASSERT(1 == 2);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind("Assertion failure", 0), 0u) << e.what();
  }
}

}  // namespace
