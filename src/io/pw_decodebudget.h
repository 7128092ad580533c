/// \file
/// The memory budget of image decodes running at once. A header can declare any size for a few
/// bytes, and every decoding thread may meet such a file at the same time: each reader reserves
/// what its decode will allocate before allocating it, so that together they never take more
/// than the budget, whatever the number of threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/pw_system.h"

/// The floor below which a file's content cannot be an image of the size its header declares:
/// no real image, whatever its format and coding, compresses below one byte per this many
/// pixels of what the decoder fills. A header is cheap to forge (a few bytes can declare
/// 65500 x 65500 pixels, which the decoder would allocate and fill from nothing), so the readers
/// refuse smaller content before anything is decoded or reserved.
constexpr int64_t kPWPixelsPerDataByte = 20000;

/// Bytes that decodes may hold at once, shared by every thread. A reservation larger than the
/// whole budget is refused at once; a smaller one waits until the others have left enough room.
/// A thread that already holds bytes (a decode inside a decode, or a TPWDecodeHold) never waits
/// where waiting could not end: when what it holds and asks for together exceed the budget, or
/// when every thread holding bytes would be waiting, it is refused at once instead. A wait ends
/// with a refusal when the work it runs for is cancelled (TPWCancellation::Current).
///
/// The first thread (the user-interface thread unless SetFirstThread names another) never waits
/// behind the others: its reservation is granted at once whenever it fits the capacity besides
/// what that thread itself holds, even while background decodes hold the room. Its bytes may so
/// take the total past the capacity, by at most the capacity (what it holds at most), and while
/// the total is past it no other reservation is granted: the memory held never exceeds twice
/// the capacity, which the default capacity leaves room for (see CapacityFor).
/// Refusals give the reason as text. Safe on any thread.
class TPWDecodeBudget {
public:
  /// A budget of Capacity bytes (0: DefaultCapacity()).
  explicit TPWDecodeBudget(uint64_t Capacity = 0);
  TPWDecodeBudget(const TPWDecodeBudget&) = delete;
  TPWDecodeBudget& operator=(const TPWDecodeBudget&) = delete;

  /// CapacityFor the process's limits as they stood when it was first asked (once per process).
  static uint64_t DefaultCapacity();
  /// The capacity for Limits: the smallest of half the physical memory (2 GiB when it is unknown)
  /// and half the room each limit leaves (the limit less what counts against it already), at
  /// least 16 MiB. Half, because the other half stays for the decoded images that callers
  /// keep, thread stacks and the program, and because the first thread may overrun the
  /// capacity by its own reservation (see the class).
  static uint64_t CapacityFor(const TPWMemoryLimits& Limits);

  /// The budget in bytes.
  uint64_t Capacity() const;
  /// Sets the budget (0: DefaultCapacity()). Reservations already held stay; waiting ones are
  /// looked at again.
  void SetCapacity(uint64_t Bytes);
  /// Bytes reserved now, by all threads.
  uint64_t InUse() const;
  /// Reservations waiting for room now.
  int Waiting() const;
  /// Makes Id the thread whose reservations go first; a default id restores the
  /// user-interface thread.
  void SetFirstThread(std::thread::id Id);

  /// Reserves Bytes for the calling thread, waiting for room when needed. False, with the
  /// reason in *Reason (when given), when the reservation is refused. Release gives the bytes
  /// back; TPWDecodeReservation does both.
  bool Acquire(uint64_t Bytes, std::string* Reason);
  /// Gives back Bytes that thread Owner reserved.
  void Release(uint64_t Bytes, std::thread::id Owner);

private:
  bool IsFirstThread() const;

  mutable std::mutex fMutex;
  std::condition_variable fRoom;
  uint64_t fCapacity;
  uint64_t fInUse = 0;
  int fWaiting = 0;
  int fWaitingHolders = 0;
  std::map<std::thread::id, uint64_t> fHeld;  ///< bytes per thread that holds any
  std::thread::id fFirstThread;                ///< see SetFirstThread
};

/// The process-wide budget that the image readers reserve from. Its capacity is the setting:
/// DefaultCapacity() until SetCapacity changes it.
TPWDecodeBudget& PWDecodeBudget();

/// One reservation: taken by Acquire (or the constructor), given back by the destructor or
/// Release, on the thread that took it. Move-only.
class TPWDecodeReservation {
public:
  /// Holds nothing.
  TPWDecodeReservation() = default;
  /// Reserves Bytes from Budget at once (see Acquire); Held() tells whether it was granted and
  /// Reason() why not.
  TPWDecodeReservation(TPWDecodeBudget& Budget, uint64_t Bytes);
  /// Gives the bytes back (see Release).
  ~TPWDecodeReservation();
  /// Takes over Other's bytes; Other then holds nothing.
  TPWDecodeReservation(TPWDecodeReservation&& Other) noexcept;
  /// Gives back what this holds, then takes over Other's bytes.
  TPWDecodeReservation& operator=(TPWDecodeReservation&& Other) noexcept;

  /// Gives back what this holds, then reserves Bytes from Budget; false when refused, with the
  /// reason in Reason().
  bool Acquire(TPWDecodeBudget& Budget, uint64_t Bytes);
  /// Gives the bytes back now; inside a TPWDecodeHold of the same budget on this thread they
  /// pass to the hold instead.
  void Release();

  /// Whether bytes are held.
  bool Held() const { return fBudget != nullptr; }
  /// The bytes held (0 when none).
  uint64_t Bytes() const { return fBytes; }
  /// Why the last Acquire was refused ("" after a grant).
  const std::string& Reason() const { return fReason; }

private:
  TPWDecodeBudget* fBudget = nullptr;
  uint64_t fBytes = 0;
  std::thread::id fOwner;
  std::string fReason;
};

/// A scope on one thread that keeps the reservations ending inside it until the scope ends:
/// for callers that hold a decoded image a while longer (to shrink it), so that its memory
/// stays counted until they are done. Holds may nest; the innermost of the budget keeps them.
/// Neither copied nor moved: it belongs to the scope and thread that made it.
class TPWDecodeHold {
public:
  /// Keeps what ends on this thread for Budget.
  explicit TPWDecodeHold(TPWDecodeBudget& Budget = PWDecodeBudget());
  /// Gives back everything kept.
  ~TPWDecodeHold();
  TPWDecodeHold(const TPWDecodeHold&) = delete;
  TPWDecodeHold& operator=(const TPWDecodeHold&) = delete;

  /// Bytes kept so far.
  uint64_t Bytes() const { return fBytes; }

private:
  friend class TPWDecodeReservation;
  /// The innermost hold of Budget on this thread, or nullptr.
  static TPWDecodeHold* Find(const TPWDecodeBudget* Budget);

  TPWDecodeBudget* fBudget;
  uint64_t fBytes = 0;
  TPWDecodeHold* fOuter;
};

/// Bytes as text for messages: "512 bytes", "1.5 MiB", "3.2 GiB".
std::string PWByteSizeText(uint64_t Bytes);
