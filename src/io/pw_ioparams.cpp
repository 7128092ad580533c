#include "io/pw_ioparams.h"

#include <lcms2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/pw_math.h"

bool (*PWIOParamsIsPixwellIO)(TObject* Obj) = nullptr;
TPWBitmap* (*PWIOParamsTargetBitmap)(TObject* PixwellIO) = nullptr;

// ---------------------------------------------------------------------------------------------
// Progress

void SetFailureReason(TProgressRec& Rec, const std::string& Text) {
  if (Rec.Reason && Rec.Reason->empty()) *Rec.Reason = Text;
}

bool ProgressStep(TProgressRec& Rec, int Percentage, int& Last) {
  if (Rec.OnProgress && Percentage != Last) {
    try {
      Rec.OnProgress(Rec.Sender, Percentage);
      Last = Percentage;
    } catch (...) {
      return true;
    }
  }
  return Rec.Aborting == nullptr || !Rec.Aborting->load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Marker list, IPTC, ICC

int TPWMarkerList::AddMarker(uint8_t Type, const uint8_t* Data, size_t Length) {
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
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Parses IPTC-IIM records (0x1C, record, data set, 16-bit length, data) of one resource block.
void ParseIPTCRecords(const uint8_t* p, size_t n, std::vector<TPWIPTCRecord>& Out) {
  size_t i = 0;
  while (i + 5 <= n && p[i] == 0x1C) {
    size_t len = (size_t(p[i + 3]) << 8) | p[i + 4];
    size_t start = i + 5;
    if (len & 0x8000) break;  // extended lengths are not used by JPEG writers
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
  while (i + 12 <= Length && std::memcmp(Data + i, "8BIM", 4) == 0) {
    unsigned id = (unsigned(Data[i + 4]) << 8) | Data[i + 5];
    size_t nameLen = Data[i + 6];
    size_t namePadded = (nameLen + 2) & ~size_t(1);  // length byte + name, padded to even
    size_t sizePos = i + 6 + namePadded;
    if (sizePos + 4 > Length) break;
    size_t size = BE32(Data + sizePos);
    size_t dataPos = sizePos + 4;
    if (size > Length - dataPos) break;
    if (id == 0x0404) {
      std::vector<TPWIPTCRecord> recs;
      ParseIPTCRecords(Data + dataPos, size, recs);
      fItems = std::move(recs);
      return true;
    }
    i = dataPos + size + (size & 1);
  }
  return false;
}

bool TPWICC::LoadFromBuffer(const uint8_t* Data, size_t Length) {
  if (!Data || Length < 132 || Length > UINT32_MAX) return false;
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
              (AttachTo && PWIOParamsIsPixwellIO && PWIOParamsIsPixwellIO(AttachTo));
  fAttachedTo = keep ? AttachTo : nullptr;
  SetDefaultParams();
}

TIOParams::~TIOParams() = default;

int TIOParams::AttachedBitmapWidth(bool WantHeight) const {
  TPWBitmap* bmp = dynamic_cast<TPWBitmap*>(fAttachedTo);
  if (!bmp && fAttachedTo && PWIOParamsTargetBitmap) bmp = PWIOParamsTargetBitmap(fAttachedTo);
  if (!bmp) return 0;
  try {
    return WantHeight ? bmp->Height() : bmp->Width();
  } catch (...) {
    return 0;
  }
}

void TIOParams::SetDefaultParams() {
  const TIOParamDefaults& d = PWGlobalSettings().IOParamDefaults;
  fFilename.clear();
  fFileType = 0;
  fBitsPerSample = 8;
  fSamplesPerPixel = 3;
  fNativePixelFormat = false;
  fWidth = AttachedBitmapWidth(false);
  fHeight = AttachedBitmapWidth(true);
  if (!dynamic_cast<TPWBitmap*>(fAttachedTo)) UpdateDpi(dpiResetToDefault);
  fLoadToWidth = 0;
  fLoadToHeight = 0;
  fAutoScaleImport = false;
  SetImageIndex(0);
  SetImageCount(0);
  fGetThumbnail = false;
  fGetMetaData = true;
  fIsResource = false;
  SetEnableAdjustOrientation(d.EnableAdjustOrientation);
  fTIFF_Orientation = 1;
  fJPEG_ColorSpace = ioJPEG_YCbCr;
  fJPEG_Quality = d.JPEG_Quality;
  fJPEG_DCTMethod = d.JPEG_DCTMethod;
  fJPEG_Scale = d.JPEG_Scale;
  fJPEG_Progressive = false;
  fJPEG_MarkerList.Clear();
  fJPEG_ScaleUsed = 1;
  fOriginalWidth = 0;
  fOriginalHeight = 0;
  fJPEG_GetExifThumbnail = false;
  fJPEG_WarningTot = 0;
  fJPEG_WarningCode = 0;
  fJPEG_WarningText.clear();
  ResetEXIF();
  fRAW_HalfSize = d.RAW_HalfSize;
  fRAW_GetEmbeddedJpeg = d.RAW_GetEmbeddedJpeg;
  fRAW_EmbeddedJpegLoading = d.RAW_EmbeddedJpegLoading;
  fRAW_EmbeddedJpegMinWidth = d.RAW_EmbeddedJpegMinWidth;
  fRAW_EmbeddedJpegMinHeight = d.RAW_EmbeddedJpegMinHeight;
  fRAW_GetExifThumbnail = false;
  fJ2000_Reduce = 0;
  fPWN_GetThumbnail = false;
}

void TIOParams::ResetEXIF() {
  fEXIF_HasEXIFData = false;
  fEXIF_Orientation = 1;
  fTIFF_Orientation = 1;
  if (fEXIF_Bitmap) fEXIF_Bitmap->FreeImage(true);
  fEXIF_XResolution = 0;
  fEXIF_YResolution = 0;
  fEXIF_ResolutionUnit = 2;
  fEXIF_InteropIndex.clear();
  fEXIF_InteropVersion.clear();
  fEXIF_Make.clear();
  fEXIF_Model.clear();
  fEXIF_DateTime.clear();
  fEXIF_DateTimeOriginal.clear();
  fEXIF_DateTimeDigitized.clear();
  fEXIF_Software.clear();
  fEXIF_ImageDescription.clear();
}

void TIOParams::ResetInfo(TPWResetInfoItems Items) {
  if (Items == 0) Items = pwriAll;
  if (Items & pwriAnnotations) fImagingAnnot.clear();
  if (Items & pwriDICOM) {
    fDICOM_Tags.clear();
    fDICOM_RescaleIntercept = 0;
    fDICOM_RescaleSlope = 1;
  }
  if (Items & pwriEXIF) ResetEXIF();
  if (Items & pwriInputICC) fInputICC.reset();
  if (Items & pwriIPTC) fIPTC_Info.Clear();
  if (Items & pwriMarkers) {
    if (Items & pwriInputICC) {
      fJPEG_MarkerList.Clear();
    } else {
      for (int i = fJPEG_MarkerList.Count() - 1; i >= 0; --i)
        if (!fJPEG_MarkerList.IsICCMarker(i)) fJPEG_MarkerList.DeleteMarker(i);
    }
  }
  if (Items & pwriXMP) fXMP_Info.clear();
  if (Items & pwriTexts) {
    fJPEG_CommentList.clear();
    fTIFF_DocumentName.clear();
    fPDF_Info.clear();
    fTGA_Descriptor.clear();
    fRAW_Camera.clear();
    fWIC_CodecInfo = TPWWicCodecInfo{};
  }
  if (Items & pwriPhotoshop) fPS_Resources.clear();
}

void TIOParams::Assign(const TIOParams* Source) {
  if (!Source || Source == this) return;
  const TIOParams& s = *Source;
  fBitsPerSample = s.fBitsPerSample;
  fFilename = s.fFilename;
  fSamplesPerPixel = s.fSamplesPerPixel;
  fWidth = s.fWidth;
  fHeight = s.fHeight;
  fAutoScaleImport = s.fAutoScaleImport;
  fLoadToWidth = s.fLoadToWidth;
  fLoadToHeight = s.fLoadToHeight;
  fFileType = s.fFileType;
  SetDpiX(s.fDpiX);
  SetDpiY(s.fDpiY);
  fNativePixelFormat = s.fNativePixelFormat;
  fImageIndex = s.fImageIndex;
  fImageCount = s.fImageCount;
  fGetThumbnail = s.fGetThumbnail;
  fGetMetaData = s.fGetMetaData;
  fIsResource = s.fIsResource;
  fEnableAdjustOrientation = s.fEnableAdjustOrientation;
  fOriginalWidth = s.fOriginalWidth;
  fOriginalHeight = s.fOriginalHeight;
  fTIFF_ImageIndex = s.fTIFF_ImageIndex;
  fTIFF_Orientation = s.fTIFF_Orientation;
  fTIFF_EnableAdjustOrientation = s.fTIFF_EnableAdjustOrientation;
  fTIFF_ImageCount = s.fTIFF_ImageCount;
  fGIF_ImageIndex = s.fGIF_ImageIndex;
  fGIF_ImageCount = s.fGIF_ImageCount;
  fJPEG_ColorSpace = s.fJPEG_ColorSpace;
  fJPEG_DCTMethod = s.fJPEG_DCTMethod;
  fJPEG_Quality = s.fJPEG_Quality;
  fJPEG_Progressive = s.fJPEG_Progressive;
  fJPEG_Scale = s.fJPEG_Scale;
  fJPEG_MarkerList.Assign(s.fJPEG_MarkerList);
  fJPEG_ScaleUsed = s.fJPEG_ScaleUsed;
  fJPEG_WarningTot = s.fJPEG_WarningTot;
  fJPEG_WarningCode = s.fJPEG_WarningCode;
  fJPEG_WarningText = s.fJPEG_WarningText;
  fJPEG_EnableAdjustOrientation = s.fJPEG_EnableAdjustOrientation;
  fJPEG_GetExifThumbnail = s.fJPEG_GetExifThumbnail;
  fJPEG_CommentList = s.fJPEG_CommentList;
  fJ2000_Reduce = s.fJ2000_Reduce;
  fICO_ImageIndex = s.fICO_ImageIndex;
  fCUR_ImageIndex = s.fCUR_ImageIndex;
  fIPTC_Info.Assign(s.fIPTC_Info);
  fEXIF_HasEXIFData = s.fEXIF_HasEXIFData;
  fEXIF_Orientation = s.fEXIF_Orientation;
  if (s.fEXIF_Bitmap) {
    EXIF_Bitmap()->Assign(s.fEXIF_Bitmap.get());
  } else {
    fEXIF_Bitmap.reset();
  }
  fEXIF_XResolution = s.fEXIF_XResolution;
  fEXIF_YResolution = s.fEXIF_YResolution;
  fEXIF_ResolutionUnit = s.fEXIF_ResolutionUnit;
  fEXIF_InteropIndex = s.fEXIF_InteropIndex;
  fEXIF_InteropVersion = s.fEXIF_InteropVersion;
  fEXIF_Make = s.fEXIF_Make;
  fEXIF_Model = s.fEXIF_Model;
  fEXIF_DateTime = s.fEXIF_DateTime;
  fEXIF_DateTimeOriginal = s.fEXIF_DateTimeOriginal;
  fEXIF_DateTimeDigitized = s.fEXIF_DateTimeDigitized;
  fEXIF_Software = s.fEXIF_Software;
  fEXIF_ImageDescription = s.fEXIF_ImageDescription;
  fAVI_FrameCount = s.fAVI_FrameCount;
  fMEDIAFILE_FrameCount = s.fMEDIAFILE_FrameCount;
  fRAW_HalfSize = s.fRAW_HalfSize;
  fRAW_GetEmbeddedJpeg = s.fRAW_GetEmbeddedJpeg;
  fRAW_EmbeddedJpegLoading = s.fRAW_EmbeddedJpegLoading;
  fRAW_EmbeddedJpegMinWidth = s.fRAW_EmbeddedJpegMinWidth;
  fRAW_EmbeddedJpegMinHeight = s.fRAW_EmbeddedJpegMinHeight;
  fRAW_GetExifThumbnail = s.fRAW_GetExifThumbnail;
  fRAW_Camera = s.fRAW_Camera;
  fWIC_CodecInfo = s.fWIC_CodecInfo;
  fXMP_Info = s.fXMP_Info;
  fPWN_GetThumbnail = s.fPWN_GetThumbnail;
  if (s.fInputICC) {
    InputICC()->Assign(*s.fInputICC);
  } else {
    fInputICC.reset();
  }
  fTIFF_DocumentName = s.fTIFF_DocumentName;
  fTGA_Descriptor = s.fTGA_Descriptor;
  fPDF_Info = s.fPDF_Info;
  fImagingAnnot = s.fImagingAnnot;
  fPS_Resources = s.fPS_Resources;
  fDICOM_Tags = s.fDICOM_Tags;
  fDICOM_RescaleIntercept = s.fDICOM_RescaleIntercept;
  fDICOM_RescaleSlope = s.fDICOM_RescaleSlope;
}

// ---- linked setters ----

void TIOParams::SetImageIndex(int v) {
  fImageIndex = v;
  fTIFF_ImageIndex = v;
  fGIF_ImageIndex = v;
  fICO_ImageIndex = v;
  fCUR_ImageIndex = v;
}

void TIOParams::SetImageCount(int v) {
  fImageCount = v;
  fTIFF_ImageCount = v;
  fAVI_FrameCount = v;
  fGIF_ImageCount = v;
  fMEDIAFILE_FrameCount = v;
}

void TIOParams::SetEnableAdjustOrientation(bool v) {
  fEnableAdjustOrientation = v;
  fTIFF_EnableAdjustOrientation = v;
  fJPEG_EnableAdjustOrientation = v;
}

void TIOParams::SetGetThumbnail(bool v) {
  fGetThumbnail = v;
  fJPEG_GetExifThumbnail = v;
  fRAW_GetExifThumbnail = v;
  fPWN_GetThumbnail = v;
}

void TIOParams::SetEXIF_XResolution(double r) {
  SetDpiX(PWRound(std::trunc(r)));
  fEXIF_XResolution = r;
}

void TIOParams::SetEXIF_YResolution(double r) {
  SetDpiY(PWRound(std::trunc(r)));
  fEXIF_YResolution = r;
}

TPWICC* TIOParams::InputICC() {
  if (!fInputICC) fInputICC = std::make_unique<TPWICC>();
  return fInputICC.get();
}

TPWBitmap* TIOParams::EXIF_Bitmap() {
  if (!fEXIF_Bitmap) fEXIF_Bitmap = std::make_unique<TPWBitmap>();
  return fEXIF_Bitmap.get();
}

// ---- resolution ----

void TIOParams::UpdateDpi(double YRes, double XRes) {
  const TPWGlobalSettings& g = PWGlobalSettings();
  if (XRes > -1) fDpiX = PWRound(XRes);
  if (YRes > -1) fDpiY = PWRound(YRes);
  if (fDpiX < 2) fDpiX = g.DefaultDpiX;
  if (fDpiY < 2) fDpiY = g.DefaultDpiY;
  if (XRes > -1 || fEXIF_XResolution <= 0) fEXIF_XResolution = fDpiX;
  if (YRes > -1 || fEXIF_YResolution <= 0) fEXIF_YResolution = fDpiY;
}

void TIOParams::UpdateDpi(TPWUpdateDpiMode Mode) {
  if (Mode == dpiResetToDefault)
    UpdateDpi(0, 0);
  else
    UpdateDpi(-1, -1);
}

// ---- reduced-size loading ----

void TIOParams::OptimizeLoadingParams(int DisplayWidth, int DisplayHeight, bool AllowThumbnails) {
  const TPWGlobalSettings& g = PWGlobalSettings();
  const TIOParamDefaults& d = g.IOParamDefaults;
  const bool invalid = DisplayWidth < 1 || DisplayHeight < 1;
  const bool small = !invalid && AllowThumbnails && DisplayWidth <= 120 && DisplayHeight <= 120;
  fGetThumbnail = small;
  fJPEG_GetExifThumbnail = small;
  fAutoScaleImport = !invalid;
  fJPEG_Scale = invalid ? d.JPEG_Scale : ioJPEG_AUTOCALC;
  fJPEG_DCTMethod = d.JPEG_DCTMethod;
  fLoadToWidth = DisplayWidth;
  fLoadToHeight = DisplayHeight;
  fRAW_HalfSize = invalid ? d.RAW_HalfSize : (DisplayWidth <= 1400 && DisplayHeight <= 1400);
  if (invalid) {
    fRAW_GetEmbeddedJpeg = d.RAW_GetEmbeddedJpeg;
    fRAW_EmbeddedJpegMinWidth = d.RAW_EmbeddedJpegMinWidth;
    fRAW_EmbeddedJpegMinHeight = d.RAW_EmbeddedJpegMinHeight;
    fRAW_EmbeddedJpegLoading = d.RAW_EmbeddedJpegLoading;
  } else {
    fRAW_GetEmbeddedJpeg = true;
    fRAW_EmbeddedJpegMinWidth = DisplayWidth;
    fRAW_EmbeddedJpegMinHeight = DisplayHeight;
    fRAW_EmbeddedJpegLoading = pwrlScaled;
  }
  fRAW_GetExifThumbnail = !invalid && AllowThumbnails && DisplayWidth <= 150 && DisplayHeight <= 100;
  fJ2000_Reduce = invalid ? 0 : -1;
  fPWN_GetThumbnail = !invalid && DisplayWidth <= g.ThumbnailSize && DisplayHeight <= g.ThumbnailSize;
}

int JpegScaleDenominator(int ImgW, int ImgH, int ReqW, int ReqH) {
  if (ReqW <= 0 || ReqH <= 0) return 1;
  int fitW = ReqW;
  int fitH = ReqH;
  if (ImgW > 0 && ImgH > 0) {
    double s = std::min(static_cast<double>(ReqW) / ImgW, static_cast<double>(ReqH) / ImgH);
    fitW = std::min(ReqW, PWRound(ImgW * s));
    fitH = std::min(ReqH, PWRound(ImgH * s));
    if (fitW == 0) fitW = 1;
    if (fitH == 0) fitH = 1;
  }
  for (int d : {8, 4, 2})
    if (ImgW / d >= fitW && ImgH / d >= fitH) return d;
  return 1;
}
