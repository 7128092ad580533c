// The shared thumbnail cache: tiers, canonical URIs, and loading through the cache (or without
// one).
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/pw_jpeg_fixtures.h"
#include "platform/pw_system.h"
#include "platform/pw_threadpool.h"
#include "platform/temp_folder.h"
#include "pw_version.h"
#include "thumbs/pw_thumbcache.h"
#include "thumbs/pw_thumbcache_png_internal.h"
#include "thumbs/pw_thumbpipeline.h"

namespace {

// A photo-like JPEG of W x H at Path, turned by an EXIF orientation tag when one is given.
std::string WritePhotoAt(const std::string& Path, int W, int H, int Orientation = 0) {
  pwtest::TJpegFixtureOptions o;
  o.Width = W;
  o.Height = H;
  if (Orientation) {
    pwtest::TExifOptions exif;
    exif.Orientation = Orientation;
    o.Markers = {pwtest::ExifMarker(exif)};
  }
  EXPECT_TRUE(pwtest::WriteJpegFile(Path, o));
  return Path;
}

// Dir without "." or repeated and trailing slashes ("/" stays "/").
std::string CanonicalDir(std::string Dir) {
  return TPWThumbnailCache(Dir).Root();
}

std::string WritePhoto(const TempFolder& Dir, const std::string& Name, int W, int H,
                       int Orientation = 0) {
  return WritePhotoAt(Dir.Path() + Name, W, H, Orientation);
}

TEST(ThumbnailCacheNames, TierIsTheSmallestThatCoversTheBox) {
  struct {
    int W, H;
    bool Cached;
    TPWThumbnailTier Tier;
  } rows[] = {
      {1, 1, true, pttNormal},        {128, 128, true, pttNormal},  {129, 10, true, pttLarge},
      {10, 129, true, pttLarge},      {256, 256, true, pttLarge},   {257, 1, true, pttXLarge},
      {512, 300, true, pttXLarge},    {513, 1, true, pttXXLarge},   {1024, 1024, true, pttXXLarge},
      {1025, 10, false, pttNormal},   {10, 1025, false, pttNormal}, {0, 100, false, pttNormal},
      {100, -1, false, pttNormal},
  };
  for (const auto& r : rows) {
    TPWThumbnailTier t = pttNormal;
    EXPECT_EQ(TPWThumbnailCache::TierFor(r.W, r.H, &t), r.Cached) << r.W << "x" << r.H;
    if (r.Cached) {
      EXPECT_EQ(t, r.Tier) << r.W << "x" << r.H;
    }
  }
  EXPECT_EQ(TPWThumbnailCache::TierPixels(pttXLarge), 512);
  EXPECT_STREQ(TPWThumbnailCache::TierName(pttXXLarge), "xx-large");
}

// The desktop's programs hash the URI GLib makes of the path: each byte escaped or kept as
// GLib does, the path made absolute and lexically clean first.
TEST(ThumbnailCacheNames, FileUriIsCanonicalAndEscapedAsTheDesktopDoes) {
  struct {
    std::string Path, Uri;
  } rows[] = {
      {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
      {"/tmp/a b/c%d#e?f.jpg", "file:///tmp/a%20b/c%25d%23e%3Ff.jpg"},
      {"/tmp/\xE6\x97\xA5\xE6\x9C\xAC/\xC3\xA9.jpg",
       "file:///tmp/%E6%97%A5%E6%9C%AC/%C3%A9.jpg"},
      {"/x/!$&'()*+,-.:;=@_~[]^{}|`\"<>\\.jpg",
       "file:///x/!$&'()*+,-.:%3B=@_~%5B%5D%5E%7B%7D%7C%60%22%3C%3E%5C.jpg"},
      {"/a//b/./c/../d.jpg", "file:///a/b/d.jpg"},
      {"/../a/..//../b.jpg", "file:///b.jpg"},
      {"/tab\there.jpg", "file:///tab%09here.jpg"},
  };
  for (const auto& r : rows) EXPECT_EQ(TPWThumbnailCache::FileUri(r.Path), r.Uri) << r.Path;

  std::vector<char> cwd(4096);
  ASSERT_TRUE(::getcwd(cwd.data(), cwd.size()));
  EXPECT_EQ(TPWThumbnailCache::FileUri("x/../y z.jpg"),
            TPWThumbnailCache::FileUri(std::string(cwd.data()) + "/y z.jpg"));
}

TEST(LoadThroughCache, WithoutACacheItDecodesUprightAtTheBox) {
  TempFolder dir;
  // Turned a quarter (orientation 6): 400 x 200 stored, shown 200 x 400.
  const std::string f = WritePhoto(dir, "turned.jpg", 400, 200, 6);
  for (const bool upright : {false, true}) {
    TPWBitmap b;
    TPWCachedLoadOutcome outcome = pclHit;
    std::string reason = "stale";
    TSize size{-1, -1};
    ASSERT_TRUE(LoadPictureThroughCache(&b, f, 100, 100, upright, nullptr, &outcome, &reason,
                                        &size));
    EXPECT_EQ(outcome, pclDecoded);
    EXPECT_TRUE(reason.empty());
    // Decoded reduced, never below the box.
    EXPECT_GE(std::max(b.Width(), b.Height()), 100);
    EXPECT_LE(std::max(b.Width(), b.Height()), 200);
    EXPECT_EQ(b.Width() < b.Height(), upright);
    EXPECT_EQ(size.cx == 200 && size.cy == 400, upright);
    EXPECT_EQ(size.cx == 400 && size.cy == 200, !upright);
  }
}

// A small box is served by the photo's EXIF thumbnail with or without the cache: a first visit
// through the cache decodes no more than one without it. A photo with no EXIF thumbnail (or one
// too small for the tier) is decoded at the tier, so the thumbnail written is still the tier's.
TEST(LoadThroughCache, ASmallBoxMakesTheTiersThumbnailFromTheExifThumbnail) {
  TempFolder dir;
  TempFolder cacheRoot;
  TPWThumbnailCache cache(cacheRoot.Path());
  // A red 160 x 120 EXIF thumbnail in a 1600 x 1200 photo of other colours.
  TJpegWriteOptions red;
  red.Width = 160;
  red.Height = 120;
  std::vector<uint8_t> redPixels(size_t(160) * 120 * 3);
  for (size_t i = 0; i < redPixels.size(); i += 3) redPixels[i] = 255;
  std::vector<uint8_t> redJpeg;
  ASSERT_TRUE(CompressJpeg(red, redPixels.data(), redJpeg));
  struct {
    const char* Name;
    std::vector<uint8_t> Thumbnail;
    bool FromExif;
  } rows[] = {{"exif.jpg", redJpeg, true}, {"plain.jpg", {}, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    pwtest::TJpegFixtureOptions o;
    o.Width = 1600;
    o.Height = 1200;
    if (!row.Thumbnail.empty()) {
      pwtest::TExifOptions exif;
      exif.Thumbnail = row.Thumbnail;
      o.Markers = {pwtest::ExifMarker(exif)};
    }
    const std::string f = dir.Path() + row.Name;
    ASSERT_TRUE(pwtest::WriteJpegFile(f, o));
    for (const TPWCachedLoadOutcome expected : {pclMade, pclHit}) {
      TPWBitmap b;
      TPWCachedLoadOutcome outcome = pclDecoded;
      TSize size{0, 0};
      ASSERT_TRUE(LoadPictureThroughCache(&b, f, 100, 100, false, &cache, &outcome, nullptr,
                                          &size));
      EXPECT_EQ(outcome, expected);
      // The tier's size either way, and the photo's own size recorded.
      EXPECT_EQ(b.Width(), 128);
      EXPECT_EQ(b.Height(), 96);
      EXPECT_EQ(size.cx, 1600);
      EXPECT_EQ(size.cy, 1200);
      b.SetPixelFormat(pw24RGB);
      const uint8_t* mid = b.GetScanline(48) + 64 * 3;
      const bool isRed = mid[2] > 200 && mid[1] < 60 && mid[0] < 60;
      EXPECT_EQ(isRed, row.FromExif);
    }
  }
}

TEST(LoadThroughCache, FailureKeepsTheDecodersReason) {
  TempFolder dir;
  const std::string bad = dir.File("bad.jpg", "not a jpeg at all");
  TPWThumbnailCache cache(dir.Path() + "cache");
  for (TPWThumbnailCache* c : {static_cast<TPWThumbnailCache*>(nullptr), &cache}) {
    TPWBitmap b;
    TPWCachedLoadOutcome outcome = pclHit;
    std::string reason;
    TSize size{5, 5};
    EXPECT_FALSE(LoadPictureThroughCache(&b, bad, 128, 128, true, c, &outcome, &reason, &size));
    EXPECT_EQ(outcome, pclFailed);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(size.cx, 0);
    EXPECT_FALSE(LoadPictureThroughCache(nullptr, bad, 128, 128, true, c, &outcome, &reason));
  }
}

}  // namespace

namespace {

std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned ModeOf(const std::string& Path) {
  struct stat st{};
  return ::lstat(Path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

std::vector<std::string> FilesUnder(const std::string& Folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(Folder, ec);
       it != std::filesystem::recursive_directory_iterator(); ++it)
    if (!it->is_directory()) files.push_back(it->path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TPWPngMeta MetaOf(const std::string& File, TPWPngPixels* Pixels = nullptr) {
  TPWPngMeta meta;
  const int fd = ::open(File.c_str(), O_RDONLY);
  std::string reason;
  EXPECT_TRUE(fd >= 0 && PWReadPng(fd, meta, Pixels, reason)) << File << ": " << reason;
  if (fd >= 0) ::close(fd);
  return meta;
}

// Writes an entry as another program might have: Text as given, a W x H grey image.
void WriteEntry(const std::string& File, const std::vector<std::pair<std::string, std::string>>& Text,
                int W = 8, int H = 6) {
  std::filesystem::create_directories(std::filesystem::path(File).parent_path());
  const std::vector<uint8_t> px(size_t(W) * H * 4, 128);
  const int fd = ::open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << File;
  std::string reason;
  EXPECT_TRUE(PWWritePng(fd, W, H, false, px.data(), Text, 6, reason, nullptr)) << reason;
  ::close(fd);
}

std::string Text(const TPWPngMeta& Meta, const char* Key) {
  const std::string* v = Meta.Find(Key);
  return v ? *v : "<none>";
}

int64_t MTimeOf(const std::string& File) {
  struct stat st{};
  ::stat(File.c_str(), &st);
  return st.st_mtime;
}

void SetMTime(const std::string& File, int64_t Seconds) {
  const struct timespec t[2] = {{static_cast<time_t>(Seconds), 0}, {static_cast<time_t>(Seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, File.c_str(), t, 0), 0);
}

std::vector<uint8_t> PixelsOf(TPWBitmap& B) {
  std::vector<uint8_t> p;
  for (int y = 0; y < B.Height(); ++y) {
    const uint8_t* row = B.GetScanline(y);
    p.insert(p.end(), row, row + size_t(B.Width()) * 3);
  }
  return p;
}

struct TLoad {
  bool Ok = false;
  TPWCachedLoadOutcome Outcome = pclDecoded;
  std::string Reason;
  TSize Size{0, 0};
  int W = 0, H = 0;
  std::vector<uint8_t> Pixels;
};

TLoad LoadVia(TPWThumbnailCache* Cache, const std::string& File, int W = 256, int H = 256,
              bool Upright = false) {
  TLoad r;
  TPWBitmap b;
  r.Ok = LoadPictureThroughCache(&b, File, W, H, Upright, Cache, &r.Outcome, &r.Reason, &r.Size);
  if (r.Ok) {
    r.W = b.Width();
    r.H = b.Height();
    r.Pixels = PixelsOf(b);
  }
  return r;
}

// The load succeeded with Outcome, a W x H picture of a photo of OW x OH as shown.
void ExpectLoad(const TLoad& R, TPWCachedLoadOutcome Outcome, int W, int H, int OW, int OH) {
  ASSERT_TRUE(R.Ok) << R.Reason;
  EXPECT_EQ(R.Outcome, Outcome);
  EXPECT_EQ((TSize{R.W, R.H}), (TSize{W, H}));
  EXPECT_EQ(R.Size, (TSize{OW, OH}));
}

class ThumbnailCache : public ::testing::Test {
protected:
  std::string Root() const { return fDir.Path() + "cache"; }
  std::string Photos() const { return fDir.Path() + "photos/"; }
  std::string Photo(const std::string& Name, int W = 640, int H = 480, int Orientation = 0) {
    std::filesystem::create_directories(Photos());
    return WritePhotoAt(Photos() + Name, W, H, Orientation);
  }
  std::string PersonalEntry(const std::string& File, const char* Tier = "large") const {
    return Root() + "/" + Tier + "/" + PWMd5Hex(TPWThumbnailCache::FileUri(File)) + ".png";
  }
  std::string FailEntry(const std::string& File) const {
    return Root() + "/fail/pixwell-" PIXWELL_VERSION_STRING "/" +
           PWMd5Hex(TPWThumbnailCache::FileUri(File)) + ".png";
  }
  std::string SharedEntry(const std::string& Name, const char* Tier = "large") const {
    return Photos() + ".sh_thumbnails/" + Tier + "/" + PWMd5Hex("./" + Name) + ".png";
  }
  TempFolder fDir;
  TPWThumbnailCache fCache{Root()};
};

// Where the personal cache is: $XDG_CACHE_HOME when absolute, else the home's .cache, the
// home from the user database when the environment names none.
TEST(ThumbnailCacheNames, RootFollowsTheBaseDirectoryRules) {
  const auto keep = [](const char* Name) {
    const char* v = std::getenv(Name);
    return std::pair<bool, std::string>(v != nullptr, v ? v : "");
  };
  const auto put = [](const char* Name, const std::pair<bool, std::string>& V) {
    if (V.first)
      ::setenv(Name, V.second.c_str(), 1);
    else
      ::unsetenv(Name);
  };
  const auto xdg = keep("XDG_CACHE_HOME"), home = keep("HOME");
  struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_TRUE(pw && pw->pw_dir);
  const std::string userHome = CanonicalDir(pw->pw_dir);
  struct {
    std::pair<bool, std::string> Xdg, Home;
    std::string Root;
  } rows[] = {
      {{true, "/x/cache/"}, {true, "/h"}, "/x/cache/thumbnails"},
      {{true, "relative"}, {true, "/h"}, "/h/.cache/thumbnails"},
      {{false, ""}, {true, "/h//u/"}, "/h/u/.cache/thumbnails"},
      {{false, ""}, {false, ""}, userHome + "/.cache/thumbnails"},
      {{true, ""}, {true, ""}, userHome + "/.cache/thumbnails"},
  };
  for (const auto& r : rows) {
    put("XDG_CACHE_HOME", r.Xdg);
    put("HOME", r.Home);
    EXPECT_EQ(TPWThumbnailCache().Root(), r.Root) << r.Xdg.second << " " << r.Home.second;
  }
  put("XDG_CACHE_HOME", xdg);
  put("HOME", home);
  EXPECT_EQ(TPWThumbnailCache("/a/./b/").Root(), "/a/b");
}

TEST(ThumbnailCacheNames, NameIsTheMd5OfTheUri) {
  // The standard's own example.
  EXPECT_EQ(PWMd5Hex("file:///home/jens/photos/me.png"), "c6ee772d9e49320e97ec29a7eb5b1697");
}

// A miss is decoded at the tier, written under the MD5 of its URI with the standard's keys,
// in folders only the user may enter; the hit that follows gives the very same picture
// without decoding.
TEST_F(ThumbnailCache, MissWritesTheStandardsEntryAndTheHitGivesTheSamePicture) {
  const std::string f = Photo("a photo #1.jpg", 640, 480);
  const mode_t old = ::umask(0);
  const TLoad made = LoadVia(&fCache, f);
  ::umask(old);
  ExpectLoad(made, pclMade, 256, 192, 640, 480);

  const std::string entry = PersonalEntry(f);
  EXPECT_EQ(FilesUnder(Root()), std::vector<std::string>{entry});
  EXPECT_EQ(ModeOf(Root()), 0700u);
  EXPECT_EQ(ModeOf(Root() + "/large"), 0700u);
  EXPECT_EQ(ModeOf(entry), 0600u);
  TPWPngPixels px;
  const TPWPngMeta meta = MetaOf(entry, &px);
  EXPECT_EQ(meta.Width, 256);
  EXPECT_EQ(meta.Height, 192);
  EXPECT_EQ(Text(meta, "Thumb::URI"), "file://" + Photos() + "a%20photo%20%231.jpg");
  EXPECT_EQ(Text(meta, "Thumb::MTime"), std::to_string(MTimeOf(f)));
  EXPECT_EQ(Text(meta, "Thumb::Size"), std::to_string(FileSizeOf(f)));
  EXPECT_EQ(Text(meta, "Thumb::Image::Width"), "640");
  EXPECT_EQ(Text(meta, "Thumb::Image::Height"), "480");
  EXPECT_EQ(Text(meta, "Thumb::Mimetype"), "image/jpeg");
  EXPECT_EQ(Text(meta, "Software"), "pixwell " PIXWELL_VERSION_STRING);
  EXPECT_FALSE(px.Transparent);

  const TPWCacheLookup found = fCache.Lookup(f, pttLarge);
  EXPECT_EQ(found.State, pcsCurrent);
  EXPECT_EQ(found.Path, entry);
  EXPECT_EQ(found.OriginalWidth, 640);
  EXPECT_EQ(fCache.Lookup(f, pttNormal).State, pcsMissing);

  const TLoad hit = LoadVia(&fCache, f);
  ExpectLoad(hit, pclHit, 256, 192, 640, 480);
  EXPECT_TRUE(hit.Pixels == made.Pixels);
}

// Thumbnails are upright, as the desktop shows them, whatever the caller's orientation flag:
// a hit could not be turned back.
TEST_F(ThumbnailCache, ThumbnailsAreUpright) {
  const std::string f = Photo("turned.jpg", 640, 320, 6);
  for (const TPWCachedLoadOutcome want : {pclMade, pclHit}) {
    ExpectLoad(LoadVia(&fCache, f, 128, 128, false), want, 64, 128, 320, 640);
  }
}

TEST_F(ThumbnailCache, BoxesAboveTheLargestTierAndTheCacheItselfAreNotCached) {
  const std::string f = Photo("big.jpg", 2400, 1800);
  const TLoad r = LoadVia(&fCache, f, 1200, 900);
  ASSERT_TRUE(r.Ok) << r.Reason;
  EXPECT_EQ(r.Outcome, pclDecoded);
  EXPECT_TRUE(FilesUnder(Root()).empty());

  // A picture inside the cache's own folder would make thumbnails of thumbnails.
  std::filesystem::create_directories(Root() + "/large");
  pwtest::TJpegFixtureOptions o;
  ASSERT_TRUE(pwtest::WriteJpegFile(Root() + "/large/x.jpg", o));
  const TLoad inside = LoadVia(&fCache, Root() + "/large/x.jpg", 128, 128);
  EXPECT_TRUE(inside.Ok);
  EXPECT_NE(inside.Outcome, pclMade);
  EXPECT_EQ(FilesUnder(Root()).size(), 1u);
}

// Current only while the URI and the modification time (and the size, when the entry records
// one) match the photo; a damaged or half-written entry is made again.
TEST_F(ThumbnailCache, CurrentOnlyWhileUriMTimeAndSizeMatch) {
  const std::string f = Photo("p.jpg");
  const std::string uri = TPWThumbnailCache::FileUri(f);
  const std::string mtime = std::to_string(MTimeOf(f));
  const std::string size = std::to_string(FileSizeOf(f));
  const std::string entry = PersonalEntry(f);
  struct {
    const char* Case;
    std::vector<std::pair<std::string, std::string>> Text;
    TPWCacheState Want;
  } rows[] = {
      {"all match", {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}, {"Thumb::Size", size}}, pcsCurrent},
      {"no size recorded", {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}}, pcsCurrent},
      {"older mtime", {{"Thumb::URI", uri}, {"Thumb::MTime", std::to_string(MTimeOf(f) - 1)}}, pcsOutdated},
      {"other size", {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}, {"Thumb::Size", "1"}}, pcsOutdated},
      {"no mtime", {{"Thumb::URI", uri}}, pcsOutdated},
      {"mtime not a number", {{"Thumb::URI", uri}, {"Thumb::MTime", mtime + "x"}}, pcsOutdated},
      {"other uri", {{"Thumb::URI", uri + "x"}, {"Thumb::MTime", mtime}}, pcsOutdated},
      {"no uri", {{"Thumb::MTime", mtime}}, pcsOutdated},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Case);
    WriteEntry(entry, r.Text);
    EXPECT_EQ(fCache.Lookup(f, pttLarge).State, r.Want);
    TPWBitmap b;
    EXPECT_EQ(fCache.Load(f, pttLarge, &b), r.Want == pcsCurrent);
  }

  // The photo changes: what was current is outdated, and the load makes it again.
  WriteEntry(entry, rows[0].Text);
  SetMTime(f, MTimeOf(f) + 10);
  EXPECT_EQ(fCache.Lookup(f, pttLarge).State, pcsOutdated);
  EXPECT_EQ(LoadVia(&fCache, f).Outcome, pclMade);
  EXPECT_EQ(Text(MetaOf(entry), "Thumb::MTime"), std::to_string(MTimeOf(f)));
  EXPECT_EQ(LoadVia(&fCache, f).Outcome, pclHit);

  // Cut in half: refused with a reason, made again.
  const std::string whole = ReadAll(entry);
  std::ofstream(entry, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
  std::string why;
  TPWBitmap b;
  EXPECT_FALSE(fCache.Load(f, pttLarge, &b, nullptr, &why));
  EXPECT_NE(why.find("truncated"), std::string::npos) << why;
  EXPECT_EQ(fCache.Lookup(f, pttLarge).State, pcsCurrent) << "the text chunks come first";
  EXPECT_EQ(LoadVia(&fCache, f).Outcome, pclMade);
  EXPECT_EQ(ReadAll(entry), whole);
}

// A photo that cannot be thumbnailed is recorded under fail/<program>-<version>/ and not tried
// again until it changes; the record keeps why.
TEST_F(ThumbnailCache, FailureIsRecordedAndRetriedOnlyAfterAChange) {
  std::filesystem::create_directories(Photos());
  const std::string f = Photos() + "broken.jpg";
  std::ofstream(f, std::ios::binary) << "not a JPEG, only text";
  const TLoad first = LoadVia(&fCache, f);
  EXPECT_FALSE(first.Ok);
  EXPECT_EQ(first.Outcome, pclFailed);
  const std::string record = FailEntry(f);
  EXPECT_EQ(FilesUnder(Root()), std::vector<std::string>{record});
  EXPECT_EQ(ModeOf(Root() + "/fail"), 0700u);
  EXPECT_EQ(ModeOf(record), 0600u);
  const TPWPngMeta meta = MetaOf(record);
  EXPECT_EQ(Text(meta, "Thumb::URI"), TPWThumbnailCache::FileUri(f));
  EXPECT_EQ(Text(meta, "Thumb::MTime"), std::to_string(MTimeOf(f)));
  EXPECT_EQ(Text(meta, "X-Pixwell::FailReason"), first.Reason);

  const TPWCacheLookup found = fCache.Lookup(f, pttLarge);
  EXPECT_EQ(found.State, pcsFailed);
  EXPECT_EQ(found.FailureReason, first.Reason);
  const TLoad again = LoadVia(&fCache, f);
  EXPECT_FALSE(again.Ok);
  EXPECT_EQ(again.Outcome, pclKnownFailure);
  EXPECT_NE(again.Reason.find(first.Reason), std::string::npos) << again.Reason;
  // Another program's version keeps records of its own.
  TPWThumbnailCache other(Root(), "pixwell", "0.0.1");
  EXPECT_EQ(other.Lookup(f, pttLarge).State, pcsMissing);

  // Mended (a new mtime): made at once.
  const int64_t before = MTimeOf(f);
  Photo("broken.jpg");
  SetMTime(f, before + 5);
  const TLoad mended = LoadVia(&fCache, f);
  EXPECT_TRUE(mended.Ok) << mended.Reason;
  EXPECT_EQ(mended.Outcome, pclMade);
}

// A decode stopped on request (the folder left, the program closing) is no failure of the
// photo: nothing is recorded, and the next load makes the thumbnail.
TEST_F(ThumbnailCache, ACancelledDecodeRecordsNoFailure) {
  const std::string f = Photo("p.jpg", 2400, 1600);
  {
    TPWCancellation stop;
    stop.Cancel();
    TPWCancelScope scope(&stop);
    const TLoad r = LoadVia(&fCache, f);
    ASSERT_FALSE(r.Ok) << "the decode did not see its cancellation";
    EXPECT_EQ(r.Outcome, pclFailed);
  }
  EXPECT_TRUE(FilesUnder(Root()).empty());
  EXPECT_EQ(LoadVia(&fCache, f).Outcome, pclMade);
}

// A write that fails part-way (here: the file-size limit) leaves nothing behind, neither a
// part of the entry nor its temporary file, and says why. No room left makes the cache
// read-only for the rest of its life, with that first reason kept.
TEST_F(ThumbnailCache, AFailedWriteLeavesNothing) {
  const std::string f = Photo("p.jpg");
  TPWBitmap pic;
  ASSERT_TRUE(pic.Allocate(256, 192, pw24RGB, 0));
  for (int y = 0; y < 192; ++y) {
    uint8_t* row = pic.GetScanline(y);
    for (int x = 0; x < 256 * 3; ++x) row[x] = uint8_t((x * 7919 + y * 104729) >> 3);
  }
  std::filesystem::create_directories(Root() + "/large");
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit lim{2000, 2000};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::string why;
    const bool stored = fCache.Store(f, pttLarge, pic, TSize{640, 480}, &why);
    if (stored || why.find(std::strerror(EFBIG)) == std::string::npos) _exit(1);
    if (!fCache.ReadOnly() || fCache.ReadOnlyReason() != why) _exit(2);
    // Even an entry that would fit now fails at once, saying why.
    TPWBitmap tiny;
    tiny.Allocate(2, 2, clRed);
    std::string later;
    if (fCache.Store(f, pttNormal, tiny, TSize{2, 2}, &later)) _exit(3);
    _exit(later.find("read-only") != std::string::npos && later.find(why) != std::string::npos ? 0 : 4);
  }
  int st = 0;
  waitpid(child, &st, 0);
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_TRUE(FilesUnder(Root()).empty());
  EXPECT_FALSE(fCache.ReadOnly()) << "the child's cache is its own";

  // A cache folder that cannot be made (a file in its way): a reason, nothing written.
  TPWThumbnailCache blocked(fDir.File("in the way") + "/cache");
  std::string why;
  EXPECT_FALSE(blocked.Store(f, pttLarge, pic, TSize{640, 480}, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(blocked.ReadOnly());
}

// Many threads writing the same photo's thumbnail: every reader at any time finds a whole
// entry or none, and no temporary file stays.
TEST_F(ThumbnailCache, ConcurrentWritesNeverShowAPart) {
  const std::string f = Photo("p.jpg");
  std::atomic<bool> stop{false};
  std::atomic<int> partial{0};
  std::thread reader([&] {
    while (!stop) {
      TPWBitmap b;
      std::string why;
      if (!fCache.Load(f, pttLarge, &b, nullptr, &why) &&
          why.find("No current thumbnail") == std::string::npos &&
          why.find("No such file") == std::string::npos)
        ++partial;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 6; ++t)
    writers.emplace_back([&] {
      // Each with a picture of its own, as decodes have.
      TPWBitmap pic;
      pic.Allocate(256, 192, clRed);
      for (int i = 0; i < 20; ++i) fCache.Store(f, pttLarge, pic, TSize{640, 480});
    });
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(partial.load(), 0);
  EXPECT_EQ(FilesUnder(Root()), std::vector<std::string>{PersonalEntry(f)});
}

// The shared repository beside the photos: named and labelled by the relative URI, written
// only in shared mode with the photo's permissions, read in personal mode too; an outdated
// one is replaced in the personal cache and left as it is.
TEST_F(ThumbnailCache, SharedRepositoryIsReadAndWrittenOnRequest) {
  const std::string f = Photo("day one #2.jpg");
  ::chmod(f.c_str(), 0640);
  TPWThumbnailCache shared(Root());
  shared.SetMode(ptcShared);
  const TLoad made = LoadVia(&shared, f);
  ASSERT_TRUE(made.Ok) << made.Reason;
  EXPECT_EQ(made.Outcome, pclMade);
  const std::string entry = SharedEntry("day%20one%20%232.jpg");
  EXPECT_EQ(FilesUnder(Photos() + ".sh_thumbnails"), std::vector<std::string>{entry});
  EXPECT_TRUE(FilesUnder(Root()).empty());
  EXPECT_EQ(ModeOf(entry), 0640u);
  EXPECT_EQ(Text(MetaOf(entry), "Thumb::URI"), "./day%20one%20%232.jpg");

  // Wherever the folder is mounted, the relative names still hold.
  const std::string moved = fDir.Path() + "elsewhere/";
  std::filesystem::rename(Photos(), moved);
  std::filesystem::rename(moved, Photos());
  EXPECT_EQ(LoadVia(&shared, f).Outcome, pclHit);
  EXPECT_EQ(LoadVia(&fCache, f).Outcome, pclHit) << "personal mode reads the shared one";
  EXPECT_EQ(fCache.Lookup(f, pttLarge).Path, entry);

  SetMTime(f, MTimeOf(f) + 60);
  const std::string before = ReadAll(entry);
  EXPECT_EQ(LoadVia(&fCache, f).Outcome, pclMade);
  EXPECT_EQ(ReadAll(entry), before) << "the shared repository is read-only here";
  EXPECT_EQ(FilesUnder(Root()), std::vector<std::string>{PersonalEntry(f)});
  EXPECT_EQ(LoadVia(&fCache, f).Outcome, pclHit);

  // Failures in shared mode are recorded in the repository.
  const std::string broken = Photos() + "broken.jpg";
  std::ofstream(broken, std::ios::binary) << "no";
  EXPECT_EQ(LoadVia(&shared, broken).Outcome, pclFailed);
  EXPECT_EQ(LoadVia(&shared, broken).Outcome, pclKnownFailure);
  EXPECT_TRUE(std::filesystem::exists(Photos() + ".sh_thumbnails/fail/pixwell-" PIXWELL_VERSION_STRING "/" +
                                      PWMd5Hex("./broken.jpg") + ".png"));
}

// Files planted in the cache are refused with a reason, never followed or trusted: the entry
// is made again, and the planted thing is replaced, not written through.
TEST_F(ThumbnailCache, HostileEntriesAreRefused) {
  const std::string f = Photo("p.jpg");
  const std::string entry = PersonalEntry(f);
  const std::string uri = TPWThumbnailCache::FileUri(f);
  const std::string mtime = std::to_string(MTimeOf(f));
  const std::string target = fDir.File("target.png", "");
  struct {
    const char* Case;
    std::function<void()> Plant;
    const char* Why;
  } rows[] = {
      {"symbolic link",
       [&] {
         WriteEntry(target, {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}});
         std::filesystem::create_symlink(target, entry);
       },
       "symbolic link"},
      {"another user's file",
       [&] {
         WriteEntry(entry, {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}});
         if (::chown(entry.c_str(), 4242, 4242) != 0) GTEST_SKIP() << "cannot give files away";
       },
       "Another user"},
      {"huge image (a PNG bomb)",
       [&] { WriteEntry(entry, {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}}, 20000, 1); },
       "Damaged"},
      {"not a PNG", [&] { std::ofstream(entry, std::ios::binary) << "GIF89a"; }, "Damaged"},
      {"a folder", [&] { std::filesystem::create_directories(entry); }, "regular file"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Case);
    std::filesystem::remove_all(Root());
    std::filesystem::create_directories(Root() + "/large");
    r.Plant();
    if (::testing::Test::IsSkipped()) return;
    TPWBitmap b;
    std::string why;
    EXPECT_FALSE(fCache.Load(f, pttLarge, &b, nullptr, &why));
    EXPECT_NE(why.find(r.Why), std::string::npos) << why;
    EXPECT_NE(fCache.Lookup(f, pttLarge).State, pcsCurrent);
    const TLoad made = LoadVia(&fCache, f);
    if (std::string(r.Case) == "a folder") {
      EXPECT_EQ(made.Outcome, pclNotStored);
      continue;
    }
    EXPECT_EQ(made.Outcome, pclMade) << made.Reason;
    EXPECT_FALSE(std::filesystem::is_symlink(entry));
    EXPECT_EQ(LoadVia(&fCache, f).Outcome, pclHit);
  }
  EXPECT_EQ(Text(MetaOf(target), "Software"), "<none>") << "written through the link";
}

// The pipeline's files through the cache: decorated as without it, the outcome told per file.
TEST_F(ThumbnailCache, PipelineLoadsThroughTheCache) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) files.push_back(Photo("p" + std::to_string(i) + ".jpg", 300 + i * 40, 240));
  files.push_back(fDir.File("photos/bad.jpg", "junk"));
  TPWThumbnailArgs args;
  args.MaxWidth = args.MaxHeight = 100;
  args.Cache = &fCache;
  std::vector<std::vector<uint8_t>> first;
  struct {
    TPWCachedLoadOutcome Want;
    int Threads;
  } rounds[] = {{pclMade, 1}, {pclMade, 4}, {pclHit, 1}, {pclHit, 4}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(::testing::Message() << round.Want << " " << round.Threads);
    if (round.Want == pclMade) std::filesystem::remove_all(Root());
    TPWThumbnailPipeline pipeline(files, args, round.Threads);
    std::vector<std::vector<uint8_t>> seen;
    while (const TPWPipelineThumbnail* t = pipeline.Next()) {
      if (t->FileName == files.back()) {
        EXPECT_EQ(t->Outcome, ptoFailed);
        EXPECT_EQ(t->CacheOutcome, round.Want == pclMade ? pclFailed : pclKnownFailure);
        EXPECT_FALSE(t->FailureReason.empty());
        continue;
      }
      ASSERT_EQ(t->Outcome, ptoLoaded) << t->FailureReason;
      EXPECT_EQ(t->CacheOutcome, round.Want);
      EXPECT_EQ(t->Bitmap->Width(), 100);
      EXPECT_EQ(t->OriginalHeight, 240);
      seen.push_back(PixelsOf(*t->Bitmap));
    }
    if (first.empty()) first = seen;
    EXPECT_TRUE(seen == first);
  }
}

}  // namespace
