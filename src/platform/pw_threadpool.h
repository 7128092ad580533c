/// \file
/// TPWThreadPool: the process's one pool of worker threads, for work the library splits over
/// threads (the bands of a resampling pass) and for independent jobs (a folder's decodes).
///
/// Thread rules
/// - One pool serves the process: TPWThreadPool::Global() creates it on first use with one
///   thread per logical processor. Threads start as work arrives and then stay; no call starts
///   a thread of its own. Other pools are made only by tests.
/// - RunBatch(Count, Task, MaxParallel) runs Task(0) .. Task(Count - 1) and returns when every
///   one has finished. The calling thread takes part, and at most MaxParallel tasks (the caller
///   included) run at once. Tasks are claimed from a shared counter, so a batch never waits for
///   a free pool thread: started from a pool thread (nested), on a busy pool or after the pool
///   has shut down, it simply runs on fewer threads, at worst on the caller alone.
/// - TPWJobGroup collects independent jobs. They start in submission order as pool threads
///   become free. Stop() drops the group's queued jobs at once and refuses new ones; jobs
///   already running finish. Wait() returns when none of the group's jobs is queued or
///   running. Freeing a group stops it and waits. SubmitFuture gives a job a future of its own,
///   for a caller that takes the results in its order and bounds how far the jobs run ahead.
/// - A task or job that throws does not take its thread down: RunBatch raises the first such
///   exception again on the caller once every started task has finished (tasks not yet started
///   are then skipped), and Wait() raises the first exception of the group's jobs.
/// - Pool threads are not the user-interface thread: tasks and jobs never touch controls nor
///   wait for the user-interface thread, and a job never waits for another job of the same
///   pool (every thread could end up waiting); nested work goes through RunBatch.
/// - At process exit the pool drops its queued jobs, lets the running ones finish (a job still
///   running after a grace period is left behind rather than hanging the exit) and then refuses
///   new jobs; batches started later run on the caller.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class TPWJobGroup;

/// The stop request of some work and of everything done on its behalf, on any thread: a thread
/// asked to terminate, a folder load that has been left. Work that may last (a decode, a wait
/// for memory) looks up the cancellation it runs under (Current) and ends early once it is
/// cancelled. Every member may be called from any thread.
class TPWCancellation {
public:
  TPWCancellation() = default;
  TPWCancellation(const TPWCancellation&) = delete;
  TPWCancellation& operator=(const TPWCancellation&) = delete;

  /// Cancels (once; later calls do nothing) and runs the callbacks registered so far, in their
  /// order, on the calling thread. A callback must not wait for work that needs this call to
  /// return.
  void Cancel();
  /// Whether Cancel has been called.
  bool Cancelled() const { return fCancelled.load(); }
  /// Registers Callback for Cancel and returns its handle for Unregister; runs it at once (and
  /// returns 0) when already cancelled.
  int OnCancel(std::function<void()> Callback);
  /// Removes a callback; when Cancel is running it on another thread, waits until it returned,
  /// so that what the callback uses may go afterwards. Handle 0 is ignored.
  void Unregister(int Handle);

  /// The cancellation of the work the calling thread does now: the innermost TPWCancelScope's,
  /// nullptr outside any.
  static TPWCancellation* Current();

private:
  std::atomic<bool> fCancelled{false};
  std::recursive_mutex fLock;  // held while the callbacks run: Unregister waits for them
  std::vector<std::pair<int, std::function<void()>>> fCallbacks;
  int fNextHandle = 1;
};

/// A scope on one thread whose work runs on behalf of Cancellation (nullptr: of none); scopes
/// nest, the innermost counts. Neither copied nor moved.
class TPWCancelScope {
public:
  /// Makes Cancellation the calling thread's current one until the scope ends.
  explicit TPWCancelScope(TPWCancellation* Cancellation);
  ~TPWCancelScope();
  TPWCancelScope(const TPWCancelScope&) = delete;
  TPWCancelScope& operator=(const TPWCancelScope&) = delete;

private:
  TPWCancellation* fOuter;
};

/// While it lives, sets Flag when the calling thread's current cancellation (if any) is
/// cancelled, and at once when it already is: ties an abort flag that a reader polls to the
/// work it runs for.
class TPWCancelLink {
public:
  /// Links Flag to the calling thread's current cancellation (TPWCancellation::Current()).
  explicit TPWCancelLink(std::atomic<bool>& Flag);
  ~TPWCancelLink();
  TPWCancelLink(const TPWCancelLink&) = delete;
  TPWCancelLink& operator=(const TPWCancelLink&) = delete;

private:
  TPWCancellation* fCancellation;
  int fHandle = 0;
};

/// A pool of worker threads that runs batches (RunBatch) and the jobs of TPWJobGroup objects.
/// Every member may be called from any thread; see the thread rules of this file.
class TPWThreadPool {
public:
  /// A pool of at most ThreadCount threads (at least 1).
  explicit TPWThreadPool(int ThreadCount);
  /// Shuts down (see Shutdown) and frees the pool; its groups must be gone already.
  ~TPWThreadPool();
  TPWThreadPool(const TPWThreadPool&) = delete;
  TPWThreadPool& operator=(const TPWThreadPool&) = delete;

  /// The process-wide pool, created on first use and shut down at process exit.
  static TPWThreadPool& Global();

  /// The most threads the pool runs.
  int ThreadCount() const { return fMaxThreads; }
  /// Threads started so far.
  int StartedThreads() const;
  /// True on one of this pool's threads.
  bool InPoolThread() const;
  /// Whether the pool's threads run below the process's priority (SetCurrentThreadBelowNormal
  /// in platform/pw_system.h), so that the user-interface thread gets a processor the moment it
  /// has work while they decode. Each thread follows a change before its next task or job;
  /// back to normal may be refused by the system to unprivileged processes. Off for a new pool;
  /// the library's own work turns it on with its setting (PWWorkPool in bitmap/pw_settings.h).
  bool ThreadsBelowNormal() const { return fBelowNormal.load(std::memory_order_relaxed); }
  /// Sets ThreadsBelowNormal.
  void SetThreadsBelowNormal(bool Value) { fBelowNormal.store(Value, std::memory_order_relaxed); }
  /// Why the pool last could not start a thread or queue a batch's helper (the system's
  /// reason), whether the pool carried on without it (a batch runs on fewer threads, a job
  /// waits for a running thread) or the call raised. Empty while every start succeeded.
  std::string LastError() const;

  /// Runs Task(i) for i in 0 .. Count - 1 on the caller and up to MaxParallel - 1 pool threads
  /// (MaxParallel <= 0: as many as there are tasks) and returns when all have finished. Raises
  /// the first exception a task raised, once the started tasks have finished (the others are
  /// skipped). See the thread rules of this file.
  void RunBatch(int Count, const std::function<void(int Index)>& Task, int MaxParallel = 0);

  /// Drops every queued job, waits up to Grace for the running ones and ends the threads; later
  /// jobs are refused. Idempotent.
  void Shutdown(std::chrono::milliseconds Grace = std::chrono::milliseconds::max());

private:
  friend class TPWJobGroup;

  struct TJob {
    TPWJobGroup* Group = nullptr;  ///< nullptr: a helper of a batch
    std::function<void()> Run;
  };
  /// Queues Job; false when the pool has shut down. Throws when no thread can be started at all.
  bool Enqueue(TJob Job);
  /// Removes Group's queued jobs and hands them back.
  std::vector<TJob> DropQueued(const TPWJobGroup* Group);
  void StartThreadLocked();
  void ThreadLoop();
  void NoteFailure(std::string Reason);

  const int fMaxThreads;
  std::atomic<bool> fBelowNormal{false};
  mutable std::mutex fLock;
  std::condition_variable fWake;     ///< a job was queued, or shutdown
  std::condition_variable fStopped;  ///< a thread left its loop
  std::deque<TJob> fQueue;
  std::vector<std::thread> fThreads;
  int fIdle = 0;     ///< threads waiting for a job
  int fRunning = 0;  ///< threads inside their loop
  bool fShutdown = false;
  std::string fLastError;  ///< see LastError
};

/// A set of independent jobs run on a pool's threads in submission order, which can be waited
/// for and stopped together. Every member may be called from any thread except that Wait and
/// the destructor never run in a job of the same pool.
class TPWJobGroup {
public:
  /// An empty group whose jobs run on Pool.
  explicit TPWJobGroup(TPWThreadPool& Pool = TPWThreadPool::Global());
  /// Stops the group and waits for its running jobs; their exceptions are discarded.
  ~TPWJobGroup();
  TPWJobGroup(const TPWJobGroup&) = delete;
  TPWJobGroup& operator=(const TPWJobGroup&) = delete;

  /// Queues Job. False when the group is stopped or the pool has shut down (Job is not run).
  /// Raises std::system_error when the pool has no thread and cannot start one.
  bool Submit(std::function<void()> Job);
  /// Queues Job and returns a future for its end, for callers that take results in their own
  /// order: get() raises what Job raised (Wait does not see it), and std::future_error
  /// (broken_promise) when Job was refused or dropped by Stop or the pool's shutdown. Raises
  /// as Submit does.
  std::future<void> SubmitFuture(std::function<void()> Job);
  /// Drops the queued jobs at once and refuses new ones; running jobs finish.
  void Stop();
  /// Whether Stop has been called.
  bool Stopped() const;
  /// Waits until no job of the group is queued or running, then raises the first exception a
  /// job raised since the last Wait (if any). Never call it from a job of the same pool.
  void Wait();
  /// Jobs queued or running.
  int Pending() const;

private:
  friend class TPWThreadPool;
  void JobsEnded(int Count, std::exception_ptr Error);

  TPWThreadPool& fPool;
  mutable std::mutex fLock;
  std::condition_variable fIdle;
  int fPending = 0;
  bool fStopped = false;
  std::exception_ptr fError;
};
