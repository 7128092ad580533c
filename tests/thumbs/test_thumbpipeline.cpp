// The ordered thumbnail pipeline: results with several decode jobs equal the single-thread job
// in order, pairing and pixels; the run-ahead bound; stopping drops what is queued; the cases
// that decode on the consumer (one job, a pool thread, a pool that refuses work).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/pw_settings.h"
#include "common/pw_jpeg_fixtures.h"
#include "io/pw_decodebudget.h"
#include "platform/pw_system.h"
#include "platform/pw_threadpool.h"
#include "platform/temp_folder.h"
#include "thumbs/pw_helperfunctions.h"
#include "thumbs/pw_thumbpipeline.h"

namespace {

// One handed-out result with a copy of its pixels.
struct TSeen {
  int Index;
  std::string FileName;
  TPWThumbnailOutcome Outcome;
  bool HasReason;
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;

  bool operator==(const TSeen&) const = default;
};

TSeen Copy(const TPWPipelineThumbnail& t) {
  TSeen s{t.Index, t.FileName, t.Outcome, !t.FailureReason.empty(), 0, 0, {}};
  if (t.Outcome != ptoLoaded) return s;
  s.Width = t.Bitmap->Width();
  s.Height = t.Bitmap->Height();
  const size_t row = static_cast<size_t>(s.Width) * 3;
  for (int y = 0; y < s.Height; ++y) {
    const uint8_t* p = t.Bitmap->GetScanline(y);
    s.Pixels.insert(s.Pixels.end(), p, p + row);
  }
  return s;
}

TPWThumbnailArgs Box(int W, int H) {
  TPWThumbnailArgs a;
  a.MaxWidth = W;
  a.MaxHeight = H;
  return a;
}

std::vector<TSeen> RunAll(const std::vector<std::string>& Names, int Threads, TPWThreadPool& Pool,
                          int* MaxAhead = nullptr) {
  TPWThumbnailPipeline p(Names, Box(40, 30), Threads, Pool);
  std::vector<TSeen> seen;
  while (const TPWPipelineThumbnail* t = p.Next()) {
    seen.push_back(Copy(*t));
    // Measured against the window: positive when decoding ran past it.
    if (MaxAhead) *MaxAhead = std::max(*MaxAhead, p.StartedCount() - t->Index - p.Slots());
  }
  EXPECT_EQ(p.Next(), nullptr);
  return seen;
}

// A folder of JPEGs of different sizes and contents, with damaged ones, a folder and a PNG
// name (not holding a PNG) among them, and names that are gone before the job starts.
class PipelineFolder : public ::testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < 40; ++i) {
      const std::string name = fDir.Path() + "img" + std::to_string(i) + ".jpg";
      pwtest::TJpegFixtureOptions o;
      o.Width = 48 + (i * 37) % 200;
      o.Height = 40 + (i * 53) % 150;
      o.Seed = static_cast<uint32_t>(i + 1);
      o.Progressive = i % 5 == 0;
      ASSERT_TRUE(pwtest::WriteJpegFile(name, o));
      fNames.push_back(name);
    }
    // Damage: a truncated JPEG, one of plain bytes and an empty one.
    std::vector<uint8_t> cut = pwtest::MakeJpeg({});
    cut.resize(cut.size() / 3);
    ASSERT_TRUE(pwtest::WriteBytesFile(fDir.Path() + "img7.jpg", cut));
    ASSERT_TRUE(pwtest::WriteBytesFile(fDir.Path() + "img19.jpg", std::vector<uint8_t>(500, 0x41)));
    ASSERT_TRUE(pwtest::WriteBytesFile(fDir.Path() + "img30.jpg", {}));
    for (int i : {3, 25, 39}) std::filesystem::remove(fNames[static_cast<size_t>(i)]);
    fNames.insert(fNames.begin() + 10, fDir.Folder("sub.jpg"));
    fNames.insert(fNames.begin() + 20, fDir.File("pic.png", "x"));
  }

  TempFolder fDir;
  std::vector<std::string> fNames;
};

}  // namespace

TEST_F(PipelineFolder, EightJobsGiveTheSingleThreadResultsInOrder) {
  TPWThreadPool pool(8);
  const std::vector<TSeen> one = RunAll(fNames, 1, pool);
  EXPECT_EQ(pool.StartedThreads(), 0) << "one job decodes on the consumer's thread";
  int ahead = 0;
  const std::vector<TSeen> eight = RunAll(fNames, 8, pool, &ahead);
  EXPECT_GT(pool.StartedThreads(), 1);

  ASSERT_EQ(one.size(), fNames.size());
  ASSERT_EQ(eight.size(), fNames.size());
  int loaded = 0, failed = 0, skipped = 0;
  for (size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].Index, static_cast<int>(i));
    EXPECT_EQ(one[i].FileName, fNames[i]);
    EXPECT_TRUE(eight[i] == one[i]) << fNames[i];
    loaded += one[i].Outcome == ptoLoaded;
    failed += one[i].Outcome == ptoFailed;
    skipped += one[i].Outcome == ptoSkipped;
    if (one[i].Outcome == ptoFailed) {
      EXPECT_TRUE(one[i].HasReason) << fNames[i];
    }
  }
  EXPECT_EQ(loaded, 34);
  EXPECT_EQ(failed, 4);   // img7, img19, img30 and the PNG name that holds no PNG
  EXPECT_EQ(skipped, 4);  // three vanished and the folder

  // Each thumbnail is the one of its own file, as a lone call makes it.
  for (const TSeen& s : eight) {
    if (s.Outcome != ptoLoaded) continue;
    TPWBitmap b;
    ASSERT_TRUE(LoadThumbnailFromFile(&b, s.FileName, 40, 30, false, false, rfNone, true, clWhite,
                                      false, 8, 4, clBlack, clWhite));
    TPWPipelineThumbnail t;
    t.Index = s.Index;
    t.FileName = s.FileName;
    t.Outcome = ptoLoaded;
    t.Bitmap = &b;
    EXPECT_TRUE(Copy(t) == s) << s.FileName;
  }
  // Decoding never ran further ahead than the window's bitmaps.
  EXPECT_LE(ahead, 0);
}

// Files deleted while the job runs: nothing is mispaired, and no other file's picture appears.
TEST_F(PipelineFolder, FilesVanishingWhileItRunsStayPaired) {
  TPWThreadPool pool(8);
  const std::vector<TSeen> before = RunAll(fNames, 1, pool);
  TPWThumbnailPipeline p(fNames, Box(40, 30), 8, pool);
  size_t n = 0;
  while (const TPWPipelineThumbnail* t = p.Next()) {
    ASSERT_LT(n, fNames.size());
    const TSeen s = Copy(*t);
    EXPECT_EQ(s.Index, before[n].Index);
    EXPECT_EQ(s.FileName, before[n].FileName);
    // A file removed before its check is skipped, one removed between the check and the read
    // fails; one decoded before it went is delivered as it was.
    if (!(s == before[n])) {
      EXPECT_FALSE(std::filesystem::exists(fNames[n])) << fNames[n];
      EXPECT_NE(s.Outcome, ptoLoaded) << fNames[n];
    }
    if (n + 3 < fNames.size()) std::filesystem::remove(fNames[n + 3]);
    ++n;
  }
  EXPECT_EQ(n, fNames.size());
}

// A pipeline made on a pool thread, and one whose pool has shut down, decode on the consumer.
TEST_F(PipelineFolder, PoolThreadAndRefusingPoolDecodeOnTheConsumer) {
  TPWThreadPool pool(4);
  const std::vector<TSeen> reference = RunAll(fNames, 1, pool);
  std::vector<TSeen> inJob;
  int lanes = -1;
  {
    TPWJobGroup g(pool);
    g.Submit([&] {
      TPWThumbnailPipeline p(fNames, Box(40, 30), 4, pool);
      lanes = p.Threads();
      while (const TPWPipelineThumbnail* t = p.Next()) inJob.push_back(Copy(*t));
    });
    g.Wait();
  }
  EXPECT_EQ(lanes, 0);
  EXPECT_TRUE(inJob == reference);

  TPWThreadPool closed(4);
  closed.Shutdown();
  EXPECT_TRUE(RunAll(fNames, 4, closed) == reference);
}

namespace {

// Holds every thread of a pool until released.
class TPoolBlocker {
public:
  TPoolBlocker(TPWThreadPool& Pool, int Threads) : fGroup(Pool) {
    for (int i = 0; i < Threads; ++i)
      fGroup.Submit([this] {
        std::unique_lock l(fLock);
        ++fHeld;
        fChanged.notify_all();
        fChanged.wait(l, [this] { return fReleased; });
      });
    std::unique_lock l(fLock);
    fChanged.wait(l, [&] { return fHeld == Threads; });
  }
  ~TPoolBlocker() {
    {
      std::scoped_lock l(fLock);
      fReleased = true;
    }
    fChanged.notify_all();
    fGroup.Wait();
  }

private:
  std::mutex fLock;
  std::condition_variable fChanged;
  int fHeld = 0;
  bool fReleased = false;
  TPWJobGroup fGroup;
};

std::vector<std::string> ManyNames(const std::string& File, int Count) {
  return std::vector<std::string>(static_cast<size_t>(Count), File);
}

}  // namespace

// Stop from another thread while the consumer waits for jobs that cannot start: the consumer
// returns, the queued jobs are dropped and no file is decoded.
TEST(ThumbnailPipelineStop, WakesTheWaitingConsumerAndDropsTheQueuedJobs) {
  TempFolder dir;
  const std::string file = dir.Path() + "a.jpg";
  ASSERT_TRUE(pwtest::WriteJpegFile(file, {}));
  TPWThreadPool pool(2);
  TPoolBlocker busy(pool, 2);
  auto p = std::make_unique<TPWThumbnailPipeline>(ManyNames(file, 500), Box(40, 30), 2, pool);
  std::atomic<bool> returned{false};
  TPWPipelineThumbnail unset;
  const TPWPipelineThumbnail* got = &unset;
  std::thread consumer([&] {
    got = p->Next();
    returned = true;
  });
  p->Stop();
  consumer.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(got, nullptr);
  EXPECT_TRUE(p->Stopped());
  EXPECT_EQ(p->StartedCount(), 0);
  p.reset();  // the dropped jobs never run, so freeing waits for nothing
}

// A consumer that stops after a few files: nothing is decoded past the run-ahead bound, Next()
// gives nothing more, and the result in hand stays valid.
TEST(ThumbnailPipelineStop, MidwayStopsDecodingAndKeepsTheHeldResult) {
  TempFolder dir;
  const std::string file = dir.Path() + "a.jpg";
  pwtest::TJpegFixtureOptions o;
  o.Width = 320;
  o.Height = 240;
  ASSERT_TRUE(pwtest::WriteJpegFile(file, o));
  TPWThreadPool pool(8);
  TPWThumbnailPipeline p(ManyNames(file, 2000), Box(80, 60), 8, pool);
  const TPWPipelineThumbnail* t = nullptr;
  for (int i = 0; i < 3; ++i) t = p.Next();
  ASSERT_NE(t, nullptr);
  const TSeen held = Copy(*t);
  p.Stop();
  const int started = p.StartedCount();
  EXPECT_LE(started, 2 + p.Slots());
  EXPECT_EQ(p.Next(), nullptr);
  EXPECT_EQ(p.Next(), nullptr);
  EXPECT_EQ(held.Outcome, ptoLoaded);
  EXPECT_EQ(held.Width, 80);
}

// Freed by a consumer that never asked for every file: the destructor stops and waits.
TEST(ThumbnailPipelineStop, FreedMidwayWithJobsRunning) {
  TempFolder dir;
  const std::string file = dir.Path() + "a.jpg";
  ASSERT_TRUE(pwtest::WriteJpegFile(file, {}));
  TPWThreadPool pool(8);
  for (int consumed : {0, 1, 5}) {
    TPWThumbnailPipeline p(ManyNames(file, 300), Box(40, 30), 8, pool);
    for (int i = 0; i < consumed; ++i) ASSERT_NE(p.Next(), nullptr);
  }
}

// A load that is left (its worker told to terminate, the window closing) does not wait for the
// decodes still running: cancelling the work the pipeline was made for stops it, wakes the
// consumer and ends the decodes early. Here they wait for memory that this thread holds and
// gives back only after the pipeline is gone.
TEST(ThumbnailPipelineStop, CancellingItsCreatorsWorkEndsTheRunningDecodes) {
  TempFolder dir;
  const std::string file = dir.Path() + "a.jpg";
  pwtest::TJpegFixtureOptions o;
  o.Width = o.Height = 1000;
  ASSERT_TRUE(pwtest::WriteJpegFile(file, o));
  PWDecodeBudget().SetCapacity(4 << 20);
  auto held = std::make_unique<TPWDecodeReservation>(PWDecodeBudget(), 4 << 20);
  TPWThreadPool pool(2);
  TPWCancellation work;
  std::promise<bool> nothingHandedOut;  // set once the pipeline is gone
  std::thread worker([&] {
    TPWCancelScope scope(&work);
    bool none = false;
    {
      TPWThumbnailPipeline p(ManyNames(file, 20), Box(40, 30), 2, pool);
      none = p.Next() == nullptr;
    }
    nothingHandedOut.set_value(none);
  });
  while (PWDecodeBudget().Waiting() < 2) std::this_thread::yield();
  work.Cancel();
  std::future<bool> gone = nothingHandedOut.get_future();
  // Only a guard against hanging the suite: the pipeline must be gone while the bytes are held.
  const bool ended = gone.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the pipeline waited for its decodes";
  held.reset();
  worker.join();
  if (ended) EXPECT_TRUE(gone.get());
  EXPECT_EQ(PWDecodeBudget().Waiting(), 0);
  PWDecodeBudget().SetCapacity(0);
}

// The pool shuts down (the process exits) while the pipeline's jobs wait in its queue: the
// dropped jobs leave the files to the consumer, which decodes them itself.
TEST(ThumbnailPipelineStop, JobsDroppedByThePoolsShutdownLeaveTheFilesToTheConsumer) {
  TempFolder dir;
  const std::string file = dir.Path() + "a.jpg";
  ASSERT_TRUE(pwtest::WriteJpegFile(file, {}));
  TPWThreadPool pool(2);
  auto busy = std::make_unique<TPoolBlocker>(pool, 2);
  TPWThumbnailPipeline p(ManyNames(file, 5), Box(40, 30), 2, pool);
  ASSERT_EQ(p.Threads(), 2);
  pool.Shutdown(std::chrono::milliseconds(0));  // drops the queued jobs, leaves the busy ones
  auto consumer = std::async(std::launch::async, [&] {
    std::vector<TSeen> seen;
    while (const TPWPipelineThumbnail* t = p.Next()) seen.push_back(Copy(*t));
    return seen;
  });
  const bool finished = consumer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!finished) p.Stop();  // lets a consumer waiting for ever go, so the test fails, not hangs
  const std::vector<TSeen> seen = consumer.get();
  busy.reset();
  EXPECT_TRUE(finished) << "Next() waited for jobs that the shutdown dropped";
  ASSERT_EQ(seen.size(), 5u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].Index, static_cast<int>(i));
    EXPECT_EQ(seen[i].Outcome, ptoLoaded);
  }
}

// The run-ahead window holds as many thumbnails of the box as about 32 MB allow, from two to
// sixteen per thread; one bitmap without threads.
TEST(ThumbnailPipeline, WindowDepthFollowsTheBox) {
  const std::vector<std::string> names(20, "/nonexistent/a.jpg");
  TPWThreadPool pool(4);
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(40, 30), 4, pool).Slots(), 4 * 16 + 1);
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(674, 291), 4, pool).Slots(), 4 * 14 + 1);
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(800, 600), 4, pool).Slots(), 4 * 5 + 1);
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(1000, 1000), 4, pool).Slots(), 4 * 2 + 1);
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(2000, 2000), 4, pool).Slots(), 4 * 2 + 1);
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(0, 0), 4, pool).Slots(), 4 * 2 + 1);
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(INT_MAX, INT_MAX), 4, pool).Slots(), 4 * 2 + 1);
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(40, 30), 1, pool).Slots(), 1);
}

TEST(ThumbnailPipeline, ThreadCountFromTheSettingAndThePool) {
  const std::vector<std::string> names(20, "/nonexistent/a.jpg");
  TPWThreadPool pool(4);
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(1, 1), 1, pool).Threads(), 0);
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(1, 1), 3, pool).Threads(), 3);
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(1, 1), 64, pool).Threads(), 4);
  EXPECT_EQ(TPWThumbnailPipeline({"a", "b"}, Box(1, 1), 64, pool).Threads(), 2);
  TPWThumbnailPipeline empty(std::vector<std::string>{}, Box(1, 1), 4, pool);
  EXPECT_EQ(empty.Next(), nullptr);

  TPWGlobalSettings& s = PWGlobalSettings();
  EXPECT_EQ(s.ThumbnailDecodeThreads, ProcessorCount());
  const int saved = s.ThumbnailDecodeThreads;
  s.ThumbnailDecodeThreads = 1;
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(1, 1), 0, pool).Threads(), 0);
  s.ThumbnailDecodeThreads = 2;
  EXPECT_EQ(TPWThumbnailPipeline(names, Box(1, 1), 0, pool).Threads(), 2);
  s.ThumbnailDecodeThreads = saved;
}

TEST(ThumbnailPipeline, TheLibrarysPoolRunsBelowTheUserInterfaceByDefault) {
  TPWGlobalSettings& s = PWGlobalSettings();
  EXPECT_TRUE(s.LowerPoolThreadPriority);
  EXPECT_TRUE(PWWorkPool().ThreadsBelowNormal());
  // A pipeline made with the default pool hands it the setting as it is now.
  s.LowerPoolThreadPriority = false;
  TPWThumbnailPipeline(std::vector<std::string>{}, Box(1, 1));
  EXPECT_FALSE(TPWThreadPool::Global().ThreadsBelowNormal());
  s.LowerPoolThreadPriority = true;
  TPWThumbnailPipeline(std::vector<std::string>{}, Box(1, 1));
  EXPECT_TRUE(TPWThreadPool::Global().ThreadsBelowNormal());
}

TEST(ThumbnailPipeline, PrepareStartsTheThreadsTheFirstPipelineWillUse) {
  TPWThreadPool pool(6);
  TPWThumbnailPipeline::Prepare(1, pool);
  EXPECT_EQ(pool.StartedThreads(), 0);  // one thread decodes on the consumer: no pool at all
  TPWThumbnailPipeline::Prepare(4, pool);
  EXPECT_EQ(pool.StartedThreads(), 4);
  TPWThumbnailPipeline::Prepare(64, pool);
  EXPECT_EQ(pool.StartedThreads(), 6);
  // A pool's own thread does nothing that would wait for its siblings.
  TPWThreadPool small(2);
  TPWJobGroup jobs(small);
  jobs.Submit([&] { TPWThumbnailPipeline::Prepare(2, small); });
  jobs.Wait();
  EXPECT_EQ(small.StartedThreads(), 1);
}
