// Sample photographs: pixels, the EXIF block with its thumbnail, and the folders of them; the
// JPEG and EXIF writers are the shared ones of src/samples.
#include "cli/pw_samplewriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "samples/pw_exifwriter.h"
#include "samples/pw_jpegwriter.h"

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

// A nearest-pixel 160 x 120 (120 x 160 upright) copy, as a camera's EXIF thumbnail; the JFIF
// header keeps libjpeg's own density (aspect ratio 1:1).
std::vector<uint8_t> Thumbnail(const std::vector<uint8_t>& Rgb, int Width, int Height) {
  TJpegWriteOptions o;
  o.Width = Width >= Height ? 160 : 120;
  o.Height = Width >= Height ? 120 : 160;
  o.Quality = 75;
  o.DensityUnit = 0;
  o.XDensity = o.YDensity = 1;
  const int tw = o.Width, th = o.Height;
  std::vector<uint8_t> small(static_cast<size_t>(tw) * th * 3);
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      const size_t sx = static_cast<size_t>(x) * Width / tw, sy = static_cast<size_t>(y) * Height / th;
      std::memcpy(&small[(static_cast<size_t>(y) * tw + x) * 3], &Rgb[(sy * Width + sx) * 3], 3);
    }
  std::vector<uint8_t> jpeg;
  CompressJpeg(o, small.data(), jpeg);
  return jpeg;
}

// A camera's block: maker and model, upright, 72 dpi, the capture time (varied by Index), the
// picture's size and the thumbnail.
TJpegMarkerBytes SampleExif(int Index, int Width, int Height, std::vector<uint8_t> Thumb) {
  // Unsigned, so every field stays two digits whatever the index.
  const unsigned u = static_cast<unsigned>(Index);
  char date[20];
  std::snprintf(date, sizeof date, "2024:%02u:%02u %02u:%02u:%02u", 1 + u % 12, 1 + u % 28,
                u % 24, (u * 7) % 60, (u * 13) % 60);
  TExifBlockOptions e;
  e.Make = "Pixwell";
  e.Model = "Sample Camera";
  e.Orientation = 1;
  e.XResolution = e.YResolution = 72;
  e.ResolutionUnit = 2;
  e.DateTime = e.DateTimeOriginal = date;
  e.PixelXDimension = Width;
  e.PixelYDimension = Height;
  e.Thumbnail = std::move(Thumb);
  return ExifMarker(e);
}

}  // namespace

bool WriteSampleJpeg(const std::string& FileName, int Index, std::string* Error) {
  TJpegWriteOptions o;
  SampleSize(Index, o.Width, o.Height);
  const std::vector<uint8_t> px = MakeSamplePixels(o.Width, o.Height, static_cast<uint32_t>(Index) + 1);
  // Cameras write EXIF, not JFIF.
  o.WriteJFIF = false;
  o.Quality = 90;
  o.Markers.push_back(SampleExif(Index, o.Width, o.Height, Thumbnail(px, o.Width, o.Height)));
  return CompressJpegToFile(FileName, o, px.data(), Error);
}

namespace {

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
