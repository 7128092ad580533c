// The strip as a Qt list model: rows in step with the strip, the roles, a sorting proxy, and
// either side freed first.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

#include <memory>
#include <string>
#include <vector>

#include "common/pw_gui_environment.h"
#include "common/pw_jpeg_fixtures.h"
#include "platform/temp_folder.h"
#include "qt/qt.h"

namespace {

// The model's display names, row by row.
std::vector<std::string> Names(const QAbstractItemModel& Model) {
  // Takes the base class so that the strip's model and a sorting proxy go through the same
  // reading; data() without a role asks for Qt::DisplayRole.
  std::vector<std::string> names;
  for (int r = 0; r < Model.rowCount(); ++r) names.push_back(Model.index(r, 0).data().toString().toStdString());
  return names;
}

// The entry has pixels of its own, so it is no placeholder. The name is set only after the append,
// so a row is announced before it has its name and the name arrives as a later change.
int AppendNamed(TPixwellMView& Strip, const std::string& Path, int Width = 40, int Height = 30) {
  const int idx = Strip.AppendImage(Width, Height, pw24RGB);
  Strip.SetImageFileName(idx, Path);
  return idx;
}

// Several turns rather than one, so that what a handler posts during one turn can still run in the
// next.
void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

TEST(StripModel, RowsFollowAppendInsertDeleteAndClear) {
  TPixwellMView strip(nullptr);
  AppendNamed(strip, "/p/b.jpg");  // an entry before the model: it is a row from the start
  TPWQtStripModel model(&strip);
  // The tester checks the model at every signal and aborts the program on a broken rule, so it has
  // to be attached before the changes begin.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The spies start after b.jpg went in, so they count only the three insertions that follow.
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  AppendNamed(strip, "/p/d.jpg");
  // Inserting at the front shifts the rows behind it: b, d becomes a, b, d, and the next append
  // makes it a, b, d, c.
  const int at = strip.InsertImage(0, 20, 20, pw24RGB);
  strip.SetImageFileName(at, "/p/a.jpg");
  AppendNamed(strip, "/p/c.jpg");
  // Checked before the event loop runs: insertions are announced at once, one signal for each,
  // while the names may come later.
  EXPECT_EQ(inserted.count(), 3);
  // The names set after each append reach views once the event loop runs.
  Settle();
  // Only a lower bound, since several name changes may share one signal.
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"a.jpg", "b.jpg", "d.jpg", "c.jpg"}));

  // Row 1 is b.jpg. The removal, like an insertion, has to be visible without a turn of the event
  // loop.
  strip.DeleteImage(1);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"a.jpg", "d.jpg", "c.jpg"}));

  strip.Clear();
  EXPECT_EQ(model.rowCount(), 0);
  // Entry numbers start from 0 again after Clear, so a row kept from before would show up here as
  // a wrong name or count.
  AppendNamed(strip, "/p/e.jpg");
  Settle();
  EXPECT_EQ(Names(model), (std::vector<std::string>{"e.jpg"}));
}

TEST(StripModel, RolesGiveNamePathThumbnailSizeAndFailure) {
  TPixwellMView strip(nullptr);
  TPWQtStripModel model(&strip);
  const int photo = AppendNamed(strip, "/photos/IMG_1.jpg", 48, 32);
  // The original size differs in shape from the 48 x 32 thumbnail, so the role cannot be answered
  // from the thumbnail's pixels.
  strip.SetImageOriginalWidth(photo, 1200);
  strip.SetImageOriginalHeight(photo, 1800);
  const int failed = strip.AppendImage();  // a placeholder, as the loader keeps for a failure
  strip.SetImageFileName(failed, "/photos/gone.jpg");
  strip.SetImageInfoText(failed, "File not found");
  Settle();

  // These indexes stay usable to the end of the test because no row is inserted or removed from
  // here on.
  const QModelIndex p = model.index(photo), f = model.index(failed);
  EXPECT_EQ(p.data(Qt::DisplayRole).toString(), "IMG_1.jpg");
  EXPECT_EQ(p.data(Qt::ToolTipRole).toString(), "/photos/IMG_1.jpg");
  EXPECT_EQ(p.data(TPWQtStripModel::FileNameRole).toString(), "/photos/IMG_1.jpg");
  EXPECT_EQ(p.data(TPWQtStripModel::OriginalSizeRole).toSize(), QSize(1200, 1800));
  EXPECT_TRUE(p.data(TPWQtStripModel::FailureReasonRole).toString().isEmpty());
  EXPECT_FALSE(p.data(TPWQtStripModel::PlaceholderRole).toBool());
  const QImage thumb = p.data(Qt::DecorationRole).value<QImage>();
  EXPECT_EQ(thumb.size(), QSize(48, 32));
  // A second ask is served from the cache: the same pixels.
  EXPECT_EQ(p.data(Qt::DecorationRole).value<QImage>().cacheKey(), thumb.cacheKey());

  EXPECT_EQ(f.data(Qt::DisplayRole).toString(), "gone.jpg");
  EXPECT_EQ(f.data(TPWQtStripModel::FailureReasonRole).toString(), "File not found");
  EXPECT_TRUE(f.data(TPWQtStripModel::PlaceholderRole).toBool());
  EXPECT_TRUE(f.data(Qt::ToolTipRole).toString().contains("File not found"));
  // An entry without pixels gives an invalid variant, not an empty image.
  EXPECT_FALSE(f.data(Qt::DecorationRole).isValid());

  // A new picture for the entry is fetched again.
  TPWBitmap bigger(64, 64, pw24RGB);
  ASSERT_TRUE(strip.SetImage(photo, &bigger));
  // The 48 x 32 image was cached by the asks above; EntryChanged comes before the next ask, which
  // must then give 64 x 64.
  model.EntryChanged(photo);
  EXPECT_EQ(p.data(Qt::DecorationRole).value<QImage>().size(), QSize(64, 64));
}

TEST(StripModel, AProxySortsByName) {
  TPixwellMView strip(nullptr);
  TPWQtStripModel model(&strip);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  // Sorting is requested while the model is still empty and rows come in before their names, so
  // the order depends on the proxy sorting again when dataChanged reports a name.
  proxy.setDynamicSortFilter(true);
  proxy.sort(0);
  for (const char* n : {"/x/c.png", "/x/a.png", "/x/b.png"}) AppendNamed(strip, n);
  Settle();
  EXPECT_EQ(Names(proxy), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
  proxy.setFilterFixedString("b");
  EXPECT_EQ(Names(proxy), (std::vector<std::string>{"b.png"}));
}

TEST(StripModel, TheStripFreedFirstEmptiesTheModel) {
  // Held by pointer so that the strip can be destroyed while the model and its tester are still
  // alive.
  auto strip = std::make_unique<TPixwellMView>(nullptr);
  AppendNamed(*strip, "/p/a.jpg");
  TPWQtStripModel model(strip.get());
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy gone(&model, &TPWQtStripModel::controlDestroyed);
  strip.reset();
  EXPECT_EQ(gone.count(), 1);
  EXPECT_EQ(model.MView(), nullptr);
  EXPECT_EQ(model.rowCount(), 0);
  // Gives anything still queued for the model its turn now that the strip is gone.
  Settle();
}

TEST(StripModel, TheModelFreedFirstLeavesTheProgramsHandlers) {
  TPixwellMView strip(nullptr);
  int created = 0, destroyed = 0, selections = 0;
  // The program's handlers are set before either adaptor is attached, so the counts show whether
  // the adaptors pass the events on and leave the handlers in place.
  strip.OnCreateImage = [&](TObject*, int) { ++created; };
  strip.OnDestroyImage = [&](TObject*, int) { ++destroyed; };
  TPWQtMViewEvents events(&strip);  // both adaptors on the same strip
  QObject::connect(&events, &TPWQtMViewEvents::selectionChanged, [&] { ++selections; });
  {
    // The model is attached last and goes first, while the other adaptor stays on the strip.
    TPWQtStripModel model(&strip);
    AppendNamed(strip, "/p/a.jpg");
    EXPECT_EQ(model.rowCount(), 1);
  }
  AppendNamed(strip, "/p/b.jpg");
  strip.DeleteImage(0);
  Settle();
  // One append came during the model's life and one after it; both must have reached the program's
  // handler.
  EXPECT_EQ(created, 2);
  EXPECT_EQ(destroyed, 1);
  EXPECT_GE(selections, 1);
}

TEST(StripModel, ShowsWhatTheLoaderAppendsAndKeepsForFailures) {
  TempFolder folder;
  pwtest::TJpegFixtureOptions o;
  o.Width = 300;
  o.Height = 200;
  ASSERT_TRUE(pwtest::WriteJpegFile(folder.Path() + "b.jpg", o));
  ASSERT_TRUE(pwtest::WriteJpegFile(folder.Path() + "a.jpg", o));
  TPixwellMView strip(nullptr);
  TPWQtStripModel model(&strip);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.sort(0);
  TPWQtFolderLoader loader;
  // With this set the missing file becomes a row of its own instead of being left out.
  loader.SetKeepFailedEntries(true);
  bool finished = false;
  QObject::connect(&loader, &TPWQtFolderLoader::finished, [&](bool) { finished = true; });
  // Given in the order b, missing, a, so model rows 0 and 1 are b.jpg and missing.jpg while the
  // proxy shows a, b, missing.
  ASSERT_TRUE(loader.Start(&strip, {folder.Path() + "b.jpg", folder.Path() + "missing.jpg", folder.Path() + "a.jpg"}));
  // The clock bounds the wait at 60 seconds, so a loading that never finishes fails the assertion
  // instead of hanging the run.
  QElapsedTimer clock;
  clock.start();
  while (!finished && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(finished);
  Settle();

  EXPECT_EQ(Names(proxy), (std::vector<std::string>{"a.jpg", "b.jpg", "missing.jpg"}));
  EXPECT_EQ(model.index(0).data(TPWQtStripModel::OriginalSizeRole).toSize(), QSize(300, 200));
  EXPECT_FALSE(model.index(0).data(Qt::DecorationRole).value<QImage>().isNull());
  EXPECT_FALSE(model.index(1).data(TPWQtStripModel::FailureReasonRole).toString().isEmpty());
  EXPECT_TRUE(model.index(1).data(TPWQtStripModel::PlaceholderRole).toBool());
}

// An on-demand loading appends names in batches: the rows follow each batch, and still name the
// right entries when one before them goes.
TEST(StripModel, FollowsAnOnDemandLoadingBatchByBatch) {
  TPixwellMView strip(nullptr);
  TPWQtStripModel model(&strip);  // no model tester: it walks every row at each insertion
  constexpr int kCount = 20000;
  std::vector<std::string> names;
  for (int i = 0; i < kCount; ++i) names.push_back("/x/IMG_" + std::to_string(i) + ".jpg");
  TPWQtFolderLoader loader;
  loader.SetOnDemand(true);
  int batches = 0;
  QObject::connect(&loader, &TPWQtFolderLoader::progress, [&](int done, int) {
    ++batches;
    // The rows of a batch must be in the model before its progress signal is sent, without waiting
    // for another turn of the event loop.
    EXPECT_EQ(model.rowCount(), done);
  });
  bool finished = false;
  QObject::connect(&loader, &TPWQtFolderLoader::finished, [&](bool) { finished = true; });
  ASSERT_TRUE(loader.Start(&strip, names));
  QElapsedTimer clock;
  clock.start();
  while (!finished && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(finished);
  Settle();
  ASSERT_EQ(model.rowCount(), kCount);
  EXPECT_GT(batches, 0);
  EXPECT_EQ(model.index(0).data().toString(), "IMG_0.jpg");
  EXPECT_EQ(model.index(kCount - 1).data().toString(), QString("IMG_%1.jpg").arg(kCount - 1));
  // Every later entry moves down by one: row 0 becomes IMG_1 and the last row, 19998, names
  // IMG_19999.
  strip.DeleteImage(0);
  Settle();
  ASSERT_EQ(model.rowCount(), kCount - 1);
  EXPECT_EQ(model.index(0).data().toString(), "IMG_1.jpg");
  EXPECT_EQ(model.index(kCount - 2).data().toString(), QString("IMG_%1.jpg").arg(kCount - 1));
}
