// ApplyExifOrientation: turns a stored image upright from its EXIF orientation value.
//
// The image is copied out once and written back row by row: in file storage only the latest
// scanline pointer of a bitmap stays valid, so rows are never read and written side by side.
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "io/pw_jpeg.h"

namespace {

struct TOrientWalk {
  // Source position of the first destination pixel of a destination row, and the step
  // between neighbouring destination pixels, both in bytes of the compact source copy.
  int64_t base;
  int64_t step;
};

// Destination row y of orientation o, for a stored W x H image with bpp bytes per pixel.
TOrientWalk Walk(int o, int y, int W, int H, int bpp) {
  const int64_t row = int64_t(W) * bpp;
  auto at = [&](int64_t sy, int64_t sx) { return sy * row + sx * bpp; };
  switch (o) {
    case 2: return {at(y, W - 1), -bpp};              // mirror left-right
    case 3: return {at(H - 1 - y, W - 1), -bpp};      // half turn
    case 4: return {at(H - 1 - y, 0), bpp};           // mirror top-bottom
    case 5: return {at(0, y), row};                   // clockwise, then mirror left-right
    case 6: return {at(H - 1, y), -row};              // clockwise
    case 7: return {at(H - 1, W - 1 - y), -row};      // counter-clockwise, then mirror
    default: return {at(0, W - 1 - y), row};          // 8: counter-clockwise
  }
}

template <int BPP>
void CopyWalk(const uint8_t* src, uint8_t* dst, int n, int64_t step) {
  for (int x = 0; x < n; ++x, src += step, dst += BPP) std::memcpy(dst, src, BPP);
}

void CopyWalkAny(const uint8_t* src, uint8_t* dst, int n, int64_t step, int bpp) {
  switch (bpp) {
    case 1: CopyWalk<1>(src, dst, n, step); break;
    case 3: CopyWalk<3>(src, dst, n, step); break;
    case 4: CopyWalk<4>(src, dst, n, step); break;
    default:
      for (int x = 0; x < n; ++x, src += step, dst += bpp) std::memcpy(dst, src, bpp);
  }
}

std::vector<uint8_t> CopyOut(TPWBitmap* b, int bpp) {
  const int W = b->Width(), H = b->Height();
  const size_t row = size_t(W) * bpp;
  std::vector<uint8_t> px(row * H);
  for (int y = 0; y < H; ++y) {
    const uint8_t* s = b->GetScanline(y);
    if (s) std::memcpy(px.data() + row * y, s, row);
  }
  return px;
}

}  // namespace

void ApplyExifOrientation(TPWBitmap* Bitmap, int Orientation) {
  if (!Bitmap || Orientation < 2 || Orientation > 8) return;
  const int W = Bitmap->Width(), H = Bitmap->Height();
  const int bits = Bitmap->BitCount();
  if (W <= 0 || H <= 0 || bits <= 0 || bits % 8 != 0) return;  // bit-packed rows are left as they are
  const int bpp = bits / 8;
  const bool turns = Orientation >= 5;
  const int DW = turns ? H : W, DH = turns ? W : H;

  std::unique_ptr<TPWBitmap> alpha;
  if (Bitmap->HasAlphaChannel()) {
    alpha = std::make_unique<TPWBitmap>();
    alpha->AssignEx(Bitmap->AlphaChannel(), false);
    ApplyExifOrientation(alpha.get(), Orientation);
  }
  const std::vector<uint8_t> px = CopyOut(Bitmap, bpp);
  if (turns && !Bitmap->Allocate(DW, DH, Bitmap->PixelFormat())) return;
  for (int y = 0; y < DH; ++y) {
    uint8_t* d = Bitmap->GetScanline(y);
    if (!d) continue;
    const TOrientWalk w = Walk(Orientation, y, W, H, bpp);
    CopyWalkAny(px.data() + w.base, d, DW, w.step, bpp);
  }
  if (alpha) Bitmap->AlphaChannel()->AssignEx(alpha.get(), false);
  Bitmap->Changed();
}
