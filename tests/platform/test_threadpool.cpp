// The thread pool: batches with the caller taking part (nested and on a busy pool), job groups
// that stop at once, exceptions reaching the waiter, and shutdown with work still queued.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/no_room_for_a_thread.h"
#include "platform/pw_system.h"
#include "platform/pw_threadpool.h"

namespace {

// Holds jobs until opened.
class TGate {
public:
  void Open() {
    std::scoped_lock l(fLock);
    fOpen = true;
    fCv.notify_all();
  }
  void Pass() {
    std::unique_lock l(fLock);
    fCv.wait(l, [this] { return fOpen; });
  }

private:
  std::mutex fLock;
  std::condition_variable fCv;
  bool fOpen = false;
};

// Occupies every thread of Pool with a job that waits at Gate; returns when all have started.
void Occupy(TPWThreadPool& Pool, TPWJobGroup& Group, TGate& Gate) {
  std::atomic<int> started{0};
  for (int i = 0; i < Pool.ThreadCount(); ++i)
    ASSERT_TRUE(Group.Submit([&] {
      ++started;
      Gate.Pass();
    }));
  while (started.load() < Pool.ThreadCount()) std::this_thread::yield();
}

}  // namespace

TEST(ThreadPool, BatchRunsEveryTaskOnceWithinItsParallelismOnFixedThreads) {
  TPWThreadPool pool(3);
  const std::thread::id caller = std::this_thread::get_id();
  std::set<std::thread::id> helpers;
  std::mutex lock;
  for (int round = 0; round < 50; ++round) {
    std::vector<std::atomic<int>> runs(37);
    std::atomic<int> active{0}, most{0};
    pool.RunBatch(static_cast<int>(runs.size()), [&](int i) {
      const int now = ++active;
      for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {}
      ++runs[static_cast<size_t>(i)];
      if (std::this_thread::get_id() != caller) {
        EXPECT_TRUE(pool.InPoolThread());
        std::scoped_lock l(lock);
        helpers.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      --active;
    }, 3);
    for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
    EXPECT_LE(most.load(), 3);
  }
  // Persistent threads: never more than the pool's size, however many calls.
  EXPECT_LE(helpers.size(), 3u);
  EXPECT_LE(pool.StartedThreads(), 3);
  EXPECT_FALSE(pool.InPoolThread());
}

TEST(ThreadPool, BatchesFinishNestedAndOnAPoolWhoseThreadsAreAllBusy) {
  TPWThreadPool pool(2);
  // Every task of the outer batch runs a batch of its own, on threads of the same pool.
  std::atomic<int> inner{0};
  pool.RunBatch(4, [&](int) { pool.RunBatch(8, [&](int) { ++inner; }); });
  EXPECT_EQ(inner.load(), 32);

  // With every pool thread held by a job, the caller runs the whole batch alone.
  TGate gate;
  TPWJobGroup busy(pool);
  Occupy(pool, busy, gate);
  std::set<std::thread::id> ran;
  pool.RunBatch(6, [&](int) { ran.insert(std::this_thread::get_id()); });
  EXPECT_EQ(ran, std::set<std::thread::id>{std::this_thread::get_id()});
  gate.Open();
  busy.Wait();
}

TEST(ThreadPool, AnExceptionInATaskReachesTheCallerAndThePoolGoesOn) {
  TPWThreadPool pool(4);
  for (int failing : {0, 5, 11}) {
    std::atomic<int> done{0};
    try {
      pool.RunBatch(12, [&](int i) {
        if (i == failing) throw std::runtime_error("task " + std::to_string(i));
        ++done;
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "task " + std::to_string(failing));
    }
  }
  std::atomic<int> after{0};
  pool.RunBatch(12, [&](int) { ++after; });
  EXPECT_EQ(after.load(), 12);
}

TEST(ThreadPool, GroupWaitRaisesTheFirstJobFailureOnce) {
  TPWThreadPool pool(2);
  TPWJobGroup group(pool);
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(group.Submit([&ran, i] {
      ++ran;
      if (i == 7) throw std::runtime_error("job 7");
    }));
  EXPECT_THROW(group.Wait(), std::runtime_error);
  EXPECT_EQ(ran.load(), 20);  // one failure does not stop the other jobs
  EXPECT_EQ(group.Pending(), 0);
  EXPECT_NO_THROW(group.Wait());
}

TEST(ThreadPool, StoppingAGroupDropsItsQueuedJobsAtOnceAndLeavesOthers) {
  TPWThreadPool pool(1);
  TGate gate;
  TPWJobGroup group(pool), other(pool);
  std::atomic<int> ran{0}, otherRan{0};
  std::atomic<bool> started{false};
  ASSERT_TRUE(group.Submit([&] {
    started = true;
    gate.Pass();
    ++ran;
  }));
  while (!started) std::this_thread::yield();
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(group.Submit([&] { ++ran; }));
    ASSERT_TRUE(other.Submit([&] { ++otherRan; }));
  }
  EXPECT_EQ(group.Pending(), 101);
  group.Stop();  // while the one thread is still held by the running job
  EXPECT_TRUE(group.Stopped());
  EXPECT_EQ(group.Pending(), 1);
  EXPECT_FALSE(group.Submit([&] { ++ran; }));
  gate.Open();
  group.Wait();
  other.Wait();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(otherRan.load(), 100);
}

TEST(ThreadPool, FuturesGiveEachJobsEndInTheCallersOrder) {
  TPWThreadPool pool(3);
  TPWJobGroup group(pool);
  std::vector<int> out(40, -1);
  std::vector<std::future<void>> ends;
  for (int i = 0; i < 40; ++i)
    ends.push_back(group.SubmitFuture([&out, i] {
      if (i == 13) throw std::runtime_error("file 13");
      out[static_cast<size_t>(i)] = i * i;
    }));
  for (int i = 0; i < 40; ++i) {
    if (i == 13) {
      EXPECT_THROW(ends[13].get(), std::runtime_error);
      continue;
    }
    ends[static_cast<size_t>(i)].get();
    EXPECT_EQ(out[static_cast<size_t>(i)], i * i);
  }
  EXPECT_NO_THROW(group.Wait());  // the failure went to its future only

  // Dropped and refused jobs break their futures instead of leaving a waiter hanging.
  TGate gate;
  TPWJobGroup held(pool);
  Occupy(pool, held, gate);
  std::future<void> queued = group.SubmitFuture([] {});
  group.Stop();
  std::future<void> refused = group.SubmitFuture([] {});
  EXPECT_THROW(queued.get(), std::future_error);
  EXPECT_THROW(refused.get(), std::future_error);
  gate.Open();
}

TEST(ThreadPool, ShutdownDropsQueuedJobsFinishesRunningOnesAndThenRefusesWork) {
  TPWThreadPool pool(2);
  TGate gate;
  TPWJobGroup group(pool);
  Occupy(pool, group, gate);
  std::atomic<int> queuedRan{0};
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(group.Submit([&] { ++queuedRan; }));
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Open();
  });
  pool.Shutdown();  // returns once the two running jobs have passed the gate
  opener.join();
  EXPECT_EQ(group.Pending(), 0);
  EXPECT_EQ(queuedRan.load(), 0);
  EXPECT_FALSE(group.Submit([] {}));
  int alone = 0;
  pool.RunBatch(5, [&](int) { ++alone; });  // no thread left: the caller does it all
  EXPECT_EQ(alone, 5);
}

TEST(ThreadPool, TheProcessPoolIsOneSizedByTheProcessors) {
  EXPECT_EQ(&TPWThreadPool::Global(), &TPWThreadPool::Global());
  EXPECT_EQ(TPWThreadPool::Global().ThreadCount(), ProcessorCount());
}

// The nice value of the calling thread (Linux keeps one per thread).
int ThreadNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

TEST(ThreadPool, ItsThreadsRunBelowTheCallerWhenAskedAndTheCallerNever) {
  const int callerNice = ThreadNice();
  TPWThreadPool pool(3);
  pool.SetThreadsBelowNormal(true);
  std::mutex lock;
  std::vector<int> poolNice, callerSeen;
  const auto record = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // lets the helpers take tasks
    std::scoped_lock l(lock);
    (pool.InPoolThread() ? poolNice : callerSeen).push_back(ThreadNice());
  };
  pool.RunBatch(12, [&](int) { record(); });
  {
    TPWJobGroup jobs(pool);
    for (int i = 0; i < 4; ++i) jobs.Submit(record);
    jobs.Wait();
  }
  ASSERT_FALSE(poolNice.empty());
  for (int n : poolNice) EXPECT_EQ(n, std::min(callerNice + 10, 19));
  for (int n : callerSeen) EXPECT_EQ(n, callerNice);
  EXPECT_EQ(ThreadNice(), callerNice);
}

TEST(ThreadPoolDeathTest, TheProcessExitsWithJobsRunningAndQueued) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Never freed, so its jobs are still running and queued when the pool shuts down.
        static TPWJobGroup* const group = new TPWJobGroup;
        for (int i = 0; i < 4 * TPWThreadPool::Global().ThreadCount(); ++i)
          group->Submit([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
}

// A pool that cannot start a thread carries on without it and says why: the batch runs on the
// caller alone, and LastError keeps the system's error.
TEST(ThreadPoolDeathTest, AThreadThatCannotStartLeavesItsReason) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not combine with the sanitizers' shadow memory";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TPWThreadPool pool(4);
        if (!pool.LastError().empty()) _exit(2);
        std::atomic<int> ran{0};
        {
          pwtest::TNoRoomForAThread noRoom;
          pool.RunBatch(8, [&](int) { ++ran; });
        }
        if (ran != 8 || pool.StartedThreads() != 0) _exit(3);
        const std::string reason = pool.LastError();
        if (reason.find(std::strerror(EAGAIN)) == std::string::npos) _exit(4);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
#endif
}
