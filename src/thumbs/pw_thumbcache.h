/// \file
/// The desktop's shared thumbnail cache (the freedesktop.org Thumbnail Managing Standard 0.9):
/// thumbnails that last between runs and between programs. A photo thumbnailed by a file manager
/// or another viewer costs Pixwell nothing, and the thumbnails Pixwell writes are found by them.
///
/// Layout: `$XDG_CACHE_HOME/thumbnails` (or `~/.cache/thumbnails`) holds one folder per size tier
/// (`normal` 128, `large` 256, `x-large` 512, `xx-large` 1024 pixels on the longer side) with one
/// PNG per photo, named after the MD5 of the photo's canonical `file://` URI; `fail/<program>-
/// <version>/` records the photos that could not be thumbnailed. A shared repository
/// `.sh_thumbnails/<tier>/` in a photo's own folder names its thumbnails after the relative URI
/// `./NAME`, so it stays valid wherever the folder is mounted.
///
/// A thumbnail is current while its `Thumb::URI` and `Thumb::MTime` (and `Thumb::Size` when
/// present) match the photo. Looking up reads the PNG's text chunks only, never its pixels.
///
/// Threads: every member may be called from any thread at once; writing is meant for worker
/// threads (the library's pool), never the user-interface thread. Every file is written to a
/// temporary name in its own folder and renamed, so a reader never sees half a thumbnail.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "platform/pw_types.h"

struct TPWPngPixels;

/// The size tiers of the cache, smallest first.
enum TPWThumbnailTier : uint8_t {
  pttNormal = 0,   ///< `normal`: 128 pixels
  pttLarge = 1,    ///< `large`: 256 pixels
  pttXLarge = 2,   ///< `x-large`: 512 pixels
  pttXXLarge = 3,  ///< `xx-large`: 1024 pixels
};

/// Where thumbnails are read and written.
enum TPWThumbnailCacheMode : uint8_t {
  /// Read the shared repository next to the photo first, then the personal cache; write only the
  /// personal cache (an outdated shared thumbnail is replaced in the personal cache).
  ptcPersonal = 0,
  /// Read and write the shared repository next to the photos only (what the user asks for when
  /// every machine that mounts the folder should see the thumbnails).
  ptcShared = 1,
};

/// What a lookup found for one photo at one tier.
enum TPWCacheState : uint8_t {
  pcsMissing = 0,   ///< no thumbnail, no recorded failure
  pcsCurrent = 1,   ///< a thumbnail that matches the photo as it is now
  pcsOutdated = 2,  ///< a thumbnail of an earlier version of the photo (to be made again)
  pcsFailed = 3,    ///< a failure recorded for the photo as it is now: not to be retried
};

/// The result of TPWThumbnailCache::Lookup.
struct TPWCacheLookup {
  TPWCacheState State = pcsMissing;  ///< what was found
  std::string Path;                  ///< the PNG found (current, outdated or the failure record)
  int OriginalWidth = 0;             ///< `Thumb::Image::Width` of a current thumbnail, 0 unknown
  int OriginalHeight = 0;            ///< `Thumb::Image::Height` of a current thumbnail, 0 unknown
  std::string FailureReason;         ///< why the recorded failure failed (pcsFailed), if it says
};

/// The desktop's thumbnail cache for one program (its name and version key the failure records).
class TPWThumbnailCache {
public:
  /// A cache under Root (empty: `$XDG_CACHE_HOME/thumbnails`, else `$HOME/.cache/thumbnails`),
  /// recording failures under `fail/<Program>-<Version>/`. Nothing is created until a write.
  explicit TPWThumbnailCache(std::string Root = {}, std::string Program = "pixwell",
                             std::string Version = {});
  ~TPWThumbnailCache();
  TPWThumbnailCache(const TPWThumbnailCache&) = delete;
  TPWThumbnailCache& operator=(const TPWThumbnailCache&) = delete;

  /// The personal cache folder in use (absolute, no trailing slash).
  const std::string& Root() const { return fRoot; }
  /// Where thumbnails are read and written; ptcPersonal by default.
  TPWThumbnailCacheMode Mode() const { return fMode; }
  void SetMode(TPWThumbnailCacheMode Value) { fMode = Value; }

  /// The longer side of Tier's thumbnails in pixels (128, 256, 512, 1024).
  static int TierPixels(TPWThumbnailTier Tier);
  /// The folder name of Tier ("normal", "large", "x-large", "xx-large").
  static const char* TierName(TPWThumbnailTier Tier);
  /// The smallest tier whose thumbnails cover a Width x Height box; false when the box is larger
  /// than 1024 on either side (such thumbnails are not cached) or empty.
  static bool TierFor(int Width, int Height, TPWThumbnailTier* Tier);
  /// The canonical `file://` URI of FileName (made absolute and free of `.`/`..` and repeated
  /// slashes, symbolic links kept), percent-encoded as the desktop's other programs encode it.
  static std::string FileUri(const std::string& FileName);

  /// What the cache holds for FileName at Tier (reads text chunks only, never pixels). A photo
  /// that cannot be read (vanished, no access) gives pcsMissing.
  TPWCacheLookup Lookup(const std::string& FileName, TPWThumbnailTier Tier) const;
  /// Loads the current thumbnail of FileName at Tier into Thumbnail (pw24RGB, with an alpha
  /// channel when the PNG has transparent pixels). OriginalSize, when given, receives the
  /// photo's size the thumbnail records (0 x 0 when it records none). False, with the reason,
  /// when there is no current thumbnail or it cannot be read; Thumbnail is then unchanged.
  bool Load(const std::string& FileName, TPWThumbnailTier Tier, TPWBitmap* Thumbnail,
            TSize* OriginalSize = nullptr, std::string* Reason = nullptr) const;
  /// Writes the thumbnail of FileName at Tier from Picture, the photo's undecorated picture
  /// (upright, at least the tier's size or the photo's own size), scaled down here to the tier.
  /// OriginalSize is the photo's full size as shown. False, with the reason, when the photo
  /// cannot be read or the file cannot be written (nothing half-written stays behind).
  /// Picture is only read, but reading a bitmap may remap its rows: no other thread may use it
  /// meanwhile.
  bool Store(const std::string& FileName, TPWThumbnailTier Tier, const TPWBitmap& Picture,
             TSize OriginalSize, std::string* Reason = nullptr);
  /// Records that FileName, as it is now, could not be thumbnailed (Why is kept in the record).
  bool StoreFailure(const std::string& FileName, const std::string& Why,
                    std::string* Reason = nullptr);

  /// A write met a full disk, an exhausted quota, a read-only file system or the process's
  /// file-size limit: the cache writes
  /// nothing more for the rest of its life (every later write fails at once with that reason),
  /// and reads on.
  bool ReadOnly() const { return fReadOnly; }
  /// Why the cache became read-only (the first write that met it), empty while it is not.
  std::string ReadOnlyReason() const;

private:
  struct TPlace;
  TPlace PersonalPlace(const std::string& Canonical) const;
  static TPlace SharedPlace(const std::string& Canonical);
  std::vector<TPlace> ReadPlaces(const std::string& Canonical) const;
  std::string FailFile(const TPlace& Place) const;
  bool InsideCache(const std::string& Canonical) const;
  std::vector<std::pair<std::string, std::string>> EntryText(const std::string& FileName,
                                                             const std::string& Uri,
                                                             int64_t MTime, int64_t Size) const;
  bool WriteEntry(const std::string& File, bool Shared, unsigned PhotoMode,
                  const TPWPngPixels& Px, bool Alpha,
                  const std::vector<std::pair<std::string, std::string>>& Text,
                  std::string& Reason);
  void SetReadOnly(const std::string& Why);

  std::string fRoot;
  std::string fProgram;
  std::string fVersion;
  TPWThumbnailCacheMode fMode = ptcPersonal;
  std::atomic<bool> fReadOnly{false};
  mutable std::mutex fReadOnlyLock;
  std::string fReadOnlyReason;
};

/// What a load through the cache did.
enum TPWCachedLoadOutcome : uint8_t {
  pclDecoded = 0,        ///< decoded, the cache not used (none given, or a box above 1024)
  pclHit = 1,            ///< a current thumbnail was loaded; the photo was not decoded
  pclMade = 2,           ///< decoded, and its thumbnail written to the cache
  pclNotStored = 3,      ///< decoded, but writing the thumbnail failed (the picture is good)
  pclFailed = 4,         ///< the photo could not be decoded (the failure is recorded)
  pclKnownFailure = 5,   ///< a failure recorded for the photo as it is now: not decoded again
};

/// Loads the picture of FileName that covers a Width x Height box (undecorated; upright when
/// AutoAdjustOrientation), through Cache when it is not null: a current thumbnail of the tier
/// covering the box is loaded without decoding the photo; otherwise the photo is decoded at
/// (at least) the tier's size and its thumbnail is written (or its failure recorded). Without
/// a cache, or for a box above 1024, it decodes only.
/// With a cache and a box it covers, the result is the tier's thumbnail as stored (upright
/// whatever AutoAdjustOrientation says, as the desktop's thumbnails are), so that a miss and a
/// later hit give the same picture.
/// OriginalSize receives the photo's full size as shown. False on failure, with the reason in
/// FailureReason (also set for pclNotStored: why the thumbnail was not written); never raises.
/// Runs on any thread.
bool LoadPictureThroughCache(TPWBitmap* Bitmap, const std::string& FileName, int Width,
                             int Height, bool AutoAdjustOrientation, TPWThumbnailCache* Cache,
                             TPWCachedLoadOutcome* Outcome = nullptr,
                             std::string* FailureReason = nullptr, TSize* OriginalSize = nullptr);
