/*
 * Opens one EXIF block through libexif and reads single tags from it. The constructor parses the
 * data and notes its byte order; the number getters find their entry, check its format and length,
 * and only then decode the bytes in that order. If libexif cannot allocate its structure, fData
 * stays null, and the lookups then answer as if the tag were missing.
 */
#include "io/pw_exif.h"

#include <algorithm>
#include <cstring>

namespace {

// ExifRational or ExifSRational as a number; a zero denominator is no value at all.
template <typename TRatio>
bool Quotient(const TRatio& r, double& Out) {
  if (r.denominator == 0) return false;
  // The cast comes before the division, which would otherwise be done in integers: 1/200 gives
  // 0.005, not 0.
  Out = static_cast<double>(r.numerator) / r.denominator;
  return true;
}

}  // namespace

TPWExifData::TPWExifData(const uint8_t* Data, size_t Size) : fData(exif_data_new()) {
  if (!fData) return;
  // Read only: libexif must not add default tags or "repair" the ones the file has. Bit 1 of
  // ExifDataOption is the option that makes it do so on load (set by default).
  constexpr auto kAddAndRepairTags = static_cast<ExifDataOption>(1 << 1);
  // Has to precede the load, because libexif applies the option while it loads.
  exif_data_unset_option(fData, kAddAndRepairTags);
  // libexif takes the length as an unsigned int; without the limit a larger size would wrap to a
  // small one.
  exif_data_load_data(fData, Data, static_cast<unsigned int>(std::min<size_t>(Size, 0xFFFFFFFFu)));
  fOrder = exif_data_get_byte_order(fData);
}

// Pointers got from Entry or Thumbnail belong to this block and must not be used after this.
TPWExifData::~TPWExifData() {
  if (fData) exif_data_unref(fData);
}

bool TPWExifData::HasTags(ExifIfd Ifd) const {
  return fData && fData->ifd[Ifd] && fData->ifd[Ifd]->count > 0;
}

ExifEntry* TPWExifData::Entry(ExifIfd Ifd, ExifTag Tag) const {
  ExifContent* c = fData ? fData->ifd[Ifd] : nullptr;
  return c ? exif_content_get_entry(c, Tag) : nullptr;
}

// Guards the getters that read one value: exif_get_short and its relatives take no length, so the
// entry must hold MinSize bytes (8 for a rational, two 4-byte halves).
ExifEntry* TPWExifData::Sized(ExifIfd Ifd, ExifTag Tag, ExifFormat Format, unsigned MinSize) const {
  ExifEntry* e = Entry(Ifd, Tag);
  const bool fits = e && e->data && e->components >= 1 && e->size >= MinSize;
  return fits && e->format == Format ? e : nullptr;
}

bool TPWExifData::Short(ExifIfd Ifd, ExifTag Tag, int& Out) const {
  const ExifEntry* e = Sized(Ifd, Tag, EXIF_FORMAT_SHORT, 2);
  if (e) Out = exif_get_short(e->data, fOrder);
  return e != nullptr;
}

bool TPWExifData::Long(ExifIfd Ifd, ExifTag Tag, int& Out) const {
  const ExifEntry* e = Sized(Ifd, Tag, EXIF_FORMAT_LONG, 4);
  if (e) Out = static_cast<int>(exif_get_long(e->data, fOrder));
  return e != nullptr;
}

bool TPWExifData::Numbers(ExifIfd Ifd, ExifTag Tag, std::vector<uint32_t>& Out) const {
  const ExifEntry* e = Entry(Ifd, Tag);
  if (!e || !e->data || (e->format != EXIF_FORMAT_SHORT && e->format != EXIF_FORMAT_LONG)) return false;
  const unsigned size = e->format == EXIF_FORMAT_SHORT ? 2 : 4;
  // Dividing the size avoids an overflow in components * size. A SHORT entry of 10 bytes holds 5
  // values, so one that claims 6 is refused.
  if (e->components == 0 || e->size / size < e->components) return false;
  Out.clear();
  for (unsigned long i = 0; i < e->components; ++i) {
    const unsigned char* at = e->data + i * size;
    Out.push_back(size == 2 ? exif_get_short(at, fOrder) : exif_get_long(at, fOrder));
  }
  return true;
}

bool TPWExifData::Rational(ExifIfd Ifd, ExifTag Tag, double& Out) const {
  const ExifEntry* e = Sized(Ifd, Tag, EXIF_FORMAT_RATIONAL, 8);
  return e && Quotient(exif_get_rational(e->data, fOrder), Out);
}

bool TPWExifData::SRational(ExifIfd Ifd, ExifTag Tag, double& Out) const {
  const ExifEntry* e = Sized(Ifd, Tag, EXIF_FORMAT_SRATIONAL, 8);
  return e && Quotient(exif_get_srational(e->data, fOrder), Out);
}

std::string TPWExifData::Text(ExifIfd Ifd, ExifTag Tag) const {
  const ExifEntry* e = Entry(Ifd, Tag);
  if (!e || !e->data || e->size == 0) return {};
  const char* p = reinterpret_cast<const char*>(e->data);
  // The text in a file may lack its terminating zero, so the search stops at the entry's size.
  return std::string(p, strnlen(p, e->size));
}

std::string TPWExifData::StrictText(ExifIfd Ifd, ExifTag Tag) const {
  const ExifEntry* e = Entry(Ifd, Tag);
  if (!e || (e->format != EXIF_FORMAT_ASCII && e->format != EXIF_FORMAT_UNDEFINED)) return {};
  return Text(Ifd, Tag);
}

std::string TPWExifData::Bytes(ExifIfd Ifd, ExifTag Tag) const {
  const ExifEntry* e = Entry(Ifd, Tag);
  if (!e || !e->data) return {};
  return std::string(reinterpret_cast<const char*>(e->data), e->size);
}

const uint8_t* TPWExifData::Thumbnail(size_t& Size) const {
  const bool has = fData && fData->data && fData->size > 0;
  Size = has ? fData->size : 0;
  return has ? fData->data : nullptr;
}
