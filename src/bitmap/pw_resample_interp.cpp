// The dedicated bilinear and bicubic routines for matching source and destination formats:
// pixel-centre mapping, integer weights per column and row computed once per call, one inner
// loop per sample layout.
#include <algorithm>
#include <cmath>
#include <vector>

#include "bitmap/pw_resample_internal.h"

namespace pwresample {
namespace {

// Source coordinate of destination index i, pixel centres aligned.
double SourceCoord(int i, int SrcSize, int DstSize) {
  // The result can fall outside the source: enlarging 4 pixels to 8 gives -0.25 for i = 0 and 3.25
  // for i = 7. LinearTaps clamps the coordinate itself, CubicTaps only the indices it derives from
  // it.
  return (i + 0.5) * SrcSize / DstSize - 0.5;
}

// ---- bilinear: two taps, weights in 1/256 ----

struct TLinearTaps {
  // W runs from 0 to 256 inclusive, since a fraction just below 1 rounds up to 256; 256 - W is
  // then 0 and I1 supplies the whole value.
  std::vector<int32_t> I0, I1, W;  // W: weight of I1
};

TLinearTaps LinearTaps(int SrcSize, int DstSize) {
  TLinearTaps t;
  for (int i = 0; i < DstSize; ++i) {
    // Clamping before the split keeps both taps inside the source and repeats the edge pixel. For
    // 4 to 8, i = 0 becomes coordinate 0 with W = 0, while i = 1 gives 0.25: taps 0 and 1, W = 64.
    const double f = std::clamp(SourceCoord(i, SrcSize, DstSize), 0.0, SrcSize - 1.0);
    const int i0 = static_cast<int>(std::floor(f));
    t.I0.push_back(i0);
    t.I1.push_back(std::min(i0 + 1, SrcSize - 1));
    t.W.push_back(PWRound((f - i0) * 256));
  }
  return t;
}

template <typename T, int C>
void BilinearRow(const uint8_t* r0, const uint8_t* r1, uint32_t wy, uint8_t* dst,
                 const TLinearTaps& tx) {
  constexpr size_t px = C * sizeof(T);
  const size_t n = tx.I0.size();
  for (size_t x = 0; x < n; ++x) {
    const size_t o0 = static_cast<size_t>(tx.I0[x]) * px, o1 = static_cast<size_t>(tx.I1[x]) * px;
    const uint32_t wx = static_cast<uint32_t>(tx.W[x]);
    for (int c = 0; c < C; ++c) {
      const size_t s = c * sizeof(T);
      // Unsigned 32 bits are just enough for 16-bit samples: 65535 * 256 * 256 + 32768 =
      // 4294934528, below 2^32. Wider weights would need a wider type.
      const uint32_t top = LoadSample<T>(r0 + o0 + s) * (256 - wx) + LoadSample<T>(r0 + o1 + s) * wx;
      const uint32_t bot = LoadSample<T>(r1 + o0 + s) * (256 - wx) + LoadSample<T>(r1 + o1 + s) * wx;
      // Both weight pairs add up to 256, so the shift by 16 removes both scales and no clamp is
      // needed. Samples 10 and 20 with wx = 64 in two equal rows give 3200 * 256 = 819200, or
      // 12.5, which the added half rounds to 13.
      StoreSample<T>(dst + s, static_cast<T>((top * (256 - wy) + bot * wy + 32768) >> 16));
    }
    dst += px;
  }
}

template <typename T, int C>
void BilinearT(TPWBitmap* Source, TPWBitmap* Dest, TProgress& Progress) {
  const int dw = Dest->Width(), dh = Dest->Height();
  const TLinearTaps tx = LinearTaps(Source->Width(), dw);
  const TLinearTaps ty = LinearTaps(Source->Height(), dh);
  TRowSource rows(Source);
  TPWAccessGuard da(Dest, pwdWrite);
  for (int y = 0; y < dh; ++y) {
    // Both pointers are used together, which holds in file storage too because two fetches stay
    // within the slots of TRowSource.
    const uint8_t* r0 = rows.Row(ty.I0[y]);
    const uint8_t* r1 = rows.Row(ty.I1[y]);
    uint8_t* d = Dest->GetScanline(y);
    if (!d) return;
    BilinearRow<T, C>(r0, r1, static_cast<uint32_t>(ty.W[y]), d, tx);
    // The percentage counts from the row index, so a height of 4 reports 0, 25, 50 and 75, not
    // 100.
    Progress.Report(static_cast<int>(std::trunc(y * 100.0 / dh)));
  }
}

// ---- bicubic: four taps of the Keys cubic (a = -0.5), weights in 1/2048 summing to 2048 ----

constexpr int kCubicBits = 11;
constexpr int kCubicOne = 1 << kCubicBits;

// The weight is 1 at 0, falls to 0 at distance 1 and is negative between 1 and 2. Halfway between
// pixels the four taps get -0.0625, 0.5625, 0.5625 and -0.0625, stored as -128, 1152, 1152 and
// -128.
double Cubic(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
  if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
  return 0;
}

struct TCubicTaps {
  std::vector<int32_t> I;  // 4 per destination index
  std::vector<int32_t> W;
};

TCubicTaps CubicTaps(int SrcSize, int DstSize) {
  TCubicTaps t;
  for (int i = 0; i < DstSize; ++i) {
    const double f = SourceCoord(i, SrcSize, DstSize);
    // Starting one pixel left of the floor puts two taps on each side of f, covering the kernel's
    // reach of 2.
    const int base = static_cast<int>(std::floor(f)) - 1;
    int32_t w[4], sum = 0, big = 0;
    for (int k = 0; k < 4; ++k) {
      w[k] = PWRound(Cubic(f - (base + k)) * kCubicOne);
      sum += w[k];
      // The largest weight takes the rounding error below, where it matters least in proportion.
      if (w[k] > w[big]) big = k;
    }
    w[big] += kCubicOne - sum;  // exact unity keeps flat areas flat
    for (int k = 0; k < 4; ++k) {
      // Indices are clamped after weighting, so taps beyond the edge keep their weights and reuse
      // the edge pixel. For 4 to 8, i = 0 reads pixels 0, 0, 0 and 1.
      t.I.push_back(std::clamp(base + k, 0, SrcSize - 1));
      t.W.push_back(w[k]);
    }
  }
  return t;
}

template <typename T, int C>
void BicubicRow(const uint8_t* const r[4], const int32_t* wy, uint8_t* dst, const TCubicTaps& tx) {
  constexpr size_t px = C * sizeof(T);
  const size_t n = tx.I.size() / 4;
  for (size_t x = 0; x < n; ++x) {
    const int32_t* ix = &tx.I[x * 4];
    const int32_t* wx = &tx.W[x * 4];
    for (int c = 0; c < C; ++c) {
      const size_t s = c * sizeof(T);
      // Two weight scales of 2^11 on a 16-bit sample reach about 2^38, hence 64-bit sums.
      int64_t v = 0;
      for (int k = 0; k < 4; ++k) {
        int64_t h = 0;
        for (int t = 0; t < 4; ++t)
          h += static_cast<int64_t>(wx[t]) * LoadSample<T>(r[k] + static_cast<size_t>(ix[t]) * px + s);
        v += wy[k] * h;
      }
      const int64_t q = (v + (int64_t{1} << (2 * kCubicBits - 1))) >> (2 * kCubicBits);
      // Negative weights can overshoot: 0, 255, 255, 0 at the halfway point gives about 287, and
      // the inverse pattern about -32. Without the clamp the cast would wrap.
      StoreSample<T>(dst + s, static_cast<T>(std::clamp<int64_t>(q, 0, SampleMax<T>())));
    }
    dst += px;
  }
}

template <typename T, int C>
void BicubicT(TPWBitmap* Source, TPWBitmap* Dest, TProgress& Progress) {
  const int dw = Dest->Width(), dh = Dest->Height();
  const TCubicTaps tx = CubicTaps(Source->Width(), dw);
  const TCubicTaps ty = CubicTaps(Source->Height(), dh);
  TRowSource rows(Source);
  TPWAccessGuard da(Dest, pwdWrite);
  for (int y = 0; y < dh; ++y) {
    const uint8_t* r[4];
    // Four rows must stay valid at once, so kSlots may not drop below 4.
    for (int k = 0; k < 4; ++k) r[k] = rows.Row(ty.I[static_cast<size_t>(y) * 4 + k]);
    uint8_t* d = Dest->GetScanline(y);
    if (!d) return;
    BicubicRow<T, C>(r, &ty.W[static_cast<size_t>(y) * 4], d, tx);
    Progress.Report(static_cast<int>(std::trunc(y * 100.0 / dh)));
  }
}

template <typename T, int C>
void Interpolate(TPWBitmap* Source, TPWBitmap* Dest, bool Bicubic, TProgress& Progress) {
  if (Bicubic)
    BicubicT<T, C>(Source, Dest, Progress);
  else
    BilinearT<T, C>(Source, Dest, Progress);
}

}  // namespace

void InterpolateResample(TPWBitmap* Source, TPWBitmap* Dest, bool Bicubic, TSampleKind Kind,
                         TProgress& Progress) {
  // Kind alone sets the pixel stride for both bitmaps, so Source and Dest must already hold that
  // layout.
  switch (Kind) {
    case skGray8: return Interpolate<uint8_t, 1>(Source, Dest, Bicubic, Progress);
    case skGray16: return Interpolate<uint16_t, 1>(Source, Dest, Bicubic, Progress);
    case skRGB24: return Interpolate<uint8_t, 3>(Source, Dest, Bicubic, Progress);
    case skRGBA32: return Interpolate<uint8_t, 4>(Source, Dest, Bicubic, Progress);
    case skRGB48: return Interpolate<uint16_t, 3>(Source, Dest, Bicubic, Progress);
    case skBits1: break;  // bits are widened to gray before they get here
  }
}

}  // namespace pwresample
