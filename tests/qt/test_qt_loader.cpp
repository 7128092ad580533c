// A strip filled from a folder by the loader: list order, progress, cancel, the strip freed
// while it still appends, batches, the photo's size, failures kept, the Qt conventions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidget>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_settings.h"
#include "common/pw_gui_environment.h"
#include "common/pw_jpeg_fixtures.h"
#include "io/pw_iosettings.h"
#include "platform/pw_controls_qt.h"
#include "platform/pw_system.h"
#include "platform/testsupport/pw_testhooks.h"
#include "qt/qt.h"
#include "platform/temp_folder.h"
#include "qt_loader_test_util.h"

namespace {

using namespace pwtest;

TEST(FolderLoader, AppendsEveryPhotoInListOrderAndReportsFailures) {
  TempFolder folder;
  std::vector<std::string> photos = WritePhotos(folder, 12);
  // A damaged photo in the middle is reported and left out; a text file is not listed.
  const std::string damaged = folder.File("IMG_006b.jpg", "not a jpeg at all");
  folder.File("notes.txt", "text");
  TPixwellMView strip(nullptr);
  TPWQtFolderLoader loader;
  TRecord r;
  Record(loader, r);
  ASSERT_TRUE(loader.StartFolder(&strip, QString::fromStdString(folder.Path())));
  EXPECT_TRUE(loader.Running());
  EXPECT_EQ(loader.Total(), 13);
  ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
  EXPECT_EQ(r.Finished, std::vector<bool>{true});
  EXPECT_FALSE(loader.Running());
  EXPECT_EQ(r.Appended, photos);
  ASSERT_EQ(strip.ImageCount(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(strip.ImageFileName(i), photos[static_cast<size_t>(i)]);
  EXPECT_EQ(r.Failed, std::vector<std::string>{damaged});
  ASSERT_EQ(r.Progress.size(), 13u);
  EXPECT_EQ(r.Progress.back(), 13);
}

TEST(FolderLoader, CancelReturnsAtOnceAndNothingIsAppendedAfterIt) {
  TempFolder folder;
  std::vector<std::string> photos = WritePhotos(folder, 40, 400);
  TPixwellMView strip(nullptr);
  TPWQtFolderLoader loader;
  TRecord r;
  Record(loader, r);
  QObject::connect(&loader, &TPWQtFolderLoader::entryAppended, [&](int index, const QString&) {
    if (index == 1) {
      // Cancel neither waits for the decodes in flight nor needs the event loop to end.
      loader.Cancel();
      EXPECT_FALSE(loader.Running());
      EXPECT_EQ(r.Finished, std::vector<bool>{false});
    }
  });
  ASSERT_TRUE(loader.Start(&strip, photos));
  ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
  EXPECT_EQ(r.Finished, std::vector<bool>{false});
  EXPECT_FALSE(loader.Running());
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(strip.ImageCount(), 2);
  // The loader starts again from scratch.
  ASSERT_TRUE(loader.Start(&strip, {photos[0], photos[1], photos[2]}));
  ASSERT_TRUE(RunUntil([&] { return r.Finished.size() == 2; }));
  EXPECT_TRUE(r.Finished.back());
  EXPECT_EQ(strip.ImageCount(), 5);
}

// The strip freed by the program while the loader still appends: the loading ends and the
// freed strip is never touched (AddressSanitizer checks that).
TEST(FolderLoader, StripFreedWhileAppendingStopsTheLoading) {
  TempFolder folder;
  std::vector<std::string> photos = WritePhotos(folder, 30, 300);
  auto* strip = new TPixwellMView(nullptr);
  TPWQtFolderLoader loader;
  TRecord r;
  Record(loader, r);
  QObject::connect(&loader, &TPWQtFolderLoader::entryAppended, [&](int index, const QString&) {
    if (index == 2) {
      delete strip;
      strip = nullptr;
    }
  });
  ASSERT_TRUE(loader.Start(strip, photos));
  ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
  EXPECT_EQ(r.Finished, std::vector<bool>{false});
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(r.Appended.size(), 3u);
  EXPECT_EQ(strip, nullptr);
}

// The loader deleted with decodes in flight, and one of a strip embedded in a widget that is
// deleted first.
TEST(FolderLoader, DeletedWhileLoading) {
  TempFolder folder;
  std::vector<std::string> photos = WritePhotos(folder, 20, 300);
  TPixwellMView strip(nullptr);
  {
    TPWQtFolderLoader loader;
    ASSERT_TRUE(loader.Start(&strip, photos));
    RunUntil([&] { return strip.ImageCount() > 0; });
  }
  const int count = strip.ImageCount();
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(strip.ImageCount(), count);
  EXPECT_FALSE(TPWQtFolderLoader().Start(nullptr, photos));
}

// A strip whose store cannot be written (its temporary folder lies below a plain file) gets no
// empty entry: the file is reported with the store's reason and the loading ends, as the demo
// window's load does.
TEST(FolderLoader, AThumbnailTheStripCannotStoreIsReportedAndEndsTheLoading) {
  TempFolder folder;
  std::vector<std::string> photos = WritePhotos(folder, 6);
  const std::string plain = folder.File("plain");
  struct TTempPath {
    std::string saved = PWGlobalSettings().TempPath;
    ~TTempPath() { PWGlobalSettings().TempPath = saved; }
  } restore;
  PWGlobalSettings().TempPath = plain + "/sub";
  TPixwellMView strip(nullptr);
  TPWQtFolderLoader loader;
  TRecord r;
  Record(loader, r);
  std::vector<std::string> reasons;
  QObject::connect(&loader, &TPWQtFolderLoader::fileFailed,
                   [&](const QString&, const QString& why) { reasons.push_back(why.toStdString()); });
  ASSERT_TRUE(loader.Start(&strip, photos));
  ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(r.Finished, std::vector<bool>{false});
  EXPECT_FALSE(loader.Running());
  EXPECT_EQ(r.Failed, std::vector<std::string>{photos[0]});
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_NE(reasons[0].find("Unable to create " + plain + "/sub/ILIST-"), std::string::npos)
      << reasons[0];
  EXPECT_TRUE(r.Appended.empty());
  EXPECT_EQ(strip.ImageCount(), 0);
  EXPECT_EQ(r.Progress, std::vector<int>{1});
}

// The program deletes the loader (plain delete) inside a handler of each of its signals; nothing
// of the freed loader is touched afterwards (AddressSanitizer checks that) and the strip keeps
// what was appended before.
TEST(FolderLoader, DeletedInsideEachOfItsHandlers) {
  TempFolder folder;
  std::vector<std::string> photos = WritePhotos(folder, 8, 200);
  const std::string damaged = folder.File("IMG_000.jpg", "not a jpeg at all");
  std::vector<std::string> withDamaged = photos;
  withDamaged.insert(withDamaged.begin() + 1, damaged);
  const TKillRow rows[] = {
      {"started",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::started, kill);
         EXPECT_TRUE(l->Start(s, photos));
       }},
      {"entryAppended",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::entryAppended, kill);
         l->Start(s, photos);
       }},
      {"fileFailed",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::fileFailed, kill);
         l->Start(s, withDamaged);
       }},
      {"progress",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::progress, [kill](int done, int) {
           if (done == 3) kill();
         });
         l->Start(s, photos);
       }},
      {"finished after the last file",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::finished, kill);
         l->Start(s, {photos[0], photos[1]});
       }},
      {"finished of Cancel",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::finished, kill);
         QObject::connect(l, &TPWQtFolderLoader::entryAppended, [l](int index, const QString&) {
           if (index == 1) l->Cancel();
         });
         l->Start(s, photos);
       }},
      {"finished of a new Start",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         l->Start(s, photos);
         QObject::connect(l, &TPWQtFolderLoader::finished, kill);
         EXPECT_FALSE(l->Start(s, photos));  // the handler deleted it: nothing more starts
       }},
      {"the strip's OnImageAdded while the thumbnail is appended",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         s->OnImageAdded = [kill](TObject*, int) { kill(); };
         l->Start(s, photos);
       }},
      {"finished of the strip freed",
       [&](TPWQtFolderLoader* l, TPixwellMView*& s, std::function<void()> kill) {
         QObject::connect(l, &TPWQtFolderLoader::finished, kill);
         QObject::connect(l, &TPWQtFolderLoader::entryAppended, [&s](int index, const QString&) {
           if (index == 1) {
             delete s;
             s = nullptr;
           }
         });
         l->Start(s, photos);
       }},
  };
  RunKillRows(rows, {}, [](TPixwellMView* strip) {
    for (int i = 0; i < strip->ImageCount(); ++i)
      EXPECT_GT(strip->ImageWidth(i), 0) << strip->ImageFileName(i);
  });
}

// The worker queues what it decoded instead of waiting for each append: one turn of the event
// loop appends several entries (a marker posted at the first append runs after them).
TEST(FolderLoader, OneTurnAppendsABatch) {
  TempFolder folder;
  std::vector<std::string> photos = WritePhotos(folder, 20, 32);
  TPixwellMView strip(nullptr);
  TPWQtFolderLoader loader;
  EXPECT_EQ(loader.Threads(), ProcessorCount());
  TRecord r;
  Record(loader, r);
  int afterFirst = -1, afterSecond = -1;
  QObject::connect(&loader, &TPWQtFolderLoader::entryAppended, [&](int index, const QString&) {
    if (index == 0) QTimer::singleShot(0, [&] { afterFirst = strip.ImageCount(); });
    if (index == 1) QTimer::singleShot(0, [&] { afterSecond = strip.ImageCount(); });
  });
  ASSERT_TRUE(loader.Start(&strip, photos));
  // The decodes finish while the user-interface thread is busy elsewhere.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty() && afterSecond >= 0; }));
  // The first entry has a turn of its own, so that it is painted at once; the next turn
  // appends what waits behind it.
  EXPECT_EQ(afterFirst, 1);
  EXPECT_GT(afterSecond, 2);
  EXPECT_EQ(r.Appended, photos);
  EXPECT_EQ(r.Progress.size(), 20u);
}

// A photo's entry reports its full size, upright when the conventions turn it.
TEST(FolderLoader, EntriesKnowThePhotosSize) {
  struct TRow {
    int Width, Height, Orientation;
    bool Conventions;
    int ShownWidth, ShownHeight;
  } rows[] = {
      {1200, 1800, 0, false, 1200, 1800},
      {1800, 1200, 6, false, 1800, 1200},
      {1800, 1200, 6, true, 1200, 1800},
      {640, 480, 3, true, 640, 480},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.Width) + "x" + std::to_string(row.Height) + " o" +
                 std::to_string(row.Orientation) + (row.Conventions ? " qt" : ""));
    TempFolder folder;
    pwtest::TJpegFixtureOptions o;
    o.Width = row.Width;
    o.Height = row.Height;
    if (row.Orientation) {
      pwtest::TExifOptions e;
      e.Orientation = row.Orientation;
      o.Markers.push_back(pwtest::ExifMarker(e));
    }
    const std::string file = folder.Path() + "photo.jpg";
    ASSERT_TRUE(pwtest::WriteJpegFile(file, o));
    PWQtUseQtConventions(row.Conventions);
    TPixwellMView strip(nullptr);
    TPWQtFolderLoader loader;
    TRecord r;
    Record(loader, r);
    ASSERT_TRUE(loader.Start(&strip, {file}));
    ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
    PWQtUseQtConventions(false);
    ASSERT_EQ(strip.ImageCount(), 1);
    EXPECT_EQ(strip.ImageFileName(0), file);
    EXPECT_EQ(strip.ImageOriginalWidth(0), row.ShownWidth);
    EXPECT_EQ(strip.ImageOriginalHeight(0), row.ShownHeight);
    // The thumbnail itself is turned the same way.
    EXPECT_EQ(strip.ImageWidth(0) < strip.ImageHeight(0), row.ShownWidth < row.ShownHeight);
  }
}

// Every file that gives no thumbnail is reported with its reason, a vanished one too; on
// request each keeps a placeholder entry in its place.
TEST(FolderLoader, FailuresAreReportedAndMayKeepAPlaceholder) {
  TempFolder folder;
  std::vector<std::string> photos = WritePhotos(folder, 3);
  const std::string damaged = folder.File("IMG_002b.jpg", "not a jpeg at all");
  const std::string missing = folder.Path() + "IMG_gone.jpg";
  const std::vector<std::string> files{photos[0], missing, photos[1], damaged, photos[2]};
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "placeholders" : "left out");
    TPixwellMView strip(nullptr);
    TPWQtFolderLoader loader;
    EXPECT_FALSE(loader.KeepFailedEntries());
    loader.SetKeepFailedEntries(keep);
    TRecord r;
    Record(loader, r);
    std::vector<std::string> reasons;
    QObject::connect(&loader, &TPWQtFolderLoader::fileFailed,
                     [&](const QString&, const QString& why) { reasons.push_back(why.toStdString()); });
    ASSERT_TRUE(loader.Start(&strip, files));
    ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
    EXPECT_EQ(r.Finished, std::vector<bool>{true});
    EXPECT_EQ(r.Failed, (std::vector<std::string>{missing, damaged}));
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_EQ(reasons[0], "File not found: " + missing);
    EXPECT_FALSE(reasons[1].empty());
    EXPECT_EQ(r.Progress.back(), 5);
    const std::vector<std::string> entries = keep ? files : photos;
    EXPECT_EQ(r.Appended, entries);
    ASSERT_EQ(strip.ImageCount(), static_cast<int>(entries.size()));
    for (int i = 0; i < strip.ImageCount(); ++i)
      EXPECT_EQ(strip.ImageFileName(i), entries[static_cast<size_t>(i)]);
    if (keep) {
      EXPECT_EQ(strip.ImageInfoText(1), reasons[0]);
      EXPECT_EQ(strip.ImageInfoText(3), reasons[1]);
    }
  }
}

// In a program's widget, a failed file's placeholder is drawn with a warning sign and tells its
// reason as the tooltip over it; a photo's entry has neither.
TEST(FolderLoader, AFailedPlaceholderShowsAWarningAndItsReason) {
  TempFolder folder;
  std::vector<std::string> photos = WritePhotos(folder, 1);
  const std::string damaged = folder.File("IMG_002b.jpg", "not a jpeg at all");
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  layout->setContentsMargins(0, 0, 0, 0);
  TPixwellMView strip(nullptr);
  strip.SetGridWidth(0);
  layout->addWidget(PWQtEmbed(&strip, &host));
  host.resize(600, 200);
  host.show();
  TPWQtFolderLoader loader;
  loader.SetKeepFailedEntries(true);
  TRecord r;
  Record(loader, r);
  QString reason;
  QObject::connect(&loader, &TPWQtFolderLoader::fileFailed, [&](const QString&, const QString& why) { reason = why; });
  ASSERT_TRUE(loader.Start(&strip, {photos[0], damaged}));
  ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
  ASSERT_EQ(strip.ImageCount(), 2);
  ASSERT_FALSE(reason.isEmpty());
  strip.Invalidate();
  QApplication::processEvents();

  TGrabbedImage shot;
  ASSERT_TRUE(GrabControl(&strip, shot, true));
  const TPoint cell = strip.ThumbSizeInfo(itsCell, false);
  const auto amberIn = [&](int idx) {
    int n = 0;
    const int x0 = strip.ImageX(idx) - strip.ViewX(), y0 = strip.ImageY(idx) - strip.ViewY();
    for (int y = std::max(0, y0); y < std::min(shot.Height, y0 + cell.Y); ++y)
      for (int x = std::max(0, x0); x < std::min(shot.Width, x0 + cell.X); ++x)
        n += shot.Pixel(x, y) == RGBToColor(0xF5, 0xB4, 0x00);
    return n;
  };
  EXPECT_EQ(amberIn(0), 0);
  EXPECT_GT(amberIn(1), cell.X * cell.Y / 100);

  QWidget* client = PWClientWidgetOf(&strip);
  ASSERT_NE(client, nullptr);
  const double ratio = client->devicePixelRatioF();
  const auto tipAt = [&](int idx) {
    QToolTip::hideText();
    const QPoint at((strip.ImageX(idx) - strip.ViewX() + cell.X / 2) / ratio,
                    (strip.ImageY(idx) - strip.ViewY() + cell.Y / 2) / ratio);
    QHelpEvent help(QEvent::ToolTip, at, client->mapToGlobal(at));
    QApplication::sendEvent(client, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tipAt(0), QString());  // first: a tip once shown fades out only after a while
  EXPECT_EQ(tipAt(1), reason);
  QToolTip::hideText();
}

class TWheelView : public TPixwellView {
public:
  using TPixwellView::TPixwellView;
  using TPixwellView::MouseWheelHandling;
};

// One switch: orientation for the loader and the view's loads, new entries unselected, wheel
// up zooming in on an embedded view; off again, every control keeps its own rule.
TEST(QtConventions, OneSwitchForOrientationSelectionAndWheel) {
  struct TRow {
    bool On;
    bool Selected;  // the loader's new entries are selected
    bool ZoomsIn;   // wheel up on the embedded view
  } rows[] = {{false, true, false}, {true, false, true}};
  TempFolder folder;
  std::vector<std::string> photos = WritePhotos(folder, 3);
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.On ? "Qt conventions" : "the controls' rules");
    PWQtUseQtConventions(row.On);
    EXPECT_EQ(PWIOSettings().IOParamDefaults.EnableAdjustOrientation, row.On);
    TPixwellMView strip(nullptr);
    TPWQtFolderLoader loader;
    TRecord r;
    Record(loader, r);
    ASSERT_TRUE(loader.Start(&strip, photos));
    ASSERT_TRUE(RunUntil([&] { return !r.Finished.empty(); }));
    ASSERT_EQ(strip.ImageCount(), 3);
    EXPECT_EQ(strip.IsSelected(2), row.Selected);
    EXPECT_EQ(strip.MultiSelectionOptions() & pwmoDontSelectOnAdd, 0);  // the program's own flag
    QWidget host;
    auto* view = new TWheelView(nullptr);
    ASSERT_NE(PWQtEmbed(view, &host), nullptr);
    view->SetZoom(100);
    view->MouseWheelHandling(0, 120, TPoint{0, 0});
    EXPECT_EQ(view->Zoom() > 100, row.ZoomsIn) << view->Zoom();
    delete view;
    // A view that is not embedded keeps the view's rule.
    TWheelView plain(nullptr);
    plain.SetZoom(100);
    plain.MouseWheelHandling(0, 120, TPoint{0, 0});
    EXPECT_LT(plain.Zoom(), 100);
  }
  PWQtUseQtConventions(false);
}

}  // namespace
