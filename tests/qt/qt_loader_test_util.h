// Helpers of the folder loader's tests: photo folders, running the event loop, the signals
// recorded.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/pw_jpeg_fixtures.h"
#include "platform/temp_folder.h"
#include "qt/qt.h"

namespace pwtest {

// A folder of Count JPEG photos named IMG_001.jpg ... in list order.
inline std::vector<std::string> WritePhotos(const TempFolder& Folder, int Count, int Size = 96) {
  std::vector<std::string> names;
  for (int i = 1; i <= Count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%03d.jpg", i);
    pwtest::TJpegFixtureOptions o;
    o.Width = Size + i % 7;
    o.Height = Size * 3 / 4;
    EXPECT_TRUE(pwtest::WriteJpegFile(Folder.Path() + name, o));
    names.push_back(Folder.Path() + name);
  }
  return names;
}

// Runs the event loop until Done says so, at most Ms milliseconds.
inline bool RunUntil(const std::function<bool()>& Done, int Ms = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    if (clock.elapsed() > Ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Overwrites File with as many bytes of garbage and gives it back its change time: the cache
// still takes its thumbnail as current, while decoding the file would fail.
inline void SpoilKeepingTime(const std::string& File) {
  struct stat st {};
  ASSERT_EQ(stat(File.c_str(), &st), 0);
  std::ofstream(File, std::ios::binary | std::ios::trunc) << std::string(static_cast<size_t>(st.st_size), 'x');
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, File.c_str(), times, 0), 0);
}

// The Qt conventions on for a scope (new entries unselected: the strip stays at its start).
struct TQtConventionsOn {
  TQtConventionsOn() { PWQtUseQtConventions(true); }
  ~TQtConventionsOn() { PWQtUseQtConventions(false); }
};

struct TRecord {
  std::vector<int> Progress;
  std::vector<std::string> Appended;
  std::vector<std::string> Failed;
  std::vector<bool> Finished;
};

inline void Record(TPWQtFolderLoader& Loader, TRecord& R) {
  QObject::connect(&Loader, &TPWQtFolderLoader::progress, [&R](int done, int) { R.Progress.push_back(done); });
  QObject::connect(&Loader, &TPWQtFolderLoader::entryAppended,
                   [&R](int, const QString& f) { R.Appended.push_back(f.toStdString()); });
  QObject::connect(&Loader, &TPWQtFolderLoader::fileFailed,
                   [&R](const QString& f, const QString&) { R.Failed.push_back(f.toStdString()); });
  QObject::connect(&Loader, &TPWQtFolderLoader::finished, [&R](bool c) { R.Finished.push_back(c); });
}

// One point at which a test deletes the loader: Arrange connects Kill (which deletes it) where
// the row says and starts the loading; it may free the strip too (and null Strip).
struct TKillRow {
  const char* Name;
  std::function<void(TPWQtFolderLoader* Loader, TPixwellMView*& Strip, std::function<void()> Kill)>
      Arrange;
};

// Runs each row on a fresh strip and loader (Setup prepares the loader): the loader must be
// deleted exactly once, and Check then sees the strip when it lives on.
template <class TRows>
void RunKillRows(const TRows& Rows, const std::function<void(TPWQtFolderLoader*)>& Setup,
                 const std::function<void(TPixwellMView*)>& Check) {
  for (const TKillRow& row : Rows) {
    SCOPED_TRACE(row.Name);
    auto* strip = new TPixwellMView(nullptr);
    auto* loader = new TPWQtFolderLoader;
    if (Setup) Setup(loader);
    int kills = 0;
    row.Arrange(loader, strip, [&loader, &kills]() {
      ++kills;
      delete loader;
      loader = nullptr;
    });
    ASSERT_TRUE(RunUntil([&] { return loader == nullptr; }));
    RunUntil([] { return false; }, 200);  // wake-ups still queued for the freed loader
    EXPECT_EQ(kills, 1);
    if (strip) {
      strip->OnImageAdded = nullptr;
      Check(strip);
      delete strip;
    }
  }
}

}  // namespace pwtest
