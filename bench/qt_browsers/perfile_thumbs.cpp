// What one thumbnail costs each browser's decode on one thread: Pixwell's loader decode
// (LoadThumbnailFromFile with the loader's arguments, into one bitmap reused from file to file,
// as a pipeline slot does) against the plain browser's (QImageReader::setScaledSize to the
// box, aspect kept), taken in turn file by file so that the machine's drift falls on both alike.
// Both sides' time is almost all libjpeg's: the figures show how far either is from that floor.
//
//   bench_qtbrowser_perfile FOLDER WIDTH HEIGHT [ROUNDS]
//
// Prints the median over ROUNDS (default 5) of each side's total and their ratio. Run it pinned
// to one processor (taskset -c N) for steady figures.
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_median.h"
#include "bitmap/pw_bitmap.h"
#include "thumbs/pw_helperfunctions.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: bench_qtbrowser_perfile FOLDER WIDTH HEIGHT [ROUNDS]\n");
    return 2;
  }
  const int boxW = std::atoi(argv[2]), boxH = std::atoi(argv[3]);
  const int rounds = argc == 5 ? std::max(1, std::atoi(argv[4])) : 5;
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  std::vector<QString> names;
  for (const QString& n : dir.entryList({"*.jpg"}, QDir::Files, QDir::Name)) names.push_back(dir.filePath(n));
  if (names.empty()) {
    std::fprintf(stderr, "no .jpg files in %s\n", argv[1]);
    return 1;
  }
  using TClock = std::chrono::steady_clock;
  auto bitmap = std::make_unique<TPWBitmap>();
  std::vector<double> pixwellTotals, qtTotals;
  int failures = 0;
  for (int r = 0; r < rounds; ++r) {
    double pixwell = 0, qt = 0;
    for (const QString& name : names) {
      const auto t0 = TClock::now();
      if (!LoadThumbnailFromFile(bitmap.get(), name.toStdString(), boxW, boxH, false, false, rfNone, true,
                                 clWhite, false, 8, 4, clBlack, clWhite, nullptr, nullptr, true))
        ++failures;
      const auto t1 = TClock::now();
      QImageReader reader(name);
      const QSize full = reader.size();
      if (full.isValid()) reader.setScaledSize(full.scaled(QSize(boxW, boxH), Qt::KeepAspectRatio).expandedTo({1, 1}));
      if (reader.read().isNull()) ++failures;
      const auto t2 = TClock::now();
      pixwell += std::chrono::duration<double>(t1 - t0).count();
      qt += std::chrono::duration<double>(t2 - t1).count();
    }
    pixwellTotals.push_back(pixwell);
    qtTotals.push_back(qt);
  }
  const double pixwell = BenchMedian(pixwellTotals), qt = BenchMedian(qtTotals);
  std::printf("files=%zu rounds=%d failures=%d pixwell=%.3fs qt=%.3fs ratio=%.3f\n", names.size(),
              rounds, failures, pixwell, qt, pixwell / qt);
  return failures ? 1 : 0;
}
