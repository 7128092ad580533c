// The two PNG libraries Debian offers, side by side on what the thumbnail cache does with a
// thumbnail: a lookup (the text chunks before the pixels), a full load of a 256 x 192 thumbnail,
// and a write with the cache's text chunks. The cache was built on the faster of the two; this
// program is built on its own (bench/png_peers/CMakeLists.txt, not part of the project's build)
// when the choice is to be measured again.
#include <png.h>
#include <spng.h>

#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Both writers declare these dimensions in the header and Pixels() sizes its buffer from them, so
// a change here reaches all three together. At 256 x 192 an image is 256 * 192 * 3 = 147456 bytes
// of RGB.
constexpr int kW = 256, kH = 192;

// Built once on the first call and kept until the program ends, so the writers can hand out raw
// c_str() pointers into it without copying. Read compares the number of chunks found with this
// list's size, so entries can be added or removed here alone.
const std::vector<std::pair<std::string, std::string>>& Texts() {
  static const std::vector<std::pair<std::string, std::string>> t = {
      {"Thumb::URI", "file:///home/someone/Pictures/2026/holiday/IMG_0001.JPG"},
      {"Thumb::MTime", "1767225600"},
      {"Thumb::Size", "4718592"},
      {"Thumb::Image::Width", "4000"},
      {"Thumb::Image::Height", "3000"},
      {"Thumb::Mimetype", "image/jpeg"},
      {"Software", "pixwell 1.0"},
  };
  return t;
}

// Photo-like: smooth gradients with a little noise, so deflate works as on a real thumbnail.
std::vector<uint8_t> Pixels() {
  // The seed is fixed, so each call returns the same bytes and both libraries compress identical
  // input.
  std::vector<uint8_t> p(size_t(kW) * kH * 3);
  uint32_t seed = 1;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      seed = seed * 1103515245u + 12345u;
      // The top four bits give 0 to 15, so n runs from -8 to 7. The first pixel's seed becomes
      // 1103527590, whose top bits are 4, so n is -4 and the pixel is 0 (clamped from -4), 36,
      // 196.
      const int n = int(seed >> 28) - 8;
      uint8_t* px = &p[(size_t(y) * kW + x) * 3];
      px[0] = uint8_t(std::clamp(x + n, 0, 255));
      px[1] = uint8_t(std::clamp(y + 40 + n, 0, 255));
      px[2] = uint8_t(std::clamp(200 - x / 2 - y / 3 + n, 0, 255));
    }
  return p;
}

// The process id keeps parallel runs apart and Name keeps the benchmarks of one run apart: process
// 4321 with "l1" gets /tmp/pixwell-png-peers-4321-l1. An empty TMPDIR counts as unset.
std::string Scratch(const char* Name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/pixwell-png-peers-" +
         std::to_string(getpid()) + "-" + Name;
}

// --- libpng ---

// Fast: the cache's own settings (zlib level 1, the Up filter only); else the libraries' defaults.
bool LibpngWriteAs(const std::string& File, const std::vector<uint8_t>& Rgb, bool Fast) {
  std::FILE* f = std::fopen(File.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so this must stand before the first call that
  // does I/O. The branch releases the structs and the file, but leaves a partly written file on
  // disk.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_text> text(Texts().size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Clearing the entry also zeroes the language fields, which plain tEXt chunks do not use.
    text[i] = {};
    text[i].compression = PNG_TEXT_COMPRESSION_NONE;
    text[i].key = const_cast<char*>(Texts()[i].first.c_str());
    text[i].text = const_cast<char*>(Texts()[i].second.c_str());
    text[i].text_length = Texts()[i].second.size();
  }
  png_set_text(png, info, text.data(), int(text.size()));
  if (Fast) {
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_UP);
  }
  // Text set before this call is written ahead of the pixels, which is what lets a lookup stop
  // before the image data.
  png_write_info(png, info);
  for (int y = 0; y < kH; ++y) png_write_row(png, &Rgb[size_t(y) * kW * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here as a
  // failure.
  return std::fclose(f) == 0;
}

// Reads up to the first image data; Rgb, when given, receives the pixels too.
bool LibpngWrite(const std::string& File, const std::vector<uint8_t>& Rgb) {
  return LibpngWriteAs(File, Rgb, false);
}
// The setting is fixed in a wrapper because TWrite has no parameter for it.
bool LibpngWriteFast(const std::string& File, const std::vector<uint8_t>& Rgb) {
  return LibpngWriteAs(File, Rgb, true);
}

bool LibpngRead(const std::string& File, int* Texts, std::vector<uint8_t>* Rgb) {
  std::FILE* f = std::fopen(File.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  // Stops at the first image data, so a lookup with a null Rgb decodes no pixels.
  png_read_info(png, info);
  png_textp text = nullptr;
  int n = 0;
  png_get_text(png, info, &text, &n);
  *Texts = n;
  if (Rgb) {
    // These three turn palette, grey-depth, 16-bit and alpha variants towards 8-bit samples
    // without alpha. They must be requested before png_read_update_info, which applies them to the
    // row layout.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    Rgb->resize(size_t(w) * h * 3);
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, &(*Rgb)[size_t(y) * w * 3], nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

// --- libspng ---

bool SpngWriteAs(const std::string& File, const std::vector<uint8_t>& Rgb, bool Fast) {
  std::FILE* f = std::fopen(File.c_str(), "wb");
  if (!f) return false;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_png_file(ctx, f);
  spng_ihdr ihdr{};
  ihdr.width = kW;
  ihdr.height = kH;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &ihdr);
  std::vector<spng_text> text(Texts().size());
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = {};
    // The entry was zeroed and the copy stops one byte short of the array, so the keyword stays
    // terminated even when cut.
    std::strncpy(text[i].keyword, Texts()[i].first.c_str(), sizeof text[i].keyword - 1);
    text[i].type = SPNG_TEXT;
    text[i].text = const_cast<char*>(Texts()[i].second.c_str());
    text[i].length = Texts()[i].second.size();
  }
  spng_set_text(ctx, text.data(), uint32_t(text.size()));
  if (Fast) {
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  }
  // SPNG_FMT_PNG means the buffer is already in the layout the header declares; the finalize flag
  // also writes the end chunk.
  const int rc = spng_encode_image(ctx, Rgb.data(), Rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  spng_ctx_free(ctx);
  // The close comes first in the condition so that the file is closed even when encoding failed.
  return std::fclose(f) == 0 && rc == 0;
}

bool SpngWrite(const std::string& File, const std::vector<uint8_t>& Rgb) {
  return SpngWriteAs(File, Rgb, false);
}
bool SpngWriteFast(const std::string& File, const std::vector<uint8_t>& Rgb) {
  return SpngWriteAs(File, Rgb, true);
}

bool SpngRead(const std::string& File, int* Texts, std::vector<uint8_t>* Rgb) {
  std::FILE* f = std::fopen(File.c_str(), "rb");
  if (!f) return false;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_file(ctx, f);
  uint32_t n = 0;
  // The first call, with a null array, only fetches the count; the second fills an array of that
  // size.
  bool ok = spng_get_text(ctx, nullptr, &n) == 0;
  if (ok) {
    std::vector<spng_text> text(n);
    ok = spng_get_text(ctx, text.data(), &n) == 0;
    *Texts = int(n);
  }
  if (ok && Rgb) {
    size_t len = 0;
    // Asking for RGB8 makes the result comparable with the libpng reader's: 147456 bytes for this
    // image.
    ok = spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &len) == 0;
    if (ok) {
      Rgb->resize(len);
      ok = spng_decode_image(ctx, Rgb->data(), len, SPNG_FMT_RGB8, 0) == 0;
    }
  }
  spng_ctx_free(ctx);
  std::fclose(f);
  return ok;
}

// Returns 0 when the file cannot be opened.
long FileBytes(const std::string& File) {
  std::FILE* f = std::fopen(File.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return n;
}

using TWrite = bool (*)(const std::string&, const std::vector<uint8_t>&);
using TRead = bool (*)(const std::string&, int*, std::vector<uint8_t>*);

void Write(benchmark::State& State, TWrite Fn, const char* Name) {
  const std::vector<uint8_t> rgb = Pixels();
  const std::string file = Scratch(Name);
  // Each iteration overwrites the same file, so the size read after the loop is that of the last
  // write. Making the pixels stays outside the timing.
  for (auto _ : State)
    if (!Fn(file, rgb)) State.SkipWithError("write failed");
  State.counters["bytes"] = double(FileBytes(file));
  std::remove(file.c_str());
}

// Both read the same file, the one libpng writes with the defaults (as most writers do) or
// with the cache's settings.
void Read(benchmark::State& State, TRead Fn, bool WithPixels, bool Fast, const char* Name) {
  const std::string file = Scratch(Name);
  LibpngWriteAs(file, Pixels(), Fast);
  // Kept across iterations, so only the first load has to allocate the pixel buffer.
  std::vector<uint8_t> rgb;
  for (auto _ : State) {
    int n = 0;
    // A read that succeeds but finds a different number of text chunks also counts as a failure.
    if (!Fn(file, &n, WithPixels ? &rgb : nullptr) || n != int(Texts().size()))
      State.SkipWithError("read failed");
    benchmark::DoNotOptimize(rgb.data());
  }
  std::remove(file.c_str());
}

// The two flags are WithPixels and then Fast, so a lookup passes false for the first and the
// cache-file loads pass true for both.
BENCHMARK_CAPTURE(Read, libpng_lookup, LibpngRead, false, false, "l1");
BENCHMARK_CAPTURE(Read, spng_lookup, SpngRead, false, false, "s1");
BENCHMARK_CAPTURE(Read, libpng_load, LibpngRead, true, false, "l2");
BENCHMARK_CAPTURE(Read, spng_load, SpngRead, true, false, "s2");
BENCHMARK_CAPTURE(Read, libpng_load_cachefile, LibpngRead, true, true, "l4");
BENCHMARK_CAPTURE(Read, spng_load_cachefile, SpngRead, true, true, "s4");
BENCHMARK_CAPTURE(Write, libpng_write, LibpngWrite, "l3");
BENCHMARK_CAPTURE(Write, spng_write, SpngWrite, "s3");
BENCHMARK_CAPTURE(Write, libpng_write_cachesettings, LibpngWriteFast, "l5");
BENCHMARK_CAPTURE(Write, spng_write_cachesettings, SpngWriteFast, "s5");

}  // namespace

BENCHMARK_MAIN();
