// The loader's on-demand mode: every name in the strip at once, in batches that leave the event
// loop its turns; the folder's listing (order, what is listed); cancelling and deleting the
// loader at every point, with the strip never left locked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/pw_gui_environment.h"
#include "platform/temp_folder.h"
#include "qt/qt.h"
#include "qt_loader_test_util.h"

namespace {

using namespace pwtest;

// Names the strip only records: an on-demand entry is not read before it is drawn.
std::vector<std::string> Names(int Count) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i) names.push_back("/nowhere/IMG_" + std::to_string(i) + ".jpg");
  return names;
}

TEST(FolderListing, NaturalOrderImagesOnlyHiddenLeftOut) {
  TempFolder folder;
  for (const char* name : {"img10.JPG", "IMG9.jpg", "img009b.jpg", "b.png", "A.Png", "c.webp",
                           "d.TIFF", "e.gif", "f.bmp", "g.jpeg", "h.jpe", "i.tif", ".hidden.jpg",
                           "notes.txt", "jpg", "x.jpgx"})
    folder.File(name);
  folder.Folder("folder.jpg");
  ASSERT_EQ(symlink((folder.Path() + "b.png").c_str(), (folder.Path() + "link.jpg").c_str()), 0);
  ASSERT_EQ(symlink((folder.Path() + "gone").c_str(), (folder.Path() + "dangling.jpg").c_str()), 0);
  std::vector<std::string> expected;
  for (const char* name : {"A.Png", "b.png", "c.webp", "d.TIFF", "e.gif", "f.bmp", "g.jpeg",
                           "h.jpe", "i.tif", "IMG9.jpg", "img009b.jpg", "img10.JPG", "link.jpg"})
    expected.push_back(folder.Path() + name);
  // The folder as given, or with a trailing slash, or through "..": the same absolute names.
  const std::string path = folder.Path().substr(0, folder.Path().size() - 1);
  for (const std::string& given : {path, folder.Path(), folder.Path() + "folder.jpg/.."}) {
    SCOPED_TRACE(given);
    EXPECT_EQ(TPWQtFolderLoader::ImageFilesOf(QString::fromStdString(given)), expected);
  }
  EXPECT_TRUE(TPWQtFolderLoader::ImageFilesOf(QString::fromStdString(folder.Path() + "none")).empty());
  EXPECT_TRUE(TPWQtFolderLoader::ImageFilesOf(QString()).empty());
}

// A folder in on-demand mode: started once the listing is in, every name an entry without
// pixels that the strip loads when it is drawn, in list order, nothing decoded by the loader.
TEST(OnDemandLoader, EveryNameBecomesAnEntryAtOnce) {
  TempFolder folder;
  std::vector<std::string> photos = WritePhotos(folder, 12);
  const std::string damaged = folder.File("IMG_006b.jpg", "not a jpeg at all");
  photos.insert(photos.begin() + 6, damaged);
  TPixwellMView strip(nullptr);
  TPWQtFolderLoader loader;
  EXPECT_FALSE(loader.OnDemand());
  loader.SetOnDemand(true);
  TRecord r;
  Record(loader, r);
  std::vector<int> started;
  QObject::connect(&loader, &TPWQtFolderLoader::started, [&](int total) { started.push_back(total); });
  ASSERT_TRUE(loader.StartFolder(&strip, QString::fromStdString(folder.Path())));
  EXPECT_TRUE(loader.Running());
  ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
  EXPECT_EQ(started, std::vector<int>{13});
  EXPECT_EQ(r.Finished, std::vector<bool>{true});
  EXPECT_EQ(r.Appended, photos);
  EXPECT_TRUE(r.Failed.empty());  // what no entry was drawn for is not known to fail yet
  EXPECT_EQ(r.Progress.back(), 13);
  EXPECT_EQ(loader.Done(), 13);
  EXPECT_EQ(loader.Total(), 13);
  ASSERT_EQ(strip.ImageCount(), 13);
  for (int i = 0; i < 13; ++i) {
    const TPWImageInfo* e = strip.ImageInfo(i);
    EXPECT_EQ(e->Filename, photos[static_cast<size_t>(i)]);
    EXPECT_TRUE(e->OnDemand);
    EXPECT_EQ(e->image, nullptr);
  }
  EXPECT_EQ(strip.LockUpdateCount(), 0);
}

// A one-row strip in a shown window (the strip loads in the background only with a window).
struct TShownStrip {
  TShownStrip() {
    Window.resize(500, 200);
    Strip.SetGridWidth(0);
    PWQtEmbed(&Strip, &Window)->resize(500, 200);
    Window.show();
  }
  ~TShownStrip() { Strip.SetThumbnailCache(nullptr); }  // the cache goes before the strip
  QWidget Window;
  TPixwellMView Strip{nullptr};
};

// A long list goes in in a few large batches, each inside one turn of the event loop: a timer
// posted at the start runs before the last name is in, and progress comes per batch.
TEST(OnDemandLoader, ALongListGoesInInBatchesBetweenTheEventLoopsTurns) {
  TShownStrip shown;
  TPixwellMView& strip = shown.Strip;
  TPWQtFolderLoader loader;
  loader.SetOnDemand(true);
  TRecord r;
  Record(loader, r);
  // The width of the strip's laid-out row at each batch's end (one cell per entry laid out).
  std::vector<double> laidOut;
  QObject::connect(&loader, &TPWQtFolderLoader::progress, [&](int, int) {
    if (laidOut.empty() || laidOut.back() != strip.VirtualWidth())
      laidOut.push_back(strip.VirtualWidth());
  });
  int countAtTimer = -1;
  constexpr int kCount = 200000;
  std::vector<std::string> names = Names(kCount);
  const std::string last = names.back();
  ASSERT_TRUE(loader.Start(&strip, std::move(names)));
  EXPECT_EQ(loader.Total(), kCount);
  QTimer::singleShot(0, [&] { countAtTimer = strip.ImageCount(); });
  ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
  EXPECT_EQ(r.Finished, std::vector<bool>{true});
  ASSERT_EQ(strip.ImageCount(), kCount);
  EXPECT_EQ(strip.ImageFileName(kCount - 1), last);
  EXPECT_GE(countAtTimer, 0);
  EXPECT_LT(countAtTimer, kCount);
  EXPECT_GT(r.Progress.size(), 1u);
  // Hundreds of names a turn at the least, also under the sanitizers.
  EXPECT_LT(r.Progress.size(), static_cast<size_t>(kCount / 100));
  EXPECT_EQ(r.Progress.back(), kCount);
  EXPECT_EQ(strip.LockUpdateCount(), 0);
  // Laid out after each batch: the first screen shows while the rest goes in.
  ASSERT_EQ(laidOut.size(), r.Progress.size());
  const double cell = strip.ThumbSizeInfo(itsCell, false).X;
  EXPECT_GT(laidOut.front(), 0);
  EXPECT_LT(laidOut.front(), cell * kCount);
  EXPECT_GE(laidOut.back(), cell * kCount);
}

// Cancel from a handler inside a batch: nothing is appended after it, the strip is unlocked
// and keeps its own selection option, and the loader starts again from scratch.
TEST(OnDemandLoader, CancelInsideABatch) {
  TQtConventionsOn conventions;  // new entries unselected: the batch sets the strip's option
  TPixwellMView strip(nullptr);
  TPWQtFolderLoader loader;
  loader.SetOnDemand(true);
  TRecord r;
  Record(loader, r);
  QObject::connect(&loader, &TPWQtFolderLoader::entryAppended, [&](int index, const QString&) {
    if (index == 1) loader.Cancel();
  });
  ASSERT_TRUE(loader.Start(&strip, Names(50)));
  ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
  RunUntil([] { return false; }, 100);
  EXPECT_EQ(r.Finished, std::vector<bool>{false});
  EXPECT_EQ(strip.ImageCount(), 2);
  EXPECT_EQ(strip.LockUpdateCount(), 0);
  EXPECT_FALSE(strip.MultiSelectionOptions() & pwmoDontSelectOnAdd);
  ASSERT_TRUE(loader.Start(&strip, Names(3)));
  ASSERT_TRUE(RunUntil([&] { return r.Finished.size() == 2; }));
  EXPECT_TRUE(r.Finished.back());
  EXPECT_EQ(strip.ImageCount(), 5);
}

// The program deletes the loader, or frees the strip, at every point of an on-demand loading;
// nothing freed is touched afterwards (AddressSanitizer checks that) and a strip that lives on
// is not left locked.
TEST(OnDemandLoader, DeletedOrStripFreedAtEveryPoint) {
  TempFolder folder;
  WritePhotos(folder, 4, 32);
  const QString path = QString::fromStdString(folder.Path());
  const TKillRow rows[] = {
      {"right after StartFolder, before the listing is in",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         EXPECT_TRUE(l->StartFolder(s, path));
         kill();
       }},
      {"started",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::started, kill);
         l->StartFolder(s, path);
       }},
      {"entryAppended",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::entryAppended, kill);
         l->Start(s, Names(30));
       }},
      {"progress",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::progress, kill);
         l->Start(s, Names(30));
       }},
      {"finished",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::finished, kill);
         l->StartFolder(s, path);
       }},
      {"the strip's OnImageAdded inside a batch",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         s->OnImageAdded = [kill](TObject*, int Index) {
           if (Index == 2) kill();
         };
         l->Start(s, Names(30));
       }},
      {"the strip freed inside a batch, then the loader from finished",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::finished, kill);
         QObject::connect(l, &TPWQtFolderLoader::entryAppended, [&s](int index, const QString&) {
           if (index == 1) {
             delete s;
             s = nullptr;
           }
         });
         l->Start(s, Names(30));
       }},
  };
  TQtConventionsOn conventions;
  RunKillRows(rows, [](TPWQtFolderLoader* l) { l->SetOnDemand(true); },
              [](TPixwellMView* strip) {
                EXPECT_EQ(strip->LockUpdateCount(), 0);
                EXPECT_FALSE(strip->MultiSelectionOptions() & pwmoDontSelectOnAdd);
              });
}

// The entries in the strip's view, and whether each has its picture (or is known unreadable).
struct TView {
  std::vector<int> Visible;
  bool Drawn = false;
};
TView InView(TPixwellMView& Strip) {
  TView v;
  v.Drawn = true;
  for (int i = 0; i < Strip.ImageCount(); ++i) {
    if (Strip.GetImageVisibility(i) == 0) continue;
    v.Visible.push_back(i);
    const TPWImageInfo* e = Strip.ImageInfo(i);
    if (!e->image && !e->LoadFailed) v.Drawn = false;
  }
  v.Drawn = v.Drawn && !v.Visible.empty();
  return v;
}

// On demand in a window: the strip is set to load in the background through the loader's
// cache and fills the cells in view (a damaged file keeps its placeholder), not the far ones;
// reopened, what is in view comes from the cache (the photos spoilt behind its back show).
TEST(OnDemandLoader, TheStripFillsWhatIsInViewThroughTheCache) {
  TempFolder photosFolder, cacheFolder;
  std::vector<std::string> photos = WritePhotos(photosFolder, 60, 64);
  const std::string damaged = photosFolder.File("IMG_002b.jpg", "not a jpeg at all");
  photos.insert(photos.begin() + 2, damaged);
  TPWThumbnailCache cache(cacheFolder.Path() + "thumbnails");
  TQtConventionsOn conventions;
  auto open = [&](TPixwellMView& strip) {
    TPWQtFolderLoader loader;
    loader.SetOnDemand(true);
    loader.SetCache(&cache);
    TRecord r;
    Record(loader, r);
    EXPECT_TRUE(loader.StartFolder(&strip, QString::fromStdString(photosFolder.Path())));
    EXPECT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
    EXPECT_EQ(strip.ThreadPoolSize(), loader.Threads());
    EXPECT_EQ(strip.ThumbnailCache(), &cache);
    EXPECT_EQ(strip.ImageCount(), static_cast<int>(photos.size()));
    EXPECT_TRUE(RunUntil([&] { return InView(strip).Drawn; }, 20000));
  };
  std::vector<int> visible;
  {
    TShownStrip shown;
    open(shown.Strip);
    const TView v = InView(shown.Strip);
    visible = v.Visible;
    ASSERT_GE(visible.size(), 3u);
    EXPECT_TRUE(shown.Strip.ImageInfo(2)->LoadFailed);
    EXPECT_GT(shown.Strip.ImageOriginalWidth(0), 0);
    for (int i = visible.back() + 20; i < shown.Strip.ImageCount(); ++i)
      EXPECT_EQ(shown.Strip.ImageInfo(i)->image, nullptr) << i;
  }
  for (const std::string& p : photos)
    if (p != damaged) SpoilKeepingTime(p);
  TShownStrip shown;
  open(shown.Strip);
  for (int i : visible)
    if (i != 2) EXPECT_NE(shown.Strip.ImageInfo(i)->image, nullptr) << i;
}

}  // namespace
