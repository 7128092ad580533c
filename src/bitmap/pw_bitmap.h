/// \file
/// TPWBitmap: the library's in-memory image with its pixel formats, storage locations
/// (process memory, temporary file, platform bitmap), conversion, copying and alpha channel.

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

#include "bitmap/pw_pixelformats.h"
#include "platform/pw_types.h"

class TStream;
class TBitmap;      // platform bitmap (platform/pw_graphics.h)
class TCanvas;      // platform canvas (platform/pw_graphics.h)
class TPWCanvas;    // anti-aliasing canvas (bitmap/pw_canvas.h)
class TIOParams;    // per-image parameters (io/pw_ioparams.h)
class TPWFileBuffer;

/// Where a bitmap keeps its pixels: process memory, a temporary file (pwFile, chosen by size:
/// images up to MinFileSize go to memory), or a platform bitmap (pwTBitmap).
enum TPWLocation : uint8_t { pwMemory, pwFile, pwTBitmap };
/// Row order of the storage: bottom row first (pwboBOTTOMLEFT) or top row first. Row numbers
/// given to the bitmap's calls always count from the top.
enum TPWBitmapOrigin : uint8_t { pwboBOTTOMLEFT, pwboTOPLEFT };
/// Where the alpha of a pw32RGB bitmap lives: in the separate alpha channel bitmap or in the
/// fourth byte of each pixel (iaRGBA).
enum TPWAlphaLocation : uint8_t { iaAlphaChannel, iaRGBA };
/// Allocator of memory storage: general heap (pwmaVCL), zero-filled global blocks (pwmaSystem),
/// or heap for small and global blocks for large images (pwmaAuto).
enum TPWMemoryAllocator : uint8_t { pwmaVCL, pwmaSystem, pwmaAuto };
/// How colour or gray reduces to pw1g: ordered dither, threshold, or error diffusion.
enum TPWDitherMethod : uint8_t { pwOrdered, pwThreshold, pwDithering };
/// Horizontal placement of an image inside a larger area (Resize, the view's image alignment).
enum TPWHAlign : uint8_t { pwhLeft, pwhCenter, pwhRight };
/// Vertical placement of an image inside a larger area (Resize, the view's image alignment).
enum TPWVAlign : uint8_t { pwvTop, pwvCenter, pwvBottom };
/// Why a view updates: the reason passed to IPWBitmapOwner::BitmapOwnerUpdate and
/// TPWBitmap::UpdateOwner.
enum TPWUpdateReason : uint8_t {
  pwurDefault,
  pwurScrolled,
  pwurZoomed,
  pwurSelectionChanged,
  pwurComponentStuffChanged,
  pwurImageEdited,
  pwurIO,
};

/// Data access set: bit 0 read, bit 1 write. In file storage it says whether a mapped row is
/// read in (pwdRead) and written back (pwdWrite).
using TPWDataAccess = uint8_t;
constexpr TPWDataAccess pwdRead = 1;                         ///< rows are read
constexpr TPWDataAccess pwdWrite = 2;                        ///< rows are written
constexpr TPWDataAccess pwdReadWrite = pwdRead | pwdWrite;   ///< both (the default)

/// Resampling filter (ResampleBitmap, TPWBitmap::Resample). rfNone is the unfiltered stretch,
/// rfTriangle to rfLinear the kernel filters, rfFastLinear, rfBilinear and rfBicubic dedicated
/// interpolations, rfProjectBW and rfProjectWB 1-bit projections that keep black or white
/// pixels, and the rfWIC values the platform's scaler.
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
/// Number of TResampleFilter values.
constexpr int PWResampleFilterCount = 19;

#pragma pack(push, 1)
/// A pw24RGB pixel (and a palette entry), in memory order blue, green, red.
struct TRGB {
  /// Blue, green and red, 0 to 255.
  ///@{
  uint8_t b, g, r;
  ///@}
};
/// A pw32RGB pixel: blue, green, red and alpha (255 opaque) or unused.
struct TRGBA {
  /// Blue, green, red and alpha, 0 to 255.
  ///@{
  uint8_t b, g, r, a;
  ///@}
};
/// A pw48RGB pixel: red, green, blue, 0 to 65535.
struct TRGB48 {
  /// Red, green and blue, 0 to 65535.
  ///@{
  uint16_t r, g, b;
  ///@}
};
/// A pwCMYK pixel: ink amounts stored inverted, as JPEG files hold them (255 no ink, 0 full).
struct TCMYK {
  /// Cyan, magenta, yellow and black, inverted (255: no ink).
  ///@{
  uint8_t c, m, y, k;
  ///@}
};
/// A pwCIELab pixel.
struct TCIELab {
  uint8_t l;     ///< lightness, 0 to 255 for L* 0 to 100
  /// The a* and b* axes, -128 to 127.
  ///@{
  int8_t a, b;
  ///@}
};
#pragma pack(pop)
static_assert(sizeof(TRGB) == 3 && sizeof(TRGB48) == 6 && sizeof(TCIELab) == 3);

/// A palette or colour map: a list of TRGB.
using TPWArrayOfTRGB = std::vector<TRGB>;

/// Converts a platform colour (system colours resolved first) to a pixel.
TRGB TColor2TRGB(TColor c);
/// Converts a pixel to a platform colour.
TColor TRGB2TColor(TRGB c);

/// What a bitmap tells the component that owns it (the single-image view implements this).
class IPWBitmapOwner {
public:
  virtual ~IPWBitmapOwner() = default;
  /// Sets the update reason, updates, then raises the image-change notification (source 2).
  virtual void BitmapOwnerUpdate(TPWUpdateReason Reason) = 0;
};

class TPWBitmap;
/// What a bitmap needs from the file-input layer above it: its per-image parameters and the
/// colour-managed CMYK conversion. The io library implements this (PWIOBitmapLink) and hands it
/// to the bitmaps it works with: TPixwellIO to the bitmap it loads into, a view to the bitmap
/// it creates. A copy made by Assign or AssignEx takes the source's link when it has none.
/// The calls may come from any thread that uses a bitmap, so an implementation must be
/// thread-safe, and it must outlive every bitmap it is handed to.
class IPWBitmapIOLink {
public:
  virtual ~IPWBitmapIOLink() = default;
  /// New parameters belonging to Owner (they read its size and keep its DPI); freed with
  /// FreeParams. Raises what the parameter object raises.
  virtual TIOParams* CreateParams(TPWBitmap* Owner) = 0;
  /// Frees parameters made by CreateParams.
  virtual void FreeParams(TIOParams* Params) = 0;
  /// Copies Source into Dest.
  virtual void AssignParams(TIOParams* Dest, TIOParams* Source) = 0;
  /// Converts Count inverted-ink CMYK pixels into Dest through the built-in CMYK colour
  /// profile. False when no profile is usable: the bitmap then applies the plain ink formula.
  virtual bool CMYKToRGBRow(const TCMYK* Source, TRGB* Dest, int Count) = 0;
};

/// Abstract base: geometry, palette, allocation and copy operations.
class TPWBaseBitmap : public TObject {
public:
  /// Address of row Row (0: the top row) for reading or writing, or nullptr when there are no
  /// pixels. In file storage the row is mapped with the current Access and stays valid only
  /// until the next GetScanline (or GetSegment) call; elsewhere until the storage changes.
  virtual uint8_t* GetScanline(int Row) = 0;
  /// Bits per pixel of the format (0 for pwNull).
  virtual int BitCount() const = 0;
  /// Height and width in pixels. Writing one resizes the image (and its alpha channel), keeping
  /// the top-left pixels; new rows or columns are undefined (zero from the zero-filling
  /// allocator). When no storage can be had the pixels are dropped. An empty bitmap just keeps
  /// the numbers until it is allocated.
  ///@{
  virtual int Height() const = 0;
  virtual int Width() const = 0;
  virtual void SetWidth(int Value) = 0;
  virtual void SetHeight(int Value) = 0;
  ///@}
  /// The pixel format.
  virtual TPWPixelFormat PixelFormat() const = 0;
  /// Bytes per row, padding included.
  virtual int64_t RowLen() const = 0;
  /// The palette's first entry (nullptr when the palette is empty).
  virtual TRGB* GetPaletteBuffer() = 0;
  /// Palette entry Index (0 to 255).
  ///@{
  virtual TRGB GetPalette(int Index) const = 0;
  virtual void SetPalette(int Index, TRGB Value) = 0;
  ///@}
  /// Number of palette entries held (256 for pw8p).
  virtual int GetPaletteLen() const = 0;
  /// Number of palette entries in use (256 by default).
  ///@{
  virtual int GetPaletteUsed() const = 0;
  virtual void SetPaletteUsed(int Value) = 0;
  ///@}
  /// Gives the bitmap new storage for ImageWidth x ImageHeight pixels of ImagePixelFormat,
  /// dropping the old image and alpha channel. FillValue -1 leaves the pixels undefined; else
  /// every pixel gets FillValue as Fill writes it, except that clNone gives white pixels with a
  /// fully transparent alpha channel. Alpha below 255 creates an alpha channel of that value.
  /// When the bitmap already has that geometry and neither fill nor alpha is asked for, its
  /// storage and pixels are kept. Storage goes to memory, a temporary file (above MinFileSize,
  /// or when memory is short) or memory fragments, by the location rule and the process-wide
  /// settings. Returns false (the bitmap empty) when the size or format is invalid or no storage
  /// of any kind can be had. Calls Changed either way.
  virtual bool Allocate(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat,
                        double FillValue = -1, int Alpha = 255) = 0;
  /// Allocate in pw24RGB, every pixel FillColor.
  virtual bool Allocate(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha = 255) = 0;
  /// Allocate with an integer fill value.
  // An integer fill value would otherwise pick the TColor form (the format enum promotes to
  // int), silently allocating 24-bit colour instead of the requested format.
  bool Allocate(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat, int FillValue,
                int Alpha = 255) {
    return Allocate(ImageWidth, ImageHeight, ImagePixelFormat, static_cast<double>(FillValue), Alpha);
  }
  /// Makes this bitmap a deep copy of Source (pixels, alpha channel, attributes, parameters).
  virtual void Assign(TObject* Source) = 0;
  /// Copies Source's image (pixels, palette, alpha channel and attributes), not its parameters.
  virtual void AssignImage(TPWBaseBitmap* Source) = 0;
  /// Copies the palette and the used-entry count into Dest.
  virtual void CopyPaletteTo(TPWBaseBitmap* Dest) = 0;

  /// The data access rows are mapped with in file storage (pwdReadWrite by default): without
  /// pwdRead a row is not read in, without pwdWrite it is not written back. Use TPWAccessGuard
  /// to set it for a scope.
  ///@{
  TPWDataAccess Access() const { return fAccess; }
  virtual void SetAccess(TPWDataAccess Value) { fAccess = Value; }
  ///@}

protected:
  TPWDataAccess fAccess = pwdReadWrite;   ///< the Access value
};

/// The library's image: pixels of one TPWPixelFormat, an optional alpha channel (a pw8g bitmap
/// of the same size, 255 opaque), a palette, a colour profile and rendering attributes. The
/// pixels live in process memory, in a temporary file that vanishes with the process (images
/// larger than MinFileSize) or in a platform bitmap (pwTBitmap, for drawing on Canvas). Copies
/// are deep; every change of pixels or geometry calls Changed, which fires OnChanged.
///
/// Failures: storage that cannot be had makes Allocate return false and leaves the bitmap empty;
/// a rebuild (resize, format change, alignment) that cannot get storage drops the pixels. Row
/// access in file storage raises what the file raises, and EPWException "Out of memory".
///
/// Thread rules: no locks. A bitmap may be created, filled and freed on any thread, but is used
/// by one thread at a time; hand it to another thread only while the first one waits. In
/// pwTBitmap storage the platform's drawing rules apply too.
class TPWBitmap : public TPWBaseBitmap {
public:
  /// An empty bitmap: 0 x 0, pwNull, location pwFile (chosen by size at allocation), origin
  /// pwboBOTTOMLEFT, MinFileSize from the DefMinFileSize setting (or the physical memory / 1.1).
  TPWBitmap();
  /// A bitmap allocated as Allocate does (an allocation failure leaves it empty); not Modified.
  ///@{
  TPWBitmap(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat, double FillValue = -1,
            int Alpha = 255);
  TPWBitmap(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat, int FillValue,
            int Alpha = 255)
      : TPWBitmap(ImageWidth, ImageHeight, ImagePixelFormat, static_cast<double>(FillValue), Alpha) {}
  TPWBitmap(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha = 255);
  ///@}
  /// A deep copy of Image (as Assign); not Modified.
  explicit TPWBitmap(TPWBitmap* Image);
  /// A copy of a platform bitmap's pixels (as Assign); not Modified.
  explicit TPWBitmap(TBitmap* Image);
  /// A new alpha-channel bitmap: pw8g, every pixel 255 (opaque), in ImageLocation (pwTBitmap
  /// gives pwMemory). The caller frees it.
  static TPWBitmap* CreateAsAlphaChannel(int ImageWidth, int ImageHeight, TPWLocation ImageLocation);
  /// Frees the anti-aliasing canvas, the image, the alpha channel and the parameters (the
  /// temporary file vanishes).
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
  /// Allocate with an integer fill value.
  bool Allocate(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat, int FillValue,
                int Alpha = 255) {
    return Allocate(ImageWidth, ImageHeight, ImagePixelFormat, static_cast<double>(FillValue), Alpha);
  }
  void Assign(TObject* Source) override;
  void AssignImage(TPWBaseBitmap* Source) override;
  void CopyPaletteTo(TPWBaseBitmap* Dest) override;

  // --- geometry, format, storage ---
  /// Number of channels of the format (0 for pwNull).
  int ChannelCount() const { return fChannelCount; }
  /// Converts the pixels to Value (palette built for pw8p, threshold or the dither method for
  /// pw1g, the display window applied and then spent for gray sources). Formats other than
  /// pw32RGB move the alpha into the alpha channel first. An unknown value or the current format
  /// does nothing. The image is unchanged when the conversion fails halfway; when no storage can
  /// be had the pixels are dropped. In pwTBitmap storage the platform converts.
  void SetPixelFormat(TPWPixelFormat Value);
  /// Row alignment in bits (32 by default). Writing a positive multiple of 8 moves the pixels
  /// into re-aligned rows (other values are ignored); pwTBitmap storage keeps the platform's rows.
  ///@{
  int BitAlignment() const { return fBitAlignment; }
  void SetBitAlignment(int Value);
  ///@}
  /// Storage location. Writing moves the pixels, palette and alpha channel into the new storage;
  /// the size rule still applies, so pwFile ends in pwMemory for an image up to MinFileSize. A
  /// format the platform bitmap cannot hold (pw32f, pwCMYK, pw48RGB, pwCIELab) loses the image
  /// when moved to pwTBitmap.
  ///@{
  TPWLocation Location() const { return fLocation; }
  void SetLocation(TPWLocation Value);
  ///@}
  /// Row order of the storage (pwboBOTTOMLEFT by default). Writing it does not move pixels: it
  /// changes which stored row GetScanline gives for a row number.
  ///@{
  TPWBitmapOrigin Origin() const { return fOrigin; }
  void SetOrigin(TPWBitmapOrigin Value) { fOrigin = Value; }
  ///@}
  /// Whether every byte of every row is 255 (fully white or opaque), as last computed by Fill or
  /// CalcFull or set here; allocation clears it.
  ///@{
  bool Full() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }
  ///@}
  /// Size in bytes above which storage goes to a temporary file (used at the next allocation).
  ///@{
  int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(int64_t Value) { fMinFileSize = Value; }
  ///@}
  /// Allocator of memory storage (pwmaAuto by default); writing it frees the image first.
  ///@{
  TPWMemoryAllocator MemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TPWMemoryAllocator Value);
  ///@}
  /// Method used when reducing to pw1g (pwThreshold by default).
  ///@{
  TPWDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TPWDitherMethod Value) { fDefaultDitherMethod = Value; }
  ///@}
  /// Whether this bitmap is itself an alpha channel (it never has one of its own).
  bool IsAlpha() const { return fIsAlpha; }
  /// Whether memory storage is split into fragments (no contiguous block could be had).
  bool IsFragmented() const { return fFragmentsCount > 0; }
  /// Number of memory fragments (0: contiguous or not in memory).
  int FragmentsCount() const { return fFragmentsCount; }
  /// First byte of memory fragment Index (rows in top-to-bottom storage order, RowLen bytes
  /// each); nullptr for an index that is not a fragment.
  uint8_t* Fragment(int Index) const {
    return Index >= 0 && Index < fFragmentsCount ? fFragments[static_cast<size_t>(Index)] : nullptr;
  }
  /// Name of the temporary file while the location is pwFile (empty otherwise).
  std::string TempFileName() const;

  /// Releases all storage: 0 x 0, palette and colour profile emptied, Full cleared; FreeAlpha
  /// frees the alpha channel too. The format and the attributes stay. Never raises (rows that
  /// cannot be written back are dropped).
  void FreeImage(bool FreeAlpha);
  /// Sets Width and Height to 0.
  void Clear();
  /// Whether the bitmap has no pixels (width, height, row length or bit count 0). In pwTBitmap
  /// storage the geometry is first read again from the platform bitmap.
  bool IsEmpty();
  /// Writes Value into every pixel: pw1g white for a nonzero value; pw8p, pw8g and pw16g the
  /// truncated level; pw32f the value itself; the colour formats Value as a platform colour
  /// converted to the format. Sets Full to whether every byte is 255. Does not call Changed.
  void Fill(double Value);

  // --- pixel access ---
  /// Address of SegWidth pixels of row Row from column Col (0: left). In file storage only that
  /// part is mapped, valid until the next GetScanline or GetSegment; nullptr without pixels.
  uint8_t* GetSegment(int Row, int Col, int SegWidth);
  /// Address of row Row that stays valid while other rows are fetched: in file storage a buffer
  /// of its own, written back (with pwdWrite) by FreeRow; elsewhere GetScanline.
  uint8_t* GetRow(int Row);
  /// Writes back and releases the buffer GetRow gave for Row (file storage; nothing otherwise).
  void FreeRow(int Row);
  /// First byte of contiguous memory storage (64-byte aligned; bottom row first for
  /// pwboBOTTOMLEFT); nullptr in other storage or when fragmented.
  void* Memory() { return fMemory; }
  /// Every row byte is 255 (rows measured at 8-bit alignment); recomputes and stores Full.
  bool CalcFull();

  // --- copying ---
  /// Makes this bitmap a deep copy of Source, a TPWBitmap or a platform bitmap: geometry,
  /// format, alignment, origin, pixels, alpha channel (or none), palette, dither method,
  /// display window, channel offsets, contrast, colour profile and colour map, and with
  /// AssignParams the parameters. The location stays this bitmap's (by the size rule). Nothing
  /// happens for a missing Source or this bitmap itself; when no storage can be had the bitmap
  /// ends empty. Raises EPWException "Invalid Source" for any other kind of object.
  void AssignEx(TObject* Source, bool AssignParams);
  /// Moves the image into Target (which frees its own first): storage, geometry, palette, alpha
  /// channel, location, origin, allocator, alignment, dither method, colour profile, the
  /// change and progress events and the modified flag. This bitmap is left empty (0 x 0,
  /// pwNull). Nothing happens for a missing Target or this bitmap itself. Does not copy pixels.
  void SwitchTo(TPWBitmap* Target);

  // --- alpha channel ---
  /// The alpha channel, created fully opaque at the bitmap's size when there is none (alpha in
  /// pw32RGB pixels moves into it first). nullptr for a bitmap that is itself an alpha channel.
  TPWBitmap* AlphaChannel();
  /// The alpha channel, or nullptr when there is none (never creates one).
  TPWBitmap* AlphaChannelOpt() { return fAlphaChannel.get(); }
  /// Whether an alpha channel exists. With Validate, a channel that is fully opaque is freed
  /// first.
  bool HasAlphaChannel(bool Validate = false);
  /// Frees the alpha channel. With Merge, a pw24RGB image is first blended over BackgroundColor
  /// by its alpha. Nothing for a bitmap without one; calls Changed otherwise.
  void RemoveAlphaChannel(bool Merge = false, TColor BackgroundColor = clWhite);
  /// Where the alpha lives. Writing iaRGBA converts the image to pw32RGB and moves the alpha
  /// channel into the fourth bytes (an opaque channel: just freed); writing iaAlphaChannel moves
  /// the fourth bytes into a separate channel. Reads iaAlphaChannel for any format but pw32RGB.
  ///@{
  TPWAlphaLocation AlphaLocation();
  void SetAlphaLocation(TPWAlphaLocation Value);
  ///@}

  // --- change notification ---
  /// Sets Modified and ModifiedUpdateLayer, then fires OnChanged with this bitmap. Every change
  /// of pixels or geometry ends with it; drawing on Canvas does not, the caller calls it.
  void Changed();
  /// Whether the image changed since the flag was last cleared. Writing true calls Changed,
  /// false only clears the flag.
  ///@{
  bool Modified() const { return fModified; }
  void SetModified(bool Value);
  ///@}
  /// Set by Changed: tells a view layer that shows this bitmap to refresh its cache; the layer
  /// clears it.
  ///@{
  bool ModifiedUpdateLayer() const { return fModified_UpdateLayer; }
  void SetModifiedUpdateLayer(bool v) { fModified_UpdateLayer = v; }
  ///@}
  /// Fired by Changed, on the thread that changed the bitmap.
  TNotifyEvent OnChanged;
  /// Progress of long operations (resampling), on the thread doing the work (a resampling pool
  /// thread included).
  TPWProgressEvent OnProgress;
  /// Tells the owning view to update for aUpdateReason (nothing without an owner); an exception
  /// from the view does not break the change that asked for the update: its reason is kept as
  /// LastError.
  void UpdateOwner(TPWUpdateReason aUpdateReason);
  /// Why the last failure that the bitmap carried on past happened: an owner's update that
  /// raised, file rows that could not be written back when their storage went, a platform bitmap
  /// that could not be created or resized. Empty while none failed; kept until the next one.
  const std::string& LastError() const { return fLastError; }
  /// The component that owns this bitmap (the single-image view that created it; nullptr: none).
  ///@{
  IPWBitmapOwner* Owner() const { return fOwner; }
  void SetOwner(IPWBitmapOwner* Value) { fOwner = Value; }  // only the owning view calls this
  ///@}

  // --- attributes ---
  /// Name of the file the image came from.
  ///@{
  const std::string& Filename() const { return fFilename; }
  void SetFilename(const std::string& v) { fFilename = v; }
  ///@}
  /// File type code of that file (TIOFileType; 0: none).
  ///@{
  int32_t FileType() const { return fFileType; }
  void SetFileType(int32_t v) { fFileType = v; }
  ///@}
  /// Lower end of the display window for gray formats (both ends 0: no window).
  ///@{
  double BlackValue() const { return fBlackValue; }
  void SetBlackValue(double v) { fBlackValue = v; }
  ///@}
  /// Upper end of the display window for gray formats (both ends 0: no window).
  ///@{
  double WhiteValue() const { return fWhiteValue; }
  void SetWhiteValue(double v) { fWhiteValue = v; }
  ///@}
  /// Offset of channel i (0 to 2) applied when rendering, while EnableChannelOffset is set.
  ///@{
  int ChannelOffset(int i) const { return fChannelOffset[i]; }
  void SetChannelOffset(int i, int v) { fChannelOffset[i] = v; }
  ///@}
  /// Whether the channel offsets apply when rendering.
  ///@{
  bool EnableChannelOffset() const { return fEnableChannelOffset; }
  void SetEnableChannelOffset(bool v) { fEnableChannelOffset = v; }
  ///@}
  /// Contrast applied when rendering (0: none).
  ///@{
  int Contrast() const { return fContrast; }
  void SetContrast(int v) { fContrast = v; }
  ///@}
  /// Colour lookup applied when rendering (empty: none).
  ///@{
  const TPWArrayOfTRGB& ColorMap() const { return fColorMap; }
  void SetColorMap(const TPWArrayOfTRGB& v) { fColorMap = v; }
  ///@}
  /// Alpha used when drawing on the canvas (-1: none, the default).
  ///@{
  int CanvasCurrentAlpha() const { return fCanvasCurrentAlpha; }
  void SetCanvasCurrentAlpha(int v) { fCanvasCurrentAlpha = v; }
  ///@}
  /// Fast-loading hint for the file reader.
  ///@{
  bool WicFastLoading() const { return fWicFastLoading; }
  void SetWicFastLoading(bool v) { fWicFastLoading = v; }
  ///@}
  /// ICC profile bytes of the pixels (empty: none) and the profile used when rendering.
  ///@{
  const std::vector<uint8_t>& ColorProfile() const { return fColorProfile; }
  void SetColorProfile(const std::vector<uint8_t>& v) { fColorProfile = v; }
  ///@}

  // --- per-image parameters ---
  /// The bitmap's own load parameters, created on first use through the I/O link. Raises
  /// EPWException when they do not exist yet and the bitmap has no I/O link to make them with.
  TIOParams* Params();
  /// Whether the parameters exist. Writing true creates them (raising as Params does), false
  /// frees them.
  ///@{
  bool ParamsEnabled() const { return fIOParams != nullptr; }
  void SetParamsEnabled(bool Value);
  ///@}
  /// The link to the file-input layer that makes the parameters and converts CMYK through a
  /// colour profile (nullptr: none; parameters cannot be made and CMYK converts by the ink
  /// formula). Not owned. Parameters that exist stay with the link that made them.
  ///@{
  IPWBitmapIOLink* IOLink() const { return fIOLink; }
  void SetIOLink(IPWBitmapIOLink* Value) { fIOLink = Value; }
  ///@}

  // --- platform bitmap location and canvases (pw_bitmap_tbitmap.cpp) ---
  /// The platform canvas over the pixels. Moves the bitmap into pwTBitmap storage first (a
  /// pwNull bitmap becomes pw24RGB) and sets the canvas transform for the origin; the bitmap
  /// stays there. nullptr when there is no platform bitmap. Drawing does not call Changed.
  TCanvas* Canvas();
  /// The platform bitmap holding the pixels: moves the bitmap into pwTBitmap storage and
  /// creates one when there is none. Writing wraps Value without copying (EncapsulateTBitmap;
  /// it is never freed by this bitmap); nullptr frees the image.
  ///@{
  TBitmap* VclBitmap();
  void SetVclBitmap(TBitmap* Value);
  ///@}
  /// Wraps obj without copying: geometry and format from obj (1 bit pw1g, 8 bits pw8p with its
  /// colour table as palette, 24 bits pw24RGB, 32 bits pw32RGB; other depths are made 24-bit),
  /// location pwTBitmap; obj stays its owner's. DoFreeImage frees the current image first.
  /// Nothing for a missing obj.
  void EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage);
  /// Reads geometry, format and palette again after the platform bitmap was changed directly.
  void UpdateFromTBitmap();
  /// Whether the platform bitmap belongs to someone else: it is then kept when the image is
  /// reallocated and never freed by this bitmap (EncapsulateTBitmap sets this). A view that
  /// hands its bitmap's platform bitmap out sets it so that the pointer it gave stays valid;
  /// clearing it gives the platform bitmap back to this bitmap, which frees it with the image.
  ///@{
  bool TBitmapEncapsulated() const { return fEncapsulatedFromTBitmap; }
  void SetTBitmapEncapsulated(bool Value) { fEncapsulatedFromTBitmap = Value; }
  ///@}
  /// Sets the canvas transform for the origin (pwboTOPLEFT flips it) and calls Changed when it
  /// changes anything; nothing without a platform bitmap.
  void AdjustCanvasOrientation();
  /// The anti-aliasing canvas over Canvas, created on first use and owned by the bitmap; freed
  /// whenever the storage is rebuilt or freed. nullptr when there is no canvas. Raises what
  /// the TPWCanvas constructor raises.
  TPWCanvas* PWCanvas();
  /// Frees the anti-aliasing canvas (its OnDestroy fires).
  void FreePWCanvas();

  // --- resampling (pw_resample.cpp) ---
  /// Resamples to NewWidth x NewHeight with FilterType (ResampleBitmap), then calls Changed.
  /// A size of -1 follows the other one proportionally, 0 keeps the current one, another
  /// negative size stands for its absolute value; both below 0 keep the size.
  /// MaintainAspectRatio (both sizes given) fits the image into the box; ShrinkOnly resamples
  /// only when both sizes get smaller. Nothing for an empty bitmap.
  /// Raises what ResampleBitmap raises.
  void Resample(int NewWidth, int NewHeight, TResampleFilter FilterType = rfFastLinear,
                bool MaintainAspectRatio = false, bool ShrinkOnly = false);
  /// Resamples to ScaleBy times the size (rounded). Nothing for 0 or a value that is not finite.
  void Resample(double ScaleBy, TResampleFilter FilterType = rfFastLinear);

  // --- geometry operations (pw_bitmap_ops.cpp) ---
  /// Grows or shrinks the canvas to NewWidth x NewHeight, placing the old image by the alignments
  /// (TPWHAlign / TPWVAlign values), new pixels filled with BackgroundValue in every channel and
  /// new alpha with FillAlpha. Raises EPWException "Invalid size" for a negative size.
  void Resize(int NewWidth, int NewHeight, double BackgroundValue, int FillAlpha,
              int HorizAlign, int VertAlign);
  /// Copies the inclusive rectangle (x1, y1)-(x2, y2) aside, fills it with BackgroundValue when
  /// FillSource is set, then puts the saved block back with its top-left corner at (DstX, DstY),
  /// clipped to the bitmap.
  void MoveRegion(int x1, int y1, int x2, int y2, int DstX, int DstY, double BackgroundValue,
                  bool FillSource = true);

  // --- pixels owned elsewhere, rectangles (pw_bitmap_ops.cpp) ---
  /// Wraps rows that someone else owns without copying them: ImageWidth x ImageHeight pixels of
  /// ImagePixelFormat, contiguous from Bits, each row PWRowLen(ImageWidth, bits, 32) bytes,
  /// the bottom row first for pwboBOTTOMLEFT and the top row first for pwboTOPLEFT. The current
  /// image and alpha channel are freed first; the location becomes pwMemory. The bitmap never
  /// frees Bits; the caller keeps them valid until the bitmap's storage is freed or rebuilt (a
  /// resize or format change copies the pixels into storage of its own). A pw8p image gets an
  /// empty palette to fill with SetPalette. Does not call Changed. Nothing for a null Bits, a
  /// size below 1 or pwNull (the bitmap is then empty).
  void EncapsulateMemory(uint8_t* Bits, int ImageWidth, int ImageHeight,
                         TPWPixelFormat ImagePixelFormat, TPWBitmapOrigin RowOrigin);
  /// Makes rows owned by someone else this bitmap's alpha channel, as EncapsulateMemory does:
  /// pw8g at the bitmap's width and height, row order RowOrigin, Full cleared. Any alpha
  /// channel held before is freed and the alpha lives in the channel (iaAlphaChannel). Nothing
  /// for a bitmap that is itself an alpha channel, an empty bitmap or a null Bits.
  void EncapsulateAlphaMemory(uint8_t* Bits, TPWBitmapOrigin RowOrigin);
  /// Makes this bitmap a copy of the Width x Height rectangle of Source whose top-left pixel is
  /// (X, Y), clipped to Source: the format, the pixels, the palette and, when Source has one,
  /// the alpha channel (with its Full flag). Other attributes stay this bitmap's; the storage
  /// follows this bitmap's location rule. False (the bitmap empty) when the clipped rectangle is
  /// empty or no storage can be had. Calls Changed.
  bool AssignRect(TPWBitmap* Source, int X, int Y, int Width, int Height);

  // --- rebuilding storage in two steps ---
  /// Storage for W x H pixels of Format in rows aligned to Alignment bits, built beside this
  /// bitmap's own (same location rule, threshold, allocator, origin and dither method). Fill
  /// writes its rows while this bitmap's pixels are still in place. nullptr when no storage of
  /// any kind can be had; throws what the storage or Fill throws. This bitmap is unchanged either
  /// way, so a rebuild that fails halfway loses nothing. Put the result in place with
  /// AdoptStorage.
  std::unique_ptr<TPWBitmap> BuildStorage(int W, int H, TPWPixelFormat Format, int Alignment,
                                          const std::function<void(TPWBitmap& Fresh)>& Fill);
  /// Takes over Fresh's storage and geometry (and its palette when the format changes); Fresh is
  /// left with the old storage to free. Everything else stays: alpha channel, colour profile,
  /// events, parameters. Does not fail; does not call Changed.
  void AdoptStorage(TPWBitmap& Fresh);

private:
  friend struct TPWBitmapAccess;  // the bitmap library's own free functions (pw_bitmap_internal.h)

  bool AllocateStorage();          // the storage allocation of Allocate/AssignEx
  bool AllocateTBitmapStorage();   // its pwTBitmap branch
  void RebuildBitmapScanlines();
  void FreeTBitmap();
  void UnmapAllRows();
  void ReleaseWorkingMap();  // the one row (or segment) of file storage mapped for GetScanline
  void CopyAttributesFrom(TPWBitmap* Source, bool AssignParams);
  void SetGeometry(int W, int H, TPWPixelFormat F);  // stores and recomputes bit count, row len
  bool HasStorage() const;         // pixels exist in some location
  // Copies min(rows) rows of min(row length) bytes from Source's top-left into Dest.
  static void CopyRows(TPWBitmap* Source, TPWBitmap* Dest);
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
  // A rebuild for which no storage could be had: as with Allocate, the pixels go; palette,
  // colour profile and alpha channel stay.
  void DropPixels();
  TPWBitmap* NewAlphaBitmap() const;         // empty alpha bitmap meant for this image
  void EnsureAlphaChannel();
  void CopyAlphaBytes(bool ToPixels);        // separate channel <-> fourth bytes of pw32RGB
  void KeepCaughtFailure();                  // in a handler: the caught reason becomes LastError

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
  IPWBitmapIOLink* fIOLink = nullptr;       // not owned
  IPWBitmapIOLink* fParamsLink = nullptr;   // the link that made fIOParams
  TPWAlphaLocation fAlphaLocation = iaAlphaChannel;
  bool fModified_UpdateLayer = false;
  bool fMemoryFromSystem = false;  // which allocator produced fRealMemory
  std::string fLastError;          // see LastError
};

/// Sets a bitmap's data access for a scope and restores the previous mode when the scope ends,
/// however it ends (a read-only source is never written back from file storage).
class TPWAccessGuard {
public:
  /// Sets Bitmap's access to Access until the guard goes.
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

/// Row length in bytes for a width, bit count and alignment in bits (0 for a width or bit count
/// below 1 or an alignment below 8).
int64_t PWRowLen(int Width, int BitCount, int BitAlignment = 32);

/// Converts Count pixels between two formats with the process-wide gray coefficients, threshold
/// reduction to pw1g and no display window. A pw8p source reads SourcePalette (256 entries; black
/// without one); a pw8p destination gets indexes into the uniform 3-3-2 colour cube. Whole images
/// convert through SetPixelFormat, which also builds a fitting palette. A pwCMYK source goes
/// through Link's colour profile when UseCMYKProfile is on and Link gives one (the ink formula
/// otherwise).
void PWConvertRow(const uint8_t* Source, TPWPixelFormat SourceFormat, uint8_t* Dest,
                  TPWPixelFormat DestFormat, int Count, const TRGB* SourcePalette = nullptr,
                  IPWBitmapIOLink* Link = nullptr);
