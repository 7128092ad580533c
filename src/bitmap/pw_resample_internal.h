// Shared machinery of the resampling routines: row access, progress, sample loads, the
// per-filter-family entry points and the kernel contribution tables. Not for callers outside
// src/bitmap (the tests use the contribution tables directly).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "platform/pw_math.h"

namespace pwresample {

// Fires the progress event only when the percentage changes.
class TProgress {
public:
  TProgress(TObject* Sender, const TPWProgressEvent* Event)
      : fSender(Sender), fEvent(Event && *Event ? Event : nullptr) {}
  void Report(int Percent) {
    if (!fEvent || Percent == fLast) return;
    fLast = Percent;
    (*fEvent)(fSender, Percent);
  }
  bool Active() const { return fEvent != nullptr; }

private:
  TObject* fSender;
  const TPWProgressEvent* fEvent;
  int fLast = -1;
};

// Read-only access to the rows of a source bitmap. In memory and platform-bitmap storage the
// row pointers are taken once, stay valid and may be shared between threads. In file storage
// only the latest GetScanline is valid, so rows are copied into a few slots: a row stays valid
// until kSlots other rows have been fetched after it.
class TRowSource {
public:
  static constexpr int kSlots = 8;
  explicit TRowSource(TPWBitmap* Bitmap);
  TRowSource(const TRowSource&) = delete;
  TRowSource& operator=(const TRowSource&) = delete;
  const uint8_t* Row(int y) { return fStable ? fRows[static_cast<size_t>(y)] : FetchSlow(y); }
  // Rows may be read from several threads at once.
  bool Stable() const { return fStable; }

private:
  const uint8_t* FetchSlow(int y);
  TPWBitmap* fBitmap;
  TPWAccessGuard fAccess;
  bool fStable;
  std::vector<const uint8_t*> fRows;
  std::vector<std::vector<uint8_t>> fSlots;
  int fSlotRow[kSlots];
  int fNextSlot = 0;
};

template <typename T>
inline T LoadSample(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T>
inline void StoreSample(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

template <typename T>
constexpr int SampleMax() {
  return sizeof(T) == 1 ? 255 : 65535;
}

// Layout of the samples a routine works on: sample width and channels per pixel.
enum TSampleKind : uint8_t {
  skGray8,   // pw8g (and alpha channels)
  skGray16,  // pw16g
  skRGB24,   // pw24RGB
  skRGBA32,  // pw32RGB, the fourth byte resampled like the others
  skRGB48,   // pw48RGB
  skBits1,   // pw1g, leftmost pixel in the high bit
};

// floor(x / d) for 0 <= x < 2^24 and x * d < 2^40 by one multiplication.
struct TDivider {
  uint64_t Mul = 0;
  int64_t Div = 1;
  explicit TDivider(int64_t d = 1) : Mul((uint64_t{1} << 40) / static_cast<uint64_t>(d) + 1), Div(d) {}
  uint32_t operator()(uint32_t x) const { return static_cast<uint32_t>((x * Mul) >> 40); }
};

// ---- kernel filters (values 1 to 8) ----

double ResampleKernel(TResampleFilter Filter, double x);
double ResampleKernelSupport(TResampleFilter Filter);

// Contribution lists of every destination index: entries First[i] .. First[i + 1] - 1 of Pixel
// (source index, mirrored and clamped) and Weight (1/256 units); Total[i] is the sum of the
// list's weights as computed (0 kept).
struct TContributorList {
  std::vector<int32_t> First;
  std::vector<int32_t> Pixel;
  std::vector<int32_t> Weight;
  std::vector<int32_t> Total;
  int Count() const { return static_cast<int>(First.size()) - 1; }
};
TContributorList BuildContributors(TResampleFilter Filter, int SrcSize, int DstSize);

// ---- routes; Source and Dest are distinct, non-empty, of different sizes ----

// rfNone: whole pixels by format; Dest takes Source's format if it differs.
void StretchNone(TPWBitmap* Source, TPWBitmap* Dest, TProgress& Progress);
// Kernel filters on 8-bit gray, 16-bit gray or 24-bit colour (Dest already in that format).
void KernelResample(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter Filter, TSampleKind Kind,
                    TProgress& Progress);
// rfFastLinear on 8-bit gray, 16-bit gray or 24-bit colour.
void FastLinearResample(TPWBitmap* Source, TPWBitmap* Dest, TSampleKind Kind,
                        TProgress& Progress);
// Bilinear or bicubic interpolation for any sample kind.
void InterpolateResample(TPWBitmap* Source, TPWBitmap* Dest, bool Bicubic, TSampleKind Kind,
                         TProgress& Progress);
// rfProjectBW / rfProjectWB from gray or 24-bit colour; Dest becomes pw1g.
void ProjectResample(TPWBitmap* Source, TPWBitmap* Dest, bool BlackWins, TSampleKind Kind);
// A pw1g source: projections into pw1g, every other filter into pw24RGB gray.
void OneBitResample(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter Filter,
                    TProgress& Progress);
// The platform scaler filters; formats without a platform layout are worked on as pw24RGB.
void PlatformResample(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter Filter,
                      TSampleKind Kind);

// Reallocates Dest at its size in Format (content undefined), keeping its alpha channel.
void SetDestFormat(TPWBitmap* Dest, TPWPixelFormat Format);

}  // namespace pwresample
