// Test images in the formats read through the imaging component (PNG, GIF, BMP, TIFF, JPEG and
// friends), written by the platform's encoders or byte by byte, and a scratch folder for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pwtest {

using TBytes = std::vector<uint8_t>;

// A fresh folder under the temporary folder, removed with everything in it on destruction.
class TScratchDir {
public:
  TScratchDir();
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;
  const std::string& Path() const { return fPath; }
  std::string File(const std::string& Name) const { return fPath + "/" + Name; }

private:
  std::string fPath;
};

// The colour of test pixel (x, y): a gradient that differs in every channel.
inline uint8_t TestR(int x, int y) { return static_cast<uint8_t>(x * 7 + y); }
inline uint8_t TestG(int x, int y) { return static_cast<uint8_t>(y * 5 + 40); }
inline uint8_t TestB(int x, int y) { return static_cast<uint8_t>(200 - x - y * 2); }

enum TFixtureKind : uint8_t {
  fkRGB,       // the gradient above
  fkRGBA,      // the gradient with alpha 255 - x
  fkGray,      // gray x * 9 + y
  fkMono,      // black and white checks of 4 x 4 pixels (top-left white)
};

// Writes a W x H image of Kind in Format ("png", "bmp", "tiff", "jpeg", "ppm", "tga", ...)
// through the platform's encoders.
bool WriteFixture(const std::string& FileName, const std::string& Format, int W, int H, TFixtureKind Kind);

// GIF with one frame per colour (each frame filled with that 0xRRGGBB colour), written byte by
// byte (the platform has no GIF encoder).
bool WriteGif(const std::string& FileName, int W, int H, const std::vector<uint32_t>& FrameColors);

// GIF of one frame in 0xRRGGBB Color whose transparent colour index marks the pixels
// GifPixelIsTransparent names.
inline bool GifPixelIsTransparent(int x, int y) { return (x + 2 * y) % 3 == 0; }
bool WriteTransparentGif(const std::string& FileName, int W, int H, uint32_t Color);

TBytes ReadBytes(const std::string& FileName);
bool WriteBytes(const std::string& FileName, const TBytes& Data);

// JPEG bytes of a W x H gradient image (platform encoder, quality 90).
TBytes MakeJpeg(int W, int H);
// Inserts an APP1 EXIF block with the orientation tag (and resolution 300 per inch) right after
// the SOI marker of Jpeg.
TBytes WithExifOrientation(const TBytes& Jpeg, int Orientation);

}  // namespace pwtest
