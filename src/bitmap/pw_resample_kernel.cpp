// Kernel filters (rfTriangle .. rfLinear): separable resampling with integer weights in 1/256
// units, first horizontal into an intermediate image (split into bands of rows for large images,
// run on the process's thread pool with the caller taking part), then vertical on the calling
// thread.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/pw_resample_internal.h"
#include "bitmap/pw_settings.h"
#include "platform/pw_threadpool.h"

namespace pwresample {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Triangle(double x) {
  x = std::fabs(x);
  return x < 1 ? 1 - x : 0;
}
double Hermite(double x) {
  const double a = std::fabs(x);
  return a < 1 ? (2 * a - 3) * x * x + 1 : 0;
}
double Bell(double x) {
  const double a = std::fabs(x);
  if (a < 0.5) return 0.75 - x * x;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0;
}
double BSpline(double x) {
  const double a = std::fabs(x);
  if (a < 1) return 0.5 * a * a * a - x * x + 2.0 / 3.0;
  if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
  return 0;
}
double Sinc(double t) {
  if (t == 0) return 1;
  const double p = kPi * t;
  return std::sin(p) / p;
}
double Lanczos3(double x) { return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0; }
double Mitchell(double x) {
  const double a = std::fabs(x);
  if (a < 1) return (7 * a * a * a - 12 * x * x + 16.0 / 3.0) / 6;
  if (a < 2) return (-(7.0 / 3.0) * a * a * a + 12 * x * x - 20 * a + 32.0 / 3.0) / 6;
  return 0;
}
double Nearest(double x) { return x > -0.5 && x <= 0.5 ? 1 : 0; }
double Linear(double x) { return x >= -1 && x < 1 ? 1 - std::fabs(x) : 0; }

struct TKernel {
  double (*Fn)(double);
  double Support;
};
// Indexed by the filter value; entry 0 is unused.
constexpr TKernel kKernels[9] = {
    {Triangle, 1.0}, {Triangle, 1.0}, {Hermite, 1.0},  {Bell, 1.5},   {BSpline, 2.0},
    {Lanczos3, 3.0}, {Mitchell, 2.0}, {Nearest, 1.0}, {Linear, 1.0},
};

int32_t MirrorIndex(int64_t j, int n) {
  if (j < 0) j = -j;
  if (j >= n) j = 2 * static_cast<int64_t>(n) - 1 - j;
  return static_cast<int32_t>(std::clamp<int64_t>(j, 0, n - 1));
}

// The largest divisor the block means divide by through a float reciprocal (StoreBlockMeans).
constexpr int32_t kMaxBlockDivisor = 2048;

// A contribution list prepared for a pass. Each list becomes a window of consecutive source
// indices Start .. Start + Count - 1 with one weight per index: entries that mirroring sent to
// the same index are merged and gaps get weight 0, which leaves every integer sum unchanged
// and lets the inner loops walk memory without an index table. Weights of lists whose total is
// negative are negated (sum div T is unchanged by negating both); a total of 0 divides by 256.
struct TPassTable {
  std::vector<int32_t> Start;
  std::vector<int32_t> Offset;  // into Weight, Count() + 1 entries
  std::vector<int32_t> Weight;
  std::vector<int32_t> Divisor;
  std::vector<TDivider> Fast;
  // 1 / Divisor in float where the block means may divide by it (see StoreBlockMeans), else 0.
  std::vector<float> Reciprocal;
  int Count() const { return static_cast<int>(Start.size()); }
};

TPassTable PreparePass(const TContributorList& list) {
  TPassTable t;
  const int n = list.Count();
  t.Start.resize(static_cast<size_t>(n));
  t.Offset.resize(static_cast<size_t>(n) + 1);
  t.Divisor.resize(static_cast<size_t>(n));
  t.Fast.resize(static_cast<size_t>(n));
  t.Reciprocal.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int32_t first = list.First[i], last = list.First[i + 1];
    int32_t lo = list.Pixel[first], hi = lo;
    for (int32_t e = first; e < last; ++e) {
      lo = std::min(lo, list.Pixel[e]);
      hi = std::max(hi, list.Pixel[e]);
    }
    int32_t total = list.Total[static_cast<size_t>(i)];
    const int32_t sign = total < 0 ? -1 : 1;
    t.Start[static_cast<size_t>(i)] = lo;
    t.Offset[static_cast<size_t>(i)] = static_cast<int32_t>(t.Weight.size());
    const size_t base = t.Weight.size();
    t.Weight.resize(base + static_cast<size_t>(hi - lo + 1), 0);
    for (int32_t e = first; e < last; ++e) t.Weight[base + (list.Pixel[e] - lo)] += sign * list.Weight[e];
    total *= sign;
    if (total == 0) total = 256;
    t.Divisor[static_cast<size_t>(i)] = total;
    t.Fast[static_cast<size_t>(i)] = TDivider(total);
    t.Reciprocal[static_cast<size_t>(i)] =
        total <= kMaxBlockDivisor ? 1.0f / static_cast<float>(total) : 0;
  }
  t.Offset[static_cast<size_t>(n)] = static_cast<int32_t>(t.Weight.size());
  return t;
}

// Accumulator per sample width: 8-bit sums stay well inside 32 bits (weights of one list add up
// to a few thousand at most); 16-bit sums get 64 bits.
template <typename T>
using TAcc = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;

template <typename T>
inline T ClampDivide(TAcc<T> sum, const TPassTable& t, size_t i) {
  if constexpr (sizeof(T) == 1) {
    const uint32_t q = t.Fast[i](static_cast<uint32_t>(std::max<TAcc<T>>(sum, 0)));
    return static_cast<T>(std::min<uint32_t>(q, 255));
  } else {
    const int64_t q = std::max<int64_t>(sum, 0) / t.Divisor[i];
    return static_cast<T>(std::min<int64_t>(q, 65535));
  }
}

// The intermediate image: destination width x source height pixels of C samples. Every sample
// is written by the horizontal pass before it is read, so it starts uninitialised.
template <typename T>
class TPWWorkBitmap {
public:
  explicit TPWWorkBitmap(size_t Samples) : fData(new T[Samples]) {}
  T* data() { return fData.get(); }
  const T* data() const { return fData.get(); }

private:
  std::unique_ptr<T[]> fData;
};

// R source rows through the horizontal contribution windows. Rows are taken in pairs: each
// weight is loaded once for both, and the independent sums keep the multipliers busy.
template <typename T, int C, int R>
void HorizontalRows(const uint8_t* const (&src)[R], T* const (&out)[R], const TPassTable& t) {
  const int n = t.Count();
  for (int i = 0; i < n; ++i) {
    const size_t start = static_cast<size_t>(t.Start[i]) * (C * sizeof(T));
    const int32_t* w = t.Weight.data() + t.Offset[i];
    const int32_t taps = t.Offset[i + 1] - t.Offset[i];
    TAcc<T> acc[R][C] = {};
    for (int32_t k = 0; k < taps; ++k) {
      const size_t at = start + static_cast<size_t>(k) * (C * sizeof(T));
      const TAcc<T> wk = w[k];
      for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) acc[r][c] += wk * LoadSample<T>(src[r] + at + c * sizeof(T));
    }
    for (int r = 0; r < R; ++r)
      for (int c = 0; c < C; ++c)
        out[r][static_cast<size_t>(i) * C + c] = ClampDivide<T>(acc[r][c], t, static_cast<size_t>(i));
  }
}

// Eight 8-bit rows at once, transposed so that the same sample of the eight rows sits side by
// side: the taps then become short vector operations. Products and sums are held in float,
// which represents them exactly (an 8-bit sum stays far below 2^24), so the integers that come
// out are those of HorizontalRows.
constexpr int kBlockRows = 8;
static_assert(kBlockRows <= TRowSource::kSlots, "a block's rows must stay mapped together");

#if defined(__SSE2__)
// Sixteen samples of each of the eight rows, transposed by three rounds of interleaving (the
// bytes of one sample of all rows end up side by side) and widened to float.
size_t TransposeBlock(const uint8_t* const (&src)[kBlockRows], float* block, size_t samples) {
  static_assert(kBlockRows == 8, "the interleaving rounds are written for eight rows");
  const __m128i zero = _mm_setzero_si128();
  size_t s = 0;
  for (; s + 16 <= samples; s += 16) {
    __m128i a[8];
    for (int r = 0; r < 8; ++r)
      a[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[r] + s));
    __m128i b[8];  // rows 2q, 2q + 1 byte-interleaved: b[2q] samples 0..7, b[2q + 1] 8..15
    for (int q = 0; q < 4; ++q) {
      b[2 * q] = _mm_unpacklo_epi8(a[2 * q], a[2 * q + 1]);
      b[2 * q + 1] = _mm_unpackhi_epi8(a[2 * q], a[2 * q + 1]);
    }
    __m128i c[8];  // four rows per sample: c[0..3] rows 0..3 of samples 0-3, 4-7, 8-11, 12-15
    for (int h = 0; h < 2; ++h) {
      c[2 * h] = _mm_unpacklo_epi16(b[h], b[2 + h]);
      c[2 * h + 1] = _mm_unpackhi_epi16(b[h], b[2 + h]);
      c[4 + 2 * h] = _mm_unpacklo_epi16(b[4 + h], b[6 + h]);
      c[4 + 2 * h + 1] = _mm_unpackhi_epi16(b[4 + h], b[6 + h]);
    }
    for (int g = 0; g < 4; ++g) {  // samples 4g .. 4g + 3, all eight rows
      const __m128i pair[2] = {_mm_unpacklo_epi32(c[g], c[4 + g]),
                               _mm_unpackhi_epi32(c[g], c[4 + g])};
      for (int h = 0; h < 2; ++h) {
        const __m128i lo = _mm_unpacklo_epi8(pair[h], zero), hi = _mm_unpackhi_epi8(pair[h], zero);
        float* d = block + (s + 4 * static_cast<size_t>(g) + 2 * h) * kBlockRows;
        _mm_storeu_ps(d, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(d + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(d + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(d + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
      }
    }
  }
  return s;
}
#endif

#if defined(__SSE2__)
// clamp(sum div T) for the eight rows of each channel at once. The sums are exact integers;
// clamped into 0 .. 256T - 1 the true quotient q lies below 256, and the float product with
// the rounded reciprocal stays within 2^-15 of it. The nudge of 2^-12 lifts the product above
// q (so an exact quotient is not truncated down), and for T <= 2048 the fraction of q is at
// most 1 - 2^-11, so the nudged value never reaches the next integer: truncation gives
// exactly floor(q), the value of the integer division.
template <int C>
void StoreBlockMeans(const float (&acc)[C][kBlockRows], float Reciprocal, int32_t Divisor,
                     uint8_t* const (&out)[kBlockRows], size_t i) {
  static_assert(kBlockRows == 8, "two vectors of four rows");
  const __m128 zero = _mm_setzero_ps();
  const __m128 limit = _mm_set1_ps(static_cast<float>(256 * Divisor - 1));
  const __m128 recip = _mm_set1_ps(Reciprocal);
  const __m128 nudge = _mm_set1_ps(1.0f / 4096);
  alignas(16) uint8_t q[C][16];
  for (int c = 0; c < C; ++c) {
    __m128i part[2];
    for (int h = 0; h < 2; ++h) {
      const __m128 x = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(&acc[c][4 * h]), zero), limit);
      part[h] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(x, recip), nudge));
    }
    const __m128i words = _mm_packs_epi32(part[0], part[1]);
    _mm_store_si128(reinterpret_cast<__m128i*>(q[c]), _mm_packus_epi16(words, words));
  }
  for (int r = 0; r < kBlockRows; ++r)
    for (int c = 0; c < C; ++c) out[r][i * C + c] = q[c][r];
}
#endif

template <int C>
void HorizontalBlock(const uint8_t* const (&src)[kBlockRows], uint8_t* const (&out)[kBlockRows],
                     const TPassTable& t, int SrcWidth, std::vector<float>& block) {
  const size_t samples = static_cast<size_t>(SrcWidth) * C;
  block.resize(samples * kBlockRows);
  size_t first = 0;
#if defined(__SSE2__)
  first = TransposeBlock(src, block.data(), samples);
#endif
  for (size_t s = first; s < samples; ++s)
    for (int r = 0; r < kBlockRows; ++r) block[s * kBlockRows + r] = src[r][s];
  const int n = t.Count();
  for (int i = 0; i < n; ++i) {
    const float* p = block.data() + static_cast<size_t>(t.Start[i]) * C * kBlockRows;
    const int32_t* w = t.Weight.data() + t.Offset[i];
    const int32_t taps = t.Offset[i + 1] - t.Offset[i];
    float acc[C][kBlockRows] = {};
    for (int32_t k = 0; k < taps; ++k, p += C * kBlockRows) {
      const float wk = static_cast<float>(w[k]);
      for (int c = 0; c < C; ++c)
        for (int r = 0; r < kBlockRows; ++r) acc[c][r] += wk * p[c * kBlockRows + r];
    }
#if defined(__SSE2__)
    if (t.Reciprocal[static_cast<size_t>(i)] != 0) {
      StoreBlockMeans<C>(acc, t.Reciprocal[static_cast<size_t>(i)],
                         t.Divisor[static_cast<size_t>(i)], out, static_cast<size_t>(i));
      continue;
    }
#endif
    for (int c = 0; c < C; ++c)
      for (int r = 0; r < kBlockRows; ++r)
        out[r][static_cast<size_t>(i) * C + c] =
            ClampDivide<uint8_t>(static_cast<int32_t>(acc[c][r]), t, static_cast<size_t>(i));
  }
}

// The fields every band of the horizontal pass shares.
struct TResampleHorizSharedFields {
  int ThreadCount = 1;
  int DstWidth = 0;
  int SrcWidth = 0;
  const TPassTable* Contributions = nullptr;
  TRowSource* Source = nullptr;
  void* Intermediate = nullptr;
  double ProgressScale = 0;  // percent per row of the first band
  TProgress* Progress = nullptr;
};

// One band of source rows [First, Last) through the horizontal pass.
template <typename T, int C>
class TResampleHorizThread {
public:
  TResampleHorizThread(const TResampleHorizSharedFields& f, int First, int Last, bool Reports)
      : fShared(f), fFirst(First), fLast(Last), fReports(Reports) {}
  void Execute() {
    T* inter = static_cast<T*>(fShared.Intermediate);
    const size_t stride = static_cast<size_t>(fShared.DstWidth) * C;
    int y = fFirst;
    if constexpr (sizeof(T) == 1 && (C == 1 || C == 3)) {
      std::vector<float> block;
      for (; y + kBlockRows <= fLast; y += kBlockRows) {
        const uint8_t* src[kBlockRows];
        uint8_t* out[kBlockRows];
        for (int r = 0; r < kBlockRows; ++r) {
          src[r] = fShared.Source->Row(y + r);
          out[r] = inter + static_cast<size_t>(y + r) * stride;
        }
        HorizontalBlock<C>(src, out, *fShared.Contributions, fShared.SrcWidth, block);
        Report(y + kBlockRows - 1);
      }
    }
    for (; y + 1 < fLast; y += 2) {
      const uint8_t* const src[2] = {fShared.Source->Row(y), fShared.Source->Row(y + 1)};
      T* const out[2] = {inter + static_cast<size_t>(y) * stride,
                         inter + static_cast<size_t>(y + 1) * stride};
      HorizontalRows<T, C, 2>(src, out, *fShared.Contributions);
      Report(y + 1);
    }
    if (y < fLast) {
      const uint8_t* const src[1] = {fShared.Source->Row(y)};
      T* const out[1] = {inter + static_cast<size_t>(y) * stride};
      HorizontalRows<T, C, 1>(src, out, *fShared.Contributions);
      Report(y);
    }
  }

private:
  void Report(int y) {
    if (fReports && fShared.Progress)
      fShared.Progress->Report(static_cast<int>(std::trunc((y - fFirst) * fShared.ProgressScale)));
  }
  const TResampleHorizSharedFields& fShared;
  int fFirst, fLast;
  bool fReports;
};

int BandCount(TPWBitmap* Source, const TRowSource& rows) {
  const TPWGlobalSettings& s = PWGlobalSettings();
  const int64_t pixels = static_cast<int64_t>(Source->Width()) * Source->Height();
  if (!rows.Stable() || pixels < s.ImageProcThreadsMinSize) return 1;
  const int n = std::min(s.ImageProcMaxThreads, PWGlobalSettings().CoresCount());
  return std::clamp(n, 1, std::max(1, Source->Height()));
}

template <typename T, int C>
void HorizontalPass(TPWBitmap* Source, const TPassTable& table, TPWWorkBitmap<T>& inter,
                    TProgress& Progress) {
  TRowSource rows(Source);
  const int sh = Source->Height();
  const int bands = BandCount(Source, rows);
  TResampleHorizSharedFields shared;
  shared.ThreadCount = bands;
  shared.DstWidth = table.Count();
  shared.SrcWidth = Source->Width();
  shared.Contributions = &table;
  shared.Source = &rows;
  shared.Intermediate = inter.data();
  const int bandRows = sh / bands;
  const int firstBandRows = bands == 1 ? sh : bandRows;
  shared.ProgressScale = firstBandRows > 0 ? 50.0 / firstBandRows : 0;
  shared.Progress = &Progress;
  if (bands == 1) {
    TResampleHorizThread<T, C>(shared, 0, sh, true).Execute();
    return;
  }
  std::vector<TResampleHorizThread<T, C>> jobs;
  jobs.reserve(static_cast<size_t>(bands));
  for (int b = 0; b < bands; ++b) {
    const int first = b * bandRows;
    const int last = b == bands - 1 ? sh : first + bandRows;
    jobs.emplace_back(shared, first, last, b == 0);
  }
  PWWorkPool().RunBatch(bands, [&jobs](int b) { jobs[static_cast<size_t>(b)].Execute(); },
                                   bands);
}

inline int ClampRow(int r, int Height) { return std::clamp(r, 0, Height - 1); }
inline bool FitsInt16(int32_t v) { return v >= -32768 && v <= 32767; }

#if defined(__SSE2__)
// acc[j] += w0 * r0[j] + w1 * r1[j] for 8-bit rows: the two rows are interleaved as 16-bit
// pairs so that PMADDWD forms both products and their sum in one step; every product and sum
// is the same 32-bit integer as on the scalar path.
void AddTwoRows(const uint8_t* r0, const uint8_t* r1, int32_t w0, int32_t w1, int32_t* acc,
                size_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = _mm_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint16_t>(w1)) << 16) | static_cast<uint16_t>(w0)));
  size_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + j));
    const __m128i al = _mm_unpacklo_epi8(a, zero), ah = _mm_unpackhi_epi8(a, zero);
    const __m128i bl = _mm_unpacklo_epi8(b, zero), bh = _mm_unpackhi_epi8(b, zero);
    const __m128i sums[4] = {_mm_madd_epi16(_mm_unpacklo_epi16(al, bl), w),
                             _mm_madd_epi16(_mm_unpackhi_epi16(al, bl), w),
                             _mm_madd_epi16(_mm_unpacklo_epi16(ah, bh), w),
                             _mm_madd_epi16(_mm_unpackhi_epi16(ah, bh), w)};
    for (int q = 0; q < 4; ++q) {
      __m128i* p = reinterpret_cast<__m128i*>(acc + j + 4 * q);
      _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), sums[q]));
    }
  }
  for (; j < n; ++j) acc[j] += w0 * r0[j] + w1 * r1[j];
}
#endif

template <typename T, int C>
void VerticalPass(const TPWWorkBitmap<T>& inter, int interHeight, TPWBitmap* Dest,
                  const TPassTable& table, TProgress& Progress) {
  const int dw = Dest->Width(), dh = Dest->Height();
  const size_t stride = static_cast<size_t>(dw) * C;
  std::vector<TAcc<T>> acc(stride);
  TPWAccessGuard da(Dest, pwdWrite);
  for (int y = 0; y < dh; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const int32_t* w = table.Weight.data() + table.Offset[y];
    const int32_t taps = table.Offset[y + 1] - table.Offset[y];
    int32_t k = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 1) {
      for (; k + 1 < taps; k += 2) {
        if (!FitsInt16(w[k]) || !FitsInt16(w[k + 1])) break;
        const int row0 = ClampRow(table.Start[y] + k, interHeight);
        const int row1 = ClampRow(table.Start[y] + k + 1, interHeight);
        const T* r0 = inter.data() + static_cast<size_t>(row0) * stride;
        const T* r1 = inter.data() + static_cast<size_t>(row1) * stride;
        AddTwoRows(r0, r1, w[k], w[k + 1], acc.data(), stride);
      }
    }
#endif
    for (; k < taps; ++k) {
      if (w[k] == 0) continue;
      const int r = ClampRow(table.Start[y] + k, interHeight);
      const T* row = inter.data() + static_cast<size_t>(r) * stride;
      const TAcc<T> wk = w[k];
      for (size_t j = 0; j < stride; ++j) acc[j] += wk * row[j];
    }
    uint8_t* d = Dest->GetScanline(y);
    if (!d) return;
    for (size_t k = 0; k < stride; ++k)
      StoreSample<T>(d + k * sizeof(T), ClampDivide<T>(acc[k], table, static_cast<size_t>(y)));
    Progress.Report(50 + static_cast<int>(std::trunc(y * 50.0 / dh)));
  }
}

template <typename T, int C>
void KernelResampleT(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter Filter,
                     TProgress& Progress) {
  const int sw = Source->Width(), sh = Source->Height();
  const int dw = Dest->Width(), dh = Dest->Height();
  const TContributorList horiz = BuildContributors(Filter, sw, dw);
  const TPassTable htable = PreparePass(horiz);
  TPWWorkBitmap<T> inter(static_cast<size_t>(dw) * C * static_cast<size_t>(sh));
  HorizontalPass<T, C>(Source, htable, inter, Progress);
  const TContributorList vert = BuildContributors(Filter, sh, dh);
  VerticalPass<T, C>(inter, sh, Dest, PreparePass(vert), Progress);
}

}  // namespace

double ResampleKernel(TResampleFilter Filter, double x) {
  return Filter >= rfTriangle && Filter <= rfLinear ? kKernels[Filter].Fn(x) : 0;
}

double ResampleKernelSupport(TResampleFilter Filter) {
  return Filter >= rfTriangle && Filter <= rfLinear ? kKernels[Filter].Support : 0;
}

TContributorList BuildContributors(TResampleFilter Filter, int SrcSize, int DstSize) {
  const TKernel k = kKernels[Filter >= rfTriangle && Filter <= rfLinear ? Filter : rfTriangle];
  const double scale = (SrcSize == 1 || DstSize == 1)
                           ? static_cast<double>(DstSize) / SrcSize
                           : static_cast<double>(DstSize - 1) / (SrcSize - 1);
  const bool shrinking = scale < 1;
  const double width = shrinking ? k.Support / scale : k.Support;
  const double factor = shrinking ? 1 / scale : 1;
  TContributorList l;
  l.First.reserve(static_cast<size_t>(DstSize) + 1);
  l.Total.reserve(static_cast<size_t>(DstSize));
  for (int i = 0; i < DstSize; ++i) {
    l.First.push_back(static_cast<int32_t>(l.Pixel.size()));
    const double c = i / scale;
    const int64_t lo = static_cast<int64_t>(std::floor(c - width));
    const int64_t hi = static_cast<int64_t>(std::ceil(c + width));
    int32_t total = 0;
    for (int64_t j = lo; j <= hi; ++j) {
      const double x = (c - static_cast<double>(j)) / factor;
      const int32_t w = PWRound(k.Fn(x) * 256 / factor);
      if (w == 0) continue;
      l.Pixel.push_back(MirrorIndex(j, SrcSize));
      l.Weight.push_back(w);
      total += w;
    }
    // A shrink so strong that every weight rounds to 0 would turn the pixel black; the source
    // pixel under the centre stands in for the whole list.
    if (static_cast<int32_t>(l.Pixel.size()) == l.First.back()) {
      l.Pixel.push_back(MirrorIndex(PWRound(c), SrcSize));
      l.Weight.push_back(256);
      total = 256;
    }
    l.Total.push_back(total);
  }
  l.First.push_back(static_cast<int32_t>(l.Pixel.size()));
  return l;
}

void KernelResample(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter Filter, TSampleKind Kind,
                    TProgress& Progress) {
  switch (Kind) {
    case skGray8: return KernelResampleT<uint8_t, 1>(Source, Dest, Filter, Progress);
    case skGray16: return KernelResampleT<uint16_t, 1>(Source, Dest, Filter, Progress);
    default: return KernelResampleT<uint8_t, 3>(Source, Dest, Filter, Progress);
  }
}

}  // namespace pwresample
