// The thumbnail strip holding a million on-demand entries (a folder of photos shown by name and
// loaded in the background as they come into view), in a 1200x800 grid on the offscreen
// platform.
//
//   BM_AppendOnDemandNames   appending the names as on-demand entries under LockUpdate, up to
//                            the layout of UnlockUpdate: seconds, and appends_per_s
//   BM_AppendInBatches/B     the same in batches of B names with the event loop between them
//                            (paints and the first screen's loads), as a folder loader appends
//   BM_JumpToEnd/0/0         the scroll bar dragged to the end: scroll_ms for the scroll command
//                            itself, first_paint_ms until the first paint, visible_ms until a paint drew
//                            every visible cell with its picture, all_displayed_ms until
//                            OnAllDisplayed (the look-ahead loaded too); decoded photos (cold)
//   BM_JumpToEnd/1/0         the same from a warm shared thumbnail cache (the pictures of the
//                            end were written to it by a first jump, then the strip was filled
//                            again)
//   BM_JumpToEnd/W/1         End pressed instead: the last entry is selected as well, and loaded
//                            at once on the user-interface thread
//
// The photos are camera-sized samples hard-linked under a million names in the temporary
// folder (made once and kept for later runs: pwbench_million_<count>/). PW_BENCH_ENTRIES
// changes the count (default 1,000,000), PW_BENCH_POOL the strip's ThreadPoolSize (default: the
// decode threads setting), PW_BENCH_LOOKAHEAD its LookAhead (default one screen), PW_BENCH_THUMB
// the thumbnail size (default 100, the demo's: the samples' EXIF thumbnails cover it; 256 makes
// every load decode the photo itself). peak_rss_mb is the process's peak resident memory.
//
// QT_QPA_PLATFORM=offscreen build/bench/bench_mview_million
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_settings.h"
#include "cli/pw_samplewriter.h"
#include "mview/pw_mview.h"
#include "platform/pw_controls.h"
#include "platform/pw_system.h"
#include "thumbs/pw_thumbcache.h"

namespace {

using TClock = std::chrono::steady_clock;

int EnvInt(const char* Name, int Default) {
  const char* v = getenv(Name);
  return v && *v ? atoi(v) : Default;
}

int EntryCount() { return std::max(1, EnvInt("PW_BENCH_ENTRIES", 1000000)); }

// The folder of hard-linked samples and its names in listing order.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    const int count = EntryCount();
    const std::string folder =
        GetTempFolder() + "pwbench_million_" + std::to_string(count) + "/";
    const std::string done = folder + ".complete";
    if (!std::filesystem::exists(done)) {
      std::filesystem::create_directories(folder);
      std::string error;
      if (!FillSampleFolder(folder, count, 24, nullptr, &error)) {
        std::fprintf(stderr, "cannot fill %s: %s\n", folder.c_str(), error.c_str());
        std::exit(1);
      }
      std::ofstream(done) << count << "\n";
    }
    std::vector<std::string> r;
    r.reserve(count);
    for (const auto& d : std::filesystem::directory_iterator(folder))
      if (d.path().extension() == ".jpg") r.push_back(d.path().string());
    std::sort(r.begin(), r.end());
    return r;
  }();
  return names;
}

// A shown form filled by a 1200x800 strip with an automatic grid.
struct TMillionStrip {
  TMillionStrip() {
    Application()->Initialize();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 1200, 800);
    view = new TPixwellMView(form.get());
    view->SetBounds(0, 0, 1200, 800);
    view->SetParent(form.get());
    const int thumb = EnvInt("PW_BENCH_THUMB", 100);
    view->SetModernStyling(true, thumb, thumb, true, false);
    view->SetThreadPoolSize(EnvInt("PW_BENCH_POOL", PWGlobalSettings().ThumbnailDecodeThreads));
    form->Show();
    Application()->ProcessMessages();
    const TPoint o = view->ThumbSizeInfo(itsOuter, false);
    const int screen = std::max(1, (1200 / std::max(1, o.X)) * (800 / std::max(1, o.Y) + 1));
    view->SetLookAhead(EnvInt("PW_BENCH_LOOKAHEAD", screen));
    view->OnAllDisplayed = [this](TObject*) { allDisplayed = TClock::now(); };
    view->OnPaint = [this](TObject*) {
      if (firstPaint == TClock::time_point{}) firstPaint = TClock::now();
      if (view->AllDisplayed() && visible == TClock::time_point{}) visible = TClock::now();
    };
  }
  void Fill() {
    view->Clear();
    view->LockUpdate();
    for (const std::string& n : Names()) view->AppendImage(n, true, {}, {}, {}, false);
    view->SetSelectedImage(-1);
    view->UnlockUpdate();
    view->SetViewXY(0, 0);
    Application()->ProcessMessages();
  }
  // Drags the scroll bar to the end (or presses End, which selects the last entry too) and
  // waits (at most 60 s) for OnAllDisplayed.
  bool JumpToEnd(bool EndKey, double& VisibleMs, double& AllMs) {
    visible = allDisplayed = firstPaint = {};
    const auto start = TClock::now();
    if (EndKey) {
      uint16_t key = VK_END;
      view->KeyDown(key, 0);
    } else {
      view->DoVScroll(pwscBottom, 0);
    }
    scrolled = TClock::now();
    while (allDisplayed == TClock::time_point{} && TClock::now() - start < std::chrono::seconds(60)) {
      Application()->ProcessMessages();
      usleep(200);
    }
    auto ms = [&](TClock::time_point t) {
      return t == TClock::time_point{} ? -1.0
                                       : std::chrono::duration<double, std::milli>(t - start).count();
    };
    VisibleMs = ms(visible);
    AllMs = ms(allDisplayed);
    ScrollMs = ms(scrolled);
    FirstPaintMs = ms(firstPaint);
    return AllMs >= 0;
  }
  std::unique_ptr<TForm> form;
  TPixwellMView* view = nullptr;
  TClock::time_point visible, allDisplayed, firstPaint, scrolled;
  double ScrollMs = -1, FirstPaintMs = -1;  ///< of the last jump
};

TMillionStrip& Strip() {
  static TMillionStrip s;
  return s;
}

void BM_AppendOnDemandNames(benchmark::State& state) {
  const std::vector<std::string>& names = Names();
  TMillionStrip& s = Strip();
  for (auto _ : state) {
    state.PauseTiming();
    s.view->Clear();
    Application()->ProcessMessages();
    state.ResumeTiming();
    s.view->LockUpdate();
    for (const std::string& n : names) s.view->AppendImage(n, true, {}, {}, {}, false);
    s.view->UnlockUpdate();
  }
  state.counters["appends_per_s"] =
      benchmark::Counter(static_cast<double>(names.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AppendOnDemandNames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// As a folder loader appends: batches of Arg names, each under LockUpdate, with the event loop
// (paints, background loads of the first screen) between them.
void BM_AppendInBatches(benchmark::State& state) {
  const std::vector<std::string>& names = Names();
  TMillionStrip& s = Strip();
  const size_t batch = static_cast<size_t>(state.range(0));
  double appendMs = 0, unlockMs = 0, eventsMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.view->Clear();
    Application()->ProcessMessages();
    state.ResumeTiming();
    for (size_t i = 0; i < names.size(); i += batch) {
      const auto t0 = TClock::now();
      s.view->LockUpdate();
      for (size_t k = i; k < std::min(names.size(), i + batch); ++k)
        s.view->AppendImage(names[k], true, {}, {}, {}, false);
      const auto t1 = TClock::now();
      s.view->UnlockUpdate();
      const auto t2 = TClock::now();
      Application()->ProcessMessages();
      const auto t3 = TClock::now();
      appendMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
      unlockMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
      eventsMs += std::chrono::duration<double, std::milli>(t3 - t2).count();
    }
  }
  state.counters["append_ms"] = appendMs;
  state.counters["unlock_ms"] = unlockMs;
  state.counters["events_ms"] = eventsMs;
  s.view->Clear();
  state.counters["appends_per_s"] =
      benchmark::Counter(static_cast<double>(names.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AppendInBatches)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(1);

void BM_JumpToEnd(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  const bool endKey = state.range(1) != 0;
  TMillionStrip& s = Strip();
  const std::string root = GetTempFolder() + "pwbench_million_cache_" + std::to_string(getpid());
  std::filesystem::remove_all(root);
  TPWThumbnailCache cache(root);
  double visibleMs = -1, allMs = -1;
  for (auto _ : state) {
    state.PauseTiming();
    s.view->SetThumbnailCache(warm ? &cache : nullptr);
    s.Fill();
    if (warm) {
      // The first jump writes the pictures of the end to the cache; a new filling forgets them.
      double v, a;
      s.JumpToEnd(endKey, v, a);
      s.Fill();
    }
    state.ResumeTiming();
    if (!s.JumpToEnd(endKey, visibleMs, allMs)) state.SkipWithError("OnAllDisplayed never came");
  }
  state.counters["visible_ms"] = visibleMs;
  state.counters["all_displayed_ms"] = allMs;
  state.counters["entries"] = static_cast<double>(s.view->ImageCount());
  state.counters["scroll_ms"] = s.ScrollMs;
  state.counters["first_paint_ms"] = s.FirstPaintMs;
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  s.view->SetThumbnailCache(nullptr);
  s.view->Clear();
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_JumpToEnd)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
