// The first Resample of a 32-bit photograph in a fresh process against the ones after it: the
// first pays for every fresh page its working copies touch (system time), the later ones reuse
// the memory the allocator kept. Whole-process: a Google Benchmark loop would only show the
// warm calls.
//
//   bench_bitmap_firstresample [WIDTH HEIGHT [CALLS]]
//
// Prints, per call, the wall time and the process's system and user time it took (default
// 4000 x 3000 to a quarter of each side with rfLanczos3, 3 calls).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_resample.h"

namespace {

double CpuMs(bool System) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const timeval t = System ? u.ru_stime : u.ru_utime;
  return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 4000, h = argc > 2 ? std::atoi(argv[2]) : 3000;
  const int calls = argc > 3 ? std::atoi(argv[3]) : 3;
  if (w < 4 || h < 4 || calls < 1) {
    std::fprintf(stderr, "usage: bench_bitmap_firstresample [WIDTH HEIGHT [CALLS]]\n");
    return 2;
  }
  for (int i = 0; i < calls; ++i) {
    TPWBitmap b(w, h, pw32RGB);
    for (int y = 0; y < h; ++y) std::memset(b.GetScanline(y), y & 255, static_cast<size_t>(w) * 4);
    const double s0 = CpuMs(true), u0 = CpuMs(false);
    const auto t0 = std::chrono::steady_clock::now();
    b.Resample(w / 4, h / 4, rfLanczos3, false, false);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("call %d: %.1f ms wall, %.1f ms system, %.1f ms user\n", i + 1, ms, CpuMs(true) - s0,
                CpuMs(false) - u0);
  }
  return 0;
}
