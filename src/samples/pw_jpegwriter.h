// libjpeg's compressor behind one set of options: the colour model stored, quality, progressive
// and arithmetic coding, restart intervals, the JFIF and Adobe headers and any extra markers.
// The sample photographs of the command-line tool and the test fixtures are written with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TJpegWriteColor : uint8_t {
  jwGray,        // one component
  jwYCbCr,       // the usual colour JPEG (JFIF)
  jwRGB,         // stored as RGB, no colour transform (Adobe transform 0)
  jwCMYK,        // four components stored as they are (Adobe transform 0)
  jwYCCK,        // CMYK transformed to YCCK by the writer (Adobe transform 2)
  jwTwoChannel,  // two components of no known colour space
};

// One marker segment: its code and the data after the two length bytes.
struct TJpegMarkerBytes {
  int Code = 0xE1;            // 0xE0..0xEF for APPn, 0xFE for COM
  std::vector<uint8_t> Data;  // at most 65533 bytes
};

struct TJpegWriteOptions {
  int Width = 64;
  int Height = 48;
  TJpegWriteColor Color = jwYCbCr;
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
};

// Components per pixel of the samples a file of that colour model is made from.
int JpegWriteComponents(TJpegWriteColor Color);

// Compresses Samples (Width x Height x components, rows packed: 1 gray, 2, 3 RGB, 4 inverted
// CMYK) into Out. False, with Out empty and libjpeg's reason in Error, when it cannot.
bool CompressJpeg(const TJpegWriteOptions& Options, const uint8_t* Samples,
                  std::vector<uint8_t>& Out, std::string* Error = nullptr);
// The same, straight into the file FileName; a file that could not be written whole is removed.
bool CompressJpegToFile(const std::string& FileName, const TJpegWriteOptions& Options,
                        const uint8_t* Samples, std::string* Error = nullptr);
