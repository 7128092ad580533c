// Worker threads in a process whose user-interface thread appears while they run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

#include "platform/pw_controls.h"
#include "platform/no_room_for_a_thread.h"
#include "platform/pw_threadpool.h"
#include "platform/pw_thread.h"

namespace {

class TLoopThread : public TThread {
public:
  explicit TLoopThread(std::function<void(TLoopThread*)> Body)
      : TThread(true), fBody(std::move(Body)) {}

protected:
  void Execute() override { fBody(this); }

private:
  std::function<void(TLoopThread*)> fBody;
};

}  // namespace

// Steps run on the worker while there is no application, and move to the user-interface thread
// once it exists; the worker's look-up of the user-interface thread and its creation are
// ordered (the ThreadSanitizer job sees a race otherwise). In a child process of its own, so
// that the application is created here, while the worker runs.
TEST(ThreadDeathTest, WorkersRunningWhileTheApplicationStartsHandTheirStepsOver) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::thread::id self = std::this_thread::get_id();
        std::atomic<int> onWorker{0};
        std::atomic<int> onUi{0};
        auto* t = new TLoopThread([&](TLoopThread* me) {
          while (!me->Terminated()) {
            TThread::Synchronize([&] {
              if (std::this_thread::get_id() == self) ++onUi;
              else ++onWorker;
            });
          }
        });
        t->Start();
        while (onWorker.load() < 100) std::this_thread::yield();
        Application()->Initialize();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (onUi.load() < 100 && std::chrono::steady_clock::now() < end)
          TThread::CheckSynchronize(5);
        t->Free();
        _exit(onUi.load() >= 100 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));
}

// With no thread left to start (a process limit, which holds for Qt's threads as for ours), a
// worker that cannot start says why and stays unstarted, and a batch runs on the caller alone.
TEST(ThreadDeathTest, WithNoThreadLeftToStartWorkGoesOnWithoutIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(60);  // a hang ends the child instead of the suite
        if (!pwtest::NoMoreThreads()) _exit(2);
        TLoopThread worker([](TLoopThread*) {});
        try {
          worker.Start();
          _exit(3);
        } catch (const std::system_error& e) {
          if (e.code().value() != EAGAIN) _exit(4);
        }
        TPWThreadPool pool(4);
        int ran = 0;
        pool.RunBatch(8, [&](int) { ++ran; });
        _exit(ran == 8 && !worker.Started() && !pool.LastError().empty() ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}
