// Soft drop shadow and inner shadow. The drop shadow is built in the alpha channel: the alpha
// is blurred and shifted, and the area outside the unshadowed image takes the shadow colour
// with the blurred alpha as opacity; the caller merges the alpha with a background when it
// wants a flat image.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "proc/pw_pixwellproc.h"

int GetSoftShadowMargin(int OffsetX, int OffsetY, double Radius) {
  const int64_t o = std::max(std::llabs(OffsetX), std::llabs(OffsetY));
  // Absurd radii saturate instead of overflowing; such a margin fails later as a size.
  const double r = std::isfinite(Radius) ? std::trunc(Radius * 5.0) : 0.0;
  const double m = 2.0 * static_cast<double>(o) + std::clamp(r, -1e12, 1e12);
  const double limit = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(m, 1.0, limit));
}

namespace {

// Alpha of a shadow pixel after the intensity factor, for every blurred alpha value.
struct TShadowAlphaTable {
  uint8_t v[256];
  explicit TShadowAlphaTable(int Intensity) {
    const int d = std::clamp(Intensity, 0, 100);
    const double f = 3 - static_cast<double>(d) / 100 * 2;
    for (int a = 0; a < 256; ++a)
      v[a] = static_cast<uint8_t>(f != 1 ? std::trunc(a / f) : static_cast<double>(a));
  }
};

// A semi-transparent image pixel over the shadow: the shadow is laid under the pixel.
void BlendOverShadow(uint8_t* Pixel, uint8_t& Alpha, int t, int a, const uint8_t Shadow[3]) {
  const double A = t / 255.0, S = a / 255.0;
  for (int c = 0; c < 3; ++c) {
    const double cv = Pixel[c];
    const double u = std::trunc((1 - S) * cv + S * Shadow[c]);
    Pixel[c] = static_cast<uint8_t>(std::trunc((1 - A) * u + A * cv));
  }
  Alpha = static_cast<uint8_t>(std::trunc(((1 - A) * S + A) * 255));
}

void CombineRow24(uint8_t* P, uint8_t* Alpha, const uint8_t* T, int W, const uint8_t Shadow[3],
                  const TShadowAlphaTable& Scale) {
  for (int x = 0; x < W; ++x) {
    const int t = T[x], a = Alpha[x];
    uint8_t* px = P + x * 3;
    if (t == 0) {
      if (a != 0) {
        std::memcpy(px, Shadow, 3);
        Alpha[x] = Scale.v[a];
      }
    } else if (t == 255) {
      Alpha[x] = 255;
    } else {
      BlendOverShadow(px, Alpha[x], t, a, Shadow);
    }
  }
}

void CombineRow1(uint8_t* P, uint8_t* Alpha, const uint8_t* T, int W,
                 const TShadowAlphaTable& Scale) {
  for (int x = 0; x < W; ++x) {
    if (T[x] == 0 && Alpha[x] != 0) {
      P[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
      Alpha[x] = Scale.v[Alpha[x]];
    } else {
      Alpha[x] = T[x];
    }
  }
}

// The alpha channel of B at B's size (created opaque when missing).
TPWBitmap* MatchingAlpha(TPWBitmap* B) {
  TPWBitmap* alpha = B->AlphaChannel();
  if (!alpha) return nullptr;
  if (alpha->Width() != B->Width()) alpha->SetWidth(B->Width());
  if (alpha->Height() != B->Height()) alpha->SetHeight(B->Height());
  return alpha;
}

std::vector<uint8_t> ThresholdedCopy(TPWBitmap* Alpha, int Threshold) {
  const int w = Alpha->Width(), h = Alpha->Height();
  std::vector<uint8_t> t(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    if (const uint8_t* row = Alpha->GetScanline(y)) std::memcpy(&t[size_t(y) * w], row, w);
  }
  if (Threshold > 0) {
    for (uint8_t& v : t) v = v < Threshold ? 0 : v;
  }
  return t;
}

void GrowForShadow(TPWBitmap* B, const TPWSoftShadowArgs& Args) {
  const int m = GetSoftShadowMargin(Args.OffsetX, Args.OffsetY, Args.Radius);
  const int64_t nw = int64_t(B->Width()) + m, nh = int64_t(B->Height()) + m;
  if (nw > std::numeric_limits<int>::max() || nh > std::numeric_limits<int>::max())
    throw EPWException("Invalid size");
  B->Resize(static_cast<int>(nw), static_cast<int>(nh), 0.0, 0, pwhCenter, pwvCenter);
}

}  // namespace

void PWSoftShadowCore(TPWBitmap* B, const TPWSoftShadowArgs& Args, TObject* Sender,
                      const TPWProgressEvent& OnProgress) {
  if (!B || B->Width() <= 0 || B->Height() <= 0 || B->PixelFormat() == pwNull) return;
  TPWBitmap* alpha = MatchingAlpha(B);
  if (!alpha) return;
  alpha->SetFull(false);
  if (Args.AdaptSize) {
    GrowForShadow(B, Args);
    alpha = MatchingAlpha(B);
    alpha->SetFull(false);
  }
  const int w = B->Width(), h = B->Height();
  const std::vector<uint8_t> t = ThresholdedCopy(alpha, Args.BGAlphaThreshold);
  GaussianBlurBitmap(alpha, Sender, Args.Radius, OnProgress);
  if (Args.OffsetX != 0 || Args.OffsetY != 0)
    alpha->MoveRegion(0, 0, w - 1, h - 1, Args.OffsetX, Args.OffsetY, 0.0, true);
  const TShadowAlphaTable scale(Args.Intensity);
  const uint8_t shadow[3] = {Args.ShadowColor.b, Args.ShadowColor.g, Args.ShadowColor.r};
  const TPWPixelFormat f = B->PixelFormat();
  if (f != pw24RGB && f != pw1g) return;
  for (int y = 0; y < h; ++y) {
    uint8_t* a = alpha->GetScanline(y);
    uint8_t* p = B->GetScanline(y);
    if (!a || !p) continue;
    if (f == pw24RGB) CombineRow24(p, a, &t[size_t(y) * w], w, shadow, scale);
    else CombineRow1(p, a, &t[size_t(y) * w], w, scale);
  }
  alpha->Changed();
}

// ---------------------------------------------------------------- inner shadow

namespace {

// The transparency of B (255 - alpha) on a canvas Pad pixels larger on each side, where the
// area around the image counts as fully transparent so the image's own edges cast a shadow.
std::unique_ptr<TPWBitmap> BuildInverseMask(TPWBitmap* Alpha, int Pad) {
  const int w = Alpha->Width(), h = Alpha->Height();
  auto mask = std::make_unique<TPWBitmap>();
  mask->SetLocation(pwMemory);
  mask->Allocate(w + 2 * Pad, h + 2 * Pad, pw8g, 255, 255);
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = Alpha->GetScanline(y);
    if (!a) continue;
    for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(255 - a[x]);
    if (uint8_t* d = mask->GetScanline(y + Pad)) std::memcpy(d + Pad, row.data(), w);
  }
  return mask;
}

}  // namespace

void TPixwellProc::AddInnerShadow(double Radius, int OffsetX, int OffsetY, TColor ShadowColor) {
  TPWBitmap* b = BeginOperation();
  try {
    if (b->PixelFormat() == pw24RGB && b->Width() > 0 && b->Height() > 0) {
      const TRGB sc = TColor2TRGB(ColorToRGB(ShadowColor));
      const uint8_t shadow[3] = {sc.b, sc.g, sc.r};
      const bool hadAlpha = b->HasAlphaChannel();
      TPWBitmap* alpha = MatchingAlpha(b);
      const int64_t pad64 = std::clamp<int64_t>(
          int64_t(std::isfinite(Radius) ? std::max(0.0, std::min(Radius, 100.0)) * 3 : 0) +
              std::max(std::llabs(OffsetX), std::llabs(OffsetY)) + 1, 1, 4096);
      const int pad = static_cast<int>(pad64);
      std::unique_ptr<TPWBitmap> mask = BuildInverseMask(alpha, pad);
      GaussianBlurBitmap(mask.get(), this, Radius, OnProgress);
      const int w = b->Width(), h = b->Height();
      std::vector<uint8_t> arow(static_cast<size_t>(w));
      for (int y = 0; y < h; ++y) {
        const int my = y + pad - OffsetY;
        const uint8_t* m = (my >= 0 && my < mask->Height()) ? mask->GetScanline(my) : nullptr;
        const uint8_t* a = alpha->GetScanline(y);
        if (a) std::memcpy(arow.data(), a, w);
        uint8_t* p = b->GetScanline(y);
        if (!p || !a) continue;
        for (int x = 0; x < w; ++x) {
          const int mx = x + pad - OffsetX;
          const int mv = (m && mx >= 0 && mx < mask->Width()) ? m[mx] : 255;
          const int weight = mv * arow[x] / 255;  // only where the image is
          for (int c = 0; c < 3; ++c)
            p[x * 3 + c] = static_cast<uint8_t>(p[x * 3 + c] + (shadow[c] - p[x * 3 + c]) * weight / 255);
        }
      }
      if (!hadAlpha) b->RemoveAlphaChannel(false);
    }
  } catch (...) {
    SetProgressTask(pwtUnknown);
    throw;
  }
  EndOperation(b);
}
