// TPWBitmap: the library's in-memory image with its pixel formats, storage locations
// (process memory, temporary file, platform bitmap), conversion, copying and alpha channel.
//
// Implementation is split by concern:
//   pw_bitmap.cpp          construction, allocation, geometry, copying, alpha, change notification
//   pw_bitmap_convert.cpp  pixel format conversions
//   pw_filebuffer.cpp      TPWFileBuffer (temporary file store)
//   pw_bitmap_tbitmap.cpp  the pwTBitmap location, Canvas, VclBitmap, PWCanvas
//   pw_resample.cpp        Resample / ResampleBitmap / ResampleBitmapTo
//   pw_bitmap_ops.cpp      Resize, MoveRegion (geometry operations used by effects)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pw_types.h"

class TStream;
class TBitmap;      // platform bitmap (platform/pw_graphics.h)
class TCanvas;      // platform canvas (platform/pw_graphics.h)
class TPWCanvas;    // anti-aliasing canvas (bitmap/pw_canvas.h)
class TIOParams;    // per-image parameters (io/pw_ioparams.h)
class TPWFileBuffer;

enum TPWPixelFormat : uint8_t {
  pwNull = 0,
  pw1g = 1,
  pw8p = 2,
  pw8g = 3,
  pw16g = 4,
  pw24RGB = 5,
  pw32f = 6,
  pwCMYK = 7,
  pw48RGB = 8,
  pwCIELab = 9,
  pw32RGB = 10,
};
constexpr int PWPixelFormatCount = 11;

// Bits per pixel and channel count, indexed by TPWPixelFormat.
extern const int PWPixelFormatBitCount[PWPixelFormatCount];
extern const int PWPixelFormatChannelCount[PWPixelFormatCount];

enum TPWLocation : uint8_t { pwMemory, pwFile, pwTBitmap };
enum TPWBitmapOrigin : uint8_t { pwboBOTTOMLEFT, pwboTOPLEFT };
enum TPWAlphaLocation : uint8_t { iaAlphaChannel, iaRGBA };
enum TPWMemoryAllocator : uint8_t { pwmaVCL, pwmaSystem, pwmaAuto };
enum TPWDitherMethod : uint8_t { pwOrdered, pwThreshold, pwDithering };
// Placement of an image inside a larger area (Resize, the view's image alignment).
enum TPWHAlign : uint8_t { pwhLeft, pwhCenter, pwhRight };
enum TPWVAlign : uint8_t { pwvTop, pwvCenter, pwvBottom };
enum TPWUpdateReason : uint8_t {
  pwurDefault,
  pwurScrolled,
  pwurZoomed,
  pwurSelectionChanged,
  pwurComponentStuffChanged,
  pwurImageEdited,
  pwurIO,
};

// Data access set: bit 0 read, bit 1 write.
using TPWDataAccess = uint8_t;
constexpr TPWDataAccess pwdRead = 1;
constexpr TPWDataAccess pwdWrite = 2;
constexpr TPWDataAccess pwdReadWrite = pwdRead | pwdWrite;

enum TResampleFilter : uint8_t {
  rfNone = 0,
  rfTriangle = 1,
  rfHermite = 2,
  rfBell = 3,
  rfBSpline = 4,
  rfLanczos3 = 5,
  rfMitchell = 6,
  rfNearest = 7,
  rfLinear = 8,
  rfFastLinear = 9,
  rfBilinear = 10,
  rfBicubic = 11,
  rfProjectBW = 12,
  rfProjectWB = 13,
  rfWICNearestNeighbor = 14,
  rfWICLinear = 15,
  rfWICCubic = 16,
  rfWICFant = 17,
  rfWICCubicHQ = 18,
};
constexpr int PWResampleFilterCount = 19;

#pragma pack(push, 1)
struct TRGB {
  uint8_t b, g, r;
};
struct TRGBA {
  uint8_t b, g, r, a;
};
struct TRGB48 {
  uint16_t r, g, b;
};
struct TCMYK {
  uint8_t c, m, y, k;
};
struct TCIELab {
  uint8_t l;
  int8_t a, b;
};
#pragma pack(pop)
static_assert(sizeof(TRGB) == 3 && sizeof(TRGB48) == 6 && sizeof(TCIELab) == 3);

using TPWArrayOfTRGB = std::vector<TRGB>;

// Converts a platform colour (system colours resolved first) to a pixel.
TRGB TColor2TRGB(TColor c);
TColor TRGB2TColor(TRGB c);

// What a bitmap tells the component that owns it (the single-image view implements this).
class IPWBitmapOwner {
public:
  virtual ~IPWBitmapOwner() = default;
  // Set the update reason, update, then raise the image-change notification (source 2).
  virtual void BitmapOwnerUpdate(TPWUpdateReason Reason) = 0;
};

// How the bitmap creates, frees and copies its TIOParams without depending on the io library.
// The io library installs these (TIOParams' constructor does it, so any program that uses
// parameters has them).
class TPWBitmap;
struct TPWIOParamsHooks {
  // Owner: the bitmap the new parameters belong to (they read its size and keep its DPI).
  TIOParams* (*Create)(TPWBitmap* Owner) = nullptr;
  void (*Free)(TIOParams*) = nullptr;
  void (*Assign)(TIOParams* Dest, TIOParams* Source) = nullptr;
};
extern TPWIOParamsHooks PWIOParamsHooks;

// Colour-managed CMYK to sRGB row conversion. The bitmap library cannot depend on the colour
// management engine, so the io library installs this when its built-in CMYK profile is usable;
// without it (or when it returns false) CMYK pixels convert with the plain ink formula.
using TPWCMYKToRGBRowHook = bool (*)(const TCMYK* Source, TRGB* Dest, int Count);
extern TPWCMYKToRGBRowHook PWCMYKProfileHook;

// Abstract base: geometry, palette, allocation and copy operations.
class TPWBaseBitmap : public TObject {
public:
  virtual uint8_t* GetScanline(int Row) = 0;
  virtual int BitCount() const = 0;
  virtual int Height() const = 0;
  virtual int Width() const = 0;
  virtual void SetWidth(int Value) = 0;
  virtual void SetHeight(int Value) = 0;
  virtual TPWPixelFormat PixelFormat() const = 0;
  virtual int64_t RowLen() const = 0;
  virtual TRGB* GetPaletteBuffer() = 0;
  virtual TRGB GetPalette(int Index) const = 0;
  virtual void SetPalette(int Index, TRGB Value) = 0;
  virtual int GetPaletteLen() const = 0;
  virtual int GetPaletteUsed() const = 0;
  virtual void SetPaletteUsed(int Value) = 0;
  virtual bool Allocate(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat,
                        double FillValue = -1, int Alpha = 255) = 0;
  virtual bool Allocate(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha = 255) = 0;
  // An integer fill value would otherwise pick the TColor form (the format enum promotes to
  // int), silently allocating 24-bit colour instead of the requested format.
  bool Allocate(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat, int FillValue,
                int Alpha = 255) {
    return Allocate(ImageWidth, ImageHeight, ImagePixelFormat, static_cast<double>(FillValue), Alpha);
  }
  virtual void Assign(TObject* Source) = 0;
  virtual void AssignImage(TPWBaseBitmap* Source) = 0;
  virtual void CopyPaletteTo(TPWBaseBitmap* Dest) = 0;

  TPWDataAccess Access() const { return fAccess; }
  virtual void SetAccess(TPWDataAccess Value) { fAccess = Value; }

protected:
  TPWDataAccess fAccess = pwdReadWrite;
};

class TPWBitmap : public TPWBaseBitmap {
public:
  TPWBitmap();
  TPWBitmap(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat, double FillValue = -1,
            int Alpha = 255);
  TPWBitmap(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat, int FillValue,
            int Alpha = 255)
      : TPWBitmap(ImageWidth, ImageHeight, ImagePixelFormat, static_cast<double>(FillValue), Alpha) {}
  TPWBitmap(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha = 255);
  explicit TPWBitmap(TPWBitmap* Image);
  explicit TPWBitmap(TBitmap* Image);
  static TPWBitmap* CreateAsAlphaChannel(int ImageWidth, int ImageHeight, TPWLocation ImageLocation);
  ~TPWBitmap() override;

  TPWBitmap(const TPWBitmap&) = delete;
  TPWBitmap& operator=(const TPWBitmap&) = delete;

  // --- TPWBaseBitmap ---
  uint8_t* GetScanline(int Row) override;
  int BitCount() const override { return fBitCount; }
  int Height() const override;
  int Width() const override;
  void SetWidth(int Value) override;
  void SetHeight(int Value) override;
  TPWPixelFormat PixelFormat() const override { return fPixelFormat; }
  int64_t RowLen() const override { return fRowLen; }
  TRGB* GetPaletteBuffer() override;
  TRGB GetPalette(int Index) const override;
  void SetPalette(int Index, TRGB Value) override;
  int GetPaletteLen() const override;
  int GetPaletteUsed() const override { return fPaletteUsed; }
  void SetPaletteUsed(int Value) override { fPaletteUsed = Value; }
  bool Allocate(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat,
                double FillValue = -1, int Alpha = 255) override;
  bool Allocate(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha = 255) override;
  bool Allocate(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat, int FillValue,
                int Alpha = 255) {
    return Allocate(ImageWidth, ImageHeight, ImagePixelFormat, static_cast<double>(FillValue), Alpha);
  }
  void Assign(TObject* Source) override;
  void AssignImage(TPWBaseBitmap* Source) override;
  void CopyPaletteTo(TPWBaseBitmap* Dest) override;

  // --- geometry, format, storage ---
  int ChannelCount() const { return fChannelCount; }
  void SetPixelFormat(TPWPixelFormat Value);
  int BitAlignment() const { return fBitAlignment; }
  void SetBitAlignment(int Value);
  TPWLocation Location() const { return fLocation; }
  void SetLocation(TPWLocation Value);
  TPWBitmapOrigin Origin() const { return fOrigin; }
  void SetOrigin(TPWBitmapOrigin Value) { fOrigin = Value; }
  bool Full() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }
  int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(int64_t Value) { fMinFileSize = Value; }
  TPWMemoryAllocator MemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TPWMemoryAllocator Value);
  TPWDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TPWDitherMethod Value) { fDefaultDitherMethod = Value; }
  bool IsAlpha() const { return fIsAlpha; }
  bool IsFragmented() const { return fFragmentsCount > 0; }
  int FragmentsCount() const { return fFragmentsCount; }
  // Name of the temporary file while the location is pwFile (empty otherwise).
  std::string TempFileName() const;

  void FreeImage(bool FreeAlpha);
  void Clear();
  bool IsEmpty();
  void Fill(double Value);

  // --- pixel access ---
  uint8_t* GetSegment(int Row, int Col, int SegWidth);
  uint8_t* GetRow(int Row);
  void FreeRow(int Row);
  void* Memory() { return fMemory; }
  // Every row byte is 255 (rows measured at 8-bit alignment); recomputes and stores Full.
  bool CalcFull();

  // --- copying ---
  void AssignEx(TObject* Source, bool AssignParams);
  void SwitchTo(TPWBitmap* Target);

  // --- alpha channel ---
  TPWBitmap* AlphaChannel();
  TPWBitmap* AlphaChannelOpt() { return fAlphaChannel.get(); }
  bool HasAlphaChannel(bool Validate = false);
  void RemoveAlphaChannel(bool Merge = false, TColor BackgroundColor = clWhite);
  TPWAlphaLocation AlphaLocation();
  void SetAlphaLocation(TPWAlphaLocation Value);

  // --- change notification ---
  void Changed();
  bool Modified() const { return fModified; }
  void SetModified(bool Value);
  bool ModifiedUpdateLayer() const { return fModified_UpdateLayer; }
  void SetModifiedUpdateLayer(bool v) { fModified_UpdateLayer = v; }
  TNotifyEvent OnChanged;
  TPWProgressEvent OnProgress;
  void UpdateOwner(TPWUpdateReason aUpdateReason);
  IPWBitmapOwner* Owner() const { return fOwner; }
  void SetOwner(IPWBitmapOwner* Value) { fOwner = Value; }  // only the owning view calls this

  // --- attributes ---
  const std::string& Filename() const { return fFilename; }
  void SetFilename(const std::string& v) { fFilename = v; }
  int32_t FileType() const { return fFileType; }
  void SetFileType(int32_t v) { fFileType = v; }
  double BlackValue() const { return fBlackValue; }
  void SetBlackValue(double v) { fBlackValue = v; }
  double WhiteValue() const { return fWhiteValue; }
  void SetWhiteValue(double v) { fWhiteValue = v; }
  int ChannelOffset(int i) const { return fChannelOffset[i]; }
  void SetChannelOffset(int i, int v) { fChannelOffset[i] = v; }
  bool EnableChannelOffset() const { return fEnableChannelOffset; }
  void SetEnableChannelOffset(bool v) { fEnableChannelOffset = v; }
  int Contrast() const { return fContrast; }
  void SetContrast(int v) { fContrast = v; }
  const TPWArrayOfTRGB& ColorMap() const { return fColorMap; }
  void SetColorMap(const TPWArrayOfTRGB& v) { fColorMap = v; }
  int CanvasCurrentAlpha() const { return fCanvasCurrentAlpha; }
  void SetCanvasCurrentAlpha(int v) { fCanvasCurrentAlpha = v; }
  bool WicFastLoading() const { return fWicFastLoading; }
  void SetWicFastLoading(bool v) { fWicFastLoading = v; }
  // ICC profile bytes of the pixels (empty: none) and the profile used when rendering.
  const std::vector<uint8_t>& ColorProfile() const { return fColorProfile; }
  void SetColorProfile(const std::vector<uint8_t>& v) { fColorProfile = v; }

  // --- per-image parameters ---
  TIOParams* Params();
  bool ParamsEnabled() const { return fIOParams != nullptr; }
  void SetParamsEnabled(bool Value);

  // --- platform bitmap location and canvases (pw_bitmap_tbitmap.cpp) ---
  TCanvas* Canvas();
  TBitmap* VclBitmap();
  void SetVclBitmap(TBitmap* Value);
  void EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage);
  void UpdateFromTBitmap();
  void AdjustCanvasOrientation();
  TPWCanvas* PWCanvas();
  void FreePWCanvas();

  // --- resampling (pw_resample.cpp) ---
  void Resample(int NewWidth, int NewHeight, TResampleFilter FilterType = rfFastLinear,
                bool MaintainAspectRatio = false, bool ShrinkOnly = false);
  void Resample(double ScaleBy, TResampleFilter FilterType = rfFastLinear);

  // --- geometry operations (pw_bitmap_ops.cpp) ---
  // Grows or shrinks the canvas to NewWidth x NewHeight, placing the old image by the alignments
  // (TPWHAlign / TPWVAlign values), new pixels filled with BackgroundValue in every channel and
  // new alpha with FillAlpha. Raises EPWException "Invalid size" for a negative size.
  void Resize(int NewWidth, int NewHeight, double BackgroundValue, int FillAlpha,
              int HorizAlign, int VertAlign);
  // Copies the inclusive rectangle (x1, y1)-(x2, y2) aside, fills it with BackgroundValue when
  // FillSource is set, then puts the saved block back with its top-left corner at (DstX, DstY),
  // clipped to the bitmap.
  void MoveRegion(int x1, int y1, int x2, int y2, int DstX, int DstY, double BackgroundValue,
                  bool FillSource = true);

  // Auxiliary components owned by the bitmap, created on demand by higher layers.
  std::unique_ptr<TObject> fPixwellIO;
  std::unique_ptr<TObject> fPixwellProc;

  // Storage internals (shared by the implementation files; not for callers).
  bool AllocateStorage();          // the storage allocation of Allocate/AssignEx
  bool AllocateTBitmapStorage();   // its pwTBitmap branch
  void RebuildBitmapScanlines();
  void FreeTBitmap();
  void UnmapAllRows();
  void CopyAttributesFrom(TPWBitmap* Source, bool AssignParams);
  void SetGeometry(int W, int H, TPWPixelFormat F);  // stores and recomputes bit count, row len
  bool HasStorage() const;         // pixels exist in some location
  // Converts every pixel of Source (same size, any format) into this bitmap's format.
  void ConvertPixelsFrom(TPWBitmap* Source);
  // pwTBitmap branches of Width/Height, AssignEx and PixelFormat writes (pw_bitmap_tbitmap.cpp).
  void ResizeTBitmapStorage(int NewWidth, int NewHeight);
  // Prepares the platform bitmap with Source's geometry; false (nothing done) for an empty Source.
  bool AssignTBitmapGeometry(TPWBitmap* Source);
  void ConvertTBitmapPixelFormat(TPWPixelFormat Value);
  void UsePlatformRows();  // pwTBitmap: alignment 32 and the platform's row length
  bool AllocateFragments();
  void FreeMemoryStorage();
  void Resized(int NewWidth, int NewHeight);  // the Width/Height write
  // Storage for W x H pixels of Format in rows aligned to Alignment bits, built beside this
  // bitmap's own (same location rule, threshold, allocator, origin and dither method). Fill
  // writes its rows while this bitmap's pixels are still in place. nullptr when no storage of
  // any kind can be had; throws what the storage or Fill throws. This bitmap is unchanged either
  // way, so a rebuild that fails halfway loses nothing.
  std::unique_ptr<TPWBitmap> BuildStorage(int W, int H, TPWPixelFormat Format, int Alignment,
                                          const std::function<void(TPWBitmap& Fresh)>& Fill);
  // Takes over Fresh's storage and geometry (and its palette when the format changes); Fresh is
  // left with the old storage to free. Everything else stays: alpha channel, colour profile,
  // events, parameters. Does not fail.
  void AdoptStorage(TPWBitmap& Fresh);
  // A rebuild for which no storage could be had: as with Allocate, the pixels go; palette,
  // colour profile and alpha channel stay.
  void DropPixels();
  TPWBitmap* NewAlphaBitmap() const;         // empty alpha bitmap meant for this image
  void EnsureAlphaChannel();
  void CopyAlphaBytes(bool ToPixels);        // separate channel <-> fourth bytes of pw32RGB

  // --- fields ---
  std::unique_ptr<TPWFileBuffer> fMemMap;
  uint8_t* fWorkingMap = nullptr;
  int fWorkingRow = -1;
  TPWArrayOfTRGB fRGBPalette;
  int fPaletteUsed = 256;
  std::unique_ptr<TPWBitmap> fAlphaChannel;
  uint8_t* fMemory = nullptr;
  uint8_t* fRealMemory = nullptr;
  TBitmap* fBitmap = nullptr;
  std::vector<uint8_t*> fBitmapScanlines;
  std::vector<uint8_t*> fScanlinesToUnMapPtr;
  std::vector<int> fScanlinesToUnMapRow;
  TPWBitmapOrigin fOrigin = pwboBOTTOMLEFT;
  std::string fFilename;
  int32_t fFileType = 0;
  int fWidth = 0;
  int fHeight = 0;
  int fBitCount = 0;
  int fChannelCount = 0;
  int64_t fRowLen = 0;
  TPWPixelFormat fPixelFormat = pwNull;
  bool fIsAlpha = false;
  TPWLocation fLocation = pwFile;
  bool fFull = false;
  bool fEncapsulatedFromTBitmap = false;
  bool fEncapsulatedFromMemory = false;
  int64_t fMinFileSize = 0;
  TPWDitherMethod fDefaultDitherMethod = pwThreshold;
  std::vector<uint8_t> fColorProfile;
  double fBlackValue = 0;
  double fWhiteValue = 0;
  int fChannelOffset[3] = {0, 0, 0};
  bool fEnableChannelOffset = false;
  int fContrast = 0;
  TPWArrayOfTRGB fColorMap;
  int fBitAlignment = 32;
  TPWMemoryAllocator fMemoryAllocator = pwmaAuto;
  bool fFullReallocate = true;
  int fCanvasCurrentAlpha = -1;
  TPWCanvas* fPWCanvas = nullptr;
  bool fModified = false;
  int fFragmentsCount = 0;
  int fRowsPerFragment = 0;
  std::vector<uint8_t*> fFragments;
  bool fWicFastLoading = false;
  IPWBitmapOwner* fOwner = nullptr;
  TIOParams* fIOParams = nullptr;
  TPWAlphaLocation fAlphaLocation = iaAlphaChannel;
  bool fModified_UpdateLayer = false;
  bool fMemoryFromSystem = false;  // which allocator produced fRealMemory
};

// Sets a bitmap's data access for a scope and restores the previous mode when the scope ends,
// however it ends (a read-only source is never written back from file storage).
class TPWAccessGuard {
public:
  TPWAccessGuard(TPWBaseBitmap* Bitmap, TPWDataAccess Access)
      : fBitmap(Bitmap), fSaved(Bitmap->Access()) {
    Bitmap->SetAccess(Access);
  }
  ~TPWAccessGuard() { fBitmap->SetAccess(fSaved); }
  TPWAccessGuard(const TPWAccessGuard&) = delete;
  TPWAccessGuard& operator=(const TPWAccessGuard&) = delete;

private:
  TPWBaseBitmap* fBitmap;
  TPWDataAccess fSaved;
};

// Row length in bytes for a width, bit count and alignment in bits.
int64_t PWRowLen(int Width, int BitCount, int BitAlignment = 32);

// Converts Count pixels between two formats with the process-wide gray coefficients, threshold
// reduction to pw1g and no display window. A pw8p source reads SourcePalette (256 entries; black
// without one); a pw8p destination gets indexes into the uniform 3-3-2 colour cube. Whole images
// convert through SetPixelFormat, which also builds a fitting palette.
void PWConvertRow(const uint8_t* Source, TPWPixelFormat SourceFormat, uint8_t* Dest,
                  TPWPixelFormat DestFormat, int Count, const TRGB* SourcePalette = nullptr);
