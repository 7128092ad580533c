// The decode memory budget: refusals and their reasons, waiting for another thread's bytes,
// never waiting where nobody could give back, holds, and many threads at once.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/pw_decodebudget.h"
#include "platform/pw_system.h"
#include "platform/pw_threadpool.h"

namespace {

// Returns once Budget has Count reservations waiting (they cannot leave without help).
void AwaitWaiting(const TPWDecodeBudget& Budget, int Count) {
  while (Budget.Waiting() < Count) std::this_thread::yield();
}

}  // namespace

TEST(DecodeBudget, RefusalsAreImmediateAndSayWhy) {
  TPWDecodeBudget budget(100);
  TPWDecodeReservation big(budget, 101);
  EXPECT_FALSE(big.Held());
  EXPECT_EQ(big.Reason(),
            "Decoding needs 101 bytes of memory, more than the 100 bytes that decodes may use at once");
  EXPECT_EQ(budget.InUse(), 0u);

  // A thread asking for more than it could ever get beside what it holds is not left waiting
  // for itself.
  TPWDecodeReservation first(budget, 60);
  ASSERT_TRUE(first.Held());
  TPWDecodeReservation second(budget, 50);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Reason(), "Decoding needs 50 bytes of memory besides the 60 bytes this thread "
                             "holds, more than the 100 bytes that decodes may use at once");
  EXPECT_TRUE(second.Acquire(budget, 40));
  EXPECT_EQ(budget.InUse(), 100u);
  first.Release();
  second.Release();
  EXPECT_EQ(budget.InUse(), 0u);
  EXPECT_EQ(budget.Waiting(), 0);
}

TEST(DecodeBudget, AReservationWaitsForAnotherThreadToGiveBack) {
  TPWDecodeBudget budget(100);
  auto held = std::make_unique<TPWDecodeReservation>(budget, 70);
  std::atomic<bool> granted{false};
  std::thread worker([&] {
    TPWDecodeReservation r(budget, 50);
    granted = r.Held();
  });
  AwaitWaiting(budget, 1);
  EXPECT_FALSE(granted);
  EXPECT_EQ(budget.InUse(), 70u);
  held.reset();
  worker.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(budget.InUse(), 0u);
}

// Two threads each hold bytes and each want more than is left: the first waits, the second
// would complete a circle of waiting holders and is refused at once; once it gives back, the
// first goes on.
TEST(DecodeBudget, ThreadsHoldingBytesAreNeverAllWaiting) {
  TPWDecodeBudget budget(100);
  std::atomic<bool> holding{false}, bothHold{false}, release{false}, granted{false};
  std::thread other([&] {
    TPWDecodeReservation mine(budget, 40);
    holding = true;
    while (!bothHold) std::this_thread::yield();
    TPWDecodeReservation more(budget, 30);
    granted = more.Held();
    while (!release) std::this_thread::yield();
  });
  while (!holding) std::this_thread::yield();
  auto mine = std::make_unique<TPWDecodeReservation>(budget, 40);
  ASSERT_TRUE(mine->Held());
  bothHold = true;
  AwaitWaiting(budget, 1);
  TPWDecodeReservation more(budget, 30);
  EXPECT_FALSE(more.Held());
  EXPECT_EQ(more.Reason(),
            "Decoding needs 30 bytes of memory while every decode holding memory waits for more");
  mine.reset();
  while (!granted) std::this_thread::yield();
  EXPECT_EQ(budget.InUse(), 70u);
  release = true;
  other.join();
  EXPECT_EQ(budget.InUse(), 0u);
}

TEST(DecodeBudget, AHoldKeepsWhatEndsInsideItUntilItEnds) {
  TPWDecodeBudget budget(100);
  TPWDecodeBudget otherBudget(100);
  {
    TPWDecodeHold hold(budget);
    { TPWDecodeReservation r(budget, 60); }
    { TPWDecodeReservation r(otherBudget, 30); }  // another budget's bytes are not kept
    EXPECT_EQ(hold.Bytes(), 60u);
    EXPECT_EQ(budget.InUse(), 60u);
    EXPECT_EQ(otherBudget.InUse(), 0u);
    // What the hold keeps is this thread's: asking for more than the rest is refused, not
    // waited for.
    TPWDecodeReservation more(budget, 50);
    EXPECT_FALSE(more.Held());
    // A reservation that ends on another thread is that thread's business.
    std::thread([&] { TPWDecodeReservation r(budget, 30); }).join();
    EXPECT_EQ(budget.InUse(), 60u);
  }
  EXPECT_EQ(budget.InUse(), 0u);
}

TEST(DecodeBudget, ManyThreadsAtOnceNeverExceedTheCapacity) {
  TPWDecodeBudget budget(100);
  std::atomic<bool> exceeded{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        TPWDecodeReservation r(budget, 10 + uint64_t((t * 7 + i * 13) % 31));
        if (!r.Held() || budget.InUse() > budget.Capacity()) exceeded = true;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(exceeded);
  EXPECT_EQ(budget.InUse(), 0u);
}

TEST(DecodeBudget, ProcessBudgetFollowsTheProcesssLimitsUnlessSet) {
  EXPECT_EQ(TPWDecodeBudget::DefaultCapacity(), TPWDecodeBudget::CapacityFor(ProcessMemoryLimits()));
  TPWDecodeBudget& budget = PWDecodeBudget();
  EXPECT_EQ(budget.Capacity(), TPWDecodeBudget::DefaultCapacity());
  budget.SetCapacity(1 << 20);
  EXPECT_EQ(budget.Capacity(), uint64_t{1} << 20);
  budget.SetCapacity(0);
  EXPECT_EQ(budget.Capacity(), TPWDecodeBudget::DefaultCapacity());
  EXPECT_EQ(PWByteSizeText(1536 * 1024), "1.5 MiB");
}

// Half the physical memory, or half the room that the tightest of the process's own limits
// leaves, whichever is less: under `ulimit -v 3 GB` a machine's 23 GiB no longer count.
TEST(DecodeBudget, CapacityIsHalfTheRoomOfTheTightestLimit) {
  constexpr uint64_t MiB = uint64_t{1} << 20, GiB = uint64_t{1} << 30;
  struct TCase {
    const char* Name;
    TPWMemoryLimits Limits;
    uint64_t Capacity;
  };
  const TCase cases[] = {
      {"physical memory only", {.PhysicalMemory = 24 * GiB}, 12 * GiB},
      {"nothing known", {}, 2 * GiB},
      {"address space 3 GB, 300 MB mapped",
       {.PhysicalMemory = 24 * GiB, .AddressSpaceLimit = 3000 * MiB, .AddressSpaceUsed = 300 * MiB},
       1350 * MiB},
      {"data segment", {.PhysicalMemory = 24 * GiB, .DataLimit = 2 * GiB, .DataUsed = 1 * GiB}, GiB / 2},
      {"cgroup", {.PhysicalMemory = 24 * GiB, .CgroupLimit = 4 * GiB, .CgroupUsed = 2 * GiB}, 1 * GiB},
      {"the smallest of all",
       {.PhysicalMemory = 2 * GiB, .AddressSpaceLimit = 8 * GiB, .AddressSpaceUsed = 1 * GiB,
        .DataLimit = 4 * GiB, .DataUsed = 3 * GiB, .CgroupLimit = 16 * GiB, .CgroupUsed = 1 * GiB},
       GiB / 2},
      {"no room left: the least budget",
       {.PhysicalMemory = 24 * GiB, .AddressSpaceLimit = 1 * GiB, .AddressSpaceUsed = 2 * GiB},
       16 * MiB},
  };
  for (const TCase& c : cases) EXPECT_EQ(TPWDecodeBudget::CapacityFor(c.Limits), c.Capacity) << c.Name;
}

// The limits are read from the process: its resource limits with what it uses against them.
TEST(DecodeBudget, ProcessLimitsAreTheSoftResourceLimitsWithTheirUse) {
  rlimit oldAs{}, oldData{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &oldAs), 0);
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &oldData), 0);
  // Far above any address space (sanitizers' shadow memory included), so nothing fails.
  const TPWMemoryLimits before = ProcessMemoryLimits();
  const rlim_t as = (oldAs.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 62 : oldAs.rlim_cur) - (rlim_t{1} << 20);
  const rlim_t data = (oldData.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 62 : oldData.rlim_cur) - (rlim_t{1} << 20);
  rlimit l = oldAs;
  l.rlim_cur = as;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &l), 0);
  l = oldData;
  l.rlim_cur = data;
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &l), 0);
  const TPWMemoryLimits limits = ProcessMemoryLimits();
  setrlimit(RLIMIT_AS, &oldAs);
  setrlimit(RLIMIT_DATA, &oldData);
  EXPECT_EQ(limits.AddressSpaceLimit, as);
  EXPECT_GT(limits.AddressSpaceUsed, 0u);
  EXPECT_LT(limits.AddressSpaceUsed, as);
  EXPECT_EQ(limits.DataLimit, data);
  EXPECT_GT(limits.DataUsed, 0u);
  EXPECT_EQ(limits.PhysicalMemory, TotalPhysicalMemory());
  EXPECT_EQ(limits.CgroupLimit, before.CgroupLimit);
}

// The first thread's reservation is granted at once over those of the background decodes, which
// then wait until the total is within the capacity again.
TEST(DecodeBudget, TheFirstThreadNeverWaitsBehindTheOthers) {
  TPWDecodeBudget budget(100);
  budget.SetFirstThread(std::this_thread::get_id());
  auto background = std::make_unique<TPWDecodeReservation>();
  std::thread([&] { background->Acquire(budget, 70); }).join();
  ASSERT_TRUE(background->Held());
  TPWDecodeReservation first(budget, 60);
  EXPECT_TRUE(first.Held()) << first.Reason();
  EXPECT_EQ(budget.InUse(), 130u);
  TPWDecodeReservation tooMuch(budget, 41);  // its own bytes still count against the capacity
  EXPECT_FALSE(tooMuch.Held());
  std::atomic<bool> granted{false};
  std::thread other([&] {
    TPWDecodeReservation r(budget, 10);
    granted = r.Held();
  });
  AwaitWaiting(budget, 1);
  std::thread([&] { background->Release(); }).join();  // 60 + 10 fit again
  other.join();
  EXPECT_TRUE(granted);
  first.Release();
  EXPECT_EQ(budget.InUse(), 0u);
}

// A wait ends, refused, when the work it runs for is cancelled.
TEST(DecodeBudget, ACancelledWaitIsRefused) {
  TPWDecodeBudget budget(100);
  TPWDecodeReservation held(budget, 80);
  TPWCancellation cancellation;
  std::string reason;
  std::thread waiter([&] {
    TPWCancelScope scope(&cancellation);
    TPWDecodeReservation r(budget, 50);
    reason = r.Reason();
  });
  AwaitWaiting(budget, 1);
  cancellation.Cancel();
  waiter.join();
  EXPECT_EQ(reason, "Decoding was cancelled while it waited for memory");
  EXPECT_EQ(budget.InUse(), 80u);
}
