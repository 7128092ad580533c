// The process-wide thread pool: batches with the caller taking part, job groups that can be
// stopped, a bounded shutdown at process exit.
#include "platform/pw_threadpool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/pw_debuglog.h"
#include "platform/pw_system.h"

namespace {

// How long the exit waits for jobs still running before it leaves them behind.
constexpr std::chrono::milliseconds kExitGrace{5000};

thread_local const TPWThreadPool* tCurrentPool = nullptr;
thread_local TPWCancellation* tCurrentCancellation = nullptr;

// One RunBatch call. Shared with its helper jobs, so a helper that starts after the call has
// returned still finds it (and then finds no task left).
class TBatch {
public:
  TBatch(const std::function<void(int)>& Task, int Count) : fTask(Task), fCount(Count) {}

  // Claims and runs tasks until none is left.
  void Work() {
    for (;;) {
      const int i = fNext.fetch_add(1, std::memory_order_relaxed);
      if (i >= fCount) return;
      // fTask stays valid here: the caller waits for this task before it returns.
      if (!fFailed.load(std::memory_order_relaxed)) {
        try {
          fTask(i);
        } catch (...) {
          std::scoped_lock l(fLock);
          if (!fError) fError = std::current_exception();
          fFailed.store(true, std::memory_order_relaxed);
        }
      }
      std::scoped_lock l(fLock);
      if (++fFinished == fCount) fDone.notify_all();
    }
  }

  // Waits for every task, then raises the first failure.
  void Finish() {
    std::unique_lock l(fLock);
    fDone.wait(l, [this] { return fFinished == fCount; });
    if (fError) std::rethrow_exception(fError);
  }

private:
  const std::function<void(int)>& fTask;
  const int fCount;
  std::atomic<int> fNext{0};
  std::atomic<bool> fFailed{false};
  std::mutex fLock;
  std::condition_variable fDone;
  int fFinished = 0;
  std::exception_ptr fError;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPWCancellation
// ---------------------------------------------------------------------------------------------

void TPWCancellation::Cancel() {
  std::scoped_lock l(fLock);
  if (fCancelled.exchange(true)) return;
  // Callbacks registered from a callback run at once in OnCancel; none is added here.
  for (auto& [handle, callback] : fCallbacks) callback();
  fCallbacks.clear();
}

int TPWCancellation::OnCancel(std::function<void()> Callback) {
  {
    std::scoped_lock l(fLock);
    if (!fCancelled.load()) {
      fCallbacks.emplace_back(fNextHandle, std::move(Callback));
      return fNextHandle++;
    }
  }
  Callback();
  return 0;
}

void TPWCancellation::Unregister(int Handle) {
  if (Handle == 0) return;
  std::scoped_lock l(fLock);
  for (auto it = fCallbacks.begin(); it != fCallbacks.end(); ++it)
    if (it->first == Handle) {
      fCallbacks.erase(it);
      return;
    }
}

TPWCancellation* TPWCancellation::Current() { return tCurrentCancellation; }

TPWCancelScope::TPWCancelScope(TPWCancellation* Cancellation) : fOuter(tCurrentCancellation) {
  tCurrentCancellation = Cancellation;
}

TPWCancelScope::~TPWCancelScope() { tCurrentCancellation = fOuter; }

TPWCancelLink::TPWCancelLink(std::atomic<bool>& Flag) : fCancellation(tCurrentCancellation) {
  if (fCancellation) fHandle = fCancellation->OnCancel([&Flag] { Flag.store(true); });
}

TPWCancelLink::~TPWCancelLink() {
  if (fCancellation) fCancellation->Unregister(fHandle);
}

// ---------------------------------------------------------------------------------------------
// TPWThreadPool
// ---------------------------------------------------------------------------------------------

TPWThreadPool::TPWThreadPool(int ThreadCount) : fMaxThreads(std::max(1, ThreadCount)) {}

TPWThreadPool::~TPWThreadPool() { Shutdown(); }

TPWThreadPool& TPWThreadPool::Global() {
  // Never destroyed: threads that the exit left behind, and workers the program does not await,
  // may still reach it while static destructors run.
  static TPWThreadPool* const pool = [] {
    auto* p = new TPWThreadPool(ProcessorCount());
    std::atexit([] { Global().Shutdown(kExitGrace); });
    return p;
  }();
  return *pool;
}

int TPWThreadPool::StartedThreads() const {
  std::scoped_lock l(fLock);
  return static_cast<int>(fThreads.size());
}

bool TPWThreadPool::InPoolThread() const { return tCurrentPool == this; }

std::string TPWThreadPool::LastError() const {
  std::scoped_lock l(fLock);
  return fLastError;
}

void TPWThreadPool::NoteFailure(std::string Reason) {
  std::scoped_lock l(fLock);
  fLastError = std::move(Reason);
}

void TPWThreadPool::RunBatch(int Count, const std::function<void(int)>& Task, int MaxParallel) {
  if (Count <= 0) return;
  const int parallel = MaxParallel > 0 ? std::min(MaxParallel, Count) : Count;
  const int helpers = std::min(parallel - 1, fMaxThreads);
  if (helpers <= 0) {
    for (int i = 0; i < Count; ++i) Task(i);
    return;
  }
  auto batch = std::make_shared<TBatch>(Task, Count);
  for (int h = 0; h < helpers; ++h) {
    // Helpers that cannot be queued leave their tasks to the caller.
    try {
      if (!Enqueue({nullptr, [batch] { batch->Work(); }})) break;
    } catch (...) {
      NoteFailure(PWCaughtReason("TPWThreadPool"));
      break;
    }
  }
  batch->Work();
  batch->Finish();
}

bool TPWThreadPool::Enqueue(TJob Job) {
  {
    std::scoped_lock l(fLock);
    if (fShutdown) return false;
    fQueue.push_back(std::move(Job));
    if (static_cast<int>(fQueue.size()) > fIdle && static_cast<int>(fThreads.size()) < fMaxThreads) {
      try {
        StartThreadLocked();
      } catch (...) {
        fLastError = PWCaughtReason("TPWThreadPool");
        // With threads running the job still gets one; with none it never would.
        if (fThreads.empty()) {
          fQueue.pop_back();
          throw;
        }
      }
    }
  }
  fWake.notify_one();
  return true;
}

void TPWThreadPool::StartThreadLocked() {
  ++fRunning;
  try {
    fThreads.emplace_back([this] { ThreadLoop(); });
  } catch (...) {
    --fRunning;
    throw;
  }
}

void TPWThreadPool::ThreadLoop() {
  tCurrentPool = this;
  pthread_setname_np(pthread_self(), "pw-pool");
  std::unique_lock l(fLock);
  for (;;) {
    ++fIdle;
    fWake.wait(l, [this] { return fShutdown || !fQueue.empty(); });
    --fIdle;
    if (fShutdown) break;
    TJob job = std::move(fQueue.front());
    fQueue.pop_front();
    l.unlock();
    if (ThreadsBelowNormal() != CurrentThreadBelowNormal())
      SetCurrentThreadBelowNormal(ThreadsBelowNormal());
    std::exception_ptr error;
    try {
      job.Run();
    } catch (...) {
      error = std::current_exception();
    }
    job.Run = nullptr;  // the job's captures go before its group hears that it ended
    if (job.Group) job.Group->JobsEnded(1, error);
    l.lock();
  }
  --fRunning;
  fStopped.notify_all();
}

std::vector<TPWThreadPool::TJob> TPWThreadPool::DropQueued(const TPWJobGroup* Group) {
  std::vector<TJob> dropped;
  std::scoped_lock l(fLock);
  for (auto it = fQueue.begin(); it != fQueue.end();) {
    if (it->Group == Group) {
      dropped.push_back(std::move(*it));
      it = fQueue.erase(it);
    } else {
      ++it;
    }
  }
  return dropped;
}

void TPWThreadPool::Shutdown(std::chrono::milliseconds Grace) {
  std::deque<TJob> dropped;
  {
    std::scoped_lock l(fLock);
    fShutdown = true;
    dropped.swap(fQueue);
  }
  fWake.notify_all();
  for (TJob& job : dropped) {
    job.Run = nullptr;
    if (job.Group) job.Group->JobsEnded(1, nullptr);
  }
  dropped.clear();

  std::vector<std::thread> threads;
  bool allStopped = true;
  {
    std::unique_lock l(fLock);
    // Shutdown from one of our own jobs (the process exits from it): that thread cannot wait
    // for itself.
    const int self = InPoolThread() ? 1 : 0;
    const auto stopped = [this, self] { return fRunning <= self; };
    if (Grace == std::chrono::milliseconds::max())
      fStopped.wait(l, stopped);
    else
      allStopped = fStopped.wait_for(l, Grace, stopped);
    threads.swap(fThreads);
  }
  for (std::thread& t : threads) {
    if (allStopped && t.get_id() != std::this_thread::get_id())
      t.join();
    else
      t.detach();
  }
}

// ---------------------------------------------------------------------------------------------
// TPWJobGroup
// ---------------------------------------------------------------------------------------------

TPWJobGroup::TPWJobGroup(TPWThreadPool& Pool) : fPool(Pool) {}

TPWJobGroup::~TPWJobGroup() {
  Stop();
  std::unique_lock l(fLock);
  fIdle.wait(l, [this] { return fPending == 0; });
}

bool TPWJobGroup::Submit(std::function<void()> Job) {
  std::scoped_lock l(fLock);
  if (fStopped) return false;
  ++fPending;
  bool queued = false;
  try {
    queued = fPool.Enqueue({this, std::move(Job)});
  } catch (...) {
    --fPending;
    throw;
  }
  if (!queued) --fPending;
  return queued;
}

std::future<void> TPWJobGroup::SubmitFuture(std::function<void()> Job) {
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(Job));
  std::future<void> result = task->get_future();
  // A refused or dropped job's task goes unrun, which breaks its promise.
  Submit([task] { (*task)(); });
  return result;
}

void TPWJobGroup::Stop() {
  std::vector<TPWThreadPool::TJob> dropped;
  {
    std::scoped_lock l(fLock);
    fStopped = true;
    dropped = fPool.DropQueued(this);
  }
  if (dropped.empty()) return;
  const int count = static_cast<int>(dropped.size());
  // The dropped jobs' captures go outside the lock (their destructors may do anything) and
  // before the jobs count as ended, so that whoever waits for the group, and may free what the
  // captures point to, sees it idle only once they are gone.
  dropped.clear();
  JobsEnded(count, nullptr);
}

bool TPWJobGroup::Stopped() const {
  std::scoped_lock l(fLock);
  return fStopped;
}

void TPWJobGroup::Wait() {
  std::unique_lock l(fLock);
  fIdle.wait(l, [this] { return fPending == 0; });
  if (fError) std::rethrow_exception(std::exchange(fError, nullptr));
}

int TPWJobGroup::Pending() const {
  std::scoped_lock l(fLock);
  return fPending;
}

void TPWJobGroup::JobsEnded(int Count, std::exception_ptr Error) {
  // Notified under the lock: a waiter may free the group as soon as it sees no job pending.
  std::scoped_lock l(fLock);
  if (Error && !fError) fError = std::move(Error);
  fPending -= Count;
  if (fPending == 0) fIdle.notify_all();
}
