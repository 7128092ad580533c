// Filling the thumbnail strip as the folder worker does: AppendImage + SetImage + ImageFileName
// of a 388x291 pw24RGB thumbnail into a shown strip that already holds 100 or 10,000 entries,
// and the resident memory the process gains for 10,000 entries.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "mview/pw_mview.h"
#include "platform/pw_controls.h"

namespace {

constexpr int kThumbWidth = 388, kThumbHeight = 291;

std::unique_ptr<TPWBitmap> Thumbnail() {
  auto b = std::make_unique<TPWBitmap>(kThumbWidth, kThumbHeight, pw24RGB);
  for (int y = 0; y < kThumbHeight; ++y) {
    uint8_t* r = b->GetScanline(y);
    for (int x = 0; x < kThumbWidth; ++x) {
      r[3 * x] = static_cast<uint8_t>(x * 7 + y);
      r[3 * x + 1] = static_cast<uint8_t>(y * 3);
      r[3 * x + 2] = static_cast<uint8_t>(x ^ y);
    }
  }
  return b;
}

// The demo program's strip: 690x143 at the bottom of a shown form.
struct Strip {
  Strip() {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 700, 420);
    view = new TPixwellMView(form.get());
    view->SetBounds(5, 270, 690, 143);
    view->SetParent(form.get());
    view->SetGridWidth(0);
    view->SetModernStyling(false, 0, 0, true, false);
    form->Show();
    Application()->ProcessMessages();
  }
  void Add(TPWBitmap* b, int n) {
    const int idx = view->AppendImage();
    view->SetImage(idx, b);
    view->SetImageFileName(idx, "/photos/folder/IMG_" + std::to_string(n) + ".JPG");
  }
  std::unique_ptr<TForm> form;
  TPixwellMView* view = nullptr;
};

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// One entry appended, stored and named at a fixed entry count (the entry is removed again
// outside the timed part, so the count stays where it was). Second argument: the stores keep
// their pixels in a temporary file (1, the program's setting) or in memory (0), which tells the
// strip's own cost from the file system's.
void BM_AppendSetImageName(benchmark::State& state) {
  const int held = static_cast<int>(state.range(0));
  auto thumb = Thumbnail();
  Strip s;
  s.view->SetImageCacheUseDisk(state.range(1) != 0);
  for (int i = 0; i < held; ++i) s.Add(thumb.get(), i);
  // The setup wrote up to 3.4 GB: let the system write it out first, so that its delayed
  // write-back does not weigh on the entries timed below.
  sync();
  int n = held;
  for (auto _ : state) {
    s.Add(thumb.get(), n++);
    state.PauseTiming();
    s.view->DeleteImage(s.view->ImageCount() - 1);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendSetImageName)
    ->Args({100, 1})
    ->Args({10000, 1})
    ->Args({100, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

// Clear of a strip holding 10,000 entries (the folder worker's first step for a new folder).
void BM_Clear10000(benchmark::State& state) {
  auto thumb = Thumbnail();
  Strip s;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 10000; ++i) s.Add(thumb.get(), i);
    state.ResumeTiming();
    s.view->Clear();
  }
}
BENCHMARK(BM_Clear10000)->Iterations(2)->Unit(benchmark::kMillisecond);

// Resident memory gained by 10,000 entries over an empty shown strip.
void BM_ResidentMemory10000(benchmark::State& state) {
  auto thumb = Thumbnail();
  for (auto _ : state) {
    Strip s;
    const long before = ResidentBytes();
    for (int i = 0; i < 10000; ++i) s.Add(thumb.get(), i);
    Application()->ProcessMessages();
    const long after = ResidentBytes();
    state.counters["resident_MB"] = static_cast<double>(after - before) / (1024.0 * 1024.0);
  }
}
BENCHMARK(BM_ResidentMemory10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Application()->Initialize();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
