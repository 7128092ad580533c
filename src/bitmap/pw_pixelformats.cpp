// The pixel format table's columns as the arrays that index them by format.
#include "bitmap/pw_pixelformats.h"

namespace {

constexpr int Bits(int f) { return PWPixelFormatInfo(static_cast<TPWPixelFormat>(f)).BitCount; }
constexpr int Channels(int f) { return PWPixelFormatInfo(static_cast<TPWPixelFormat>(f)).ChannelCount; }
static_assert(PWPixelFormatCount == 11, "one entry below for each format");

}  // namespace

const int PWPixelFormatBitCount[PWPixelFormatCount] = {
    Bits(0), Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), Bits(7), Bits(8), Bits(9), Bits(10)};
const int PWPixelFormatChannelCount[PWPixelFormatCount] = {
    Channels(0), Channels(1), Channels(2), Channels(3), Channels(4), Channels(5),
    Channels(6), Channels(7), Channels(8), Channels(9), Channels(10)};
