// What both browsers measure and print when their last thumbnail is on the screen: the same figures, taken
// the same way, so that the driver compares like with like.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace qtbench {

using TClock = std::chrono::steady_clock;

inline double MsSince(TClock::time_point From) {
  return std::chrono::duration<double, std::milli>(TClock::now() - From).count();
}

// User and system time of the whole process, every thread included.
inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The resident set's high-water mark (VmHWM), in MiB; -1 when /proc cannot tell.
inline double PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

inline void Report(const char* Program, int Entries, double Dpr, double FirstMs, double LastMs) {
  std::fprintf(stderr,
               "{\"program\": \"%s\", \"entries\": %d, \"dpr\": %g, \"first_ms\": %.1f, "
               "\"last_ms\": %.1f, \"cpu_s\": %.3f, \"peak_mb\": %.1f}\n",
               Program, Entries, Dpr, FirstMs, LastMs, CpuSeconds(), PeakMb());
  std::fflush(stderr);
}

// The load's clock, read at the first paint of the list after its first entry and after its
// last one; at the last it reports and quits the application (unless Stay).
class TLoadClock : public QObject {
public:
  // Count gives the list's entries and Dpr its window's device pixel ratio at report time.
  TLoadClock(const char* Program, bool Stay, std::function<int()> Count, std::function<double()> Dpr)
      : fProgram(Program), fStay(Stay), fCount(std::move(Count)), fDpr(std::move(Dpr)) {}

  void Start() { fT0 = TClock::now(); }
  void FirstEntryAdded() { fFirstPending = true; }
  void LastEntryAdded() { fLastPending = !fReported; }
  // Watched's paint events (the list's own widgets) stop the clock.
  void Watch(QObject* Watched) { Watched->installEventFilter(this); }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // The paint has not run yet: read the clock once the event loop is back.
    if (Event->type() == QEvent::Paint && (fFirstPending || fLastPending))
      QTimer::singleShot(0, this, [this] { Painted(); });
    return QObject::eventFilter(Watched, Event);
  }

private:
  void Painted() {
    if (fFirstPending) {
      fFirstPending = false;
      fFirstMs = MsSince(fT0);
    }
    if (fLastPending && !fReported) {
      fLastPending = false;
      fReported = true;
      Report(fProgram, fCount(), fDpr(), fFirstMs, MsSince(fT0));
      if (!fStay) QApplication::quit();
    }
  }

  const char* fProgram;
  bool fStay;
  std::function<int()> fCount;
  std::function<double()> fDpr;
  TClock::time_point fT0 = TClock::now();
  double fFirstMs = -1;
  bool fFirstPending = false;
  bool fLastPending = false;
  bool fReported = false;
};

// The folder argument, or empty after printing the usage line.
inline QString FolderArgument(const char* Program, bool* Stay) {
  const QStringList args = QApplication::arguments();
  *Stay = args.contains("--stay");
  if (args.size() < 2 || args[1].startsWith("--")) {
    std::fprintf(stderr, "usage: %s FOLDER [--stay]\n", Program);
    return {};
  }
  return args[1];
}

}  // namespace qtbench
