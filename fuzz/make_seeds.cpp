// Writes the fuzzers' seed corpus: JPEG fixtures of every kind the test suite uses (JPEG_DIR),
// and for detection the same plus the signatures of the other formats (DETECT_DIR).
#include <cstdio>
#include <string>
#include <vector>

#include "pw_jpeg_fixtures.h"

using namespace pwtest;
using TBytes = std::vector<uint8_t>;

namespace {

bool Save(const std::string& dir, const std::string& name, const TBytes& b) {
  return WriteBytesFile(dir + "/" + name, b);
}

// Most seeds start from a copy of the 48 x 32 options in o and change one feature, so a seed's
// name tells what sets it apart from the baseline. The lossless, 12-bit and cut seeds are instead
// made by altering the bytes of a finished baseline file.
std::vector<std::pair<std::string, TBytes>> JpegSeeds() {
  std::vector<std::pair<std::string, TBytes>> s;
  TJpegFixtureOptions o;
  o.Width = 48;
  o.Height = 32;
  s.emplace_back("baseline.jpg", MakeJpeg(o));
  // Only the first element spells out std::pair: it fixes the list's element type, and the bare
  // braces after it convert to that type.
  for (auto [name, c] : {std::pair{"gray.jpg", jfGray}, {"rgb.jpg", jfRGB}, {"cmyk.jpg", jfCMYK}, {"ycck.jpg", jfYCCK}}) {
    TJpegFixtureOptions v = o;
    v.Color = c;
    s.emplace_back(name, MakeJpeg(v));
  }
  TJpegFixtureOptions p = o;
  p.Progressive = true;
  s.emplace_back("progressive.jpg", MakeJpeg(p));
  TJpegFixtureOptions r = o;
  r.RestartInterval = 1;
  s.emplace_back("restart.jpg", MakeJpeg(r));
  TJpegFixtureOptions a = o;
  a.Arithmetic = true;
  s.emplace_back("arithmetic.jpg", MakeJpeg(a));
  // The EXIF block embeds a complete JPEG of its own, 16 x 12, so the metadata seed holds one
  // image inside another.
  TJpegFixtureOptions thumbOpt;
  thumbOpt.Width = 16;
  thumbOpt.Height = 12;
  TExifOptions exif;
  exif.Orientation = 6;
  exif.XResolution = exif.YResolution = 300;
  exif.ResolutionUnit = 2;
  exif.Make = "Maker";
  exif.Model = "Model";
  exif.InteropIndex = "R98";
  exif.Thumbnail = MakeJpeg(thumbOpt);
  TJpegFixtureOptions e = o;
  e.Markers.push_back(ExifMarker(exif));
  e.Markers.push_back(MakeIPTCMarker({{5, "title"}, {120, "caption"}}));
  e.Markers.push_back(MakeXMPMarker("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
  for (auto& m : MakeICCMarkers(MakeSRGBProfile(), 200)) e.Markers.push_back(m);
  s.emplace_back("metadata.jpg", MakeJpeg(e));
  TJpegFixtureOptions pre = o;
  pre.Preamble.assign(100, 0);
  s.emplace_back("preamble.jpg", MakeJpeg(pre));
  s.emplace_back("lossless.jpg", MakeLosslessVariant(MakeJpeg(o)));
  s.emplace_back("12bit.jpg", Make12BitVariant(MakeJpeg(o)));
  // Keeping only the first half of the bytes makes the data stop before the image is complete.
  TBytes cut = MakeJpeg(o);
  cut.resize(cut.size() / 2);
  s.emplace_back("cut.jpg", cut);
  // The 12-byte header is "JFIF", four zero bytes, then the body's size with its lowest byte
  // first: a body of 700 bytes (0x2BC) is written as BC 02 00 00.
  TBytes own = {'J', 'F', 'I', 'F', 0, 0, 0, 0};
  const TBytes body = MakeJpeg(o);
  for (int i = 0; i < 4; ++i) own.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
  own.insert(own.end(), body.begin(), body.end());
  s.emplace_back("ownheader.jpg", own);
  return s;
}

// The length n is passed in because the signatures contain zero bytes, at which a C string would
// end. Zeros then fill up to pad, so "BM" with pad 60 gives 2 + 58 bytes; a longer text is never
// shortened.
TBytes Text(const char* t, size_t n, size_t pad) {
  TBytes b(t, t + n);
  if (b.size() < pad) b.resize(pad, 0);
  return b;
}

std::vector<std::pair<std::string, TBytes>> SignatureSeeds() {
  // DICOM puts its "DICM" mark after a 128-byte preamble, so this seed is built by hand: 128
  // zeros, 4 letters and 68 more zeros.
  TBytes dicom(128, 0);
  dicom.insert(dicom.end(), {'D', 'I', 'C', 'M'});
  dicom.resize(200, 0);
  return {
      {"gif", Text("GIF89a\x04\0\x04\0\0\0\0", 13, 40)},
      {"png", Text("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16, 40)},
      {"bmp", Text("BM", 2, 60)},
      {"tiff", Text("II*\0\x08\0\0\0\x01\0\x00\x01\x03\0\x01\0\0\0\x10\0\0\0", 22, 64)},
      {"orf", Text("IIRO\x08\0\0\0", 8, 64)},
      {"ico", Text("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x10\0\0\0\x16\0\0\0", 22, 100)},
      {"tga", Text("\0\0\2\0\0\0\0\0\0\0\0\0\x10\0\x10\0\x18\0", 18, 100)},
      {"ppm", Text("P6\n4 4\n255\n", 11, 60)},
      {"jp2", Text("\0\0\0\x0CjP  \r\n\x87\n", 12, 40)},
      {"avi", Text("RIFF\0\0\0\0AVI ", 12, 40)},
      {"webp", Text("RIFF\0\0\0\0WEBPVP8 ", 16, 60)},
      {"emf", Text("\1\0\0\0", 4, 60)},
      {"psd", Text("8BPS\0\1", 6, 40)},
      {"pdf", Text("%PDF-1.4", 8, 60)},
      {"svg", Text("<svg/>", 6, 60)},
      {"zip", Text("PK\3\4", 4, 60)},
      {"dicom", dicom},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds JPEG_DIR DETECT_DIR\n");
    return 2;
  }
  bool ok = true;
  for (const auto& [name, bytes] : JpegSeeds()) {
    // An empty fixture counts as a failure, and after the first failure the && chain skips all
    // further writes, leaving exit status 1.
    ok = ok && !bytes.empty() && Save(argv[1], name, bytes) && Save(argv[2], name, bytes);
  }
  for (const auto& [name, bytes] : SignatureSeeds()) ok = ok && Save(argv[2], name, bytes);
  return ok ? 0 : 1;
}
