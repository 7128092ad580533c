// The shared thumbnail cache: tiers, canonical URIs, and loading through the cache (or without
// one).
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/pw_jpeg_fixtures.h"
#include "platform/pw_system.h"
#include "platform/temp_folder.h"
#include "thumbs/pw_thumbcache.h"

namespace {

std::string WritePhoto(const TempFolder& Dir, const std::string& Name, int W, int H,
                       int Orientation = 0, uint32_t Seed = 1) {
  pwtest::TJpegFixtureOptions o;
  o.Width = W;
  o.Height = H;
  o.Seed = Seed;
  if (Orientation) {
    pwtest::TExifOptions exif;
    exif.Orientation = Orientation;
    o.Markers = {pwtest::ExifMarker(exif)};
  }
  const std::string f = Dir.Path() + Name;
  EXPECT_TRUE(pwtest::WriteJpegFile(f, o));
  return f;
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
