/// \file
/// The pixel formats of TPWBitmap and the one table that describes them.
///
/// Everything that is a fact about a format rather than code for it lives in the table: its
/// name, its size, its channels, how a sample is stored, what the channels mean, the value that
/// fills it white and whether the platform bitmap can hold it. Code that works differently per
/// format (conversion kernels, the renderer's fetchers, the resampler's routines) still switches
/// on the format, but reads these facts from here. A new format is a new enum value, a new row
/// here (the static_assert below refuses a table that does not cover the enum) and whatever
/// conversion it needs to and from pw24RGB.
#pragma once

#include <cstdint>

#include "platform/pw_graphics.h"  // TPixelFormat
#include "platform/pw_types.h"     // clWhite

/// Pixel format of a bitmap: the layout of one pixel in a row.
enum TPWPixelFormat : uint8_t {
  pwNull = 0,     ///< no format (an empty bitmap)
  pw1g = 1,       ///< 1 bit per pixel, black (0) and white (1), the leftmost pixel in the high bit
  pw8p = 2,       ///< 8-bit index into the 256-entry palette
  pw8g = 3,       ///< 8-bit gray
  pw16g = 4,      ///< 16-bit gray
  pw24RGB = 5,    ///< 24-bit colour, TRGB (blue, green, red)
  pw32f = 6,      ///< 32-bit float gray, 0 black to 1 white
  pwCMYK = 7,     ///< 32-bit CMYK, TCMYK
  pw48RGB = 8,    ///< 48-bit colour, TRGB48
  pwCIELab = 9,   ///< 24-bit CIE L*a*b*, TCIELab
  pw32RGB = 10,   ///< 32-bit colour, TRGBA (blue, green, red, and alpha or unused)
};
/// Number of TPWPixelFormat values.
constexpr int PWPixelFormatCount = 11;

/// How one sample (channel value) of a format is stored.
enum TPWSampleKind : uint8_t {
  pwskNone,     ///< no samples (pwNull)
  pwskBits,     ///< one bit a pixel, eight pixels a byte, the leftmost pixel in the high bit
  pwskIndex8,   ///< an 8-bit index into the palette
  pwskUInt8,    ///< unsigned 8-bit channels (pwCIELab: a* and b* signed)
  pwskUInt16,   ///< unsigned 16-bit channels in native byte order
  pwskFloat32,  ///< 32-bit float channels
};

/// What the channels of a format mean.
enum TPWColorModel : uint8_t {
  pwcmNone,     ///< no pixels (pwNull)
  pwcmGray,     ///< one gray level, 0 black
  pwcmPalette,  ///< a palette entry
  pwcmRGB,      ///< red, green and blue (pw32RGB: and alpha or unused)
  pwcmCMYK,     ///< inverted ink amounts
  pwcmLab,      ///< CIE L*a*b*
};

/// The facts of one pixel format.
struct TPWPixelFormatInfo {
  TPWPixelFormat Format;   ///< the format the row describes (its index in the table)
  const char* Name;        ///< the enum value's name, "pw24RGB"
  int BitCount;            ///< bits per pixel
  int ChannelCount;        ///< channels per pixel
  TPWSampleKind Sample;    ///< how a channel is stored
  TPWColorModel Model;     ///< what the channels mean
  /// The TPWBitmap::Fill value that makes a bitmap of the format white: the top level for gray
  /// formats (1, 255, 65535, 1.0), index 255 for pw8p, clWhite (a TColor) for the colour formats.
  double WhiteValue;
  /// The format a bitmap in the platform bitmap location (pwTBitmap) keeps it in: itself, pw8g
  /// for pw16g (the platform has no 16-bit gray), pwNull when the platform cannot hold it.
  TPWPixelFormat PlatformAs;
  /// The platform bitmap's storage format for PlatformAs (pfCustom when there is none).
  TPixelFormat PlatformFormat;

  /// Bytes per pixel of a byte-sized format; 0 for pw1g and pwNull.
  constexpr int BytesPerPixel() const { return BitCount / 8; }
  /// Whether the pixels are packed bits (pw1g) rather than whole bytes.
  constexpr bool IsBits() const { return Sample == pwskBits; }
};

/// The table itself; read it through PWPixelFormatInfo.
namespace pwpixelformats_detail {

/// White as the fill value of a colour format (a TColor).
constexpr double kWhiteColor = clWhite;

/// One row per TPWPixelFormat, in enum order.
// clang-format off
inline constexpr TPWPixelFormatInfo kTable[] = {
//  Format    Name        Bits Ch  Sample       Model        White        PlatformAs PlatformFormat
  {pwNull,   "pwNull",    0,  0, pwskNone,    pwcmNone,    kWhiteColor, pwNull,    pfCustom},
  {pw1g,     "pw1g",      1,  1, pwskBits,    pwcmGray,    1,           pw1g,      pf1bit},
  {pw8p,     "pw8p",      8,  1, pwskIndex8,  pwcmPalette, 255,         pw8p,      pf8bit},
  {pw8g,     "pw8g",      8,  1, pwskUInt8,   pwcmGray,    255,         pw8g,      pf8bit},
  {pw16g,    "pw16g",    16,  1, pwskUInt16,  pwcmGray,    65535,       pw8g,      pf8bit},
  {pw24RGB,  "pw24RGB",  24,  3, pwskUInt8,   pwcmRGB,     kWhiteColor, pw24RGB,   pf24bit},
  {pw32f,    "pw32f",    32,  1, pwskFloat32, pwcmGray,    1.0,         pwNull,    pfCustom},
  {pwCMYK,   "pwCMYK",   32,  4, pwskUInt8,   pwcmCMYK,    kWhiteColor, pwNull,    pfCustom},
  {pw48RGB,  "pw48RGB",  48,  3, pwskUInt16,  pwcmRGB,     kWhiteColor, pwNull,    pfCustom},
  {pwCIELab, "pwCIELab", 24,  3, pwskUInt8,   pwcmLab,     kWhiteColor, pwNull,    pfCustom},
  {pw32RGB,  "pw32RGB",  32,  4, pwskUInt8,   pwcmRGB,     kWhiteColor, pw32RGB,   pf32bit},
};
// clang-format on

/// Whether every row sits at its format's index.
constexpr bool IndexedByFormat() {
  for (int i = 0; i < PWPixelFormatCount; ++i)
    if (kTable[i].Format != i) return false;
  return true;
}
static_assert(sizeof(kTable) / sizeof(kTable[0]) == PWPixelFormatCount &&
                  PWPixelFormatCount == pw32RGB + 1,
              "the pixel format table has one row for each TPWPixelFormat, pwNull to pw32RGB");
static_assert(IndexedByFormat(), "the pixel format table is in enum order");

}  // namespace pwpixelformats_detail

/// The table row of Format; a value outside the enum reads as pwNull.
constexpr const TPWPixelFormatInfo& PWPixelFormatInfo(TPWPixelFormat Format) {
  return pwpixelformats_detail::kTable[Format < PWPixelFormatCount ? Format : pwNull];
}

/// Bits per pixel and channel count, indexed by TPWPixelFormat: the table's BitCount and
/// ChannelCount columns as arrays.
///@{
extern const int PWPixelFormatBitCount[PWPixelFormatCount];
extern const int PWPixelFormatChannelCount[PWPixelFormatCount];
///@}
