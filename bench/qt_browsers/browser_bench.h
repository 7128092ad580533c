// What both browsers measure and print when their last thumbnail is on the screen: the same figures, taken
// the same way, so that the driver compares like with like.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

// The load's clock, read when the list's first paint after its first entry and after its last
// one has run; at the last it reports and quits the application (unless Stay). The application
// tells it of each paint once the paint is done, not when the paint event is queued or taken
// up, so that neither a queue of pending work nor the paint itself moves the reading.
class TLoadClock {
public:
  // Count gives the list's entries and Dpr its window's device pixel ratio at report time.
  TLoadClock(const char* Program, bool Stay, std::function<int()> Count, std::function<double()> Dpr)
      : fProgram(Program), fStay(Stay), fCount(std::move(Count)), fDpr(std::move(Dpr)) {}

  void Start() { fT0 = TClock::now(); }
  void FirstEntryAdded() { fFirstPending = true; }
  void LastEntryAdded() { fLastPending = !fReported; }
  // Paints of Widget (one of the list's own widgets) stop the clock.
  void Watch(const QObject* Widget) { fWatched.push_back(Widget); }

  // Widget finished a paint.
  void Painted(const QObject* Widget) {
    if (!(fFirstPending || fLastPending)) return;
    if (std::find(fWatched.begin(), fWatched.end(), Widget) == fWatched.end()) return;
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

private:
  const char* fProgram;
  bool fStay;
  std::function<int()> fCount;
  std::function<double()> fDpr;
  std::vector<const QObject*> fWatched;
  TClock::time_point fT0 = TClock::now();
  double fFirstMs = -1;
  bool fFirstPending = false;
  bool fLastPending = false;
  bool fReported = false;
};

// The application object that tells Clock of every paint after it ran.
class TBenchApplication : public QApplication {
public:
  TBenchApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}
  TLoadClock* Clock = nullptr;

  bool notify(QObject* Receiver, QEvent* Event) override {
    const bool paint = Event->type() == QEvent::Paint;
    const bool result = QApplication::notify(Receiver, Event);
    if (paint && Clock) Clock->Painted(Receiver);
    return result;
  }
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
