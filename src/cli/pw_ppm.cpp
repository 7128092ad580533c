// Binary PPM (P6) reader and writer.
#include "cli/pw_ppm.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/pw_bitmap.h"

namespace {

// Lets TFilePtr close the file on every early return.
struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// Returns false so that callers can store the reason and leave in one statement. A null Error just
// drops the text.
bool Fail(std::string* Error, const std::string& Message) {
  if (Error) *Error = Message;
  return false;
}

// Skips whitespace and '#' comments (to the end of their line) between header fields.
int SkipSpace(std::FILE* f) {
  // The returned character is already consumed: it is the first one of the next field, or EOF.
  int c = std::fgetc(f);
  while (c != EOF) {
    if (c == '#') {
      while (c != EOF && c != '\n') c = std::fgetc(f);
    } else if (!std::isspace(c)) {
      break;
    }
    c = std::fgetc(f);
  }
  return c;
}

// A decimal header field; at most 9 digits, so absurd values fail instead of overflowing.
bool ReadField(std::FILE* f, int& Value) {
  int c = SkipSpace(f);
  int digits = 0;
  int64_t v = 0;
  while (c != EOF && std::isdigit(c)) {
    if (++digits > 9) return false;
    v = v * 10 + (c - '0');
    c = std::fgetc(f);
  }
  // A field must end in whitespace, and exactly that one character is consumed. After maxval the
  // file therefore stands on the first sample byte.
  if (digits == 0 || c == EOF || !std::isspace(c)) return false;
  Value = static_cast<int>(v);
  return true;
}

// Measures to the end of the file and then restores the position. Errors give a negative result,
// which ReadPPM's comparison treats as too little data.
int64_t RemainingBytes(std::FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  if (std::fseek(f, here, SEEK_SET) != 0) return -1;
  return end - here;
}

// Header and rows of a pw24RGB bitmap as P6; false at the first write that fails (errno set).
bool WriteP6(std::FILE* f, TPWBitmap& Bitmap) {
  const int w = Bitmap.Width(), h = Bitmap.Height();
  errno = 0;
  if (std::fprintf(f, "P6\n%d %d\n255\n", w, h) < 0) return false;
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Bitmap.GetScanline(y);
    for (size_t i = 0; i < row.size(); i += 3) {
      row[i + 0] = s[i + 2];
      row[i + 1] = s[i + 1];
      row[i + 2] = s[i + 0];
    }
    if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) return false;
  }
  return std::fflush(f) == 0;
}

}  // namespace

bool ReadPPM(const std::string& Path, TPWBitmap& Bitmap, std::string* Error) {
  TFilePtr f(std::fopen(Path.c_str(), "rb"));
  if (!f) return Fail(Error, "cannot open " + Path);
  if (std::fgetc(f.get()) != 'P' || std::fgetc(f.get()) != '6')
    return Fail(Error, Path + " is not a binary PPM (P6) file");
  int w = 0, h = 0, maxval = 0;
  // The fields are read from left to right, and the range tests run only once all three have been
  // read.
  if (!ReadField(f.get(), w) || !ReadField(f.get(), h) || !ReadField(f.get(), maxval) || w <= 0 ||
      h <= 0 || maxval <= 0 || maxval > 65535)
    return Fail(Error, Path + " has a bad PPM header");
  const int bytesPerSample = maxval > 255 ? 2 : 1;
  // Widened to 64 bits because nine-digit sizes would overflow an int here.
  const int64_t rowBytes = static_cast<int64_t>(w) * 3 * bytesPerSample;
  // The data must be there before anything is allocated for it.
  if (RemainingBytes(f.get()) < rowBytes * h) return Fail(Error, Path + " is truncated");
  if (!Bitmap.Allocate(w, h, pw24RGB)) return Fail(Error, "not enough memory for " + Path);
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  // Rescales to 0 .. 255 with rounding, after capping samples above maxval. For maxval 1023, v =
  // 512 gives (130560 + 511) / 1023 = 128.
  const auto scale = [maxval](unsigned v) -> uint8_t {
    if (maxval == 255) return static_cast<uint8_t>(v);
    return static_cast<uint8_t>((std::min<unsigned>(v, maxval) * 255u + maxval / 2u) / maxval);
  };
  for (int y = 0; y < h; ++y) {
    if (std::fread(row.data(), 1, row.size(), f.get()) != row.size())
      return Fail(Error, Path + " is truncated");
    uint8_t* d = Bitmap.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      unsigned rgb[3];
      for (int c = 0; c < 3; ++c) {
        const size_t i = (static_cast<size_t>(x) * 3 + c) * bytesPerSample;
        // Two-byte samples are stored with the high byte first.
        rgb[c] = bytesPerSample == 1 ? row[i] : (static_cast<unsigned>(row[i]) << 8) | row[i + 1];
      }
      uint8_t* p = d + static_cast<size_t>(x) * 3;
      // The file has red, green, blue; the bitmap's rows hold blue, green, red.
      p[0] = scale(rgb[2]);
      p[1] = scale(rgb[1]);
      p[2] = scale(rgb[0]);
    }
  }
  Bitmap.SetModified(false);
  return true;
}

bool WritePPM(const std::string& Path, TPWBitmap* Bitmap, std::string* Error) {
  if (!Bitmap || Bitmap->IsEmpty()) return Fail(Error, "nothing to write to " + Path);
  std::unique_ptr<TPWBitmap> converted;
  TPWBitmap* src = Bitmap;
  if (Bitmap->PixelFormat() != pw24RGB) {
    converted = std::make_unique<TPWBitmap>();
    converted->AssignEx(Bitmap, false);
    converted->RemoveAlphaChannel(false);
    converted->SetPixelFormat(pw24RGB);
    src = converted.get();
  }
  TFilePtr f(std::fopen(Path.c_str(), "wb"));
  if (!f) return Fail(Error, "cannot create " + Path + ": " + std::strerror(errno));
  // A file cut short by a full disk or a size limit is removed; a device or a pipe named as the
  // output (/dev/stdout, a FIFO) is only written to.
  struct stat st {};
  const bool regular = ::fstat(::fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode);
  int err = WriteP6(f.get(), *src) ? 0 : (errno ? errno : EIO);
  if (std::fclose(f.release()) != 0 && err == 0) err = errno ? errno : EIO;
  if (err == 0) return true;
  if (regular) std::remove(Path.c_str());
  return Fail(Error, "cannot write " + Path + ": " + std::strerror(err));
}
