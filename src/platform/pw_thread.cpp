// Worker threads and their hand-off to the user-interface thread.
//
// Steps and end-of-thread calls go into one process-wide queue. A worker that queues one wakes a
// dispatcher object living on the user-interface thread with a posted event; the dispatcher (or
// anyone on that thread waiting in WaitFor / CheckSynchronize) runs the queue in order.
//
// The dispatcher keeps to a frame budget: one turn of the event loop runs steps for at most
// kTurnBudget (at least one step), then leaves the rest to the next turn, so that input and the
// window manager's events are read in between however fast the workers queue. At most one wake
// event is outstanding: Qt runs the events posted during a pass only in the next pass, so one
// pass never holds two budgets. Every worker still waits in Synchronize until its own step ran.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <string>
#include <system_error>
#include <vector>
#include <typeinfo>

#include "platform/pw_controls.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_dialogs.h"
#include "platform/pw_system.h"
#include "platform/pw_thread.h"

namespace {

struct TSyncItem {
  std::function<void()> Fn;
  bool Done = false;
  std::exception_ptr Error;
};

std::mutex gQueueLock;
std::condition_variable gQueued;  // the user-interface thread waits for work
std::condition_variable gDone;    // workers wait for their step or for a thread's end
std::deque<std::shared_ptr<TSyncItem>> gQueue;
bool gWakePosted = false;  // a wake event is on its way to the dispatcher (under gQueueLock)
// What one turn of the event loop spends on steps before it reads its other events again.
constexpr auto kTurnBudget = std::chrono::milliseconds(4);
std::atomic<int> gRunning{0};
// Without a user-interface thread the steps of all workers still run one at a time.
std::recursive_mutex gNoGuiLock;

int WakeEventType() {
  static const int type = QEvent::registerEventType();
  return type;
}

class TSyncDispatcher : public QObject {
public:
  using QObject::QObject;
  ~TSyncDispatcher() override;
  bool event(QEvent* e) override {
    if (e->type() != WakeEventType()) return QObject::event(e);
    RunTurn();
    return true;
  }

private:
  void RunTurn();
};

// The dispatcher is created and destroyed on the user-interface thread while workers post to
// it: a worker looks it up and posts under this lock, so it never posts to one that is going.
// Events posted before it went are dropped with it.
std::mutex gDispatcherLock;
TSyncDispatcher* gDispatcher = nullptr;

TSyncDispatcher::~TSyncDispatcher() {
  std::scoped_lock d(gDispatcherLock);
  if (gDispatcher == this) gDispatcher = nullptr;
}

// Runs inside the application's constructor, on the user-interface thread.
void CreateDispatcher() {
  auto* dispatcher = new TSyncDispatcher(QCoreApplication::instance());
  std::scoped_lock d(gDispatcherLock);
  gDispatcher = dispatcher;
  // A wake event that went with an earlier dispatcher never arrives: the queue posts anew.
  std::scoped_lock g(gQueueLock);
  gWakePosted = !gQueue.empty();
  if (gWakePosted)
    QCoreApplication::postEvent(dispatcher, new QEvent(static_cast<QEvent::Type>(WakeEventType())));
}

// Queues Item for the user-interface thread and wakes it. False, with nothing queued, when
// there is no user-interface thread to run it.
// Posts the dispatcher its wake event unless one is on its way. Called under gDispatcherLock
// (with a dispatcher) and gQueueLock.
void PostWakeLocked() {
  if (gWakePosted) return;
  gWakePosted = true;
  QCoreApplication::postEvent(gDispatcher, new QEvent(static_cast<QEvent::Type>(WakeEventType())));
}

bool Enqueue(const std::shared_ptr<TSyncItem>& Item) {
  std::scoped_lock d(gDispatcherLock);
  if (gDispatcher == nullptr || !PlatformHasGuiApplication()) return false;
  {
    std::scoped_lock g(gQueueLock);
    gQueue.push_back(Item);
    PostWakeLocked();
  }
  gQueued.notify_all();
  return true;
}

// ---- Qt's own thread pool ----
//
// Qt's raster painting (fills of many rows, smooth scaling, format conversion) splits its work
// over Qt's global thread pool and waits for every part. A pool thread that the system refuses
// to start (a process or pids limit, no address space for its stack) never runs its part, and
// Qt counts it as busy for good, so the painting waits forever. Qt's pool therefore gets its
// threads once, when the application starts, and keeps them (no expiry) and is never allowed
// more: later painting never starts a thread, whatever the limits leave by then, and our own
// threads may fail to start without taking the window with them. Without limits that is Qt's
// own number (one per processor); under a limit, half of what may still start, so that the
// decoding threads and the workers get the other half.

constexpr int kSpareThreadSlots = 2;  // left free between the probe and Qt's own starts

// How many threads (up to Wanted) the system lets run at once now: started together, each
// waiting for the others, then ended, and gone from the process before this returns.
int StartableThreads(int Wanted) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<pid_t> ids;
  std::vector<std::thread> probes;
  for (int i = 0; i < Wanted; ++i) {
    try {
      probes.emplace_back([&] {
        std::unique_lock l(m);
        ids.push_back(gettid());
        cv.notify_all();
        cv.wait(l, [&] { return release; });
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  const int started = static_cast<int>(probes.size());
  {
    std::unique_lock l(m);
    cv.wait(l, [&] { return static_cast<int>(ids.size()) == started; });
    release = true;
  }
  cv.notify_all();
  for (std::thread& t : probes) t.join();
  // A joined thread still counts against the limits until the system has reaped it.
  const std::string self = "/proc/self/task/";
  for (int spins = 0; spins < 1000; ++spins) {
    bool anyLeft = false;
    struct stat st {};
    for (pid_t id : ids) anyLeft |= ::stat((self + std::to_string(id)).c_str(), &st) == 0;
    if (!anyLeft) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return started;
}

// Gives Qt's global pool its threads for good (see above).
void PrepareQtThreadPool() {
  QThreadPool* pool = QThreadPool::globalInstance();
  if (!pool) return;
  const int wanted = std::max(1, QThread::idealThreadCount());
  const int probes = 2 * wanted + kSpareThreadSlots;
  const int startable = StartableThreads(probes);
  // Nothing can start: Qt is left alone, it could not do better.
  if (startable == 0) return;
  const int threads =
      startable == probes ? wanted : std::clamp((startable - kSpareThreadSlots) / 2, 1, wanted);
  pool->setExpiryTimeout(-1);
  pool->setMaxThreadCount(threads);
  // One task per thread, each held until all run, so that each starts a thread of its own. The
  // tasks share their state: one whose start came late may still run after this returns.
  struct TStartup {
    std::mutex Lock;
    std::condition_variable Changed;
    int Running = 0;
    bool Release = false;
  };
  auto startup = std::make_shared<TStartup>();
  for (int i = 0; i < threads; ++i)
    pool->start([startup] {
      std::unique_lock l(startup->Lock);
      ++startup->Running;
      startup->Changed.notify_all();
      startup->Changed.wait(l, [&] { return startup->Release; });
    });
  {
    // Bounded: a start refused in spite of the probe must not hold up the program's start.
    std::unique_lock l(startup->Lock);
    startup->Changed.wait_for(l, std::chrono::seconds(10),
                              [&] { return startup->Running == threads; });
    startup->Release = true;
  }
  startup->Changed.notify_all();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(CreateDispatcher)
Q_COREAPP_STARTUP_FUNCTION(PrepareQtThreadPool)

TThread::TThread(bool CreateSuspended) {
  if (!CreateSuspended) Start();
}

TThread::~TThread() {
  if (fStarted && !fEnded.load()) {
    // The derived part is gone already while Execute, or the end still queued for this
    // object, may use it: nothing sound can follow.
    std::fputs("TThread: a started thread was deleted before its end without Free; aborting\n",
               stderr);
    std::abort();
  }
  if (fThread.joinable()) fThread.join();
}

void TThread::Free() {
  if (fStarted && !fEnded.load()) {
    fFreeOnTerminate.store(false);
    Terminate();
    WaitFor();
  }
  delete this;
}

void TThread::Start() {
  if (fStarted) return;
  std::scoped_lock g(fStartLock);
  try {
    fThread = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    throw std::system_error(e.code(), "Cannot create a thread");
  }
  // Run waits for fStartLock, so the thread cannot end before it is counted.
  fStarted = true;
  ++gRunning;
}

void TThread::Terminate() {
  fTerminated.store(true);
  fCancellation.Cancel();
}

void TThread::Run() {
  { std::scoped_lock g(fStartLock); }
  try {
    TPWCancelScope scope(&fCancellation);
    Execute();
  } catch (...) {
    fFatalException = std::current_exception();
    PWCaughtReason("TThread::Execute");
  }
  fFinished.store(true);
  auto item = std::make_shared<TSyncItem>();
  item->Fn = [this] { Ended(); };
  if (Enqueue(item)) return;
  // Nobody else will end this thread: run the end here and let the system thread go.
  fThread.detach();
  std::scoped_lock g(gNoGuiLock);
  Ended();
}

void TThread::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}

void TThread::Ended() {
  try {
    DoTerminate();
  } catch (...) {
    ApplicationHandleException(std::current_exception());
  }
  if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
  const bool free = fFreeOnTerminate.load();
  {
    std::scoped_lock g(gQueueLock);
    fEnded.store(true);
  }
  gDone.notify_all();
  --gRunning;
  if (free) delete this;
}

void TThread::WaitFor() {
  if (!fStarted) return;
  if (PWIsGuiThread()) {
    while (!fEnded.load()) CheckSynchronize(10);
    return;
  }
  std::unique_lock g(gQueueLock);
  gDone.wait(g, [this] { return fEnded.load(); });
}

void TThread::Synchronize(const std::function<void()>& Step) {
  if (PWIsGuiThread()) {
    Step();
    return;
  }
  auto item = std::make_shared<TSyncItem>();
  item->Fn = Step;
  if (!Enqueue(item)) {
    std::scoped_lock g(gNoGuiLock);
    Step();
    return;
  }
  std::unique_lock g(gQueueLock);
  gDone.wait(g, [&] { return item->Done; });
  if (item->Error) std::rethrow_exception(item->Error);
}

namespace {

// Runs the first queued item with gQueueLock released meanwhile (G holds it before and after)
// and tells its worker it is done.
void RunFirstQueued(std::unique_lock<std::mutex>& G) {
  std::shared_ptr<TSyncItem> item = gQueue.front();
  gQueue.pop_front();
  G.unlock();
  try {
    item->Fn();
  } catch (...) {
    item->Error = std::current_exception();
  }
  G.lock();
  item->Done = true;
  gDone.notify_all();
}

}  // namespace

void TSyncDispatcher::RunTurn() {
  const auto end = std::chrono::steady_clock::now() + kTurnBudget;
  std::unique_lock g(gQueueLock);
  gWakePosted = false;
  while (!gQueue.empty()) {
    RunFirstQueued(g);
    if (std::chrono::steady_clock::now() >= end) break;
  }
  if (gQueue.empty()) return;
  g.unlock();
  // The rest waits for the next turn; the lock order is the dispatcher's, then the queue's.
  std::scoped_lock d(gDispatcherLock);
  std::scoped_lock again(gQueueLock);
  if (gDispatcher == this && !gQueue.empty()) PostWakeLocked();
}

bool TThread::CheckSynchronize(int TimeoutMs) {
  if (!PWIsGuiThread()) return false;
  bool ran = false;
  std::unique_lock g(gQueueLock);
  if (gQueue.empty() && TimeoutMs > 0)
    gQueued.wait_for(g, std::chrono::milliseconds(TimeoutMs), [] { return !gQueue.empty(); });
  while (!gQueue.empty()) {
    RunFirstQueued(g);
    ran = true;
  }
  return ran;
}

int TThread::RunningCount() { return gRunning.load(); }

// ---------------------------------------------------------------------------------------------
// Describing exceptions
// ---------------------------------------------------------------------------------------------

bool IsExceptionObject(std::exception_ptr E) {
  if (!E) return false;
  try {
    std::rethrow_exception(E);
  } catch (const std::exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string ExceptionClassNameOf(std::exception_ptr E) {
  if (!E) return {};
  const std::type_info* t = abi::__cxa_current_exception_type();
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    t = &typeid(e);
  } catch (...) {
    t = abi::__cxa_current_exception_type();
  }
  if (!t) return "unknown";
  int status = 0;
  char* name = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
  std::string result = (status == 0 && name) ? name : t->name();
  std::free(name);
  return result;
}

std::string ExceptionMessageOf(std::exception_ptr E) {
  if (!E) return {};
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return ExceptionClassNameOf(E);
  }
}
