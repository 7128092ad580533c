// A photo browser: the folder tree on the left, Pixwell's view above its thumbnail strip on the
// right, a progress bar in the status bar while a folder loads.
//
//   pixwell-qt-browser [--cache] [--on-demand] [--folder DIR [--expect-count N]] [--help]
//
// --cache keeps the thumbnails in the desktop's thumbnail cache, so a folder opened again (by
// this program or a file manager) shows at once. --on-demand puts every photo's name into the
// strip at once and makes only the thumbnails scrolled into view: a folder of any size is
// usable as soon as it is listed. With --folder the program opens DIR at once; with
// --expect-count too it runs scripted: once the folder is loaded (on demand: every name listed
// and the thumbnails in view drawn) it shows the first photo, prints the strip's entry count and
// exits with 0 when the strip holds N entries (1 otherwise).
#include <QApplication>
#include <QFileSystemModel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <pixwell/qt.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <memory>

namespace {

class TBrowser : public QMainWindow {
public:
  TBrowser() {
    auto* splitter = new QSplitter(this);
    setCentralWidget(splitter);

    fModel = new QFileSystemModel(this);
    fModel->setRootPath("/");
    fModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    fTree = new QTreeView(splitter);
    fTree->setModel(fModel);
    for (int column = 1; column < fModel->columnCount(); ++column) fTree->hideColumn(column);
    connect(fTree, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { OpenFolder(fModel->filePath(index)); });

    // The view above the strip, both Pixwell controls placed in a widget of ours.
    auto* right = new QWidget(splitter);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(PWQtEmbed(fView.get(), right), 3);
    fStrip->SetGridWidth(0);  // one row of thumbnails
    fStrip->SetThumbWidth(120);
    fStrip->SetThumbHeight(90);
    // The strip's size hints keep its row of thumbnails and the scroll bar below it.
    column->addWidget(PWQtEmbed(fStrip.get(), right), 1);
    splitter->setStretchFactor(1, 1);

    // Clicking a thumbnail shows its photo fitted in the view.
    connect(&fStripEvents, &TPWQtMViewEvents::imageSelected, this, &TBrowser::ShowPhoto);

    fProgress = new QProgressBar;
    fProgress->hide();
    statusBar()->addPermanentWidget(fProgress);
    connect(&fLoader, &TPWQtFolderLoader::started, this, [this](int total) {
      fProgress->setRange(0, total);
      fProgress->setValue(0);
      fProgress->show();
    });
    connect(&fLoader, &TPWQtFolderLoader::progress, fProgress, &QProgressBar::setValue);
    connect(&fLoader, &TPWQtFolderLoader::finished, this, [this](bool) { fProgress->hide(); });
    connect(&fLoader, &TPWQtFolderLoader::fileFailed, this,
            [this](const QString& file, const QString& reason) {
              statusBar()->showMessage(file + ": " + reason);
            });
    resize(1000, 700);
  }

  // Thumbnails from and into the desktop's cache (~/.cache/thumbnails): the loader writes the
  // ones it makes on its decode threads, and finds those a file manager made.
  void UseCache() {
    fCache = std::make_unique<TPWThumbnailCache>();
    fLoader.SetCache(fCache.get());
  }
  // Every name at once, thumbnails only for what is in view, and a screen's worth beyond it so
  // that scrolling on finds them made.
  void UseOnDemand() {
    fLoader.SetOnDemand(true);
    fStrip->SetLookAhead(16);
  }

  void OpenFolder(const QString& folder) {
    fStrip->Clear();
    fLoader.StartFolder(fStrip.get(), folder);
    statusBar()->showMessage(folder);
  }

  void ShowPhoto(int index) {
    if (index < 0 || index >= fStrip->ImageCount()) return;
    const std::string file = fStrip->ImageFileName(index);
    try {
      if (!fView->IO()->LoadFromFile(file, true))
        statusBar()->showMessage(QString::fromStdString(file + ": " + fView->IO()->LastError()));
    } catch (const std::exception& e) {  // the file vanished or cannot be opened
      statusBar()->showMessage(QString::fromStdString(file + ": " + e.what()));
    }
    fView->Fit();
  }

  // Whether every entry in the strip's view has its thumbnail (or the strip found its file
  // unreadable: it then keeps its placeholder).
  bool VisibleDrawn() const {
    bool seen = false;
    for (int i = 0; i < fStrip->ImageCount(); ++i) {
      const bool visible = fStrip->GetImageVisibility(i) > 0;
      if (!visible && seen) break;  // the cells in view are one run of the list
      if (!visible) continue;
      seen = true;
      const TPWImageInfo* e = fStrip->ImageInfo(i);
      if (!e->image && !e->LoadFailed) return false;
    }
    return true;
  }

  TPixwellMView* Strip() const { return fStrip.get(); }
  TPixwellView* View() const { return fView.get(); }
  TPWQtFolderLoader& Loader() { return fLoader; }

private:
  // Declared before the widgets that hold their windows; either may go first.
  std::unique_ptr<TPixwellView> fView = std::make_unique<TPixwellView>(nullptr);
  std::unique_ptr<TPixwellMView> fStrip = std::make_unique<TPixwellMView>(nullptr);
  TPWQtMViewEvents fStripEvents{fStrip.get()};
  // Declared before the loader, which uses it until it is freed.
  std::unique_ptr<TPWThumbnailCache> fCache;
  TPWQtFolderLoader fLoader;
  QFileSystemModel* fModel = nullptr;
  QTreeView* fTree = nullptr;
  QProgressBar* fProgress = nullptr;
};

constexpr const char* kUsage =
    "Usage: pixwell-qt-browser [--cache] [--on-demand] [--folder DIR [--expect-count N]] [--help]\n"
    "A photo browser: the folder tree, Pixwell's view above its thumbnail strip.\n"
    "\n"
    "  --cache             read and write the thumbnails in the desktop's thumbnail cache\n"
    "                      ($XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails), shared with\n"
    "                      the file managers: a folder opened again shows without decoding\n"
    "  --on-demand         put every photo's name into the strip at once and make only the\n"
    "                      thumbnails in view (and a few beyond): for folders of any size\n"
    "  --folder DIR        open DIR at once\n"
    "  --expect-count N    with --folder: once DIR is loaded, show its first photo, print the\n"
    "                      strip's entry count and exit with 0 when it holds N entries; with\n"
    "                      --on-demand \"loaded\" means all N names listed into the strip and\n"
    "                      the thumbnails in view drawn\n"
    "  -h, --help          print these options and exit\n";

}  // namespace

int main(int argc, char** argv) {
  // Before QApplication: printing the options needs no display.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  QApplication app(argc, argv);
  // Photos upright, new thumbnails left unselected (the strip stays where the user scrolled),
  // wheel up zooming in: before the first control is made.
  PWQtUseQtConventions();
  QString folder;
  int expected = -1;
  bool cache = false, onDemand = false;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--cache") cache = true;
    if (args[i] == "--on-demand") onDemand = true;
    if (i + 1 >= args.size()) continue;
    if (args[i] == "--folder") folder = args[i + 1];
    if (args[i] == "--expect-count") expected = args[i + 1].toInt();
  }
  TBrowser browser;
  if (cache) browser.UseCache();
  if (onDemand) browser.UseOnDemand();
  browser.show();
  if (!folder.isEmpty()) browser.OpenFolder(folder);
  if (expected >= 0) {
    auto report = [&](bool completed) {
      browser.ShowPhoto(0);
      const int count = browser.Strip()->ImageCount();
      std::printf("entries: %d\nshown: %dx%d\n", count, browser.View()->PWBitmap()->Width(),
                  browser.View()->PWBitmap()->Height());
      app.exit(completed && count == expected ? 0 : 1);
    };
    // On demand the thumbnails are made as the strip draws: the count is there when the loader
    // ends, the pictures in view a moment later.
    auto* settle = new QTimer(&app);
    settle->setInterval(10);
    QObject::connect(settle, &QTimer::timeout, &app, [&, settle, report]() {
      if (!browser.VisibleDrawn()) return;
      settle->stop();
      report(true);
    });
    QObject::connect(&browser.Loader(), &TPWQtFolderLoader::finished, &app,
                     [&, settle, report](bool completed) {
                       if (completed && browser.Loader().OnDemand())
                         settle->start();
                       else
                         report(completed);
                     });
  }
  return app.exec();
}
