/// \file
/// TPWGlobalSettings: the process-wide settings object, created before the first library use
/// and read without locks. Each field starts at the value the library documents for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"

// Load-parameter enumerations shared by the settings and TIOParams (io/pw_ioparams.h); they
// live here because the process-wide defaults below hold values of them.
/// The reduction at which the JPEG reader decodes (TIOParams::JPEG_Scale).
enum TIOJPEGScale : uint8_t {
  ioJPEG_AUTOCALC = 0,  ///< the largest reduction that still covers the load-to size
  ioJPEG_FULLSIZE = 1,  ///< full size
  ioJPEG_HALF = 2,  ///< 1/2
  ioJPEG_QUARTER = 3,  ///< 1/4
  ioJPEG_EIGHTH = 4,  ///< 1/8
};
/// The JPEG decoder's inverse DCT: ioJPEG_ISLOW accurate integer, ioJPEG_IFAST fast integer,
/// ioJPEG_FLOAT floating point.
enum TIOJPEGDctMethod : uint8_t { ioJPEG_ISLOW = 0, ioJPEG_IFAST = 1, ioJPEG_FLOAT = 2 };
/// How a camera RAW file's embedded JPEG is loaded: as the reader's default (pwrlDefault),
/// scaled to the wanted size (pwrlScaled, what OptimizeLoadingParams asks for) or through the
/// platform's imaging component (pwrlWIC).
enum TPWRAWEmbeddedJpegLoading : uint8_t { pwrlDefault = 0, pwrlScaled = 1, pwrlWIC = 2 };
/// Which decoder runs a format's reads (the JPEG reader resolves it once per setting value).
enum TPWImagingEngine : uint8_t {
  pwenAuto = 0,  ///< the best engine present (the optional engine library, else native, else WIC)
  pwenNative = 1,  ///< the built-in decoder (counts as pwenAuto when there is none)
  pwenDLL = 2,  ///< the optional engine library, loaded on demand
  pwenWIC = 3,  ///< the platform's imaging component
  pwenLegacy = 4,  ///< counts as pwenAuto
  pwenNone = 5,  ///< no engine: reads of the format fail
};
/// What an EXIF interoperability index "R03" (Adobe RGB) does to a JPEG read.
enum TPWInteroperabilityIndexUsage : uint8_t {
  pwiiIgnore = 0,  ///< nothing
  pwiiApplyOnly = 1,  ///< without an embedded profile, take Adobe RGB (1998) as the input one
  pwiiApplyAndReset = 2,  ///< as pwiiApplyOnly, and clear the index and version once applied
};

/// Process-wide defaults that TIOParams::SetDefaultParams and OptimizeLoadingParams copy.
struct TIOParamDefaults {
  bool EnableAdjustOrientation = false;  ///< turn images upright by their EXIF orientation
  TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;  ///< JPEG decoding reduction
  TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;  ///< JPEG inverse DCT
  int JPEG_Quality = 80;  ///< quality of JPEG saving, 1 to 100
  int RAW_EmbeddedJpegMinWidth = 800;  ///< smallest embedded JPEG width a RAW read takes
  int RAW_EmbeddedJpegMinHeight = 800;  ///< smallest embedded JPEG height a RAW read takes
  TPWRAWEmbeddedJpegLoading RAW_EmbeddedJpegLoading = pwrlDefault;  ///< how the embedded JPEG loads
  bool RAW_HalfSize = false;  ///< decode RAW images at half size
  bool RAW_GetEmbeddedJpeg = false;  ///< read a RAW file's embedded JPEG instead of its raw data
};

/// What the auto-scaling setting of the views does with the control's DPI: pwdsEnabled scales by
/// it, pwdsDisabled ignores it.
enum TPWAutoScale : uint8_t { pwdsDisabled = 0, pwdsEnabled = 1 };

/// Keyboard commands of the multi-image view, indexes of TPWGlobalSettings::KeyboardShortcuts.
enum TPWKeyboardShortcut : uint8_t {
  pwksSelectAll,
  pwksZoomIn,
  pwksZoomOut,
  pwksResetZoom,
  pwksRename,
  pwksCount
};
/// One key per multi-image view command, indexed by TPWKeyboardShortcut.
using TPWKeyboardShortcuts = std::array<TShortCut, pwksCount>;

/// Base of parts owned by the settings object whose types live in higher subsystems (the
/// format registry), so the settings can free them without knowing them.
class TPWSettingsPart {
public:
  virtual ~TPWSettingsPart() = default;
};

/// The process-wide settings every subsystem reads (PWGlobalSettings gives the one object).
///
/// Thread rules: fields are plain values read without locks from any thread, so a program sets
/// them before it starts threads that use the library (or while none runs). CoresCount may be
/// called from any thread.
class TPWGlobalSettings {
public:
  TPWGlobalSettings(const TPWGlobalSettings&) = delete;
  TPWGlobalSettings& operator=(const TPWGlobalSettings&) = delete;
  TPWGlobalSettings();
  ~TPWGlobalSettings();

  // ---- bitmap storage ----
  int64_t DefMinFileSize = -1;      ///< bytes above which a bitmap goes to disk; <0: from RAM size
  bool AutoLocateOnDisk = true;      ///< large bitmaps may live in a temporary file
  bool AutoFragmentBitmap = true;    ///< large bitmaps may be split into row fragments
  std::string TempPath;              ///< folder of temporary files; empty: the system's
  bool UseDefaultFileExists = false; ///< FileExistsStrict asks the platform's plain exists test
  int RedToGrayCoef = 21;            ///< percent weight of red in the gray conversion
  int GreenToGrayCoef = 71;          ///< percent weight of green in the gray conversion
  int BlueToGrayCoef = 8;            ///< percent weight of blue in the gray conversion
  bool UseCMYKProfile = true;        ///< CMYK to RGB through the built-in profile when usable

  // ---- resampling ----
  /// The filter that stands in for an unknown filter value, and for bilinear and bicubic on pixel
  /// formats without routines of their own.
  TResampleFilter DefaultResampleFilter = rfFastLinear;
  int ImageProcMaxThreads = 4;          ///< bands of a threaded resampling pass, at most
  int ImageProcThreadsMinSize = 65536;  ///< pixels below which resampling stays on one thread
  int DefaultCoresCount = -1;  ///< computed on first use by CoresCount()
  /// The number of physical processor cores (1 when the system cannot tell), computed on the
  /// first call and kept in DefaultCoresCount; a value >= 0 set there is returned as it is.
  int CoresCount();
  /// Decode threads of a folder's thumbnails (TPWThumbnailPipeline): the folder and flash
  /// workers and `pixwell thumbs` decode this many files at once on the process's thread pool
  /// (at most its thread count). 1: every file on the worker's own thread, one after the other.
  /// Start value: the number of logical processors.
  int ThumbnailDecodeThreads = 1;

  // ---- canvas ----
  bool UseGDIPlus = true;  ///< the anti-aliasing canvas may use the smooth painter

  // ---- I/O ----
  int DefaultDpiX = 300;     ///< horizontal resolution of images that store none (or below 2)
  int DefaultDpiY = 300;     ///< vertical resolution of images that store none (or below 2)
  int ThumbnailSize = 250;   ///< largest display size that asks layer files for their thumbnail
  bool EnableCMS = false;    ///< apply embedded ICC profiles while reading
  TIOParamDefaults IOParamDefaults;  ///< defaults of the load parameters
  TPWImagingEngine JPEGEngine = pwenAuto;  ///< resolved once per value by the JPEG reader
  /// What an EXIF interoperability index "R03" does to a JPEG read.
  TPWInteroperabilityIndexUsage EXIFInteroperabilityIndexUsage = pwiiApplyAndReset;
  TPWImagingEngine WebPEngine = pwenAuto;  ///< resolved afresh by content detection
  TPWImagingEngine PDFEngine = pwenAuto;   ///< no PDF engine is built in: resolves to pwenNone
  /// Extra masks ("*.xyz;*.abc") read by the imaging component as file type 99; "-" also keeps
  /// content detection from asking the imaging component. Empty: no extra extensions.
  std::string WICFileTypes;
  TColor EMFBackground = clWhite;  ///< background of metafiles drawn into a bitmap
  /// The format registry; io/pw_registry.cpp creates it on the first lookup and it lives as
  /// long as this object.
  std::unique_ptr<TPWSettingsPart> FileFormats;

  // ---- views ----
  TPWAutoScale AutoScale = pwdsEnabled;  ///< scale cells and captions with the control's DPI
  int ProcessingDelayInterval = 500;     ///< ms; re-layout after a DPI change waits twice this
  bool UseEXIFDateTime = false;          ///< take an entry's creation date from EXIF when known
  /// The key of each multi-image view command, indexed by TPWKeyboardShortcut (0: none).
  TPWKeyboardShortcuts KeyboardShortcuts = {
      scCtrl | 'A',   // pwksSelectAll
      scCtrl | 0xBB,  // pwksZoomIn (the plus key)
      scCtrl | 0xBD,  // pwksZoomOut (the minus key)
      scCtrl | '0',   // pwksResetZoom
      0x71,           // pwksRename (F2)
  };
};

/// The one settings object; created on first call, thread-safe initialisation. It is never
/// destroyed, so threads still running at exit may read it.
TPWGlobalSettings& PWGlobalSettings();
