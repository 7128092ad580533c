// TPixwellIO: the load entry (name conventions, reader choice, content detection), the JPEG and
// imaging-component read frames with their notifications, and the asynchronous hand-off.
#include "io/pw_pixwellio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "io/pw_bitmap_link.h"
#include "io/pw_detect.h"
#include "io/pw_jpeg.h"
#include "io/pw_wic.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_threadpool.h"

namespace {

// Buffer size for the JPEG file path. The imaging-component and plug-in paths hand their file
// stream to the reader directly.
constexpr int kReadBufferSize = 65536;

// Runs a step when the scope is left, however it is left. While an exception is already on its
// way out, one raised by the step (a user event) is dropped rather than ending the process.
template <typename F>
class TScopeExit {
public:
  // The count of exceptions in flight is kept from the start, so the destructor can tell a new one
  // from one that was already unwinding when the guard was made.
  explicit TScopeExit(F f) : fF(std::move(f)), fUncaught(std::uncaught_exceptions()) {}
  // Destructors are noexcept by default. Without noexcept(false), an exception from the step on a
  // normal exit would end the process instead of reaching the caller.
  ~TScopeExit() noexcept(false) {
    if (std::uncaught_exceptions() == fUncaught) {
      fF();
      return;
    }
    try {
      fF();
    } catch (...) {
      PWCaughtReason("TPixwellIO");  // the failure already on its way out is the one kept
    }
  }
  // A copy would run the step a second time.
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

private:
  F fF;
  int fUncaught;
};

std::string LowerAscii(std::string s) {
  // The character goes through unsigned char because tolower is undefined for negative values,
  // which bytes above 127 can have as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A resolution from the file as an integer; absurd values (a rational of 4e9/1) are clamped
// instead of overflowing the conversion.
int TruncDpi(double v) {
  // NaN is the one value that differs from itself. It has to be caught first, since clamp would
  // pass it on and its conversion to int is undefined.
  if (!(v == v)) return 0;
  // 72.9 gives 72, and 4e9 gives 1000000000, which still fits an int. Values below -1 end as -1.
  return static_cast<int>(std::clamp(std::trunc(v), -1.0, 1e9));
}

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

bool IsURL(const std::string& Name) {
  const std::string l = LowerAscii(Name);
  return StartsWith(l, "http://") || StartsWith(l, "https://") || StartsWith(l, "ftp://");
}

// Why a file's format is unknown: what kept its content from being read, when something did.
std::string UnknownFormatReason(const std::string& Unreadable) {
  return Unreadable.empty() ? "unknown format" : Unreadable;
}

// Pixwell's own stream header: "JFIF" zero-terminated in the first 5 of 12 bytes.
bool IsOwnStreamHeader(const uint8_t* h) { return std::memcmp(h, "JFIF", 4) == 0 && h[4] == 0; }

// The formats this build reads through the imaging component although the library lists them
// with readers of their own.
bool ReadsThroughImagingComponent(TIOFileType t) {
  switch (t) {
    case ioTIFF: case ioGIF: case ioBMP: case ioICO: case ioCUR: case ioPNG:
    case ioTGA: case ioPXM: case ioWBMP: case ioWEBP:
      return true;
    default:
      return false;
  }
}

}  // namespace

// =============================================================================================
// TPWBufferedReadStream

TPWBufferedReadStream::TPWBufferedReadStream(TStream* Source, int BufferSize, bool RelativePosition)
    : fSource(Source), fBuffer(static_cast<size_t>(std::max(BufferSize, 1))) {
  // With RelativePosition, position 0 is where the source stands now. A source at 100 of 1000
  // bytes gives base 100, size 900 and position 0; without it, base 0, size 1000 and position 100.
  fBase = RelativePosition ? Source->Position() : 0;
  // The size is taken once, so later growth of the source is not seen. A source standing past its
  // end counts as empty.
  fSize = std::max<int64_t>(0, Source->Size() - fBase);
  fPos = RelativePosition ? 0 : Source->Position();
}

// Returns fewer bytes than asked at the end of the data or when the source delivers nothing more.
// Callers must go by the returned count.
int64_t TPWBufferedReadStream::Read(void* Buffer, int64_t Count) {
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count && fPos < fSize) {
    if (fPos < fBufStart || fPos >= fBufStart + static_cast<int64_t>(fBufLen)) {
      const int64_t left = Count - done;
      // Large reads bypass the buffer: one copy instead of two.
      if (left >= static_cast<int64_t>(fBuffer.size())) {
        // The source is positioned before each read from it, so other code may move it between
        // calls. The direct read leaves the buffered window untouched, and that window stays valid
        // for a later seek back.
        fSource->SetPosition(fBase + fPos);
        const int64_t n = fSource->Read(out + done, std::min(left, fSize - fPos));
        if (n <= 0) break;
        fPos += n;
        done += n;
        continue;
      }
      fSource->SetPosition(fBase + fPos);
      const int64_t n = fSource->Read(fBuffer.data(), static_cast<int64_t>(fBuffer.size()));
      if (n <= 0) break;
      fBufStart = fPos;
      fBufLen = static_cast<size_t>(n);
    }
    // A read may straddle the window. With bytes 0 to 65535 buffered, 20 bytes from 65530 take 6
    // here; the next round refills from 65536 and copies the other 14.
    const int64_t off = fPos - fBufStart;
    const int64_t n = std::min<int64_t>(Count - done, static_cast<int64_t>(fBufLen) - off);
    std::memcpy(out + done, fBuffer.data() + off, static_cast<size_t>(n));
    fPos += n;
    done += n;
  }
  return done;
}

// Read-only stream: zero tells the caller that nothing was written.
int64_t TPWBufferedReadStream::Write(const void*, int64_t) { return 0; }

// Moves just the logical position; the source is touched at the next Read. A target before the
// start becomes 0, while one past the end is kept and makes Read return 0.
int64_t TPWBufferedReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t p = Offset;
  if (Origin == soCurrent) p = fPos + Offset;
  else if (Origin == soEnd) p = fSize + Offset;
  fPos = std::max<int64_t>(0, p);
  return fPos;
}

int64_t TPWBufferedReadStream::Size() { return fSize; }

// =============================================================================================
// Asynchronous threads

TPWIOThread::TPWIOThread(TPixwellIO* Owner, std::function<void()> Work)
    : fThread([Owner, Work = std::move(Work)] {
        // Wait until the creator has registered this thread, so InAsyncThread sees it.
        { std::scoped_lock registered(Owner->fAsyncThreadsCS); }
        // An exception leaving a thread's function would end the process, so it stops here.
        try {
          Work();
        } catch (...) {
          // Nobody waits on this thread for an exception: the owner reads it as LastError.
          Owner->SetLastError(PWCaughtReason("TPWIOThread"));
        }
        // Has to be the last use of the owner. Once the id is gone WaitThreads may collect this
        // thread, and its join keeps the owner's destructor waiting until this call has returned.
        Owner->ThreadFinished(std::this_thread::get_id());
      }) {}

// A thread cannot join itself, so an object destroyed from its own thread lets the thread run out
// detached.
TPWIOThread::~TPWIOThread() {
  if (fThread.joinable()) {
    if (fThread.get_id() == std::this_thread::get_id()) fThread.detach();
    else fThread.join();
  }
}

void TPixwellIO::ThreadFinished(std::thread::id Id) {
  {
    // The lock ends before the notification, so a woken waiter can take it at once.
    std::scoped_lock lock(fAsyncThreadsCS);
    fAsyncThreadIds.erase(std::remove(fAsyncThreadIds.begin(), fAsyncThreadIds.end(), Id),
                          fAsyncThreadIds.end());
  }
  fAsyncThreadsFinishEvent.notify_all();
}

bool TPixwellIO::InAsyncThread() {
  // Looks for this component's own running threads. A thread started elsewhere, or by another
  // component, counts as an ordinary caller.
  std::scoped_lock lock(fAsyncThreadsCS);
  return std::find(fAsyncThreadIds.begin(), fAsyncThreadIds.end(), std::this_thread::get_id()) !=
         fAsyncThreadIds.end();
}

// The component's own threads never read fAsyncMode: the caller restores it after the hand-off
// while they run.
bool TPixwellIO::ShouldHandOff() { return !fPWBitmapCreated && !InAsyncThread() && fAsyncMode; }

// True means that the work was started, not that the image was read. The outcome shows in
// LastError once WaitThreads has returned.
bool TPixwellIO::HandOffToThread(std::function<void()> Work) {
  // Held while the thread starts, so that it registers before it runs; released however the
  // creation ends (a thread that cannot be created raises).
  std::scoped_lock lock(fAsyncThreadsCS);
  // Room first: once the thread exists, registering it must not fail.
  fAsyncThreadIds.reserve(fAsyncThreadIds.size() + 1);
  fAsyncThreads.reserve(fAsyncThreads.size() + 1);
  auto t = std::make_unique<TPWIOThread>(this, std::move(Work));
  // An exception here would destroy t, whose destructor joins a thread that is itself waiting for
  // the lock held by this function. The reserved room keeps both push_backs from allocating.
  fAsyncThreadIds.push_back(t->Id());
  fAsyncThreads.push_back(std::move(t));
  return true;
}

// Returns when no other thread of this component is running, then frees the finished ones.
// AbortAll asks them to stop early; without it their work runs to its end.
void TPixwellIO::WaitThreads(bool AbortAll) {
  const std::thread::id self = std::this_thread::get_id();
  {
    std::unique_lock lock(fAsyncThreadsCS);
    // Running readers hold a pointer to this flag from InitProgress, so they can see the change in
    // the middle of a read.
    if (AbortAll) fAborting = true;
    // Every waiter waits for the running list itself, so all of them see it empty. A thread of
    // this component waiting for the others must not wait for itself.
    fAsyncThreadsFinishEvent.wait(lock, [&] {
      return std::none_of(fAsyncThreadIds.begin(), fAsyncThreadIds.end(),
                          [&](auto id) { return id != self; });
    });
  }
  // Threads that have finished their work are joined and freed.
  std::vector<std::unique_ptr<TPWIOThread>> done;
  {
  // Finished threads are moved out under the lock and joined after it is released, so a join does
  // not hold up others who need the lists.
  std::scoped_lock finished(fAsyncThreadsCS);
  for (auto it = fAsyncThreads.begin(); it != fAsyncThreads.end();) {
    const auto id = (*it)->Id();
    const bool running = std::find(fAsyncThreadIds.begin(), fAsyncThreadIds.end(), id) != fAsyncThreadIds.end();
    // The calling thread's own object stays in the list for a later WaitThreads call, because
    // freeing it here would detach a thread that is still working.
    if (!running && id != self) {
      done.push_back(std::move(*it));
      it = fAsyncThreads.erase(it);
    } else {
      ++it;
    }
  }
  }
  done.clear();
}

// =============================================================================================
// Failure reasons

namespace {
// The components whose load entry runs on this thread: nested entries (the dispatch calling
// the JPEG entry, the content fallback calling the dispatch again) belong to the same load.
thread_local std::vector<const TPixwellIO*> tLoadsInProgress;
}  // namespace

// Marks one load entry; the outermost one on a thread starts a new load and empties LastError.
class TPWLoadEntry {
public:
  explicit TPWLoadEntry(TPixwellIO* IO) : fIO(IO) {
    fOuter = std::find(tLoadsInProgress.begin(), tLoadsInProgress.end(), IO) == tLoadsInProgress.end();
    if (!fOuter) return;
    tLoadsInProgress.push_back(IO);
    // A load run for work that gets cancelled (a folder load that was left) aborts.
    fCancel.emplace(IO->fAborting);
    std::scoped_lock lock(IO->fLastErrorLock);
    IO->fLastError.clear();
  }
  ~TPWLoadEntry() {
    if (fOuter) tLoadsInProgress.erase(std::find(tLoadsInProgress.begin(), tLoadsInProgress.end(), fIO));
  }
  TPWLoadEntry(const TPWLoadEntry&) = delete;
  TPWLoadEntry& operator=(const TPWLoadEntry&) = delete;

private:
  TPixwellIO* fIO;
  bool fOuter = false;
  std::optional<TPWCancelLink> fCancel;
};

std::string TPixwellIO::LastError() const {
  // A worker may be writing the text at this moment, so the caller gets a copy made under the
  // lock.
  std::scoped_lock lock(fLastErrorLock);
  return fLastError;
}

void TPixwellIO::SetLastError(const std::string& Reason) {
  std::scoped_lock lock(fLastErrorLock);
  // The first reason of a load wins, as it lies closest to the cause. A message stored by
  // OpenForReading is thus kept when the thread's catch reports the same exception again.
  if (fLastError.empty()) fLastError = Reason;
}

// Records why the file could not be opened and raises the same exception again, so callers can
// both catch it and read LastError.
std::unique_ptr<TFileStream> TPixwellIO::OpenForReading(const std::string& FileName) {
  try {
    return std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const EPWException& e) {
    SetLastError(e.Message());
    throw;
  } catch (const std::exception& e) {
    SetLastError(e.what());
    throw;
  }
}

// Turns fAborting, which a reader, a failure or WaitThreads may have set, into the result of the
// load.
bool TPixwellIO::FinishRead(const std::string& Reason) {
  if (!fAborting) {
    std::scoped_lock lock(fLastErrorLock);
    // A success wipes the reason left by an earlier attempt of the same load, for instance when
    // the reader for the extension failed and the one for the content succeeded.
    fLastError.clear();
    return true;
  }
  SetLastError(Reason.empty() ? "Read Error" : Reason);
  return false;
}

// =============================================================================================
// Construction and targets

TPixwellIO::TPixwellIO(TComponent* Owner) : TComponent(Owner) {
  UseOwnBitmap();
  fOnIntProgress = [this](TObject* Sender, int per) { DoIntProgress(Sender, per); };
  fParams = std::make_unique<TIOParams>(this);
}

// The new component has no owner, so the caller has to free it. The bitmap is borrowed: it
// replaces the component's own one but is not freed with it.
TPixwellIO* TPixwellIO::CreateFromBitmap(TPWBitmap* Bitmap) {
  auto* io = new TPixwellIO(nullptr);
  io->SetAttachedPWBitmap(Bitmap);
  return io;
}

TPixwellIO::~TPixwellIO() {
  Destroying();
  // The threads use this object, its parameters and its target, so they must end before those are
  // freed. They are not aborted, so destruction can take as long as the running load.
  WaitThreads(false);
  DetachView();
  fParams.reset();
  fOwnBitmap.reset();
}

// fOwnBitmap holds the ownership and fPWBitmap is just the current target. The flag records that
// both are the same bitmap, which also keeps loads on the calling thread.
void TPixwellIO::UseOwnBitmap() {
  fOwnBitmap = std::make_unique<TPWBitmap>();
  PWLinkBitmapToIO(fOwnBitmap.get());
  fPWBitmap = fOwnBitmap.get();
  fPWBitmapCreated = true;
}

// The callback captures this component, so it must be removed before the component or the link
// goes away. Clearing the handle makes a second call harmless.
void TPixwellIO::DetachView() {
  if (fPixwellView && fPixwellViewChangeHandle)
    fPixwellView->IOOwnerRemoveBitmapChangeCallback(fPixwellViewChangeHandle);
  fPixwellViewChangeHandle = nullptr;
}

void TPixwellIO::SetView(IPWIOOwner* View) {
  if (fPixwellViewComponent) RemoveFreeNotification(fPixwellViewComponent);
  fPixwellView = View;
  // A view that is not a component gives null here, and then no notice of its destruction is
  // requested.
  fPixwellViewComponent = dynamic_cast<TComponent*>(View);
  if (fPixwellViewComponent) fPixwellViewComponent->FreeNotification(this);
}

void TPixwellIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || AComponent == nullptr || AComponent != fPixwellViewComponent) return;
  // The view is half destroyed by now: forget it without calling it. Its bitmap goes with it.
  fPixwellView = nullptr;
  fPixwellViewComponent = nullptr;
  fPixwellViewChangeHandle = nullptr;
  // A load by file name and format now returns false with "no target bitmap" until a new target is
  // attached.
  fPWBitmap = nullptr;
}

void TPixwellIO::SetAttachedPWBitmap(TPWBitmap* Value) {
  DetachView();
  if (Value == nullptr && fPixwellView) return;
  // Attaching the component's own bitmap keeps it: freeing it first would leave the target
  // pointing at freed memory.
  if (Value != nullptr && Value == fOwnBitmap.get()) return;
  if (fPWBitmapCreated) fOwnBitmap.reset();
  fPWBitmapCreated = false;
  PWLinkBitmapToIO(Value);
  fPWBitmap = Value;
  // The view must be forgotten, since CheckTargetBitmap prefers a view's bitmap to the one
  // attached here.
  if (Value) SetView(nullptr);
}

void TPixwellIO::SetAttachedPixwell(IPWIOOwner* View) {
  // A multi-view is ignored and the present target stays as it is.
  if (View && View->IOOwnerIsMultiView()) return;
  DetachView();
  SetView(View);
  if (View == nullptr) {
    UseOwnBitmap();
    return;
  }
  if (fPWBitmapCreated) fOwnBitmap.reset();
  fPWBitmapCreated = false;
  fPWBitmap = View->IOOwnerBitmap();
  if (fPWBitmap == nullptr) throw EPWException("PWBitmap invalid!");
  // The view may swap its bitmap at a later time; the callback makes fPWBitmap follow.
  fPixwellViewChangeHandle = View->IOOwnerAddBitmapChangeCallback([this] {
    if (fPixwellView) fPWBitmap = fPixwellView->IOOwnerBitmap();
  });
}

// Raises when there is nothing to load into. With a view, the bitmap is asked for anew at each
// call, and CheckEmpty plays no part.
void TPixwellIO::CheckTargetBitmap(bool CheckEmpty) {
  if (fPixwellView) {
    TPWBitmap* b = fPixwellView->IOOwnerPrepareTarget(InAsyncThread());
    if (b == nullptr) {
      SetLastError("Active layer does not contain a bitmap");
      throw EPWException("Active layer does not contain a bitmap");
    }
    PWLinkBitmapToIO(b);
    fPWBitmap = b;
    return;
  }
  TPWBitmap* target = fPWBitmap.load();
  if (target == nullptr || (CheckEmpty && target->IsEmpty())) {
    SetLastError("Bitmap is not valid");
    throw EPWException("Bitmap is not valid");
  }
  PWLinkBitmapToIO(target);
}

// One read of a reader into the target: the progress record that keeps the failure reason,
// and the end notification however the read is left (members end in reverse order: the
// notification goes before the reason it may still read).
class TPixwellIO::TReadFrame {
public:
  explicit TReadFrame(TPixwellIO& IO)
      : fIO(IO), fNotifyEnd([&IO] { IO.NotifyWorkEnd(pwftAfterLoad); }) {
    IO.fAborting = false;
    IO.InitProgress(Progress);
    Progress.Reason = &Reason;
  }
  // The target, announced and with the last load's description cleared; null without one.
  TPWBitmap* Begin() {
    if (!fIO.PrepareTargetBitmap()) return nullptr;
    fIO.NotifyWorkStart(pwftBeforeLoad);
    fIO.fParams->ResetInfo();
    return fIO.fPWBitmap.load();
  }
  std::string Reason;
  TProgressRec Progress;

private:
  TPixwellIO& fIO;
  TScopeExit<std::function<void()>> fNotifyEnd;
};

bool TPixwellIO::PrepareTargetBitmap() {
  CheckTargetBitmap(false);
  return fPWBitmap != nullptr;
}

void TPixwellIO::InitProgress(TProgressRec& Rec) {
  // Readers clear the flag as they start: a cancellation that came before stays seen.
  if (const TPWCancellation* c = TPWCancellation::Current(); c && c->Cancelled()) fAborting = true;
  Rec.OnProgress = fOnIntProgress;
  Rec.Sender = this;
  Rec.Aborting = &fAborting;
  Rec.val = 0;
  Rec.tot = 0;
}

void TPixwellIO::ClearModified() {
  if (TPWBitmap* target = fPWBitmap.load()) target->SetModified(false);
  // With several layers the view's flag stays, as the others may hold changes that this load says
  // nothing about.
  if (fPixwellView && fPixwellView->IOOwnerLayersCount() == 1) fPixwellView->IOOwnerSetModified(false);
}

// =============================================================================================
// Notifications and progress

void TPixwellIO::NotifyWorkStart(TPWIOWorkType WorkType) {
  switch (WorkType) {
    case pwftBeforeLoad: fProgressTask = pwtLoading; break;
    case pwftBeforeSave: fProgressTask = pwtSaving; break;
    case pwftBeforeAcquire: fProgressTask = pwtAcquisition; break;
    case pwftBeforeOther: fProgressTask = pwtOtherIO; break;
    default: throw EPWException("Unexpected Error (#11021)");
  }
  // Forgets the last percentage of earlier work, which could otherwise make DoIntProgress drop the
  // first 100 of this one.
  fLastPercentage = -1;
  if (!fPixwellView) return;
  if (fPixwellView->IOOwnerIsPixwellView()) fPixwellView->IOOwnerSetProgressTask(fProgressTask);
  if (!fPixwellView->IOOwnerHasParent()) return;
  // From a worker thread the notice is posted to the view instead of being called directly.
  if (InAsyncThread()) fPixwellView->IOOwnerPostMessage(PW_IO_WORKNOTIFY, WorkType, 0);
  else if (fPixwellView->IOOwnerIsPixwellView()) fPixwellView->IOOwnerIONotify(WorkType);
}

void TPixwellIO::NotifyWorkEnd(TPWIOWorkType WorkType) {
  const bool async = InAsyncThread();
  if (fPixwellView && fPixwellView->IOOwnerHasParent()) {
    if (async) fPixwellView->IOOwnerPostMessage(PW_IO_WORKNOTIFY, WorkType, 0);
    else if (fPixwellView->IOOwnerIsPixwellView()) fPixwellView->IOOwnerIONotify(WorkType);
  }
  // Sent after failures too, so a progress display is completed either way. DoIntProgress drops it
  // when the reader has already reported 100.
  fOnIntProgress(this, 100);
  if (OnFinishWork) {
    if (async && fPixwellView && fPixwellView->IOOwnerHasParent())
      fPixwellView->IOOwnerPostMessage(PW_IO_FINISHWORK, 0, 0);
    else
      OnFinishWork(this);
  }
  fProgressTask = pwtUnknown;
  fLastPercentage = -1;
  if (fPixwellView && fPixwellView->IOOwnerIsPixwellView()) fPixwellView->IOOwnerSetProgressTask(pwtUnknown);
}

void TPixwellIO::DoIntProgress(TObject* Sender, int Percentage) {
  // A reader that already reported its last row as 100 % is not followed by a second 100 %
  // from the end of the work: every read reports completion exactly once.
  if (Percentage == 100 && fLastPercentage == 100) return;
  // Kept even without a handler. Only a repeated 100 is dropped; a repeated 40 is passed on.
  fLastPercentage = Percentage;
  if (!OnProgress) return;
  // Without a parented view there is nowhere to post to, and OnProgress then runs in the worker
  // thread.
  if (fPixwellView && fPixwellView->IOOwnerHasParent() && InAsyncThread())
    fPixwellView->IOOwnerPostMessage(PW_IO_PROGRESS, Percentage, 0);
  else
    OnProgress(Sender, Percentage);
}

void TPixwellIO::Update() {
  if (!fPixwellView) return;
  if (InAsyncThread() && fPixwellView->IOOwnerHasParent())
    fPixwellView->IOOwnerPostMessage(PW_IO_UPDATE, 0, 0);
  else
    fPixwellView->IOOwnerUpdateFromIO();
}

// =============================================================================================
// Name conventions

std::string TPixwellIO::SplitImageIndex(const std::string& FileName, int& Index) {
  // "a.tif::3" gives "a.tif" and 3, while "a.tif::x" gives "a.tif" and 0. The cut is at the first
  // "::", so the returned name holds none and splitting it again changes nothing.
  Index = 0;
  const size_t p = FileName.find("::");
  if (p == std::string::npos) return FileName;
  const std::string tail = FileName.substr(p + 2);
  // The whole suffix must be a 32-bit number (optionally signed), as the platform's conversion
  // asks.
  const size_t i = (!tail.empty() && (tail[0] == '-' || tail[0] == '+')) ? 1 : 0;
  // Ten digits at most keep stoll from overflowing. 3000000000 passes this test but not the 32-bit
  // one below, so its index stays 0.
  const bool digits = i < tail.size() && tail.size() - i <= 10 &&
                      std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(i), tail.end(),
                                  [](unsigned char c) { return std::isdigit(c); });
  if (digits) {
    const long long v = std::stoll(tail);
    if (v >= INT32_MIN && v <= INT32_MAX) Index = static_cast<int>(v);
  }
  return FileName.substr(0, p);
}

std::string TPixwellIO::ArchiveContainerName(const std::string& FileName) {
  static const char* const kArchives[] = {".zip", ".zipx", ".epub", ".7z", ".bzip2", ".bz2", ".gzip",
                                          ".cab", ".rar", ".tar", ".iso", ".chm", ".lzh"};
  std::string l = LowerAscii(FileName);
  // The added delimiter lets an archive at the very end of the path match as well. With "/" as
  // delimiter, "pics/a.zip/b.jpg" matches ".zip/" at 6, and 6 + 4 characters give "pics/a.zip".
  if (l.empty() || l.back() != PathDelim) l += PathDelim;
  for (const char* ext : kArchives) {
    const size_t p = l.find(std::string(ext) + PathDelim);
    if (p == std::string::npos) continue;
    const std::string archive = FileName.substr(0, p + std::strlen(ext));
    // The match counts only if that part of the path is a file. A folder named "a.zip" leaves the
    // name whole.
    return PWFileExistsStrict(archive) ? archive : FileName;
  }
  return FileName;
}

bool TPixwellIO::IsPortableDevicePath(const std::string& Name) const {
  if (StartsWith(Name, "WPD:")) return true;
  // Index 4 follows the four-character prefix, so a colon at index 5 marks a drive letter:
  // "\\?\C:\a.jpg" is a local file, not a device.
  return StartsWith(Name, "\\\\?\\") && !(Name.size() > 5 && Name[5] == ':');
}

// =============================================================================================
// Load entry

bool TPixwellIO::LoadFromURL(const std::string&) {
  TPWLoadEntry entry(this);
  // No URL reader in this build.
  return NoReader("no reader for URLs");
}

bool TPixwellIO::LoadFromStream(TStream*, TIOFileType) {
  TPWLoadEntry entry(this);
  return NoReader("no reader for this stream");
}

// The reason is stored before the end notice, so an OnFinishWork handler can already read it. The
// constant false lets callers return this call directly.
bool TPixwellIO::NoReader(const std::string& Reason) {
  fAborting = true;
  SetLastError(Reason);
  NotifyWorkEnd(pwftAborted);
  return false;
}

bool TPixwellIO::DeviceUnreadable() {
  fAborting = true;
  SetLastError("no reader for portable devices");
  return false;
}

bool TPixwellIO::LoadFromFile(const std::string& FileName, bool bCheckUnknown) {
  TPWLoadEntry entry(this);
  bool result = false;
  fAborting = true;
  int index = 0;
  const std::string name = SplitImageIndex(FileName, index);
  if (name != FileName) fParams->SetImageIndex(index);
  if (IsURL(name)) return LoadFromURL(name);
  if (IsPortableDevicePath(name)) return DeviceUnreadable();
  const TIOFileType fileType = LowerAscii(ExtractFileExt(name)) == ".avi"
                                   ? ioAVI
                                   : FileTypeFromExtension(ArchiveContainerName(name));
  if (fileType != ioUnknown) result = LoadFromFile(name, fileType);
  TIOFileType detected = ioUnknown;
  std::string unreadable;  // why the content could not be read, when it could not
  if (!result && bCheckUnknown) {
    detected = DetectFileFormat(name, pwdmContentOnly, &unreadable);
    if (detected != fileType) result = LoadFromFile(name, detected);
  }
  if (fileType == ioUnknown && (!bCheckUnknown || detected == ioUnknown)) {
    SetLastError(UnknownFormatReason(unreadable));
    NotifyWorkEnd(pwftAborted);
  }
  return result;
}

bool TPixwellIO::LoadFromFile(const std::string& FileName, TIOFileType FileFormat) {
  TPWLoadEntry entry(this);
  if (fPWBitmap.load() == nullptr) {
    SetLastError("no target bitmap");
    return false;
  }
  int index = 0;
  const std::string name = SplitImageIndex(FileName, index);
  if (name != FileName) fParams->SetImageIndex(index);
  if (name.empty()) return NoReader();
  if (IsURL(name)) return LoadFromURL(name);
  if (IsPortableDevicePath(name)) return DeviceUnreadable();
  if (FileFormat == ioUnknown) {
    std::string unreadable;
    FileFormat = DetectFileFormat(ArchiveContainerName(name), pwdmContentOnly, &unreadable);
    if (FileFormat == ioUnknown) return NoReader(UnknownFormatReason(unreadable));
  }
  if (FileFormat != ioPWN) CheckTargetBitmap(false);
  if (FileFormat == ioAVI) return NoReader("no reader for this format");  // no video reader
  if (fWicFastLoading && (FileFormat == ioJPEG || FileFormat == ioPNG) &&
      (fParams->JPEG_Scale() == ioJPEG_FULLSIZE || FileFormat == ioPNG))
    return LoadFromFileWIC(name, FileFormat);
  if (FileFormat == ioSVG) {
    if (FileFormatInfoByType(8214)) FileFormat = 8214;
    else if (FileFormatInfoByType(4118)) FileFormat = 4118;
  }
  TPWFileFormatInfo* info = FileFormatInfoByType(FileFormat);
  if (info == nullptr) return NoReader("no reader for this format");  // media files neither
  const bool savedAsync = fAsyncMode;
  TScopeExit restore([&] { fAsyncMode = savedAsync; });
  if (fPixwellView && fPixwellView->IOOwnerLoadsAsyncOnLayer0()) {
    WaitThreads(true);
    fAsyncMode = true;
  }
  if (info->InternalFormat) return Dispatch(name, info);
  fAborting = true;
  fParams->ResetInfo();
  fParams->SetFilename("");
  fParams->SetFileType(ioUnknown);
  if (info->ReadFunction == nullptr) {
    SetLastError("no reader for this format");
    NotifyWorkEnd(pwftAborted);
    return false;
  }
  if (ShouldHandOff()) {
    TPWReadImageStream reader = info->ReadFunction;
    return HandOffToThread([this, name, reader] { RunPlugInReader(name, reader); });
  }
  return RunPlugInReader(name, info->ReadFunction);
}

bool TPixwellIO::RunPlugInReader(const std::string& Name, TPWReadImageStream Reader) {
  TPWLoadEntry entry(this);
  std::unique_ptr<TFileStream> file = OpenForReading(Name);
  TPWBitmap* target = fPWBitmap.load();
  TReadFrame read(*this);
  NotifyWorkStart(pwftBeforeLoad);
  Reader(*file, *target, *fParams, read.Progress);
  Update();
  return FinishRead(read.Reason);
}

bool TPixwellIO::Dispatch(const std::string& Name, TPWFileFormatInfo* Info) {
  const TIOFileType t = Info->FileType;
  if (t == ioJPEG) return LoadFromFileJpeg(Name);
  // False keeps an empty result quiet, which lets LoadFromFile go on to the format found in the
  // content.
  if (ReadsThroughImagingComponent(t)) return LoadFromFileWICEx(Name, t, false);
  if (t == ioHDP || t == ioDDS || t == ioHEIF || t == ioOTHER_WIC) return LoadFromFileWIC(Name, t);
  if (t == ioPWV || t == ioALL) {
    SetLastError("PWVect is Unavailable");
    throw EPWException("PWVect is Unavailable");
  }
  // PCX, metafiles, JPEG 2000, PDF, DCX, camera RAW, PSD, layers, DICOM, SVG and archives
  // have no reader in this build.
  fAborting = true;
  SetLastError("no reader for this format");
  fParams->ResetInfo();
  fParams->SetFilename("");
  fParams->SetFileType(ioUnknown);
  NotifyWorkEnd(pwftAborted);
  return false;
}

// Here an unknown format is a plain failure; unlike LoadFromFile, the content is not examined.
bool TPixwellIO::LoadFromFileFormat(const std::string& FileName, TIOFileType FileFormat) {
  TPWLoadEntry entry(this);
  if (FileFormat == ioUnknown) {
    fAborting = true;
    SetLastError("unknown format");
    return false;
  }
  return LoadFromFile(FileName, FileFormat);
}

bool TPixwellIO::LoadFromFileAuto(const std::string& FileName) {
  TPWLoadEntry entry(this);
  return LoadFromFile(FileName, DetectFileFormat(ArchiveContainerName(FileName), pwdmContentElseExtension));
}

// =============================================================================================
// JPEG

bool TPixwellIO::LoadFromFileJpeg(const std::string& FileName) {
  TPWLoadEntry entry(this);
  // Checked before the hand-off, so a missing target raises in the caller rather than in the
  // worker.
  CheckTargetBitmap(false);
  if (ShouldHandOff())
    return HandOffToThread([this, FileName] { LoadFromFileJpeg(FileName); });
  fAborting = true;
  // Opening lies outside the catch in ReadJpegIntoBitmap, so an unreadable file raises here while
  // bad data gives false. The buffered stream points to this one and is destroyed first, being
  // declared later.
  std::unique_ptr<TFileStream> file = OpenForReading(FileName);
  TPWBufferedReadStream buffered(file.get(), kReadBufferSize, true);
  return ReadJpegIntoBitmap(&buffered, false, FileName);
}

bool TPixwellIO::LoadFromStreamJpeg(TStream* Stream) {
  TPWLoadEntry entry(this);
  // After a hand-off the worker still uses the caller's stream by pointer, so the stream must live
  // until WaitThreads has returned.
  CheckTargetBitmap(false);
  if (ShouldHandOff())
    return HandOffToThread([this, Stream] { LoadFromStreamJpeg(Stream); });
  fAborting = true;
  return ReadJpegIntoBitmap(Stream, true, "");
}

bool TPixwellIO::ReadJpegIntoBitmap(TStream* Stream, bool UseStreamHeader, const std::string& FileName) {
  TReadFrame read(*this);
  TPWBitmap* target = read.Begin();
  if (!target) return !fAborting;
  std::string& reason = read.Reason;
  TProgressRec& progress = read.Progress;
  try {
    int64_t headerStart = -1;
    uint32_t dataLength = 0;
    if (UseStreamHeader) {
      const int64_t start = Stream->Position();
      uint8_t h[12];
      int64_t got = 0;
      while (got < 12) {
        const int64_t n = Stream->Read(h + got, 12 - got);
        if (n <= 0) break;
        got += n;
      }
      if (got == 12 && IsOwnStreamHeader(h)) {
        headerStart = start;
        dataLength = uint32_t{h[8]} | uint32_t{h[9]} << 8 | uint32_t{h[10]} << 16 | uint32_t{h[11]} << 24;
      } else {
        Stream->SetPosition(start);
      }
    }
    target->RemoveAlphaChannel(false, clWhite);
    ReadJpegStream(Stream, nullptr, target, fParams.get(), progress, false, false, true, false,
                   true, true, -1, fParams->NativePixelFormat());
    if (fParams->DpiX() == 1 && fParams->DpiY() == 1) {
      const double f = fParams->EXIF_ResolutionUnit() == 3 ? 2.54 : 1.0;
      fParams->SetDpiX(TruncDpi(fParams->EXIF_XResolution() * f));
      fParams->SetDpiY(TruncDpi(fParams->EXIF_YResolution() * f));
    }
    fParams->UpdateDpi(dpiCheckValidity);
    if (headerStart >= 0) Stream->SetPosition(headerStart + 12 + int64_t{dataLength});
  } catch (...) {
    // Bad data never leaves the JPEG path as an exception: it is the failure flag.
    SetFailureReason(progress, PWCaughtReason("TPixwellIO"));
    fAborting = true;
  }
  fParams->SetFilename(FileName);
  fParams->SetFileType(ioJPEG);
  // The view's update and its handlers are the caller's code, not the file's: what they raise
  // reaches the caller after the end notification, as on the imaging path.
  Update();
  ClearModified();
  return FinishRead(reason);
}

// =============================================================================================
// Imaging component

bool TPixwellIO::LoadFromFileWIC(const std::string& FileName, TIOFileType FileFormat) {
  return LoadFromFileWICEx(FileName, FileFormat, true);
}

// RaiseOnEmpty decides how an empty result is told: as an exception, or as false with the reason
// in LastError.
bool TPixwellIO::LoadFromFileWICEx(const std::string& FileName, TIOFileType FileFormat, bool RaiseOnEmpty) {
  TPWLoadEntry entry(this);
  CheckTargetBitmap(false);
  if (ShouldHandOff())
    return HandOffToThread([this, FileName, FileFormat, RaiseOnEmpty] {
      LoadFromFileWICEx(FileName, FileFormat, RaiseOnEmpty);
    });
  fAborting = true;
  std::unique_ptr<TFileStream> file = OpenForReading(FileName);
  return ReadWicIntoBitmap(file.get(), FileName, FileFormat, RaiseOnEmpty);
}

bool TPixwellIO::LoadFromStreamWIC(TStream* Stream, TIOFileType FileFormat) {
  TPWLoadEntry entry(this);
  CheckTargetBitmap(false);
  if (ShouldHandOff())
    return HandOffToThread([this, Stream, FileFormat] { LoadFromStreamWIC(Stream, FileFormat); });
  fAborting = true;
  return ReadWicIntoBitmap(Stream, "", FileFormat, true);
}

bool TPixwellIO::ReadWicIntoBitmap(TStream* Stream, const std::string& FileName,
                                   TIOFileType FileFormat, bool RaiseOnEmpty) {
  TReadFrame read(*this);
  TPWBitmap* target = read.Begin();
  if (!target) return !fAborting;
  std::string& reason = read.Reason;
  TProgressRec& progress = read.Progress;
  target->RemoveAlphaChannel(false, clWhite);
  WicReadStream(Stream, FileFormat, target, false, progress, fParams.get());
  if (target->IsEmpty()) {
    SetLastError(reason.empty() ? "Read Error" : reason);
    // Readers standing in for a format's own reader fail quietly, so that the load entry can
    // still try the format the content names.
    if (RaiseOnEmpty) throw EPWException("Read Error");
    fAborting = true;
    return false;
  }
  if ((fParams->FileType() == ioJPEG && fParams->JPEG_EnableAdjustOrientation()) ||
      (fParams->FileType() == ioTIFF && fParams->TIFF_EnableAdjustOrientation())) {
    ApplyExifOrientation(target, fParams->EXIF_Orientation());
    fParams->SetEXIF_Orientation(1);
  }
  fParams->UpdateDpi(dpiCheckValidity);
  fParams->SetFilename(FileName);
  Update();
  ClearModified();
  return FinishRead(reason);
}
