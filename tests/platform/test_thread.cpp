// Worker threads in a process whose user-interface thread appears while they run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/pw_controls.h"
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
