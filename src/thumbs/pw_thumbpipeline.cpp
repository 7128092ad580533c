// The ordered thumbnail pipeline: decode jobs on the thread pool, one consumer in list order.
#include "thumbs/pw_thumbpipeline.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "bitmap/pw_settings.h"
#include "io/pw_decodebudget.h"
#include "io/pw_registry.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_system.h"
#include "thumbs/pw_helperfunctions.h"

namespace {

// Results leave in list order, so those after a slow file wait behind it, and the lanes go on
// decoding only while there are free slots to put them in. A file several times larger than
// the rest needs several slots per lane, or the others stand idle until it is done. Each slot
// keeps one thumbnail (at most a box of 24-bit pixels: the shadow's room lies inside the box),
// so the window is as deep as kWindowBytes of them allow, within these bounds per lane; the
// least is one being decoded and one waiting for the consumer.
constexpr int kMinSlotsPerLane = 2;
constexpr int kMaxSlotsPerLane = 16;
constexpr int64_t kWindowBytes = int64_t{32} << 20;

int SlotsPerLane(const TPWThumbnailArgs& Args, int Lanes) {
  // Without a box the thumbnails keep any size: no room to spare for them.
  if (Args.MaxWidth <= 0 || Args.MaxHeight <= 0 || Lanes <= 0) return kMinSlotsPerLane;
  // Divided step by step: the box's bytes alone may exceed 64 bits.
  const int64_t perLane = kWindowBytes / 3 / Args.MaxWidth / Args.MaxHeight / Lanes;
  return static_cast<int>(std::clamp<int64_t>(perLane, kMinSlotsPerLane, kMaxSlotsPerLane));
}

std::vector<std::string> NamesOf(const TStringList& List) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(List.Count()));
  for (int i = 0; i < List.Count(); ++i) names.push_back(List[i]);
  return names;
}

}  // namespace

TPWThumbnailPipeline::TPWThumbnailPipeline(std::vector<std::string> FileNames,
                                           const TPWThumbnailArgs& Args, int Threads,
                                           TPWThreadPool& Pool)
    : fFiles(std::move(FileNames)), fArgs(Args) {
  if (Threads <= 0) Threads = PWGlobalSettings().ThumbnailDecodeThreads;
  // A pool thread waiting in Next() for jobs of its own pool could leave none to run them.
  if (Threads > 1 && !Pool.InPoolThread())
    fLanes = std::min({Threads, Pool.ThreadCount(), Count()});
  if (fLanes <= 1) fLanes = 0;
  // The format registry is built by its first user, and building it loads Qt's image plugins,
  // whose objects belong to that thread. A pool's thread may end before the process does (a
  // pool of its own), and the plugins' teardown at exit would then free what went with it:
  // the consumer's thread builds the registry before any job can.
  if (fLanes > 0) IsKnownFileFormat(".jpg", false);
  fSlots.resize(static_cast<size_t>(fLanes > 0 ? fLanes * SlotsPerLane(fArgs, fLanes) + 1 : 1));
  if (fLanes > 0) {
    fJobs = std::make_unique<TPWJobGroup>(Pool);
    std::unique_lock l(fLock);
    StartLanes(l);
  }
  // The work of whoever made the pipeline (a worker thread told to terminate): stopping it
  // stops the decodes at once instead of after the file each lane is on.
  fCreatorCancellation = TPWCancellation::Current();
  if (fCreatorCancellation) fCreatorHandle = fCreatorCancellation->OnCancel([this] { Stop(); });
}

TPWThumbnailPipeline::TPWThumbnailPipeline(const TStringList& FileNames,
                                           const TPWThumbnailArgs& Args, int Threads,
                                           TPWThreadPool& Pool)
    : TPWThumbnailPipeline(NamesOf(FileNames), Args, Threads, Pool) {}

TPWThumbnailPipeline::~TPWThumbnailPipeline() {
  if (fCreatorCancellation) fCreatorCancellation->Unregister(fCreatorHandle);
  Stop();
  fJobs.reset();  // waits for the running jobs
}

void TPWThumbnailPipeline::Stop() {
  {
    std::scoped_lock l(fLock);
    fStopped = true;
  }
  fChanged.notify_all();
  if (fJobs) fJobs->Stop();
  fDecodes.Cancel();  // the decodes still running end early; their results are dropped
}

bool TPWThumbnailPipeline::Stopped() const {
  std::scoped_lock l(fLock);
  return fStopped;
}

int TPWThumbnailPipeline::StartedCount() const {
  std::scoped_lock l(fLock);
  return fNextClaim;
}

bool TPWThumbnailPipeline::ClaimableLocked() const {
  return !fStopped && fNextClaim < Count() &&
         fNextClaim < fReleased + static_cast<int>(fSlots.size());
}

void TPWThumbnailPipeline::StartLanes(std::unique_lock<std::mutex>& Lock) {
  const int limit = std::min(Count(), fReleased + static_cast<int>(fSlots.size()));
  const int wanted = std::min(fLanes - fActiveLanes, limit - fNextClaim);
  if (fStopped || wanted <= 0) return;
  fActiveLanes += wanted;
  Lock.unlock();
  for (int n = 0; n < wanted; ++n) {
    // A job refused here, dropped by Stop or by the pool's shutdown never runs; its ticket then
    // takes it out of the active count when the job's captures go.
    auto ticket = std::make_shared<TLaneTicket>(this);
    try {
      fJobs->Submit([this, ticket] {
        ticket->Ran = true;
        RunLane();
      });
    } catch (...) {
      // No pool thread could be started (the pool keeps why): the consumer decodes what the
      // jobs would have.
      PWCaughtReason("TPWThumbnailPipeline");
    }
  }
  Lock.lock();
}

TPWThumbnailPipeline::TLaneTicket::~TLaneTicket() {
  if (Ran) return;
  std::scoped_lock l(Owner->fLock);
  --Owner->fActiveLanes;
  // Notified under the lock: the consumer may free the pipeline once no job is active.
  Owner->fChanged.notify_all();
}

void TPWThumbnailPipeline::RunLane() {
  for (;;) {
    int index;
    {
      std::scoped_lock l(fLock);
      if (!ClaimableLocked()) {
        --fActiveLanes;
        // Notified under the lock: the consumer may free the pipeline once no job is active.
        fChanged.notify_all();
        return;
      }
      index = fNextClaim++;
    }
    Decode(index);
    std::scoped_lock l(fLock);
    fSlots[static_cast<size_t>(index) % fSlots.size()].Done = index;
    fChanged.notify_all();
  }
}

void TPWThumbnailPipeline::Decode(int Index) {
  // The slot is this decode's alone: the consumer neither holds it nor reads it before Done.
  TSlot& slot = fSlots[static_cast<size_t>(Index) % fSlots.size()];
  TPWPipelineThumbnail& r = slot.Result;
  r.Index = Index;
  r.FileName = fFiles[static_cast<size_t>(Index)];
  r.Outcome = ptoFailed;
  r.FailureReason.clear();
  r.OriginalWidth = r.OriginalHeight = 0;
  r.CacheOutcome = pclDecoded;
  TPWCancelScope stoppable(&fDecodes);
  try {
    if (!slot.Bitmap) slot.Bitmap = std::make_unique<TPWBitmap>();
    r.Bitmap = slot.Bitmap.get();
    if (!FileExistsStrict(r.FileName) || !IsKnownFileFormat(r.FileName, false)) {
      r.Outcome = ptoSkipped;
      r.FailureReason = (FileExistsStrict(r.FileName) ? "Unknown file format: " : "File not found: ") + r.FileName;
      return;
    }
    const TPWThumbnailArgs& a = fArgs;
    TSize size{0, 0};
    if (a.Cache) {
      if (LoadThroughCache(r)) r.Outcome = ptoLoaded;
    } else if (LoadThumbnailFromFile(r.Bitmap, r.FileName, a.MaxWidth, a.MaxHeight, a.Enlarge,
                              a.AutoAdjustOrientation, a.ResampleFilter, a.AddBorder,
                              a.BorderColor, a.AddShadow, a.ShadowRadius, a.ShadowOffset,
                              a.ShadowColor, a.BackgroundColor, &r.FailureReason, &size,
                              a.OpaqueOutline)) {
      r.Outcome = ptoLoaded;
      r.OriginalWidth = size.cx;
      r.OriginalHeight = size.cy;
    }
  } catch (...) {
    r.FailureReason = PWCaughtReason("TPWThumbnailPipeline");
  }
}

bool TPWThumbnailPipeline::LoadThroughCache(TPWPipelineThumbnail& R) {
  const TPWThumbnailArgs& a = fArgs;
  // The picture counts in the decodes' budget until it is decorated (shrunk to the box).
  TPWDecodeHold hold;
  TSize size{0, 0};
  if (!LoadPictureThroughCache(R.Bitmap, R.FileName, a.MaxWidth, a.MaxHeight,
                               a.AutoAdjustOrientation, a.Cache, &R.CacheOutcome,
                               &R.FailureReason, &size))
    return false;
  DecorateThumbnail(R.Bitmap, a.MaxWidth, a.MaxHeight, a.Enlarge, a.ResampleFilter, a.AddBorder,
                    a.BorderColor, a.AddShadow, a.ShadowRadius, a.ShadowOffset, a.ShadowColor,
                    a.BackgroundColor, a.OpaqueOutline);
  R.OriginalWidth = size.cx;
  R.OriginalHeight = size.cy;
  return true;
}

const TPWPipelineThumbnail* TPWThumbnailPipeline::Next() {
  std::unique_lock l(fLock);
  // The result handed out last is given back: its slot may take a later file.
  fReleased = fNextOut;
  if (fStopped || fNextOut >= Count()) return nullptr;
  const int index = fNextOut;
  TSlot& slot = fSlots[static_cast<size_t>(index) % fSlots.size()];
  if (fJobs) StartLanes(l);
  for (;;) {
    if (fStopped) return nullptr;
    if (slot.Done == index) break;
    if (fNextClaim == index && fActiveLanes == 0) {
      // No job will take it (single-thread mode, or the pool refused): decode it here.
      ++fNextClaim;
      l.unlock();
      Decode(index);
      l.lock();
      slot.Done = index;
      break;
    }
    fChanged.wait(l);
  }
  ++fNextOut;
  return &slot.Result;
}
