// The demo window's jobs, measured through the real form in the offscreen platform.
//
//   BM_OpenFolderToEndHandler   "Open Folder" clicked -> the end-of-thread handler has run
//                               (40 camera-sized samples; the peer is BM_CliThumbs)
//   BM_EndHandlerShowsFirstImage  the end handler's full-size load, fit and update of one file
//   BM_AppendSteps              40 append steps and the paints between them, without decoding
//   BM_AppendStepAtCount        one append step and its repaint on a strip of 1,000, 10,000 or
//                               100,000 entries; counters append_us, store_us, messages_us split
//                               an iteration into AppendImage, SetImage with the name, and the
//                               paints with the other messages
//   BM_CliThumbs                `pixwell thumbs FOLDER 674 291` in-process on the same folder
//   BM_TimerGapsWhileLoading    a 10 ms timer on the user-interface thread while 200 samples load:
//                               counters max_gap_ms and p99_gap_ms
//   BM_TenThousandPhotos        "Open Folder" on 10,000 names (40 samples, the rest hard links;
//                               PW_BENCH_PHOTOS changes the count, PW_BENCH_DECODE_THREADS the
//                               decode thread setting, PW_BENCH_PAINT_INTERVAL the strip's
//                               paint interval, 0 for a paint after every append): seconds to the end handler,
//                               timer gaps, the first paint showing an entry (first_paint_ms)
//                               and the first with every visible entry drawn, peak resident memory, size of the strip's temporary
//                               files, then a click on the last thumbnail and scrolling the strip.
//                               Run it alone (--benchmark_filter) for its peak memory figure.
//
// QT_QPA_PLATFORM=offscreen build/bench_app
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/pw_form1.h"
#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "cli/pw_commands.h"
#include "cli/pw_samplewriter.h"
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_dialogs.h"
#include "platform/pw_system.h"
#include "platform/pw_thread.h"

namespace {

using TClock = std::chrono::steady_clock;

// The sample folders made so far: their file count and path.
std::vector<std::pair<int, std::string>> gSampleFolders;

// A folder of COUNT camera-sized samples, made once per process.
const std::string& SampleFolder(int Count) {
  auto& made = gSampleFolders;
  for (auto& m : made)
    if (m.first == Count) return m.second;
  std::string tmpl = GetTempFolder() + "pwbenchapp-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  std::string count = std::to_string(Count);
  char* argv[] = {tmpl.data(), count.data(), nullptr};
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  CmdSamples(2, argv);
  fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  made.emplace_back(Count, tmpl);
  return made.back().second;
}

// Only the folders this run made: asking SampleFolder here would make the missing ones first.
void RemoveSampleFolders() {
  for (const auto& m : gSampleFolders) {
    std::error_code ec;
    std::filesystem::remove_all(m.second, ec);
  }
}

void Pump() {
  Application()->ProcessMessages();
  TThread::CheckSynchronize(1);
}

bool Idle(TForm1* F) {
  return F->RunningWorkers() == 0 && F->OpenFolder1->Enabled() && F->FlashDisplay1->Enabled();
}

// The window with its notice answered, as after start-up.
class TBenchForm : public TForm1 {
public:
  TBenchForm() : TForm1(nullptr) {
    Form1 = this;
    Show();
    while (!fNoticed) Pump();
  }
  void WMTimer(int Id) override { Ticks.push_back(TClock::now()); }
  static bool fNoticed;
  std::vector<TClock::time_point> Ticks;
};

// The gaps between successive timer ticks, in milliseconds, appended to Gaps.
void AddGaps(const std::vector<TClock::time_point>& Ticks, std::vector<double>& Gaps) {
  for (size_t i = 1; i < Ticks.size(); ++i)
    Gaps.push_back(std::chrono::duration<double, std::milli>(Ticks[i] - Ticks[i - 1]).count());
}

// The largest and the 99th-percentile gap as the benchmark's counters.
void ReportGaps(benchmark::State& state, std::vector<double>& Gaps) {
  if (Gaps.empty()) return;
  std::sort(Gaps.begin(), Gaps.end());
  state.counters["max_gap_ms"] = Gaps.back();
  state.counters["p99_gap_ms"] = Gaps[static_cast<size_t>(0.99 * (Gaps.size() - 1))];
}

bool TBenchForm::fNoticed = false;

void AnswerBoxes() {
  SetMessageBoxHook([](const TMessageBoxRequest&) {
    TBenchForm::fNoticed = true;
    return IDOK;
  });
}

void BM_OpenFolderToEndHandler(benchmark::State& state) {
  AnswerBoxes();
  const std::string& folder = SampleFolder(40);
  auto* form = new TBenchForm;
  form->Folder1->SetText(folder);
  for (auto _ : state) {
    form->OpenFolder1Click(form->OpenFolder1);
    while (!Idle(form)) Pump();
  }
  benchmark::DoNotOptimize(form->PixwellMView1->ImageCount());
  state.counters["files"] = form->PixwellMView1->ImageCount();
  delete form;
}
BENCHMARK(BM_OpenFolderToEndHandler)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The end handler's own work on the first file: the full-size load into the large view, the
// fit and the update; subtracted from BM_OpenFolderToEndHandler it gives the time until the
// handler starts.
void BM_EndHandlerShowsFirstImage(benchmark::State& state) {
  AnswerBoxes();
  const std::string& folder = SampleFolder(40);
  auto* form = new TBenchForm;
  const std::string first = folder + "/" + "IMG_0001.jpg";
  for (auto _ : state) {
    form->PixwellView1->IO()->LoadFromFile(first, true);
    form->PixwellView1->Fit(true, 0.0);
    form->PixwellView1->Update();
    Pump();
  }
  state.counters["width"] = form->PixwellView1->PWBitmap()->Width();
  delete form;
}
BENCHMARK(BM_EndHandlerShowsFirstImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The folder worker's append step for 40 thumbnails of 436 x 291 (the worker waits for it);
// with argument 1 also the paints the user-interface thread does in between.
void BM_AppendSteps(benchmark::State& state) {
  AnswerBoxes();
  auto* form = new TBenchForm;
  TPWBitmap thumb(436, 291, pw24RGB);
  for (auto _ : state) {
    form->PixwellMView1->Clear();
    for (int i = 0; i < 40; ++i) {
      const int frame = form->PixwellMView1->AppendImage();
      form->PixwellMView1->SetImage(frame, &thumb);
      form->PixwellMView1->SetImageFileName(frame, "IMG.jpg");
      if (state.range(0)) Application()->ProcessMessages();
    }
  }
  delete form;
}
BENCHMARK(BM_AppendSteps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// One append step and the repaint it causes, on a strip that already holds range(0) entries
// (small thumbnails, so that a large count stays affordable): what the user-interface thread
// spends per appended file at that count (the time of one iteration). range(1) is the strip's
// paint interval: 16 as the window sets it, 0 for a paint after every append.
void BM_AppendStepAtCount(benchmark::State& state) {
  AnswerBoxes();
  auto* form = new TBenchForm;
  TPixwellMView* strip = form->PixwellMView1;
  strip->SetPaintInterval(static_cast<int>(state.range(1)));
  TPWBitmap small(16, 11, pw24RGB);
  TPWBitmap thumb(436, 291, pw24RGB);
  strip->Clear();
  strip->LockUpdate();
  for (int i = 0; i < state.range(0); ++i) {
    const int frame = strip->AppendImage();
    strip->SetImage(frame, &small);
    strip->SetImageFileName(frame, "IMG.jpg");
  }
  strip->UnlockUpdate();
  Application()->ProcessMessages();
  // Where an iteration goes: the new entry, storing its pixels, the paints and other messages.
  std::chrono::duration<double, std::micro> append{}, store{}, messages{};
  for (auto _ : state) {
    const auto t0 = TClock::now();
    const int frame = strip->AppendImage();
    const auto t1 = TClock::now();
    strip->SetImage(frame, &thumb);
    strip->SetImageFileName(frame, "IMG.jpg");
    const auto t2 = TClock::now();
    Application()->ProcessMessages();
    const auto t3 = TClock::now();
    append += t1 - t0;
    store += t2 - t1;
    messages += t3 - t2;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["append_us"] = append.count() / n;
  state.counters["store_us"] = store.count() / n;
  state.counters["messages_us"] = messages.count() / n;
  state.counters["entries"] = strip->ImageCount();
  delete form;
}
BENCHMARK(BM_AppendStepAtCount)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 16}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(1);

void BM_CliThumbs(benchmark::State& state) {
  std::string folder = SampleFolder(40);
  std::string w = "674", h = "291";
  char* argv[] = {folder.data(), w.data(), h.data(), nullptr};
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    dup2(null, 1);
    CmdThumbs(3, argv);
    fflush(stdout);
    dup2(saved, 1);
  }
  close(null);
  close(saved);
}
BENCHMARK(BM_CliThumbs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_TimerGapsWhileLoading(benchmark::State& state) {
  AnswerBoxes();
  const std::string& folder = SampleFolder(200);
  auto* form = new TBenchForm;
  form->Folder1->SetText(folder);
  std::vector<double> gaps;
  for (auto _ : state) {
    form->Ticks.clear();
    form->SetTimer(77, 10);
    form->OpenFolder1Click(form->OpenFolder1);
    while (!Idle(form)) Pump();
    form->KillTimer(77);
    AddGaps(form->Ticks, gaps);
  }
  ReportGaps(state, gaps);
  state.counters["ticks"] = static_cast<double>(gaps.size());
  delete form;
}
BENCHMARK(BM_TimerGapsWhileLoading)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Resident memory now, in megabytes (VmRSS).
double ResidentMB() {
  double kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmRSS: %lf kB", &kb) == 1) break;
    std::fclose(f);
  }
  return kb / 1024;
}

// Bytes of the strip's open temporary files ("ILIST...", "ICACHE..."), deleted or not: their
// size, and what they occupy on disk; ListMB is the part of SizeMB in the "ILIST" files.
void StripFileBytes(double& SizeMB, double& DiskMB, double& ListMB) {
  SizeMB = DiskMB = ListMB = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(e.path(), lec).string();
    if (target.find("/ILIST") == std::string::npos && target.find("/ICACHE") == std::string::npos)
      continue;
    struct stat st {};
    if (stat(e.path().c_str(), &st) != 0) continue;
    SizeMB += st.st_size / 1048576.0;
    if (target.find("/ILIST") != std::string::npos) ListMB += st.st_size / 1048576.0;
    DiskMB += st.st_blocks * 512 / 1048576.0;
  }
}

double MillisecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

void BM_TenThousandPhotos(benchmark::State& state) {
  AnswerBoxes();
  const char* env = getenv("PW_BENCH_PHOTOS");
  const int count = env ? std::max(1, atoi(env)) : 10000;
  if (const char* threads = getenv("PW_BENCH_DECODE_THREADS"))
    PWGlobalSettings().ThumbnailDecodeThreads = std::max(1, atoi(threads));
  std::string folder = GetTempFolder() + "pwbench10k-XXXXXX";
  if (!mkdtemp(folder.data())) std::abort();
  if (!FillSampleFolder(folder, count, 40)) std::abort();
  auto* form = new TBenchForm;
  form->Folder1->SetText(folder);
  TPixwellMView* strip = form->PixwellMView1;
  if (const char* interval = getenv("PW_BENCH_PAINT_INTERVAL"))
    strip->SetPaintInterval(atoi(interval));
  for (auto _ : state) {
    form->Ticks.clear();
    double peakRss = ResidentMB(), tempMB = 0, tempDiskMB = 0;
    form->SetTimer(78, 10);
    // The first paint of the strip that shows an entry, and the first that drew every visible
    // entry with its pixels: what the user sees first after the click.
    double firstPaintMs = -1, firstAllDisplayedMs = -1;
    const auto start = TClock::now();
    strip->OnPaint = [&](TObject*) {
      if (firstPaintMs < 0 && strip->ImageCount() > 0) firstPaintMs = MillisecondsSince(start);
    };
    strip->OnAllDisplayed = [&](TObject*) {
      if (firstAllDisplayedMs < 0 && strip->ImageCount() > 0)
        firstAllDisplayedMs = MillisecondsSince(start);
    };
    form->OpenFolder1Click(form->OpenFolder1);
    auto sampled = start;
    while (!Idle(form)) {
      Pump();
      if (TClock::now() - sampled > std::chrono::milliseconds(100)) {
        sampled = TClock::now();
        peakRss = std::max(peakRss, ResidentMB());
      }
    }
    state.counters["end_handler_s"] = MillisecondsSince(start) / 1000;
    strip->OnPaint = nullptr;
    strip->OnAllDisplayed = nullptr;
    state.counters["first_paint_ms"] = firstPaintMs;
    state.counters["first_all_displayed_ms"] = firstAllDisplayedMs;
    form->KillTimer(78);
    peakRss = std::max(peakRss, ResidentMB());
    double tempListMB = 0, blocksMB = 0;
    StripFileBytes(tempMB, tempDiskMB, tempListMB);
    // What the store's blocks need: one 24-bit block per stored thumbnail.
    for (int i = 0; i < strip->ImageCount(); ++i)
      if (strip->ImageWidth(i) > 0)
        blocksMB += TPWVirtualImageList::BlockSize(strip->ImageWidth(i), strip->ImageHeight(i), 24,
                                                   pw24RGB, false) / 1048576.0;
    state.counters["temp_list_mb"] = tempListMB;
    state.counters["blocks_sum_mb"] = blocksMB;
    std::vector<double> gaps;
    AddGaps(form->Ticks, gaps);
    ReportGaps(state, gaps);
    state.counters["peak_rss_mb"] = peakRss;
    state.counters["temp_files_mb"] = tempMB;
    state.counters["temp_disk_mb"] = tempDiskMB;
    state.counters["entries"] = strip->ImageCount();

    // The last thumbnail: the strip shows it after the appends. A click selects it and loads
    // its file into the large view; then the strip is scrolled to its start and back a page.
    const int last = strip->ImageCount() - 1;
    const int x = strip->ImageX(last) - strip->ViewX() + strip->ThumbWidth() / 2;
    const int y = strip->ImageY(last) - strip->ViewY() + strip->ThumbHeight() / 2;
    auto t = TClock::now();
    PWSendMouse(strip, pwmaPress, mbLeft, 0, x, y);
    PWSendMouse(strip, pwmaRelease, mbLeft, 0, x, y);
    Pump();
    state.counters["click_last_ms"] = MillisecondsSince(t);
    state.counters["click_selected_last"] = strip->SelectedImage() == last ? 1 : 0;
    t = TClock::now();
    PWSendScroll(strip, sbHorizontal, SB_LEFT);
    Pump();
    state.counters["scroll_to_start_ms"] = MillisecondsSince(t);
    t = TClock::now();
    for (int i = 0; i < 10; ++i) {
      PWSendScroll(strip, sbHorizontal, SB_PAGERIGHT);
      Pump();
    }
    state.counters["scroll_page_ms"] = MillisecondsSince(t) / 10;
    state.counters["rss_end_mb"] = ResidentMB();
  }
  delete form;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_TenThousandPhotos)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Application()->Initialize();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveSampleFolders();
  return 0;
}
