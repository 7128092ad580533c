// Fuzzes the JPEG read path: the component's stream entry with its optional 12-byte header,
// at a scale chosen from the input so that every decoder scale is exercised.
#include <cstddef>
#include <cstdint>

#include "bitmap/pw_bitmap.h"
#include "io/pw_ioparams.h"
#include "io/pw_pixwellio.h"
#include "platform/pw_stream.h"

namespace {

// Frames claiming more pixels than this are skipped: decoding a 65535 x 65535 frame of filler is
// slow, not interesting, and the bitmap's size limits are tested elsewhere.
constexpr uint64_t kMaxPixels = 4u << 20;

bool ClaimsHugeFrame(const uint8_t* d, size_t n) {
  for (size_t i = 0; i + 8 < n; ++i) {
    if (d[i] != 0xFF) continue;
    const uint8_t m = d[i + 1];
    if (m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    const uint64_t h = (uint64_t{d[i + 5]} << 8) | d[i + 6];
    const uint64_t w = (uint64_t{d[i + 7]} << 8) | d[i + 8];
    if (w * h > kMaxPixels) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (ClaimsHugeFrame(Data, Size)) return 0;
  TMemoryStream ms;
  if (Size) ms.WriteBuffer(Data, static_cast<int64_t>(Size));
  ms.SetPosition(0);
  TPWBitmap bmp;
  TPixwellIO io;
  io.SetAttachedPWBitmap(&bmp);
  static const TIOJPEGScale kScales[] = {ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH};
  io.Params()->SetJPEG_Scale(kScales[Size % 4]);
  io.Params()->SetEnableAdjustOrientation((Size / 4) % 2 == 1);
  io.Params()->SetNativePixelFormat((Size / 8) % 2 == 1);
  // Nothing may leave the JPEG path as an exception: an escaping one ends the run as a finding.
  io.LoadFromStreamJpeg(&ms);
  return 0;
}
