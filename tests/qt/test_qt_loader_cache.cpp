// The loader with the desktop's thumbnail cache: a first loading writes every thumbnail, a second
// one takes them all from the cache without decoding a photo, and a photo changed since is made
// again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/pw_gui_environment.h"
#include "platform/temp_folder.h"
#include "qt/qt.h"
#include "qt_loader_test_util.h"

namespace {

using namespace pwtest;

// Moves File's change time Seconds on.
void Touch(const std::string& File, int Seconds) {
  struct stat st {};
  ASSERT_EQ(stat(File.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += Seconds;
  ASSERT_EQ(utimensat(AT_FDCWD, File.c_str(), times, 0), 0);
}

size_t FilesIn(const std::string& Folder) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(Folder, ec);
       !ec && it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

struct TLoaded {
  TRecord R;
  int FromCache = -1;
  std::vector<int> Widths;  // the photos' sizes the entries know
};

TLoaded Load(TPixwellMView& Strip, TPWThumbnailCache& Cache, const std::vector<std::string>& Files) {
  TLoaded out;
  Strip.Clear();
  TPWQtFolderLoader loader;
  loader.SetCache(&Cache);
  EXPECT_EQ(loader.Cache(), &Cache);
  Record(loader, out.R);
  EXPECT_TRUE(loader.Start(&Strip, Files));
  EXPECT_TRUE(RunUntil([&] { return !out.R.Finished.empty(); }));
  out.FromCache = loader.FromCache();
  for (int i = 0; i < Strip.ImageCount(); ++i) {
    EXPECT_GT(Strip.ImageWidth(i), 0) << Strip.ImageFileName(i);
    out.Widths.push_back(Strip.ImageOriginalWidth(i));
  }
  return out;
}

TEST(FolderLoaderCache, SecondLoadingTakesEveryThumbnailFromTheCacheAndAChangedPhotoIsMadeAgain) {
  TempFolder photosFolder, cacheFolder;
  const std::vector<std::string> photos = WritePhotos(photosFolder, 6, 200);
  TPWThumbnailCache cache(cacheFolder.Path() + "thumbnails");
  TPixwellMView strip(nullptr);
  TPWThumbnailTier tier;
  ASSERT_TRUE(TPWThumbnailCache::TierFor(strip.ThumbWidth(), strip.ThumbHeight(), &tier));
  const std::string tierFolder = cache.Root() + "/" + TPWThumbnailCache::TierName(tier);

  const TLoaded first = Load(strip, cache, photos);
  EXPECT_EQ(first.R.Finished, std::vector<bool>{true});
  EXPECT_EQ(first.R.Appended, photos);
  EXPECT_EQ(first.FromCache, 0);
  EXPECT_EQ(FilesIn(tierFolder), photos.size());

  // Every photo spoilt behind the cache's back: only thumbnails from the cache can show them.
  for (const std::string& p : photos) SpoilKeepingTime(p);
  const TLoaded second = Load(strip, cache, photos);
  EXPECT_EQ(second.R.Finished, std::vector<bool>{true});
  EXPECT_EQ(second.R.Appended, photos);
  EXPECT_TRUE(second.R.Failed.empty());
  EXPECT_EQ(second.FromCache, static_cast<int>(photos.size()));
  EXPECT_EQ(second.Widths, first.Widths);  // the photo's size comes from the cache too

  // A photo written anew (another size, a later change time) is decoded and made again; the
  // others still come from the cache.
  pwtest::TJpegFixtureOptions o;
  o.Width = 333;
  o.Height = 111;
  ASSERT_TRUE(pwtest::WriteJpegFile(photos[2], o));
  Touch(photos[2], 5);
  const TLoaded third = Load(strip, cache, photos);
  EXPECT_EQ(third.R.Appended, photos);
  EXPECT_EQ(third.FromCache, static_cast<int>(photos.size()) - 1);
  ASSERT_EQ(third.Widths.size(), photos.size());
  EXPECT_EQ(third.Widths[2], 333);
  EXPECT_EQ(FilesIn(tierFolder), photos.size());  // replaced, not added
}

// Cancelled, or deleted, while thumbnails are decoded and written: the decodes running finish
// their writes (deleting waits for them), nothing half-written stays in the cache, and what
// was written is found by the next loading.
TEST(FolderLoaderCache, CancelledOrDeletedWhileWritingLeavesOnlyWholeThumbnails) {
  TempFolder photosFolder, cacheFolder;
  const std::vector<std::string> photos = WritePhotos(photosFolder, 40, 400);
  TPWThumbnailCache cache(cacheFolder.Path() + "thumbnails");
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "deleted");
    TPixwellMView strip(nullptr);
    auto* loader = new TPWQtFolderLoader;
    loader->SetCache(&cache);
    QObject::connect(loader, &TPWQtFolderLoader::entryAppended, [&](int index, const QString&) {
      if (index != 1) return;
      if (cancel) {
        loader->Cancel();
      } else {
        delete loader;
        loader = nullptr;
      }
    });
    ASSERT_TRUE(loader->Start(&strip, photos));
    ASSERT_TRUE(RunUntil([&] { return !loader || !loader->Running(); }));
    delete loader;  // waits for the decodes still running
    RunUntil([] { return false; }, 100);
    EXPECT_EQ(strip.ImageCount(), 2);
  }
  size_t written = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(cache.Root())) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(e.path().extension(), ".png") << e.path();
    ++written;
  }
  EXPECT_GE(written, 2u);
  TPixwellMView strip(nullptr);
  const TLoaded again = Load(strip, cache, photos);
  EXPECT_EQ(again.FromCache, static_cast<int>(written));
  EXPECT_EQ(again.R.Appended, photos);
}

}  // namespace
