// The lower bound of the thumbnail job, for measuring the library against: a plain libjpeg
// decode at the reduction the box allows, blue-green-red output, and a nearest-pixel shrink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Decodes FileName at 1/JpegScaleDenominator(image, box) into Pixels (rows of Width * 3 bytes,
// blue, green, red). False for a file that cannot be opened or is not a decodable JPEG.
bool BaselineDecodeJpeg(const std::string& FileName, int BoxWidth, int BoxHeight,
                        std::vector<uint8_t>& Pixels, int& Width, int& Height);

// Nearest-pixel resize of packed 3-byte pixels.
void BaselineNearestResize(const std::vector<uint8_t>& Source, int SourceWidth, int SourceHeight,
                           std::vector<uint8_t>& Dest, int DestWidth, int DestHeight);

// Decode, then shrink to the size that fits the box when the image is wider than that.
bool BaselineThumbnail(const std::string& FileName, int BoxWidth, int BoxHeight,
                       std::vector<uint8_t>& Pixels, int& Width, int& Height);
