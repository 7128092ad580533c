// Gaussian blur of a soft shadow's alpha channel at the size the large view's shadow has
// (676 x 500), at the radii the strip and the decoration use. The blur's cost does not depend
// on the pixel values, so each iteration blurs the previous result in place.
#include <cstring>

#include <benchmark/benchmark.h>

#include "bitmap/pw_bitmap.h"
#include "proc/pw_gaussianblur.h"
#include "proc/pw_pixwellproc.h"

namespace {

void FillShadowAlpha(TPWBitmap& a) {
  a.SetLocation(pwMemory);
  a.Allocate(676, 500, pw8g, 0);
  for (int y = 24; y < 476; ++y) std::memset(a.GetScanline(y) + 24, 255, 628);
}

void BM_GaussianBlurAlpha(benchmark::State& state) {
  TPWBitmap a;
  FillShadowAlpha(a);
  const double radius = static_cast<double>(state.range(0));
  for (auto _ : state) {
    GaussianBlurBitmap(&a, nullptr, radius, nullptr);
    benchmark::DoNotOptimize(a.GetScanline(250)[338]);
  }
  state.SetItemsProcessed(state.iterations() * 676 * 500);
}
BENCHMARK(BM_GaussianBlurAlpha)->Arg(8)->Arg(2)->Unit(benchmark::kMicrosecond);

// The whole shadow as the decoration runs it on a thumbnail of the strip's size.
void BM_SoftShadow(benchmark::State& state) {
  for (auto _ : state) {
    TPWBitmap b;
    b.SetLocation(pwMemory);
    b.Allocate(628, 452, pw24RGB, 0);
    TPixwellProc proc;
    proc.SetAttachedBitmap(&b);
    proc.AddSoftShadow(8.0, 4, pwspBottomRight, true, clBlack, 100, 128);
    benchmark::DoNotOptimize(b.Width());
  }
}
BENCHMARK(BM_SoftShadow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
