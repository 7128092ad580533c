// EXIF APP1 blocks built byte by byte: a TIFF structure (either byte order) with the first
// directory's description tags, the EXIF directory, an optional interoperability directory and a
// thumbnail, JPEG or uncompressed strips. Values are written as given, so a caller can also make
// them disagree with each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "samples/pw_jpegwriter.h"

// An uncompressed thumbnail directory: ImageWidth x ImageLength samples in strips, with the tags
// that describe them.
struct TExifStripThumbnail {
  int Width = 0;  // 0: none
  int Height = 0;
  int Compression = 1;
  int Photometric = 2;  // 2 RGB, 6 YCbCr
  int SamplesPerPixel = 3;
  std::vector<unsigned> BitsPerSample = {8, 8, 8};
  int RowsPerStrip = 0;          // 0: all rows in one strip
  std::vector<uint8_t> Samples;  // the strips' bytes; empty: StripThumbnailPixels(Width, Height)
  int ByteCountChange = 0;       // added to the last StripByteCounts value
  uint32_t OffsetChange = 0;     // added to the last StripOffsets value
};

// The default strip thumbnail's picture, RGB: red from x, green from y, blue constant.
std::vector<uint8_t> StripThumbnailPixels(int Width, int Height);

struct TExifBlockOptions {
  int Orientation = 0;     // 0: no orientation tag
  double XResolution = 0;  // 0: no resolution tags; whole numbers are stored as n/1
  double YResolution = 0;
  int ResolutionUnit = 0;  // 0: no unit tag
  std::string Make, Model, DateTime, DateTimeOriginal, Software, ImageDescription;
  int PixelXDimension = 0;  // 0: no tag; the EXIF directory's size of the main image
  int PixelYDimension = 0;
  std::string InteropIndex;  // e.g. "R98", "R03"; empty: no interoperability directory
  std::string InteropVersion = "0100";
  std::vector<uint8_t> Thumbnail;      // JPEG bytes of the thumbnail directory; empty: none
  TExifStripThumbnail StripThumbnail;  // used when Thumbnail is empty
  bool BigEndian = false;
};

// APP1 segment data: "Exif\0\0" and a TIFF structure with the requested tags. The EXIF
// directory (version "0230") is written when one of its other tags or an interoperability
// directory is asked for.
std::vector<uint8_t> MakeExifApp1(const TExifBlockOptions& Options);
TJpegMarkerBytes ExifMarker(const TExifBlockOptions& Options);
