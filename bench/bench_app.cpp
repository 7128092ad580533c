// The demo window's jobs, measured through the real form in the offscreen platform.
//
//   BM_OpenFolderToEndHandler   "Open Folder" clicked -> the end-of-thread handler has run
//                               (40 camera-sized samples; the peer is BM_CliThumbs)
//   BM_EndHandlerShowsFirstImage  the end handler's full-size load, fit and update of one file
//                               (counter load_ms: the load alone)
//   BM_PlainFullSizeDecode      the same file decoded at full size by plain libjpeg-turbo
//   BM_AppendSteps              40 append steps and the paints between them, without decoding
//   BM_AppendStepAtCount        one append step and its repaint on a strip of 1,000, 10,000 or
//                               100,000 entries; counters append_us, store_us, messages_us split
//                               an iteration into AppendImage, SetImage with the name, and the
//                               paints with the other messages
//   BM_CliThumbs                `pixwell thumbs FOLDER 674 291` in-process on the same folder
//   BM_TimerGapsWhileLoading    a 10 ms timer on the user-interface thread while 200 samples load:
//                               counters max_gap_ms and p99_gap_ms without the end handler's
//                               full-size load (its time: end_load_ms; the largest gap with it:
//                               max_gap_with_load_ms); PW_BENCH_GAPS=MS lists the gaps >= MS
//   BM_ListImageFiles           the folder worker's listing of 10,000 and 100,000 names
//   BM_StripBytesPerEntry       resident memory per strip entry without its pixels: /N/0 entries
//                               holding a tiny stored picture, /N/1 on-demand entries (a name,
//                               no pixels); name_heap_b is what the names alone take on the heap
//                               and entry_beside_name_b the heap of an entry without it
//   BM_ClickWhileLoading        a click on a 12 MP thumbnail while 1,000 photos load: click_ms to
//                               the photo decoded and shown in the large view
//   BM_TenThousandPhotos        "Open Folder" on 10,000 names (40 samples, the rest hard links;
//                               PW_BENCH_PHOTOS changes the count, PW_BENCH_DECODE_THREADS the
//                               decode thread setting, PW_BENCH_PAINT_INTERVAL the strip's
//                               paint interval, 0 for a paint after every append): seconds to the end handler,
//                               timer gaps, the first paint showing an entry (first_paint_ms)
//                               and the first with every visible entry drawn, peak resident memory, size of the strip's temporary
//                               files, then a click on the last thumbnail and scrolling the strip.
//                               Run it alone (--benchmark_filter) for its peak memory figure.
//                               PW_BENCH_GAPS=MS lists its gaps >= MS; PW_BENCH_STALLS=MS prints
//                               the user-interface thread's kernel and own stack in each stall
//                               of at least MS. Then `pixwell thumbs` twice on the same folder:
//                               cli_thumbs_s (their mean) and ratio_to_cli; PW_BENCH_CLI=0
//                               leaves them out.
//
// QT_QPA_PLATFORM=offscreen build/bench_app
#include <fcntl.h>
#include <malloc.h>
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
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/pw_form1.h"
#include "app/pw_workers.h"
#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "cli/pw_baseline.h"
#include "cli/pw_commands.h"
#include "cli/pw_samplewriter.h"
#include "mview/pw_virtualimagelist.h"
#include "text/pw_helpers.h"
#include "platform/pw_classes.h"
#include "platform/pw_dialogs.h"
#include "platform/pw_system.h"
#include "platform/pw_thread.h"
#include "platform/testsupport/pw_testhooks.h"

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

// ---- PW_BENCH_STALLS=MS: what the user-interface thread does when it stalls -----------------
// A watcher thread reports each stall of at least MS (no timer tick for that long) on stderr:
// the thread's state, wait channel and kernel stack from /proc (the kernel stack needs root),
// then the thread's own stack, printed by the thread itself from a signal handler.

std::atomic<int64_t> gLastTickNs{0};
pid_t gUiThread = 0;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch())
      .count();
}

void PrintOwnStack(int) {
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
  (void)!write(2, "----\n", 5);
}

std::string ReadWhole(const std::string& Path) {
  std::ifstream f(Path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WatchStalls() {
  const char* env = getenv("PW_BENCH_STALLS");
  static bool started = false;
  if (!env || started) return;
  started = true;
  const int64_t limitNs = int64_t{atoi(env)} * 1000000;
  gUiThread = static_cast<pid_t>(syscall(SYS_gettid));
  void* warm[4];
  backtrace(warm, 4);  // loads the unwinder now, not inside the handler
  signal(SIGUSR2, PrintOwnStack);
  std::thread([limitNs] {
    int64_t reported = -1;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      const int64_t last = gLastTickNs.load();
      if (last == 0 || last == reported || NowNs() - last < limitNs) continue;
      reported = last;
      const std::string task = "/proc/self/task/" + std::to_string(gUiThread);
      const std::string stat = ReadWhole(task + "/stat");
      std::fprintf(stderr, "stall %lld ms: state %s, waiting in %s\n%s",
                   static_cast<long long>((NowNs() - last) / 1000000),
                   stat.substr(stat.rfind(')') + 2, 1).c_str(), ReadWhole(task + "/wchan").c_str(),
                   ReadWhole(task + "/stack").c_str());
      syscall(SYS_tgkill, getpid(), gUiThread, SIGUSR2);
    }
  }).detach();
}

// The window with its notice answered, as after start-up. It records the ticks of its timer
// and the full-size loads of its large view (the end handler's load of the first photo).
class TBenchForm : public TForm1 {
public:
  TBenchForm() : TForm1(nullptr) {
    Form1 = this;
    Show();
    while (!fNoticed) Pump();
    PixwellView1->OnIONotify = [this](TObject*, TPWIOWorkType Work) {
      if (Work == pwftBeforeLoad) Loads.emplace_back(TClock::now(), TClock::time_point::max());
      else if (!Loads.empty() && Loads.back().second == TClock::time_point::max())
        Loads.back().second = TClock::now();
    };
  }
  void WMTimer(int Id) override {
    Ticks.push_back(TClock::now());
    gLastTickNs = NowNs();
    TickEntries.push_back(PixwellMView1->ImageCount());
  }
  // Runs the loop until the timer ticks once more, so that the gap holding the end handler
  // (the last work of a load) is measured too.
  void AwaitTick() {
    for (const size_t n = Ticks.size(); Ticks.size() == n;) Pump();
  }
  // Forgets the ticks and loads recorded so far.
  void ClearRecords() {
    Ticks.clear();
    TickEntries.clear();
    Loads.clear();
  }
  static bool fNoticed;
  std::vector<TClock::time_point> Ticks;
  std::vector<int> TickEntries;  // the strip's entry count at each tick
  std::vector<std::pair<TClock::time_point, TClock::time_point>> Loads;  // start, end
};

double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// The timer's gaps while a folder loads, in milliseconds: each gap without the time the large
// view spent loading in it (the end handler's full-size load of the first photo, by design a
// stall, measured on its own), the largest gap with that load, and the loads' own time.
struct TGaps {
  std::vector<double> Gaps;
  double MaxWithLoadMs = 0;
  double LoadMs = 0;
  double WorstAtMs = 0;  // start of the largest gap (without the load), from Origin
};

void AddGaps(const TBenchForm& F, TClock::time_point Origin, TGaps& G) {
  for (const auto& l : F.Loads)
    if (l.second != TClock::time_point::max()) G.LoadMs += Ms(l.second - l.first);
  double worst = -1;
  for (size_t i = 1; i < F.Ticks.size(); ++i) {
    const TClock::time_point a = F.Ticks[i - 1], b = F.Ticks[i];
    double loading = 0;
    for (const auto& l : F.Loads)
      if (l.first < b && l.second > a) loading += Ms(std::min(b, l.second) - std::max(a, l.first));
    const double raw = Ms(b - a);
    G.MaxWithLoadMs = std::max(G.MaxWithLoadMs, raw);
    G.Gaps.push_back(raw - loading);
    // PW_BENCH_GAPS=MS lists every gap of at least MS (where it began, the entries then).
    static const char* list = getenv("PW_BENCH_GAPS");
    if (list && G.Gaps.back() >= atof(list))
      std::fprintf(stderr, "gap %.1f ms (%.1f with the load) at %.1f ms, entries %d -> %d\n",
                   G.Gaps.back(), raw, Ms(a - Origin), F.TickEntries[i - 1], F.TickEntries[i]);
    if (G.Gaps.back() > worst) {
      worst = G.Gaps.back();
      G.WorstAtMs = Ms(a - Origin);
    }
  }
}

// The largest and the 99th-percentile gap (the load left out) as the benchmark's counters, with
// the largest gap with the load in it, where the largest gap began and the load's own time.
void ReportGaps(benchmark::State& state, TGaps& G) {
  if (G.Gaps.empty()) return;
  std::sort(G.Gaps.begin(), G.Gaps.end());
  state.counters["max_gap_ms"] = G.Gaps.back();
  state.counters["p99_gap_ms"] = G.Gaps[static_cast<size_t>(0.99 * (G.Gaps.size() - 1))];
  state.counters["max_gap_with_load_ms"] = G.MaxWithLoadMs;
  state.counters["max_gap_at_ms"] = G.WorstAtMs;
  state.counters["end_load_ms"] = G.LoadMs;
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
// fit, the update and the paint; subtracted from BM_OpenFolderToEndHandler it gives the time
// until the handler starts. Counter load_ms: the load alone (against BM_PlainFullSizeDecode).
void BM_EndHandlerShowsFirstImage(benchmark::State& state) {
  AnswerBoxes();
  const std::string& folder = SampleFolder(40);
  auto* form = new TBenchForm;
  const std::string first = folder + "/" + "IMG_0001.jpg";
  double loadMs = 0;
  for (auto _ : state) {
    const auto t = TClock::now();
    form->PixwellView1->IO()->LoadFromFile(first, true);
    loadMs += Ms(TClock::now() - t);
    form->PixwellView1->Fit(true, 0.0);
    form->PixwellView1->Update();
    Pump();
  }
  state.counters["load_ms"] = loadMs / static_cast<double>(state.iterations());
  state.counters["width"] = form->PixwellView1->PWBitmap()->Width();
  delete form;
}
BENCHMARK(BM_EndHandlerShowsFirstImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The same file decoded at full size by plain libjpeg-turbo (whole file read first, 24-bit
// output): what the end handler's load costs at least.
void BM_PlainFullSizeDecode(benchmark::State& state) {
  const std::string first = SampleFolder(40) + "/" + "IMG_0001.jpg";
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  for (auto _ : state) {
    if (!BaselineDecodeJpeg(first, 0, 0, pixels, w, h)) std::abort();  // no box: full size
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["width"] = w;
}
BENCHMARK(BM_PlainFullSizeDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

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

// `pixwell thumbs FOLDER 674 291` in-process, its listing going to /dev/null.
void RunCliThumbs(std::string Folder) {
  std::string w = "674", h = "291";
  char* argv[] = {Folder.data(), w.data(), h.data(), nullptr};
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  CmdThumbs(3, argv);
  fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
}

void BM_CliThumbs(benchmark::State& state) {
  const std::string folder = SampleFolder(40);
  for (auto _ : state) RunCliThumbs(folder);
}
BENCHMARK(BM_CliThumbs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_TimerGapsWhileLoading(benchmark::State& state) {
  AnswerBoxes();
  const std::string& folder = SampleFolder(200);
  auto* form = new TBenchForm;
  form->Folder1->SetText(folder);
  TGaps gaps;
  for (auto _ : state) {
    form->ClearRecords();
    form->SetTimer(77, 10);
    const auto start = TClock::now();
    form->OpenFolder1Click(form->OpenFolder1);
    while (!Idle(form)) Pump();
    form->AwaitTick();
    form->KillTimer(77);
    AddGaps(*form, start, gaps);
  }
  state.counters["ticks"] = static_cast<double>(gaps.Gaps.size());
  ReportGaps(state, gaps);
  delete form;
}
BENCHMARK(BM_TimerGapsWhileLoading)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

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

// A folder of Count names (40 samples, the rest hard links), made once per process and count.
const std::string& LinkedSampleFolder(int Count) {
  static std::vector<std::pair<int, std::string>> made;
  for (auto& m : made)
    if (m.first == Count) return m.second;
  std::string folder = GetTempFolder() + "pwbenchlist-XXXXXX";
  if (!mkdtemp(folder.data()) || !FillSampleFolder(folder, Count, 40)) std::abort();
  made.emplace_back(Count, folder);
  gSampleFolders.emplace_back(Count, folder);  // removed at the end of the run
  return made.back().second;
}

// The folder worker's listing of range(0) names (hard links to 40 samples): the part of the
// time to the first thumbnail that grows with the folder.
void BM_ListImageFiles(benchmark::State& state) {
  const std::string& folder = LinkedSampleFolder(static_cast<int>(state.range(0)));
  int count = 0;
  for (auto _ : state) {
    TStringList list;
    count = ListImageFiles(JpegMaskOf(folder), list);
    benchmark::DoNotOptimize(list);
  }
  state.counters["names"] = count;
}
BENCHMARK(BM_ListImageFiles)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Memory one strip entry costs without its pixels: range(0) append steps of a tiny thumbnail
// with a camera-like path, the strip painted at the end. Counters: heap_per_entry_b (bytes
// allocated, whatever other benchmarks freed before) and rss_per_entry_b (resident memory; run
// the benchmark alone for it, as freed memory is reused first).
void BM_StripBytesPerEntry(benchmark::State& state) {
  AnswerBoxes();
  auto* form = new TBenchForm;
  TPixwellMView* strip = form->PixwellMView1;
  TPWBitmap tiny(16, 11, pw24RGB);
  const std::string folder = GetTempFolder() + "pwbench10k-abcdef/";
  const int count = static_cast<int>(state.range(0));
  const bool onDemand = state.range(1) != 0;
  double rssPerEntry = 0, heapPerEntry = 0, nameHeap = 0;
  auto heap = [] {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
  };
  auto name = [&](int i) { return folder + "IMG_" + std::to_string(100000 + i) + ".jpg"; };
  {
    // The names' own heap blocks, to tell the entry's cost apart from its file name's.
    std::vector<std::string> names;
    names.reserve(count);
    const double before = heap();
    for (int i = 0; i < count; ++i) names.push_back(name(i));
    nameHeap = (heap() - before) / count;
  }
  for (auto _ : state) {
    strip->Clear();
    Application()->ProcessMessages();
    const double rss = ResidentMB(), allocated = heap();
    strip->LockUpdate();
    for (int i = 0; i < count; ++i) {
      if (onDemand) {
        strip->AppendImage(name(i), true, {}, {}, {}, false);
        continue;
      }
      const int frame = strip->AppendImage();
      strip->SetImage(frame, &tiny);
      strip->SetImageFileName(frame, name(i));
    }
    strip->UnlockUpdate();
    Application()->ProcessMessages();
    rssPerEntry = (ResidentMB() - rss) * 1048576.0 / count;
    heapPerEntry = (heap() - allocated) / count;
  }
  state.counters["rss_per_entry_b"] = rssPerEntry;
  state.counters["heap_per_entry_b"] = heapPerEntry;
  state.counters["name_heap_b"] = nameHeap;
  state.counters["entry_beside_name_b"] = heapPerEntry - nameHeap;
  delete form;
}
BENCHMARK(BM_StripBytesPerEntry)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})
    ->Args({1000000, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
    form->ClearRecords();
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
    WatchStalls();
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
    form->AwaitTick();
    form->KillTimer(78);
    gLastTickNs = 0;  // no stalls reported once the timer is off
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
    TGaps gaps;
    AddGaps(*form, start, gaps);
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

    // The command-line job on the same folder with the same decode threads, twice, after
    // everything above was measured: the window's time against it (PW_BENCH_CLI=0 skips it).
    const char* cli = getenv("PW_BENCH_CLI");
    if (!cli || atoi(cli) != 0) {
      double sum = 0;
      for (int run = 0; run < 2; ++run) {
        t = TClock::now();
        RunCliThumbs(folder);
        const double seconds = MillisecondsSince(t) / 1000;
        sum += seconds;
      }
      state.counters["cli_thumbs_s"] = sum / 2;
      state.counters["ratio_to_cli"] = state.counters["end_handler_s"] / (sum / 2);
    }
  }
  delete form;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_TenThousandPhotos)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// A click on a 12-megapixel thumbnail while the folder still loads (1,000 photos, every core
// decoding): the time from the press to the photo shown in the large view, its full-size decode
// included (click_ms), and whether the view holds that photo at full size (shown_full_size).
void BM_ClickWhileLoading(benchmark::State& state) {
  AnswerBoxes();
  std::string folder = GetTempFolder() + "pwbenchclick-XXXXXX";
  if (!mkdtemp(folder.data())) std::abort();
  if (!FillSampleFolder(folder, 1000, 40)) std::abort();
  auto* form = new TBenchForm;
  form->Folder1->SetText(folder);
  TPixwellMView* strip = form->PixwellMView1;
  for (auto _ : state) {
    form->OpenFolder1Click(form->OpenFolder1);
    // Sample i is 4000 x 3000 when i mod 10 is 0: wait until such an entry is on screen, a
    // hundred entries into the load.
    int target = -1;
    while (!Idle(form) && target < 0) {
      Pump();
      const int n = strip->ImageCount();
      if (n < 100) continue;
      for (int i = n - 1; i >= std::max(0, n - 6) && target < 0; --i)
        if (i % 10 == 0 && strip->ImageX(i) - strip->ViewX() >= 0 &&
            strip->ImageX(i) - strip->ViewX() + strip->ThumbWidth() <= strip->ClientWidth())
          target = i;
    }
    if (target < 0) {
      state.SkipWithError("the load ended before a large photo was on screen");
      break;
    }
    const int x = strip->ImageX(target) - strip->ViewX() + strip->ThumbWidth() / 2;
    const int y = strip->ImageY(target) - strip->ViewY() + strip->ThumbHeight() / 2;
    const auto t = TClock::now();
    PWSendMouse(strip, pwmaPress, mbLeft, 0, x, y);
    PWSendMouse(strip, pwmaRelease, mbLeft, 0, x, y);
    Pump();
    state.counters["click_ms"] = MillisecondsSince(t);
    state.counters["entries_at_click"] = strip->ImageCount();
    state.counters["shown_full_size"] = form->PixwellView1->PWBitmap()->Width() == 4000 ? 1 : 0;
    while (!Idle(form)) Pump();
  }
  delete form;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ClickWhileLoading)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
