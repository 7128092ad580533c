// Worker threads and their hand-off to the user-interface thread.
//
// Steps and end-of-thread calls go into one process-wide queue. A worker that queues one posts a
// wake-up event to a dispatcher object living on the user-interface thread; the dispatcher (or
// anyone on that thread waiting in WaitFor / CheckSynchronize) runs the queue in order.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <deque>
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
    TThread::CheckSynchronize(0);
    return true;
  }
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
}

// Queues Item for the user-interface thread and wakes it. False, with nothing queued, when
// there is no user-interface thread to run it.
bool Enqueue(const std::shared_ptr<TSyncItem>& Item) {
  std::scoped_lock d(gDispatcherLock);
  if (gDispatcher == nullptr || !PlatformHasGuiApplication()) return false;
  {
    std::scoped_lock g(gQueueLock);
    gQueue.push_back(Item);
  }
  gQueued.notify_all();
  QCoreApplication::postEvent(gDispatcher, new QEvent(static_cast<QEvent::Type>(WakeEventType())));
  return true;
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(CreateDispatcher)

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

bool TThread::CheckSynchronize(int TimeoutMs) {
  if (!PWIsGuiThread()) return false;
  bool ran = false;
  std::unique_lock g(gQueueLock);
  if (gQueue.empty() && TimeoutMs > 0)
    gQueued.wait_for(g, std::chrono::milliseconds(TimeoutMs), [] { return !gQueue.empty(); });
  while (!gQueue.empty()) {
    std::shared_ptr<TSyncItem> item = gQueue.front();
    gQueue.pop_front();
    g.unlock();
    try {
      item->Fn();
    } catch (...) {
      item->Error = std::current_exception();
    }
    ran = true;
    g.lock();
    item->Done = true;
    gDone.notify_all();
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
