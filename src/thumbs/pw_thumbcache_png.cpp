// The thumbnail cache's PNG reading and writing through libpng, with setjmp-guarded calls.
#include "thumbs/pw_thumbcache_png.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// The most a chunk (a text chunk above all, compressed ones once inflated) may take, and the
// most chunks of unknown or ancillary kinds a file may have: a crafted file gets no further.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{1} << 20;
constexpr png_uint_32 kMaxCachedChunks = 64;

// What libpng's callbacks share with the calls that started them: the file descriptor with a
// buffer, and the first error's text. Plain data only, so a longjmp may leave it at any point.
struct TPngIo {
  int Fd = -1;
  uint8_t Buffer[16384];
  size_t Begin = 0, End = 0;  // unread bytes (reading) or bytes to write (writing)
  int Errno = 0;
  char Message[256] = {};
};

TPngIo* IoOf(png_structp Png) { return static_cast<TPngIo*>(png_get_io_ptr(Png)); }

void OnError(png_structp Png, png_const_charp Message) {
  auto* io = static_cast<TPngIo*>(png_get_error_ptr(Png));
  if (io && !io->Message[0]) std::snprintf(io->Message, sizeof io->Message, "%s", Message);
  png_longjmp(Png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp Png, png_bytep Out, size_t Length) {
  TPngIo* io = IoOf(Png);
  while (Length > 0) {
    if (io->Begin == io->End) {
      ssize_t n;
      do n = ::read(io->Fd, io->Buffer, sizeof io->Buffer);
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        io->Errno = errno;
        png_error(Png, std::strerror(errno));
      }
      if (n == 0) png_error(Png, "The file ends too early (truncated)");
      io->Begin = 0;
      io->End = static_cast<size_t>(n);
    }
    const size_t take = std::min(Length, io->End - io->Begin);
    std::memcpy(Out, io->Buffer + io->Begin, take);
    io->Begin += take;
    Out += take;
    Length -= take;
  }
}

bool FlushIo(TPngIo* Io) {
  while (Io->Begin < Io->End) {
    const ssize_t n = ::write(Io->Fd, Io->Buffer + Io->Begin, Io->End - Io->Begin);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Io->Errno = n < 0 ? errno : EIO;
      return false;
    }
    Io->Begin += static_cast<size_t>(n);
  }
  Io->Begin = Io->End = 0;
  return true;
}

void WriteBytes(png_structp Png, png_bytep Data, size_t Length) {
  TPngIo* io = IoOf(Png);
  while (Length > 0) {
    if (io->End == sizeof io->Buffer && !FlushIo(io)) png_error(Png, std::strerror(io->Errno));
    const size_t take = std::min(Length, sizeof io->Buffer - io->End);
    std::memcpy(io->Buffer + io->End, Data, take);
    io->End += take;
    Data += take;
    Length -= take;
  }
}

void FlushBytes(png_structp Png) {
  TPngIo* io = IoOf(Png);
  if (!FlushIo(io)) png_error(Png, std::strerror(io->Errno));
}

// The header and the chunks up to the image data, then the transforms that give 8-bit blue,
// green, red and, for a file with any alpha, alpha. Channels receives 3 or 4. False after a
// libpng error.
bool ReadHeader(png_structp Png, png_infop Info, int* Channels) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_set_user_limits(Png, PWPngMaxSide, PWPngMaxSide);
  png_set_chunk_malloc_max(Png, kMaxChunkBytes);
  png_set_chunk_cache_max(Png, kMaxCachedChunks);
  png_read_info(Png, Info);
  const png_byte type = png_get_color_type(Png, Info);
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(Png, Info, PNG_INFO_tRNS);
  png_set_expand(Png);
  png_set_strip_16(Png);
  png_set_gray_to_rgb(Png);
  if (alpha) png_set_add_alpha(Png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(Png);
  png_set_interlace_handling(Png);
  png_read_update_info(Png, Info);
  *Channels = alpha ? 4 : 3;
  return png_get_rowbytes(Png, Info) == size_t{png_get_image_width(Png, Info)} * *Channels;
}

bool ReadRows(png_structp Png, png_infop Info, png_bytepp Rows) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_read_image(Png, Rows);
  png_read_end(Png, nullptr);
  (void)Info;
  return true;
}

bool WriteAll(png_structp Png, png_infop Info, int Width, int Height, bool Alpha, png_textp Text,
              int TextCount, png_bytepp Rows, int Level) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_set_IHDR(Png, Info, static_cast<png_uint_32>(Width), static_cast<png_uint_32>(Height), 8,
               Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(Png, Level);
  // Paeth's prediction makes reading a photo's thumbnail half again as slow for a few per
  // cent of bytes; the row above alone predicts a photo nearly as well.
  png_set_filter(Png, 0, PNG_FILTER_UP);
  if (TextCount > 0) png_set_text(Png, Info, Text, TextCount);
  png_write_info(Png, Info);
  png_set_bgr(Png);
  // Rows come with four bytes a pixel; without alpha the fourth is dropped.
  if (!Alpha) png_set_filler(Png, 0, PNG_FILLER_AFTER);
  png_write_image(Png, Rows);
  png_write_end(Png, Info);
  return true;
}

std::string Why(const TPngIo& Io, const char* Otherwise) {
  return Io.Message[0] ? std::string(Io.Message) : std::string(Otherwise);
}

}  // namespace

const std::string* TPWPngMeta::Find(const char* Key) const {
  for (const auto& kv : Text)
    if (kv.first == Key) return &kv.second;
  return nullptr;
}

bool PWReadPng(int Fd, TPWPngMeta& Meta, TPWPngPixels* Pixels, std::string& Reason) {
  TPngIo io;
  io.Fd = Fd;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    Reason = "Out of memory for the PNG reader";
    return false;
  }
  png_set_read_fn(png, &io, ReadBytes);
  int channels = 4;
  bool ok = ReadHeader(png, info, &channels);
  if (ok) {
    Meta.Width = static_cast<int>(png_get_image_width(png, info));
    Meta.Height = static_cast<int>(png_get_image_height(png, info));
    png_textp text = nullptr;
    const int n = png_get_text(png, info, &text, nullptr);
    Meta.Text.clear();
    for (int i = 0; i < n; ++i)
      Meta.Text.emplace_back(text[i].key ? text[i].key : "",
                             std::string(text[i].text ? text[i].text : "",
                                         text[i].itxt_length ? text[i].itxt_length
                                                             : text[i].text_length));
  }
  if (ok && Pixels) {
    Pixels->Width = Meta.Width;
    Pixels->Height = Meta.Height;
    Pixels->Channels = channels;
    const size_t stride = size_t(Meta.Width) * channels;
    Pixels->Bgra.resize(stride * Meta.Height);
    std::vector<png_bytep> rows(static_cast<size_t>(Meta.Height));
    for (int y = 0; y < Meta.Height; ++y) rows[y] = &Pixels->Bgra[stride * y];
    ok = ReadRows(png, info, rows.data());
    Pixels->Transparent = false;
    if (ok && channels == 4) {
      for (size_t i = 3; i < Pixels->Bgra.size(); i += 4)
        if (Pixels->Bgra[i] != 255) {
          Pixels->Transparent = true;
          break;
        }
    }
  }
  if (!ok) Reason = "Damaged thumbnail: " + Why(io, "not a PNG file");
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

bool PWWritePng(int Fd, int Width, int Height, bool Alpha, const uint8_t* Pixels,
                const std::vector<std::pair<std::string, std::string>>& Text, int Level,
                std::string& Reason, int* Errno) {
  if (Errno) *Errno = 0;
  TPngIo io;
  io.Fd = Fd;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    Reason = "Out of memory for the PNG writer";
    return false;
  }
  png_set_write_fn(png, &io, WriteBytes, FlushBytes);
  std::vector<png_text> text(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    text[i] = png_text{};
    text[i].compression = PNG_TEXT_COMPRESSION_NONE;
    text[i].key = const_cast<char*>(Text[i].first.c_str());
    text[i].text = const_cast<char*>(Text[i].second.c_str());
    text[i].text_length = Text[i].second.size();
  }
  std::vector<png_bytep> rows(static_cast<size_t>(Height));
  for (int y = 0; y < Height; ++y)
    rows[y] = const_cast<png_bytep>(Pixels + size_t(y) * Width * 4);
  bool ok = WriteAll(png, info, Width, Height, Alpha, text.data(),
                     static_cast<int>(text.size()), rows.data(), Level);
  // libpng flushes only while rows remain: the buffer's last bytes go out here.
  if (ok && !FlushIo(&io)) {
    ok = false;
    std::snprintf(io.Message, sizeof io.Message, "%s", std::strerror(io.Errno));
  }
  if (!ok) {
    Reason = Why(io, "The thumbnail could not be written");
    if (Errno) *Errno = io.Errno;
  }
  png_destroy_write_struct(&png, &info);
  return ok;
}
