/// \file
/// TIOParams: the parameter object of one TPixwellIO (or of a TPWBitmap). Before a load it tells
/// the readers what to produce; after a load it describes the file that was read.
///
/// Also here, because every reader shares them: the saved-marker list, the IPTC record list, the
/// colour-profile holder, the progress record and JpegScaleDenominator.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "io/pw_iosettings.h"
#include "platform/pw_types.h"

/// File type code of the format registry (0 none, 3 JPEG, ...); the registry defines the codes.
using TIOFileType = int32_t;

/// Colour space stored in a JPEG file (TIOParams::JPEG_ColorSpace).
enum TIOJPEGColorspace : uint8_t {
  ioJPEG_RGB = 0,      ///< RGB without colour transform
  ioJPEG_GRAYLEV = 1,  ///< one gray channel
  ioJPEG_YCbCr = 2,    ///< YCbCr, the usual colour JPEG
  ioJPEG_CMYK = 3,     ///< CMYK (Adobe files store it inverted)
  ioJPEG_YCbCrK = 4,   ///< YCCK: CMYK with the colour part stored as YCbCr
};

/// What TIOParams::UpdateDpi(TPWUpdateDpiMode) does: dpiResetToDefault makes both resolutions
/// the global defaults; dpiCheckValidity replaces only the resolutions below 2 by them.
enum TPWUpdateDpiMode : uint8_t { dpiResetToDefault = 0, dpiCheckValidity = 1 };

/// ResetInfo items: a set of nine flags (bit n = 1 << n); the empty set means all of them.
using TPWResetInfoItems = uint16_t;
constexpr TPWResetInfoItems pwriAnnotations = 1 << 0;  ///< imaging annotations
constexpr TPWResetInfoItems pwriDICOM = 1 << 1;        ///< DICOM tags and rescale values
constexpr TPWResetInfoItems pwriEXIF = 1 << 2;         ///< every EXIF field
constexpr TPWResetInfoItems pwriInputICC = 1 << 3;     ///< the input colour profile
constexpr TPWResetInfoItems pwriIPTC = 1 << 4;         ///< the IPTC records
/// The saved markers: all of them together with pwriInputICC, else all but the ICC profile chunks.
constexpr TPWResetInfoItems pwriMarkers = 1 << 5;
constexpr TPWResetInfoItems pwriXMP = 1 << 6;  ///< the XMP packet
/// Comments, document name, PDF and TGA texts, camera name, imaging-codec information.
constexpr TPWResetInfoItems pwriTexts = 1 << 7;
constexpr TPWResetInfoItems pwriPhotoshop = 1 << 8;  ///< Photoshop image resources
constexpr TPWResetInfoItems pwriAll = 0x1FF;         ///< all nine items

/// Reader progress: the callback, its sender, counters and the caller's cancel flag. The JPEG
/// reader keeps 100 / output height in per1. Aborting may be set from another thread, hence atomic.
struct TProgressRec {
  TPWProgressEvent OnProgress;  ///< called with Sender and a percentage; may be unassigned
  TObject* Sender = nullptr;    ///< the sender handed to OnProgress
  int val = 0;                  ///< work done so far (the JPEG reader: rows decoded)
  int tot = 0;                  ///< total work, where a reader counts it
  double per1 = 0;              ///< percentage per unit of val
  double per2 = 0;              ///< a second scale factor for readers that need one
  std::atomic<bool>* Aborting = nullptr;  ///< the caller's cancel flag; readers set it on failure
  /// Where a reader leaves the reason of a failure (nullptr: nobody keeps it).
  std::string* Reason = nullptr;
};

/// Keeps Text as the record's failure reason unless an earlier one is kept already.
void SetFailureReason(TProgressRec& Rec, const std::string& Text);

/// Calls the record's callback when Percentage differs from Last (then Last := Percentage); an
/// exception from the callback is swallowed (its reason goes to the debug log, the callback's
/// owner handles its own failures) and does not update Last. Returns false when the
/// work was cancelled (Aborting set), true otherwise (also without an Aborting pointer).
bool ProgressStep(TProgressRec& Rec, int Percentage, int& Last);

/// One saved JPEG marker: type byte (0xE0 APP0 ... 0xFE COM) and the segment data after the two
/// length bytes.
struct TPWMarker {
  uint8_t Type = 0;           ///< marker type byte
  std::vector<uint8_t> Data;  ///< segment data, at most 65535 bytes
};

/// The JPEG markers a read saved (TIOParams::JPEG_MarkerList), in file order. Index arguments out
/// of range raise std::out_of_range, except in DeleteMarker, which ignores them. Not locked: one
/// thread at a time.
class TPWMarkerList : public TObject {
public:
  /// Number of markers.
  int Count() const { return static_cast<int>(fItems.size()); }
  /// Type byte of marker i.
  uint8_t MarkerType(int i) const { return fItems.at(i).Type; }
  /// Data length of marker i in bytes.
  uint16_t MarkerLength(int i) const { return static_cast<uint16_t>(fItems.at(i).Data.size()); }
  /// Data of marker i (after the length bytes).
  const std::vector<uint8_t>& MarkerData(int i) const { return fItems.at(i).Data; }
  /// Appends a marker with a copy of Length bytes at Data and returns its index.
  /// Data longer than 65535 bytes is cut: a segment cannot hold more.
  int AddMarker(uint8_t Type, const uint8_t* Data, size_t Length);
  /// Removes marker i; an index out of range does nothing.
  void DeleteMarker(int i);
  /// Removes every marker.
  void Clear() { fItems.clear(); }
  /// First marker of the type at or after From, -1 when none.
  int IndexOf(uint8_t Type, int From = 0) const;
  /// An APP2 marker that carries an ICC profile chunk ("ICC_PROFILE\0").
  bool IsICCMarker(int i) const;
  /// Replaces the list by a copy of Source.
  void Assign(const TPWMarkerList& Source) { fItems = Source.fItems; }

private:
  std::vector<TPWMarker> fItems;
};

/// IPTC records (record number, data set number, data), as found in a Photoshop APP13 block.
struct TPWIPTCRecord {
  int Rec = 0;       ///< record number (2: application record)
  int DataSet = 0;   ///< data set number within the record
  std::string Data;  ///< the data set's bytes
};

/// The IPTC records of the last read (TIOParams::IPTC_Info), in file order. Item raises
/// std::out_of_range for an index out of range. Not locked: one thread at a time.
class TPWIPTCInfoList : public TObject {
public:
  /// Number of records.
  int Count() const { return static_cast<int>(fItems.size()); }
  /// Record i.
  const TPWIPTCRecord& Item(int i) const { return fItems.at(i); }
  /// Appends a record.
  void Add(int Rec, int DataSet, std::string Data) { fItems.push_back({Rec, DataSet, std::move(Data)}); }
  /// Removes every record.
  void Clear() { fItems.clear(); }
  /// Index of the first record with that record and data set number, -1 when none.
  int IndexOf(int Rec, int DataSet) const;
  /// Data of the first record with that record and data set number, "" when none.
  std::string StringOf(int Rec, int DataSet) const;
  /// Reads the IPTC records of a JPEG APP13 segment ("Photoshop 3.0" image resources, resource
  /// 0x0404). Returns false, leaving the list unchanged, when the data holds no IPTC block.
  bool LoadFromAPP13(const uint8_t* Data, size_t Length);
  /// Replaces the list by a copy of Source.
  void Assign(const TPWIPTCInfoList& Source) { fItems = Source.fItems; }

private:
  std::vector<TPWIPTCRecord> fItems;
};

/// An ICC colour profile as raw bytes; transforms are built on demand by the readers.
class TPWICC : public TObject {
public:
  /// The profile's bytes (empty when there is none).
  const std::vector<uint8_t>& Raw() const { return fRaw; }
  /// Whether a profile is held.
  bool IsValid() const { return !fRaw.empty(); }
  /// Takes the bytes when Little CMS accepts them as a profile; returns whether it did.
  bool LoadFromBuffer(const uint8_t* Data, size_t Length);
  /// Drops the profile.
  void Clear() { fRaw.clear(); }
  /// Replaces the profile by a copy of Source's.
  void Assign(const TPWICC& Source) { fRaw = Source.fRaw; }

private:
  std::vector<uint8_t> fRaw;
};

/// The codec of the imaging component that read the last file (TIOParams::WIC_CodecInfo).
struct TPWWicCodecInfo {
  std::string Name;     ///< codec name
  std::string Author;   ///< codec author
  std::string Version;  ///< codec version
};

/// An object created on demand (the EXIF thumbnail, the input profile) that assignment copies
/// into the target's own object, or frees when the source has none, instead of sharing it.
template <class T>
class TPWOwnedCopy {
public:
  TPWOwnedCopy() = default;
  /// A copy of Source's object in an object of its own (none when Source has none).
  TPWOwnedCopy(const TPWOwnedCopy& Source) { *this = Source; }
  /// Copies Source's object into this one's own (created when missing), or frees this one's
  /// when Source has none.
  TPWOwnedCopy& operator=(const TPWOwnedCopy& Source) {
    if (this == &Source) return *this;
    if (Source.fObj)
      CopyObject(*Create(), *Source.fObj);
    else
      fObj.reset();
    return *this;
  }
  /// The object, nullptr while none was created.
  T* get() const { return fObj.get(); }
  /// The object, created when there is none yet.
  T* Create() {
    if (!fObj) fObj = std::make_unique<T>();
    return fObj.get();
  }
  /// Frees the object.
  void reset() { fObj.reset(); }
  /// Whether an object was created.
  explicit operator bool() const { return fObj != nullptr; }
  /// The object's members; only while one was created.
  T* operator->() const { return fObj.get(); }

private:
  static void CopyObject(TPWBitmap& Dest, TPWBitmap& Source) { Dest.Assign(&Source); }
  static void CopyObject(TPWICC& Dest, const TPWICC& Source) { Dest.Assign(Source); }

  std::unique_ptr<T> fObj;
};

/// The largest display box (on both sides) that reduced-size loading serves from a JPEG's
/// embedded EXIF thumbnail when thumbnails are allowed (TIOParams::OptimizeLoadingParams).
constexpr int kPWExifThumbnailBox = 120;

/// The parameters of one load and the description of the file it read.
///
/// Properties whose setters are "linked" write several fields: ImageIndex, ImageCount,
/// EnableAdjustOrientation, GetThumbnail, JPEG_GetExifThumbnail, TIFF_Orientation,
/// EXIF_Orientation, the EXIF resolutions and the Dpi properties (see each one). A read changes
/// the description (sizes, file type, resolution, colour layout, metadata) but not the settings
/// (JPEG_Scale, LoadToWidth, GetThumbnail and the rest), with one exception: a JPEG thumbnail
/// request at full scale for a file without EXIF thumbnail leaves LoadToWidth and LoadToHeight
/// at 300.
///
/// Thread rules: nothing is locked. Use the object from one thread at a time; while an
/// asynchronous load of its TPixwellIO runs, that load's thread uses it, so wait for the load
/// (TPixwellIO::WaitThreads) before reading the result.
class TIOParams : public TObject {
public:
  /// Creates the parameters with their defaults (SetDefaultParams).
  /// AttachTo is kept only when it is a TPixwellIO or a TPWBitmap.
  explicit TIOParams(TObject* AttachTo = nullptr);
  ~TIOParams() override;
  TIOParams(const TIOParams&) = delete;
  TIOParams& operator=(const TIOParams&) = delete;

  /// Restores the defaults: no file name or type, 8 bits per sample, 3 samples per pixel, Width
  /// and Height from the attached target bitmap (0 when there is none or it cannot be read), the
  /// default resolution (unless attached to a bitmap), no LoadTo size, image index and count 0,
  /// metadata on, thumbnails off, the JPEG settings and orientation handling from the global
  /// IOParamDefaults, markers and EXIF fields cleared.
  void SetDefaultParams();
  /// Clears the information a previous read left behind: the pwri* items in Items (0: all). Sizes,
  /// resolution, FileType and Filename are not touched.
  void ResetInfo(TPWResetInfoItems Items = 0);
  /// Copies every field of Source (lists, EXIF fields and a copy of the EXIF thumbnail included)
  /// except the attached object; the resolution goes through SetDpiX and SetDpiY, so a value
  /// below 2 arrives as the default. nullptr or this does nothing.
  void Assign(const TIOParams* Source);
  /// Sets reduced-size loading for a result shown at about DisplayWidth x DisplayHeight: JPEG
  /// scale automatic, LoadToWidth x LoadToHeight the display size, RAW half size and embedded
  /// preview, JPEG 2000 reduction automatic, and with AllowThumbnails the embedded thumbnails of
  /// small displays (JPEG up to 120 x 120, RAW up to 150 x 100; layers files up to the global
  /// ThumbnailSize regardless of AllowThumbnails). A size below 1 restores the defaults of
  /// those settings instead (LoadTo still takes the given values). ImageIndex,
  /// EnableAdjustOrientation, NativePixelFormat and GetMetaData are left alone.
  void OptimizeLoadingParams(int DisplayWidth, int DisplayHeight, bool AllowThumbnails);
  /// Sets the resolution: a value above -1 is rounded (halves to even) into DpiX or DpiY; then
  /// values below 2 become the global DefaultDpiX / DefaultDpiY. EXIF_XResolution takes DpiX
  /// when XRes was given or it was 0 or less; likewise for Y.
  void UpdateDpi(double YRes, double XRes);
  /// dpiResetToDefault: both resolutions become the defaults (UpdateDpi(0, 0));
  /// dpiCheckValidity: only values below 2 do (UpdateDpi(-1, -1)).
  void UpdateDpi(TPWUpdateDpiMode Mode);

  /// The TPixwellIO or TPWBitmap these parameters belong to, else nullptr.
  TObject* AttachedTo() const { return fAttachedTo; }

  // ---- general ----
  /// Bits per channel of the last image read (8 for JPEG).
  ///@{
  int BitsPerSample() const { return fData.General.BitsPerSample; }
  void SetBitsPerSample(int v) { fData.General.BitsPerSample = v; }
  ///@}
  /// Name of the last file read.
  ///@{
  const std::string& Filename() const { return fData.General.Filename; }
  void SetFilename(const std::string& v) { fData.General.Filename = v; }
  ///@}
  /// Channels of the last image (JPEG: 1 gray, 3 colour, 4 CMYK).
  ///@{
  int SamplesPerPixel() const { return fData.General.SamplesPerPixel; }
  void SetSamplesPerPixel(int v) { fData.General.SamplesPerPixel = v; }
  ///@}
  /// Width of the image as decoded (after reduced-size decoding, before any orientation turn).
  ///@{
  int Width() const { return fData.General.Width; }
  void SetWidth(int v) { fData.General.Width = v; }
  ///@}
  /// Height of the image as decoded (after reduced-size decoding, before any orientation turn).
  ///@{
  int Height() const { return fData.General.Height; }
  void SetHeight(int v) { fData.General.Height = v; }
  ///@}
  /// Readers that can scale while reading aim at LoadToWidth x LoadToHeight.
  ///@{
  bool AutoScaleImport() const { return fData.General.AutoScaleImport; }
  void SetAutoScaleImport(bool v) { fData.General.AutoScaleImport = v; }
  ///@}
  /// Requested target width in pixels; 0 or less means none.
  ///@{
  int LoadToWidth() const { return fData.General.LoadToWidth; }
  void SetLoadToWidth(int v) { fData.General.LoadToWidth = v; }
  ///@}
  /// Requested target height in pixels; 0 or less means none.
  ///@{
  int LoadToHeight() const { return fData.General.LoadToHeight; }
  void SetLoadToHeight(int v) { fData.General.LoadToHeight = v; }
  ///@}
  /// File type of the last file read; 0 none.
  ///@{
  TIOFileType FileType() const { return fData.General.FileType; }
  void SetFileType(TIOFileType v) { fData.General.FileType = v; }
  ///@}
  /// Number of images in the file (1 for JPEG). The setter also sets TIFF_ImageCount,
  /// GIF_ImageCount, AVI_FrameCount and MEDIAFILE_FrameCount.
  ///@{
  int ImageCount() const { return fData.General.ImageCount; }
  void SetImageCount(int v);
  ///@}
  /// Which image of a multi-image file to read (default 0). The setter also sets
  /// TIFF_ImageIndex, GIF_ImageIndex, ICO_ImageIndex and CUR_ImageIndex.
  ///@{
  int ImageIndex() const { return fData.General.ImageIndex; }
  void SetImageIndex(int v);
  ///@}
  /// Prefer an embedded thumbnail to the main image. The setter also sets
  /// JPEG_GetExifThumbnail, RAW_GetExifThumbnail and PWN_GetThumbnail.
  ///@{
  bool GetThumbnail() const { return fData.General.GetThumbnail; }
  void SetGetThumbnail(bool v);
  ///@}
  /// Read metadata (EXIF, IPTC, XMP, annotations); default true.
  ///@{
  bool GetMetaData() const { return fData.General.GetMetaData; }
  void SetGetMetaData(bool v) { fData.General.GetMetaData = v; }
  ///@}
  /// The image comes from a program resource; default false.
  ///@{
  bool IsResource() const { return fData.General.IsResource; }
  void SetIsResource(bool v) { fData.General.IsResource = v; }
  ///@}
  /// Turn the image upright by its orientation tag while loading. The setter also sets
  /// TIFF_EnableAdjustOrientation and JPEG_EnableAdjustOrientation.
  ///@{
  bool EnableAdjustOrientation() const { return fData.General.EnableAdjustOrientation; }
  void SetEnableAdjustOrientation(bool v);
  ///@}
  /// Full width of the stored image, before reduced-size decoding (same field as
  /// JPEG_OriginalWidth).
  ///@{
  int OriginalWidth() const { return fData.General.OriginalWidth; }
  void SetOriginalWidth(int v) { fData.General.OriginalWidth = v; }
  ///@}
  /// Full height of the stored image, before reduced-size decoding (same field as
  /// JPEG_OriginalHeight).
  ///@{
  int OriginalHeight() const { return fData.General.OriginalHeight; }
  void SetOriginalHeight(int v) { fData.General.OriginalHeight = v; }
  ///@}
  /// Another name of OriginalWidth.
  ///@{
  int JPEG_OriginalWidth() const { return fData.General.OriginalWidth; }
  void SetJPEG_OriginalWidth(int v) { fData.General.OriginalWidth = v; }
  ///@}
  /// Another name of OriginalHeight.
  ///@{
  int JPEG_OriginalHeight() const { return fData.General.OriginalHeight; }
  void SetJPEG_OriginalHeight(int v) { fData.General.OriginalHeight = v; }
  ///@}
  /// Keep the file's own pixel layout (gray, CMYK) instead of converting to pw24RGB; default
  /// false.
  ///@{
  bool NativePixelFormat() const { return fData.General.NativePixelFormat; }
  void SetNativePixelFormat(bool v) { fData.General.NativePixelFormat = v; }
  ///@}

  // ---- resolution ----
  /// Horizontal resolution in dots per inch; the setter is UpdateDpi(-1, v).
  ///@{
  int DpiX() const { return fData.Resolution.DpiX; }
  void SetDpiX(int v) { UpdateDpi(-1, v); }
  ///@}
  /// Vertical resolution in dots per inch; the setter is UpdateDpi(v, -1).
  ///@{
  int DpiY() const { return fData.Resolution.DpiY; }
  void SetDpiY(int v) { UpdateDpi(v, -1); }
  ///@}
  /// The resolution as one value: reads DpiX, sets both (UpdateDpi(v, v)).
  ///@{
  int Dpi() const { return fData.Resolution.DpiX; }
  void SetDpi(int v) { UpdateDpi(v, v); }
  ///@}
  /// Stores a resolution exactly as a file states it (1 x 1 included, which readers use to mean
  /// "no resolution"); UpdateDpi(dpiCheckValidity) later replaces what is unusable.
  void StoreDpi(int X, int Y) {
    fData.Resolution.DpiX = X;
    fData.Resolution.DpiY = Y;
  }

  // ---- TIFF / GIF / ICO / CUR (kept in step with the general fields) ----
  /// Image index for TIFF (set with ImageIndex).
  ///@{
  int TIFF_ImageIndex() const { return fData.Linked.TIFF_ImageIndex; }
  void SetTIFF_ImageIndex(int v) { fData.Linked.TIFF_ImageIndex = v; }
  ///@}
  /// TIFF orientation tag; the setter also sets EXIF_Orientation.
  ///@{
  int TIFF_Orientation() const { return fData.Linked.TIFF_Orientation; }
  void SetTIFF_Orientation(int v) { fData.Linked.TIFF_Orientation = v; fData.Exif.Orientation = v; }
  ///@}
  /// Orientation adjustment for TIFF (set with EnableAdjustOrientation).
  ///@{
  bool TIFF_EnableAdjustOrientation() const { return fData.Linked.TIFF_EnableAdjustOrientation; }
  void SetTIFF_EnableAdjustOrientation(bool v) { fData.Linked.TIFF_EnableAdjustOrientation = v; }
  ///@}
  /// Image count for TIFF (set with ImageCount).
  ///@{
  int TIFF_ImageCount() const { return fData.Linked.TIFF_ImageCount; }
  void SetTIFF_ImageCount(int v) { fData.Linked.TIFF_ImageCount = v; }
  ///@}
  /// Image index for GIF (set with ImageIndex).
  ///@{
  int GIF_ImageIndex() const { return fData.Linked.GIF_ImageIndex; }
  void SetGIF_ImageIndex(int v) { fData.Linked.GIF_ImageIndex = v; }
  ///@}
  /// Image count for GIF (set with ImageCount).
  ///@{
  int GIF_ImageCount() const { return fData.Linked.GIF_ImageCount; }
  void SetGIF_ImageCount(int v) { fData.Linked.GIF_ImageCount = v; }
  ///@}
  /// Image index for icons (set with ImageIndex).
  ///@{
  int ICO_ImageIndex() const { return fData.Linked.ICO_ImageIndex; }
  void SetICO_ImageIndex(int v) { fData.Linked.ICO_ImageIndex = v; }
  ///@}
  /// Image index for cursors (set with ImageIndex).
  ///@{
  int CUR_ImageIndex() const { return fData.Linked.CUR_ImageIndex; }
  void SetCUR_ImageIndex(int v) { fData.Linked.CUR_ImageIndex = v; }
  ///@}
  /// Frame count of a video (set with ImageCount).
  ///@{
  int AVI_FrameCount() const { return fData.Linked.AVI_FrameCount; }
  void SetAVI_FrameCount(int v) { fData.Linked.AVI_FrameCount = v; }
  ///@}
  /// Frame count of a media file (set with ImageCount).
  ///@{
  int MEDIAFILE_FrameCount() const { return fData.Linked.MEDIAFILE_FrameCount; }
  void SetMEDIAFILE_FrameCount(int v) { fData.Linked.MEDIAFILE_FrameCount = v; }
  ///@}

  // ---- JPEG ----
  /// Colour space found in the JPEG; default ioJPEG_YCbCr.
  ///@{
  TIOJPEGColorspace JPEG_ColorSpace() const { return fData.Jpeg.ColorSpace; }
  void SetJPEG_ColorSpace(TIOJPEGColorspace v) { fData.Jpeg.ColorSpace = v; }
  ///@}
  /// DCT method the JPEG decoder uses.
  ///@{
  TIOJPEGDctMethod JPEG_DCTMethod() const { return fData.Jpeg.DCTMethod; }
  void SetJPEG_DCTMethod(TIOJPEGDctMethod v) { fData.Jpeg.DCTMethod = v; }
  ///@}
  /// JPEG quality (1 ... 100) for writers; default from IOParamDefaults.
  ///@{
  int JPEG_Quality() const { return fData.Jpeg.Quality; }
  void SetJPEG_Quality(int v) { fData.Jpeg.Quality = v; }
  ///@}
  /// The JPEG read was progressive.
  ///@{
  bool JPEG_Progressive() const { return fData.Jpeg.Progressive; }
  void SetJPEG_Progressive(bool v) { fData.Jpeg.Progressive = v; }
  ///@}
  /// Reduced-size JPEG decoding: a fixed scale, or ioJPEG_AUTOCALC for the smallest scale that
  /// still covers LoadToWidth x LoadToHeight (JpegScaleDenominator).
  ///@{
  TIOJPEGScale JPEG_Scale() const { return fData.Jpeg.Scale; }
  void SetJPEG_Scale(TIOJPEGScale v) { fData.Jpeg.Scale = v; }
  ///@}
  /// JPEG markers saved by the last read.
  ///@{
  TPWMarkerList& JPEG_MarkerList() { return fData.Jpeg.MarkerList; }
  const TPWMarkerList& JPEG_MarkerList() const { return fData.Jpeg.MarkerList; }
  ///@}
  /// Scale denominator the last JPEG read used: 1, 2, 4 or 8.
  ///@{
  int JPEG_Scale_Used() const { return fData.Jpeg.ScaleUsed; }
  void SetJPEG_Scale_Used(int v) { fData.Jpeg.ScaleUsed = v; }
  ///@}
  /// Number of decoder warnings of the last read.
  ///@{
  int JPEG_WarningTot() const { return fData.Jpeg.WarningTot; }
  void SetJPEG_WarningTot(int v) { fData.Jpeg.WarningTot = v; }
  ///@}
  /// Code of the last decoder warning.
  ///@{
  int JPEG_WarningCode() const { return fData.Jpeg.WarningCode; }
  void SetJPEG_WarningCode(int v) { fData.Jpeg.WarningCode = v; }
  ///@}
  /// The decoder's text of the first warning of the last read ("" without warnings).
  ///@{
  const std::string& JPEG_WarningText() const { return fData.Jpeg.WarningText; }
  void SetJPEG_WarningText(const std::string& v) { fData.Jpeg.WarningText = v; }
  ///@}
  /// Orientation adjustment for JPEG (set with EnableAdjustOrientation).
  ///@{
  bool JPEG_EnableAdjustOrientation() const { return fData.Jpeg.EnableAdjustOrientation; }
  void SetJPEG_EnableAdjustOrientation(bool v) { fData.Jpeg.EnableAdjustOrientation = v; }
  ///@}
  /// Load a JPEG's EXIF thumbnail instead of the main image when it has one; the setter also
  /// sets GetThumbnail.
  ///@{
  bool JPEG_GetExifThumbnail() const { return fData.Jpeg.GetExifThumbnail; }
  void SetJPEG_GetExifThumbnail(bool v) {
    fData.Jpeg.GetExifThumbnail = v;
    fData.General.GetThumbnail = v;
  }
  ///@}
  /// Comments (COM markers) of the last JPEG read.
  std::vector<std::string>& JPEG_CommentList() { return fData.Jpeg.CommentList; }

  // ---- JPEG 2000 ----
  /// JPEG 2000 resolution reduction; -1 automatic.
  ///@{
  int J2000_Reduce() const { return fData.Other.J2000_Reduce; }
  void SetJ2000_Reduce(int v) { fData.Other.J2000_Reduce = v; }
  ///@}

  // ---- IPTC, XMP, colour profile ----
  /// IPTC records of the last read.
  ///@{
  TPWIPTCInfoList& IPTC_Info() { return fData.Meta.IPTC_Info; }
  const TPWIPTCInfoList& IPTC_Info() const { return fData.Meta.IPTC_Info; }
  ///@}
  /// XMP packet of the last read.
  ///@{
  const std::string& XMP_Info() const { return fData.Meta.XMP_Info; }
  void SetXMP_Info(const std::string& v) { fData.Meta.XMP_Info = v; }
  ///@}
  /// Colour profile read from the file. InputICC creates it on demand; InputICCOpt is nullptr
  /// while none was created.
  ///@{
  TPWICC* InputICC();
  TPWICC* InputICCOpt() const { return fData.Meta.InputICC.get(); }
  ///@}
  /// Whether a colour profile was created and holds a profile.
  bool HasInputICC() const { return fData.Meta.InputICC && fData.Meta.InputICC->IsValid(); }
  /// Frees the colour profile.
  void FreeInputICC() { fData.Meta.InputICC.reset(); }

  // ---- EXIF ----
  /// The last file had EXIF data.
  ///@{
  bool EXIF_HasEXIFData() const { return fData.Exif.HasEXIFData; }
  void SetEXIF_HasEXIFData(bool v) { fData.Exif.HasEXIFData = v; }
  ///@}
  /// EXIF orientation 1 ... 8 (1 upright; 1 after a load turned the image upright); the setter
  /// also sets TIFF_Orientation.
  ///@{
  int EXIF_Orientation() const { return fData.Exif.Orientation; }
  void SetEXIF_Orientation(int v) { fData.Exif.Orientation = v; fData.Linked.TIFF_Orientation = v; }
  ///@}
  /// The EXIF thumbnail of the last read. EXIF_Bitmap creates it on demand; EXIF_BitmapOpt is
  /// nullptr while none was created. Either one first decodes the thumbnail data that the read
  /// kept (SetEXIF_ThumbnailData).
  ///@{
  TPWBitmap* EXIF_Bitmap();
  TPWBitmap* EXIF_BitmapOpt() const;
  ///@}
  /// Keeps the JPEG bytes of the EXIF thumbnail (Size bytes at Data, copied) and the orientation
  /// that turns it upright; EXIF_Bitmap and EXIF_BitmapOpt decode them when first called, so a
  /// read whose caller never looks at the thumbnail does not decode it.
  void SetEXIF_ThumbnailData(const uint8_t* Data, size_t Size, int Orientation);
  /// Frees the EXIF thumbnail (and the data not decoded yet).
  void FreeEXIF_Bitmap() {
    fData.Exif.Bitmap.reset();
    fData.Exif.PendingThumbnail.clear();
  }
  /// Horizontal resolution as stored in EXIF; the setter first sets DpiX to its truncation.
  ///@{
  double EXIF_XResolution() const { return fData.Exif.XResolution; }
  void SetEXIF_XResolution(double r);
  ///@}
  /// Vertical resolution as stored in EXIF; the setter first sets DpiY to its truncation.
  ///@{
  double EXIF_YResolution() const { return fData.Exif.YResolution; }
  void SetEXIF_YResolution(double r);
  ///@}
  /// EXIF resolution unit (2 inch, 3 centimetre).
  ///@{
  int EXIF_ResolutionUnit() const { return fData.Exif.ResolutionUnit; }
  void SetEXIF_ResolutionUnit(int v) { fData.Exif.ResolutionUnit = v; }
  ///@}
  /// EXIF interoperability index.
  ///@{
  const std::string& EXIF_InteropIndex() const { return fData.Exif.InteropIndex; }
  void SetEXIF_InteropIndex(const std::string& v) { fData.Exif.InteropIndex = v; }
  ///@}
  /// EXIF interoperability version.
  ///@{
  const std::string& EXIF_InteropVersion() const { return fData.Exif.InteropVersion; }
  void SetEXIF_InteropVersion(const std::string& v) { fData.Exif.InteropVersion = v; }
  ///@}
  /// EXIF camera maker.
  ///@{
  const std::string& EXIF_Make() const { return fData.Exif.Make; }
  void SetEXIF_Make(const std::string& v) { fData.Exif.Make = v; }
  ///@}
  /// EXIF camera model.
  ///@{
  const std::string& EXIF_Model() const { return fData.Exif.Model; }
  void SetEXIF_Model(const std::string& v) { fData.Exif.Model = v; }
  ///@}
  /// EXIF date and time of the last change ("YYYY:MM:DD HH:MM:SS").
  ///@{
  const std::string& EXIF_DateTime() const { return fData.Exif.DateTime; }
  void SetEXIF_DateTime(const std::string& v) { fData.Exif.DateTime = v; }
  ///@}
  /// EXIF date and time the picture was taken.
  ///@{
  const std::string& EXIF_DateTimeOriginal() const { return fData.Exif.DateTimeOriginal; }
  void SetEXIF_DateTimeOriginal(const std::string& v) { fData.Exif.DateTimeOriginal = v; }
  ///@}
  /// EXIF date and time the picture was digitised.
  ///@{
  const std::string& EXIF_DateTimeDigitized() const { return fData.Exif.DateTimeDigitized; }
  void SetEXIF_DateTimeDigitized(const std::string& v) { fData.Exif.DateTimeDigitized = v; }
  ///@}
  /// EXIF software tag.
  ///@{
  const std::string& EXIF_Software() const { return fData.Exif.Software; }
  void SetEXIF_Software(const std::string& v) { fData.Exif.Software = v; }
  ///@}
  /// EXIF image description.
  ///@{
  const std::string& EXIF_ImageDescription() const { return fData.Exif.ImageDescription; }
  void SetEXIF_ImageDescription(const std::string& v) { fData.Exif.ImageDescription = v; }
  ///@}
  /// Clears every EXIF field (the EXIF thumbnail is emptied, not freed).
  void ResetEXIF();

  // ---- camera RAW ----
  /// Camera RAW: decode at half size.
  ///@{
  bool RAW_HalfSize() const { return fData.Raw.HalfSize; }
  void SetRAW_HalfSize(bool v) { fData.Raw.HalfSize = v; }
  ///@}
  /// Camera RAW: use the embedded JPEG preview.
  ///@{
  bool RAW_GetEmbeddedJpeg() const { return fData.Raw.GetEmbeddedJpeg; }
  void SetRAW_GetEmbeddedJpeg(bool v) { fData.Raw.GetEmbeddedJpeg = v; }
  ///@}
  /// Camera RAW: how the embedded JPEG preview is loaded.
  ///@{
  TPWRAWEmbeddedJpegLoading RAW_EmbeddedJpegLoading() const {
    return fData.Raw.EmbeddedJpegLoading;
  }
  void SetRAW_EmbeddedJpegLoading(TPWRAWEmbeddedJpegLoading v) {
    fData.Raw.EmbeddedJpegLoading = v;
  }
  ///@}
  /// Camera RAW: smallest embedded preview width accepted.
  ///@{
  int RAW_EmbeddedJpegMinWidth() const { return fData.Raw.EmbeddedJpegMinWidth; }
  void SetRAW_EmbeddedJpegMinWidth(int v) { fData.Raw.EmbeddedJpegMinWidth = v; }
  ///@}
  /// Camera RAW: smallest embedded preview height accepted.
  ///@{
  int RAW_EmbeddedJpegMinHeight() const { return fData.Raw.EmbeddedJpegMinHeight; }
  void SetRAW_EmbeddedJpegMinHeight(int v) { fData.Raw.EmbeddedJpegMinHeight = v; }
  ///@}
  /// Camera RAW: use the EXIF thumbnail.
  ///@{
  bool RAW_GetExifThumbnail() const { return fData.Raw.GetExifThumbnail; }
  void SetRAW_GetExifThumbnail(bool v) { fData.Raw.GetExifThumbnail = v; }
  ///@}
  /// Camera RAW: the camera named by the last file.
  ///@{
  const std::string& RAW_Camera() const { return fData.Raw.Camera; }
  void SetRAW_Camera(const std::string& v) { fData.Raw.Camera = v; }
  ///@}

  // ---- WIC, layers files, other texts ----
  /// Name, author and version of the imaging-component codec of the last read through it.
  ///@{
  TPWWicCodecInfo& WIC_CodecInfo() { return fData.Other.WIC_CodecInfo; }
  const TPWWicCodecInfo& WIC_CodecInfo() const { return fData.Other.WIC_CodecInfo; }
  ///@}
  /// Layers files: load the stored thumbnail.
  ///@{
  bool PWN_GetThumbnail() const { return fData.Other.PWN_GetThumbnail; }
  void SetPWN_GetThumbnail(bool v) { fData.Other.PWN_GetThumbnail = v; }
  ///@}
  /// TIFF document name of the last read.
  std::string& TIFF_DocumentName() { return fData.Other.TIFF_DocumentName; }
  /// TGA image descriptor text of the last read.
  std::string& TGA_Descriptor() { return fData.Other.TGA_Descriptor; }
  /// PDF document information of the last read.
  std::vector<std::string>& PDF_Info() { return fData.Other.PDF_Info; }
  /// Raw blocks of the formats whose readers are elsewhere (cleared by ResetInfo): imaging
  /// annotations, Photoshop image resources and DICOM tags.
  ///@{
  std::vector<uint8_t>& ImagingAnnot() { return fData.Other.ImagingAnnot; }
  std::vector<uint8_t>& PS_Resources() { return fData.Other.PS_Resources; }
  std::vector<std::string>& DICOM_Tags() { return fData.Other.DICOM_Tags; }
  ///@}
  /// DICOM rescale intercept (default 0).
  ///@{
  double DICOM_RescaleIntercept() const { return fData.Other.DICOM_RescaleIntercept; }
  void SetDICOM_RescaleIntercept(double v) { fData.Other.DICOM_RescaleIntercept = v; }
  ///@}
  /// DICOM rescale slope (default 1).
  ///@{
  double DICOM_RescaleSlope() const { return fData.Other.DICOM_RescaleSlope; }
  void SetDICOM_RescaleSlope(double v) { fData.Other.DICOM_RescaleSlope = v; }
  ///@}

private:
  // Decodes the kept thumbnail data into the EXIF bitmap, once.
  void DecodePendingThumbnail() const;

  int AttachedBitmapWidth(bool Height) const;
  void ApplyDpi(double YRes, double XRes);

  // The state in groups of plain values, so that Assign is one assignment of fData and a field
  // added to any group is copied with the rest.
  struct TGeneral {
    int BitsPerSample = 8;
    std::string Filename;
    int SamplesPerPixel = 3;
    int Width = 0;
    int Height = 0;
    bool AutoScaleImport = false;
    int LoadToWidth = 0;
    int LoadToHeight = 0;
    TIOFileType FileType = 0;
    int ImageCount = 0;
    bool GetThumbnail = false;
    bool GetMetaData = true;
    bool IsResource = false;
    bool EnableAdjustOrientation = false;
    int OriginalWidth = 0;
    int OriginalHeight = 0;
    bool NativePixelFormat = false;
    int ImageIndex = 0;
  };
  struct TResolution {
    int DpiX = 300;
    int DpiY = 300;
  };
  // The per-format copies of image index, count and orientation.
  struct TLinked {
    int TIFF_ImageIndex = 0;
    int TIFF_Orientation = 1;
    bool TIFF_EnableAdjustOrientation = false;
    int TIFF_ImageCount = 0;
    int GIF_ImageIndex = 0;
    int GIF_ImageCount = 0;
    int ICO_ImageIndex = 0;
    int CUR_ImageIndex = 0;
    int AVI_FrameCount = 0;
    int MEDIAFILE_FrameCount = 0;
  };
  struct TJpeg {
    TIOJPEGColorspace ColorSpace = ioJPEG_YCbCr;
    TIOJPEGDctMethod DCTMethod = ioJPEG_ISLOW;
    int Quality = 80;
    bool Progressive = false;
    TIOJPEGScale Scale = ioJPEG_FULLSIZE;
    TPWMarkerList MarkerList;
    int ScaleUsed = 1;
    int WarningTot = 0;
    int WarningCode = 0;
    std::string WarningText;
    bool EnableAdjustOrientation = false;
    bool GetExifThumbnail = false;
    std::vector<std::string> CommentList;
  };
  struct TExif {
    bool HasEXIFData = false;
    int Orientation = 1;
    // Decoded from PendingThumbnail by the first accessor, const ones included.
    mutable TPWOwnedCopy<TPWBitmap> Bitmap;
    mutable std::vector<uint8_t> PendingThumbnail;
    int PendingOrientation = 1;
    double XResolution = 0;
    double YResolution = 0;
    int ResolutionUnit = 2;
    std::string InteropIndex;
    std::string InteropVersion;
    std::string Make;
    std::string Model;
    std::string DateTime;
    std::string DateTimeOriginal;
    std::string DateTimeDigitized;
    std::string Software;
    std::string ImageDescription;
  };
  struct TRaw {
    bool HalfSize = false;
    bool GetEmbeddedJpeg = false;
    TPWRAWEmbeddedJpegLoading EmbeddedJpegLoading = pwrlDefault;
    int EmbeddedJpegMinWidth = 800;
    int EmbeddedJpegMinHeight = 800;
    bool GetExifThumbnail = false;
    std::string Camera;
  };
  struct TMeta {
    TPWIPTCInfoList IPTC_Info;
    std::string XMP_Info;
    TPWOwnedCopy<TPWICC> InputICC;
  };
  // The formats whose readers live elsewhere.
  struct TOther {
    int J2000_Reduce = 0;
    TPWWicCodecInfo WIC_CodecInfo;
    bool PWN_GetThumbnail = false;
    std::string TIFF_DocumentName;
    std::string TGA_Descriptor;
    std::vector<std::string> PDF_Info;
    std::vector<uint8_t> ImagingAnnot;
    std::vector<uint8_t> PS_Resources;
    std::vector<std::string> DICOM_Tags;
    double DICOM_RescaleIntercept = 0;
    double DICOM_RescaleSlope = 1;
  };
  struct TData {
    TGeneral General;
    TResolution Resolution;
    TLinked Linked;
    TJpeg Jpeg;
    TExif Exif;
    TRaw Raw;
    TMeta Meta;
    TOther Other;
  };

  TObject* fAttachedTo = nullptr;  // not part of fData: Assign keeps the destination's
  TData fData;
};

/// Denominator (1, 2, 4 or 8) for decoding an ImgW x ImgH image so that it still covers the
/// ReqW x ReqH box after fitting: the smallest of 1/8, 1/4, 1/2 and full size that is at least
/// as large as the fitted size in both directions. 1 when ReqW or ReqH is 0 or less.
int JpegScaleDenominator(int ImgW, int ImgH, int ReqW, int ReqH);
