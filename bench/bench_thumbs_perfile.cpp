// What the library's thumbnail costs per file beyond the plain libjpeg one, on one thread:
// LoadThumbnailFromFile (into one bitmap reused from file to file, as a pipeline slot does) and
// the baseline's decode and nearest fit of the same file, taken in turn file by file so that the
// machine's drift falls on both alike. Many small files show the library's fixed cost per file.
//
//   bench_thumbs_perfile FOLDER WIDTH HEIGHT [ROUNDS]
//
// Prints the median over ROUNDS (default 5) of each side's total, their ratio, and the library's
// extra time per file in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_median.h"
#include "bitmap/pw_bitmap.h"
#include "cli/pw_baseline.h"
#include "thumbs/pw_helperfunctions.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: bench_thumbs_perfile FOLDER WIDTH HEIGHT [ROUNDS]\n");
    return 2;
  }
  const int boxW = std::atoi(argv[2]), boxH = std::atoi(argv[3]);
  const int rounds = argc == 5 ? std::max(1, std::atoi(argv[4])) : 5;
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(argv[1], ec))
    if (e.path().extension() == ".jpg") names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    std::fprintf(stderr, "no .jpg files in %s\n", argv[1]);
    return 1;
  }
  using TClock = std::chrono::steady_clock;
  auto bitmap = std::make_unique<TPWBitmap>();
  std::vector<uint8_t> pixels;
  std::vector<double> libTotals, rawTotals;
  int failures = 0;
  for (int r = 0; r < rounds; ++r) {
    double lib = 0, raw = 0;
    for (const std::string& name : names) {
      auto t0 = TClock::now();
      if (!LoadThumbnailFromFile(bitmap.get(), name, boxW, boxH, false, false, rfNone, true,
                                 clWhite, false, 8, 4, clBlack, clWhite))
        ++failures;
      auto t1 = TClock::now();
      int w = 0, h = 0;
      if (!BaselineThumbnail(name, boxW, boxH, pixels, w, h)) ++failures;
      auto t2 = TClock::now();
      lib += std::chrono::duration<double>(t1 - t0).count();
      raw += std::chrono::duration<double>(t2 - t1).count();
    }
    libTotals.push_back(lib);
    rawTotals.push_back(raw);
  }
  const double lib = BenchMedian(libTotals), raw = BenchMedian(rawTotals);
  std::printf("files=%zu rounds=%d failures=%d library=%.3fs baseline=%.3fs ratio=%.3f extra_us_per_file=%.1f\n",
              names.size(), rounds, failures, lib, raw, lib / raw,
              (lib - raw) / static_cast<double>(names.size()) * 1e6);
  return failures ? 1 : 0;
}
