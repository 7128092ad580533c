/// \file
/// TPWThumbnailPipeline: the thumbnails of a list of files, decoded on the process's thread pool
/// and handed to one consumer strictly in list order.
///
/// Thread rules
/// - One consumer thread calls Next(); Stop() may come from any thread, the destructor from the
///   consumer (or once the consumer is done).
/// - At most Threads files are decoded at once, each into a bitmap of its own with an
///   input/output object of its own (LoadThumbnailFromFile creates it), by jobs of one job group
///   on the given pool. Decoding runs ahead of the consumer by at most Slots() files (the one in
///   hand included): 2 to 16 per thread, as many as about 32 MB of thumbnails of the box allow,
///   so that the threads keep decoding while the consumer waits for a file much larger than the
///   next ones; the files inside that window may finish in any order. A job that finds no free
///   bitmap ends, and the consumer starts jobs again as it takes results, so no pool thread ever
///   waits for the consumer.
/// - Threads 1 (or a pipeline made on a pool thread, which must not wait for its own pool) gives
///   exactly the single-thread job: each file is checked and decoded on the consumer's thread
///   inside Next(), into one work bitmap reused for every file. The same happens for files the
///   pool refuses (after its shutdown at exit).
/// - Stop() drops the files not yet started at once and returns without waiting; decodes already
///   running are cancelled (they end early, failing) and their results are dropped. The
///   destructor stops and waits for them. The pipeline also stops when the work it was made
///   for is cancelled (TPWCancellation::Current() of the thread that made it: a worker thread
///   told to terminate).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "platform/pw_classes.h"
#include "bitmap/pw_settings.h"
#include "platform/pw_threadpool.h"
#include "platform/pw_types.h"
#include "thumbs/pw_thumbcache.h"

/// The arguments of LoadThumbnailFromFile after the bitmap and the file name; the defaults are
/// those of the folder and flash workers.
struct TPWThumbnailArgs {
  int MaxWidth = 0;                         ///< width of the display box
  int MaxHeight = 0;                        ///< height of the display box
  bool Enlarge = false;                     ///< resample also images that fit
  bool AutoAdjustOrientation = false;       ///< apply the file's orientation tag
  TResampleFilter ResampleFilter = rfNone;  ///< filter of the fitting resample
  bool AddBorder = true;                    ///< one-pixel outline
  TColor BorderColor = clWhite;             ///< colour of the outline
  bool AddShadow = false;                   ///< drop shadow (soft when ShadowRadius > 0)
  int ShadowRadius = 8;                     ///< blur radius of a soft shadow
  int ShadowOffset = 4;                     ///< shadow offset to the right and down
  TColor ShadowColor = clBlack;             ///< colour of the shadow
  TColor BackgroundColor = clWhite;         ///< colour the shadow is merged with
  /// The outline opaque in the alpha channel of a transparent picture too (DecorateThumbnail);
  /// the Qt folder loader sets it for its own thumbnails.
  bool OpaqueOutline = false;
  /// When set (not owned), each file is loaded through the desktop's thumbnail cache at the
  /// box (LoadPictureThroughCache, upright) and then decorated: a current thumbnail is used
  /// without decoding the photo, a miss is decoded and its thumbnail written.
  TPWThumbnailCache* Cache = nullptr;
};

/// What became of one listed file.
enum TPWThumbnailOutcome : uint8_t {
  ptoLoaded = 0,   ///< Bitmap holds the thumbnail
  ptoFailed = 1,   ///< LoadThumbnailFromFile gave false; FailureReason says why
  ptoSkipped = 2,  ///< not (or no longer) a file, or not of a known readable format: not loaded
};

/// One file of the list as the pipeline hands it to the consumer.
struct TPWPipelineThumbnail {
  int Index = -1;                            ///< position in the file list
  std::string FileName;                      ///< the listed name
  TPWThumbnailOutcome Outcome = ptoSkipped;  ///< what became of the file
  std::string FailureReason;                 ///< why it failed (ptoFailed or ptoSkipped)
  int OriginalWidth = 0;                     ///< the photo's full width as shown (ptoLoaded)
  int OriginalHeight = 0;                    ///< the photo's full height as shown (ptoLoaded)
  /// What the thumbnail cache did for the file (pclDecoded without one, or for skipped files).
  TPWCachedLoadOutcome CacheOutcome = pclDecoded;
  /// The thumbnail when Outcome is ptoLoaded; otherwise whatever the failed load left (not to be
  /// shown). Owned by the pipeline.
  TPWBitmap* Bitmap = nullptr;
};

/// The thumbnails of a file list, decoded ahead on the thread pool, handed on in list order
/// (see the thread rules at the top of this file).
class TPWThumbnailPipeline {
public:
  /// Starts decoding FileNames with Args. Threads <= 0 takes the process-wide setting
  // ThumbnailDecodeThreads; more threads than the pool has are not used.
  TPWThumbnailPipeline(std::vector<std::string> FileNames, const TPWThumbnailArgs& Args,
                       int Threads = 0, TPWThreadPool& Pool = PWWorkPool());
  /// The same for the names of a file list (ListImageFiles), in its order.
  TPWThumbnailPipeline(const TStringList& FileNames, const TPWThumbnailArgs& Args,
                       int Threads = 0, TPWThreadPool& Pool = PWWorkPool());
  /// Stops and waits for the decodes still running.
  ~TPWThumbnailPipeline();
  TPWThumbnailPipeline(const TPWThumbnailPipeline&) = delete;
  TPWThumbnailPipeline& operator=(const TPWThumbnailPipeline&) = delete;

  /// The next file in list order, once it is decoded (skipped files included); nullptr after
  /// the last file or once stopped. The result and its bitmap stay valid until the next call of
  /// Next() or the pipeline's end; Stop() leaves them alone.
  const TPWPipelineThumbnail* Next();
  /// Drops the files not started yet and wakes a waiting Next(); returns at once.
  void Stop();
  /// Stop() was called.
  bool Stopped() const;

  /// Files in the list.
  int Count() const { return static_cast<int>(fFiles.size()); }
  /// Files decoded at once, at most (0: every file on the consumer's thread).
  int Threads() const { return fLanes; }
  /// Files decoded ahead of the consumer at most, the one in hand included (1 without threads).
  int Slots() const { return static_cast<int>(fSlots.size()); }
  /// Files whose check and decode have started so far (consumer's and pool's).
  int StartedCount() const;

private:
  struct TSlot {
    std::unique_ptr<TPWBitmap> Bitmap;
    TPWPipelineThumbnail Result;
    int Done = -1;  // index of the file whose result the slot holds
  };

  // Held by a lane's job: when the job goes without having run (refused, dropped by Stop or by
  // the pool's shutdown), the lane leaves the active count and a waiting consumer wakes.
  struct TLaneTicket {
    explicit TLaneTicket(TPWThumbnailPipeline* Pipeline) : Owner(Pipeline) {}
    ~TLaneTicket();
    TPWThumbnailPipeline* Owner;
    bool Ran = false;
  };

  // Decodes file Index into its slot; never raises.
  void Decode(int Index);
  // The cache's picture of R's file, decorated; false (with the reason) when it failed.
  bool LoadThroughCache(TPWPipelineThumbnail& R);
  // A pool job: claims and decodes files while there are free slots.
  void RunLane();
  bool ClaimableLocked() const;
  void StartLanes(std::unique_lock<std::mutex>& Lock);

  const std::vector<std::string> fFiles;
  const TPWThumbnailArgs fArgs;
  int fLanes = 0;
  std::vector<TSlot> fSlots;

  mutable std::mutex fLock;
  std::condition_variable fChanged;  // a slot was filled, a job ended, or stopped
  int fNextClaim = 0;     // next file to be decoded
  int fNextOut = 0;       // next file Next() hands out
  int fReleased = 0;      // files whose slot the consumer gave back
  int fActiveLanes = 0;   // jobs queued or running
  bool fStopped = false;
  TPWCancellation fDecodes;  // cancelled by Stop: the decodes running end early
  TPWCancellation* fCreatorCancellation = nullptr;  // whose cancellation stops the pipeline
  int fCreatorHandle = 0;

  // Last member: freed first, so its running jobs end while the state above is still there.
  std::unique_ptr<TPWJobGroup> fJobs;
};
