/// \file
/// The thumbnail cache's PNG files through libpng: the text chunks before the pixels (a lookup
/// never decodes an image), the pixels of a thumbnail, and writing one. Internal to the cache.
///
/// Every file read here may come from another program or another user, so each read is
/// bounded: the image's size (PWPngMaxSide), the memory a chunk may take, and the file's own
/// size. libpng's errors never cross its frames as exceptions: they longjmp back to the call
/// that started the work, which returns false with libpng's message.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// The largest side of a thumbnail the cache reads (the largest tier is 1024 pixels; other
/// programs' thumbnails may be a little larger): at most 16 MB of pixels per read.
constexpr int PWPngMaxSide = 2048;

/// A thumbnail file's header and text chunks.
struct TPWPngMeta {
  int Width = 0;
  int Height = 0;
  std::vector<std::pair<std::string, std::string>> Text;  ///< keyword, text (tEXt/zTXt/iTXt)
  /// The text of Key, or nullptr when the file has none.
  const std::string* Find(const char* Key) const;
};

/// Pixels of a thumbnail: 8-bit blue, green, red and (Channels 4) alpha, rows packed.
struct TPWPngPixels {
  int Width = 0;
  int Height = 0;
  int Channels = 4;  ///< 3 for a file without alpha, else 4
  std::vector<uint8_t> Bgra;
  bool Transparent = false;  ///< some pixel has alpha below 255
};

/// Reads the header and the text chunks of the PNG open on Fd (read from its start, never
/// closed here); with Pixels, the image too (three channels when the file has no alpha, so
/// the rows are those of a pw24RGB bitmap). False with the reason for a file that is not a
/// PNG, is damaged or truncated, or exceeds the bounds.
bool PWReadPng(int Fd, TPWPngMeta& Meta, TPWPngPixels* Pixels, std::string& Reason);

/// Writes Pixels (8-bit blue, green, red and, with Alpha, alpha; rows packed) with Text as
/// tEXt chunks before the image data into the file open on Fd (not closed here). Level is
/// zlib's compression level. False with the reason when a write fails (errno is kept).
bool PWWritePng(int Fd, int Width, int Height, bool Alpha, const uint8_t* Pixels,
                const std::vector<std::pair<std::string, std::string>>& Text, int Level,
                std::string& Reason, int* Errno);
