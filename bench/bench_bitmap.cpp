// Bitmap kernels: format conversion into 24-bit colour and row access in file storage.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"

namespace {

constexpr int kW = 4032, kH = 3024;

// Photo-like content: smooth gradients with some texture, so no format path is trivially flat.
void FillGray(TPWBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < b.Width(); ++x) row[x] = static_cast<uint8_t>((x / 16 + y / 12 + ((x * 7) ^ y)) & 0xFF);
  }
}

void FillDeep(TPWBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < b.Width(); ++x) {
      const uint16_t px[3] = {static_cast<uint16_t>(x * 16), static_cast<uint16_t>(y * 21),
                              static_cast<uint16_t>((x ^ y) * 13)};
      std::memcpy(row + x * 6, px, 6);
    }
  }
}

template <TPWPixelFormat Source>
void BM_ConvertTo24(benchmark::State& state) {
  TPWBitmap src(kW, kH, Source);
  if (Source == pw8g) FillGray(src);
  else FillDeep(src);
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<TPWBitmap>(&src);
    state.ResumeTiming();
    b->SetPixelFormat(pw24RGB);
    benchmark::DoNotOptimize(b->GetScanline(0));
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_ConvertTo24<pw8g>)->Name("Convert/pw8g_to_pw24RGB/4032x3024")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertTo24<pw48RGB>)->Name("Convert/pw48RGB_to_pw24RGB/4032x3024")->Unit(benchmark::kMillisecond);

// The storage a conversion into 24-bit colour allocates, for comparison with the figures above.
void BM_Allocate24(benchmark::State& state) {
  for (auto _ : state) {
    TPWBitmap b(kW, kH, pw24RGB);
    benchmark::DoNotOptimize(b.Memory());
  }
}
BENCHMARK(BM_Allocate24)->Name("Allocate/pw24RGB/4032x3024")->Unit(benchmark::kMillisecond);

// Every row of a file-stored 24-bit image read and written once through GetScanline.
void BM_FileScanlines(benchmark::State& state) {
  TPWBitmap b;
  b.SetMinFileSize(1 << 20);
  b.Allocate(kW, kH, pw24RGB, -1, 255);
  if (b.Location() != pwFile) {
    state.SkipWithError("image did not go to a file");
    return;
  }
  b.SetAccess(static_cast<TPWDataAccess>(state.range(0)));
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = b.GetScanline(y);
      row[y % (kW * 3)] ^= 1;
      benchmark::DoNotOptimize(row);
    }
  }
  state.SetBytesProcessed(state.iterations() * b.RowLen() * kH);
}
BENCHMARK(BM_FileScanlines)->Name("GetScanline/pwFile/4032x3024")->Arg(pwdRead)->Arg(pwdReadWrite)->Unit(benchmark::kMillisecond);

// Same walk in memory storage, as the baseline.
void BM_MemoryScanlines(benchmark::State& state) {
  TPWBitmap b(kW, kH, pw24RGB);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = b.GetScanline(y);
      row[y % (kW * 3)] ^= 1;
      benchmark::DoNotOptimize(row);
    }
  }
  state.SetBytesProcessed(state.iterations() * b.RowLen() * kH);
}
BENCHMARK(BM_MemoryScanlines)->Name("GetScanline/pwMemory/4032x3024")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
