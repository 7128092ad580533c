// TPWGlobalSettings: the process-wide settings object, created before the first library use
// and read without locks. Each field starts at the value the library documents for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"

// Load-parameter enumerations shared by the settings and TIOParams (io/pw_ioparams.h); they
// live here because the process-wide defaults below hold values of them.
enum TIOJPEGScale : uint8_t {
  ioJPEG_AUTOCALC = 0,
  ioJPEG_FULLSIZE = 1,
  ioJPEG_HALF = 2,
  ioJPEG_QUARTER = 3,
  ioJPEG_EIGHTH = 4,
};
enum TIOJPEGDctMethod : uint8_t { ioJPEG_ISLOW = 0, ioJPEG_IFAST = 1, ioJPEG_FLOAT = 2 };
enum TPWRAWEmbeddedJpegLoading : uint8_t { pwrlDefault = 0, pwrlScaled = 1, pwrlWIC = 2 };
// Which decoder runs a format's reads (the JPEG reader resolves it once per setting value).
enum TPWImagingEngine : uint8_t {
  pwenAuto = 0,
  pwenNative = 1,
  pwenDLL = 2,
  pwenWIC = 3,
  pwenLegacy = 4,
  pwenNone = 5,
};
// What an EXIF interoperability index "R03" (Adobe RGB) does to a JPEG read.
enum TPWInteroperabilityIndexUsage : uint8_t {
  pwiiIgnore = 0,
  pwiiApplyOnly = 1,
  pwiiApplyAndReset = 2,
};

// Process-wide defaults that TIOParams::SetDefaultParams and OptimizeLoadingParams copy.
struct TIOParamDefaults {
  bool EnableAdjustOrientation = false;
  TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
  TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
  int JPEG_Quality = 80;
  int RAW_EmbeddedJpegMinWidth = 800;
  int RAW_EmbeddedJpegMinHeight = 800;
  TPWRAWEmbeddedJpegLoading RAW_EmbeddedJpegLoading = pwrlDefault;
  bool RAW_HalfSize = false;
  bool RAW_GetEmbeddedJpeg = false;
};

// What the auto-scaling setting of the views does with the control's DPI.
enum TPWAutoScale : uint8_t { pwdsDisabled = 0, pwdsEnabled = 1 };

// Keyboard commands of the multi-image view, indexes of TPWGlobalSettings::KeyboardShortcuts.
enum TPWKeyboardShortcut : uint8_t {
  pwksSelectAll,
  pwksZoomIn,
  pwksZoomOut,
  pwksResetZoom,
  pwksRename,
  pwksCount
};
using TPWKeyboardShortcuts = std::array<TShortCut, pwksCount>;

// Base of parts owned by the settings object whose types live in higher subsystems (the
// format registry), so the settings can free them without knowing them.
class TPWSettingsPart {
public:
  virtual ~TPWSettingsPart() = default;
};

class TPWGlobalSettings {
public:
  TPWGlobalSettings(const TPWGlobalSettings&) = delete;
  TPWGlobalSettings& operator=(const TPWGlobalSettings&) = delete;
  TPWGlobalSettings();
  ~TPWGlobalSettings();

  // ---- bitmap storage ----
  int64_t DefMinFileSize = -1;      // bytes above which a bitmap goes to disk; <0: from RAM size
  bool AutoLocateOnDisk = true;      // large bitmaps may live in a temporary file
  bool AutoFragmentBitmap = true;    // large bitmaps may be split into row fragments
  std::string TempPath;              // folder of temporary files; empty: the system's
  bool UseDefaultFileExists = false; // FileExistsStrict asks the platform's plain exists test
  int RedToGrayCoef = 21;            // percent weights of the gray conversion
  int GreenToGrayCoef = 71;
  int BlueToGrayCoef = 8;
  bool UseCMYKProfile = true;        // CMYK to RGB through the built-in profile when usable

  // ---- resampling ----
  TResampleFilter DefaultResampleFilter = rfFastLinear;
  int ImageProcMaxThreads = 4;          // bands of a threaded resampling pass, at most
  int ImageProcThreadsMinSize = 65536;  // pixels below which resampling stays on one thread
  int DefaultCoresCount = -1;  // computed on first use by CoresCount()
  int CoresCount();
  // Decode threads of a folder's thumbnails (TPWThumbnailPipeline): the folder and flash
  // workers and `pixwell thumbs` decode this many files at once on the process's thread pool
  // (at most its thread count). 1: every file on the worker's own thread, one after the other.
  // Start value: the number of logical processors.
  int ThumbnailDecodeThreads = 1;

  // ---- canvas ----
  bool UseGDIPlus = true;  // the anti-aliasing canvas may use the smooth painter

  // ---- I/O ----
  int DefaultDpiX = 300;     // resolution of images that store none (or below 2)
  int DefaultDpiY = 300;
  int ThumbnailSize = 250;   // largest display size that asks layer files for their thumbnail
  bool EnableCMS = false;    // apply embedded ICC profiles while reading
  TIOParamDefaults IOParamDefaults;
  TPWImagingEngine JPEGEngine = pwenAuto;  // resolved once per value by the JPEG reader
  TPWInteroperabilityIndexUsage EXIFInteroperabilityIndexUsage = pwiiApplyAndReset;
  TPWImagingEngine WebPEngine = pwenAuto;  // resolved afresh by content detection
  TPWImagingEngine PDFEngine = pwenAuto;   // no PDF engine is built in: resolves to pwenNone
  // Extra masks ("*.xyz;*.abc") read by the imaging component as file type 99; "-" also keeps
  // content detection from asking the imaging component. Empty: no extra extensions.
  std::string WICFileTypes;
  TColor EMFBackground = clWhite;  // background of metafiles drawn into a bitmap
  // The format registry; io/pw_registry.cpp creates it on the first lookup and it lives as
  // long as this object.
  std::unique_ptr<TPWSettingsPart> FileFormats;

  // ---- views ----
  TPWAutoScale AutoScale = pwdsEnabled;  // scale cells and captions with the control's DPI
  int ProcessingDelayInterval = 500;     // ms; re-layout after a DPI change waits twice this
  bool UseEXIFDateTime = false;          // take an entry's creation date from EXIF when known
  TPWKeyboardShortcuts KeyboardShortcuts = {
      scCtrl | 'A',   // pwksSelectAll
      scCtrl | 0xBB,  // pwksZoomIn (the plus key)
      scCtrl | 0xBD,  // pwksZoomOut (the minus key)
      scCtrl | '0',   // pwksResetZoom
      0x71,           // pwksRename (F2)
  };
};

// The one settings object; created on first call, thread-safe initialisation.
TPWGlobalSettings& PWGlobalSettings();
