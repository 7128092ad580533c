// The same photo browser in plain Qt: a QLabel for the large view above a QListView in icon
// mode over a QStandardItemModel; thumbnails are decoded at the strip's cell size by
// QImageReader::setScaledSize on QtConcurrent (the global thread pool) and appended to the model
// as each one is ready.
//
//   bench_qtbrowser_plain FOLDER [--stay]
//
// Times the folder's loading from the call that starts it to the list's first paint after its
// first entry and after its last one, prints the figures as one JSON line on stderr and exits
// (with --stay the window stays open).
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentMap>

#include "browser_bench.h"

namespace {

constexpr int kThumbWidth = 120;
constexpr int kThumbHeight = 90;

struct TThumb {
  QString FileName;
  QImage Image;
};

// The photo decoded straight to the box (JPEG's scaled decoding), aspect kept, at the screen's
// device pixel ratio.
TThumb MakeThumb(const QString& File, qreal Dpr) {
  QImageReader reader(File);
  const QSize box(qRound(kThumbWidth * Dpr), qRound(kThumbHeight * Dpr));
  const QSize full = reader.size();
  if (full.isValid()) reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo({1, 1}));
  QImage image = reader.read();
  image.setDevicePixelRatio(Dpr);
  return {QFileInfo(File).fileName(), std::move(image)};
}

}  // namespace

int main(int argc, char** argv) {
  qtbench::TBenchApplication app(argc, argv);
  bool stay = false;
  const QString folder = qtbench::FolderArgument("bench_qtbrowser_plain", &stay);
  if (folder.isEmpty()) return 2;

  QMainWindow window;
  auto* right = new QWidget(&window);
  window.setCentralWidget(right);
  auto* column = new QVBoxLayout(right);
  column->setContentsMargins(0, 0, 0, 0);
  auto* photo = new QLabel(right);
  photo->setAlignment(Qt::AlignCenter);
  photo->setMinimumSize(1, 1);
  column->addWidget(photo, 3);
  auto* model = new QStandardItemModel(&window);
  auto* list = new QListView(right);
  list->setViewMode(QListView::IconMode);
  list->setFlow(QListView::LeftToRight);
  list->setWrapping(false);  // one row of thumbnails
  list->setMovement(QListView::Static);
  list->setUniformItemSizes(true);
  list->setIconSize(QSize(kThumbWidth, kThumbHeight));
  list->setModel(model);
  list->setMinimumHeight(130);
  column->addWidget(list, 1);
  window.resize(1000, 700);

  QObject::connect(list, &QListView::clicked, &window, [&](const QModelIndex& index) {
    const QString file = QDir(folder).filePath(index.data(Qt::DisplayRole).toString());
    QImageReader reader(file);
    const QSize box = photo->size() * photo->devicePixelRatioF();
    if (reader.size().isValid()) reader.setScaledSize(reader.size().scaled(box, Qt::KeepAspectRatio));
    QImage image = reader.read();
    image.setDevicePixelRatio(photo->devicePixelRatioF());
    photo->setPixmap(QPixmap::fromImage(std::move(image)));
  });

  qtbench::TLoadClock clock("plain", stay, [&] { return model->rowCount(); },
                           [&] { return window.devicePixelRatioF(); });
  app.Clock = &clock;
  int total = 0;

  QFutureWatcher<TThumb> watcher;
  int handled = 0;
  QObject::connect(&watcher, &QFutureWatcherBase::resultReadyAt, &window, [&](int at) {
    TThumb thumb = watcher.resultAt(at);
    ++handled;
    if (!thumb.Image.isNull()) {
      auto* item = new QStandardItem(QIcon(QPixmap::fromImage(std::move(thumb.Image))), thumb.FileName);
      item->setEditable(false);
      model->appendRow(item);
      if (model->rowCount() == 1) clock.FirstEntryAdded();
    }
    if (handled == total) {
      clock.LastEntryAdded();
      list->viewport()->update();
    }
  });

  window.show();
  // The load starts once the window is up, as after a click.
  QTimer::singleShot(0, &window, [&] {
    clock.Watch(list->viewport());
    clock.Start();
    model->clear();
    // The same files as Pixwell's loader takes: image extensions, any case, sorted by name.
    QDir dir(folder);
    QStringList files = dir.entryList({"*.jpg", "*.jpeg", "*.jpe", "*.png", "*.bmp", "*.gif",
                                       "*.tif", "*.tiff", "*.webp"},
                                      QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (QString& file : files) file = dir.filePath(file);
    total = static_cast<int>(files.size());
    if (total == 0) {
      std::fprintf(stderr, "no photos in %s\n", qPrintable(folder));
      app.exit(1);
      return;
    }
    const qreal dpr = list->devicePixelRatioF();
    watcher.setFuture(QtConcurrent::mapped(QThreadPool::globalInstance(), files,
                                           [dpr](const QString& file) { return MakeThumb(file, dpr); }));
  });
  const int status = app.exec();
  app.Clock = nullptr;  // freed before the application
  watcher.cancel();
  watcher.waitForFinished();
  return status;
}
