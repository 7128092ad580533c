// Sample photographs: pixels, the EXIF block with its thumbnail, libjpeg's compressor, and the
// `pixwell samples` command.
#include "cli/pw_samplewriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "cli/pw_commands.h"
#include "platform/pw_system.h"

namespace {

// ---------------------------------------------------------------- pixels

uint32_t Hash(uint32_t x) {
  // The shifts and odd multipliers are each reversible, so different inputs give different
  // outputs; 0 stays 0. Unsigned wrap-around makes the result the same on every platform.
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

uint8_t Clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A disc by centre, squared radius and colour. The square lets the pixel loop compare distances
// without a root.
struct TShape {
  int cx, cy, r2;
  int rgb[3];
};

}  // namespace

void SampleSize(int Index, int& Width, int& Height) {
  static const int kSizes[][2] = {{4000, 3000}, {1800, 1200}, {3264, 2448}, {2048, 1536},
                                  {2592, 1944}, {3000, 2000}, {2448, 3264}, {3648, 2736},
                                  {1536, 2048}, {2816, 2112}};
  const int n = static_cast<int>(sizeof kSizes / sizeof kSizes[0]);
  // Brings any index into 0 .. n - 1, negative ones included: -1 % 10 is -1, plus 10 gives 9, the
  // last size.
  const int i = ((Index % n) + n) % n;
  Width = kSizes[i][0];
  Height = kSizes[i][1];
}

std::vector<uint8_t> MakeSamplePixels(int Width, int Height, uint32_t Seed) {
  std::vector<uint8_t> px(static_cast<size_t>(Width) * Height * 3);
  // A sky-to-ground gradient per channel, a horizontal tint, a few soft-edged discs and fine
  // noise: smooth areas and edges, the mix a camera JPEG is made of.
  const uint32_t h0 = Hash(Seed * 7919u + 1);
  int top[3], bottom[3], tint[3];
  // Each channel gets a top value of 60 .. 219, a bottom value of 30 .. 189 and a tint of -30 ..
  // 30, all derived from the seed, so the same seed gives the same picture.
  for (int c = 0; c < 3; ++c) {
    top[c] = 60 + static_cast<int>(Hash(h0 + c) % 160);
    bottom[c] = 30 + static_cast<int>(Hash(h0 + 10 + c) % 160);
    tint[c] = static_cast<int>(Hash(h0 + 20 + c) % 61) - 30;
  }
  std::vector<TShape> shapes(6);
  for (int i = 0; i < 6; ++i) {
    const uint32_t h = Hash(h0 + 100 + i);
    // For 4000 x 3000 the radius is 437 plus 0 .. 699. Width + Height must be at least 10, or the
    // modulo would divide by zero.
    const int r = (Width + Height) / 16 + static_cast<int>(h % static_cast<uint32_t>((Width + Height) / 10));
    shapes[i] = {static_cast<int>(Hash(h + 1) % static_cast<uint32_t>(Width)),
                 static_cast<int>(Hash(h + 2) % static_cast<uint32_t>(Height)), r * r,
                 {static_cast<int>(Hash(h + 3) % 256), static_cast<int>(Hash(h + 4) % 256),
                  static_cast<int>(Hash(h + 5) % 256)}};
  }
  for (int y = 0; y < Height; ++y) {
    uint8_t* row = px.data() + static_cast<size_t>(y) * Width * 3;
    int base[3];
    // Multiplied before dividing, to keep the fraction: from 200 to 100 over 3000 rows, row 1500
    // gives 200 - 100 * 1500 / 3000 = 150.
    for (int c = 0; c < 3; ++c) base[c] = top[c] + (bottom[c] - top[c]) * y / Height;
    // The noise restarts from seed and row number, so a row does not depend on the ones before it.
    uint32_t noise = Hash(Seed ^ static_cast<uint32_t>(y * 2654435761u));
    for (int x = 0; x < Width; ++x) {
      int v[3];
      for (int c = 0; c < 3; ++c) v[c] = base[c] + tint[c] * x / Width;
      // Discs are blended in order, three parts disc to one part of what is there: 100 under a
      // disc of 200 becomes (100 + 600) / 4 = 175. Where discs overlap, the later one dominates.
      for (const TShape& s : shapes) {
        const int dx = x - s.cx, dy = y - s.cy;
        const int64_t d2 = int64_t(dx) * dx + int64_t(dy) * dy;
        if (d2 < s.r2)
          for (int c = 0; c < 3; ++c) v[c] = (v[c] + s.rgb[c] * 3) / 4;
      }
      noise = noise * 1664525u + 1013904223u;
      // Taken from the high bits, because the low bits of such a generator repeat after short
      // periods. The offset of -8 .. 7 is the same for the three channels, so the noise changes
      // brightness and not hue; Clamp8 catches what leaves the byte range.
      const int n = static_cast<int>((noise >> 24) & 15) - 8;
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = Clamp8(v[c] + n);
    }
  }
  return px;
}

namespace {

// ---------------------------------------------------------------- compressor

struct TErrorMgr {
  // Must stay first, because ErrorExit casts the pointer to this member back to TErrorMgr.
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the process, with a jump back into Compress.
void ErrorExit(j_common_ptr cinfo) {
  TErrorMgr* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Compresses RGB samples to Out (stdio) or to a memory buffer; plain C locals only between
// setjmp and the library calls.
bool Compress(FILE* Out, unsigned char** MemOut, unsigned long* MemSize, const uint8_t* Rgb,
              int Width, int Height, int Quality, const uint8_t* App1, unsigned App1Len) {
  jpeg_compress_struct cinfo;
  TErrorMgr jerr;
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = ErrorExit;
  if (setjmp(jerr.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // A non-null Out selects the file, and MemOut and MemSize are then unused. Otherwise both must
  // be given. The file stays open and belongs to the caller.
  if (Out) jpeg_stdio_dest(&cinfo, Out);
  else jpeg_mem_dest(&cinfo, MemOut, MemSize);
  cinfo.image_width = static_cast<JDIMENSION>(Width);
  cinfo.image_height = static_cast<JDIMENSION>(Height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. Quality and the JFIF switch
  // follow because this call would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, Quality, TRUE);
  // Cameras write EXIF, not JFIF.
  cinfo.write_JFIF_header = App1 ? FALSE : TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  // An application marker has to come after jpeg_start_compress and before the first row of
  // samples.
  if (App1) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, App1, App1Len);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The cast only satisfies libjpeg's non-const row type; the compressor reads the samples.
    JSAMPROW row = const_cast<JSAMPROW>(Rgb + static_cast<size_t>(cinfo.next_scanline) * Width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

std::vector<uint8_t> CompressToMemory(const std::vector<uint8_t>& Rgb, int Width, int Height,
                                      int Quality) {
  // A null buffer tells libjpeg to allocate one itself with malloc, which is why it is released
  // with free and not delete.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> out;
  // A failed compression leaves out empty, and that is how the caller can tell.
  if (Compress(nullptr, &buf, &size, Rgb.data(), Width, Height, Quality, nullptr, 0))
    out.assign(buf, buf + size);
  std::free(buf);
  return out;
}

// ---------------------------------------------------------------- EXIF

// Little-endian TIFF structure writer: IFDs with their entries sorted by tag, values longer
// than four bytes placed right after each directory.
class TTiffWriter {
public:
  // Count is the number of values, not of bytes: a rational has Count 1 and eight bytes of Data.
  // Data must already be little-endian.
  struct Entry {
    uint16_t Tag, Type;
    uint32_t Count;
    std::vector<uint8_t> Data;  // raw value bytes
  };
  // The structure from its TIFF header on, so an index into this vector is also the offset to
  // store in a field.
  std::vector<uint8_t> Bytes;

  // Overwrites bytes that already exist; at must leave room for the value, as nothing grows here.
  void U16(size_t at, uint16_t v) {
    Bytes[at] = static_cast<uint8_t>(v);
    Bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void U32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) Bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Appends a directory; returns the offsets of each entry's value field and of the next-IFD
  // field.
  std::vector<size_t> AddIFD(const std::vector<Entry>& Entries, size_t& NextField) {
    const size_t start = Bytes.size();
    // Two bytes for the entry count, twelve per entry and four for the next-directory offset.
    // Eight entries starting at 8 put the first long value at 8 + 2 + 96 + 4 = 110.
    const size_t dataStart = start + 2 + 12 * Entries.size() + 4;
    // The new bytes are zero, which pads short values and leaves the next-directory field at 0,
    // the end of the chain, unless the caller links another one.
    Bytes.resize(dataStart);
    U16(start, static_cast<uint16_t>(Entries.size()));
    std::vector<size_t> valueFields;
    // Entries are written in the order given. TIFF wants ascending tags, so the caller has to pass
    // them sorted.
    for (size_t i = 0; i < Entries.size(); ++i) {
      const Entry& e = Entries[i];
      const size_t at = start + 2 + 12 * i;
      U16(at, e.Tag);
      U16(at + 2, e.Type);
      U32(at + 4, e.Count);
      valueFields.push_back(at + 8);
      // Values of up to four bytes sit in the field itself. "Pixwell" with its terminator takes
      // eight, so the field holds an offset instead.
      if (e.Data.size() <= 4) {
        std::memcpy(&Bytes[at + 8], e.Data.data(), e.Data.size());
      } else {
        // The offset is the current end, so it must be stored before the data is appended.
        U32(at + 8, static_cast<uint32_t>(Bytes.size()));
        Bytes.insert(Bytes.end(), e.Data.begin(), e.Data.end());
        // TIFF offsets must be even, so an odd-sized value gets a filler byte that its Count does
        // not include.
        if (Bytes.size() & 1) Bytes.push_back(0);
      }
    }
    NextField = dataStart - 4;
    return valueFields;
  }
};

// The terminating zero is part of the value and is included in Count, as TIFF requires for text.
TTiffWriter::Entry Ascii(uint16_t Tag, const std::string& s) {
  std::vector<uint8_t> d(s.begin(), s.end());
  d.push_back(0);
  return {Tag, 2, static_cast<uint32_t>(d.size()), d};
}
TTiffWriter::Entry Short(uint16_t Tag, uint16_t v) {
  return {Tag, 3, 1, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}};
}
TTiffWriter::Entry Long(uint16_t Tag, uint32_t v) {
  return {Tag, 4, 1, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}
// Numerator, then denominator. Eight bytes never fit the field, so AddIFD places them after the
// directory.
TTiffWriter::Entry Rational(uint16_t Tag, uint32_t n, uint32_t d) {
  return {Tag, 5, 1, {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24),
                      uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)}};
}

std::vector<uint8_t> Thumbnail(const std::vector<uint8_t>& Rgb, int Width, int Height) {
  // The thumbnail is 160 x 120, turned upright for portrait images; a square one counts as
  // landscape.
  const int tw = Width >= Height ? 160 : 120, th = Width >= Height ? 120 : 160;
  std::vector<uint8_t> small(static_cast<size_t>(tw) * th * 3);
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      // Nearest pixel, rounded down: for a width of 4000, x = 159 reads column 159 * 4000 / 160 =
      // 3975, so the index stays inside the image.
      const size_t sx = static_cast<size_t>(x) * Width / tw, sy = static_cast<size_t>(y) * Height / th;
      std::memcpy(&small[(static_cast<size_t>(y) * tw + x) * 3], &Rgb[(sy * Width + sx) * 3], 3);
    }
  return CompressToMemory(small, tw, th, 75);
}

std::vector<uint8_t> ExifBlock(int Index, int Width, int Height, const std::vector<uint8_t>& Thumb) {
  TTiffWriter w;
  // Little-endian mark, the TIFF number 42, and 8 as the offset of the first directory, which
  // follows directly.
  w.Bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Unsigned, so every field stays two digits whatever the index.
  const unsigned u = static_cast<unsigned>(Index);
  // Nineteen characters and the terminator. Days stop at 28, so each month is valid. Index 30
  // gives 2024:07:03 06:30:30.
  char date[20];
  std::snprintf(date, sizeof date, "2024:%02u:%02u %02u:%02u:%02u", 1 + u % 12, 1 + u % 28,
                u % 24, (u * 7) % 60, (u * 13) % 60);
  size_t next0 = 0, nextExif = 0, next1 = 0;
  // The Exif pointer must stay the last entry, because v0.back() below is taken as its value
  // field.
  const std::vector<size_t> v0 = w.AddIFD(
      {Ascii(0x010F, "Pixwell"), Ascii(0x0110, "Sample Camera"), Short(0x0112, 1),
       Rational(0x011A, 72, 1), Rational(0x011B, 72, 1), Short(0x0128, 2), Ascii(0x0132, date),
       Long(0x8769, 0)},
      next0);
  // The Exif directory starts at the current end, which is known only now that the first directory
  // and its long values are in place.
  w.U32(v0.back(), static_cast<uint32_t>(w.Bytes.size()));
  w.AddIFD({{0x9000, 7, 4, {'0', '2', '3', '0'}}, Ascii(0x9003, date),
            Long(0xA002, static_cast<uint32_t>(Width)), Long(0xA003, static_cast<uint32_t>(Height))},
           nextExif);
  // Chains the thumbnail's directory after the first one; the Exif directory is reached by its
  // pointer and not by this chain.
  w.U32(next0, static_cast<uint32_t>(w.Bytes.size()));
  const std::vector<size_t> v1 = w.AddIFD(
      {Short(0x0103, 6), Long(0x0201, 0), Long(0x0202, static_cast<uint32_t>(Thumb.size()))}, next1);
  // v1[1] is the field for the thumbnail's offset, the second entry above. It is set before the
  // JPEG data is appended at that offset.
  w.U32(v1[1], static_cast<uint32_t>(w.Bytes.size()));
  w.Bytes.insert(w.Bytes.end(), Thumb.begin(), Thumb.end());
  // This prefix is added last because offsets count from the TIFF header and not from the start of
  // the marker.
  std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), w.Bytes.begin(), w.Bytes.end());
  return app1;
}

}  // namespace

bool WriteSampleJpeg(const std::string& FileName, int Index, std::string* Error) {
  int w = 0, h = 0;
  SampleSize(Index, w, h);
  const std::vector<uint8_t> px = MakeSamplePixels(w, h, static_cast<uint32_t>(Index) + 1);
  const std::vector<uint8_t> app1 = ExifBlock(Index, w, h, Thumbnail(px, w, h));
  FILE* f = std::fopen(FileName.c_str(), "wb");
  if (!f) {
    if (Error) *Error = "cannot create " + FileName;
    return false;
  }
  // A marker's 16-bit length includes its own two bytes, which leaves 65535 - 2 = 65533 for the
  // block.
  const bool ok = app1.size() <= 65533 &&
                  Compress(f, nullptr, nullptr, px.data(), w, h, 90, app1.data(),
                           static_cast<unsigned>(app1.size()));
  // The file is closed whether or not compression worked. A failed close means lost data, so the
  // incomplete file is removed as well.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    std::remove(FileName.c_str());
    if (Error) *Error = "cannot write " + FileName;
    return false;
  }
  return true;
}

namespace {

// Distinct samples behind a linked folder: enough sizes and contents to look like a camera's
// folder, few enough to cost little disk.
constexpr int kLinkedDistinct = 40;
// Upper limits for COUNT without and with --link. Both fit an int, which the cast in CmdSamples
// relies on.
constexpr long kMaxWritten = 10000;
constexpr long kMaxLinked = 1000000;

std::string SampleName(const std::string& Folder, int Index) {
  char name[32];
  // Names count from 1 and are padded to at least four digits: index 0 is IMG_0001.jpg, index
  // 12344 is IMG_12345.jpg.
  std::snprintf(name, sizeof name, "/IMG_%04d.jpg", Index + 1);
  return Folder + name;
}

// Target becomes a hard link to Source, or a copy of it where the file system refuses links;
// an existing Target is replaced. False (with a reason in Error) when neither works.
bool LinkOrCopy(const std::string& Source, const std::string& Target, bool& Copied,
                std::string& Error) {
  std::error_code ec;
  // A hard link cannot be created over an existing name. The error code is not checked here, since
  // the next call overwrites it and fails by itself if the name is still taken.
  std::filesystem::remove(Target, ec);
  Copied = false;
  std::filesystem::create_hard_link(Source, Target, ec);
  if (!ec) return true;
  Copied = true;
  if (std::filesystem::copy_file(Source, Target, std::filesystem::copy_options::overwrite_existing, ec))
    return true;
  Error = "cannot create " + Target + ": " + ec.message();
  return false;
}

}  // namespace

bool FillSampleFolder(const std::string& Folder, int Count, int Distinct, int* Copied,
                      std::string* Error) {
  // At least 1, so the modulo below has a divisor. With Count 100 and Distinct 40, file 40 links
  // to file 0 and file 99 to file 19.
  const int written = std::max(1, std::min(Count, Distinct));
  int copied = 0;
  for (int i = 0; i < Count; ++i) {
    std::string error;
    bool ok, copy = false;
    // The originals come first in the loop, so a link's source has been written by the time it is
    // needed.
    if (i < written)
      ok = WriteSampleJpeg(SampleName(Folder, i), i, &error);
    else
      ok = LinkOrCopy(SampleName(Folder, i % written), SampleName(Folder, i), copy, error);
    // Stops at the first failure. Files made so far remain, and *Copied is not set.
    if (!ok) {
      if (Error) *Error = error;
      return false;
    }
    copied += copy ? 1 : 0;
  }
  if (Copied) *Copied = copied;
  return true;
}

int CmdSamples(int argc, char** argv) {
  const bool link = argc == 3 && std::strcmp(argv[2], "--link") == 0;
  if (argc < 1 || argc > 3 || (argc == 3 && !link)) {
    std::fprintf(stderr, "usage: pixwell samples FOLDER [COUNT [--link]]\n");
    return 2;
  }
  const std::string folder = argv[0];
  int count = 40;
  if (argc >= 2) {
    char* end = nullptr;
    const long n = std::strtol(argv[1], &end, 10);
    // strtol returns the largest or smallest long on overflow, and both fall outside the limits,
    // so errno need not be checked.
    if (end == argv[1] || *end != 0 || n < 0 || n > (link ? kMaxLinked : kMaxWritten)) {
      std::fprintf(stderr, "pixwell samples: bad COUNT '%s'\n", argv[1]);
      return 2;
    }
    count = static_cast<int>(n);
  }
  if (!ForceDirectories(folder)) {
    std::fprintf(stderr, "pixwell samples: cannot create folder %s\n", folder.c_str());
    return 2;
  }
  // With --link and a COUNT of 10, all ten are written and none linked.
  const int written = link ? std::min(count, kLinkedDistinct) : count;
  int copied = 0;
  std::string error;
  if (!FillSampleFolder(folder, count, written, &copied, &error)) {
    std::fprintf(stderr, "pixwell samples: %s\n", error.c_str());
    return 2;
  }
  // Whatever was neither written nor copied is a link: 100 files, 40 distinct and 5 copied leave
  // 55.
  if (link)
    std::printf("samples=%d distinct=%d linked=%d copied=%d folder=%s\n", count, written,
                count - written - copied, copied, folder.c_str());
  else
    std::printf("samples=%d folder=%s\n", count, folder.c_str());
  return 0;
}
