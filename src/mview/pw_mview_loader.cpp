// Background loading of the strip's on-demand entries on the library's pool.
#include "mview/pw_mview_loader_internal.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <unordered_map>
#include <utility>

#include "bitmap/pw_settings.h"
#include "io/pw_ioparams.h"
#include "mview/pw_mview_paint_internal.h"
#include "platform/pw_debuglog.h"
#include "thumbs/pw_thumbcache.h"

namespace {

// The storing done in one turn of the event loop: a burst of results never holds up input or
// the next frame.
constexpr std::chrono::milliseconds kTurnBudget{4};
// How far an entry may have moved (insertions and removals before it) and still be found by
// looking around where it was; further away the result is dropped and the next paint asks again.
constexpr int kSearchReach = 64;

// The file a background load reads for an entry's name: the name itself, or the name without a
// "::0" frame suffix. Later frames are left to the loads at once, which know about frames.
bool FileOfFirstFrame(const std::string& Name, std::string* File) {
  const size_t p = Name.rfind("::");
  if (p == std::string::npos) {
    if (File) *File = Name;
    return true;
  }
  if (Name.compare(p + 2, std::string::npos, "0") != 0) return false;
  if (File) *File = Name.substr(0, p);
  return true;
}

}  // namespace

TPWMViewLoader::TPWMViewLoader(TPWCustomMView* View) : TPWMViewPart(View) {}

TPWMViewLoader::~TPWMViewLoader() { Shutdown(); }

void TPWMViewLoader::SetThreadPoolSize(int Value) {
  Value = std::max(0, Value);
  if (Value == fThreadPoolSize) return;
  fThreadPoolSize = Value;
  if (Value == 0) {
    {
      std::scoped_lock lock(fLock);
      fLimit = 0;
    }
    DropAll();
    return;
  }
  if (!fJobs) fJobs = std::make_unique<TPWJobGroup>(PWWorkPool());
  std::scoped_lock lock(fLock);
  fLimit = Value;
  StartJobsLocked();
}

void TPWMViewLoader::SetCache(TPWThumbnailCache* Value) {
  if (Value == fCache) return;
  fCache = Value;
  // Queued and running loads hold the old cache: they are dropped, and the running ones are
  // waited for, so that the caller may free the old cache at once.
  DropAll();
  std::unique_lock lock(fLock);
  fNoneLoading.wait(lock, [this] { return fLoading == 0; });
}

bool TPWMViewLoader::Active() const {
  return fThreadPoolSize > 0 && !Destroying() && q->HandleAllocated();
}

bool TPWMViewLoader::Wanted(const TPWImageInfo* e) {
  return e && !e->image && !e->cacheImage && !e->Filtered && e->OnDemand && !e->LoadFailed &&
         !e->Filename.empty() && FileOfFirstFrame(e->Filename, nullptr);
}

void TPWMViewLoader::BeginVisit() {
  fWanted.clear();
  fVisiting = true;
}

void TPWMViewLoader::Want(int idx) {
  if (fVisiting) fWanted.push_back(idx);
}

TPWMViewLoader::TRequest TPWMViewLoader::MakeRequest(int idx, const TRequest& Common) {
  const TPWImageInfo* e = q->ImageInfo(idx);
  TRequest r;
  r.Entry = e;
  r.Ticket = fNextTicket++;
  r.IndexHint = idx;
  r.EntryName = e->Filename;
  FileOfFirstFrame(e->Filename, &r.FileName);
  r.Width = Common.Width;
  r.Height = Common.Height;
  // The entry's own load parameters when it has any, else what a new load would use.
  const TIOParams* own = q->PWMBitmap()->ParamsList()->ExistingParams(idx);
  r.AutoAdjustOrientation = own ? own->EnableAdjustOrientation() : Common.AutoAdjustOrientation;
  r.Cache = fCache;
  r.Cancel = fCancel;
  return r;
}

TPWMViewLoader::TRequest TPWMViewLoader::CommonRequest() const {
  TRequest r;
  // The fitted area of the cell's picture, in the device pixels the strip paints.
  const TPoint box = q->ThumbSizeInfo(itsImage, true);
  r.Width = std::max(1, box.X);
  r.Height = std::max(1, box.Y);
  r.AutoAdjustOrientation = TIOParams().EnableAdjustOrientation();
  return r;
}

void TPWMViewLoader::EndVisit() {
  if (!fVisiting) return;
  fVisiting = false;
  std::deque<TRequest> old;
  {
    std::scoped_lock lock(fLock);
    if (fStopped) return;
    old.swap(fQueue);
  }
  std::unordered_map<const TPWImageInfo*, TRequest*> queued;
  queued.reserve(old.size());
  for (TRequest& r : old) queued[r.Entry] = &r;
  std::deque<TRequest> next;
  const TRequest common = fWanted.empty() ? TRequest() : CommonRequest();
  for (const int idx : fWanted) {
    const TPWImageInfo* e = q->ImageInfo(idx);
    if (!Wanted(e)) continue;
    const auto t = fTickets.find(e);
    if (t == fTickets.end()) {
      TRequest r = MakeRequest(idx, common);
      fTickets.emplace(e, r.Ticket);
      next.push_back(std::move(r));
      continue;
    }
    const auto o = queued.find(e);
    if (o == queued.end()) continue;  // loading now
    o->second->IndexHint = idx;
    next.push_back(std::move(*o->second));
    queued.erase(o);
  }
  // What scrolled away is not loaded.
  for (const auto& [entry, r] : queued) {
    const auto t = fTickets.find(entry);
    if (t != fTickets.end() && t->second == r->Ticket) fTickets.erase(t);
  }
  fWanted.clear();
  std::scoped_lock lock(fLock);
  fQueue = std::move(next);
  StartJobsLocked();
  // Results that could not be announced while the window was away are announced now.
  if (!fDone.empty() && !fPosted) fPosted = q->PostMessage(PW_MVIEW_MSG_LOADED, 0, 0);
}

void TPWMViewLoader::StartJobsLocked() {
  if (fStopped || !fJobs) return;
  // Each job takes one request: start no more than wait, and no more than ThreadPoolSize in all.
  while (fRunning < fLimit && fRunning - fLoading < static_cast<int>(fQueue.size())) {
    bool submitted = false;
    try {
      submitted = fJobs->Submit([this] { RunOne(); });
    } catch (const std::exception&) {
      PWCaughtReason("TPixwellMView");  // no thread can be had: the queue waits for a job
    }
    if (!submitted) return;
    ++fRunning;
  }
}

TPWMViewLoader::TResult TPWMViewLoader::Load(TRequest Request) {
  TResult res;
  try {
    res.Picture = std::make_unique<TPWBitmap>();
    if (!Request.Cancel->Cancelled()) {
      TPWCancelScope scope(Request.Cancel.get());
      res.Ok = LoadPictureThroughCache(res.Picture.get(), Request.FileName, Request.Width,
                                       Request.Height, Request.AutoAdjustOrientation,
                                       Request.Cache, nullptr, &res.Reason, &res.OriginalSize);
    }
  } catch (const std::exception&) {
    res.Ok = false;
    res.Reason = PWCaughtReason("TPixwellMView");
  }
  res.Request = std::move(Request);
  return res;
}

bool TPWMViewLoader::LoadNow(int idx) {
  if (!q->ImageInfo(idx)) return false;
  Withdraw(q->ImageInfo(idx));  // a queued or running load of it is not needed any more
  TResult r = Load(MakeRequest(idx, CommonRequest()));
  return Store(idx, r, false);
}

void TPWMViewLoader::RunOne() {
  TRequest req;
  {
    std::scoped_lock lock(fLock);
    if (fStopped || fQueue.empty() || fRunning > fLimit) {
      --fRunning;
      return;
    }
    req = std::move(fQueue.front());
    fQueue.pop_front();
    ++fLoading;
  }
  const std::shared_ptr<TPWCancellation> cancel = req.Cancel;
  TResult res = Load(std::move(req));
  const bool cancelled = cancel->Cancelled();
  bool post = false;
  {
    std::scoped_lock lock(fLock);
    if (--fLoading == 0) fNoneLoading.notify_all();
    --fRunning;
    if (!cancelled && !fStopped) {
      fDone.push_back(std::move(res));
      post = !std::exchange(fPosted, true);
    }
    StartJobsLocked();
  }
  if (post && !q->PostMessage(PW_MVIEW_MSG_LOADED, 0, 0)) {
    // The window went: the strip is being destroyed, or gets a new window and paints again.
    std::scoped_lock lock(fLock);
    fPosted = false;
  }
}

bool TPWMViewLoader::Busy() const {
  std::scoped_lock lock(fLock);
  return !fQueue.empty() || fRunning > 0 || !fDone.empty();
}

void TPWMViewLoader::Withdraw(const TPWImageInfo* Entry) {
  if (!Entry || fTickets.erase(Entry) == 0) return;
  std::scoped_lock lock(fLock);
  for (auto it = fQueue.begin(); it != fQueue.end(); ++it) {
    if (it->Entry == Entry) {
      fQueue.erase(it);
      break;
    }
  }
}

void TPWMViewLoader::DropAll() {
  fTickets.clear();
  fWanted.clear();
  std::shared_ptr<TPWCancellation> running;
  {
    std::scoped_lock lock(fLock);
    fQueue.clear();
    fDone.clear();
    running = std::exchange(fCancel, std::make_shared<TPWCancellation>());
  }
  running->Cancel();
}

void TPWMViewLoader::Shutdown() {
  {
    std::scoped_lock lock(fLock);
    if (fStopped) return;
    fStopped = true;
  }
  DropAll();
  if (!fJobs) return;
  fJobs->Stop();
  try {
    fJobs->Wait();
  } catch (const std::exception&) {
    PWCaughtReason("TPixwellMView");
  }
  std::scoped_lock lock(fLock);
  fDone.clear();
}

int TPWMViewLoader::FindEntry(const TRequest& Request) const {
  const int n = q->ImageCount();
  const int hint = std::clamp(Request.IndexHint, 0, std::max(0, n - 1));
  for (int d = 0; d <= kSearchReach; ++d) {
    if (hint + d < n && q->ImageInfo(hint + d) == Request.Entry) return hint + d;
    if (d > 0 && hint - d >= 0 && q->ImageInfo(hint - d) == Request.Entry) return hint - d;
  }
  return -1;
}

void TPWMViewLoader::Deliver(TResult& Result) {
  const auto t = fTickets.find(Result.Request.Entry);
  if (t == fTickets.end() || t->second != Result.Request.Ticket) return;  // gone or changed
  fTickets.erase(t);
  const int idx = FindEntry(Result.Request);
  if (idx < 0) {
    q->Invalidate();  // moved far: the next paint queues it again
    return;
  }
  const TPWImageInfo* e = q->ImageInfo(idx);
  if (e->image || e->cacheImage || !e->OnDemand || e->Filename != Result.Request.EntryName) return;
  fDelivered = true;
  Store(idx, Result, true);
}

bool TPWMViewLoader::Store(int idx, TResult& Result, bool Delivered) {
  TPWImageInfo* e = Entry(idx);
  bool stored = false;
  {
    std::scoped_lock lock(Painting().ThreadCS());
    if (Result.Ok && Result.Picture && !Result.Picture->IsEmpty()) {
      stored = q->SetPWBitmapEx(idx, Result.Picture.get(), nullptr, false, false) && e->image;
      if (!stored) Result.Reason = q->LastStoreError();
    }
    if (stored) {
      if (Result.OriginalSize.cx > 0 && Result.OriginalSize.cy > 0) {
        e->ImageOriginalWidth = Result.OriginalSize.cx;
        e->ImageOriginalHeight = Result.OriginalSize.cy;
      }
      q->ClearImageCache(idx);
    } else {
      e->LoadFailed = true;
      SetLastLoadError("Cannot read \"" + Result.Request.FileName + "\": " + Result.Reason);
    }
  }
  // A paint that loads an entry at once draws it and deals with a failure itself.
  if (stored) {
    if (Delivered) q->InvalidateImage(idx);
    if (q->OnImageLoaded) q->OnImageLoaded(q, idx);
    return true;
  }
  if (Delivered && (q->IOOptionsEx() & TPWCustomMView::pwixRemoveCorrupted) &&
      e->SourceType == pwstDefault)
    q->DeleteImage(idx);
  else if (Delivered)
    q->InvalidateImage(idx);
  return false;
}

bool TPWMViewLoader::LoaderMessage(int Msg) {
  if (Msg != PW_MVIEW_MSG_LOADED) return false;
  const auto turnEnd = std::chrono::steady_clock::now() + kTurnBudget;
  bool delivered = false;
  for (;;) {
    TResult r;
    {
      std::scoped_lock lock(fLock);
      if (fDone.empty()) {
        fPosted = false;
        break;
      }
      if (delivered && std::chrono::steady_clock::now() >= turnEnd) {
        // The rest waits for the next turn, after the event loop had its own; fPosted stays.
        if (!q->PostMessage(PW_MVIEW_MSG_LOADED, 0, 0)) fPosted = false;
        return true;
      }
      r = std::move(fDone.front());
      fDone.pop_front();
    }
    delivered = true;
    Deliver(r);
    if (Destroying()) return true;
  }
  // The last loads ended: the cells stored now are painted next, and that paint raises
  // OnAllDisplayed; when only entries beyond the screen came, nothing is painted, so it is
  // raised here.
  if (delivered && !Busy()) Painting().BackgroundLoadsEnded();
  return true;
}
