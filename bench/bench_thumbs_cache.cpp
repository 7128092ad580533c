// The thumbnail cache's own costs on one thread, for a camera-sized photo and its 256 x 192
// `large` thumbnail: a lookup (text chunks only), a hit's full load, a store (shrink, PNG
// write, rename), and the PNG write alone at zlib levels 1, 3 and 6 (the cache writes at 1).
// The comparison of libpng with libspng behind the cache's choice is bench/png_peers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bitmap/pw_bitmap.h"
#include "samples/pw_jpegwriter.h"
#include "thumbs/pw_helperfunctions.h"
#include "thumbs/pw_thumbcache.h"
#include "thumbs/pw_thumbcache_png.h"

namespace {

// A folder with one 2592 x 1944 photo (smooth, with a little noise) and a cache beside it.
struct TScene {
  std::string Folder, Photo, Root;
  TPWBitmap Picture;  // the photo decoded at the tier, as a miss stores it
  TScene() {
    const char* tmp = std::getenv("TMPDIR");
    Folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/pixwell-bench-cache-" +
             std::to_string(getpid());
    std::filesystem::create_directories(Folder);
    Photo = Folder + "/photo.jpg";
    Root = Folder + "/cache";
    TJpegWriteOptions o;
    o.Width = 2592;
    o.Height = 1944;
    std::vector<uint8_t> px(size_t(o.Width) * o.Height * 3);
    uint32_t seed = 7;
    for (int y = 0; y < o.Height; ++y)
      for (int x = 0; x < o.Width; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int n = int(seed >> 29) - 4;
        uint8_t* p = &px[(size_t(y) * o.Width + x) * 3];
        p[0] = uint8_t(std::clamp(x / 11 + n, 0, 255));
        p[1] = uint8_t(std::clamp(y / 8 + n, 0, 255));
        p[2] = uint8_t(std::clamp(220 - x / 20 - y / 16 + n, 0, 255));
      }
    CompressJpegToFile(Photo, o, px.data());
    std::string why;
    LoadPictureFromFile(&Picture, Photo, 256, 256, true, &why, nullptr);
  }
  ~TScene() {
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
};

TScene& Scene() {
  static TScene s;
  return s;
}

void BM_CacheStore(benchmark::State& State) {
  TPWThumbnailCache cache(Scene().Root);
  for (auto _ : State)
    if (!cache.Store(Scene().Photo, pttLarge, Scene().Picture, TSize{2592, 1944}))
      State.SkipWithError("store failed");
}
BENCHMARK(BM_CacheStore)->Unit(benchmark::kMicrosecond);

void BM_CacheLookup(benchmark::State& State) {
  TPWThumbnailCache cache(Scene().Root);
  cache.Store(Scene().Photo, pttLarge, Scene().Picture, TSize{2592, 1944});
  for (auto _ : State)
    if (cache.Lookup(Scene().Photo, pttLarge).State != pcsCurrent)
      State.SkipWithError("no current thumbnail");
}
BENCHMARK(BM_CacheLookup)->Unit(benchmark::kMicrosecond);

void BM_CacheLoad(benchmark::State& State) {
  TPWThumbnailCache cache(Scene().Root);
  cache.Store(Scene().Photo, pttLarge, Scene().Picture, TSize{2592, 1944});
  TPWBitmap b;
  for (auto _ : State)
    if (!cache.Load(Scene().Photo, pttLarge, &b)) State.SkipWithError("no current thumbnail");
}
BENCHMARK(BM_CacheLoad)->Unit(benchmark::kMicrosecond);

// What a miss costs beside the cache: the photo decoded at the tier.
void BM_DecodeAtTier(benchmark::State& State) {
  TPWBitmap b;
  std::string why;
  for (auto _ : State)
    if (!LoadPictureFromFile(&b, Scene().Photo, 256, 256, true, &why, nullptr))
      State.SkipWithError(why.c_str());
}
BENCHMARK(BM_DecodeAtTier)->Unit(benchmark::kMicrosecond);

void BM_PngWriteLevel(benchmark::State& State) {
  const TPWBitmap& pic = Scene().Picture;
  TPWBitmap work;
  work.AssignEx(const_cast<TPWBitmap*>(&pic), false);
  work.Resample(256, 192, rfFastLinear, false, false);
  std::vector<uint8_t> bgra(size_t(256) * 192 * 4, 255);
  for (int y = 0; y < 192; ++y) {
    const uint8_t* row = work.GetScanline(y);
    for (int x = 0; x < 256; ++x)
      for (int c = 0; c < 3; ++c) bgra[(size_t(y) * 256 + x) * 4 + c] = row[x * 3 + c];
  }
  const std::string file = Scene().Folder + "/level.png";
  std::string why;
  for (auto _ : State) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!PWWritePng(fd, 256, 192, false, bgra.data(), {{"Thumb::URI", "file:///x.jpg"}},
                    int(State.range(0)), why, nullptr))
      State.SkipWithError(why.c_str());
    ::close(fd);
  }
  State.counters["bytes"] = double(std::filesystem::file_size(file));
}
BENCHMARK(BM_PngWriteLevel)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
