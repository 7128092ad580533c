// Loading a 4000 x 3000 camera-sized JPEG through TPixwellIO, at full size and for a 674 x 291
// display box, beside a plain libjpeg-turbo decode of the same file at the same scale.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "io/pw_ioparams.h"
#include "io/pw_pixwellio.h"

namespace {

constexpr int kW = 4000, kH = 3000;

// Photo-like content: smooth gradients with some texture, so the entropy coder has real work.
std::vector<uint8_t> PhotoRow(int y) {
  std::vector<uint8_t> row(static_cast<size_t>(kW) * 3);
  uint32_t seed = 2166136261u ^ static_cast<uint32_t>(y);
  for (int x = 0; x < kW; ++x) {
    seed = seed * 1664525u + 1013904223u;
    const int n = static_cast<int>(seed >> 28);
    row[x * 3] = static_cast<uint8_t>((x * 255 / kW + n) & 0xFF);
    row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / kH + n) & 0xFF);
    row[x * 3 + 2] = static_cast<uint8_t>(((x + y) / 30 * 7 + n) & 0xFF);
  }
  return row;
}

std::string WriteTestJpeg() {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/pw_bench_io_XXXXXX.jpg";
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "wb");
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < kH; ++y) {
    std::vector<uint8_t> row = PhotoRow(y);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return name;
}

// The fixture file lives for the run and is removed at exit.
struct TFixture {
  std::string Name = WriteTestJpeg();
  ~TFixture() {
    if (!Name.empty()) unlink(Name.c_str());
  }
};

const std::string& FixtureName() {
  static TFixture f;
  return f.Name;
}

void PixwellLoad(benchmark::State& state, int BoxW, int BoxH) {
  const std::string& name = FixtureName();
  TPWBitmap bmp;
  for (auto _ : state) {
    std::unique_ptr<TPixwellIO> io(TPixwellIO::CreateFromBitmap(&bmp));
    if (BoxW > 0) io->Params()->OptimizeLoadingParams(BoxW, BoxH, true);
    if (!io->LoadFromFile(name, true)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(bmp.GetScanline(0));
  }
  state.counters["width"] = bmp.Width();
}

// What a program would do with libjpeg-turbo alone: read the file, decode straight into BGR
// rows of a buffer it keeps between images.
void PlainLibjpeg(benchmark::State& state, int Denom) {
  const std::string& name = FixtureName();
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> file;
  int outW = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
      state.SkipWithError("cannot open");
      break;
    }
    std::fseek(f, 0, SEEK_END);
    file.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    const size_t got = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(got));
    jpeg_read_header(&d, TRUE);
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned>(Denom);
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    outW = static_cast<int>(d.output_width);
    const size_t stride = (static_cast<size_t>(d.output_width) * 3 + 3) & ~size_t{3};
    pixels.resize(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
      JSAMPROW r = pixels.data() + stride * d.output_scanline;
      jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["width"] = outW;
}

void BM_PixwellLoad_Full(benchmark::State& s) { PixwellLoad(s, 0, 0); }
void BM_PlainLibjpeg_Full(benchmark::State& s) { PlainLibjpeg(s, 1); }
// 674 x 291 needs 1/8 of 4000 x 3000 (500 x 375 still covers the fitted 388 x 291).
void BM_PixwellLoad_Box674x291(benchmark::State& s) { PixwellLoad(s, 674, 291); }
void BM_PlainLibjpeg_Scale8(benchmark::State& s) { PlainLibjpeg(s, 8); }

}  // namespace

BENCHMARK(BM_PixwellLoad_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibjpeg_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixwellLoad_Box674x291)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibjpeg_Scale8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
