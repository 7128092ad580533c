// The paged image store: reading a block in place (mapped and unmapped), and adding 388x291
// pw24RGB thumbnails by write-through into a store that already holds 100 or 10,000 of them,
// and emptying a store newest block first.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "mview/pw_virtualimagelist.h"

namespace {

constexpr int kW = 388, kH = 291;

std::unique_ptr<TPWBitmap> Thumb(int Seed) {
  auto b = std::make_unique<TPWBitmap>();
  b->SetLocation(pwMemory);
  b->Allocate(kW, kH, pw24RGB);
  for (int y = 0; y < kH; ++y) {
    uint8_t* r = b->GetScanline(y);
    for (int x = 0; x < kW * 3; ++x) r[x] = static_cast<uint8_t>(x + y * 3 + Seed);
  }
  return b;
}

void BM_GetImageBitsMapped(benchmark::State& state) {
  TPWVirtualImageList s("ICACHE", true);
  auto b = Thumb(1);
  TPWVirtualImage* h = s.AddPWBitmapNoMap(b.get());
  TPWBitmapOrigin o;
  s.GetImageBits(h, o);  // mapped for reading from now on
  for (auto _ : state) benchmark::DoNotOptimize(s.GetImageBits(h, o));
}
BENCHMARK(BM_GetImageBitsMapped);

// With a budget of 0 and two entries read in turn, every call maps its entry from the file
// (releasing the other one's mapping).
void BM_GetImageBitsUnmapped(benchmark::State& state) {
  TPWVirtualImageList s("ICACHE", true);
  s.SetMaxImagesInMemory(0);
  auto b = Thumb(1);
  TPWVirtualImage* h[2] = {s.AddPWBitmapNoMap(b.get()), s.AddPWBitmapNoMap(b.get())};
  TPWBitmapOrigin o;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.GetImageBits(h[i], o));
    i ^= 1;
  }
  state.SetBytesProcessed(state.iterations() * h[0]->Size);
}
BENCHMARK(BM_GetImageBitsUnmapped);

// Time per write-through add into a store that holds state.range(0) blocks; the iterations add
// 200 more. Counters: the stream's size and the used end against the sum of the block sizes.
void BM_AddNoMap(benchmark::State& state) {
  TPWVirtualImageList s("ILIST", true);
  auto b = Thumb(2);
  for (int64_t i = 0; i < state.range(0); ++i) s.AddPWBitmapNoMap(b.get());
  for (auto _ : state) benchmark::DoNotOptimize(s.AddPWBitmapNoMap(b.get()));
  const double sum = static_cast<double>(s.GetImageCount()) *
                     static_cast<double>(TPWVirtualImageList::BlockSize(kW, kH, 24, pw24RGB, false));
  state.counters["entries"] = s.GetImageCount();
  state.counters["stream/sum"] = static_cast<double>(s.StreamSize()) / sum;
  state.counters["used/sum"] = static_cast<double>(s.InsPos()) / sum;
  state.counters["streamMB"] = static_cast<double>(s.StreamSize()) / 1048576.0;
}
BENCHMARK(BM_AddNoMap)->Arg(100)->Arg(10000)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Emptying a store of state.range(0) small blocks newest first, as a strip's Clear does: the
// time of one iteration is that of every delete.
void BM_DeleteNewestFirst(benchmark::State& state) {
  TPWBitmap small(16, 11, pw24RGB);
  for (auto _ : state) {
    state.PauseTiming();
    TPWVirtualImageList s("ILIST", true);
    std::vector<TPWVirtualImage*> added;
    for (int64_t i = 0; i < state.range(0); ++i) added.push_back(s.AddPWBitmapNoMap(&small));
    state.ResumeTiming();
    for (auto it = added.rbegin(); it != added.rend(); ++it) s.Delete(*it);
  }
}
BENCHMARK(BM_DeleteNewestFirst)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
