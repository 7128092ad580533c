// rfFastLinear: linear interpolation when enlarging and box averaging when shrinking, one axis
// at a time, through an intermediate of source height x destination width with one 32-bit
// integer per channel.
#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/pw_resample_internal.h"

namespace pwresample {
namespace {

// Box divisions by a reciprocal when the sums are 8-bit sample sums of at most 65535 terms.
template <bool Fast>
inline uint32_t DivideBox(uint64_t sum, const TDivider& d) {
  if constexpr (Fast)
    return d(static_cast<uint32_t>(sum));
  else
    return static_cast<uint32_t>(sum / static_cast<uint64_t>(d.Div));
}

struct TLerpMap {  // enlarging: sample s0 + f * (s1 - s0)
  std::vector<int32_t> S0, S1;
  std::vector<double> F;
};
struct TBoxMap {  // shrinking: the mean of samples First .. First + Count - 1
  std::vector<int32_t> First;
  std::vector<TDivider> Count;
  int32_t MaxCount = 1;
  // Leading entries whose samples can be read in whole 16-byte blocks without passing the end
  // of a row of C-byte pixels (set by NoteVectorReach).
  int32_t VectorCount = 0;
};

TLerpMap HorizontalLerpMap(int sw, int dw, double a) {
  TLerpMap m;
  const int p = PWRound(a * 0.5 - 0.5);
  for (int t = 0; t < dw; ++t) {
    const double i = std::max(0, t - p);
    const double q = i / a, tq = std::trunc(q);
    const int s = std::min(sw - 1, static_cast<int>(tq));
    m.S0.push_back(s);
    m.S1.push_back(std::min(s + 1, sw - 1));
    m.F.push_back(q - tq);
  }
  return m;
}

TLerpMap VerticalLerpMap(int sh, int dh, double b) {
  TLerpMap m;
  const int q = PWRound(b * 0.5 - 0.5);
  for (int o = 0; o < dh; ++o) {
    const double t = (o - q) / b;
    const int u = std::min(sh - 1, std::max(0, static_cast<int>(std::trunc(t))));
    m.S0.push_back(u);
    m.S1.push_back(u + 1 >= sh - 1 ? u : u + 1);
    m.F.push_back(t - u);
  }
  return m;
}

// Epsilon absorbs the error of k / a landing just below a whole number (horizontal only).
TBoxMap BoxMap(int sn, int dn, double a, double Epsilon) {
  TBoxMap m;
  for (int k = 0; k < dn; ++k) {
    const int first = std::min(sn - 1, static_cast<int>(std::trunc(k / a)));
    const int lastRaw = static_cast<int>(std::trunc(std::min(k + 1, dn - 1) / a + Epsilon)) - 1;
    const int last = std::min(sn - 1, std::max(first, lastRaw));
    m.First.push_back(first);
    m.Count.emplace_back(last - first + 1);
    m.MaxCount = std::max(m.MaxCount, last - first + 1);
  }
  return m;
}

// A box of 8-bit pixels is read in blocks of 16 / C pixels, the last block 16 bytes wide even
// when the box ends earlier; boxes only move right, so the safe ones form a prefix.
void NoteVectorReach(TBoxMap& m, int sn, int C) {
  const int64_t per = 16 / C, rowBytes = static_cast<int64_t>(sn) * C;
  const int n = static_cast<int>(m.First.size());
  int k = 0;
  for (; k < n; ++k) {
    const int64_t lastBlock = m.First[k] + (m.Count[k].Div - 1) / per * per;
    if (lastBlock * C + 16 > rowBytes) break;
  }
  m.VectorCount = k;
}

template <typename T, int C>
void HorizontalLerpRow(const uint8_t* src, int32_t* out, const TLerpMap& m) {
  const size_t n = m.S0.size();
  for (size_t t = 0; t < n; ++t) {
    const uint8_t* p0 = src + static_cast<size_t>(m.S0[t]) * (C * sizeof(T));
    const uint8_t* p1 = src + static_cast<size_t>(m.S1[t]) * (C * sizeof(T));
    for (int c = 0; c < C; ++c) {
      const double v0 = LoadSample<T>(p0 + c * sizeof(T));
      const double v1 = LoadSample<T>(p1 + c * sizeof(T));
      out[c] = PWRound(v0 + m.F[t] * (v1 - v0));
    }
    out += C;
  }
}

#if defined(__SSE2__)
// Byte masks selecting channel c of the first m pixels of a 16-byte block (m = 1 .. 16 / C).
template <int C>
struct TBoxMasks {
  static constexpr int kPer = 16 / C;
  alignas(16) uint8_t Bytes[kPer + 1][C][16] = {};
  TBoxMasks() {
    for (int m = 1; m <= kPer; ++m)
      for (int c = 0; c < C; ++c)
        for (int i = c; i < m * C; i += C) Bytes[m][c][i] = 0xFF;
  }
  __m128i Get(int m, int c) const {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(Bytes[m][c]));
  }
};

// The exact 8-bit sums of each box, added up by PSADBW over masked 16-byte blocks; the means
// are then divided exactly as on the scalar path, so the integers are the same. R rows share
// one walk over the boxes.
template <int C, int R>
size_t HorizontalBoxRowsVector(const uint8_t* const (&src)[R], int32_t* const (&out)[R],
                               const TBoxMap& m) {
  static const TBoxMasks<C> masks;
  constexpr int per = TBoxMasks<C>::kPer;
  const __m128i zero = _mm_setzero_si128();
  __m128i full[C];
  for (int c = 0; c < C; ++c) full[c] = masks.Get(per, c);
  const size_t n = static_cast<size_t>(m.VectorCount);
  for (size_t k = 0; k < n; ++k) {
    const size_t at = static_cast<size_t>(m.First[k]) * C;
    int64_t left = m.Count[k].Div;
    size_t block = at;
    __m128i acc[R][C];
    for (int r = 0; r < R; ++r)
      for (int c = 0; c < C; ++c) acc[r][c] = zero;
    for (; left > per; left -= per, block += per * C)
      for (int r = 0; r < R; ++r) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[r] + block));
        for (int c = 0; c < C; ++c)
          acc[r][c] = _mm_add_epi64(acc[r][c], _mm_sad_epu8(_mm_and_si128(v, full[c]), zero));
      }
    __m128i mask[C];
    for (int c = 0; c < C; ++c) mask[c] = masks.Get(static_cast<int>(left), c);
    for (int r = 0; r < R; ++r) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[r] + block));
      for (int c = 0; c < C; ++c) {
        __m128i sum = _mm_add_epi64(acc[r][c], _mm_sad_epu8(_mm_and_si128(v, mask[c]), zero));
        sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
        out[r][k * C + c] =
            static_cast<int32_t>(m.Count[k](static_cast<uint32_t>(_mm_cvtsi128_si32(sum))));
      }
    }
  }
  return n;
}
#endif

// Box means of one row from box k onwards, one sample at a time.
template <typename T, int C, bool Fast>
void HorizontalBoxTail(const uint8_t* src, int32_t* out, const TBoxMap& m, size_t k) {
  const size_t n = m.First.size();
  out += k * C;
  for (; k < n; ++k) {
    const uint8_t* p = src + static_cast<size_t>(m.First[k]) * (C * sizeof(T));
    const int64_t count = m.Count[k].Div;
    // 8-bit sums of at most 65535 samples fit 32 bits.
    using TSum = std::conditional_t<Fast, uint32_t, uint64_t>;
    TSum sum[C] = {};
    for (int64_t j = 0; j < count; ++j, p += C * sizeof(T))
      for (int c = 0; c < C; ++c) sum[c] += LoadSample<T>(p + c * sizeof(T));
    for (int c = 0; c < C; ++c) out[c] = static_cast<int32_t>(DivideBox<Fast>(sum[c], m.Count[k]));
    out += C;
  }
}

template <typename T, int C>
constexpr bool kVectorBoxes = sizeof(T) == 1 && (C == 1 || C == 3);

// Box means of R rows through the same boxes.
template <typename T, int C, bool Fast, int R>
void HorizontalBoxRows(const uint8_t* const (&src)[R], int32_t* const (&out)[R],
                       const TBoxMap& m) {
  size_t k = 0;
#if defined(__SSE2__)
  if constexpr (Fast && kVectorBoxes<T, C>) k = HorizontalBoxRowsVector<C, R>(src, out, m);
#endif
  for (int r = 0; r < R; ++r) HorizontalBoxTail<T, C, Fast>(src[r], out[r], m, k);
}

template <typename T, int C, bool Fast>
void HorizontalBoxRow(const uint8_t* src, int32_t* out, const TBoxMap& m) {
  const uint8_t* const s[1] = {src};
  int32_t* const o[1] = {out};
  HorizontalBoxRows<T, C, Fast, 1>(s, o, m);
}

template <typename T>
inline T ClampSample(double v) {
  return static_cast<T>(std::clamp(v, 0.0, static_cast<double>(SampleMax<T>())));
}

template <typename T>
void VerticalLerpRow(const int32_t* r0, const int32_t* r1, double f, uint8_t* dst, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const int v = PWRound(r0[k] + f * (static_cast<double>(r1[k]) - r0[k]));
    StoreSample<T>(dst + k * sizeof(T), ClampSample<T>(v));
  }
}

template <typename T, bool Fast>
void VerticalBoxRow(const std::vector<uint64_t>& acc, const TDivider& d, uint8_t* dst) {
  const size_t n = acc.size();
  for (size_t k = 0; k < n; ++k) {
    const uint32_t v = DivideBox<Fast>(acc[k], d);
    StoreSample<T>(dst + k * sizeof(T), static_cast<T>(std::min<uint32_t>(v, SampleMax<T>())));
  }
}

class TRowCounter {  // progress over the rows of both passes
public:
  TRowCounter(TProgress& p, int total) : fProgress(p), fTotal(total + 0.5) {}
  void Step() { fProgress.Report(static_cast<int>(std::trunc(++fDone * 100.0 / fTotal))); }

private:
  TProgress& fProgress;
  double fTotal;
  int fDone = 0;
};

template <typename T, int C>
void HorizontalPass(TPWBitmap* Source, int dw, double a, std::vector<int32_t>& inter,
                    TRowCounter& rows) {
  const int sw = Source->Width(), sh = Source->Height();
  const size_t stride = static_cast<size_t>(dw) * C;
  TRowSource src(Source);
  if (a > 1) {
    const TLerpMap m = HorizontalLerpMap(sw, dw, a);
    for (int y = 0; y < sh; ++y, rows.Step())
      HorizontalLerpRow<T, C>(src.Row(y), inter.data() + static_cast<size_t>(y) * stride, m);
    return;
  }
  TBoxMap m = BoxMap(sw, dw, a, 1e-10);
  NoteVectorReach(m, sw, C);
  const bool fast = sizeof(T) == 1 && m.MaxCount <= 65535;
  for (int y = 0; y < sh; ++y, rows.Step()) {
    int32_t* out = inter.data() + static_cast<size_t>(y) * stride;
    if (fast)
      HorizontalBoxRow<T, C, true>(src.Row(y), out, m);
    else
      HorizontalBoxRow<T, C, false>(src.Row(y), out, m);
  }
}

template <typename T, int C>
void VerticalPass(const std::vector<int32_t>& inter, int sh, TPWBitmap* Dest, double b,
                  TRowCounter& rows) {
  const int dw = Dest->Width(), dh = Dest->Height();
  const size_t stride = static_cast<size_t>(dw) * C;
  TPWAccessGuard da(Dest, pwdWrite);
  if (b > 1) {
    const TLerpMap m = VerticalLerpMap(sh, dh, b);
    for (int o = 0; o < dh; ++o, rows.Step()) {
      uint8_t* d = Dest->GetScanline(o);
      if (!d) return;
      VerticalLerpRow<T>(inter.data() + static_cast<size_t>(m.S0[o]) * stride,
                         inter.data() + static_cast<size_t>(m.S1[o]) * stride, m.F[o], d, stride);
    }
    return;
  }
  const TBoxMap m = BoxMap(sh, dh, b, 0);
  const bool fast = sizeof(T) == 1 && m.MaxCount <= 65535;
  std::vector<uint64_t> acc(stride);
  for (int y = 0; y < dh; ++y, rows.Step()) {
    std::fill(acc.begin(), acc.end(), 0);
    const int first = m.First[y];
    for (int r = first; r < first + m.Count[y].Div; ++r) {
      const int32_t* row = inter.data() + static_cast<size_t>(r) * stride;
      // Interpolated values are never negative, so widening keeps them.
      for (size_t k = 0; k < stride; ++k) acc[k] += static_cast<uint32_t>(row[k]);
    }
    uint8_t* d = Dest->GetScanline(y);
    if (!d) return;
    if (fast)
      VerticalBoxRow<T, true>(acc, m.Count[y], d);
    else
      VerticalBoxRow<T, false>(acc, m.Count[y], d);
  }
}

// Both axes shrinking: the vertical means need only the intermediate rows of one destination
// row at a time, so each horizontal row is added into the row's sums as soon as it is made
// instead of going through a whole intermediate image. The integers are the same.
template <typename T, int C, bool Fast>
void StreamingShrink(TPWBitmap* Source, TPWBitmap* Dest, const TBoxMap& hm, const TBoxMap& vm,
                     TRowCounter& rows) {
  const int dw = Dest->Width(), dh = Dest->Height();
  const size_t stride = static_cast<size_t>(dw) * C;
  using TSum = std::conditional_t<Fast, uint32_t, uint64_t>;
  std::vector<int32_t> line(stride), line2(stride);
  std::vector<TSum> acc(stride);
  TRowSource src(Source);
  TPWAccessGuard da(Dest, pwdWrite);
  int consumed = 0;
  for (int y = 0; y < dh; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const int first = vm.First[y];
    const int end = first + static_cast<int>(vm.Count[y].Div);
    int r = first;
    for (; r + 1 < end; r += 2, consumed += 2, rows.Step(), rows.Step()) {
      const uint8_t* const s[2] = {src.Row(r), src.Row(r + 1)};
      int32_t* const o[2] = {line.data(), line2.data()};
      HorizontalBoxRows<T, C, Fast, 2>(s, o, hm);
      for (size_t k = 0; k < stride; ++k)
        acc[k] += static_cast<uint32_t>(line[k]) + static_cast<uint32_t>(line2[k]);
    }
    for (; r < end; ++r, ++consumed, rows.Step()) {
      HorizontalBoxRow<T, C, Fast>(src.Row(r), line.data(), hm);
      for (size_t k = 0; k < stride; ++k) acc[k] += static_cast<uint32_t>(line[k]);
    }
    uint8_t* d = Dest->GetScanline(y);
    if (!d) return;
    for (size_t k = 0; k < stride; ++k) {
      const uint32_t v = DivideBox<Fast>(acc[k], vm.Count[y]);
      StoreSample<T>(d + k * sizeof(T), static_cast<T>(std::min<uint32_t>(v, SampleMax<T>())));
    }
    rows.Step();
  }
  // The source rows below the last destination row's box feed no mean, but a horizontal pass
  // over the whole source would still have counted them.
  for (; consumed < Source->Height(); ++consumed) rows.Step();
}

template <typename T, int C>
void FastLinearT(TPWBitmap* Source, TPWBitmap* Dest, TProgress& Progress) {
  const int sw = Source->Width(), sh = Source->Height();
  const int dw = Dest->Width(), dh = Dest->Height();
  const double a = static_cast<double>(dw) / sw, b = static_cast<double>(dh) / sh;
  if (a == 1 && b == 1) {
    Dest->AssignEx(Source, false);
    return;
  }
  TRowCounter rows(Progress, sh + dh);
  if (a <= 1 && b <= 1) {
    TBoxMap hm = BoxMap(sw, dw, a, 1e-10);
    const TBoxMap vm = BoxMap(sh, dh, b, 0);
    NoteVectorReach(hm, sw, C);
    // Each mean averages at most 65535 8-bit values: 32-bit sums and the reciprocal are exact.
    if (sizeof(T) == 1 && hm.MaxCount <= 65535 && vm.MaxCount <= 65535)
      StreamingShrink<T, C, true>(Source, Dest, hm, vm, rows);
    else
      StreamingShrink<T, C, false>(Source, Dest, hm, vm, rows);
    return;
  }
  std::vector<int32_t> inter(static_cast<size_t>(dw) * C * static_cast<size_t>(sh));
  HorizontalPass<T, C>(Source, dw, a, inter, rows);
  VerticalPass<T, C>(inter, sh, Dest, b, rows);
}

}  // namespace

void FastLinearResample(TPWBitmap* Source, TPWBitmap* Dest, TSampleKind Kind,
                        TProgress& Progress) {
  switch (Kind) {
    case skGray8: return FastLinearT<uint8_t, 1>(Source, Dest, Progress);
    case skGray16: return FastLinearT<uint16_t, 1>(Source, Dest, Progress);
    default: return FastLinearT<uint8_t, 3>(Source, Dest, Progress);
  }
}

}  // namespace pwresample
