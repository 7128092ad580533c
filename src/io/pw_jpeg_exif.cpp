// LoadExifFromApp1: the EXIF tags of a JPEG APP1 block through libexif, and its thumbnail
// decoded with the JPEG reader itself.
#include <libexif/exif-data.h>

#include <cstring>
#include <vector>

#include "io/pw_jpeg.h"
#include "platform/pw_stream.h"

namespace {

class TExifDoc {
public:
  explicit TExifDoc(const std::vector<uint8_t>& bytes) : fData(exif_data_new()) {
    if (!fData) return;
    // Read only: libexif must not add or "fix" tags of its own.
    exif_data_unset_option(fData, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(fData, bytes.data(), static_cast<unsigned>(bytes.size()));
    fOrder = exif_data_get_byte_order(fData);
  }
  ~TExifDoc() {
    if (fData) exif_data_unref(fData);
  }
  TExifDoc(const TExifDoc&) = delete;
  TExifDoc& operator=(const TExifDoc&) = delete;

  bool Ok() const { return fData != nullptr; }

  ExifEntry* Entry(ExifIfd ifd, unsigned tag) const {
    ExifContent* c = fData->ifd[ifd];
    return c ? exif_content_get_entry(c, static_cast<ExifTag>(tag)) : nullptr;
  }

  bool Short(ExifIfd ifd, unsigned tag, int& out) const {
    ExifEntry* e = Entry(ifd, tag);
    if (!e || !e->data || e->components < 1) return false;
    if (e->format == EXIF_FORMAT_SHORT && e->size >= 2) {
      out = exif_get_short(e->data, fOrder);
      return true;
    }
    if (e->format == EXIF_FORMAT_LONG && e->size >= 4) {
      out = static_cast<int>(exif_get_long(e->data, fOrder));
      return true;
    }
    return false;
  }

  bool Rational(ExifIfd ifd, unsigned tag, double& out) const {
    ExifEntry* e = Entry(ifd, tag);
    if (!e || !e->data || e->components < 1 || e->size < 8) return false;
    if (e->format == EXIF_FORMAT_RATIONAL) {
      ExifRational r = exif_get_rational(e->data, fOrder);
      out = r.denominator ? static_cast<double>(r.numerator) / r.denominator : 0.0;
      return true;
    }
    if (e->format == EXIF_FORMAT_SRATIONAL) {
      ExifSRational r = exif_get_srational(e->data, fOrder);
      out = r.denominator ? static_cast<double>(r.numerator) / r.denominator : 0.0;
      return true;
    }
    return false;
  }

  // ASCII and UNDEFINED entries as text, cut at the first zero byte.
  std::string Text(ExifIfd ifd, unsigned tag) const {
    ExifEntry* e = Entry(ifd, tag);
    if (!e || !e->data || e->size == 0) return {};
    if (e->format != EXIF_FORMAT_ASCII && e->format != EXIF_FORMAT_UNDEFINED) return {};
    const char* p = reinterpret_cast<const char*>(e->data);
    return std::string(p, strnlen(p, e->size));
  }

  const uint8_t* Thumbnail(size_t& size) const {
    size = fData->data ? fData->size : 0;
    return fData->data;
  }

private:
  ExifData* fData;
  ExifByteOrder fOrder = EXIF_BYTE_ORDER_MOTOROLA;
};

void CopyTags(const TExifDoc& doc, TIOParams* p) {
  int orientation = 1, unit = 2;
  double xres = 0, yres = 0;
  doc.Short(EXIF_IFD_0, EXIF_TAG_ORIENTATION, orientation);
  doc.Short(EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT, unit);
  doc.Rational(EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, xres);
  doc.Rational(EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, yres);
  p->SetEXIF_Orientation(orientation);
  p->SetEXIF_ResolutionUnit(unit);
  p->SetEXIF_XResolution(xres);
  p->SetEXIF_YResolution(yres);
  p->SetEXIF_Make(doc.Text(EXIF_IFD_0, EXIF_TAG_MAKE));
  p->SetEXIF_Model(doc.Text(EXIF_IFD_0, EXIF_TAG_MODEL));
  p->SetEXIF_DateTime(doc.Text(EXIF_IFD_0, EXIF_TAG_DATE_TIME));
  p->SetEXIF_Software(doc.Text(EXIF_IFD_0, EXIF_TAG_SOFTWARE));
  p->SetEXIF_ImageDescription(doc.Text(EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION));
  p->SetEXIF_DateTimeOriginal(doc.Text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
  p->SetEXIF_DateTimeDigitized(doc.Text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED));
  p->SetEXIF_InteropIndex(doc.Text(EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_INDEX));
  std::string ver = doc.Text(EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_VERSION);
  p->SetEXIF_InteropVersion(ver.substr(0, 4));
  p->SetEXIF_HasEXIFData(true);
}

// The thumbnail is a small JPEG of its own; a failed decode leaves EXIF_Bitmap empty.
void ReadThumbnail(const TExifDoc& doc, TIOParams* p) {
  TPWBitmap* bmp = p->EXIF_Bitmap();
  bmp->FreeImage(true);
  size_t size = 0;
  const uint8_t* data = doc.Thumbnail(size);
  if (!data || size == 0) return;
  TMemoryStream ms;
  ms.Write(data, static_cast<int64_t>(size));
  ms.SetPosition(0);
  TIOParams tp(nullptr);
  std::atomic<bool> aborting{false};
  TProgressRec rec;
  rec.Aborting = &aborting;
  ReadJpegStream(&ms, nullptr, bmp, &tp, rec, false, false, false, false, false, false, -1, false);
  if (aborting.load()) bmp->FreeImage(true);
}

}  // namespace

bool LoadExifFromApp1(const uint8_t* Data, size_t Length, TIOParams* Params, bool CheckHeader) {
  static const uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (!Data || !Params) return false;
  if (CheckHeader && (Length < 5 || std::memcmp(Data, kHeader, 5) != 0)) return false;
  if (Length < 6) return false;
  // libexif wants the six header bytes in front of the TIFF structure.
  std::vector<uint8_t> bytes(Data, Data + Length);
  std::memcpy(bytes.data(), kHeader, 6);
  TExifDoc doc(bytes);
  if (!doc.Ok()) return false;
  CopyTags(doc, Params);
  ReadThumbnail(doc, Params);
  ApplyExifOrientation(Params->EXIF_Bitmap(), Params->TIFF_Orientation());
  return true;
}
