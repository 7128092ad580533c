// The desktop's shared thumbnail cache: names, tiers, lookups, and loads through it.
#include "thumbs/pw_thumbcache.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "platform/pw_debuglog.h"
#include "platform/pw_system.h"
#include "platform/pw_threadpool.h"
#include "pw_version.h"
#include "thumbs/pw_helperfunctions.h"
#include "thumbs/pw_thumbcache_png_internal.h"

namespace {

constexpr int kTierPixels[] = {128, 256, 512, 1024};
// Far above any thumbnail (a 1024 x 1024 RGBA PNG stored uncompressed is 4 MB).
constexpr int64_t kMaxEntryBytes = int64_t{16} << 20;
// zlib's fastest level: a thumbnail is written once per photo on the decode's thread, and the
// default level costs as much time as the decode itself for a few per cent of bytes.
constexpr int kPngLevel = 1;
// The failure record keeps why the photo could not be thumbnailed (own keys carry "X-").
constexpr char kFailReasonKey[] = "X-Pixwell::FailReason";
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

// $HOME, or the user's home from the password database when the environment has none (a
// service, a cleared environment): never the file system's root by accident.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  std::vector<char> buf(16384);
  struct passwd pw{};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return GetTempFolder() + "pixwell-" + std::to_string(::getuid());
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
    // The base directory standard ignores a relative XDG_CACHE_HOME.
    if (xdg && xdg[0] == '/')
      fRoot = std::string(xdg) + "/thumbnails";
    else
      fRoot = HomeFolder() + "/.cache/thumbnails";
  }
  fRoot = CanonicalPath(fRoot);
  if (fVersion.empty()) fVersion = PIXWELL_VERSION_STRING;
  if (fProgram.empty()) fProgram = "pixwell";
}

TPWThumbnailCache::~TPWThumbnailCache() = default;

std::string TPWThumbnailCache::ReadOnlyReason() const {
  std::scoped_lock l(fReadOnlyLock);
  return fReadOnlyReason;
}

void TPWThumbnailCache::SetReadOnly(const std::string& Why) {
  std::scoped_lock l(fReadOnlyLock);
  if (fReadOnly) return;
  fReadOnlyReason = Why;
  fReadOnly = true;
}

// Where a photo's thumbnails of one repository are, and the URI they carry.
struct TPWThumbnailCache::TPlace {
  std::string Folder;  // the repository (personal root or a folder's .sh_thumbnails)
  std::string Uri;     // Thumb::URI and the source of the name
  bool Shared = false;
  std::string TierFile(TPWThumbnailTier Tier) const {
    return Folder + "/" + TierName(Tier) + "/" + PWMd5Hex(Uri) + ".png";
  }
};

TPWThumbnailCache::TPlace TPWThumbnailCache::PersonalPlace(const std::string& Canonical) const {
  return TPlace{fRoot, "file://" + EscapeUriPath(Canonical), false};
}

TPWThumbnailCache::TPlace TPWThumbnailCache::SharedPlace(const std::string& Canonical) {
  const size_t slash = Canonical.find_last_of('/');
  const std::string folder = Canonical.substr(0, slash);
  return TPlace{folder + "/.sh_thumbnails", "./" + EscapeUriPath(Canonical.substr(slash + 1)), true};
}

std::string TPWThumbnailCache::FailFile(const TPlace& Place) const {
  return Place.Folder + "/fail/" + fProgram + "-" + fVersion + "/" + PWMd5Hex(Place.Uri) + ".png";
}

namespace {

// The photo as the cache sees it: readable, its canonical path and what makes a thumbnail
// of it current.
struct TPhoto {
  std::string Canonical;
  int64_t MTime = 0;
  int64_t Size = 0;
  unsigned Mode = 0;
};

bool StatPhoto(const std::string& FileName, TPhoto& Photo, std::string* Reason) {
  struct stat st{};
  if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (Reason) *Reason = "Not a readable file: " + FileName;
    return false;
  }
  // The standard: a photo the user may not read gets nothing from the cache, nor into it.
  if (::access(FileName.c_str(), R_OK) != 0) {
    if (Reason) *Reason = std::string(std::strerror(errno)) + ": " + FileName;
    return false;
  }
  Photo.Canonical = CanonicalPath(FileName);
  Photo.MTime = static_cast<int64_t>(st.st_mtime);
  Photo.Size = static_cast<int64_t>(st.st_size);
  Photo.Mode = static_cast<unsigned>(st.st_mode & 0777);
  return true;
}

bool ParseInt64(const std::string& Text, int64_t& Value) {
  if (Text.empty() || Text.size() > 20) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(Text.c_str(), &end, 10);
  if (errno != 0 || end != Text.c_str() + Text.size()) return false;
  Value = v;
  return true;
}

enum TEntryState : uint8_t { esNone, esCurrent, esOutdated };

// Whether the text of a thumbnail (or a failure record) describes Photo as it is now.
bool DescribesPhoto(const TPWPngMeta& Meta, const std::string& Uri, const TPhoto& Photo) {
  const std::string* uri = Meta.Find("Thumb::URI");
  const std::string* mtime = Meta.Find("Thumb::MTime");
  int64_t v = 0;
  if (!uri || *uri != Uri || !mtime || !ParseInt64(*mtime, v) || v != Photo.MTime) return false;
  const std::string* size = Meta.Find("Thumb::Size");
  return !size || (ParseInt64(*size, v) && v == Photo.Size);
}

// Opens a cache file for reading: a regular file, not through a symbolic link, of a sensible
// size, and in the personal cache the user's own (another user's file there is planted).
int OpenEntry(const std::string& File, bool Shared, std::string& Reason) {
  const int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    Reason = errno == ELOOP ? "A symbolic link in the thumbnail cache: " + File
                            : std::string(std::strerror(errno)) + ": " + File;
    return -1;
  }
  struct stat st{};
  const char* refused = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    refused = "Not a regular file in the thumbnail cache: ";
  else if (st.st_size > kMaxEntryBytes)
    refused = "A thumbnail too large to be one: ";
  else if (!Shared && st.st_uid != ::geteuid())
    refused = "Another user's file in the thumbnail cache: ";
  if (refused) {
    Reason = refused + File;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads a cache entry's text (and with Pixels its image) and says whether it is Photo's.
TEntryState ReadEntry(const std::string& File, bool Shared, const std::string& Uri,
                      const TPhoto& Photo, TPWPngMeta& Meta, TPWPngPixels* Pixels,
                      std::string& Reason) {
  const int fd = OpenEntry(File, Shared, Reason);
  if (fd < 0) return esNone;
  const bool ok = PWReadPng(fd, Meta, Pixels, Reason);
  ::close(fd);
  if (!ok) {
    Reason += " (" + File + ")";
    // A damaged entry is made again, as an outdated one is.
    return esOutdated;
  }
  return DescribesPhoto(Meta, Uri, Photo) ? esCurrent : esOutdated;
}

const char* MimeTypeOf(const std::string& FileName) {
  static const struct {
    const char* Ext;
    const char* Type;
  } kTypes[] = {{".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"}, {".jpe", "image/jpeg"},
                {".jfif", "image/jpeg"}, {".png", "image/png"},   {".gif", "image/gif"},
                {".bmp", "image/bmp"},   {".tif", "image/tiff"},  {".tiff", "image/tiff"},
                {".webp", "image/webp"}, {".ico", "image/vnd.microsoft.icon"},
                {".tga", "image/x-tga"}};
  const std::string ext = Utf8Lower(ExtractFileExt(FileName));
  for (const auto& t : kTypes)
    if (ext == t.Ext) return t.Type;
  return nullptr;
}

// The writes that every later write would meet as well: a full disk or quota, a read-only file
// system, a file-size limit.
bool NoRoomLeft(int Errno) {
  return Errno == ENOSPC || Errno == EDQUOT || Errno == EROFS || Errno == EFBIG;
}

// Creates Folder and its missing parents below Base (which must exist or is made too) with
// Mode; an existing folder keeps its mode. False with the reason.
bool MakeFolders(const std::string& Folder, unsigned Mode, std::string& Reason, int& Errno) {
  std::string path;
  size_t i = 1;
  while (i <= Folder.size()) {
    size_t j = Folder.find('/', i);
    if (j == std::string::npos) j = Folder.size();
    path = Folder.substr(0, j);
    i = j + 1;
    if (::mkdir(path.c_str(), Mode) == 0 || errno == EEXIST) continue;
    Errno = errno;
    Reason = std::string(std::strerror(errno)) + ": " + path;
    return false;
  }
  struct stat st{};
  if (::stat(Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Errno = ENOTDIR;
    Reason = "Not a folder: " + Folder;
    return false;
  }
  return true;
}

// Shrinks Picture (never enlarges) to fit a Side x Side box.
void FitToTier(TPWBitmap& Picture, int Side) {
  const TSize fit = GetFitSize(Picture.Width(), Picture.Height(), Side, Side, false, false);
  if (fit.cx != Picture.Width() || fit.cy != Picture.Height())
    Picture.Resample(fit.cx, fit.cy, rfFastLinear, false, false);
}

// The picture as 8-bit blue, green, red, alpha rows, shrunk to fit a Side x Side box.
TPWPngPixels PixelsOf(const TPWBitmap& Picture, int Side, bool& Alpha) {
  TPWBitmap work;
  work.AssignEx(const_cast<TPWBitmap*>(&Picture), false);
  work.SetPixelFormat(pw24RGB);
  FitToTier(work, Side);
  Alpha = work.HasAlphaChannel(true);
  TPWBitmap* alpha = Alpha ? work.AlphaChannel() : nullptr;
  TPWPngPixels px;
  px.Width = work.Width();
  px.Height = work.Height();
  px.Bgra.resize(size_t(px.Width) * px.Height * 4);
  for (int y = 0; y < px.Height; ++y) {
    const uint8_t* src = work.GetScanline(y);
    if (!src) throw EPWException("The picture's rows cannot be read");
    uint8_t* dst = &px.Bgra[size_t(y) * px.Width * 4];
    for (int x = 0; x < px.Width; ++x) {
      dst[x * 4 + 0] = src[x * 3 + 0];
      dst[x * 4 + 1] = src[x * 3 + 1];
      dst[x * 4 + 2] = src[x * 3 + 2];
      dst[x * 4 + 3] = 255;
    }
    if (alpha) {
      const uint8_t* a = alpha->GetScanline(y);
      if (!a) throw EPWException("The picture's alpha cannot be read");
      for (int x = 0; x < px.Width; ++x) dst[x * 4 + 3] = a[x];
    }
  }
  return px;
}

void ToBitmap(const TPWPngPixels& Px, TPWBitmap& Out) {
  if (!Out.Allocate(Px.Width, Px.Height, pw24RGB, 0))
    throw EPWException("No memory for the thumbnail");
  const size_t stride = size_t(Px.Width) * Px.Channels;
  for (int y = 0; y < Px.Height; ++y) {
    uint8_t* dst = Out.GetScanline(y);
    if (!dst) throw EPWException("The thumbnail's rows cannot be written");
    const uint8_t* src = &Px.Bgra[stride * y];
    if (Px.Channels == 3) {
      std::memcpy(dst, src, stride);
      continue;
    }
    for (int x = 0; x < Px.Width; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 0];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  if (!Px.Transparent) return;
  TPWBitmap* alpha = Out.AlphaChannel();
  if (!alpha) throw EPWException("No memory for the thumbnail's alpha");
  for (int y = 0; y < Px.Height; ++y) {
    uint8_t* a = alpha->GetScanline(y);
    if (!a) throw EPWException("The thumbnail's alpha cannot be written");
    const uint8_t* src = &Px.Bgra[stride * y];
    for (int x = 0; x < Px.Width; ++x) a[x] = src[x * 4 + 3];
  }
}

}  // namespace

std::vector<TPWThumbnailCache::TPlace> TPWThumbnailCache::ReadPlaces(
    const std::string& Canonical) const {
  if (fMode == ptcShared) return {SharedPlace(Canonical)};
  return {SharedPlace(Canonical), PersonalPlace(Canonical)};
}

bool TPWThumbnailCache::InsideCache(const std::string& Canonical) const {
  // Thumbnails of thumbnails would grow without end.
  if (Canonical.compare(0, fRoot.size() + 1, fRoot + "/") == 0) return true;
  return Canonical.find("/.sh_thumbnails/") != std::string::npos;
}

TPWCacheLookup TPWThumbnailCache::Lookup(const std::string& FileName,
                                         TPWThumbnailTier Tier) const {
  TPWCacheLookup result;
  TPhoto photo;
  if (Tier > pttXXLarge || !StatPhoto(FileName, photo, nullptr) || InsideCache(photo.Canonical))
    return result;
  std::string reason;
  for (const TPlace& place : ReadPlaces(photo.Canonical)) {
    TPWPngMeta meta;
    const std::string file = place.TierFile(Tier);
    const TEntryState state = ReadEntry(file, place.Shared, place.Uri, photo, meta, nullptr, reason);
    if (state == esCurrent) {
      result.State = pcsCurrent;
      result.Path = file;
      int64_t v = 0;
      if (const std::string* w = meta.Find("Thumb::Image::Width"); w && ParseInt64(*w, v))
        result.OriginalWidth = static_cast<int>(std::clamp<int64_t>(v, 0, INT32_MAX));
      if (const std::string* h = meta.Find("Thumb::Image::Height"); h && ParseInt64(*h, v))
        result.OriginalHeight = static_cast<int>(std::clamp<int64_t>(v, 0, INT32_MAX));
      return result;
    }
    if (state == esOutdated && result.State == pcsMissing) {
      result.State = pcsOutdated;
      result.Path = file;
    }
  }
  // Failures are recorded where this program writes.
  const TPlace writes = fMode == ptcShared ? SharedPlace(photo.Canonical)
                                           : PersonalPlace(photo.Canonical);
  TPWPngMeta meta;
  const std::string fail = FailFile(writes);
  if (ReadEntry(fail, writes.Shared, writes.Uri, photo, meta, nullptr, reason) == esCurrent) {
    result.State = pcsFailed;
    result.Path = fail;
    if (const std::string* why = meta.Find(kFailReasonKey)) result.FailureReason = *why;
  }
  return result;
}

bool TPWThumbnailCache::Load(const std::string& FileName, TPWThumbnailTier Tier,
                             TPWBitmap* Thumbnail, TSize* OriginalSize,
                             std::string* Reason) const {
  if (OriginalSize) *OriginalSize = TSize{0, 0};
  std::string why = "No current thumbnail of " + FileName;
  try {
    TPhoto photo;
    if (!Thumbnail) {
      why = "No bitmap";
    } else if (Tier <= pttXXLarge && StatPhoto(FileName, photo, &why) &&
               !InsideCache(photo.Canonical)) {
      for (const TPlace& place : ReadPlaces(photo.Canonical)) {
        TPWPngMeta meta;
        TPWPngPixels px;
        std::string r;
        if (ReadEntry(place.TierFile(Tier), place.Shared, place.Uri, photo, meta, &px, r) !=
            esCurrent) {
          if (!r.empty()) why = r;
          continue;
        }
        TPWBitmap out;
        ToBitmap(px, out);
        Thumbnail->AssignEx(&out, false);
        if (OriginalSize) {
          int64_t w = 0, h = 0;
          const std::string* ws = meta.Find("Thumb::Image::Width");
          const std::string* hs = meta.Find("Thumb::Image::Height");
          if (ws && hs && ParseInt64(*ws, w) && ParseInt64(*hs, h) && w > 0 && h > 0 &&
              w <= INT32_MAX && h <= INT32_MAX)
            *OriginalSize = TSize{static_cast<int>(w), static_cast<int>(h)};
        }
        if (Reason) Reason->clear();
        return true;
      }
    }
  } catch (...) {
    why = PWCaughtReason("TPWThumbnailCache::Load");
  }
  if (Reason) *Reason = why;
  return false;
}

bool TPWThumbnailCache::WriteEntry(const std::string& File, bool Shared, unsigned PhotoMode,
                                   const TPWPngPixels& Px, bool Alpha,
                                   const std::vector<std::pair<std::string, std::string>>& Text,
                                   std::string& Reason) {
  if (fReadOnly) {
    Reason = "The thumbnail cache is read-only: " + ReadOnlyReason();
    return false;
  }
  int err = 0;
  const std::string folder = File.substr(0, File.find_last_of('/'));
  // The personal cache is the user's alone; a shared repository is there for everyone who may
  // read the photos, so it takes the photo's permissions (and the umask for its folders).
  if (!MakeFolders(folder, Shared ? 0777 : 0700, Reason, err)) {
    if (NoRoomLeft(err)) SetReadOnly(Reason);
    return false;
  }
  // Written beside its final name and renamed over it: a reader sees the old file or the new
  // one, never a part.
  std::string temp = File + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    Reason = std::string(std::strerror(err)) + ": " + folder;
    if (NoRoomLeft(err)) SetReadOnly(Reason);
    return false;
  }
  bool ok = !Shared || ::fchmod(fd, PhotoMode & 0666) == 0;
  if (!ok) {
    err = errno;
    Reason = std::string(std::strerror(err)) + ": " + temp;
  }
  if (ok) {
    ok = PWWritePng(fd, Px.Width, Px.Height, Alpha, Px.Bgra.data(), Text, kPngLevel, Reason, &err);
    if (!ok) Reason += ": " + temp;
  }
  if (::close(fd) != 0 && ok) {
    err = errno;
    Reason = std::string(std::strerror(err)) + ": " + temp;
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), File.c_str()) != 0) {
    err = errno;
    Reason = std::string(std::strerror(err)) + ": " + File;
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    if (NoRoomLeft(err)) SetReadOnly(Reason);
  }
  return ok;
}

std::vector<std::pair<std::string, std::string>> TPWThumbnailCache::EntryText(
    const std::string& FileName, const std::string& Uri, int64_t MTime, int64_t Size) const {
  std::vector<std::pair<std::string, std::string>> text = {
      {"Thumb::URI", Uri},
      {"Thumb::MTime", std::to_string(MTime)},
      {"Thumb::Size", std::to_string(Size)},
  };
  if (const char* mime = MimeTypeOf(FileName)) text.emplace_back("Thumb::Mimetype", mime);
  text.emplace_back("Software", fProgram + " " + fVersion);
  return text;
}

bool TPWThumbnailCache::Store(const std::string& FileName, TPWThumbnailTier Tier,
                              const TPWBitmap& Picture, TSize OriginalSize,
                              std::string* Reason) {
  std::string why;
  bool ok = false;
  try {
    TPhoto photo;
    if (Tier > pttXXLarge) {
      why = "No such thumbnail size";
    } else if (!StatPhoto(FileName, photo, &why)) {
    } else if (InsideCache(photo.Canonical)) {
      why = "A file of the thumbnail cache itself: " + FileName;
    } else if (Picture.Width() <= 0 || Picture.Height() <= 0) {
      why = "No picture to make the thumbnail of";
    } else {
      const TPlace place = fMode == ptcShared ? SharedPlace(photo.Canonical)
                                              : PersonalPlace(photo.Canonical);
      bool alpha = false;
      const TPWPngPixels px = PixelsOf(Picture, TierPixels(Tier), alpha);
      auto text = EntryText(FileName, place.Uri, photo.MTime, photo.Size);
      if (OriginalSize.cx > 0 && OriginalSize.cy > 0) {
        text.emplace(text.begin() + 3, "Thumb::Image::Height", std::to_string(OriginalSize.cy));
        text.emplace(text.begin() + 3, "Thumb::Image::Width", std::to_string(OriginalSize.cx));
      }
      ok = WriteEntry(place.TierFile(Tier), place.Shared, photo.Mode, px, alpha, text, why);
    }
  } catch (...) {
    why = PWCaughtReason("TPWThumbnailCache::Store");
    ok = false;
  }
  if (Reason) *Reason = ok ? std::string() : why;
  return ok;
}

bool TPWThumbnailCache::StoreFailure(const std::string& FileName, const std::string& Why,
                                     std::string* Reason) {
  std::string why;
  bool ok = false;
  try {
    TPhoto photo;
    if (StatPhoto(FileName, photo, &why)) {
      if (InsideCache(photo.Canonical)) {
        why = "A file of the thumbnail cache itself: " + FileName;
      } else {
        const TPlace place = fMode == ptcShared ? SharedPlace(photo.Canonical)
                                                : PersonalPlace(photo.Canonical);
        // The standard's failure record: a PNG whose text describes the photo; a single
        // transparent pixel stands for the image it could not have.
        TPWPngPixels px;
        px.Width = px.Height = 1;
        px.Bgra.assign(4, 0);
        auto text = EntryText(FileName, place.Uri, photo.MTime, photo.Size);
        // Control characters would make the text chunk unreadable to some programs.
        std::string kept;
        for (const char c : Why) kept += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        text.emplace_back(kFailReasonKey, kept.substr(0, 1000));
        ok = WriteEntry(FailFile(place), place.Shared, photo.Mode, px, true, text, why);
      }
    }
  } catch (...) {
    why = PWCaughtReason("TPWThumbnailCache::StoreFailure");
    ok = false;
  }
  if (Reason) *Reason = ok ? std::string() : why;
  return ok;
}

namespace {

// The photo decoded at its tier, its thumbnail written (or its failure recorded); Bitmap ends
// as the thumbnail a later hit loads, so a miss and a hit give the same picture.
// Loads the picture a tier's thumbnail is made from. A box small enough for the photo's EXIF
// thumbnail loads at that box first, so that a first visit through the cache costs what one
// without it costs; only a picture that falls short of the tier while the photo is larger (no
// EXIF thumbnail, or a small one) is decoded again at the tier. The desktop's thumbnails are
// upright.
bool LoadTierPicture(TPWBitmap* Bitmap, const std::string& FileName, int Width, int Height,
                     int Side, std::string& Reason, TSize& Size) {
  if (Width <= kPWExifThumbnailBox && Height <= kPWExifThumbnailBox &&
      LoadPictureFromFile(Bitmap, FileName, Width, Height, true, &Reason, &Size)) {
    const int longer = std::max(Bitmap->Width(), Bitmap->Height());
    if (longer >= Side || longer >= std::max(Size.cx, Size.cy)) return true;
  }
  return LoadPictureFromFile(Bitmap, FileName, Side, Side, true, &Reason, &Size);
}

bool MakeThroughCache(TPWBitmap* Bitmap, const std::string& FileName, int Width, int Height,
                      TPWThumbnailTier Tier, TPWThumbnailCache& Cache,
                      TPWCachedLoadOutcome& Outcome, std::string& Reason, TSize& Size) {
  const int side = TPWThumbnailCache::TierPixels(Tier);
  if (!LoadTierPicture(Bitmap, FileName, Width, Height, side, Reason, Size)) {
    Outcome = pclFailed;
    // A decode stopped on request says nothing about the photo: no record keeps it from the
    // next try.
    const TPWCancellation* stop = TPWCancellation::Current();
    if (!stop || !stop->Cancelled()) Cache.StoreFailure(FileName, Reason);
    return false;
  }
  // Shrunk here once, so that the store finds the thumbnail's own size.
  FitToTier(*Bitmap, side);
  Outcome = Cache.Store(FileName, Tier, *Bitmap, Size, &Reason) ? pclMade : pclNotStored;
  return true;
}

}  // namespace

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
    if (!Bitmap) {
      reason = "No bitmap";
      outcome = pclFailed;
    } else if (!Cache || !TPWThumbnailCache::TierFor(Width, Height, &tier)) {
      ok = LoadPictureFromFile(Bitmap, FileName, Width, Height, AutoAdjustOrientation, &reason,
                               &size);
      if (!ok) outcome = pclFailed;
    } else if (Cache->Load(FileName, tier, Bitmap, &size)) {
      outcome = pclHit;
      ok = true;
      // A thumbnail that does not record the photo's size (some programs write none) gives
      // its own.
      if (size.cx <= 0 || size.cy <= 0) size = TSize{Bitmap->Width(), Bitmap->Height()};
    } else if (const TPWCacheLookup found = Cache->Lookup(FileName, tier);
               found.State == pcsFailed) {
      outcome = pclKnownFailure;
      reason = "Failed before and unchanged since";
      if (!found.FailureReason.empty()) reason += ": " + found.FailureReason;
    } else {
      ok = MakeThroughCache(Bitmap, FileName, Width, Height, tier, *Cache, outcome, reason, size);
    }
  } catch (...) {
    reason = PWCaughtReason("LoadPictureThroughCache");
    outcome = pclFailed;
    ok = false;
  }
  if (!ok) size = TSize{0, 0};
  // A good picture keeps a reason only when its thumbnail could not be written.
  if (ok && outcome != pclNotStored) reason.clear();
  if (Outcome) *Outcome = outcome;
  if (FailureReason) *FailureReason = reason;
  if (OriginalSize) *OriginalSize = size;
  return ok;
}
