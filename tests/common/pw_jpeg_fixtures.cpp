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

struct TFixtureErr {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void FixtureErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<TFixtureErr*>(c->err)->jump, 1); }
void FixtureSilent(j_common_ptr) {}

void PutBE16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

void WriteAdobeMarker(j_compress_ptr c, int transform) {
  uint8_t d[12] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, uint8_t(transform)};
  jpeg_write_marker(c, 0xEE, d, sizeof d);
}

// Compresses into a malloc'ed buffer; false on a writer error.
bool Compress(const TJpegFixtureOptions& o, const std::vector<uint8_t>& px, unsigned char** out,
              unsigned long* size) {
  jpeg_compress_struct c;
  TFixtureErr err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = FixtureErrorExit;
  err.pub.output_message = FixtureSilent;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, out, size);
  c.image_width = static_cast<JDIMENSION>(o.Width);
  c.image_height = static_cast<JDIMENSION>(o.Height);
  c.input_components = FixtureComponents(o.Color);
  c.in_color_space = o.Color == jfGray         ? JCS_GRAYSCALE
                     : o.Color == jfTwoChannel ? JCS_UNKNOWN
                     : (o.Color == jfCMYK || o.Color == jfYCCK) ? JCS_CMYK
                                                                : JCS_RGB;
  jpeg_set_defaults(&c);
  const J_COLOR_SPACE stored = o.Color == jfGray    ? JCS_GRAYSCALE
                               : o.Color == jfRGB   ? JCS_RGB
                               : o.Color == jfCMYK  ? JCS_CMYK
                               : o.Color == jfYCCK  ? JCS_YCCK
                               : o.Color == jfTwoChannel ? JCS_UNKNOWN
                                                    : JCS_YCbCr;
  jpeg_set_colorspace(&c, stored);
  jpeg_set_quality(&c, o.Quality, TRUE);
  c.write_JFIF_header = (o.WriteJFIF && (stored == JCS_GRAYSCALE || stored == JCS_YCbCr)) ? TRUE : FALSE;
  c.density_unit = static_cast<UINT8>(o.DensityUnit);
  c.X_density = static_cast<UINT16>(o.XDensity);
  c.Y_density = static_cast<UINT16>(o.YDensity);
  if (o.AdobeTransform >= 0) c.write_Adobe_marker = FALSE;
  if (o.Progressive) jpeg_simple_progression(&c);
  c.restart_interval = static_cast<unsigned>(o.RestartInterval);
  c.arith_code = o.Arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  if (o.AdobeTransform >= 0) WriteAdobeMarker(&c, o.AdobeTransform);
  for (const TJpegMarkerBytes& m : o.Markers)
    jpeg_write_marker(&c, m.Code, m.Data.data(), static_cast<unsigned>(m.Data.size()));
  const size_t stride = size_t(o.Width) * c.input_components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(px.data() + stride * c.next_scanline);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// ---- TIFF structure for EXIF ----

struct TTiffEntry {
  uint16_t Tag;
  uint16_t Type;  // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED
  uint32_t Count;
  std::vector<uint8_t> Value;
};

class TTiffWriter {
public:
  explicit TTiffWriter(bool be) : fBE(be) {}
  std::vector<uint8_t> U16(unsigned v) const {
    return fBE ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)} : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
  }
  std::vector<uint8_t> U32(uint32_t v) const {
    std::vector<uint8_t> r(4);
    for (int i = 0; i < 4; ++i) r[fBE ? 3 - i : i] = uint8_t(v >> (8 * i));
    return r;
  }
  TTiffEntry Short(uint16_t tag, unsigned v) const { return {tag, 3, 1, U16(v)}; }
  TTiffEntry Long(uint16_t tag, uint32_t v) const { return {tag, 4, 1, U32(v)}; }
  TTiffEntry Shorts(uint16_t tag, const std::vector<unsigned>& v) const {
    std::vector<uint8_t> b;
    for (unsigned x : v) Append(b, U16(x));
    return {tag, 3, uint32_t(v.size()), b};
  }
  TTiffEntry Longs(uint16_t tag, const std::vector<uint32_t>& v) const {
    std::vector<uint8_t> b;
    for (uint32_t x : v) Append(b, U32(x));
    return {tag, 4, uint32_t(v.size()), b};
  }
  TTiffEntry Ascii(uint16_t tag, const std::string& s) const {
    std::vector<uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return {tag, 2, uint32_t(b.size()), b};
  }
  TTiffEntry Undefined(uint16_t tag, const std::string& s) const {
    return {tag, 7, uint32_t(s.size()), std::vector<uint8_t>(s.begin(), s.end())};
  }
  TTiffEntry Rational(uint16_t tag, double v) const {
    uint32_t den = 1000;
    auto r = U32(uint32_t(v * den + 0.5));
    auto d = U32(den);
    r.insert(r.end(), d.begin(), d.end());
    return {tag, 5, 1, r};
  }
  static size_t Size(const std::vector<TTiffEntry>& e) {
    size_t s = 2 + 12 * e.size() + 4;
    for (const auto& x : e)
      if (x.Value.size() > 4) s += (x.Value.size() + 1) & ~size_t(1);
    return s;
  }
  // Appends the directory at out.size() (which must equal its offset from the TIFF start).
  void Write(std::vector<uint8_t>& out, size_t tiffStart, const std::vector<TTiffEntry>& e,
             uint32_t next) const {
    const size_t at = out.size() - tiffStart;
    size_t data = at + 2 + 12 * e.size() + 4;
    std::vector<uint8_t> tail;
    Append(out, U16(unsigned(e.size())));
    for (const auto& x : e) {
      Append(out, U16(x.Tag));
      Append(out, U16(x.Type));
      Append(out, U32(x.Count));
      if (x.Value.size() <= 4) {
        std::vector<uint8_t> v = x.Value;
        v.resize(4, 0);
        Append(out, v);
      } else {
        Append(out, U32(uint32_t(data + tail.size())));
        Append(tail, x.Value);
        if (tail.size() & 1) tail.push_back(0);
      }
    }
    Append(out, U32(next));
    Append(out, tail);
  }
  static void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
  }

private:
  bool fBE;
};

std::vector<uint8_t> SaveProfile(cmsHPROFILE p) {
  std::vector<uint8_t> bytes;
  cmsUInt32Number size = 0;
  if (p && cmsSaveProfileToMem(p, nullptr, &size) && size) {
    bytes.resize(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
  }
  if (p) cmsCloseProfile(p);
  return bytes;
}

}  // namespace

int FixtureComponents(TJpegFixtureColor c) {
  return c == jfGray ? 1 : c == jfTwoChannel ? 2 : (c == jfCMYK || c == jfYCCK) ? 4 : 3;
}

std::vector<uint8_t> MakePhotoPixels(int W, int H, int comps, uint32_t seed) {
  std::vector<uint8_t> px(size_t(W) * H * comps);
  uint32_t s = seed * 2654435761u + 12345u;
  size_t i = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < comps; ++c) {
        s = s * 1103515245u + 12345u;
        int noise = int((s >> 16) & 15) - 8;
        int base = (c % 3 == 0)   ? (x * 255) / std::max(1, W - 1)
                   : (c % 3 == 1) ? (y * 255) / std::max(1, H - 1)
                                  : ((x + y) * 255) / std::max(1, W + H - 2);
        if (c == 3) base = 255 - base / 3;  // a light K plate (inverted ink)
        int v = base + noise;
        px[i++] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return px;
}

std::vector<uint8_t> MakeJpeg(const TJpegFixtureOptions& o) {
  std::vector<uint8_t> px = o.Pixels;
  if (px.empty()) px = MakePhotoPixels(o.Width, o.Height, FixtureComponents(o.Color), o.Seed);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> out(o.Preamble);
  if (Compress(o, px, &buf, &size)) out.insert(out.end(), buf, buf + size);
  std::free(buf);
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

std::vector<uint8_t> StripThumbnailPixels(int w, int h) {
  std::vector<uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      px.push_back(uint8_t(x * 255 / std::max(1, w - 1)));
      px.push_back(uint8_t(y * 255 / std::max(1, h - 1)));
      px.push_back(0x40);
    }
  return px;
}

std::vector<uint8_t> MakeExifApp1(const TExifOptions& o) {
  TTiffWriter w(o.BigEndian);
  std::vector<TTiffEntry> ifd0, exif, interop, ifd1;
  if (!o.ImageDescription.empty()) ifd0.push_back(w.Ascii(0x010E, o.ImageDescription));
  if (!o.Make.empty()) ifd0.push_back(w.Ascii(0x010F, o.Make));
  if (!o.Model.empty()) ifd0.push_back(w.Ascii(0x0110, o.Model));
  if (o.Orientation) ifd0.push_back(w.Short(0x0112, unsigned(o.Orientation)));
  if (o.XResolution > 0) ifd0.push_back(w.Rational(0x011A, o.XResolution));
  if (o.YResolution > 0) ifd0.push_back(w.Rational(0x011B, o.YResolution));
  if (o.ResolutionUnit) ifd0.push_back(w.Short(0x0128, unsigned(o.ResolutionUnit)));
  if (!o.Software.empty()) ifd0.push_back(w.Ascii(0x0131, o.Software));
  if (!o.DateTime.empty()) ifd0.push_back(w.Ascii(0x0132, o.DateTime));
  const bool hasExif = !o.DateTimeOriginal.empty() || !o.InteropIndex.empty();
  if (hasExif) ifd0.push_back(w.Long(0x8769, 0));
  exif.push_back(w.Undefined(0x9000, "0230"));
  if (!o.DateTimeOriginal.empty()) exif.push_back(w.Ascii(0x9003, o.DateTimeOriginal));
  if (!o.InteropIndex.empty()) {
    exif.push_back(w.Long(0xA005, 0));
    interop.push_back(w.Ascii(0x0001, o.InteropIndex));
    interop.push_back(w.Undefined(0x0002, o.InteropVersion));
  }
  const TExifStripThumbnail& st = o.StripThumbnail;
  const bool hasStrips = o.Thumbnail.empty() && st.Width > 0;
  const std::vector<uint8_t> thumbBytes =
      hasStrips ? (st.Samples.empty() ? StripThumbnailPixels(st.Width, st.Height) : st.Samples) : o.Thumbnail;
  const bool hasThumb = !thumbBytes.empty();
  // Strip sizes, from the rows per strip, of the thumbnail's bytes as stored.
  std::vector<uint32_t> stripSizes;
  if (hasStrips) {
    const size_t row = thumbBytes.size() / size_t(std::max(1, st.Height));
    const size_t per = st.RowsPerStrip > 0 ? row * size_t(st.RowsPerStrip) : thumbBytes.size();
    for (size_t at = 0; at < thumbBytes.size(); at += per)
      stripSizes.push_back(uint32_t(std::min(per, thumbBytes.size() - at)));
    ifd1.push_back(w.Long(0x0100, uint32_t(st.Width)));
    ifd1.push_back(w.Long(0x0101, uint32_t(st.Height)));
    ifd1.push_back(w.Shorts(0x0102, st.BitsPerSample));
    ifd1.push_back(w.Short(0x0103, unsigned(st.Compression)));
    ifd1.push_back(w.Short(0x0106, unsigned(st.Photometric)));
    ifd1.push_back(w.Longs(0x0111, std::vector<uint32_t>(stripSizes.size(), 0)));
    ifd1.push_back(w.Short(0x0115, unsigned(st.SamplesPerPixel)));
    if (st.RowsPerStrip > 0) ifd1.push_back(w.Long(0x0116, uint32_t(st.RowsPerStrip)));
    std::vector<uint32_t> counts = stripSizes;
    counts.back() += uint32_t(st.ByteCountChange);
    ifd1.push_back(w.Longs(0x0117, counts));
  } else if (hasThumb) {
    ifd1.push_back(w.Short(0x0103, 6));
    ifd1.push_back(w.Long(0x0201, 0));
    ifd1.push_back(w.Long(0x0202, uint32_t(o.Thumbnail.size())));
  }
  // Offsets from the TIFF start: IFD0, Exif IFD, interoperability IFD, IFD1, thumbnail.
  const size_t off0 = 8;
  const size_t offExif = off0 + TTiffWriter::Size(ifd0);
  const size_t offInterop = offExif + (hasExif ? TTiffWriter::Size(exif) : 0);
  const size_t offIfd1 = offInterop + (interop.empty() ? 0 : TTiffWriter::Size(interop));
  const size_t offThumb = offIfd1 + (hasThumb ? TTiffWriter::Size(ifd1) : 0);
  for (auto& e : ifd0)
    if (e.Tag == 0x8769) e.Value = w.U32(uint32_t(offExif));
  for (auto& e : exif)
    if (e.Tag == 0xA005) e.Value = w.U32(uint32_t(offInterop));
  for (auto& e : ifd1) {
    if (e.Tag == 0x0201) e.Value = w.U32(uint32_t(offThumb));
    if (e.Tag != 0x0111) continue;
    std::vector<uint32_t> offsets;
    uint32_t at = uint32_t(offThumb);
    for (uint32_t n : stripSizes) {
      offsets.push_back(at);
      at += n;
    }
    offsets.back() += st.OffsetChange;
    e = w.Longs(0x0111, offsets);
  }

  std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
  const size_t tiff = out.size();
  if (o.BigEndian)
    TTiffWriter::Append(out, {'M', 'M', 0, 42, 0, 0, 0, 8});
  else
    TTiffWriter::Append(out, {'I', 'I', 42, 0, 8, 0, 0, 0});
  w.Write(out, tiff, ifd0, hasThumb ? uint32_t(offIfd1) : 0);
  if (hasExif) w.Write(out, tiff, exif, 0);
  if (!interop.empty()) w.Write(out, tiff, interop, 0);
  if (hasThumb) {
    w.Write(out, tiff, ifd1, 0);
    TTiffWriter::Append(out, thumbBytes);
  }
  return out;
}

TJpegMarkerBytes ExifMarker(const TExifOptions& o) { return {0xE1, MakeExifApp1(o)}; }

std::vector<TJpegMarkerBytes> MakeICCMarkers(const std::vector<uint8_t>& p, size_t chunk) {
  std::vector<TJpegMarkerBytes> out;
  const size_t n = (p.size() + chunk - 1) / chunk;
  for (size_t i = 0; i < n; ++i) {
    TJpegMarkerBytes m;
    m.Code = 0xE2;
    const char sig[] = "ICC_PROFILE";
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
  cmsFreeToneCurve(g);
  return SaveProfile(p);
}

TJpegMarkerBytes MakeIPTCMarker(const std::vector<std::pair<int, std::string>>& ds) {
  std::vector<uint8_t> iptc;
  for (const auto& [id, text] : ds) {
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
  for (int b : {0, int('8'), int('B'), int('I'), int('M'), 0x04, 0x04, 0, 0}) m.Data.push_back(uint8_t(b));
  const uint32_t n = uint32_t(iptc.size());
  for (int i = 3; i >= 0; --i) m.Data.push_back(uint8_t(n >> (8 * i)));
  m.Data.insert(m.Data.end(), iptc.begin(), iptc.end());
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
  for (size_t i = 0; i + 1 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == code) return long(i);
  return -1;
}

std::vector<uint8_t> InsertSegmentAfter(const std::vector<uint8_t>& j, int code,
                                        const TJpegMarkerBytes& seg) {
  const long at = FindMarker(j, code);
  if (at < 0) return j;
  const size_t end = size_t(at) + 2 + ((size_t(j[size_t(at) + 2]) << 8) | j[size_t(at) + 3]);
  std::vector<uint8_t> bytes = {0xFF, uint8_t(seg.Code)};
  PutBE16(bytes, unsigned(seg.Data.size() + 2));
  bytes.insert(bytes.end(), seg.Data.begin(), seg.Data.end());
  std::vector<uint8_t> r = j;
  r.insert(r.begin() + long(end), bytes.begin(), bytes.end());
  return r;
}

void SetFrameSize(std::vector<uint8_t>& j, long sof, int w, int h) {
  j[size_t(sof) + 5] = uint8_t(h >> 8);
  j[size_t(sof) + 6] = uint8_t(h);
  j[size_t(sof) + 7] = uint8_t(w >> 8);
  j[size_t(sof) + 8] = uint8_t(w);
}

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
  jpeg_start_decompress(&d);
  img.Width = int(d.output_width);
  img.Height = int(d.output_height);
  img.Components = d.output_components;
  const size_t stride = size_t(img.Width) * img.Components;
  img.Pixels.resize(stride * img.Height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = img.Pixels.data() + stride * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  img.Warnings = int(err.pub.num_warnings);
  jpeg_destroy_decompress(&d);
  img.Ok = true;
  return img;
}

}  // namespace pwtest
