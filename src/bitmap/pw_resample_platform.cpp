// The platform scaler filters (rfWICNearestNeighbor .. rfWICCubicHQ): rows are packed into one
// buffer for the platform, whatever the bitmap's storage, and unpacked into the destination.
#include <vector>

#include "bitmap/pw_resample_internal.h"
#include "platform/pw_scaler.h"

namespace pwresample {
namespace {

// The value returned here has to agree with BytesOf for the same kind: the scaler walks the packed
// rows in this layout, while BytesOf sets their stride. Changing one switch without the other
// would shift every pixel after the first.
TPWScalerLayout LayoutOf(TSampleKind k) {
  switch (k) {
    case skGray8: return pwslGray8;
    case skGray16: return pwslGray16;
    case skRGBA32: return pwslBGRA32;
    case skRGB48: return pwslRGB48;
    default: return pwslBGR24;
  }
}

int BytesOf(TSampleKind k) {
  switch (k) {
    case skGray8: return 1;
    case skGray16: return 2;
    case skRGBA32: return 4;
    case skRGB48: return 6;
    default: return 3;
  }
}

TPWScalerMode ModeOf(TResampleFilter f) {
  switch (f) {
    case rfWICNearestNeighbor: return pwsmNearestNeighbor;
    case rfWICLinear: return pwsmLinear;
    case rfWICCubic: return pwsmCubic;
    case rfWICFant: return pwsmFant;
    default: return pwsmCubicHQ;
  }
}

}  // namespace

// Dest must already have its final size and a pixel format whose bytes match Kind, because no
// format is set here. A 100 pixel wide skRGB48 row packs into 600 bytes.
void PlatformResample(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter Filter,
                      TSampleKind Kind) {
  const int sw = Source->Width(), sh = Source->Height();
  const int dw = Dest->Width(), dh = Dest->Height();
  const size_t bpp = static_cast<size_t>(BytesOf(Kind));
  const size_t sstride = static_cast<size_t>(sw) * bpp, dstride = static_cast<size_t>(dw) * bpp;
  std::vector<uint8_t> src(sstride * static_cast<size_t>(sh));
  std::vector<uint8_t> dst(dstride * static_cast<size_t>(dh));
  {
    // The block ends the row source's life before the scaler runs and before Dest is opened for
    // writing.
    TRowSource rows(Source);
    for (int y = 0; y < sh; ++y)
      std::memcpy(src.data() + static_cast<size_t>(y) * sstride, rows.Row(y), sstride);
  }
  const TPWScalerImage s{src.data(), sw, sh, static_cast<int64_t>(sstride)};
  const TPWScalerImage d{dst.data(), dw, dh, static_cast<int64_t>(dstride)};
  if (!PlatformScaleImage(s, d, LayoutOf(Kind), ModeOf(Filter)))
    throw EPWException("The platform scaler could not resample the image");
  TPWAccessGuard da(Dest, pwdWrite);
  for (int y = 0; y < dh; ++y) {
    uint8_t* row = Dest->GetScanline(y);
    if (!row) return;
    // Only dstride bytes are copied, so padding at the end of a destination row is left alone.
    std::memcpy(row, dst.data() + static_cast<size_t>(y) * dstride, dstride);
  }
}

}  // namespace pwresample
