// The platform scaler over Qt: nearest neighbour and area averaging come from QImage::scaled
// (fast and smooth transformation); the linear and cubic kinds, which Qt does not offer as
// such, are separable kernels of our own.
#include "platform/pw_scaler.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// ---- Qt-backed modes ----

QImage::Format QtFormat(TPWScalerLayout l) {
  switch (l) {
    case pwslGray8: return QImage::Format_Grayscale8;
    case pwslGray16: return QImage::Format_Grayscale16;
    case pwslBGR24: return QImage::Format_BGR888;
    case pwslBGRA32: return QImage::Format_RGB32;  // only through QtScaleFourChannels
    // Each pixel takes four 16-bit words in this format, so it is 8 bytes wide in a QImage but 6
    // in the caller's rows.
    case pwslRGB48: return QImage::Format_RGBX64;
  }
  return QImage::Format_Invalid;
}

// Bytes per pixel in the caller's rows, not in the QImage: the two differ for pwslRGB48, which is
// why the copy loops treat that layout separately.
int PackedBytes(TPWScalerLayout l) {
  switch (l) {
    case pwslGray8: return 1;
    case pwslGray16: return 2;
    case pwslBGR24: return 3;
    case pwslBGRA32: return 4;
    case pwslRGB48: return 6;
  }
  return 0;
}

// Our packed rows into a QImage of the matching format (48-bit pixels get an opaque fourth word).
bool ToQImage(const TPWScalerImage& s, TPWScalerLayout l, QImage& q) {
  q = QImage(s.Width, s.Height, QtFormat(l));
  // QImage reports a failed allocation as a null image instead of throwing, so it must be tested
  // before any scan line is touched.
  if (q.isNull()) return false;
  // Only the pixel bytes of a row are copied, since the two sides may pad rows differently. QImage
  // aligns rows to 4 bytes: 5 pixels of pwslBGR24 are 15 bytes here but occupy 16 in the image.
  const size_t rowBytes = static_cast<size_t>(s.Width) * PackedBytes(l);
  for (int y = 0; y < s.Height; ++y) {
    const uint8_t* src = s.Bits + y * s.Stride;
    uchar* dst = q.scanLine(y);
    if (l != pwslRGB48) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    const uint16_t opaque = 0xFFFF;
    for (int x = 0; x < s.Width; ++x) {
      std::memcpy(dst + x * 8, src + x * 6, 6);
      std::memcpy(dst + x * 8 + 6, &opaque, 2);
    }
  }
  return true;
}

bool FromQImage(QImage q, TPWScalerLayout l, const TPWScalerImage& d) {
  // Qt may return a smooth-scaled image in another format than it was given, so the layout is
  // restored before raw bytes are copied out.
  if (q.format() != QtFormat(l)) q = q.convertToFormat(QtFormat(l));
  // Also catches a failed scale or conversion, because both yield a null image. Nothing has been
  // written to the destination yet.
  if (q.isNull() || q.width() != d.Width || q.height() != d.Height) return false;
  const size_t rowBytes = static_cast<size_t>(d.Width) * PackedBytes(l);
  for (int y = 0; y < d.Height; ++y) {
    const uchar* src = q.constScanLine(y);
    uint8_t* dst = d.Bits + y * d.Stride;
    if (l != pwslRGB48) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    for (int x = 0; x < d.Width; ++x) std::memcpy(dst + x * 6, src + x * 8, 6);
  }
  return true;
}

QImage QtScaled(const QImage& q, int w, int h, bool smooth) {
  return q.scaled(w, h, Qt::IgnoreAspectRatio,
                  smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
}

// The fourth byte of 32-bit pixels is a channel of its own here, not an opacity that Qt would
// premultiply into the colour: colour and fourth bytes are scaled as two images.
bool QtScaleFourChannels(const TPWScalerImage& s, const TPWScalerImage& d, bool smooth) {
  QImage colour(s.Width, s.Height, QImage::Format_RGB32);
  QImage fourth(s.Width, s.Height, QImage::Format_Grayscale8);
  if (colour.isNull() || fourth.isNull()) return false;
  for (int y = 0; y < s.Height; ++y) {
    const uint8_t* src = s.Bits + y * s.Stride;
    uchar* c = colour.scanLine(y);
    uchar* a = fourth.scanLine(y);
    for (int x = 0; x < s.Width; ++x) {
      std::memcpy(c + x * 4, src + x * 4, 3);
      // Format_RGB32 expects its unused byte to be 0xFF; the real fourth byte travels in the gray
      // image.
      c[x * 4 + 3] = 0xFF;
      a[x] = src[x * 4 + 3];
    }
  }
  QImage sc = QtScaled(colour, d.Width, d.Height, smooth).convertToFormat(QImage::Format_RGB32);
  QImage sa = QtScaled(fourth, d.Width, d.Height, smooth).convertToFormat(QImage::Format_Grayscale8);
  // Both results must have exactly the destination size, as the loop below reads them in step
  // without further checks.
  if (sc.isNull() || sa.isNull() || sc.size() != sa.size() || sc.width() != d.Width ||
      sc.height() != d.Height)
    return false;
  for (int y = 0; y < d.Height; ++y) {
    const uchar* c = sc.constScanLine(y);
    const uchar* a = sa.constScanLine(y);
    uint8_t* dst = d.Bits + y * d.Stride;
    for (int x = 0; x < d.Width; ++x) {
      std::memcpy(dst + x * 4, c + x * 4, 3);
      dst[x * 4 + 3] = a[x];
    }
  }
  return true;
}

bool QtScale(const TPWScalerImage& s, const TPWScalerImage& d, TPWScalerLayout l, bool smooth) {
  if (l == pwslBGRA32) return QtScaleFourChannels(s, d, smooth);
  QImage q;
  if (!ToQImage(s, l, q)) return false;
  return FromQImage(QtScaled(q, d.Width, d.Height, smooth), l, d);
}

// ---- kernel modes ----

double LinearKernel(double x) {
  // Triangle weight by distance: a source pixel 0.25 away counts 0.75, one at distance 1 or more
  // counts nothing.
  x = std::fabs(x);
  return x < 1 ? 1 - x : 0;
}

// Weights turn negative between distance 1 and 2: 0.5 gives 0.5625, 1.5 gives -0.0625. Results can
// therefore leave the sample range and need clamping.
double CubicKernel(double x) {  // Keys, a = -0.5
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
  if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
  return 0;
}

// Taps of all destination positions, stored end to end. Position i owns entries First[i] up to but
// excluding First[i + 1], so First holds one entry more than there are positions.
struct TTaps {
  std::vector<int32_t> First;  // per destination index, into Index/Weight
  std::vector<int32_t> Index;
  std::vector<float> Weight;
};

// Pixel-centre aligned taps; with Widen the kernel stretches by the reduction factor.
TTaps MakeTaps(int SrcSize, int DstSize, double (*Kernel)(double), double Support, bool Widen) {
  TTaps t;
  const double scale = static_cast<double>(DstSize) / SrcSize;
  // Without widening, a reduction reads only the pixels near each centre: linear 8 to 2 uses
  // pixels 1, 2, 5 and 6. Widening stretches the kernel so that the pixels between contribute too.
  const double stretch = Widen && scale < 1 ? 1 / scale : 1;
  const double reach = Support * stretch;
  for (int i = 0; i < DstSize; ++i) {
    t.First.push_back(static_cast<int32_t>(t.Index.size()));
    // Centre of destination pixel i in source coordinates. For 4 to 2, pixel 0 lands at 0.5 / 0.5
    // - 0.5 = 0.5, midway between source pixels 0 and 1.
    const double c = (i + 0.5) / scale - 0.5;
    const int64_t lo = static_cast<int64_t>(std::ceil(c - reach));
    const int64_t hi = static_cast<int64_t>(std::floor(c + reach));
    const size_t start = t.Weight.size();
    double sum = 0;
    for (int64_t j = lo; j <= hi; ++j) {
      const double w = Kernel((static_cast<double>(j) - c) / stretch);
      if (w == 0) continue;
      // Taps beyond the edge repeat the border pixel, so an index may occur twice. Linear 2 to 4
      // puts pixel 0 at -0.25: taps -1 and 0 weigh 0.25 and 0.75, and both read pixel 0.
      t.Index.push_back(static_cast<int32_t>(std::clamp<int64_t>(j, 0, SrcSize - 1)));
      t.Weight.push_back(static_cast<float>(w));
      sum += w;
    }
    if (t.Weight.size() == start) {  // c falls exactly between zero crossings
      t.Index.push_back(static_cast<int32_t>(std::clamp<int64_t>(std::llround(c), 0, SrcSize - 1)));
      t.Weight.push_back(1.0f);
      sum = 1;
    }
    // Scales the weights to sum to 1, so a flat area keeps its value however many taps were taken.
    for (size_t k = start; k < t.Weight.size(); ++k) t.Weight[k] = static_cast<float>(t.Weight[k] / sum);
  }
  // End marker that closes the range of the last position.
  t.First.push_back(static_cast<int32_t>(t.Index.size()));
  return t;
}

// Copies the bytes because a row need not be aligned for 16-bit access.
template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Scales in two passes: every source row is first resampled to the destination width, then those
// rows are blended vertically. The intermediate samples stay float, so fractions and negative
// values survive until the single final rounding.
template <typename T, int C>
void KernelScaleT(const TPWScalerImage& s, const TPWScalerImage& d, const TTaps& tx,
                  const TTaps& ty) {
  const size_t stride = static_cast<size_t>(d.Width) * C;
  std::vector<float> inter(stride * static_cast<size_t>(s.Height));
  for (int y = 0; y < s.Height; ++y) {
    const uint8_t* src = s.Bits + y * s.Stride;
    float* out = inter.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < d.Width; ++x, out += C)
      for (int c = 0; c < C; ++c) {
        float acc = 0;
        for (int32_t e = tx.First[x]; e < tx.First[x + 1]; ++e)
          acc += tx.Weight[e] * Load<T>(src + (static_cast<size_t>(tx.Index[e]) * C + c) * sizeof(T));
        out[c] = acc;
      }
  }
  constexpr float top = sizeof(T) == 1 ? 255.0f : 65535.0f;
  std::vector<float> acc(stride);
  for (int y = 0; y < d.Height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    // Adds whole weighted rows rather than walking down columns, which keeps memory access
    // sequential.
    for (int32_t e = ty.First[y]; e < ty.First[y + 1]; ++e) {
      const float* row = inter.data() + static_cast<size_t>(ty.Index[e]) * stride;
      const float w = ty.Weight[e];
      for (size_t k = 0; k < stride; ++k) acc[k] += w * row[k];
    }
    uint8_t* dst = d.Bits + y * d.Stride;
    for (size_t k = 0; k < stride; ++k) {
      // Clamping must precede the cast. Halfway between the middle two of samples 0, 255, 255,
      // 255, the cubic kernel gives about 270.9, which would wrap in 8 bits.
      const T v = static_cast<T>(std::lround(std::clamp(acc[k], 0.0f, top)));
      std::memcpy(dst + k * sizeof(T), &v, sizeof(T));
    }
  }
}

bool KernelScale(const TPWScalerImage& s, const TPWScalerImage& d, TPWScalerLayout l,
                 TPWScalerMode m) {
  const bool cubic = m != pwsmLinear;
  double (*k)(double) = cubic ? CubicKernel : LinearKernel;
  const double support = cubic ? 2 : 1;
  // Of the kernel modes only pwsmCubicHQ widens; the others keep a fixed reach when reducing.
  const bool widen = m == pwsmCubicHQ;
  const TTaps tx = MakeTaps(s.Width, d.Width, k, support, widen);
  const TTaps ty = MakeTaps(s.Height, d.Height, k, support, widen);
  switch (l) {
    case pwslGray8: KernelScaleT<uint8_t, 1>(s, d, tx, ty); break;
    case pwslGray16: KernelScaleT<uint16_t, 1>(s, d, tx, ty); break;
    case pwslBGR24: KernelScaleT<uint8_t, 3>(s, d, tx, ty); break;
    case pwslBGRA32: KernelScaleT<uint8_t, 4>(s, d, tx, ty); break;
    case pwslRGB48: KernelScaleT<uint16_t, 3>(s, d, tx, ty); break;
  }
  return true;
}

}  // namespace

bool PlatformScaleImage(const TPWScalerImage& Source, const TPWScalerImage& Dest,
                        TPWScalerLayout Layout, TPWScalerMode Mode) {
  if (!Source.Bits || !Dest.Bits || Source.Width <= 0 || Source.Height <= 0 || Dest.Width <= 0 ||
      Dest.Height <= 0)
    return false;
  // The kernel path's vectors throw when memory runs out, and that becomes false here. All
  // allocations come before the first destination write, so a failed call leaves Dest untouched.
  try {
    switch (Mode) {
      case pwsmNearestNeighbor: return QtScale(Source, Dest, Layout, false);
      case pwsmFant: return QtScale(Source, Dest, Layout, true);
      default: return KernelScale(Source, Dest, Layout, Mode);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
}
