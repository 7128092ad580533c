// A photo browser: the folder tree on the left, Pixwell's view above its thumbnail strip on the
// right, a progress bar in the status bar while a folder loads.
//
//   pixwell-qt-browser [--folder DIR [--expect-count N]] [--help]
//
// With --folder the program opens DIR at once; with --expect-count too it runs scripted: once
// the folder is loaded it shows the first photo, prints the strip's entry count and exits with
// 0 when the strip holds N entries (1 otherwise).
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
    resize(1000, 700);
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

  TPixwellMView* Strip() const { return fStrip.get(); }
  TPixwellView* View() const { return fView.get(); }
  TPWQtFolderLoader& Loader() { return fLoader; }

private:
  // Declared before the widgets that hold their windows; either may go first.
  std::unique_ptr<TPixwellView> fView = std::make_unique<TPixwellView>(nullptr);
  std::unique_ptr<TPixwellMView> fStrip = std::make_unique<TPixwellMView>(nullptr);
  TPWQtMViewEvents fStripEvents{fStrip.get()};
  TPWQtFolderLoader fLoader;
  QFileSystemModel* fModel = nullptr;
  QTreeView* fTree = nullptr;
  QProgressBar* fProgress = nullptr;
};

constexpr const char* kUsage =
    "Usage: pixwell-qt-browser [--folder DIR [--expect-count N]] [--help]\n"
    "A photo browser: the folder tree, Pixwell's view above its thumbnail strip.\n"
    "\n"
    "  --folder DIR        open DIR at once\n"
    "  --expect-count N    with --folder: once DIR is loaded, show its first photo, print the\n"
    "                      strip's entry count and exit with 0 when it holds N entries\n"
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
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--folder") folder = args[i + 1];
    if (args[i] == "--expect-count") expected = args[i + 1].toInt();
  }
  TBrowser browser;
  browser.show();
  if (!folder.isEmpty()) browser.OpenFolder(folder);
  if (expected >= 0) {
    QObject::connect(&browser.Loader(), &TPWQtFolderLoader::finished, &app, [&](bool completed) {
      browser.ShowPhoto(0);
      const int count = browser.Strip()->ImageCount();
      std::printf("entries: %d\nshown: %dx%d\n", count, browser.View()->PWBitmap()->Width(),
                  browser.View()->PWBitmap()->Height());
      app.exit(completed && count == expected ? 0 : 1);
    });
  }
  return app.exec();
}
