// TIOParams: the parameter object of one TPixwellIO (or of a TPWBitmap). Before a load it tells
// the readers what to produce; after a load it describes the file that was read.
//
// Also here, because every reader shares them: the saved-marker list, the IPTC record list, the
// colour-profile holder, the progress record and JpegScaleDenominator.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "platform/pw_types.h"

// File type code of the format registry (0 none, 3 JPEG, ...); the registry defines the codes.
using TIOFileType = int32_t;

enum TIOJPEGColorspace : uint8_t {
  ioJPEG_RGB = 0,
  ioJPEG_GRAYLEV = 1,
  ioJPEG_YCbCr = 2,
  ioJPEG_CMYK = 3,
  ioJPEG_YCbCrK = 4,
};

// UpdateDpi(Mode).
enum TPWUpdateDpiMode : uint8_t { dpiResetToDefault = 0, dpiCheckValidity = 1 };

// ResetInfo items: a set of nine flags (bit n = 1 << n); the empty set means all of them.
using TPWResetInfoItems = uint16_t;
constexpr TPWResetInfoItems pwriAnnotations = 1 << 0;
constexpr TPWResetInfoItems pwriDICOM = 1 << 1;
constexpr TPWResetInfoItems pwriEXIF = 1 << 2;
constexpr TPWResetInfoItems pwriInputICC = 1 << 3;
constexpr TPWResetInfoItems pwriIPTC = 1 << 4;
constexpr TPWResetInfoItems pwriMarkers = 1 << 5;
constexpr TPWResetInfoItems pwriXMP = 1 << 6;
constexpr TPWResetInfoItems pwriTexts = 1 << 7;
constexpr TPWResetInfoItems pwriPhotoshop = 1 << 8;
constexpr TPWResetInfoItems pwriAll = 0x1FF;

// Reader progress: the callback, its sender, counters and the caller's cancel flag. The JPEG
// reader keeps 100 / output height in per1. Aborting may be set from another thread, hence atomic.
struct TProgressRec {
  TPWProgressEvent OnProgress;
  TObject* Sender = nullptr;
  int val = 0;
  int tot = 0;
  double per1 = 0;
  double per2 = 0;
  std::atomic<bool>* Aborting = nullptr;
  // Where a reader leaves the reason of a failure (nullptr: nobody keeps it).
  std::string* Reason = nullptr;
};

// Keeps Text as the record's failure reason unless an earlier one is kept already.
void SetFailureReason(TProgressRec& Rec, const std::string& Text);

// Calls the record's callback when Percentage differs from Last (then Last := Percentage); an
// exception from the callback is swallowed and does not update Last. Returns false when the
// work was cancelled (Aborting set), true otherwise (also without an Aborting pointer).
bool ProgressStep(TProgressRec& Rec, int Percentage, int& Last);

// One saved JPEG marker: type byte (0xE0 APP0 ... 0xFE COM) and the segment data after the two
// length bytes.
struct TPWMarker {
  uint8_t Type = 0;
  std::vector<uint8_t> Data;
};

class TPWMarkerList : public TObject {
public:
  int Count() const { return static_cast<int>(fItems.size()); }
  uint8_t MarkerType(int i) const { return fItems.at(i).Type; }
  uint16_t MarkerLength(int i) const { return static_cast<uint16_t>(fItems.at(i).Data.size()); }
  const std::vector<uint8_t>& MarkerData(int i) const { return fItems.at(i).Data; }
  // Data longer than 65535 bytes is cut: a segment cannot hold more.
  int AddMarker(uint8_t Type, const uint8_t* Data, size_t Length);
  void DeleteMarker(int i);
  void Clear() { fItems.clear(); }
  // First marker of the type at or after From, -1 when none.
  int IndexOf(uint8_t Type, int From = 0) const;
  // An APP2 marker that carries an ICC profile chunk ("ICC_PROFILE\0").
  bool IsICCMarker(int i) const;
  void Assign(const TPWMarkerList& Source) { fItems = Source.fItems; }

private:
  std::vector<TPWMarker> fItems;
};

// IPTC records (record number, data set number, data), as found in a Photoshop APP13 block.
struct TPWIPTCRecord {
  int Rec = 0;
  int DataSet = 0;
  std::string Data;
};

class TPWIPTCInfoList : public TObject {
public:
  int Count() const { return static_cast<int>(fItems.size()); }
  const TPWIPTCRecord& Item(int i) const { return fItems.at(i); }
  void Add(int Rec, int DataSet, std::string Data) { fItems.push_back({Rec, DataSet, std::move(Data)}); }
  void Clear() { fItems.clear(); }
  // Index of the first record with that record and data set number, -1 when none.
  int IndexOf(int Rec, int DataSet) const;
  std::string StringOf(int Rec, int DataSet) const;
  // Reads the IPTC records of a JPEG APP13 segment ("Photoshop 3.0" image resources, resource
  // 0x0404). Returns false, leaving the list unchanged, when the data holds no IPTC block.
  bool LoadFromAPP13(const uint8_t* Data, size_t Length);
  void Assign(const TPWIPTCInfoList& Source) { fItems = Source.fItems; }

private:
  std::vector<TPWIPTCRecord> fItems;
};

// An ICC colour profile as raw bytes; transforms are built on demand by the readers.
class TPWICC : public TObject {
public:
  const std::vector<uint8_t>& Raw() const { return fRaw; }
  bool IsValid() const { return !fRaw.empty(); }
  // Takes the bytes when Little CMS accepts them as a profile; returns whether it did.
  bool LoadFromBuffer(const uint8_t* Data, size_t Length);
  void Clear() { fRaw.clear(); }
  void Assign(const TPWICC& Source) { fRaw = Source.fRaw; }

private:
  std::vector<uint8_t> fRaw;
};

struct TPWWicCodecInfo {
  std::string Name;
  std::string Author;
  std::string Version;
};

class TIOParams : public TObject {
public:
  // AttachTo is kept only when it is a TPixwellIO or a TPWBitmap. The io component registers
  // its class through PWIOParamsIsPixwellIO so that the test works without an upward include.
  explicit TIOParams(TObject* AttachTo = nullptr);
  ~TIOParams() override;
  TIOParams(const TIOParams&) = delete;
  TIOParams& operator=(const TIOParams&) = delete;

  void SetDefaultParams();
  void ResetInfo(TPWResetInfoItems Items = 0);
  void Assign(const TIOParams* Source);
  void OptimizeLoadingParams(int DisplayWidth, int DisplayHeight, bool AllowThumbnails);
  void UpdateDpi(double YRes, double XRes);
  void UpdateDpi(TPWUpdateDpiMode Mode);

  TObject* AttachedTo() const { return fAttachedTo; }

  // ---- general ----
  int BitsPerSample() const { return fBitsPerSample; }
  void SetBitsPerSample(int v) { fBitsPerSample = v; }
  const std::string& Filename() const { return fFilename; }
  void SetFilename(const std::string& v) { fFilename = v; }
  int SamplesPerPixel() const { return fSamplesPerPixel; }
  void SetSamplesPerPixel(int v) { fSamplesPerPixel = v; }
  int Width() const { return fWidth; }
  void SetWidth(int v) { fWidth = v; }
  int Height() const { return fHeight; }
  void SetHeight(int v) { fHeight = v; }
  bool AutoScaleImport() const { return fAutoScaleImport; }
  void SetAutoScaleImport(bool v) { fAutoScaleImport = v; }
  int LoadToWidth() const { return fLoadToWidth; }
  void SetLoadToWidth(int v) { fLoadToWidth = v; }
  int LoadToHeight() const { return fLoadToHeight; }
  void SetLoadToHeight(int v) { fLoadToHeight = v; }
  TIOFileType FileType() const { return fFileType; }
  void SetFileType(TIOFileType v) { fFileType = v; }
  int ImageCount() const { return fImageCount; }
  void SetImageCount(int v);
  int ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int v);
  bool GetThumbnail() const { return fGetThumbnail; }
  void SetGetThumbnail(bool v);
  bool GetMetaData() const { return fGetMetaData; }
  void SetGetMetaData(bool v) { fGetMetaData = v; }
  bool IsResource() const { return fIsResource; }
  void SetIsResource(bool v) { fIsResource = v; }
  bool EnableAdjustOrientation() const { return fEnableAdjustOrientation; }
  void SetEnableAdjustOrientation(bool v);
  int OriginalWidth() const { return fOriginalWidth; }
  void SetOriginalWidth(int v) { fOriginalWidth = v; }
  int OriginalHeight() const { return fOriginalHeight; }
  void SetOriginalHeight(int v) { fOriginalHeight = v; }
  int JPEG_OriginalWidth() const { return fOriginalWidth; }
  void SetJPEG_OriginalWidth(int v) { fOriginalWidth = v; }
  int JPEG_OriginalHeight() const { return fOriginalHeight; }
  void SetJPEG_OriginalHeight(int v) { fOriginalHeight = v; }
  bool NativePixelFormat() const { return fNativePixelFormat; }
  void SetNativePixelFormat(bool v) { fNativePixelFormat = v; }

  // ---- resolution ----
  int DpiX() const { return fDpiX; }
  void SetDpiX(int v) { UpdateDpi(-1, v); }
  int DpiY() const { return fDpiY; }
  void SetDpiY(int v) { UpdateDpi(v, -1); }
  int Dpi() const { return fDpiX; }
  void SetDpi(int v) { UpdateDpi(v, v); }
  // Stores a resolution exactly as a file states it (1 x 1 included, which readers use to mean
  // "no resolution"); UpdateDpi(dpiCheckValidity) later replaces what is unusable.
  void StoreDpi(int X, int Y) {
    fDpiX = X;
    fDpiY = Y;
  }

  // ---- TIFF / GIF / ICO / CUR (kept in step with the general fields) ----
  int TIFF_ImageIndex() const { return fTIFF_ImageIndex; }
  void SetTIFF_ImageIndex(int v) { fTIFF_ImageIndex = v; }
  int TIFF_Orientation() const { return fTIFF_Orientation; }
  void SetTIFF_Orientation(int v) { fTIFF_Orientation = v; fEXIF_Orientation = v; }
  bool TIFF_EnableAdjustOrientation() const { return fTIFF_EnableAdjustOrientation; }
  void SetTIFF_EnableAdjustOrientation(bool v) { fTIFF_EnableAdjustOrientation = v; }
  int TIFF_ImageCount() const { return fTIFF_ImageCount; }
  void SetTIFF_ImageCount(int v) { fTIFF_ImageCount = v; }
  int GIF_ImageIndex() const { return fGIF_ImageIndex; }
  void SetGIF_ImageIndex(int v) { fGIF_ImageIndex = v; }
  int GIF_ImageCount() const { return fGIF_ImageCount; }
  void SetGIF_ImageCount(int v) { fGIF_ImageCount = v; }
  int ICO_ImageIndex() const { return fICO_ImageIndex; }
  void SetICO_ImageIndex(int v) { fICO_ImageIndex = v; }
  int CUR_ImageIndex() const { return fCUR_ImageIndex; }
  void SetCUR_ImageIndex(int v) { fCUR_ImageIndex = v; }
  int AVI_FrameCount() const { return fAVI_FrameCount; }
  void SetAVI_FrameCount(int v) { fAVI_FrameCount = v; }
  int MEDIAFILE_FrameCount() const { return fMEDIAFILE_FrameCount; }
  void SetMEDIAFILE_FrameCount(int v) { fMEDIAFILE_FrameCount = v; }

  // ---- JPEG ----
  TIOJPEGColorspace JPEG_ColorSpace() const { return fJPEG_ColorSpace; }
  void SetJPEG_ColorSpace(TIOJPEGColorspace v) { fJPEG_ColorSpace = v; }
  TIOJPEGDctMethod JPEG_DCTMethod() const { return fJPEG_DCTMethod; }
  void SetJPEG_DCTMethod(TIOJPEGDctMethod v) { fJPEG_DCTMethod = v; }
  int JPEG_Quality() const { return fJPEG_Quality; }
  void SetJPEG_Quality(int v) { fJPEG_Quality = v; }
  bool JPEG_Progressive() const { return fJPEG_Progressive; }
  void SetJPEG_Progressive(bool v) { fJPEG_Progressive = v; }
  TIOJPEGScale JPEG_Scale() const { return fJPEG_Scale; }
  void SetJPEG_Scale(TIOJPEGScale v) { fJPEG_Scale = v; }
  TPWMarkerList& JPEG_MarkerList() { return fJPEG_MarkerList; }
  const TPWMarkerList& JPEG_MarkerList() const { return fJPEG_MarkerList; }
  int JPEG_Scale_Used() const { return fJPEG_ScaleUsed; }
  void SetJPEG_Scale_Used(int v) { fJPEG_ScaleUsed = v; }
  int JPEG_WarningTot() const { return fJPEG_WarningTot; }
  void SetJPEG_WarningTot(int v) { fJPEG_WarningTot = v; }
  int JPEG_WarningCode() const { return fJPEG_WarningCode; }
  void SetJPEG_WarningCode(int v) { fJPEG_WarningCode = v; }
  // The decoder's text of the first warning of the last read ("" without warnings).
  const std::string& JPEG_WarningText() const { return fJPEG_WarningText; }
  void SetJPEG_WarningText(const std::string& v) { fJPEG_WarningText = v; }
  bool JPEG_EnableAdjustOrientation() const { return fJPEG_EnableAdjustOrientation; }
  void SetJPEG_EnableAdjustOrientation(bool v) { fJPEG_EnableAdjustOrientation = v; }
  bool JPEG_GetExifThumbnail() const { return fJPEG_GetExifThumbnail; }
  void SetJPEG_GetExifThumbnail(bool v) { fJPEG_GetExifThumbnail = v; fGetThumbnail = v; }
  std::vector<std::string>& JPEG_CommentList() { return fJPEG_CommentList; }

  // ---- JPEG 2000 ----
  int J2000_Reduce() const { return fJ2000_Reduce; }
  void SetJ2000_Reduce(int v) { fJ2000_Reduce = v; }

  // ---- IPTC, XMP, colour profile ----
  TPWIPTCInfoList& IPTC_Info() { return fIPTC_Info; }
  const TPWIPTCInfoList& IPTC_Info() const { return fIPTC_Info; }
  const std::string& XMP_Info() const { return fXMP_Info; }
  void SetXMP_Info(const std::string& v) { fXMP_Info = v; }
  // Created on demand; InputICCOpt is nullptr while none was created.
  TPWICC* InputICC();
  TPWICC* InputICCOpt() const { return fInputICC.get(); }
  bool HasInputICC() const { return fInputICC && fInputICC->IsValid(); }
  void FreeInputICC() { fInputICC.reset(); }

  // ---- EXIF ----
  bool EXIF_HasEXIFData() const { return fEXIF_HasEXIFData; }
  void SetEXIF_HasEXIFData(bool v) { fEXIF_HasEXIFData = v; }
  int EXIF_Orientation() const { return fEXIF_Orientation; }
  void SetEXIF_Orientation(int v) { fEXIF_Orientation = v; fTIFF_Orientation = v; }
  // Created on demand; EXIF_BitmapOpt is nullptr while none was created.
  TPWBitmap* EXIF_Bitmap();
  TPWBitmap* EXIF_BitmapOpt() const { return fEXIF_Bitmap.get(); }
  void FreeEXIF_Bitmap() { fEXIF_Bitmap.reset(); }
  double EXIF_XResolution() const { return fEXIF_XResolution; }
  void SetEXIF_XResolution(double r);
  double EXIF_YResolution() const { return fEXIF_YResolution; }
  void SetEXIF_YResolution(double r);
  int EXIF_ResolutionUnit() const { return fEXIF_ResolutionUnit; }
  void SetEXIF_ResolutionUnit(int v) { fEXIF_ResolutionUnit = v; }
  const std::string& EXIF_InteropIndex() const { return fEXIF_InteropIndex; }
  void SetEXIF_InteropIndex(const std::string& v) { fEXIF_InteropIndex = v; }
  const std::string& EXIF_InteropVersion() const { return fEXIF_InteropVersion; }
  void SetEXIF_InteropVersion(const std::string& v) { fEXIF_InteropVersion = v; }
  const std::string& EXIF_Make() const { return fEXIF_Make; }
  void SetEXIF_Make(const std::string& v) { fEXIF_Make = v; }
  const std::string& EXIF_Model() const { return fEXIF_Model; }
  void SetEXIF_Model(const std::string& v) { fEXIF_Model = v; }
  const std::string& EXIF_DateTime() const { return fEXIF_DateTime; }
  void SetEXIF_DateTime(const std::string& v) { fEXIF_DateTime = v; }
  const std::string& EXIF_DateTimeOriginal() const { return fEXIF_DateTimeOriginal; }
  void SetEXIF_DateTimeOriginal(const std::string& v) { fEXIF_DateTimeOriginal = v; }
  const std::string& EXIF_DateTimeDigitized() const { return fEXIF_DateTimeDigitized; }
  void SetEXIF_DateTimeDigitized(const std::string& v) { fEXIF_DateTimeDigitized = v; }
  const std::string& EXIF_Software() const { return fEXIF_Software; }
  void SetEXIF_Software(const std::string& v) { fEXIF_Software = v; }
  const std::string& EXIF_ImageDescription() const { return fEXIF_ImageDescription; }
  void SetEXIF_ImageDescription(const std::string& v) { fEXIF_ImageDescription = v; }
  // Clears every EXIF field (the EXIF thumbnail is emptied, not freed).
  void ResetEXIF();

  // ---- camera RAW ----
  bool RAW_HalfSize() const { return fRAW_HalfSize; }
  void SetRAW_HalfSize(bool v) { fRAW_HalfSize = v; }
  bool RAW_GetEmbeddedJpeg() const { return fRAW_GetEmbeddedJpeg; }
  void SetRAW_GetEmbeddedJpeg(bool v) { fRAW_GetEmbeddedJpeg = v; }
  TPWRAWEmbeddedJpegLoading RAW_EmbeddedJpegLoading() const { return fRAW_EmbeddedJpegLoading; }
  void SetRAW_EmbeddedJpegLoading(TPWRAWEmbeddedJpegLoading v) { fRAW_EmbeddedJpegLoading = v; }
  int RAW_EmbeddedJpegMinWidth() const { return fRAW_EmbeddedJpegMinWidth; }
  void SetRAW_EmbeddedJpegMinWidth(int v) { fRAW_EmbeddedJpegMinWidth = v; }
  int RAW_EmbeddedJpegMinHeight() const { return fRAW_EmbeddedJpegMinHeight; }
  void SetRAW_EmbeddedJpegMinHeight(int v) { fRAW_EmbeddedJpegMinHeight = v; }
  bool RAW_GetExifThumbnail() const { return fRAW_GetExifThumbnail; }
  void SetRAW_GetExifThumbnail(bool v) { fRAW_GetExifThumbnail = v; }
  const std::string& RAW_Camera() const { return fRAW_Camera; }
  void SetRAW_Camera(const std::string& v) { fRAW_Camera = v; }

  // ---- WIC, layers files, other texts ----
  TPWWicCodecInfo& WIC_CodecInfo() { return fWIC_CodecInfo; }
  const TPWWicCodecInfo& WIC_CodecInfo() const { return fWIC_CodecInfo; }
  bool PWN_GetThumbnail() const { return fPWN_GetThumbnail; }
  void SetPWN_GetThumbnail(bool v) { fPWN_GetThumbnail = v; }
  std::string& TIFF_DocumentName() { return fTIFF_DocumentName; }
  std::string& TGA_Descriptor() { return fTGA_Descriptor; }
  std::vector<std::string>& PDF_Info() { return fPDF_Info; }
  // Raw blocks of the formats whose readers are elsewhere (cleared by ResetInfo).
  std::vector<uint8_t>& ImagingAnnot() { return fImagingAnnot; }
  std::vector<uint8_t>& PS_Resources() { return fPS_Resources; }
  std::vector<std::string>& DICOM_Tags() { return fDICOM_Tags; }
  double DICOM_RescaleIntercept() const { return fDICOM_RescaleIntercept; }
  void SetDICOM_RescaleIntercept(double v) { fDICOM_RescaleIntercept = v; }
  double DICOM_RescaleSlope() const { return fDICOM_RescaleSlope; }
  void SetDICOM_RescaleSlope(double v) { fDICOM_RescaleSlope = v; }

private:
  int AttachedBitmapWidth(bool Height) const;

  TObject* fAttachedTo = nullptr;
  int fBitsPerSample = 8;
  std::string fFilename;
  int fSamplesPerPixel = 3;
  int fWidth = 0;
  int fHeight = 0;
  bool fAutoScaleImport = false;
  int fLoadToWidth = 0;
  int fLoadToHeight = 0;
  TIOFileType fFileType = 0;
  int fImageCount = 0;
  bool fGetThumbnail = false;
  bool fGetMetaData = true;
  bool fIsResource = false;
  bool fEnableAdjustOrientation = false;
  int fOriginalWidth = 0;
  int fOriginalHeight = 0;
  int fTIFF_ImageIndex = 0;
  int fTIFF_Orientation = 1;
  bool fTIFF_EnableAdjustOrientation = false;
  int fTIFF_ImageCount = 0;
  int fGIF_ImageIndex = 0;
  int fGIF_ImageCount = 0;
  TIOJPEGColorspace fJPEG_ColorSpace = ioJPEG_YCbCr;
  TIOJPEGDctMethod fJPEG_DCTMethod = ioJPEG_ISLOW;
  int fJPEG_Quality = 80;
  bool fJPEG_Progressive = false;
  TIOJPEGScale fJPEG_Scale = ioJPEG_FULLSIZE;
  TPWMarkerList fJPEG_MarkerList;
  int fJPEG_ScaleUsed = 1;
  int fJPEG_WarningTot = 0;
  int fJPEG_WarningCode = 0;
  std::string fJPEG_WarningText;
  bool fJPEG_EnableAdjustOrientation = false;
  bool fJPEG_GetExifThumbnail = false;
  std::vector<std::string> fJPEG_CommentList;
  int fJ2000_Reduce = 0;
  int fICO_ImageIndex = 0;
  int fCUR_ImageIndex = 0;
  TPWIPTCInfoList fIPTC_Info;
  bool fEXIF_HasEXIFData = false;
  int fEXIF_Orientation = 1;
  std::unique_ptr<TPWBitmap> fEXIF_Bitmap;
  double fEXIF_XResolution = 0;
  double fEXIF_YResolution = 0;
  int fEXIF_ResolutionUnit = 2;
  std::string fEXIF_InteropIndex;
  std::string fEXIF_InteropVersion;
  std::string fEXIF_Make;
  std::string fEXIF_Model;
  std::string fEXIF_DateTime;
  std::string fEXIF_DateTimeOriginal;
  std::string fEXIF_DateTimeDigitized;
  std::string fEXIF_Software;
  std::string fEXIF_ImageDescription;
  int fAVI_FrameCount = 0;
  int fMEDIAFILE_FrameCount = 0;
  bool fRAW_HalfSize = false;
  bool fRAW_GetEmbeddedJpeg = false;
  TPWRAWEmbeddedJpegLoading fRAW_EmbeddedJpegLoading = pwrlDefault;
  int fRAW_EmbeddedJpegMinWidth = 800;
  int fRAW_EmbeddedJpegMinHeight = 800;
  bool fRAW_GetExifThumbnail = false;
  std::string fRAW_Camera;
  TPWWicCodecInfo fWIC_CodecInfo;
  std::string fXMP_Info;
  bool fPWN_GetThumbnail = false;
  std::unique_ptr<TPWICC> fInputICC;
  bool fNativePixelFormat = false;
  int fImageIndex = 0;
  int fDpiX = 300;
  int fDpiY = 300;
  std::string fTIFF_DocumentName;
  std::string fTGA_Descriptor;
  std::vector<std::string> fPDF_Info;
  std::vector<uint8_t> fImagingAnnot;
  std::vector<uint8_t> fPS_Resources;
  std::vector<std::string> fDICOM_Tags;
  double fDICOM_RescaleIntercept = 0;
  double fDICOM_RescaleSlope = 1;
};

// Tells whether an object is a TPixwellIO, and gives the bitmap it loads into (nullptr when it
// has none). The io component installs both; until then no object counts as one.
extern bool (*PWIOParamsIsPixwellIO)(TObject* Obj);
extern TPWBitmap* (*PWIOParamsTargetBitmap)(TObject* PixwellIO);

// Denominator (1, 2, 4 or 8) for decoding an ImgW x ImgH image so that it still covers the
// ReqW x ReqH box after fitting; 1 when there is no request.
int JpegScaleDenominator(int ImgW, int ImgH, int ReqW, int ReqH);
