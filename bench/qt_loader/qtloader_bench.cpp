// The folder loader timed in a window: a whole folder through the loader (decoding, or from the
// thumbnail cache), or a folder in on-demand mode with the strip filling what is in view.
//
//   bench_qtloader FOLDER --mode decode|cache|ondemand [--cache-root DIR] [--grid]
//
// decode    the loader decodes every photo (no cache); ms from StartFolder to finished
// cache     the same through the cache under DIR (the first run makes and writes the
//           thumbnails, a second run finds them): ms, and how many came from the cache
// ondemand  on-demand mode (through the cache under DIR when given): ms until the folder is
//           listed (started), until every name is in the strip (listing included), ms from
//           the end of the listing until the thumbnails in view are drawn, then
//           the same after a jump to the end and to the middle (as End or a scroll-bar jump)
// --grid    the strip fills the window as a grid (default: one row below the view, as in the
//           example browser)
// --model   a TPWQtStripModel follows the strip (its rows in step with every name appended)
// Prints one JSON line on stdout with the figures, the peak resident size (VmHWM) and the
// event loop's lateness (a 1 ms timer, p99 and worst) while the loader ran and, on demand,
// while the strip's background loading drew the screens (late_bg).
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qt/qt.h"  // <pixwell/qt.h> when installed
#include "thumbs/pw_thumbcache.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point From) {
  return std::chrono::duration<double, std::milli>(TClock::now() - From).count();
}

double PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

// How late a 1 ms timer fires: how long the event loop was busy with something else.
class TLateness {
public:
  TLateness() {
    fTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&fTimer, &QTimer::timeout, [this] {
      const auto now = TClock::now();
      if (fLast != TClock::time_point{})
        fLate[fPhase].push_back(std::chrono::duration<double, std::milli>(now - fLast).count() - 1.0);
      fLast = now;
    });
    fTimer.start(1);
  }
  // Samples from now on count for the background loading (after every entry is in).
  void Background() { fPhase = 1; }
  // P of the samples of the listing and appending (Phase 0) or of the background loading (1).
  double Percentile(double P, int Phase) const {
    const std::vector<double>& late = fLate[Phase];
    if (late.empty()) return 0;
    std::vector<double> v = late;
    std::sort(v.begin(), v.end());
    return std::max(0.0, v[std::min(v.size() - 1, static_cast<size_t>(P * (v.size() - 1)))]);
  }

private:
  QTimer fTimer;
  TClock::time_point fLast{};
  std::vector<double> fLate[2];
  int fPhase = 0;
};

// The entries in the strip's view, as one run of the list.
bool VisibleDrawn(TPixwellMView* Strip, int* Visible) {
  const int n = Strip->ImageCount();
  int first = -1, count = 0;
  bool drawn = true;
  // One row or a grid: the cells in view start at the one under the client's top-left corner.
  int start = std::max(0, Strip->ImageAtPos(1, 1, false));
  for (int i = std::max(0, start - 64); i < n; ++i) {
    const bool visible = Strip->GetImageVisibility(i) > 0;
    if (!visible && first >= 0) break;
    if (!visible) continue;
    if (first < 0) first = i;
    ++count;
    const TPWImageInfo* e = Strip->ImageInfo(i);
    if (!e->image && !e->LoadFailed) drawn = false;
  }
  *Visible = count;
  return count > 0 && drawn;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  QString folder, mode, cacheRoot;
  bool grid = false, withModel = false;
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--grid") grid = true;
    else if (args[i] == "--model") withModel = true;
    else if (args[i] == "--mode" && i + 1 < args.size()) mode = args[++i];
    else if (args[i] == "--cache-root" && i + 1 < args.size()) cacheRoot = args[++i];
    else if (!args[i].startsWith("--")) folder = args[i];
  }
  if (folder.isEmpty() || (mode != "decode" && mode != "cache" && mode != "ondemand")) {
    std::fprintf(stderr, "usage: bench_qtloader FOLDER --mode decode|cache|ondemand "
                         "[--cache-root DIR] [--grid] [--model]\n");
    return 2;
  }
  PWQtUseQtConventions();  // as the example browser: new entries unselected
  auto view = std::make_unique<TPixwellView>(nullptr);
  auto strip = std::make_unique<TPixwellMView>(nullptr);
  std::unique_ptr<TPWThumbnailCache> cache;
  if (mode == "cache" || (mode == "ondemand" && !cacheRoot.isEmpty()))
    cache = std::make_unique<TPWThumbnailCache>(cacheRoot.toStdString());
  std::unique_ptr<TPWQtStripModel> model;
  if (withModel) model = std::make_unique<TPWQtStripModel>(strip.get());
  TPWQtFolderLoader loader;
  loader.SetCache(cache.get());
  loader.SetOnDemand(mode == "ondemand");

  QMainWindow window;
  auto* right = new QWidget(&window);
  window.setCentralWidget(right);
  auto* column = new QVBoxLayout(right);
  column->setContentsMargins(0, 0, 0, 0);
  if (!grid) column->addWidget(PWQtEmbed(view.get(), right), 3);
  strip->SetGridWidth(grid ? -1 : 0);
  strip->SetThumbWidth(120);
  strip->SetThumbHeight(90);
  QWidget* stripWidget = PWQtEmbed(strip.get(), right);
  column->addWidget(stripWidget, 1);
  window.resize(1000, 700);

  TLateness lateness;
  TClock::time_point t0, phase;
  double startedMs = -1, listedMs = -1, firstMs = -1, endMs = -1, midMs = -1, loadMs = -1;
  int visible = 0, failed = 0;
  // 0 listing, 1 first screen (from the end of the listing), 2 after End, 3 after the jump to
  // the middle; the jumps wait for every name to be in.
  int step = 0;
  bool allIn = false;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&loader, &TPWQtFolderLoader::started, [&](int) {
    startedMs = MsSince(t0);
    if (mode != "ondemand") return;
    step = 1;
    phase = TClock::now();
    poll.start();
  });
  QObject::connect(&loader, &TPWQtFolderLoader::fileFailed, [&](const QString&, const QString&) {
    ++failed;
  });
  auto report = [&](int status) {
    if (model && model->rowCount() != strip->ImageCount()) status = 1;
    std::printf("{\"mode\": \"%s\", \"entries\": %d, \"from_cache\": %d, \"failed\": %d, "
                "\"load_ms\": %.1f, \"started_ms\": %.1f, \"listed_ms\": %.1f, \"first_screen_ms\": %.1f, "
                "\"end_ms\": %.1f, \"middle_ms\": %.1f, \"visible\": %d, \"peak_mb\": %.1f, "
                "\"late_p99_ms\": %.2f, \"late_max_ms\": %.2f, \"late_bg_p99_ms\": %.2f, "
                "\"late_bg_max_ms\": %.2f}\n",
                mode.toUtf8().constData(), strip->ImageCount(), loader.FromCache(), failed, loadMs,
                startedMs, listedMs, firstMs, endMs, midMs, visible, PeakMb(), lateness.Percentile(0.99, 0),
                lateness.Percentile(1.0, 0), lateness.Percentile(0.99, 1), lateness.Percentile(1.0, 1));
    std::fflush(stdout);
    app.exit(status);
  };
  // In on-demand mode the screens are checked after every turn of the event loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (step == 1 && firstMs < 0 && VisibleDrawn(strip.get(), &visible)) firstMs = MsSince(phase);
    if (step == 1 && (firstMs < 0 || !allIn)) return;
    if (step > 1 && !VisibleDrawn(strip.get(), &visible)) return;
    const double ms = MsSince(phase);
    if (step == 1) {
      step = 2;
      phase = TClock::now();
      strip->SetViewXY(strip->MaximumViewX(), strip->MaximumViewY());
    } else if (step == 2) {
      endMs = ms;
      step = 3;
      phase = TClock::now();
      strip->SetViewXY(strip->MaximumViewX() / 2, strip->MaximumViewY() / 2);
    } else if (step == 3) {
      midMs = ms;
      poll.stop();
      report(0);
    }
  });
  QObject::connect(&loader, &TPWQtFolderLoader::finished, [&](bool completed) {
    if (!completed) {
      std::fprintf(stderr, "loading did not complete\n");
      report(1);
      return;
    }
    if (mode != "ondemand") {
      loadMs = MsSince(t0);
      report(0);
      return;
    }
    listedMs = MsSince(t0);
    lateness.Background();
    allIn = true;
  });
  window.show();
  QTimer::singleShot(0, &window, [&] {
    t0 = TClock::now();
    strip->Clear();
    loader.StartFolder(strip.get(), folder);
  });
  return app.exec();
}
