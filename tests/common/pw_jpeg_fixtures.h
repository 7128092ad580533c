// JPEG test fixtures made with libjpeg's compressor, plus the pieces cameras and editors put
// around a JPEG: EXIF APP1 blocks built byte by byte, ICC profile chunks, extra markers,
// preambles. Also a reference decoder (plain libjpeg) to compare pixels with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pwtest {

enum TJpegFixtureColor : uint8_t {
  jfGray,   // one component
  jfYCbCr,  // the usual colour JPEG (JFIF)
  jfRGB,    // stored as RGB, no colour transform (Adobe transform 0)
  jfCMYK,   // four components stored as they are (Adobe transform 0)
  jfYCCK,   // CMYK transformed to YCCK by the writer (Adobe transform 2)
  jfTwoChannel,  // two components of no known colour space
};

struct TJpegMarkerBytes {
  int Code = 0xE1;            // 0xE0..0xEF for APPn, 0xFE for COM
  std::vector<uint8_t> Data;  // segment data after the two length bytes
};

struct TJpegFixtureOptions {
  int Width = 64;
  int Height = 48;
  TJpegFixtureColor Color = jfYCbCr;
  int Quality = 90;
  bool Progressive = false;
  int RestartInterval = 0;  // in MCUs, 0 = none
  bool Arithmetic = false;
  // JFIF header (only for gray and YCbCr); unit 0 aspect ratio, 1 per inch, 2 per cm.
  bool WriteJFIF = true;
  int DensityUnit = 1;
  int XDensity = 72;
  int YDensity = 72;
  // Adobe APP14: -1 lets the writer decide (RGB, CMYK and YCCK get one); 0, 1 or 2 writes a
  // marker with that transform code instead.
  int AdobeTransform = -1;
  std::vector<TJpegMarkerBytes> Markers;  // written after the JFIF/Adobe headers
  std::vector<uint8_t> Preamble;          // bytes before the JPEG's SOI
  // Samples, Width x Height x components (1 gray, 3 RGB, 4 inverted CMYK); empty = photo-like.
  std::vector<uint8_t> Pixels;
  uint32_t Seed = 1;
};

// Components per pixel of the samples a fixture is made from.
int FixtureComponents(TJpegFixtureColor c);

// Photo-like samples: smooth gradients with a little noise, deterministic per seed.
std::vector<uint8_t> MakePhotoPixels(int Width, int Height, int Components, uint32_t Seed = 1);

std::vector<uint8_t> MakeJpeg(const TJpegFixtureOptions& Options);
// Writes MakeJpeg's bytes; returns false when the file cannot be written.
bool WriteJpegFile(const std::string& FileName, const TJpegFixtureOptions& Options);
bool WriteBytesFile(const std::string& FileName, const std::vector<uint8_t>& Bytes);

// An uncompressed thumbnail directory: ImageWidth x ImageLength samples in strips, with the tags
// that describe them. The values are written as given, so that a test can make them disagree.
struct TExifStripThumbnail {
  int Width = 0;  // 0: none
  int Height = 0;
  int Compression = 1;
  int Photometric = 2;  // 2 RGB, 6 YCbCr
  int SamplesPerPixel = 3;
  std::vector<unsigned> BitsPerSample = {8, 8, 8};
  int RowsPerStrip = 0;          // 0: all rows in one strip
  std::vector<uint8_t> Samples;  // the strips' bytes; empty: Width x Height RGB test pixels
  int ByteCountChange = 0;       // added to the last StripByteCounts value
  uint32_t OffsetChange = 0;     // added to the last StripOffsets value
};

// The samples of the strip thumbnail's test picture (red from x, green from y, blue constant).
std::vector<uint8_t> StripThumbnailPixels(int Width, int Height);

struct TExifOptions {
  int Orientation = 0;    // 0: no orientation tag
  double XResolution = 0; // 0: no resolution tags
  double YResolution = 0;
  int ResolutionUnit = 0; // 0: no unit tag
  std::string Make, Model, DateTime, DateTimeOriginal, Software, ImageDescription;
  std::string InteropIndex;     // e.g. "R98", "R03"; empty: no interoperability directory
  std::string InteropVersion = "0100";
  std::vector<uint8_t> Thumbnail;  // JPEG bytes of the thumbnail directory; empty: none
  TExifStripThumbnail StripThumbnail;  // used when Thumbnail is empty
  bool BigEndian = false;
};

// APP1 segment data: "Exif\0\0" and a TIFF structure with the requested tags.
std::vector<uint8_t> MakeExifApp1(const TExifOptions& Options);
TJpegMarkerBytes ExifMarker(const TExifOptions& Options);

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
