// Projections to 1 bit (rfProjectBW: black wins, rfProjectWB: white wins) and the resampling of
// 1-bit sources.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bitmap/pw_resample_internal.h"

namespace pwresample {
namespace {

// Block bounds of every destination index: Lo[k] .. Hi[k] inclusive; index 0 covers only 0.
struct TBlockMap {
  // Both vectors have one entry per destination index and are filled in step.
  std::vector<int32_t> Lo, Hi;
};

// Each block runs from the previous index's mapped column to its own, so neighbours share their
// bounding column. With sw 10 and dw 4 the mapped columns are 0, 2, 5, 7 and the blocks 0..0,
// 0..2, 2..5, 5..7. The mapping never decreases, so no block is empty, even when enlarging.
TBlockMap ColumnBlocks(int sw, int dw) {
  TBlockMap m;
  const auto xm = [&](int k) {
    // The product is formed in 64 bits because k * sw can exceed an int for wide images.
    return static_cast<int32_t>(std::min<int64_t>(sw - 1, static_cast<int64_t>(k) * sw / dw));
  };
  for (int k = 0; k < dw; ++k) {
    m.Lo.push_back(k == 0 ? 0 : xm(k - 1));
    m.Hi.push_back(k == 0 ? 0 : xm(k));
  }
  return m;
}

// Same scheme as ColumnBlocks, but through a truncated floating-point ratio, so the two can round
// differently. With sh 9 and dh 3 the blocks are 0..0, 0..3 and 3..6; rows 0 and 3 are each read
// for two destination rows.
TBlockMap RowBlocks(int sh, int dh) {
  TBlockMap m;
  const double r = static_cast<double>(sh) / dh;
  const auto ym = [&](int j) { return static_cast<int32_t>(std::min<double>(sh - 1, std::trunc(r * j))); };
  for (int j = 0; j < dh; ++j) {
    m.Lo.push_back(j == 0 ? 0 : ym(j - 1));
    m.Hi.push_back(j == 0 ? 0 : ym(j));
  }
  return m;
}

// Whether a source pixel decides its block: all channels below 128 (black wins) or above 128
// (white wins); 16-bit levels compare with 32768, bits count as 0 or 255.
template <TSampleKind Kind, bool BlackWins>
struct TDecides {
  // Both comparisons are strict, so a level of exactly 128 (32768 for 16 bits) decides for neither
  // colour and leaves the block at its background.
  static bool At(const uint8_t* row, int x) {
    if constexpr (Kind == skRGB24) {
      const uint8_t* p = row + static_cast<size_t>(x) * 3;
      return BlackWins ? (p[0] < 128 && p[1] < 128 && p[2] < 128)
                       : (p[0] > 128 && p[1] > 128 && p[2] > 128);
    } else if constexpr (Kind == skGray16) {
      const uint16_t v = LoadSample<uint16_t>(row + static_cast<size_t>(x) * 2);
      return BlackWins ? v < 32768 : v > 32768;
    } else if constexpr (Kind == skGray8) {
      return BlackWins ? row[x] < 128 : row[x] > 128;
    } else {
      static_assert(Kind == skBits1);
      // The leftmost pixel sits in the high bit: x = 10 reads byte 1 shifted right by 5.
      const bool set = (row[x >> 3] >> (7 - (x & 7))) & 1;
      return BlackWins ? !set : set;
    }
  }
};

// Works in two passes per destination row: first the block's rows are folded into one flag per
// source column, then each destination pixel ORs the flags of its column block. One deciding pixel
// anywhere in the block is enough to set the result.
template <TSampleKind Kind, bool BlackWins>
void ProjectT(TPWBitmap* Source, TPWBitmap* Dest) {
  const int sw = Source->Width(), sh = Source->Height();
  SetDestFormat(Dest, pw1g);
  const int dw = Dest->Width(), dh = Dest->Height();
  const TBlockMap cols = ColumnBlocks(sw, dw), rows = RowBlocks(sh, dh);
  TRowSource src(Source);
  TPWAccessGuard da(Dest, pwdWrite);
  std::vector<uint8_t> hit(static_cast<size_t>(sw));
  // Rounded up to whole bytes: 10 pixels take 2.
  const size_t bytes = (static_cast<size_t>(dw) + 7) / 8;
  for (int j = 0; j < dh; ++j) {
    // Which source columns decide anywhere in this row's block of rows.
    std::fill(hit.begin(), hit.end(), 0);
    for (int y = rows.Lo[j]; y <= rows.Hi[j]; ++y) {
      const uint8_t* row = src.Row(y);
      for (int x = 0; x < sw; ++x) hit[static_cast<size_t>(x)] |= TDecides<Kind, BlackWins>::At(row, x);
    }
    uint8_t* d = Dest->GetScanline(j);
    if (!d) return;
    // The row starts in the losing colour, white (1 bits) when black wins and black when white
    // wins, so only blocks with a hit need their bit changed.
    std::memset(d, BlackWins ? 0xFF : 0x00, bytes);
    for (int k = 0; k < dw; ++k) {
      bool any = false;
      for (int x = cols.Lo[k]; x <= cols.Hi[k]; ++x) any |= hit[static_cast<size_t>(x)] != 0;
      // For k = 10 the mask is 0x20, applied to byte 1.
      const uint8_t mask = static_cast<uint8_t>(0x80u >> (k & 7));
      if (any) {
        if (BlackWins)
          d[k >> 3] &= static_cast<uint8_t>(~mask);
        else
          d[k >> 3] |= mask;
      }
    }
  }
}

// Turns the run-time flag into a template argument, so the per-pixel test carries no branch on it.
template <TSampleKind Kind>
void Project(TPWBitmap* Source, TPWBitmap* Dest, bool BlackWins) {
  if (BlackWins)
    ProjectT<Kind, true>(Source, Dest);
  else
    ProjectT<Kind, false>(Source, Dest);
}

// The bits of a pw1g bitmap as 8-bit gray (0 black, 255 white).
std::unique_ptr<TPWBitmap> BitsToGray(TPWBitmap* Source) {
  const int w = Source->Width(), h = Source->Height();
  auto gray = std::make_unique<TPWBitmap>();
  if (!gray->Allocate(w, h, pw8g)) throw EPWException("Unable to allocate the resampled image");
  TRowSource src(Source);
  TPWAccessGuard da(gray.get(), pwdWrite);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.Row(y);
    uint8_t* d = gray->GetScanline(y);
    for (int x = 0; x < w; ++x) d[x] = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
  }
  return gray;
}

// 8-bit gray into the three channels of a pw24RGB bitmap of the same size.
void GrayToRGB(TPWBitmap* Gray, TPWBitmap* Dest) {
  const int w = Dest->Width(), h = Dest->Height();
  TRowSource src(Gray);
  TPWAccessGuard da(Dest, pwdWrite);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.Row(y);
    uint8_t* d = Dest->GetScanline(y);
    if (!d) return;
    // All three channels get the same level, so their order in memory does not matter.
    for (int x = 0; x < w; ++x) std::memset(d + static_cast<size_t>(x) * 3, s[x], 3);
  }
}

}  // namespace

// Handles sources of more than one bit; 1-bit ones reach Project through OneBitResample. Kinds
// other than the two gray ones use the three-channel test.
void ProjectResample(TPWBitmap* Source, TPWBitmap* Dest, bool BlackWins, TSampleKind Kind) {
  switch (Kind) {
    case skGray8: return Project<skGray8>(Source, Dest, BlackWins);
    case skGray16: return Project<skGray16>(Source, Dest, BlackWins);
    default: return Project<skRGB24>(Source, Dest, BlackWins);
  }
}

// Projections stay at 1 bit and return early. Other filters need intermediate levels, so the bits
// are widened to gray, resampled into a temporary gray bitmap of Dest's size, and spread into a
// pw24RGB result.
void OneBitResample(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter Filter,
                    TProgress& Progress) {
  if (Filter == rfProjectBW || Filter == rfProjectWB) {
    Project<skBits1>(Source, Dest, Filter == rfProjectBW);
    return;
  }
  const std::unique_ptr<TPWBitmap> gray = BitsToGray(Source);
  TPWBitmap grayDest;
  if (!grayDest.Allocate(Dest->Width(), Dest->Height(), pw8g))
    throw EPWException("Unable to allocate the resampled image");
  // The range tests depend on the declaration order of TResampleFilter: a filter inserted inside a
  // range is routed with it, and one outside both ranges goes to the interpolating routine.
  if (Filter >= rfTriangle && Filter <= rfLinear)
    KernelResample(gray.get(), &grayDest, Filter, skGray8, Progress);
  else if (Filter >= rfWICNearestNeighbor && Filter <= rfWICCubicHQ)
    PlatformResample(gray.get(), &grayDest, Filter, skGray8);
  else  // rfFastLinear, rfBilinear, rfBicubic share one interpolating routine
    InterpolateResample(gray.get(), &grayDest, false, skGray8, Progress);
  // The format must be set before GrayToRGB, which writes three bytes per pixel.
  SetDestFormat(Dest, pw24RGB);
  GrayToRGB(&grayDest, Dest);
}

}  // namespace pwresample
