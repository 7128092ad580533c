// Resampling a 4032 x 3024 photo-like pw24RGB image to 800 x 600: each filter single-threaded
// and with the default thread count, and Qt's smooth QImage::scaled on the same pixels as a
// peer. A small image (640 x 480 to 160 x 120, still split into bands) shows what starting the
// band threads costs per call.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cmath>
#include <cstring>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_resample.h"
#include "bitmap/pw_settings.h"

namespace {

constexpr int kSrcW = 4032, kSrcH = 3024, kDstW = 800, kDstH = 600;
constexpr int kSmallW = 640, kSmallH = 480;

// Smooth gradients, a few hard edges and fine texture, like a photograph.
TPWBitmap* MakePhoto(int w, int h) {
  auto* b = new TPWBitmap(w, h, pw24RGB);
  uint32_t noise = 12345;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>(noise >> 28) - 8;
      const bool edge = ((x / 300) + (y / 220)) % 2 == 0;
      const double sky = 128 + 100 * std::sin(x * 0.002) * std::cos(y * 0.0031);
      const int base = static_cast<int>(sky) + (edge ? 30 : -30) + grain;
      row[x * 3 + 0] = static_cast<uint8_t>(std::clamp(base + y / 40, 0, 255));
      row[x * 3 + 1] = static_cast<uint8_t>(std::clamp(base, 0, 255));
      row[x * 3 + 2] = static_cast<uint8_t>(std::clamp(base + x / 60 - 30, 0, 255));
    }
  }
  return b;
}

TPWBitmap& Photo() {
  static TPWBitmap* photo = MakePhoto(kSrcW, kSrcH);
  return *photo;
}

void BM_Resample(benchmark::State& state) {
  const auto filter = static_cast<TResampleFilter>(state.range(0));
  TPWGlobalSettings& s = PWGlobalSettings();
  const int savedThreads = s.ImageProcMaxThreads;
  if (state.range(1) == 1) s.ImageProcMaxThreads = 1;
  TPWBitmap& src = Photo();
  TPWBitmap dst(kDstW, kDstH, pw24RGB);
  for (auto _ : state) {
    ResampleBitmapTo(&src, &dst, filter);
    benchmark::DoNotOptimize(dst.GetScanline(0));
    benchmark::ClobberMemory();
  }
  s.ImageProcMaxThreads = savedThreads;
  state.SetLabel(std::string(ResampleFilterName(filter)) +
                 (state.range(1) == 1 ? " 1 thread" : " default threads"));
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(kSrcW) * kSrcH / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void ResampleArgs(benchmark::internal::Benchmark* b) {
  for (int f : {rfNone, rfFastLinear, rfTriangle, rfLanczos3, rfBilinear, rfBicubic})
    for (int threads : {1, 0}) b->Args({f, threads});
}
BENCHMARK(BM_Resample)->Apply(ResampleArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleSmall(benchmark::State& state) {
  const auto filter = static_cast<TResampleFilter>(state.range(0));
  TPWGlobalSettings& s = PWGlobalSettings();
  const int savedThreads = s.ImageProcMaxThreads;
  if (state.range(1) == 1) s.ImageProcMaxThreads = 1;
  static TPWBitmap* src = MakePhoto(kSmallW, kSmallH);
  TPWBitmap dst(kSmallW / 4, kSmallH / 4, pw24RGB);
  for (auto _ : state) {
    ResampleBitmapTo(src, &dst, filter);
    benchmark::DoNotOptimize(dst.GetScanline(0));
    benchmark::ClobberMemory();
  }
  s.ImageProcMaxThreads = savedThreads;
  state.SetLabel(std::string(ResampleFilterName(filter)) +
                 (state.range(1) == 1 ? " 1 thread" : " default threads"));
}
BENCHMARK(BM_ResampleSmall)
    ->Args({rfTriangle, 1})->Args({rfTriangle, 0})->Args({rfLanczos3, 1})->Args({rfLanczos3, 0})
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer: the same pixels in a QImage, in Qt's own fast 32-bit layout and in the 24-bit
// byte order the bitmap uses.
void BM_QtSmooth(benchmark::State& state) {
  const QImage::Format format = state.range(0) ? QImage::Format_RGB32 : QImage::Format_BGR888;
  QImage img(kSrcW, kSrcH, QImage::Format_BGR888);
  TPWBitmap& src = Photo();
  for (int y = 0; y < kSrcH; ++y) std::memcpy(img.scanLine(y), src.GetScanline(y), kSrcW * 3);
  img = img.convertToFormat(format);
  for (auto _ : state) {
    QImage out = img.scaled(kDstW, kDstH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(out.constBits());
  }
  state.SetLabel(state.range(0) ? "Qt smooth RGB32" : "Qt smooth BGR888");
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(kSrcW) * kSrcH / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QtSmooth)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer end to end: the bitmap's 24-bit pixels converted to Qt's 32-bit layout first.
void BM_QtSmoothFrom24(benchmark::State& state) {
  QImage img(kSrcW, kSrcH, QImage::Format_BGR888);
  TPWBitmap& src = Photo();
  for (int y = 0; y < kSrcH; ++y) std::memcpy(img.scanLine(y), src.GetScanline(y), kSrcW * 3);
  for (auto _ : state) {
    QImage out = img.convertToFormat(QImage::Format_RGB32)
                     .scaled(kDstW, kDstH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(out.constBits());
  }
  state.SetLabel("Qt BGR888 -> RGB32 + smooth");
}
BENCHMARK(BM_QtSmoothFrom24)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
