/*
 * Builds an Exif APP1 block in two passes. Each directory is first collected as a list of entries,
 * with zeros where an offset will go. The sizes of those lists then fix where every directory and
 * the thumbnail will start, the zeros are replaced by values of the same length, and the
 * directories are written in the order the offsets assumed. TTiffWriter's Size and Write must
 * therefore agree to the byte, since nothing compares them afterwards.
 */
#include "samples/pw_exifwriter.h"

#include <algorithm>
#include <cmath>

namespace {

// Value already holds the bytes in the block's byte order. Count is in units of Type, not bytes:
// three SHORTs have Count 3 and six bytes.
struct TTiffEntry {
  uint16_t Tag;
  uint16_t Type;  // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED
  uint32_t Count;
  std::vector<uint8_t> Value;
};

void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
}

// Directories in either byte order, their values longer than four bytes right after each one.
class TTiffWriter {
public:
  explicit TTiffWriter(bool be) : fBE(be) {}
  std::vector<uint8_t> U16(unsigned v) const {
    return fBE ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)}
               : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
  }
  std::vector<uint8_t> U32(uint32_t v) const {
    std::vector<uint8_t> r(4);
    // Takes the lowest byte first: for 0x01020304 the 04 goes to r[3] in big-endian order and to
    // r[0] in little-endian.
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
    // The closing zero is part of Count, so "R98" has Count 4 and still fits inside its entry.
    b.push_back(0);
    return {tag, 2, uint32_t(b.size()), b};
  }
  TTiffEntry Undefined(uint16_t tag, const std::string& s) const {
    return {tag, 7, uint32_t(s.size()), std::vector<uint8_t>(s.begin(), s.end())};
  }
  // Whole numbers as n/1, as cameras write them; others in thousandths.
  TTiffEntry Rational(uint16_t tag, double v) const {
    const bool whole = v == std::floor(v) && v < 4294967296.0;
    const uint32_t den = whole ? 1 : 1000;
    // Adding 0.5 rounds to the nearest thousandth: 72 gives 72/1, 72.5 gives 72500/1000.
    std::vector<uint8_t> r = U32(uint32_t(v * den + (whole ? 0 : 0.5)));
    Append(r, U32(den));
    return {tag, 5, 1, r};
  }
  static size_t Size(const std::vector<TTiffEntry>& e) {
    // Entry count, twelve bytes per entry and the link to the next directory. Longer values add
    // their length rounded up to even, as Write pads them: two entries, one with a 7-byte value,
    // take 2 + 24 + 4 + 8 = 38 bytes.
    size_t s = 2 + 12 * e.size() + 4;
    for (const auto& x : e)
      if (x.Value.size() > 4) s += (x.Value.size() + 1) & ~size_t(1);
    return s;
  }
  // Appends the directory at out.size() (which must equal its offset from the TIFF start).
  void Write(std::vector<uint8_t>& out, size_t tiffStart, const std::vector<TTiffEntry>& e,
             uint32_t next) const {
    const size_t at = out.size() - tiffStart;
    // Where the first long value will land, counted from the TIFF start: a directory at 8 with two
    // entries puts it at 8 + 2 + 24 + 4 = 38.
    size_t data = at + 2 + 12 * e.size() + 4;
    std::vector<uint8_t> tail;
    Append(out, U16(unsigned(e.size())));
    for (const auto& x : e) {
      Append(out, U16(x.Tag));
      Append(out, U16(x.Type));
      Append(out, U32(x.Count));
      // A short value takes the place of the offset, at the left of the field: a big-endian SHORT
      // 6 becomes 00 06 00 00.
      if (x.Value.size() <= 4) {
        std::vector<uint8_t> v = x.Value;
        v.resize(4, 0);
        Append(out, v);
      } else {
        Append(out, U32(uint32_t(data + tail.size())));
        Append(tail, x.Value);
        // Keeps the next value at an even offset. The padding is not in Count, but Size has to
        // reckon with it.
        if (tail.size() & 1) tail.push_back(0);
      }
    }
    Append(out, U32(next));
    Append(out, tail);
  }

private:
  bool fBE;
};

// TIFF wants entries in ascending tag order and Write does not sort, so a new tag has to be pushed
// at its place in the sequence. The same goes for the other directories.
std::vector<TTiffEntry> FirstDirectory(const TTiffWriter& w, const TExifBlockOptions& o, bool hasExif) {
  std::vector<TTiffEntry> ifd0;
  if (!o.ImageDescription.empty()) ifd0.push_back(w.Ascii(0x010E, o.ImageDescription));
  if (!o.Make.empty()) ifd0.push_back(w.Ascii(0x010F, o.Make));
  if (!o.Model.empty()) ifd0.push_back(w.Ascii(0x0110, o.Model));
  if (o.Orientation) ifd0.push_back(w.Short(0x0112, unsigned(o.Orientation)));
  if (o.XResolution > 0) ifd0.push_back(w.Rational(0x011A, o.XResolution));
  if (o.YResolution > 0) ifd0.push_back(w.Rational(0x011B, o.YResolution));
  if (o.ResolutionUnit) ifd0.push_back(w.Short(0x0128, unsigned(o.ResolutionUnit)));
  if (!o.Software.empty()) ifd0.push_back(w.Ascii(0x0131, o.Software));
  if (!o.DateTime.empty()) ifd0.push_back(w.Ascii(0x0132, o.DateTime));
  if (hasExif) ifd0.push_back(w.Long(0x8769, 0));  // the offset is set once the layout is known
  return ifd0;
}

std::vector<TTiffEntry> ExifDirectory(const TTiffWriter& w, const TExifBlockOptions& o) {
  std::vector<TTiffEntry> exif;
  exif.push_back(w.Undefined(0x9000, "0230"));
  if (!o.DateTimeOriginal.empty()) exif.push_back(w.Ascii(0x9003, o.DateTimeOriginal));
  if (o.PixelXDimension) exif.push_back(w.Long(0xA002, uint32_t(o.PixelXDimension)));
  if (o.PixelYDimension) exif.push_back(w.Long(0xA003, uint32_t(o.PixelYDimension)));
  if (!o.InteropIndex.empty()) exif.push_back(w.Long(0xA005, 0));
  return exif;
}

// The strips' sizes, from the rows per strip, of the thumbnail's bytes as stored.
std::vector<uint32_t> StripSizes(const TExifStripThumbnail& st, size_t bytes) {
  std::vector<uint32_t> sizes;
  // Bytes per row come from the stored data, not from Width. With 9216 bytes, 48 rows and 20 rows
  // per strip, a row is 192 bytes and the strips are 3840, 3840 and 1536.
  const size_t row = bytes / size_t(std::max(1, st.Height));
  const size_t per = st.RowsPerStrip > 0 ? row * size_t(st.RowsPerStrip) : bytes;
  for (size_t at = 0; at < bytes; at += per) sizes.push_back(uint32_t(std::min(per, bytes - at)));
  return sizes;
}

std::vector<TTiffEntry> StripDirectory(const TTiffWriter& w, const TExifStripThumbnail& st,
                                       const std::vector<uint32_t>& stripSizes) {
  std::vector<TTiffEntry> ifd1;
  ifd1.push_back(w.Long(0x0100, uint32_t(st.Width)));
  ifd1.push_back(w.Long(0x0101, uint32_t(st.Height)));
  ifd1.push_back(w.Shorts(0x0102, st.BitsPerSample));
  ifd1.push_back(w.Short(0x0103, unsigned(st.Compression)));
  ifd1.push_back(w.Short(0x0106, unsigned(st.Photometric)));
  // The zeros hold the place of the real offsets. Their number must be right already, because one
  // offset fits in the entry while two or more add to the directory's size.
  ifd1.push_back(w.Longs(0x0111, std::vector<uint32_t>(stripSizes.size(), 0)));
  ifd1.push_back(w.Short(0x0115, unsigned(st.SamplesPerPixel)));
  if (st.RowsPerStrip > 0) ifd1.push_back(w.Long(0x0116, uint32_t(st.RowsPerStrip)));
  // The change goes into a copy: stripSizes keeps the true lengths, from which the strip offsets
  // are computed later.
  std::vector<uint32_t> counts = stripSizes;
  if (!counts.empty()) counts.back() += uint32_t(st.ByteCountChange);
  ifd1.push_back(w.Longs(0x0117, counts));
  return ifd1;
}

}  // namespace

std::vector<uint8_t> StripThumbnailPixels(int w, int h) {
  std::vector<uint8_t> px;
  px.reserve(size_t(std::max(0, w)) * size_t(std::max(0, h)) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Runs from 0 at the left edge to 255 at the right; the max keeps a picture one pixel wide
      // from dividing by zero.
      px.push_back(uint8_t(x * 255 / std::max(1, w - 1)));
      px.push_back(uint8_t(y * 255 / std::max(1, h - 1)));
      px.push_back(0x40);
    }
  return px;
}

std::vector<uint8_t> MakeExifApp1(const TExifBlockOptions& o) {
  const TTiffWriter w(o.BigEndian);
  // InteropIndex counts here because the interoperability directory is reached only through an
  // entry of the EXIF directory.
  const bool hasExif = !o.DateTimeOriginal.empty() || !o.InteropIndex.empty() ||
                       o.PixelXDimension || o.PixelYDimension;
  std::vector<TTiffEntry> ifd0 = FirstDirectory(w, o, hasExif);
  std::vector<TTiffEntry> exif = ExifDirectory(w, o), interop, ifd1;
  if (!o.InteropIndex.empty()) {
    interop.push_back(w.Ascii(0x0001, o.InteropIndex));
    interop.push_back(w.Undefined(0x0002, o.InteropVersion));
  }
  const TExifStripThumbnail& st = o.StripThumbnail;
  const bool hasStrips = o.Thumbnail.empty() && st.Width > 0;
  std::vector<uint8_t> stripBytes;
  if (hasStrips) stripBytes = st.Samples.empty() ? StripThumbnailPixels(st.Width, st.Height) : st.Samples;
  const std::vector<uint8_t>& thumbBytes = hasStrips ? stripBytes : o.Thumbnail;
  // Decides whether IFD1 is written and linked. A strip thumbnail with Width set but Height 0 and
  // no Samples yields no bytes, so its ifd1 is filled but left out.
  const bool hasThumb = !thumbBytes.empty();
  std::vector<uint32_t> stripSizes;
  if (hasStrips) {
    stripSizes = StripSizes(st, thumbBytes.size());
    ifd1 = StripDirectory(w, st, stripSizes);
  } else if (hasThumb) {
    ifd1.push_back(w.Short(0x0103, 6));
    ifd1.push_back(w.Long(0x0201, 0));
    ifd1.push_back(w.Long(0x0202, uint32_t(o.Thumbnail.size())));
  }
  // Offsets from the TIFF start: IFD0, Exif IFD, interoperability IFD, IFD1, thumbnail.
  const size_t off0 = 8;
  // A directory that is not written adds nothing, so the next one starts in its place. An IFD0
  // with only an orientation and the EXIF pointer takes 30 bytes, which puts the EXIF directory at
  // 38.
  const size_t offExif = off0 + TTiffWriter::Size(ifd0);
  const size_t offInterop = offExif + (hasExif ? TTiffWriter::Size(exif) : 0);
  const size_t offIfd1 = offInterop + (interop.empty() ? 0 : TTiffWriter::Size(interop));
  const size_t offThumb = offIfd1 + (hasThumb ? TTiffWriter::Size(ifd1) : 0);
  // Four bytes replace four bytes here, so the sizes just added up still hold.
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
    // Only the stored offset moves; the strip's bytes stay where they were laid out.
    if (!offsets.empty()) offsets.back() += st.OffsetChange;
    e = w.Longs(0x0111, offsets);
  }

  std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
  // Offsets inside the block do not count the six bytes before the TIFF header.
  const size_t tiff = out.size();
  if (o.BigEndian)
    Append(out, {'M', 'M', 0, 42, 0, 0, 0, 8});
  else
    Append(out, {'I', 'I', 42, 0, 8, 0, 0, 0});
  // The calls follow the order in which the offsets were added up. A next offset of 0 ends the
  // chain of directories when there is no thumbnail.
  w.Write(out, tiff, ifd0, hasThumb ? uint32_t(offIfd1) : 0);
  if (hasExif) w.Write(out, tiff, exif, 0);
  if (!interop.empty()) w.Write(out, tiff, interop, 0);
  if (hasThumb) {
    w.Write(out, tiff, ifd1, 0);
    Append(out, thumbBytes);
  }
  return out;
}

// Data longer than 65533 bytes is refused later, when the JPEG writer checks its markers.
TJpegMarkerBytes ExifMarker(const TExifBlockOptions& o) { return {0xE1, MakeExifApp1(o)}; }
