// The unfiltered stretch (rfNone): every destination pixel is a copy of one source pixel, picked
// through column and row maps computed once per call.
#include <algorithm>
#include <cmath>
#include <vector>

#include "bitmap/pw_resample_internal.h"

namespace pwresample {
namespace {

// Source index of every destination index: min(n - 1, Trunc(i * (n / m))).
std::vector<int32_t> NearestMap(int SrcSize, int DstSize) {
  std::vector<int32_t> map(static_cast<size_t>(DstSize));
  const double ratio = static_cast<double>(SrcSize) / DstSize;
  for (int i = 0; i < DstSize; ++i)
    map[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::min<double>(SrcSize - 1, std::trunc(i * ratio)));
  return map;
}

// One row of whole pixels of Bytes bytes; the map holds byte offsets into the source row.
template <size_t Bytes>
void CopyPixels(const uint8_t* src, uint8_t* dst, const std::vector<size_t>& offsets) {
  for (const size_t off : offsets) {
    std::memcpy(dst, src + off, Bytes);
    dst += Bytes;
  }
}

using TRowCopy = void (*)(const uint8_t*, uint8_t*, const std::vector<size_t>&);

TRowCopy RowCopyFor(int BytesPerPixel) {
  switch (BytesPerPixel) {
    case 1: return CopyPixels<1>;
    case 2: return CopyPixels<2>;
    case 3: return CopyPixels<3>;
    case 4: return CopyPixels<4>;
    default: return CopyPixels<6>;
  }
}

// pw1g: bits gathered into whole bytes, leftmost pixel in the high bit; unused bits of the last
// byte are left 0.
void CopyBits(const uint8_t* src, uint8_t* dst, const std::vector<int32_t>& cols) {
  const size_t n = cols.size();
  size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    unsigned byte = 0;
    for (size_t b = 0; b < 8; ++b) {
      const int32_t c = cols[x + b];
      byte = (byte << 1) | ((src[c >> 3] >> (7 - (c & 7))) & 1u);
    }
    *dst++ = static_cast<uint8_t>(byte);
  }
  if (x == n) return;
  unsigned byte = 0;
  for (size_t b = 0; b < 8; ++b) {
    unsigned bit = 0;
    if (x + b < n) {
      const int32_t c = cols[x + b];
      bit = (src[c >> 3] >> (7 - (c & 7))) & 1u;
    }
    byte = (byte << 1) | bit;
  }
  *dst = static_cast<uint8_t>(byte);
}

}  // namespace

void StretchNone(TPWBitmap* Source, TPWBitmap* Dest, TProgress& Progress) {
  const int dw = Dest->Width(), dh = Dest->Height();
  if (dw <= 0 || dh <= 0) return;
  SetDestFormat(Dest, Source->PixelFormat());
  if (Source->PixelFormat() == pw8p) Source->CopyPaletteTo(Dest);
  const std::vector<int32_t> cols = NearestMap(Source->Width(), dw);
  const std::vector<int32_t> rows = NearestMap(Source->Height(), dh);
  const TPWPixelFormatInfo& info = PWPixelFormatInfo(Source->PixelFormat());
  const bool bits = info.IsBits();
  const int bpp = info.BytesPerPixel();
  std::vector<size_t> offsets;
  if (!bits) {
    offsets.resize(cols.size());
    for (size_t i = 0; i < cols.size(); ++i) offsets[i] = static_cast<size_t>(cols[i]) * bpp;
  }
  const TRowCopy copy = bits ? nullptr : RowCopyFor(bpp);
  TPWAccessGuard sa(Source, pwdRead);
  TPWAccessGuard da(Dest, pwdWrite);
  for (int y = 0; y < dh; ++y) {
    const uint8_t* s = Source->GetScanline(rows[static_cast<size_t>(y)]);
    uint8_t* d = Dest->GetScanline(y);
    if (!s || !d) return;
    if (bits)
      CopyBits(s, d, cols);
    else
      copy(s, d, offsets);
    Progress.Report(static_cast<int>(std::trunc(y * 100.0 / (dh + 0.5))));
  }
}

}  // namespace pwresample
