// JPEG test fixtures: the shared JPEG and EXIF writers (src/samples) under the tests' names, plus
// what only tests need around a JPEG: ICC profile chunks made with Little CMS, IPTC and XMP
// markers, preambles, damaged frame headers, marker surgery, and a reference decoder (plain
// libjpeg) to compare pixels with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "samples/pw_exifwriter.h"
#include "samples/pw_jpegwriter.h"

namespace pwtest {

// The writer's names under the ones the tests know.
using TJpegFixtureColor = TJpegWriteColor;
inline constexpr TJpegFixtureColor jfGray = jwGray;
inline constexpr TJpegFixtureColor jfYCbCr = jwYCbCr;
inline constexpr TJpegFixtureColor jfRGB = jwRGB;
inline constexpr TJpegFixtureColor jfCMYK = jwCMYK;
inline constexpr TJpegFixtureColor jfYCCK = jwYCCK;
inline constexpr TJpegFixtureColor jfTwoChannel = jwTwoChannel;
using ::TJpegMarkerBytes;
using TExifOptions = ::TExifBlockOptions;
using ::TExifStripThumbnail;
using ::StripThumbnailPixels;
using ::MakeExifApp1;
using ::ExifMarker;

struct TJpegFixtureOptions : TJpegWriteOptions {
  std::vector<uint8_t> Preamble;  // bytes before the JPEG's SOI
  // Samples, Width x Height x components (1 gray, 3 RGB, 4 inverted CMYK); empty = photo-like.
  std::vector<uint8_t> Pixels;
  uint32_t Seed = 1;
};

// Components per pixel of the samples a fixture is made from.
inline int FixtureComponents(TJpegFixtureColor c) { return JpegWriteComponents(c); }

// Photo-like samples: smooth gradients with a little noise, deterministic per seed.
std::vector<uint8_t> MakePhotoPixels(int Width, int Height, int Components, uint32_t Seed = 1);

// The preamble and the compressed file; the preamble alone when the writer refuses the options.
std::vector<uint8_t> MakeJpeg(const TJpegFixtureOptions& Options);
// Writes MakeJpeg's bytes; returns false when the file cannot be written.
bool WriteJpegFile(const std::string& FileName, const TJpegFixtureOptions& Options);
bool WriteBytesFile(const std::string& FileName, const std::vector<uint8_t>& Bytes);

// APP2 segments carrying Profile in chunks of at most ChunkSize bytes ("ICC_PROFILE\0", seq, n).
std::vector<TJpegMarkerBytes> MakeICCMarkers(const std::vector<uint8_t>& Profile, size_t ChunkSize);
// ICC profiles made with Little CMS: sRGB, and an RGB profile with other primaries and gamma.
std::vector<uint8_t> MakeSRGBProfile();
std::vector<uint8_t> MakeWideRGBProfile();

// APP13 data with IPTC records (record 2) inside a Photoshop resource block.
TJpegMarkerBytes MakeIPTCMarker(const std::vector<std::pair<int, std::string>>& DataSets);
// APP1 data with an XMP packet.
TJpegMarkerBytes MakeXMPMarker(const std::string& Packet);

// A copy of Jpeg whose frame header says "lossless" (SOF3) or 12-bit precision.
std::vector<uint8_t> MakeLosslessVariant(const std::vector<uint8_t>& Jpeg);
std::vector<uint8_t> Make12BitVariant(const std::vector<uint8_t>& Jpeg);
// Offset of the first marker with that code (the FF byte), or -1.
long FindMarker(const std::vector<uint8_t>& Jpeg, int Code);
// A copy of Jpeg with Segment inserted right after the first segment with that marker code.
std::vector<uint8_t> InsertSegmentAfter(const std::vector<uint8_t>& Jpeg, int Code,
                                        const TJpegMarkerBytes& Segment);
// Writes W x H into the frame header (the SOFn marker at offset Sof).
void SetFrameSize(std::vector<uint8_t>& Jpeg, long Sof, int W, int H);

struct TRefImage {
  bool Ok = false;
  int Width = 0;
  int Height = 0;
  int Components = 0;
  int Warnings = 0;
  std::vector<uint8_t> Pixels;  // rows packed, Width x Components bytes each
};

// What plain libjpeg makes of Jpeg at 1/ScaleDenom. OutColor is a J_COLOR_SPACE value; -1 means
// blue-green-red for colour files and gray for gray files (CMYK files stay CMYK).
TRefImage DecodeWithLibjpeg(const std::vector<uint8_t>& Jpeg, int ScaleDenom = 1, int OutColor = -1);

}  // namespace pwtest
