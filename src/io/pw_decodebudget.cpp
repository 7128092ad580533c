// The shared memory budget of decodes: reservations that wait for room, refusals with reasons,
// and holds that keep a decode's bytes counted while its image is still being shrunk.
#include "io/pw_decodebudget.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/pw_controls.h"
#include "platform/pw_system.h"
#include "platform/pw_threadpool.h"

namespace {

// Taken whole, not halved, when the physical memory is unknown; the limits applied after it can
// still lower it.
constexpr uint64_t kUnknownMemoryCapacity = uint64_t{2} << 30;
// Applied last, so a process already past one of its limits still gets a budget instead of a
// capacity of 0, which would refuse each non-empty reservation.
constexpr uint64_t kLeastCapacity = uint64_t{16} << 20;

// Head of a list linked through fOuter. Each thread sees only its own holds, so the list needs no
// lock.
thread_local TPWDecodeHold* tInnermostHold = nullptr;

}  // namespace

// Divides by 1024 until the value is below 1024 or the unit is TiB: 1536 gives "1.5 KiB".
std::string PWByteSizeText(uint64_t Bytes) {
  if (Bytes < 1024) return std::to_string(Bytes) + " bytes";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(Bytes) / 1024;
  int unit = 0;
  while (v >= 1024 && unit < 3) {
    v /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", v, kUnits[unit]);
  return text;
}

// ---------------------------------------------------------------------------------------------
// TPWDecodeBudget

TPWDecodeBudget::TPWDecodeBudget(uint64_t Capacity)
    : fCapacity(Capacity ? Capacity : DefaultCapacity()) {}

uint64_t TPWDecodeBudget::CapacityFor(const TPWMemoryLimits& L) {
  uint64_t cap = L.PhysicalMemory ? L.PhysicalMemory / 2 : kUnknownMemoryCapacity;
  // A Limit of 0 counts as not set and is skipped. Use above the limit counts as no room, since
  // the unsigned difference would wrap. A 1 GiB limit with 256 MiB used leaves 768 MiB and caps
  // the budget at 384 MiB.
  const auto halfRoom = [&cap](uint64_t Limit, uint64_t Used) {
    if (Limit) cap = std::min(cap, (Limit > Used ? Limit - Used : 0) / 2);
  };
  halfRoom(L.AddressSpaceLimit, L.AddressSpaceUsed);
  halfRoom(L.DataLimit, L.DataUsed);
  halfRoom(L.CgroupLimit, L.CgroupUsed);
  return std::max(cap, kLeastCapacity);
}

uint64_t TPWDecodeBudget::DefaultCapacity() {
  // Asked early (the process's budget is made on the first decode), when what the process uses
  // is mostly its code: later growth is what the other half of the room is for.
  static const uint64_t capacity = CapacityFor(ProcessMemoryLimits());
  return capacity;
}

uint64_t TPWDecodeBudget::Capacity() const {
  std::scoped_lock lock(fMutex);
  return fCapacity;
}

void TPWDecodeBudget::SetCapacity(uint64_t Bytes) {
  {
    std::scoped_lock lock(fMutex);
    fCapacity = Bytes ? Bytes : DefaultCapacity();
  }
  // Needed after a cut as well as a rise: a waiter whose request no longer fits the capacity wakes
  // up and is refused.
  fRoom.notify_all();
}

uint64_t TPWDecodeBudget::InUse() const {
  std::scoped_lock lock(fMutex);
  return fInUse;
}

int TPWDecodeBudget::Waiting() const {
  std::scoped_lock lock(fMutex);
  return fWaiting;
}

void TPWDecodeBudget::SetFirstThread(std::thread::id Id) {
  std::scoped_lock lock(fMutex);
  fFirstThread = Id;
}

// Reads fFirstThread without locking, so the caller must hold fMutex; locking here would deadlock
// under Acquire.
bool TPWDecodeBudget::IsFirstThread() const {
  return fFirstThread == std::thread::id() ? PWIsGuiThread()
                                           : fFirstThread == std::this_thread::get_id();
}

bool TPWDecodeBudget::Acquire(uint64_t Bytes, std::string* Reason) {
  auto refuse = [Reason](const std::string& Text) {
    if (Reason) *Reason = Text;
    return false;
  };
  if (Bytes == 0) return true;
  const std::thread::id me = std::this_thread::get_id();
  // Registered before the lock is taken: a cancellation runs its callbacks under its own lock.
  TPWCancellation* cancel = TPWCancellation::Current();
  // Declared before the lock and so destroyed after it: unregistering runs on each way out with
  // fMutex already free, while a callback may be waiting for fMutex.
  struct TWakeOnCancel {
    TPWCancellation* Cancel;
    int Handle = 0;
    ~TWakeOnCancel() {
      if (Cancel) Cancel->Unregister(Handle);
    }
  } wake{cancel};
  if (cancel)
    wake.Handle = cancel->OnCancel([this] {
      { std::scoped_lock l(fMutex); }
      // The lock taken and dropped just before keeps this wake-up from falling between a waiter's
      // check of Cancelled and its sleep, where it would be lost.
      fRoom.notify_all();
    });
  std::unique_lock lock(fMutex);
  for (;;) {
    // Read afresh on each round, because the capacity and the holdings can change during a wait.
    const uint64_t cap = fCapacity;
    const auto it = fHeld.find(me);
    const uint64_t mine = it == fHeld.end() ? 0 : it->second;
    if (Bytes > cap)
      return refuse("Decoding needs " + PWByteSizeText(Bytes) + " of memory, more than the " +
                    PWByteSizeText(cap) + " that decodes may use at once");
    // Waiting for room that only this thread could give back would never end.
    if (mine + Bytes > cap)
      return refuse("Decoding needs " + PWByteSizeText(Bytes) + " of memory besides the " +
                    PWByteSizeText(mine) + " this thread holds, more than the " +
                    PWByteSizeText(cap) + " that decodes may use at once");
    // The first thread goes ahead of the background decodes (see the class).
    if (fInUse + Bytes <= cap || IsFirstThread()) break;
    // Tested after the room check, so a cancelled decode that finds room is still granted.
    if (cancel && cancel->Cancelled())
      return refuse("Decoding was cancelled while it waited for memory");
    // Nobody would give anything back when every thread holding bytes waits for more.
    if (mine > 0 && fWaitingHolders + 1 >= static_cast<int>(fHeld.size()))
      return refuse("Decoding needs " + PWByteSizeText(Bytes) +
                    " of memory while every decode holding memory waits for more");
    ++fWaiting;
    // Compared above with the number of holders: with two holders and one waiting, 1 + 1 >= 2
    // refuses the second.
    if (mine > 0) ++fWaitingHolders;
    fRoom.wait(lock);
    --fWaiting;
    // Uses the value of mine from before the wait, so that it matches the increment.
    if (mine > 0) --fWaitingHolders;
  }
  // May pass fCapacity for the first thread: with 100 MiB of capacity and 80 in use, its 60 make
  // 140, and others wait until enough is released.
  fInUse += Bytes;
  fHeld[me] += Bytes;
  return true;
}

void TPWDecodeBudget::Release(uint64_t Bytes, std::thread::id Owner) {
  if (Bytes == 0) return;
  {
    std::scoped_lock lock(fMutex);
    fInUse -= std::min(Bytes, fInUse);
    const auto it = fHeld.find(Owner);
    if (it != fHeld.end()) {
      it->second -= std::min(Bytes, it->second);
      // The size of fHeld is the count of holders in Acquire; an entry left at 0 would hide that
      // all real holders are waiting.
      if (it->second == 0) fHeld.erase(it);
    }
  }
  // Wakes all waiters, since they want different amounts and a single one woken might not fit.
  fRoom.notify_all();
}

TPWDecodeBudget& PWDecodeBudget() {
  static TPWDecodeBudget budget;
  return budget;
}

// ---------------------------------------------------------------------------------------------
// TPWDecodeReservation

TPWDecodeReservation::TPWDecodeReservation(TPWDecodeBudget& Budget, uint64_t Bytes) {
  Acquire(Budget, Bytes);
}

TPWDecodeReservation::~TPWDecodeReservation() { Release(); }

TPWDecodeReservation::TPWDecodeReservation(TPWDecodeReservation&& Other) noexcept
    : fBudget(std::exchange(Other.fBudget, nullptr)),
      fBytes(std::exchange(Other.fBytes, 0)),
      fOwner(Other.fOwner),
      fReason(std::move(Other.fReason)) {}

TPWDecodeReservation& TPWDecodeReservation::operator=(TPWDecodeReservation&& Other) noexcept {
  // Without this test a self-move would release the bytes.
  if (this != &Other) {
    Release();
    fBudget = std::exchange(Other.fBudget, nullptr);
    fBytes = std::exchange(Other.fBytes, 0);
    fOwner = Other.fOwner;
    fReason = std::move(Other.fReason);
  }
  return *this;
}

bool TPWDecodeReservation::Acquire(TPWDecodeBudget& Budget, uint64_t Bytes) {
  // The old bytes go first, so a refusal leaves nothing held here.
  Release();
  fReason.clear();
  if (!Budget.Acquire(Bytes, &fReason)) return false;
  fBudget = &Budget;
  fBytes = Bytes;
  fOwner = std::this_thread::get_id();
  return true;
}

void TPWDecodeReservation::Release() {
  TPWDecodeBudget* budget = std::exchange(fBudget, nullptr);
  const uint64_t bytes = std::exchange(fBytes, 0);
  if (!budget) return;
  // A hold releases under its own thread's id, so bytes reserved by another thread bypass it and
  // go back under fOwner.
  TPWDecodeHold* hold = fOwner == std::this_thread::get_id() ? TPWDecodeHold::Find(budget) : nullptr;
  if (hold) hold->fBytes += bytes;
  else budget->Release(bytes, fOwner);
}

// ---------------------------------------------------------------------------------------------
// TPWDecodeHold

TPWDecodeHold::TPWDecodeHold(TPWDecodeBudget& Budget) : fBudget(&Budget), fOuter(tInnermostHold) {
  tInnermostHold = this;
}

TPWDecodeHold::~TPWDecodeHold() {
  tInnermostHold = fOuter;
  // Goes straight to the budget, even when an outer hold keeps bytes for the same one.
  fBudget->Release(fBytes, std::this_thread::get_id());
}

TPWDecodeHold* TPWDecodeHold::Find(const TPWDecodeBudget* Budget) {
  for (TPWDecodeHold* h = tInnermostHold; h; h = h->fOuter)
    if (h->fBudget == Budget) return h;
  return nullptr;
}
