/// \file
/// TThread: a worker thread with the platform's life cycle.
///
/// A thread object is created (suspended or not); Start runs Execute on a new system thread. When
/// Execute returns (or raises; the exception is kept as FatalException), OnTerminate runs on the
/// user-interface thread, and a thread with FreeOnTerminate is then deleted there; any other
/// started thread is freed through Free (or TThreadPtr), which stops and awaits it before its
/// destructors run. Synchronize runs a step on the user-interface thread while the worker waits
/// for it, and carries an exception raised in the step back to the worker. Without a
/// user-interface thread (no application object) the steps and OnTerminate run on the calling
/// thread, one at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/pw_threadpool.h"
#include "platform/pw_types.h"

/// A worker thread: derive from it and put the work in Execute.
///
/// Thread rules: the thread that creates the object starts it, reads Started and frees it (unless
/// FreeOnTerminate hands the deletion to the end of the thread); Terminate, Terminated, Finished
/// and FreeOnTerminate may be used from any thread. Execute runs on the thread's own system thread;
/// OnTerminate and DoTerminate run on the user-interface thread (without one, on the worker).
///
/// Freeing: Execute may use every member of the derived class, and a destructor runs the derived
/// part first, so a thread that has started is stopped and awaited before any destructor runs:
/// Free (or TThreadPtr, which calls it) terminates the thread, waits for its end and only then
/// deletes it. The destructor is protected so that a TThread pointer cannot be deleted directly,
/// and it refuses a deletion that bypassed Free while the thread was started and its end not
/// handled yet (a derived pointer deleted, an object on the stack left before WaitFor): it
/// reports the fault on stderr and aborts, because Execute or the pending end would go on using
/// a destroyed object. A thread that was never started, or whose end was handled (WaitFor
/// returned), may be deleted in any way.
class TThread : public TObject {
public:
  /// Creates the thread object and, unless CreateSuspended, starts it at once (Start). Started
  /// here, Execute may run before a derived class's constructor has finished, so a class with
  /// members of its own is created suspended and started afterwards. Raises what Start raises
  /// (no object is then created).
  explicit TThread(bool CreateSuspended);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  /// Tells a started thread to stop (Terminate), waits for its end (WaitFor, with
  /// FreeOnTerminate cleared so that the end does not delete it again) and deletes the object.
  /// Not for a thread whose FreeOnTerminate is set once it has started (it may be gone), nor
  /// from the thread's own Execute.
  void Free();

  /// Runs Execute on a new system thread; a second call does nothing. When the system cannot
  /// create a thread (EAGAIN: a process or memory limit), raises std::system_error whose code()
  /// is the system's error and whose what() reads "Cannot create a thread: " followed by the
  /// system's reason; the object is then left as it was, never started (Started false, not
  /// counted by RunningCount, WaitFor returns at once, Start may be called again, and deleting
  /// it needs no wait).
  void Start();
  /// Asks Execute to stop (it polls Terminated) and cancels the work done on its behalf: Execute
  /// runs under the thread's Cancellation, so decodes and waits for memory that it started, on
  /// this thread or handed to others under the same cancellation, end early.
  void Terminate();
  /// Whether Terminate was called; Execute polls it and returns early when true.
  bool Terminated() const { return fTerminated.load(); }
  /// Whether Start has been called (by the constructor or explicitly).
  bool Started() const { return fStarted; }
  /// Execute has returned (OnTerminate may still be pending).
  bool Finished() const { return fFinished.load(); }
  /// Whether the thread deletes itself after OnTerminate (false by default). Such a thread must
  /// not be used after Start, except from its own Execute and OnTerminate.
  ///@{
  bool FreeOnTerminate() const { return fFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool Value) { fFreeOnTerminate.store(Value); }
  ///@}
  /// The cancellation that Terminate cancels; Execute runs under it (TPWCancellation::Current).
  TPWCancellation& Cancellation() { return fCancellation; }
  /// What escaped Execute (null when it returned normally). Valid in OnTerminate.
  std::exception_ptr FatalException() const { return fFatalException; }
  /// Waits until Execute has returned and OnTerminate has run. On the user-interface thread the
  /// steps of every worker keep running meanwhile, so a worker waiting in Synchronize finishes.
  /// Not for a thread with FreeOnTerminate (it may be gone by then), nor from the thread's own
  /// Execute (it would wait for itself). Returns at once when the thread was never started.
  void WaitFor();

  /// Runs Step on the user-interface thread and waits for it; directly when called there.
  /// An exception raised by Step is raised again here. Without a user-interface thread, Step runs
  /// on the calling thread under one process-wide lock, so that steps never overlap.
  static void Synchronize(const std::function<void()>& Step);
  /// Runs the queued steps and end-of-thread calls of every worker; the user-interface thread
  /// calls it from its message loop. Waits up to TimeoutMs for the first one. True when any ran;
  /// false at once when called from another thread. An exception from a step goes back to the
  /// worker that queued it; one from OnTerminate goes to ApplicationHandleException.
  static bool CheckSynchronize(int TimeoutMs = 0);
  /// Number of thread objects that were started and whose end (OnTerminate and, with
  /// FreeOnTerminate, deletion) has not been handled yet.
  static int RunningCount();

  /// Called on the user-interface thread after Execute has returned, with the thread as Sender;
  /// FatalException tells whether Execute raised. An exception it raises goes to
  /// ApplicationHandleException. Set it before Start.
  TNotifyEvent OnTerminate;

protected:
  /// See Free: a thread object is freed through Free, TThreadPtr or FreeOnTerminate.
  ~TThread() override;

  /// The thread's work, run once on its own system thread. It should poll Terminated and return
  /// when asked to stop; what it raises is kept as FatalException.
  virtual void Execute() = 0;
  /// Runs OnTerminate (on the user-interface thread).
  virtual void DoTerminate();

private:
  void Run();
  void Ended();  // on the user-interface thread, after Execute returned

  std::thread fThread;
  std::mutex fStartLock;  // Run waits until Start has stored fThread
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
  std::atomic<bool> fEnded{false};
  std::atomic<bool> fFreeOnTerminate{false};
  bool fStarted = false;
  std::exception_ptr fFatalException;
  TPWCancellation fCancellation;
};

/// Frees a thread through TThread::Free, for std::unique_ptr.
struct TThreadDeleter {
  /// Free()s Thread (nothing for null).
  void operator()(TThread* Thread) const {
    if (Thread) Thread->Free();
  }
};

/// An owning pointer to a thread that stops and awaits it before deleting it.
template <class T>
using TThreadPtr = std::unique_ptr<T, TThreadDeleter>;

/// The message of an exception object as the application's exception box shows it (what()), or
/// the class name when the object is not an exception. Empty for a null E.
std::string ExceptionMessageOf(std::exception_ptr E);
/// The class name of what E holds ("EPWException", "std::runtime_error", ...), demangled.
/// Empty for a null E.
std::string ExceptionClassNameOf(std::exception_ptr E);
/// Whether E holds an exception object (anything derived from std::exception); false for null.
bool IsExceptionObject(std::exception_ptr E);
