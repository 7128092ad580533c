// The desktop's shared thumbnail cache: names, tiers, lookups, and loads through it.
#include "thumbs/pw_thumbcache.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "platform/pw_debuglog.h"
#include "platform/pw_system.h"
#include "thumbs/pw_helperfunctions.h"

namespace {

constexpr int kTierPixels[] = {128, 256, 512, 1024};
const char* const kTierNames[] = {"normal", "large", "x-large", "xx-large"};

// The bytes a path keeps unescaped in a file URI, as GLib's g_filename_to_uri leaves them
// (the desktop's programs hash the URI that function makes, so one byte more or less escaped
// would name another file): letters, digits and "!$&'()*+,-./:=@_~".
bool KeptInUriPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case '-': case '.': case '/': case ':': case '=': case '@': case '_': case '~':
      return true;
    default:
      return false;
  }
}

std::string EscapeUriPath(const std::string& Path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Path.size() + Path.size() / 4);
  for (const char ch : Path) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptInUriPath(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string CurrentFolder() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return buf.data();
    if (errno != ERANGE || buf.size() > (size_t{1} << 20)) return "/";
    buf.resize(buf.size() * 2);
  }
}

std::string CanonicalPath(const std::string& FileName) {
  const std::string full =
      !FileName.empty() && FileName[0] == '/' ? FileName : CurrentFolder() + "/" + FileName;
  // Lexical, as the desktop's file objects canonicalise: ".." takes away the segment before it
  // even when that segment is a symbolic link.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    const std::string seg = full.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

}  // namespace

int TPWThumbnailCache::TierPixels(TPWThumbnailTier Tier) {
  return Tier <= pttXXLarge ? kTierPixels[Tier] : 0;
}

const char* TPWThumbnailCache::TierName(TPWThumbnailTier Tier) {
  return Tier <= pttXXLarge ? kTierNames[Tier] : "";
}

bool TPWThumbnailCache::TierFor(int Width, int Height, TPWThumbnailTier* Tier) {
  if (Width <= 0 || Height <= 0) return false;
  for (int t = pttNormal; t <= pttXXLarge; ++t) {
    if (Width <= kTierPixels[t] && Height <= kTierPixels[t]) {
      if (Tier) *Tier = static_cast<TPWThumbnailTier>(t);
      return true;
    }
  }
  return false;
}

std::string TPWThumbnailCache::FileUri(const std::string& FileName) {
  return "file://" + EscapeUriPath(CanonicalPath(FileName));
}

TPWThumbnailCache::TPWThumbnailCache(std::string Root, std::string Program, std::string Version)
    : fRoot(std::move(Root)), fProgram(std::move(Program)), fVersion(std::move(Version)) {
  if (fRoot.empty()) {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/')
      fRoot = std::string(xdg) + "/thumbnails";
    else
      fRoot = std::string(home && home[0] ? home : "") + "/.cache/thumbnails";
  }
  fRoot = CanonicalPath(fRoot);
}

TPWThumbnailCache::~TPWThumbnailCache() = default;

TPWCacheLookup TPWThumbnailCache::Lookup(const std::string& FileName,
                                         TPWThumbnailTier Tier) const {
  (void)FileName;
  (void)Tier;
  return {};
}

bool TPWThumbnailCache::Load(const std::string& FileName, TPWThumbnailTier Tier,
                             TPWBitmap* Thumbnail, TSize* OriginalSize,
                             std::string* Reason) const {
  (void)FileName;
  (void)Tier;
  (void)Thumbnail;
  if (OriginalSize) *OriginalSize = TSize{0, 0};
  if (Reason) *Reason = "No current thumbnail";
  return false;
}

bool TPWThumbnailCache::Store(const std::string& FileName, TPWThumbnailTier Tier,
                              const TPWBitmap& Picture, TSize OriginalSize,
                              std::string* Reason) {
  (void)FileName;
  (void)Tier;
  (void)Picture;
  (void)OriginalSize;
  if (Reason) *Reason = "The thumbnail cache is read-only";
  return false;
}

bool TPWThumbnailCache::StoreFailure(const std::string& FileName, const std::string& Why,
                                     std::string* Reason) {
  (void)FileName;
  (void)Why;
  if (Reason) *Reason = "The thumbnail cache is read-only";
  return false;
}

bool LoadPictureThroughCache(TPWBitmap* Bitmap, const std::string& FileName, int Width,
                             int Height, bool AutoAdjustOrientation, TPWThumbnailCache* Cache,
                             TPWCachedLoadOutcome* Outcome, std::string* FailureReason,
                             TSize* OriginalSize) {
  TPWCachedLoadOutcome outcome = pclDecoded;
  std::string reason;
  TSize size{0, 0};
  bool ok = false;
  try {
    TPWThumbnailTier tier = pttNormal;
    if (!Cache || !TPWThumbnailCache::TierFor(Width, Height, &tier)) {
      ok = LoadPictureFromFile(Bitmap, FileName, Width, Height, AutoAdjustOrientation, &reason,
                               &size);
      if (!ok) outcome = pclFailed;
    } else {
      const TPWCacheLookup found = Cache->Lookup(FileName, tier);
      if (found.State == pcsCurrent && Cache->Load(FileName, tier, Bitmap, &size)) {
        outcome = pclHit;
        ok = true;
      } else if (found.State == pcsFailed) {
        outcome = pclKnownFailure;
        reason = "The photo could not be thumbnailed before and has not changed since";
      } else {
        // The desktop's thumbnails are upright, and a hit must give what a miss gave.
        const int side = TPWThumbnailCache::TierPixels(tier);
        ok = LoadPictureFromFile(Bitmap, FileName, side, side, true, &reason, &size);
        if (!ok) {
          outcome = pclFailed;
          Cache->StoreFailure(FileName, reason);
        } else {
          outcome = Cache->Store(FileName, tier, *Bitmap, size) ? pclMade : pclNotStored;
        }
      }
    }
  } catch (...) {
    reason = PWCaughtReason("LoadPictureThroughCache");
    outcome = pclFailed;
    ok = false;
  }
  if (!ok) size = TSize{0, 0};
  if (ok) reason.clear();
  if (Outcome) *Outcome = outcome;
  if (FailureReason) *FailureReason = reason;
  if (OriginalSize) *OriginalSize = size;
  return ok;
}
