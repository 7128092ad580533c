/*
 * Builds JPEG files and marker segments in memory for tests, and decodes JPEGs with plain libjpeg
 * for comparison. MakeJpeg takes the caller's samples or generates its own, compresses them and
 * puts the preamble in front. The marker makers return only a code and a payload;
 * InsertSegmentAfter adds the FF byte and the length when it splices one into a finished file.
 * SetFrameSize and the variant makers patch header bytes and leave the compressed data as it was,
 * so the header no longer describes that data.
 */
#include "pw_jpeg_fixtures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <jpeglib.h>
#include <lcms2.h>

namespace pwtest {

namespace {

// pub must stay the first member: libjpeg only knows a pointer to it, and FixtureErrorExit casts
// that pointer back to the whole struct to reach jump.
struct TFixtureErr {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default ends the process; the jump goes
// back to the setjmp in DecodeWithLibjpeg instead.
void FixtureErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<TFixtureErr*>(c->err)->jump, 1); }
void FixtureSilent(j_common_ptr) {}

void PutBE16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

// Takes over p and closes it on every path, so callers must not use it afterwards. A null profile
// or a failed size query gives an empty vector.
std::vector<uint8_t> SaveProfile(cmsHPROFILE p) {
  std::vector<uint8_t> bytes;
  cmsUInt32Number size = 0;
  // With no buffer the call only reports the size needed; the second call fills the buffer.
  if (p && cmsSaveProfileToMem(p, nullptr, &size) && size) {
    bytes.resize(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
  }
  if (p) cmsCloseProfile(p);
  return bytes;
}

}  // namespace

std::vector<uint8_t> MakePhotoPixels(int W, int H, int comps, uint32_t seed) {
  std::vector<uint8_t> px(size_t(W) * H * comps);
  uint32_t s = seed * 2654435761u + 12345u;
  size_t i = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < comps; ++c) {
        s = s * 1103515245u + 12345u;
        // Four bits of the generator give 0..15, so the noise runs from -8 to 7.
        int noise = int((s >> 16) & 15) - 8;
        // The max calls avoid a division by zero when an image is one pixel wide or high. With W =
        // 5, x = 2 gives 510 / 4 = 127.
        int base = (c % 3 == 0)   ? (x * 255) / std::max(1, W - 1)
                   : (c % 3 == 1) ? (y * 255) / std::max(1, H - 1)
                                  : ((x + y) * 255) / std::max(1, W + H - 2);
        // Component 3 also took the horizontal ramp above (3 % 3 is 0); this turns its 0..255 into
        // 255..170.
        if (c == 3) base = 255 - base / 3;  // a light K plate (inverted ink)
        int v = base + noise;
        px[i++] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return px;
}

std::vector<uint8_t> MakeJpeg(const TJpegFixtureOptions& o) {
  std::vector<uint8_t> photo;
  if (o.Pixels.empty()) photo = MakePhotoPixels(o.Width, o.Height, FixtureComponents(o.Color), o.Seed);
  // A reference, so the caller's samples are not copied; photo is declared outside the branch to
  // outlive it.
  const std::vector<uint8_t>& px = o.Pixels.empty() ? photo : o.Pixels;
  std::vector<uint8_t> jpeg;
  CompressJpeg(o, px.data(), jpeg);
  std::vector<uint8_t> out(o.Preamble);
  out.insert(out.end(), jpeg.begin(), jpeg.end());
  return out;
}

bool WriteBytesFile(const std::string& FileName, const std::vector<uint8_t>& Bytes) {
  std::ofstream f(FileName, std::ios::binary);
  f.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
  return bool(f);
}

bool WriteJpegFile(const std::string& FileName, const TJpegFixtureOptions& Options) {
  return WriteBytesFile(FileName, MakeJpeg(Options));
}

std::vector<TJpegMarkerBytes> MakeICCMarkers(const std::vector<uint8_t>& p, size_t chunk) {
  std::vector<TJpegMarkerBytes> out;
  // Rounds up: 100 bytes in chunks of 40 give 139 / 40 = 3 segments of 40, 40 and 20. An empty
  // profile gives none. The chunk size must not be 0, and n has to fit the single count byte, so
  // at most 255.
  const size_t n = (p.size() + chunk - 1) / chunk;
  for (size_t i = 0; i < n; ++i) {
    TJpegMarkerBytes m;
    m.Code = 0xE2;
    const char sig[] = "ICC_PROFILE";
    // sizeof counts the terminating zero, which belongs to the signature.
    m.Data.assign(sig, sig + sizeof sig);
    m.Data.push_back(uint8_t(i + 1));
    m.Data.push_back(uint8_t(n));
    const size_t a = i * chunk, b = std::min(p.size(), a + chunk);
    m.Data.insert(m.Data.end(), p.begin() + long(a), p.begin() + long(b));
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<uint8_t> MakeSRGBProfile() { return SaveProfile(cmsCreate_sRGBProfile()); }

std::vector<uint8_t> MakeWideRGBProfile() {
  cmsCIExyY white = {0.3457, 0.3585, 1.0};  // D50
  cmsCIExyYTRIPLE prim = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &prim, curves);
  // The profile keeps its own copy of the curve, so the one shared by all three channels is freed
  // once here.
  cmsFreeToneCurve(g);
  return SaveProfile(p);
}

TJpegMarkerBytes MakeIPTCMarker(const std::vector<std::pair<int, std::string>>& ds) {
  std::vector<uint8_t> iptc;
  for (const auto& [id, text] : ds) {
    // Each data set is the 1C tag byte, record number, data set number, a 16-bit big-endian length
    // and the text.
    iptc.push_back(0x1C);
    iptc.push_back(2);
    iptc.push_back(uint8_t(id));
    PutBE16(iptc, unsigned(text.size()));
    iptc.insert(iptc.end(), text.begin(), text.end());
  }
  TJpegMarkerBytes m;
  m.Code = 0xED;
  // "Photoshop 3.0\0", then resource 0x0404 with an empty name.
  for (char ch : std::string("Photoshop 3.0")) m.Data.push_back(uint8_t(ch));
  // The last two zeros are the empty name: a length of 0 and a byte that pads it to an even size.
  for (int b : {0, int('8'), int('B'), int('I'), int('M'), 0x04, 0x04, 0, 0}) m.Data.push_back(uint8_t(b));
  const uint32_t n = uint32_t(iptc.size());
  for (int i = 3; i >= 0; --i) m.Data.push_back(uint8_t(n >> (8 * i)));
  m.Data.insert(m.Data.end(), iptc.begin(), iptc.end());
  // Resource data is padded to an even size, but the length written above leaves the pad out.
  if (n & 1) m.Data.push_back(0);
  return m;
}

TJpegMarkerBytes MakeXMPMarker(const std::string& packet) {
  const char sig[] = "http://ns.adobe.com/xap/1.0/";
  TJpegMarkerBytes m;
  m.Code = 0xE1;
  m.Data.assign(sig, sig + sizeof sig);
  m.Data.insert(m.Data.end(), packet.begin(), packet.end());
  return m;
}

long FindMarker(const std::vector<uint8_t>& j, int code) {
  // Comparing i + 1 rather than size() - 1 keeps an empty vector from wrapping around.
  for (size_t i = 0; i + 1 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == code) return long(i);
  return -1;
}

std::vector<uint8_t> InsertSegmentAfter(const std::vector<uint8_t>& j, int code,
                                        const TJpegMarkerBytes& seg) {
  const long at = FindMarker(j, code);
  if (at < 0) return j;
  // The length field counts its own two bytes but not the marker's: a segment at 20 with length 16
  // ends at 20 + 2 + 16 = 38. The code must therefore name a marker that has a length, which SOI
  // does not.
  const size_t end = size_t(at) + 2 + ((size_t(j[size_t(at) + 2]) << 8) | j[size_t(at) + 3]);
  std::vector<uint8_t> bytes = {0xFF, uint8_t(seg.Code)};
  PutBE16(bytes, unsigned(seg.Data.size() + 2));
  bytes.insert(bytes.end(), seg.Data.begin(), seg.Data.end());
  std::vector<uint8_t> r = j;
  r.insert(r.begin() + long(end), bytes.begin(), bytes.end());
  return r;
}

// From the FF byte come the marker (2 bytes), length (2) and precision (1), then height before
// width, both big-endian: 300 is stored as 01 2C. The caller must rule out FindMarker's -1 first.
void SetFrameSize(std::vector<uint8_t>& j, long sof, int w, int h) {
  j[size_t(sof) + 5] = uint8_t(h >> 8);
  j[size_t(sof) + 6] = uint8_t(h);
  j[size_t(sof) + 7] = uint8_t(w >> 8);
  j[size_t(sof) + 8] = uint8_t(w);
}

// Looks for a baseline header first, then a progressive one; with neither, the copy comes back
// unchanged.
std::vector<uint8_t> MakeLosslessVariant(const std::vector<uint8_t>& j) {
  std::vector<uint8_t> r = j;
  long at = FindMarker(r, 0xC0);
  if (at < 0) at = FindMarker(r, 0xC2);
  if (at >= 0) r[size_t(at) + 1] = 0xC3;
  return r;
}

std::vector<uint8_t> Make12BitVariant(const std::vector<uint8_t>& j) {
  std::vector<uint8_t> r = j;
  long at = FindMarker(r, 0xC0);
  if (at >= 0) {
    r[size_t(at) + 1] = 0xC1;  // extended sequential
    r[size_t(at) + 4] = 12;    // sample precision
  }
  return r;
}

TRefImage DecodeWithLibjpeg(const std::vector<uint8_t>& jpeg, int denom, int outColor) {
  TRefImage img;
  jpeg_decompress_struct d;
  TFixtureErr err;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = FixtureErrorExit;
  err.pub.output_message = FixtureSilent;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    img.Ok = false;
    return img;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // Must follow jpeg_read_header, which finds the file's colour space and sets a default output
  // space that this replaces.
  if (outColor >= 0)
    d.out_color_space = static_cast<J_COLOR_SPACE>(outColor);
  else if (d.jpeg_color_space == JCS_GRAYSCALE)
    d.out_color_space = JCS_GRAYSCALE;
  else if (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK)
    d.out_color_space = JCS_CMYK;
  else
    d.out_color_space = JCS_EXT_BGR;
  d.scale_num = 1;
  d.scale_denom = static_cast<unsigned>(denom);
  // Fixes the scaled output size, so the scale has to be set before it and the buffer sized after
  // it.
  jpeg_start_decompress(&d);
  img.Width = int(d.output_width);
  img.Height = int(d.output_height);
  img.Components = d.output_components;
  const size_t stride = size_t(img.Width) * img.Components;
  img.Pixels.resize(stride * img.Height);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
  // row.
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = img.Pixels.data() + stride * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  // Damaged data that libjpeg can work around only raises this count, so Ok can be true with
  // warnings.
  img.Warnings = int(err.pub.num_warnings);
  jpeg_destroy_decompress(&d);
  img.Ok = true;
  return img;
}

}  // namespace pwtest
