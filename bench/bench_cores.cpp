// The machine's own N-core limit for the folder thumbnail job: N threads of plain libjpeg
// thumbnails (the same reduced-scale decode and nearest fit as `pixwell thumbs --baseline`),
// each taking the next file of the sorted list from a shared counter. Listing and sorting the
// names are timed too, as in `pixwell thumbs`.
//
//   bench_cores FOLDER WIDTH HEIGHT THREADS
//
// Prints files=, ok= and seconds= (wall time) and the slowest thread's finish against the
// fastest (tail_ms), so a long tail on uneven sizes shows. bench/thumbs_cores.sh runs it
// alternately with `pixwell thumbs --jobs N`.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/pw_baseline.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_cores FOLDER WIDTH HEIGHT THREADS\n");
    return 2;
  }
  const int boxW = std::atoi(argv[2]), boxH = std::atoi(argv[3]);
  const int threads = std::max(1, std::atoi(argv[4]));
  using TClock = std::chrono::steady_clock;
  const auto start = TClock::now();
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(argv[1], ec))
    if (e.path().extension() == ".jpg") names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  std::atomic<size_t> next{0};
  std::atomic<int> ok{0};
  std::vector<double> finishedMs(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      std::vector<uint8_t> pixels;
      for (size_t i; (i = next.fetch_add(1)) < names.size();) {
        int w = 0, h = 0;
        if (BaselineThumbnail(names[i], boxW, boxH, pixels, w, h)) ok.fetch_add(1);
      }
      finishedMs[t] = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
    });
  for (auto& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  const auto [lo, hi] = std::minmax_element(finishedMs.begin(), finishedMs.end());
  std::printf("files=%zu ok=%d threads=%d tail_ms=%.1f seconds=%.3f\n", names.size(), ok.load(),
              threads, *hi - *lo, seconds);
  return 0;
}
