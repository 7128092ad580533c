// The background loading part of the thumbnail strip: entries that have a file name, OnDemand
// and no pixels are loaded on the library's pool when they are painted (then up to LookAhead
// beyond), through the shared thumbnail cache when one is set, and stored on the user-interface
// thread a few at a time. Only the strip's own sources include it (not installed).
//
// Thread rules: every member runs on the user-interface thread except the jobs (RunOne), which
// touch nothing but the shared state under fLock and post the strip a wake-up message. A result
// names its entry by the entry's address and a ticket that lives in fTickets while the entry's
// load is wanted: removing or changing an entry withdraws its ticket, so a result that comes back
// for it afterwards is dropped, even when a new entry was made at the same address.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "mview/pw_mview.h"
#include "mview/pw_mview_part_internal.h"
#include "platform/pw_threadpool.h"
#include "platform/pw_types.h"

class TPWThumbnailCache;

/// The strip's message that background results wait to be stored.
constexpr int PW_MVIEW_MSG_LOADED = 8041;

class TPWMViewLoader : private TPWMViewPart {
public:
  /// The part of View; loads nothing until ThreadPoolSize is set above 0.
  explicit TPWMViewLoader(TPWCustomMView* View);
  /// Stops and waits for the running loads (Shutdown).
  ~TPWMViewLoader();

  /// Loads at once at most; 0 loads every entry on the user-interface thread as it is painted.
  ///@{
  int ThreadPoolSize() const { return fThreadPoolSize; }
  void SetThreadPoolSize(int Value);
  ///@}
  /// The shared thumbnail cache the loads go through (not owned; nullptr: decode only).
  /// Changing it drops the waiting loads and waits for the running ones.
  ///@{
  TPWThumbnailCache* Cache() const { return fCache; }
  void SetCache(TPWThumbnailCache* Value);
  ///@}

  /// Whether a paint queues entries instead of loading them: a pool size above 0 and a window
  /// to post the results to.
  bool Active() const;
  /// Whether Entry is one the loader would load: a file to be loaded on demand, no pixels or
  /// picture, shown, and not failed before.
  static bool Wanted(const TPWImageInfo* Entry);
  /// A paint starts: the entries it wants replace the queue when it ends.
  void BeginVisit();
  /// The paint wants entry idx loaded (visible entries first, then the look-ahead ones).
  void Want(int idx);
  /// The paint ended: the queue becomes what it wanted, in that order (what it no longer wants
  /// is dropped unloaded), and loads start up to ThreadPoolSize.
  void EndVisit();
  /// Loads entry idx now, on this thread, as a background load would, and stores it; false
  /// when it cannot be read (the entry is then marked failed, or removed with
  /// pwixRemoveCorrupted: the caller's indexes may have moved).
  bool LoadNow(int idx);
  /// Whether a load waits or runs.
  bool Busy() const;
  /// Whether a result was stored (or a failure marked) since the last call.
  bool TakeDelivered() { return std::exchange(fDelivered, false); }

  /// The entry goes or changes: its queued load is dropped and a running one's result will be.
  void Withdraw(const TPWImageInfo* Entry);
  /// Every load is dropped (the list is cleared): the queue empties, running loads are told to
  /// stop and their results will be dropped. Does not wait.
  void DropAll();
  /// Stops for good and waits for the running loads (the strip is going).
  void Shutdown();

  /// The strip's private message: stores the finished results within one turn's budget. False
  /// for other messages.
  bool LoaderMessage(int Msg);

private:
  struct TRequest {
    const TPWImageInfo* Entry = nullptr;
    uint64_t Ticket = 0;
    int IndexHint = -1;
    std::string EntryName;  ///< the entry's name when it was queued
    std::string FileName;   ///< the file to read
    int Width = 0, Height = 0;
    bool AutoAdjustOrientation = false;
    TPWThumbnailCache* Cache = nullptr;
    std::shared_ptr<TPWCancellation> Cancel;
  };
  struct TResult {
    TRequest Request;
    std::unique_ptr<TPWBitmap> Picture;
    bool Ok = false;
    std::string Reason;
    TSize OriginalSize;
  };

  /// One job on the pool: takes the first queued request, loads it, hands the result over and
  /// queues itself again while requests wait.
  void RunOne();
  /// Starts jobs until ThreadPoolSize run or nothing waits; fLock held.
  void StartJobsLocked();
  /// Stores one result (or drops it when its entry has gone or changed).
  void Deliver(TResult& Result);
  /// Stores Result in entry idx, or marks the entry failed; false when it failed. Delivered (a
  /// background result): repaints the cell, and removes a failed entry with
  /// pwixRemoveCorrupted.
  bool Store(int idx, TResult& Result, bool Delivered);
  /// Loads Request on the calling thread.
  static TResult Load(TRequest Request);
  /// The index of Result's entry now (-1: gone, or moved too far to be found cheaply).
  int FindEntry(const TRequest& Request) const;
  /// What every request of a paint shares: the box and the default orientation setting.
  TRequest CommonRequest() const;
  /// The request for entry idx (a new ticket), with Common's box and default orientation.
  TRequest MakeRequest(int idx, const TRequest& Common);

  int fThreadPoolSize = 0;
  TPWThumbnailCache* fCache = nullptr;
  bool fDelivered = false;
  uint64_t fNextTicket = 1;
  /// The entries whose load is queued or running, with their ticket (user-interface thread).
  std::unordered_map<const TPWImageInfo*, uint64_t> fTickets;
  /// What the current paint wants, in order.
  std::vector<int> fWanted;
  bool fVisiting = false;

  mutable std::mutex fLock;  ///< guards everything below
  std::deque<TRequest> fQueue;
  std::deque<TResult> fDone;
  int fLimit = 0;        ///< ThreadPoolSize, for the jobs
  int fRunning = 0;      ///< jobs submitted and not ended
  int fLoading = 0;      ///< jobs that took a request and load it
  std::condition_variable fNoneLoading;  ///< fLoading dropped to 0
  bool fPosted = false;  ///< a wake-up message is on its way
  bool fStopped = false;
  std::shared_ptr<TPWCancellation> fCancel = std::make_shared<TPWCancellation>();
  /// Declared last: freed first, so that its jobs have ended before the state above goes.
  std::unique_ptr<TPWJobGroup> fJobs;
};
