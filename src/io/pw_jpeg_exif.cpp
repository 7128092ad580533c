// LoadExifFromApp1: the EXIF tags of a JPEG APP1 block through libexif, and its thumbnail
// decoded with the JPEG reader itself.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/pw_exif.h"
#include "bitmap/pw_bitmap.h"
#include "io/pw_jpeg.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_stream.h"

namespace {

// Orientation and unit may come as SHORT or LONG, resolutions as signed or unsigned rationals.
int Number(const TPWExifData& doc, ExifTag tag, int def, ExifIfd ifd = EXIF_IFD_0) {
  if (!doc.Short(ifd, tag, def)) doc.Long(ifd, tag, def);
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

// An uncompressed thumbnail directory as upright-to-be BGR rows: 8-bit RGB samples in one plane,
// stored in strips inside the TIFF structure (Tiff, Size bytes), whose byte counts must add up
// to exactly its width x height x 3. Anything else (YCbCr with its subsampled data units, other
// depths, a size the strips do not hold) is no thumbnail.
bool StripThumbnail(const TPWExifData& doc, const uint8_t* Tiff, size_t Size, int& W, int& H,
                    std::vector<uint8_t>& Bgr) {
  const ExifIfd ifd = EXIF_IFD_1;
  if (Number(doc, EXIF_TAG_COMPRESSION, 0, ifd) != 1) return false;
  if (Number(doc, EXIF_TAG_PHOTOMETRIC_INTERPRETATION, -1, ifd) != 2) return false;
  if (Number(doc, EXIF_TAG_SAMPLES_PER_PIXEL, 1, ifd) != 3) return false;
  if (Number(doc, EXIF_TAG_PLANAR_CONFIGURATION, 1, ifd) != 1) return false;
  std::vector<uint32_t> bits, offsets, counts;
  if (!doc.Numbers(ifd, EXIF_TAG_BITS_PER_SAMPLE, bits) || (bits.size() != 1 && bits.size() != 3) ||
      std::any_of(bits.begin(), bits.end(), [](uint32_t b) { return b != 8; }))
    return false;
  if (!doc.Numbers(ifd, EXIF_TAG_STRIP_OFFSETS, offsets) ||
      !doc.Numbers(ifd, EXIF_TAG_STRIP_BYTE_COUNTS, counts) || offsets.size() != counts.size())
    return false;
  W = Number(doc, EXIF_TAG_IMAGE_WIDTH, 0, ifd);
  H = Number(doc, EXIF_TAG_IMAGE_LENGTH, 0, ifd);
  if (W <= 0 || H <= 0) return false;
  const uint64_t need = uint64_t(W) * uint64_t(H) * 3;
  uint64_t total = 0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (uint64_t(offsets[i]) + counts[i] > Size) return false;
    total += counts[i];
  }
  if (total != need) return false;
  Bgr.clear();
  Bgr.reserve(static_cast<size_t>(need));
  for (size_t i = 0; i < offsets.size(); ++i) Bgr.insert(Bgr.end(), Tiff + offsets[i], Tiff + offsets[i] + counts[i]);
  for (size_t i = 0; i < Bgr.size(); i += 3) std::swap(Bgr[i], Bgr[i + 2]);
  return true;
}

// A JPEG thumbnail is a small JPEG of its own. Decoding it is a second decode for every file
// read while most callers never look at it: its bytes are kept and decoded on first use. An
// uncompressed one costs no more than a copy, so it is taken at once.
void ReadThumbnail(const TPWExifData& doc, const uint8_t* Tiff, size_t TiffSize, TIOParams* p) {
  size_t size = 0;
  const uint8_t* data = doc.Thumbnail(size);
  p->SetEXIF_ThumbnailData(data, data ? size : 0, p->TIFF_Orientation());
  int w = 0, h = 0;
  std::vector<uint8_t> bgr;
  if (data || !StripThumbnail(doc, Tiff, TiffSize, w, h, bgr)) return;
  TPWBitmap* b = p->EXIF_Bitmap();
  try {
    if (!b->Allocate(w, h, pw24RGB)) return;
    const size_t row = size_t(w) * 3;
    for (int y = 0; y < h; ++y) std::memcpy(b->GetScanline(y), bgr.data() + row * size_t(y), row);
    ApplyExifOrientation(b, p->TIFF_Orientation());
  } catch (...) {
    PWCaughtReason("LoadExifFromApp1");  // a thumbnail that cannot be had is an empty one
    b->FreeImage(true);
  }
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
  ReadThumbnail(doc, bytes.data() + 6, bytes.size() - 6, Params);
  return true;
}
