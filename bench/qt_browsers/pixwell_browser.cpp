// A photo browser on Pixwell: its view above its thumbnail strip, filled by TPWQtFolderLoader.
//
//   bench_qtbrowser_pixwell FOLDER [--stay]
//
// Times the folder's loading from the call that starts it to the strip's first paint after its
// first entry and after its last one, prints the figures as one JSON line on stderr and exits
// (with --stay the window stays open).
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "qt/qt.h"  // <pixwell/qt.h> when installed

#include <memory>

#include "browser_bench.h"

int main(int argc, char** argv) {
  qtbench::TBenchApplication app(argc, argv);
  bool stay = false;
  const QString folder = qtbench::FolderArgument("bench_qtbrowser_pixwell", &stay);
  if (folder.isEmpty()) return 2;

  auto view = std::make_unique<TPixwellView>(nullptr);
  auto strip = std::make_unique<TPixwellMView>(nullptr);
  TPWQtFolderLoader loader;

  QMainWindow window;
  auto* right = new QWidget(&window);
  window.setCentralWidget(right);
  auto* column = new QVBoxLayout(right);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(PWQtEmbed(view.get(), right), 3);
  strip->SetGridWidth(0);  // one row of thumbnails
  strip->SetThumbWidth(120);
  strip->SetThumbHeight(90);
  QWidget* stripWidget = PWQtEmbed(strip.get(), right);
  stripWidget->setMinimumHeight(130);
  column->addWidget(stripWidget, 1);
  window.resize(1000, 700);

  qtbench::TLoadClock clock("pixwell", stay, [&] { return strip->ImageCount(); },
                           [&] { return window.devicePixelRatioF(); });
  app.Clock = &clock;
  QObject::connect(&loader, &TPWQtFolderLoader::entryAppended, &window, [&](int index, const QString&) {
    if (index == 0) clock.FirstEntryAdded();
    if (index + 1 == loader.Total()) clock.LastEntryAdded();
  });
  QObject::connect(&loader, &TPWQtFolderLoader::finished, &window, [&](bool completed) {
    if (!completed) {
      std::fprintf(stderr, "loading did not complete\n");
      app.exit(1);
      return;
    }
    // Failed files leave the last entry short of Total: the end of the loading then marks it.
    clock.LastEntryAdded();
    strip->Invalidate();
  });

  window.show();
  // The load starts once the window is up, as after a click.
  QTimer::singleShot(0, &window, [&] {
    clock.Watch(stripWidget);
    for (QWidget* child : stripWidget->findChildren<QWidget*>()) clock.Watch(child);
    clock.Start();
    strip->Clear();
    loader.StartFolder(strip.get(), folder);
  });
  const int status = app.exec();
  app.Clock = nullptr;  // freed before the application
  return status;
}
