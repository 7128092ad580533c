// The decode memory budget: refusals and their reasons, waiting for another thread's bytes,
// never waiting where nobody could give back, holds, and many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/pw_decodebudget.h"
#include "platform/pw_system.h"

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

TEST(DecodeBudget, ProcessBudgetIsHalfThePhysicalMemoryUnlessSet) {
  const uint64_t ram = TotalPhysicalMemory();
  EXPECT_EQ(TPWDecodeBudget::DefaultCapacity(), ram ? ram / 2 : uint64_t{2} << 30);
  TPWDecodeBudget& budget = PWDecodeBudget();
  EXPECT_EQ(budget.Capacity(), TPWDecodeBudget::DefaultCapacity());
  budget.SetCapacity(1 << 20);
  EXPECT_EQ(budget.Capacity(), uint64_t{1} << 20);
  budget.SetCapacity(0);
  EXPECT_EQ(budget.Capacity(), TPWDecodeBudget::DefaultCapacity());
  EXPECT_EQ(PWByteSizeText(1536 * 1024), "1.5 MiB");
}
