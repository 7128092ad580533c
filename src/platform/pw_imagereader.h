// The platform's imaging component: decoders chosen by container or by content, frames, frame
// size, scaled decoding, pixel copies in a few fixed layouts, frame metadata and codec
// information. It also writes simple image files (used to make test images).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Pixel layouts a decoded frame can be delivered in (rows top to bottom).
enum TPWImgLayout : uint8_t {
  pwilMono,      // 1 bit per pixel, most significant bit first, 1 = white
  pwilGray8,     // 8-bit gray
  pwilIndexed8,  // 8-bit palette index (palette through Palette())
  pwilBGR24,     // bytes blue, green, red
  pwilBGRA32,    // bytes blue, green, red, alpha (not premultiplied)
};

// What the decoder says about the stored pixels of the current frame.
enum TPWImgSourceKind : uint8_t {
  pwiskUnknown,
  pwiskBlackWhite,  // 1 bit, black and white
  pwiskIndexed1,    // 1 bit with another palette
  pwiskIndexed8,    // 8-bit palette
  pwiskGray,        // 8 or 16-bit gray
  pwiskRGB,         // colour without alpha
  pwiskRGBA,        // colour with alpha
};

struct TPWImgCodecInfo {
  std::string Name;
  std::string Author;
  std::string Version;
};

class TPWImageReader {
public:
  TPWImageReader();
  ~TPWImageReader();
  TPWImageReader(const TPWImageReader&) = delete;
  TPWImageReader& operator=(const TPWImageReader&) = delete;

  // Opens Data (copied). A non-empty Format ("jpeg", "png", ...) forces that decoder; an empty
  // one lets the content choose. False when no decoder accepts the data.
  bool Open(const uint8_t* Data, size_t Size, const std::string& Format);
  void Close();

  // Lower-case name of the decoder in use ("jpeg", "png", "tiff", ...); empty when closed.
  std::string Format() const;
  TPWImgCodecInfo CodecInfo() const;

  int FrameCount();
  // Makes frame Index current; false when there is no such frame.
  bool SelectFrame(int Index);
  // Stored size of the current frame (0 x 0 when the decoder cannot tell).
  int FrameWidth();
  int FrameHeight();

  // True when the decoder can decode straight at a reduced size (as the JPEG decoder does).
  bool SupportsScaling() const;
  // The size the decoder produces when asked for about W x H (JPEG: whole DCT scale steps).
  void ClosestSize(int W, int H, int& OutW, int& OutH);

  // Decodes the current frame, at W x H when both are positive (else at the stored size).
  // Error text in LastError() on failure.
  bool Decode(int W, int H);
  TPWImgSourceKind SourceKind() const;
  int DecodedWidth() const;
  int DecodedHeight() const;
  // Converts the decoded frame to Layout; rows are then available through ScanLine.
  bool Convert(TPWImgLayout Layout);
  const uint8_t* ScanLine(int Row) const;
  // Palette of pwilIndexed8 as 0xAARRGGBB values.
  std::vector<uint32_t> Palette() const;

  // Metadata of the current frame: EXIF-style orientation 1..8 (1 when none) and resolution in
  // dots per inch (the decoder's default when the file stores none).
  int Orientation();
  double DpiX() const;
  double DpiY() const;

  const std::string& LastError() const { return fLastError; }

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
  std::string fLastError;
};

// Decoder format name for the content of Data ("" when no decoder recognises it).
std::string PlatformImageFormatOf(const uint8_t* Data, size_t Size);

// Whether a decoder for Format ("webp", "tiff", ...) is installed.
bool PlatformCanDecode(const std::string& Format);

// Writes an image file of Format ("png", "gif", "bmp", "tiff", "jpeg", ...) from rows in Layout
// (pwilIndexed8 takes Palette). Stride is the byte distance between rows.
bool WriteImageFile(const std::string& FileName, const std::string& Format, int Width, int Height,
                    TPWImgLayout Layout, const uint8_t* Pixels, size_t Stride,
                    const std::vector<uint32_t>& Palette = {});
