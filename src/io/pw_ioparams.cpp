/*
 * Keeps what a load is asked to do and what it found, together with the marker, IPTC and
 * colour-profile holders that go with it. SetDefaultParams sets the starting state,
 * OptimizeLoadingParams adapts it to a display size, and ResetInfo clears what an earlier read
 * left. Several values exist in a general field and in per-format copies, which the linked setters
 * write together. Resolutions pass through ApplyDpi, which replaces unusable values, and an EXIF
 * thumbnail is kept as JPEG bytes until an accessor first asks for its bitmap.
 */
#include "io/pw_ioparams.h"

#include "io/pw_jpeg.h"
#include "io/pw_pixwellio.h"

#include <lcms2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/pw_debuglog.h"
#include "platform/pw_math.h"


// ---------------------------------------------------------------------------------------------
// Progress

void SetFailureReason(TProgressRec& Rec, const std::string& Text) {
  if (Rec.Reason && Rec.Reason->empty()) *Rec.Reason = Text;
}

bool ProgressStep(TProgressRec& Rec, int Percentage, int& Last) {
  if (Rec.OnProgress && Percentage != Last) {
    try {
      Rec.OnProgress(Rec.Sender, Percentage);
      // Reached only when the handler returned normally, so a percentage whose call threw is
      // offered again on the next step.
      Last = Percentage;
    } catch (...) {
      // The handler is the caller's own code: its failure is not the load's.
      PWCaughtReason("OnProgress");
      return true;
    }
  }
  // Relaxed order is enough: the flag only says stop, and no other data is read here on the
  // strength of it.
  return Rec.Aborting == nullptr || !Rec.Aborting->load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Marker list, IPTC, ICC

int TPWMarkerList::AddMarker(uint8_t Type, const uint8_t* Data, size_t Length) {
  // The limit also keeps the 16-bit cast in MarkerLength exact.
  Length = std::min<size_t>(Length, 0xFFFF);
  TPWMarker m;
  m.Type = Type;
  if (Data && Length) m.Data.assign(Data, Data + Length);
  fItems.push_back(std::move(m));
  return Count() - 1;
}

void TPWMarkerList::DeleteMarker(int i) {
  if (i >= 0 && i < Count()) fItems.erase(fItems.begin() + i);
}

int TPWMarkerList::IndexOf(uint8_t Type, int From) const {
  for (int i = std::max(From, 0); i < Count(); ++i)
    if (fItems[i].Type == Type) return i;
  return -1;
}

bool TPWMarkerList::IsICCMarker(int i) const {
  static const char kSig[] = "ICC_PROFILE";  // with its terminating zero: 12 bytes
  const TPWMarker& m = fItems.at(i);
  return m.Type == 0xE2 && m.Data.size() >= sizeof(kSig) &&
         std::memcmp(m.Data.data(), kSig, sizeof(kSig)) == 0;
}

int TPWIPTCInfoList::IndexOf(int Rec, int DataSet) const {
  for (int i = 0; i < Count(); ++i)
    if (fItems[i].Rec == Rec && fItems[i].DataSet == DataSet) return i;
  return -1;
}

std::string TPWIPTCInfoList::StringOf(int Rec, int DataSet) const {
  int i = IndexOf(Rec, DataSet);
  return i < 0 ? std::string() : fItems[i].Data;
}

namespace {

uint32_t BE32(const uint8_t* p) {
  // The bytes are widened to unsigned before the shift; as plain int, a first byte of 0x80 or more
  // would be shifted into the sign bit. Bytes 00 00 01 02 give 258.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Parses IPTC-IIM records (0x1C, record, data set, 16-bit length, data) of one resource block.
void ParseIPTCRecords(const uint8_t* p, size_t n, std::vector<TPWIPTCRecord>& Out) {
  size_t i = 0;
  // Five header bytes must fit before they are read. For 1C 02 78 00 05 the record is 2, the data
  // set 120 and the length 5, so the next record starts 10 bytes on. Any other lead byte ends the
  // parse and keeps what was found.
  while (i + 5 <= n && p[i] == 0x1C) {
    size_t len = (size_t(p[i + 3]) << 8) | p[i + 4];
    size_t start = i + 5;
    if (len & 0x8000) break;  // extended lengths are not used by JPEG writers
    // A record cut off by the end of the block is dropped; the ones before it stay in Out.
    if (start + len > n) break;
    Out.push_back({p[i + 1], p[i + 2], std::string(reinterpret_cast<const char*>(p + start), len)});
    i = start + len;
  }
}

}  // namespace

bool TPWIPTCInfoList::LoadFromAPP13(const uint8_t* Data, size_t Length) {
  static const char kSig[] = "Photoshop 3.0";  // with its terminating zero
  if (!Data || Length < sizeof(kSig) || std::memcmp(Data, kSig, sizeof(kSig)) != 0) return false;
  size_t i = sizeof(kSig);
  // 12 bytes are the smallest resource header: signature 4, id 2, empty padded name 2, size 4.
  while (i + 12 <= Length && std::memcmp(Data + i, "8BIM", 4) == 0) {
    unsigned id = (unsigned(Data[i + 4]) << 8) | Data[i + 5];
    size_t nameLen = Data[i + 6];
    // The length byte counts towards the padding: a name of 0 bytes takes 2, of 3 takes 4, of 4
    // takes 6.
    size_t namePadded = (nameLen + 2) & ~size_t(1);  // length byte + name, padded to even
    size_t sizePos = i + 6 + namePadded;
    // The loop condition allowed for an empty name only, so a longer one needs this second check
    // before the size is read.
    if (sizePos + 4 > Length) break;
    size_t size = BE32(Data + sizePos);
    size_t dataPos = sizePos + 4;
    // Compared by subtraction, which cannot wrap because dataPos is at most Length here; dataPos +
    // size could overflow a 32-bit size_t.
    if (size > Length - dataPos) break;
    if (id == 0x0404) {
      std::vector<TPWIPTCRecord> recs;
      ParseIPTCRecords(Data + dataPos, size, recs);
      // The old list is replaced only once a block is found. A block without readable records
      // still counts as found and leaves the list empty.
      fItems = std::move(recs);
      return true;
    }
    // Resource data is padded to an even length that the size field leaves out: after 5 bytes the
    // next resource starts 6 bytes on.
    i = dataPos + size + (size & 1);
  }
  return false;
}

bool TPWICC::LoadFromBuffer(const uint8_t* Data, size_t Length) {
  if (!Data || Length < 132 || Length > UINT32_MAX) return false;
  // Opened only as a test and closed again; what is kept is a copy of the raw bytes. When the test
  // fails, a profile held earlier stays.
  cmsHPROFILE h = cmsOpenProfileFromMem(Data, static_cast<cmsUInt32Number>(Length));
  if (!h) return false;
  cmsCloseProfile(h);
  fRaw.assign(Data, Data + Length);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TIOParams

TIOParams::TIOParams(TObject* AttachTo) {
  bool keep = dynamic_cast<TPWBitmap*>(AttachTo) != nullptr ||
              dynamic_cast<TPixwellIO*>(AttachTo) != nullptr;
  // Must be set before SetDefaultParams, which takes the size from the attached object and decides
  // by it whether to reset the resolution.
  fAttachedTo = keep ? AttachTo : nullptr;
  SetDefaultParams();
}

TIOParams::~TIOParams() = default;

int TIOParams::AttachedBitmapWidth(bool WantHeight) const {
  TPWBitmap* bmp = dynamic_cast<TPWBitmap*>(fAttachedTo);
  if (!bmp)
    if (auto* io = dynamic_cast<TPixwellIO*>(fAttachedTo)) bmp = io->IEBitmap();
  if (!bmp) return 0;
  try {
    return WantHeight ? bmp->Height() : bmp->Width();
  } catch (...) {
    PWCaughtReason("TIOParams");  // an unreadable bitmap has no size to start from
    return 0;
  }
}

void TIOParams::SetDefaultParams() {
  const TIOParamDefaults& d = PWIOSettings().IOParamDefaults;
  fData.General.Filename.clear();
  fData.General.FileType = 0;
  fData.General.BitsPerSample = 8;
  fData.General.SamplesPerPixel = 3;
  fData.General.NativePixelFormat = false;
  fData.General.Width = AttachedBitmapWidth(false);
  fData.General.Height = AttachedBitmapWidth(true);
  // With a bitmap attached the resolution stays as it is, which at construction means the 300 x
  // 300 of the field initialisers. The EXIF resolutions written by this call are set back to 0 by
  // ResetEXIF further down.
  if (!dynamic_cast<TPWBitmap*>(fAttachedTo)) UpdateDpi(dpiResetToDefault);
  fData.General.LoadToWidth = 0;
  fData.General.LoadToHeight = 0;
  fData.General.AutoScaleImport = false;
  SetImageIndex(0);
  SetImageCount(0);
  fData.General.GetThumbnail = false;
  fData.General.GetMetaData = true;
  fData.General.IsResource = false;
  SetEnableAdjustOrientation(d.EnableAdjustOrientation);
  fData.Linked.TIFF_Orientation = 1;
  fData.Jpeg.ColorSpace = ioJPEG_YCbCr;
  fData.Jpeg.Quality = d.JPEG_Quality;
  fData.Jpeg.DCTMethod = d.JPEG_DCTMethod;
  fData.Jpeg.Scale = d.JPEG_Scale;
  fData.Jpeg.Progressive = false;
  fData.Jpeg.MarkerList.Clear();
  fData.Jpeg.ScaleUsed = 1;
  fData.General.OriginalWidth = 0;
  fData.General.OriginalHeight = 0;
  fData.Jpeg.GetExifThumbnail = false;
  fData.Jpeg.WarningTot = 0;
  fData.Jpeg.WarningCode = 0;
  fData.Jpeg.WarningText.clear();
  // The input profile, IPTC records, XMP packet and comment texts are not part of the defaults;
  // ResetInfo clears those.
  ResetEXIF();
  fData.Raw.HalfSize = d.RAW_HalfSize;
  fData.Raw.GetEmbeddedJpeg = d.RAW_GetEmbeddedJpeg;
  fData.Raw.EmbeddedJpegLoading = d.RAW_EmbeddedJpegLoading;
  fData.Raw.EmbeddedJpegMinWidth = d.RAW_EmbeddedJpegMinWidth;
  fData.Raw.EmbeddedJpegMinHeight = d.RAW_EmbeddedJpegMinHeight;
  fData.Raw.GetExifThumbnail = false;
  fData.Other.J2000_Reduce = 0;
  fData.Other.PWN_GetThumbnail = false;
}

void TIOParams::ResetEXIF() {
  fData.Exif.HasEXIFData = false;
  fData.Exif.Orientation = 1;
  fData.Linked.TIFF_Orientation = 1;
  // Emptied rather than freed, so a pointer obtained from EXIF_Bitmap stays valid.
  if (fData.Exif.Bitmap) fData.Exif.Bitmap->FreeImage(true);
  // Without this the next EXIF_Bitmap call would decode the previous file's thumbnail into the
  // emptied bitmap.
  fData.Exif.PendingThumbnail.clear();
  fData.Exif.XResolution = 0;
  fData.Exif.YResolution = 0;
  fData.Exif.ResolutionUnit = 2;
  fData.Exif.InteropIndex.clear();
  fData.Exif.InteropVersion.clear();
  fData.Exif.Make.clear();
  fData.Exif.Model.clear();
  fData.Exif.DateTime.clear();
  fData.Exif.DateTimeOriginal.clear();
  fData.Exif.DateTimeDigitized.clear();
  fData.Exif.Software.clear();
  fData.Exif.ImageDescription.clear();
}

void TIOParams::ResetInfo(TPWResetInfoItems Items) {
  if (Items == 0) Items = pwriAll;
  if (Items & pwriAnnotations) fData.Other.ImagingAnnot.clear();
  if (Items & pwriDICOM) {
    fData.Other.DICOM_Tags.clear();
    fData.Other.DICOM_RescaleIntercept = 0;
    fData.Other.DICOM_RescaleSlope = 1;
  }
  if (Items & pwriEXIF) ResetEXIF();
  if (Items & pwriInputICC) fData.Meta.InputICC.reset();
  if (Items & pwriIPTC) fData.Meta.IPTC_Info.Clear();
  if (Items & pwriMarkers) {
    if (Items & pwriInputICC) {
      fData.Jpeg.MarkerList.Clear();
    } else {
      // Runs backwards because a deletion moves the later markers down; going forwards would skip
      // the one after each deleted marker.
      for (int i = fData.Jpeg.MarkerList.Count() - 1; i >= 0; --i)
        if (!fData.Jpeg.MarkerList.IsICCMarker(i)) fData.Jpeg.MarkerList.DeleteMarker(i);
    }
  }
  if (Items & pwriXMP) fData.Meta.XMP_Info.clear();
  if (Items & pwriTexts) {
    fData.Jpeg.CommentList.clear();
    fData.Other.TIFF_DocumentName.clear();
    fData.Other.PDF_Info.clear();
    fData.Other.TGA_Descriptor.clear();
    fData.Raw.Camera.clear();
    fData.Other.WIC_CodecInfo = TPWWicCodecInfo{};
  }
  if (Items & pwriPhotoshop) fData.Other.PS_Resources.clear();
}

void TIOParams::Assign(const TIOParams* Source) {
  if (!Source || Source == this) return;
  const TResolution own = fData.Resolution;
  // Copies the groups in one step; the thumbnail and the profile go into objects of this
  // instance's own through TPWOwnedCopy.
  fData = Source->fData;
  // The resolution passes the DPI setters' rule (unusable values become the defaults); the
  // EXIF resolutions stay as the source holds them.
  fData.Resolution = own;
  // With the own resolution back in place, a source value of -1 or less changes nothing, while 0
  // or 1 becomes the global default.
  ApplyDpi(Source->DpiY(), Source->DpiX());
}

// ---- linked setters ----

void TIOParams::SetImageIndex(int v) {
  fData.General.ImageIndex = v;
  fData.Linked.TIFF_ImageIndex = v;
  fData.Linked.GIF_ImageIndex = v;
  fData.Linked.ICO_ImageIndex = v;
  fData.Linked.CUR_ImageIndex = v;
}

void TIOParams::SetImageCount(int v) {
  fData.General.ImageCount = v;
  fData.Linked.TIFF_ImageCount = v;
  fData.Linked.AVI_FrameCount = v;
  fData.Linked.GIF_ImageCount = v;
  fData.Linked.MEDIAFILE_FrameCount = v;
}

void TIOParams::SetEnableAdjustOrientation(bool v) {
  fData.General.EnableAdjustOrientation = v;
  fData.Linked.TIFF_EnableAdjustOrientation = v;
  fData.Jpeg.EnableAdjustOrientation = v;
}

void TIOParams::SetGetThumbnail(bool v) {
  fData.General.GetThumbnail = v;
  fData.Jpeg.GetExifThumbnail = v;
  fData.Raw.GetExifThumbnail = v;
  fData.Other.PWN_GetThumbnail = v;
}

void TIOParams::SetEXIF_XResolution(double r) {
  // SetDpiX also writes the EXIF resolution, so the exact value has to be stored after it. 72.9
  // leaves DpiX at 72 and the EXIF value at 72.9; 0.5 gives the default DpiX and keeps 0.5.
  SetDpiX(PWRound(std::trunc(r)));
  fData.Exif.XResolution = r;
}

void TIOParams::SetEXIF_YResolution(double r) {
  SetDpiY(PWRound(std::trunc(r)));
  fData.Exif.YResolution = r;
}

TPWICC* TIOParams::InputICC() { return fData.Meta.InputICC.Create(); }

TPWBitmap* TIOParams::EXIF_Bitmap() {
  // Created before the decode so that the caller gets an object even when no thumbnail data was
  // kept; the decode fills this same object.
  TPWBitmap* b = fData.Exif.Bitmap.Create();
  DecodePendingThumbnail();
  return b;
}

TPWBitmap* TIOParams::EXIF_BitmapOpt() const {
  DecodePendingThumbnail();
  return fData.Exif.Bitmap.get();
}

void TIOParams::SetEXIF_ThumbnailData(const uint8_t* Data, size_t Size, int Orientation) {
  // The old picture goes at once, even when the new data is empty. The bitmap object then exists,
  // so EXIF_BitmapOpt returns an empty bitmap instead of nullptr.
  fData.Exif.Bitmap.Create()->FreeImage(true);
  if (Data && Size > 0) fData.Exif.PendingThumbnail.assign(Data, Data + Size);
  else fData.Exif.PendingThumbnail.clear();
  fData.Exif.PendingOrientation = Orientation;
}

void TIOParams::DecodePendingThumbnail() const {
  if (fData.Exif.PendingThumbnail.empty()) return;
  // Taken out first: whatever the decode does, it happens once.
  const std::vector<uint8_t> data = std::move(fData.Exif.PendingThumbnail);
  // A moved-from vector has no guaranteed content; clearing it makes the next call return at the
  // top, whatever came of this decode.
  fData.Exif.PendingThumbnail.clear();
  DecodeExifThumbnail(data.data(), data.size(), fData.Exif.PendingOrientation,
                      fData.Exif.Bitmap.Create());
}

// ---- resolution ----

void TIOParams::ApplyDpi(double YRes, double XRes) {
  const TPWIOSettings& g = PWIOSettings();
  TResolution& r = fData.Resolution;
  if (XRes > -1) r.DpiX = PWRound(XRes);
  if (YRes > -1) r.DpiY = PWRound(YRes);
  // Both directions are checked even when only one was given: setting DpiX to 200 while DpiY is 1
  // also turns DpiY into its default.
  if (r.DpiX < 2) r.DpiX = g.DefaultDpiX;
  if (r.DpiY < 2) r.DpiY = g.DefaultDpiY;
}

void TIOParams::UpdateDpi(double YRes, double XRes) {
  ApplyDpi(YRes, XRes);
  // A positive EXIF value survives when no new resolution is given: UpdateDpi(-1, -1) keeps 72.5,
  // whereas an explicit XRes overwrites it with the rounded DpiX.
  if (XRes > -1 || fData.Exif.XResolution <= 0) fData.Exif.XResolution = fData.Resolution.DpiX;
  if (YRes > -1 || fData.Exif.YResolution <= 0) fData.Exif.YResolution = fData.Resolution.DpiY;
}

void TIOParams::UpdateDpi(TPWUpdateDpiMode Mode) {
  if (Mode == dpiResetToDefault)
    UpdateDpi(0, 0);
  else
    UpdateDpi(-1, -1);
}

// ---- reduced-size loading ----

void TIOParams::OptimizeLoadingParams(int DisplayWidth, int DisplayHeight, bool AllowThumbnails) {
  const TPWIOSettings& g = PWIOSettings();
  const TIOParamDefaults& d = g.IOParamDefaults;
  const bool invalid = DisplayWidth < 1 || DisplayHeight < 1;
  const bool small = !invalid && AllowThumbnails && DisplayWidth <= kPWExifThumbnailBox &&
                     DisplayHeight <= kPWExifThumbnailBox;
  // Written directly, not through SetGetThumbnail, because the RAW and layers flags have limits of
  // their own below. With thumbnails allowed, 120 x 120 sets these two but not the RAW flag, and
  // 130 x 90 does the reverse.
  fData.General.GetThumbnail = small;
  fData.Jpeg.GetExifThumbnail = small;
  fData.General.AutoScaleImport = !invalid;
  fData.Jpeg.Scale = invalid ? d.JPEG_Scale : ioJPEG_AUTOCALC;
  fData.Jpeg.DCTMethod = d.JPEG_DCTMethod;
  fData.General.LoadToWidth = DisplayWidth;
  fData.General.LoadToHeight = DisplayHeight;
  fData.Raw.HalfSize = invalid ? d.RAW_HalfSize : (DisplayWidth <= 1400 && DisplayHeight <= 1400);
  if (invalid) {
    fData.Raw.GetEmbeddedJpeg = d.RAW_GetEmbeddedJpeg;
    fData.Raw.EmbeddedJpegMinWidth = d.RAW_EmbeddedJpegMinWidth;
    fData.Raw.EmbeddedJpegMinHeight = d.RAW_EmbeddedJpegMinHeight;
    fData.Raw.EmbeddedJpegLoading = d.RAW_EmbeddedJpegLoading;
  } else {
    fData.Raw.GetEmbeddedJpeg = true;
    // The display size becomes the smallest preview accepted, so that a preview need not be
    // enlarged.
    fData.Raw.EmbeddedJpegMinWidth = DisplayWidth;
    fData.Raw.EmbeddedJpegMinHeight = DisplayHeight;
    fData.Raw.EmbeddedJpegLoading = pwrlScaled;
  }
  fData.Raw.GetExifThumbnail =
      !invalid && AllowThumbnails && DisplayWidth <= 150 && DisplayHeight <= 100;
  fData.Other.J2000_Reduce = invalid ? 0 : -1;
  fData.Other.PWN_GetThumbnail =
      !invalid && DisplayWidth <= g.ThumbnailSize && DisplayHeight <= g.ThumbnailSize;
}

int JpegScaleDenominator(int ImgW, int ImgH, int ReqW, int ReqH) {
  if (ReqW <= 0 || ReqH <= 0) return 1;
  int fitW = ReqW;
  int fitH = ReqH;
  if (ImgW > 0 && ImgH > 0) {
    // The smaller ratio makes the whole image fit the box. 4000 x 3000 in 800 x 800 gives 0.2 and
    // a fitted size of 800 x 600; 1/8 yields only 500 columns, 1/4 yields 1000 x 750, so the
    // result is 4.
    double s = std::min(static_cast<double>(ReqW) / ImgW, static_cast<double>(ReqH) / ImgH);
    fitW = std::min(ReqW, PWRound(ImgW * s));
    fitH = std::min(ReqH, PWRound(ImgH * s));
    // A very flat or narrow image can round to 0, which any scale would satisfy. 10000 x 4 in 100
    // x 100 needs 1 row: 1/8 leaves none, 1/4 leaves one.
    if (fitW == 0) fitW = 1;
    if (fitH == 0) fitH = 1;
  }
  // Tried from the strongest reduction down, so the first match is the smallest decode that
  // suffices. An unknown image size of 0 matches none and gives full size.
  for (int d : {8, 4, 2})
    if (ImgW / d >= fitW && ImgH / d >= fitH) return d;
  return 1;
}
