// ApplyExifOrientation: turns a stored image upright from its EXIF orientation value.
//
// The upright image is built beside the stored one and replaces it only when it is complete, so
// a failure on the way leaves the image as it was. Every pixel format turns (one-bit rows bit by
// bit); the alpha channel turns with the image, and palette, colour profile, events and
// parameters stay with the bitmap.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "io/pw_jpeg.h"

namespace {

// Source position of the first pixel of an upright row, and the source step from one pixel of
// that row to the next.
struct TWalk {
  int X, Y, DX, DY;
};

// Upright row y of orientation o, for a stored W x H image.
TWalk Walk(int o, int y, int W, int H) {
  switch (o) {
    case 2: return {W - 1, y, -1, 0};          // mirror left-right
    case 3: return {W - 1, H - 1 - y, -1, 0};  // half turn
    case 4: return {0, H - 1 - y, 1, 0};       // mirror top-bottom
    case 5: return {y, 0, 0, 1};               // clockwise, then mirror left-right
    case 6: return {y, H - 1, 0, -1};          // clockwise
    case 7: return {W - 1 - y, H - 1, 0, -1};  // counter-clockwise, then mirror left-right
    default: return {W - 1 - y, 0, 0, 1};      // 8: counter-clockwise
  }
}

// The stored rows, read-only. In memory and platform storage the row pointers stay valid; in
// file storage only the latest GetScanline does, so the rows are copied out once.
class TStoredRows {
public:
  explicit TStoredRows(TPWBitmap* B) : fReadOnly(B, pwdRead) {
    const int h = B->Height();
    const size_t len = static_cast<size_t>(PWRowLen(B->Width(), B->BitCount(), 8));
    const bool stable = B->Location() != pwFile;
    if (!stable) fCopy.resize(len * static_cast<size_t>(h));
    fBlank.assign(len, 0);
    fRows.resize(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = B->GetScanline(y);
      if (!row) row = fBlank.data();
      if (stable) {
        fRows[static_cast<size_t>(y)] = row;
      } else {
        uint8_t* copy = fCopy.data() + len * static_cast<size_t>(y);
        std::memcpy(copy, row, len);
        fRows[static_cast<size_t>(y)] = copy;
      }
    }
  }
  const uint8_t* Row(int y) const { return fRows[static_cast<size_t>(y)]; }

private:
  TPWAccessGuard fReadOnly;
  std::vector<uint8_t> fCopy, fBlank;
  std::vector<const uint8_t*> fRows;
};

template <int B>
void CopyPixels(const TStoredRows& S, const TWalk& w, uint8_t* d, int n) {
  if (w.DY == 0) {  // along one stored row
    const uint8_t* p = S.Row(w.Y) + static_cast<ptrdiff_t>(w.X) * B;
    const ptrdiff_t step = static_cast<ptrdiff_t>(w.DX) * B;
    for (int x = 0; x < n; ++x, p += step, d += B) std::memcpy(d, p, B);
    return;
  }
  const size_t offset = static_cast<size_t>(w.X) * B;  // down one stored column
  for (int x = 0, sy = w.Y; x < n; ++x, sy += w.DY, d += B) std::memcpy(d, S.Row(sy) + offset, B);
}

// One-bit rows: the leftmost pixel is the most significant bit of its byte.
void CopyBits(const TStoredRows& S, const TWalk& w, uint8_t* d, int n) {
  std::memset(d, 0, static_cast<size_t>(n + 7) / 8);
  for (int x = 0, sx = w.X, sy = w.Y; x < n; ++x, sx += w.DX, sy += w.DY)
    if (S.Row(sy)[sx >> 3] & (0x80 >> (sx & 7))) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

void CopyRow(const TStoredRows& S, const TWalk& w, uint8_t* d, int n, int bits) {
  switch (bits) {
    case 1: return CopyBits(S, w, d, n);
    case 8: return CopyPixels<1>(S, w, d, n);
    case 16: return CopyPixels<2>(S, w, d, n);
    case 24: return CopyPixels<3>(S, w, d, n);
    case 32: return CopyPixels<4>(S, w, d, n);
    case 48: return CopyPixels<6>(S, w, d, n);
    default: return;
  }
}

// Writes the upright image of B into Fresh (already of the upright size and B's format).
void FillUpright(TPWBitmap* B, int O, TPWBitmap& Fresh) {
  const TStoredRows rows(B);
  TPWAccessGuard writeOnly(&Fresh, pwdWrite);
  for (int y = 0; y < Fresh.Height(); ++y) {
    uint8_t* d = Fresh.GetScanline(y);
    if (d) CopyRow(rows, Walk(O, y, B->Width(), B->Height()), d, Fresh.Width(), B->BitCount());
  }
}

// The upright image of B, built beside it. A platform bitmap is turned through a copy in memory
// or file storage, since the platform bitmap itself (perhaps wrapped for a view) must stay.
std::unique_ptr<TPWBitmap> BuildUpright(TPWBitmap* B, int O) {
  const bool turns = O >= 5;
  const int W = turns ? B->Height() : B->Width(), H = turns ? B->Width() : B->Height();
  const auto fill = [B, O](TPWBitmap& Fresh) { FillUpright(B, O, Fresh); };
  std::unique_ptr<TPWBitmap> up;
  if (B->Location() != pwTBitmap) {
    up = B->BuildStorage(W, H, B->PixelFormat(), B->BitAlignment(), fill);
  } else {
    up = std::make_unique<TPWBitmap>();
    up->SetMinFileSize(B->MinFileSize());
    if (up->Allocate(W, H, B->PixelFormat(), -1, 255)) fill(*up);
    else up.reset();
  }
  if (!up) throw EPWException("Not enough memory to turn the image upright");
  return up;
}

// Puts the upright image in place of B's pixels.
void TakeUpright(TPWBitmap* B, TPWBitmap& Up) {
  if (B->Location() != pwTBitmap) {
    B->AdoptStorage(Up);
    return;
  }
  B->SetWidth(Up.Width());  // the platform bitmap keeps its colour table when resized
  B->SetHeight(Up.Height());
  const size_t len = static_cast<size_t>(std::min(B->RowLen(), Up.RowLen()));
  TPWAccessGuard readOnly(&Up, pwdRead);
  for (int y = 0; y < std::min(B->Height(), Up.Height()); ++y) {
    const uint8_t* s = Up.GetScanline(y);
    uint8_t* d = B->GetScanline(y);
    if (s && d) std::memcpy(d, s, len);
  }
}

}  // namespace

void ApplyExifOrientation(TPWBitmap* Bitmap, int Orientation) {
  if (!Bitmap || Orientation < 2 || Orientation > 8 || Bitmap->IsEmpty()) return;
  TPWBitmap* alpha = Bitmap->AlphaChannelOpt();
  std::unique_ptr<TPWBitmap> upAlpha;
  if (alpha && !alpha->IsEmpty()) upAlpha = BuildUpright(alpha, Orientation);
  std::unique_ptr<TPWBitmap> up = BuildUpright(Bitmap, Orientation);
  TakeUpright(Bitmap, *up);
  if (upAlpha) TakeUpright(alpha, *upAlpha);  // after the image: a platform resize touches it too
  Bitmap->Changed();
}
