/// \file
/// The file input's process-wide settings: the load parameters' enumerations and defaults, the
/// engines, resolutions and colour management that every reader consults. A part of the one
/// settings object (PWGlobalSettings), read without locks like the rest of it.
#pragma once

#include <cstdint>
#include <string>

#include "bitmap/pw_settings.h"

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

/// The file input's settings (PWIOSettings gives the one object). Set them before starting
/// threads that load images, as every process-wide setting.
class TPWIOSettings : public TPWSettingsPart {
public:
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
};

/// The file input's settings, a part of PWGlobalSettings(); made with their start values on the
/// first call (thread-safe), never destroyed.
TPWIOSettings& PWIOSettings();
