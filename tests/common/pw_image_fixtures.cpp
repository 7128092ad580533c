/*
 * Builds the images that tests load, in forms whose content can be worked out from pixel positions
 * or from the arguments. Ordinary formats go through the library's image writer, while GIFs are
 * put together byte by byte and the EXIF block is spliced into a finished JPEG. JPEG bytes take a
 * detour through a scratch folder: the fixture is written there, read back, and the folder
 * removed. Failures come back as false or an empty buffer, so callers must check before using the
 * result.
 */
#include "common/pw_image_fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/pw_imagereader.h"

namespace pwtest {

TScratchDir::TScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp overwrites the six X characters in place, so the template has to be a writable string.
  // An empty TMPDIR counts as unset.
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/pwtest_XXXXXX";
  char* made = mkdtemp(templ.data());
  fPath = made ? made : "";
}

TScratchDir::~TScratchDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor. An empty
  // path, left by a failed mkdtemp, is skipped.
  std::error_code ec;
  if (!fPath.empty()) std::filesystem::remove_all(fPath, ec);
}

// The layout and stride chosen first must match how the loop fills a row for the same Kind, since
// the writer reads the buffer by them.
bool WriteFixture(const std::string& FileName, const std::string& Format, int W, int H, TFixtureKind Kind) {
  TPWImgLayout layout = pwilBGR24;
  size_t stride = static_cast<size_t>(W) * 3;
  switch (Kind) {
    case fkRGB: break;
    case fkRGBA: layout = pwilBGRA32; stride = static_cast<size_t>(W) * 4; break;
    case fkGray: layout = pwilGray8; stride = static_cast<size_t>(W); break;
    // One bit a pixel, rounded up to whole bytes: 10 pixels need (10 + 7) / 8 = 2.
    case fkMono: layout = pwilMono; stride = (static_cast<size_t>(W) + 7) / 8; break;
  }
  TBytes px(stride * static_cast<size_t>(H), 0);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = px.data() + stride * static_cast<size_t>(y);
    for (int x = 0; x < W; ++x) {
      switch (Kind) {
        case fkRGB:
          row[x * 3] = TestB(x, y);
          row[x * 3 + 1] = TestG(x, y);
          row[x * 3 + 2] = TestR(x, y);
          break;
        case fkRGBA:
          row[x * 4] = TestB(x, y);
          row[x * 4 + 1] = TestG(x, y);
          row[x * 4 + 2] = TestR(x, y);
          // Alpha falls by one per column, so a reader that drops or shifts it is noticed; it
          // wraps after 256 columns.
          row[x * 4 + 3] = static_cast<uint8_t>(255 - x);
          break;
        case fkGray: row[x] = static_cast<uint8_t>(x * 9 + y); break;
        case fkMono:
          // Squares of 4x4 pixels, leftmost pixel in the highest bit: x = 9, y = 0 sets 0x80 >> 1
          // = 0x40 in byte 1. The buffer starts at zero, so only set bits are written.
          if (((x / 4) + (y / 4)) % 2 == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          break;
      }
    }
  }
  return WriteImageFile(FileName, Format, W, H, layout, px.data(), stride);
}

namespace {

// Low byte first, as GIF stores numbers: 300 becomes 2C 01.
void Put16(TBytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// LZW data without compression: 9-bit codes, a clear code before the table would widen. Pixel i
// gets colour index Index(i).
void AppendUncompressedLzw(TBytes& out, size_t PixelCount, const std::function<int(size_t)>& Index) {
  const int clear = 256, eoi = 257;
  std::vector<int> codes;
  codes.push_back(clear);
  int sinceClear = 0;
  for (size_t i = 0; i < PixelCount; ++i) {
    // The decoder adds a table entry for each code after the first, from 258 on. After 254 indices
    // it has reached 510, so codes are still 9 bits wide when the clear arrives.
    if (sinceClear == 254) {
      codes.push_back(clear);
      sinceClear = 0;
    }
    codes.push_back(Index(i));
    ++sinceClear;
  }
  codes.push_back(eoi);
  TBytes packed;
  uint32_t acc = 0;
  int bits = 0;
  for (int c : codes) {
    // Codes are packed from the lowest bit up: 256 followed by 1 gives the bytes 00 and 03, with
    // two bits waiting for the next code.
    acc |= static_cast<uint32_t>(c) << bits;
    bits += 9;
    while (bits >= 8) {
      packed.push_back(static_cast<uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) packed.push_back(static_cast<uint8_t>(acc & 0xFF));
  out.push_back(8);  // minimum code size
  // GIF data comes in blocks of at most 255 bytes, each after its length: 600 bytes become 255,
  // 255 and 90. The zero length written last ends them.
  for (size_t i = 0; i < packed.size(); i += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
               packed.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  out.push_back(0);
}

}  // namespace

// Each frame covers the whole canvas in one 0xRRGGBB colour, kept at index 1 of its own table, so
// a decoded frame is known by its colour. W and H must fit in 16 bits.
bool WriteGif(const std::string& FileName, int W, int H, const std::vector<uint32_t>& FrameColors) {
  TBytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, W);
  Put16(b, H);
  b.push_back(0x00);  // no global colour table
  b.push_back(0);
  b.push_back(0);
  for (uint32_t color : FrameColors) {
    b.insert(b.end(), {0x21, 0xF9, 4, 0x04, 0, 0, 0, 0});  // graphic control: do not dispose
    b.push_back(0x2C);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, W);
    Put16(b, H);
    b.push_back(0x87);  // local colour table of 256 entries
    for (int i = 0; i < 256; ++i) {
      const uint32_t c = i == 1 ? color : 0;
      b.push_back(static_cast<uint8_t>((c >> 16) & 0xFF));
      b.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
      b.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    AppendUncompressedLzw(b, static_cast<size_t>(W) * static_cast<size_t>(H), [](size_t) { return 1; });
  }
  b.push_back(0x3B);
  return WriteBytes(FileName, b);
}

bool WriteTransparentGif(const std::string& FileName, int W, int H, uint32_t Color) {
  TBytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, W);
  Put16(b, H);
  b.insert(b.end(), {0x00, 0, 0});                   // no global colour table
  b.insert(b.end(), {0x21, 0xF9, 4, 0x01, 0, 0, 0, 0});  // graphic control: index 0 is transparent
  b.push_back(0x2C);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, W);
  Put16(b, H);
  b.push_back(0x80);  // local colour table of 2 entries
  b.insert(b.end(), {0, 0, 0});
  b.insert(b.end(), {static_cast<uint8_t>(Color >> 16), static_cast<uint8_t>(Color >> 8), static_cast<uint8_t>(Color)});
  // The same rule function can tell a test which pixels to expect transparent. Only indices 0 and
  // 1 occur, so the two-entry table suffices despite the 8-bit code size.
  AppendUncompressedLzw(b, static_cast<size_t>(W) * static_cast<size_t>(H), [W](size_t i) {
    return GifPixelIsTransparent(static_cast<int>(i % W), static_cast<int>(i / W)) ? 0 : 1;
  });
  b.push_back(0x3B);
  return WriteBytes(FileName, b);
}

TBytes ReadBytes(const std::string& FileName) {
  std::ifstream f(FileName, std::ios::binary);
  return TBytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& FileName, const TBytes& Data) {
  std::ofstream f(FileName, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  return static_cast<bool>(f);
}

TBytes MakeJpeg(int W, int H) {
  TScratchDir dir;
  const std::string name = dir.File("j.jpg");
  if (!WriteFixture(name, "jpeg", W, H, fkRGB)) return {};
  return ReadBytes(name);
}

// Jpeg must hold at least its two-byte start of image, since the new segment goes in right after
// it.
TBytes WithExifOrientation(const TBytes& Jpeg, int Orientation) {
  // Big-endian TIFF with one directory: orientation, X/Y resolution 300/1, unit inch.
  TBytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};
  auto p16 = [&](int v) { tiff.push_back(uint8_t(v >> 8)); tiff.push_back(uint8_t(v)); };
  auto p32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) tiff.push_back(uint8_t(v >> s));
  };
  // Header 8, entry count 2, four entries of 12 and the next-directory offset 4 make 62. The X
  // resolution lies there, the Y resolution at 70, both counted from the start of the TIFF data.
  const uint32_t valuesAt = 8 + 2 + 4 * 12 + 4;
  p16(4);
  // Entries go in ascending tag order, as TIFF requires. A 16-bit value fills the first half of
  // its four-byte field, hence the zero after it.
  p16(274), p16(3), p32(1), p16(Orientation), p16(0);
  p16(282), p16(5), p32(1), p32(valuesAt);
  p16(283), p16(5), p32(1), p32(valuesAt + 8);
  p16(296), p16(3), p32(1), p16(2), p16(0);
  p32(0);
  p32(300), p32(1), p32(300), p32(1);
  TBytes app1 = {'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // The segment length counts its own two bytes but not the marker: 6 + 78 + 2 = 86, stored high
  // byte first.
  const size_t len = app1.size() + 2;
  TBytes out(Jpeg.begin(), Jpeg.begin() + 2);
  out.insert(out.end(), {0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len & 0xFF)});
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), Jpeg.begin() + 2, Jpeg.end());
  return out;
}

}  // namespace pwtest
