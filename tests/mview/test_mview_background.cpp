// The strip's background loading of on-demand entries (ThreadPoolSize > 0): what is on screen
// is queued and loaded on the pool, then the look-ahead; results for entries that went or
// changed are dropped; far entries are released; the strip can go while loads run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/pw_jpeg_fixtures.h"
#include "mview/pw_mview.h"
#include "mview/pw_virtualimagelist.h"
#include "mview_test_util.h"
#include "platform/pw_system.h"
#include "thumbs/pw_thumbcache.h"

using namespace mviewtest;

namespace {

class StripBackground : public ::testing::Test {
protected:
  void SetUp() override {
    fFolder = GetTempFolder() + "pw_mview_bg_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(fFolder);
    fWin = std::make_unique<StripWindow>();
    strip()->SetThreadPoolSize(2);
    strip()->OnAllDisplayed = [this](TObject*) {
      ++fAllDisplayed;
      fLoadedAtAllDisplayed = fLoaded.size();
    };
    strip()->OnImageLoaded = [this](TObject*, int idx) { fLoaded.push_back(idx); };
  }
  void TearDown() override {
    fWin.reset();
    std::filesystem::remove_all(fFolder);
  }
  TPixwellMView* strip() { return fWin->strip; }
  // Paints the whole strip now, without delivering anything that waits in the event queue.
  void PaintNow() {
    strip()->Invalidate();
    strip()->TWinControl::Update();
  }

  // A JPEG of Width x 150 (widths tell the files apart through ImageOriginalWidth).
  std::string Photo(int Width, int Height = 150) {
    const std::string path = fFolder + "p" + std::to_string(Width) + "x" +
                             std::to_string(Height) + ".jpg";
    if (!std::filesystem::exists(path)) {
      pwtest::TJpegFixtureOptions o;
      o.Width = Width;
      o.Height = Height;
      EXPECT_TRUE(pwtest::WriteJpegFile(path, o));
    }
    return path;
  }
  // Appends N on-demand entries, entry i showing a photo 200 + i pixels wide; none selected.
  void AppendOnDemand(int N, int FirstWidth = 200) {
    strip()->LockUpdate();
    for (int i = 0; i < N; ++i)
      strip()->AppendImage(Photo(FirstWidth + i), true, {}, {}, {}, false);
    strip()->SetSelectedImage(-1);
    strip()->UnlockUpdate();
  }
  // Pumps events until OnAllDisplayed has been raised Count times (false after 10 s).
  bool WaitAllDisplayed(int Count = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fAllDisplayed < Count && std::chrono::steady_clock::now() < end) Pump(5);
    return fAllDisplayed >= Count;
  }
  // Lets the pool finish what it loads without delivering anything to the strip.
  static void LetLoadsFinish() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
  std::vector<int> WithPixels() {
    std::vector<int> r;
    for (int i = 0; i < strip()->ImageCount(); ++i)
      if (strip()->ImageInfo(i)->image) r.push_back(i);
    return r;
  }
  static std::vector<int> Range(int First, int Last) {
    std::vector<int> r;
    for (int i = First; i <= Last; ++i) r.push_back(i);
    return r;
  }

  std::string fFolder;
  std::unique_ptr<StripWindow> fWin;
  int fAllDisplayed = 0;
  std::vector<int> fLoaded;
  size_t fLoadedAtAllDisplayed = 0;
};

// The strip is 690 wide with outer cells of 108: entries 0 .. 6 are on screen.
constexpr int kLastVisible = 6;

TEST_F(StripBackground, LoadsTheVisibleEntriesFirstThenLookAheadAndRepaintsThem) {
  strip()->SetThreadPoolSize(1);  // one at a time: the order is the queue's
  strip()->SetLookAhead(3);
  AppendOnDemand(20);
  PaintNow();  // the paint queues instead of loading
  EXPECT_TRUE(WithPixels().empty());
  EXPECT_FALSE(strip()->AllDisplayed());
  ASSERT_TRUE(WaitAllDisplayed());
  EXPECT_EQ(fLoaded, Range(0, kLastVisible + 3));
  // Not before the look-ahead ones have come too (nothing beyond the screen is painted).
  EXPECT_EQ(fLoadedAtAllDisplayed, fLoaded.size());
  EXPECT_EQ(WithPixels(), Range(0, kLastVisible + 3));
  // Each arrived at the cell's picture area, with the photo's own size recorded, and was drawn.
  for (int i = 0; i <= kLastVisible; ++i) {
    EXPECT_EQ(strip()->ImageOriginalWidth(i), 200 + i);
    EXPECT_NE(strip()->ImageInfo(i)->cacheImage, nullptr) << i;
  }
  EXPECT_TRUE(strip()->AllDisplayed());
}

TEST_F(StripBackground, TheSelectedEntryLoadsAtOnce) {
  AppendOnDemand(10);
  strip()->SetSelectedImage(3);
  PaintNow();
  EXPECT_EQ(WithPixels(), std::vector<int>{3});
  EXPECT_EQ(strip()->ImageOriginalWidth(3), 203);
  ASSERT_TRUE(WaitAllDisplayed());
  EXPECT_EQ(WithPixels(), Range(0, kLastVisible));
}

TEST_F(StripBackground, ResultsForEntriesThatWentOrChangedAreDropped) {
  AppendOnDemand(10);
  PaintNow();
  LetLoadsFinish();  // the results wait for the user-interface thread
  strip()->DeleteImage(0);  // the others move down one place
  strip()->SetImageFileName(1, Photo(300));
  strip()->InsertImage(0, Photo(400), true, {}, {}, {}, false);
  ASSERT_TRUE(WaitAllDisplayed());
  // Entry 0 is the inserted one, entry 2 the renamed one, the others kept their own photos.
  EXPECT_EQ(strip()->ImageOriginalWidth(0), 400);
  EXPECT_EQ(strip()->ImageOriginalWidth(1), 201);
  EXPECT_EQ(strip()->ImageOriginalWidth(2), 300);
  for (int i = 3; i <= kLastVisible; ++i) EXPECT_EQ(strip()->ImageOriginalWidth(i), 200 + i);

  // A cleared strip takes nothing of the loads that ran before.
  strip()->Invalidate();
  Pump();
  strip()->SetLookAhead(5);
  strip()->Clear();
  AppendOnDemand(3, 500);
  PaintNow();
  LetLoadsFinish();
  strip()->Clear();
  AppendOnDemand(3, 600);
  fAllDisplayed = 0;
  ASSERT_TRUE(WaitAllDisplayed());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(strip()->ImageOriginalWidth(i), 600 + i);
}

TEST_F(StripBackground, AFileThatCannotBeReadKeepsItsPlaceholderOrIsRemoved) {
  AppendOnDemand(2);
  strip()->AppendImage(fFolder + "missing.jpg", true, {}, {}, {}, false);
  ASSERT_TRUE(WaitAllDisplayed());  // a failed entry is finished: it does not hold this back
  EXPECT_TRUE(strip()->ImageInfo(2)->LoadFailed);
  EXPECT_NE(strip()->LastLoadError().find("missing.jpg"), std::string::npos);
  EXPECT_EQ(strip()->ImageCount(), 3);
  // Renaming it makes it a new file to try.
  std::filesystem::copy_file(Photo(250), fFolder + "missing.jpg");
  strip()->SetImageFileName(2, fFolder + "missing.jpg");
  strip()->Invalidate();
  ASSERT_TRUE(WaitAllDisplayed(2));
  EXPECT_EQ(strip()->ImageOriginalWidth(2), 250);

  strip()->SetIOOptionsEx(TPWCustomMView::pwixRemoveCorrupted);
  strip()->AppendImage(fFolder + "gone.jpg", true, {}, {}, {}, false);
  strip()->SetSelectedImage(-1);
  strip()->Invalidate();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (strip()->ImageCount() == 4 && std::chrono::steady_clock::now() < end) Pump(5);
  EXPECT_EQ(strip()->ImageCount(), 3);
}

TEST_F(StripBackground, FarEntriesAreReleasedWhileScrolling) {
  // c = max(LookAhead, MaintainInvisibleImages) entries on either side of the visible ones
  // keep their pixels; scrolled by five cells, the first visible entry is 5.
  struct Case {
    int LookAhead, Maintain, FirstKept;
  };
  for (const Case& k : {Case{2, 3, 2}, Case{4, 3, 1}, Case{0, 1, 4}}) {
    SCOPED_TRACE(k.LookAhead);
    strip()->Clear();
    strip()->SetViewX(0);
    strip()->SetLookAhead(k.LookAhead);
    strip()->SetMaintainInvisibleImages(k.Maintain);
    AppendOnDemand(60);
    fAllDisplayed = 0;
    ASSERT_TRUE(WaitAllDisplayed());
    strip()->SetViewX(5 * 108);
    ASSERT_TRUE(WaitAllDisplayed(2));
    const std::vector<int> kept = WithPixels();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), k.FirstKept);
    EXPECT_EQ(kept.back(), 11 + k.LookAhead);
    // Their fitted pictures go with them: the display cache holds what is near the view only.
    for (int i = 0; i < k.FirstKept; ++i) EXPECT_EQ(strip()->ImageInfo(i)->cacheImage, nullptr);
    EXPECT_LE(strip()->CacheList()->GetImageCount(), 11 + k.LookAhead - k.FirstKept + 1);
  }
  // Pixels given to a far on-demand entry go as well (it can be had again); those of an entry
  // without a file to load them from stay.
  auto b = PatternBitmap(40, 30);
  strip()->SetImage(0, b.get());
  strip()->Invalidate();
  Pump();
  EXPECT_EQ(strip()->ImageInfo(0)->image, nullptr);
  strip()->SetThreadPoolSize(0);
  const int own = strip()->AppendImage();
  strip()->SetImage(own, b.get());
  strip()->SetViewX(0);
  Pump();
  EXPECT_NE(strip()->ImageInfo(own)->image, nullptr);
}

TEST_F(StripBackground, TheStripAndItsCacheCanGoWhileLoadsRun) {
  strip()->SetThreadPoolSize(4);
  strip()->SetLookAhead(40);
  strip()->LockUpdate();
  for (int i = 0; i < 48; ++i)
    strip()->AppendImage(Photo(1600 + i, 1200), true, {}, {}, {}, false);
  strip()->SetSelectedImage(-1);
  strip()->UnlockUpdate();
  {
    // A cache taken away while loads use it may be freed at once.
    auto cache = std::make_unique<TPWThumbnailCache>(fFolder + "cache");
    strip()->SetThumbnailCache(cache.get());
    PaintNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    strip()->SetThumbnailCache(nullptr);
  }
  Pump(5);
  PaintNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fWin.reset();  // waits for the running loads; nothing arrives afterwards
  Pump(50);
}

TEST_F(StripBackground, LoadsGoThroughTheThumbnailCacheWhenOneIsSet) {
  TPWThumbnailCache cache(fFolder + "cache");
  strip()->SetThumbnailCache(&cache);
  EXPECT_EQ(strip()->ThumbnailCache(), &cache);
  AppendOnDemand(3);
  ASSERT_TRUE(WaitAllDisplayed());
  TPWThumbnailTier tier;
  const TPoint box = strip()->ThumbSizeInfo(itsImage, true);
  ASSERT_TRUE(TPWThumbnailCache::TierFor(box.X, box.Y, &tier));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(cache.Lookup(strip()->ImageFileName(i), tier).State, pcsCurrent) << i;

  // Loads stopped by Clear leave no failure behind: the same photos load afterwards.
  strip()->Clear();
  strip()->SetThreadPoolSize(4);
  std::vector<std::string> big;
  for (int i = 0; i < 8; ++i) big.push_back(Photo(2400 + i, 1800));
  const auto fill = [&] {
    strip()->LockUpdate();
    for (const std::string& name : big) strip()->AppendImage(name, true, {}, {}, {}, false);
    strip()->SetSelectedImage(-1);
    strip()->UnlockUpdate();
  };
  fill();
  PaintNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  strip()->Clear();
  fill();
  fAllDisplayed = 0;
  ASSERT_TRUE(WaitAllDisplayed());
  for (int i = 0; i <= kLastVisible; ++i) {
    EXPECT_FALSE(strip()->ImageInfo(i)->LoadFailed) << i;
    EXPECT_EQ(cache.Lookup(big[i], tier).State, pcsCurrent) << i;
  }
  strip()->SetThumbnailCache(nullptr);
}

}  // namespace
