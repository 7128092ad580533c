// TThread: a worker thread with the platform's life cycle.
//
// A thread object is created (suspended or not); Start runs Execute on a new system thread. When
// Execute returns (or raises; the exception is kept as FatalException), OnTerminate runs on the
// user-interface thread, and a thread with FreeOnTerminate is then deleted there. Synchronize
// runs a step on the user-interface thread while the worker waits for it, and carries an
// exception raised in the step back to the worker. Without a user-interface thread (no
// application object) the steps and OnTerminate run on the calling thread, one at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/pw_types.h"

class TThread : public TObject {
public:
  explicit TThread(bool CreateSuspended);
  // Deleting a thread that still runs tells it to stop and waits for it.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs Execute on a new system thread; a second call does nothing.
  void Start();
  // Asks Execute to stop (it polls Terminated).
  void Terminate() { fTerminated.store(true); }
  bool Terminated() const { return fTerminated.load(); }
  bool Started() const { return fStarted; }
  // Execute has returned (OnTerminate may still be pending).
  bool Finished() const { return fFinished.load(); }
  bool FreeOnTerminate() const { return fFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool Value) { fFreeOnTerminate.store(Value); }
  // What escaped Execute (null when it returned normally). Valid in OnTerminate.
  std::exception_ptr FatalException() const { return fFatalException; }
  // Waits until Execute has returned and OnTerminate has run. On the user-interface thread the
  // steps of every worker keep running meanwhile, so a worker waiting in Synchronize finishes.
  // Not for a thread with FreeOnTerminate (it may be gone by then).
  void WaitFor();

  // Runs Step on the user-interface thread and waits for it; directly when called there.
  // An exception raised by Step is raised again here.
  static void Synchronize(const std::function<void()>& Step);
  // Runs the queued steps and end-of-thread calls of every worker; the user-interface thread
  // calls it from its message loop. Waits up to TimeoutMs for the first one. True when any ran.
  static bool CheckSynchronize(int TimeoutMs = 0);
  // Number of thread objects that were started and whose end (OnTerminate and, with
  // FreeOnTerminate, deletion) has not been handled yet.
  static int RunningCount();

  TNotifyEvent OnTerminate;

protected:
  virtual void Execute() = 0;
  // Runs OnTerminate (on the user-interface thread).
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
};

// The message of an exception object as the application's exception box shows it, or the class
// name when the object is not an exception.
std::string ExceptionMessageOf(std::exception_ptr E);
// The class name of what E holds ("EPWException", "std::runtime_error", ...).
std::string ExceptionClassNameOf(std::exception_ptr E);
// Whether E holds an exception object (anything derived from std::exception).
bool IsExceptionObject(std::exception_ptr E);
