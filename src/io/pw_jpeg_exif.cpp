// LoadExifFromApp1: the EXIF tags of a JPEG APP1 block through libexif, and its thumbnail
// decoded with the JPEG reader itself.
#include <cstring>
#include <vector>

#include "io/pw_exif.h"
#include "io/pw_jpeg.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_stream.h"

namespace {

// Orientation and unit may come as SHORT or LONG, resolutions as signed or unsigned rationals.
int Number(const TPWExifData& doc, ExifTag tag, int def) {
  if (!doc.Short(EXIF_IFD_0, tag, def)) doc.Long(EXIF_IFD_0, tag, def);
  return def;
}

double Ratio(const TPWExifData& doc, ExifTag tag) {
  double v = 0;
  if (!doc.Rational(EXIF_IFD_0, tag, v)) doc.SRational(EXIF_IFD_0, tag, v);
  return v;
}

void CopyTags(const TPWExifData& doc, TIOParams* p) {
  p->SetEXIF_Orientation(Number(doc, EXIF_TAG_ORIENTATION, 1));
  p->SetEXIF_ResolutionUnit(Number(doc, EXIF_TAG_RESOLUTION_UNIT, 2));
  p->SetEXIF_XResolution(Ratio(doc, EXIF_TAG_X_RESOLUTION));
  p->SetEXIF_YResolution(Ratio(doc, EXIF_TAG_Y_RESOLUTION));
  p->SetEXIF_Make(doc.StrictText(EXIF_IFD_0, EXIF_TAG_MAKE));
  p->SetEXIF_Model(doc.StrictText(EXIF_IFD_0, EXIF_TAG_MODEL));
  p->SetEXIF_DateTime(doc.StrictText(EXIF_IFD_0, EXIF_TAG_DATE_TIME));
  p->SetEXIF_Software(doc.StrictText(EXIF_IFD_0, EXIF_TAG_SOFTWARE));
  p->SetEXIF_ImageDescription(doc.StrictText(EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION));
  p->SetEXIF_DateTimeOriginal(doc.StrictText(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
  p->SetEXIF_DateTimeDigitized(doc.StrictText(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED));
  const ExifIfd interop = EXIF_IFD_INTEROPERABILITY;
  p->SetEXIF_InteropIndex(doc.StrictText(interop, EXIF_TAG_INTEROPERABILITY_INDEX));
  std::string ver = doc.StrictText(interop, EXIF_TAG_INTEROPERABILITY_VERSION);
  p->SetEXIF_InteropVersion(ver.substr(0, 4));
  p->SetEXIF_HasEXIFData(true);
}

// The thumbnail is a small JPEG of its own. Decoding it is a second decode for every file read
// while most callers never look at it: its bytes are kept and decoded on first use.
void ReadThumbnail(const TPWExifData& doc, TIOParams* p) {
  size_t size = 0;
  const uint8_t* data = doc.Thumbnail(size);
  p->SetEXIF_ThumbnailData(data, data ? size : 0, p->TIFF_Orientation());
}

}  // namespace

void DecodeExifThumbnail(const uint8_t* Data, size_t Size, int Orientation, TPWBitmap* Bitmap) {
  if (!Bitmap) return;
  Bitmap->FreeImage(true);
  if (!Data || Size == 0) return;
  try {
    TMemoryStream ms;
    ms.Write(Data, static_cast<int64_t>(Size));
    ms.SetPosition(0);
    TIOParams tp(nullptr);
    std::atomic<bool> aborting{false};
    TProgressRec rec;
    rec.Aborting = &aborting;
    ReadJpegStream(&ms, nullptr, Bitmap, &tp, rec, false, false, false, false, false, false, -1,
                   false);
    if (aborting.load()) Bitmap->FreeImage(true);
    ApplyExifOrientation(Bitmap, Orientation);
  } catch (...) {
    // Asked for from an accessor: a thumbnail that cannot be had is an empty one.
    PWCaughtReason("DecodeExifThumbnail");
    Bitmap->FreeImage(true);
  }
}

bool LoadExifFromApp1(const uint8_t* Data, size_t Length, TIOParams* Params, bool CheckHeader) {
  static const uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (!Data || !Params) return false;
  if (CheckHeader && (Length < 5 || std::memcmp(Data, kHeader, 5) != 0)) return false;
  if (Length < 6) return false;
  // libexif wants the six header bytes in front of the TIFF structure.
  std::vector<uint8_t> bytes(Data, Data + Length);
  std::memcpy(bytes.data(), kHeader, 6);
  TPWExifData doc(bytes.data(), bytes.size());
  if (!doc.Ok()) return false;
  CopyTags(doc, Params);
  ReadThumbnail(doc, Params);
  return true;
}
