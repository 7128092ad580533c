// TPWBitmap::Resample, ResampleBitmap and ResampleBitmapTo: size rules, routing by filter and
// format, the alpha channel, and the filter name table.
#include "bitmap/pw_resample.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include "bitmap/pw_bitmap_internal.h"
#include "bitmap/pw_resample_internal.h"
#include "bitmap/pw_settings.h"

using namespace pwresample;

namespace pwresample {

// Resampling runs in two layers. The public calls turn the requested size into a real one,
// allocate a fresh bitmap and swap it in at the end, while ResampleTo fills an allocated target.
// ResampleTo picks the route from the filter and both pixel formats: a plain copy, the unfiltered
// stretch, the 1-bit path, a direct gray or interpolation routine, or a detour through a 24-bit
// copy. The alpha channel then goes through ResampleBitmapTo again as a bitmap of its own. The row
// reader at the top hands source scanlines to the filters, directly or through a few rotating
// buffers for file storage.
TRowSource::TRowSource(TPWBitmap* Bitmap)
    : fBitmap(Bitmap), fAccess(Bitmap, pwdRead), fStable(Bitmap->Location() != pwFile) {
  const int h = Bitmap->Height();
  if (fStable) {
    fRows.resize(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) fRows[static_cast<size_t>(y)] = Bitmap->GetScanline(y);
    return;
  }
  fSlots.resize(kSlots);
  for (auto& s : fSlots) s.resize(static_cast<size_t>(Bitmap->RowLen()));
  // Row numbers start at 0, so -1 marks a slot that matches no request yet.
  std::fill(std::begin(fSlotRow), std::end(fSlotRow), -1);
}

const uint8_t* TRowSource::FetchSlow(int y) {
  for (int i = 0; i < kSlots; ++i)
    if (fSlotRow[i] == y) return fSlots[static_cast<size_t>(i)].data();
  const int slot = fNextSlot;
  // Slots are reused in turn, so a returned pointer stays good only until kSlots further misses. A
  // caller that holds several rows at once, as the two-row shrink loop does, must need no more
  // than kSlots of them.
  fNextSlot = (fNextSlot + 1) % kSlots;
  std::vector<uint8_t>& buf = fSlots[static_cast<size_t>(slot)];
  const uint8_t* row = fBitmap->GetScanline(y);
  if (row) std::memcpy(buf.data(), row, buf.size());
  fSlotRow[slot] = y;
  return buf.data();
}

// Reallocates Dest in Format at its present size. The alpha channel is moved out first and put
// back before the result is checked, so Dest owns it again even when the exception is thrown.
void SetDestFormat(TPWBitmap* Dest, TPWPixelFormat Format) {
  if (Dest->PixelFormat() == Format) return;
  std::unique_ptr<TPWBitmap>& slot = TPWBitmapAccess::AlphaSlot(*Dest);
  std::unique_ptr<TPWBitmap> alpha = std::move(slot);
  const int w = Dest->Width(), h = Dest->Height();
  const bool ok = Dest->Allocate(w, h, Format);
  slot = std::move(alpha);
  if (!ok) throw EPWException("Unable to allocate the resampled image");
}

}  // namespace pwresample

namespace {

// Both range tests rely on the order of the enum: a filter inserted between the two ends is routed
// to that family without further changes.
bool IsPlatformFilter(TResampleFilter f) { return f >= rfWICNearestNeighbor && f <= rfWICCubicHQ; }
bool IsKernelFilter(TResampleFilter f) { return f >= rfTriangle && f <= rfLinear; }

// Whole pixel of a byte-sized format (every format but the packed bits of pw1g) replicated over
// Dest.
void FillWithFirstPixel(TPWBitmap* Source, TPWBitmap* Dest) {
  std::unique_ptr<TPWBitmap> converted;
  TPWBitmap* src = Source;
  if (Source->PixelFormat() != Dest->PixelFormat()) {
    converted = std::make_unique<TPWBitmap>();
    converted->AssignEx(Source, false);
    converted->RemoveAlphaChannel(false);
    converted->SetPixelFormat(Dest->PixelFormat());
    src = converted.get();
  }
  TPWAccessGuard sa(src, pwdRead);
  TPWAccessGuard da(Dest, pwdWrite);
  const int w = Dest->Width(), h = Dest->Height();
  const TPWPixelFormatInfo& info = PWPixelFormatInfo(Dest->PixelFormat());
  if (info.IsBits()) {
    const bool white = (src->GetScanline(0)[0] & 0x80) != 0;
    const size_t bytes = (static_cast<size_t>(w) + 7) / 8;
    for (int y = 0; y < h; ++y) std::memset(Dest->GetScanline(y), white ? 0xFF : 0x00, bytes);
    return;
  }
  const size_t bpp = static_cast<size_t>(info.BytesPerPixel());
  uint8_t pixel[8];
  std::memcpy(pixel, src->GetScanline(0), bpp);
  if (Dest->PixelFormat() == pw8p) src->CopyPaletteTo(Dest);
  for (int y = 0; y < h; ++y) {
    uint8_t* d = Dest->GetScanline(y);
    for (int x = 0; x < w; ++x) std::memcpy(d + static_cast<size_t>(x) * bpp, pixel, bpp);
  }
}

// Tells whether both bitmaps share a format that the interpolation and platform routines take as
// it is. kind is written only when the result is true.
bool MatchingInterpKind(TPWPixelFormat s, TPWPixelFormat d, TSampleKind& kind) {
  if (s != d) return false;
  switch (s) {
    case pw8g: kind = skGray8; return true;
    case pw16g: kind = skGray16; return true;
    case pw24RGB: kind = skRGB24; return true;
    case pw32RGB: kind = skRGBA32; return true;
    case pw48RGB: kind = skRGB48; return true;
    default: return false;
  }
}

// The default filter standing in for bilinear/bicubic on formats without a dedicated routine;
// a default that would route back here (or to the unfiltered stretch) means linear.
TResampleFilter FallbackFilter() {
  const TResampleFilter f = PWGlobalSettings().DefaultResampleFilter;
  if (f == rfNone || f == rfBilinear || f == rfBicubic || f >= PWResampleFilterCount)
    return rfFastLinear;
  return f;
}

// A filter outside these three families does nothing here, so the caller has to send platform
// filters elsewhere first.
void RunGrayOrColour(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter Filter, TSampleKind kind,
                     TProgress& progress) {
  if (Filter == rfFastLinear)
    FastLinearResample(Source, Dest, kind, progress);
  else if (Filter == rfProjectBW || Filter == rfProjectWB)
    ProjectResample(Source, Dest, Filter == rfProjectBW, kind);
  else if (IsKernelFilter(Filter))
    KernelResample(Source, Dest, Filter, kind, progress);
}

// A 32-bit source read straight into 24-bit rows. Copying it first and converting the copy
// would write about three times its size into fresh memory (the copy, the separate alpha
// channel the conversion moves its fourth bytes into, the 24-bit rows): a first call pays all
// of it in page faults, and the alpha is resampled from the source on its own anyway.
std::unique_ptr<TPWBitmap> ColourRowsOf32Bit(TPWBitmap* Source) {
  auto rows = std::make_unique<TPWBitmap>();
  rows->Allocate(Source->Width(), Source->Height(), pw24RGB);
  TPWAccessGuard readOnly(Source, pwdRead);
  for (int y = 0; y < Source->Height(); ++y)
    PWConvertRow(Source->GetScanline(y), pw32RGB, rows->GetScanline(y), pw24RGB, Source->Width(),
                 nullptr, Source->IOLink());
  return rows;
}

void FilteredResample(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter Filter,
                      TProgress& progress) {
  if (Source->Width() == 1 && Source->Height() == 1) {
    FillWithFirstPixel(Source, Dest);
    return;
  }
  TSampleKind kind;
  if (Filter == rfBilinear || Filter == rfBicubic) {
    if (MatchingInterpKind(Source->PixelFormat(), Dest->PixelFormat(), kind)) {
      InterpolateResample(Source, Dest, Filter == rfBicubic, kind, progress);
      return;
    }
    Filter = FallbackFilter();
  }
  if (IsPlatformFilter(Filter)) {
    if (MatchingInterpKind(Source->PixelFormat(), Dest->PixelFormat(), kind)) {
      PlatformResample(Source, Dest, Filter, kind);
      return;
    }
  } else {
    const TPWPixelFormat sf = Source->PixelFormat(), df = Dest->PixelFormat();
    if (sf == pw8g && df == pw8g) return RunGrayOrColour(Source, Dest, Filter, skGray8, progress);
    if (sf == pw16g && df == pw16g)
      return RunGrayOrColour(Source, Dest, Filter, skGray16, progress);
  }
  // Everything else is worked on as 24-bit colour.
  std::unique_ptr<TPWBitmap> converted;
  TPWBitmap* src = Source;
  if (Source->PixelFormat() == pw32RGB) {
    converted = ColourRowsOf32Bit(Source);
    src = converted.get();
  } else if (Source->PixelFormat() != pw24RGB) {
    converted = std::make_unique<TPWBitmap>();
    converted->AssignEx(Source, false);
    converted->RemoveAlphaChannel(false);
    converted->SetPixelFormat(pw24RGB);
    src = converted.get();
  }
  if (Filter != rfProjectBW && Filter != rfProjectWB) SetDestFormat(Dest, pw24RGB);
  if (IsPlatformFilter(Filter))
    PlatformResample(src, Dest, Filter, skRGB24);
  else
    RunGrayOrColour(src, Dest, Filter, skRGB24, progress);
}

void ResampleAlpha(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter Filter) {
  TPWBitmap* srcAlpha = Source->AlphaChannelOpt();
  // The IsAlpha test also ends the recursion: a target that is itself an alpha channel gets none
  // of its own.
  if (!srcAlpha || srcAlpha->IsEmpty() || Dest->IsAlpha()) return;
  TPWBitmap* dstAlpha = Dest->AlphaChannel();
  if (!dstAlpha) return;
  // No progress event is passed on, so the percentages are not reported a second time for the
  // alpha channel.
  ResampleBitmapTo(srcAlpha, dstAlpha, Filter);
  // A projected alpha comes back as 1 bit; an alpha channel is always 8-bit gray.
  if (dstAlpha->PixelFormat() != pw8g) dstAlpha->SetPixelFormat(pw8g);
  dstAlpha->SetFull(srcAlpha->Full());
}

void ResampleTo(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter Filter, TObject* Sender,
                const TPWProgressEvent& OnProgress) {
  if (Dest->Width() == Source->Width() && Dest->Height() == Source->Height()) {
    Dest->AssignEx(Source, false);
    return;
  }
  // Replaced before any routing, so the image and its alpha channel use the same default filter.
  if (Filter >= PWResampleFilterCount) Filter = PWGlobalSettings().DefaultResampleFilter;
  TProgress progress(Sender, &OnProgress);
  // Tested before the 1-bit case, so an unfiltered 1-bit source goes to StretchNone and not to
  // OneBitResample.
  if (Filter == rfNone)
    StretchNone(Source, Dest, progress);
  else if (Source->PixelFormat() == pw1g)
    OneBitResample(Source, Dest, Filter, progress);
  else
    FilteredResample(Source, Dest, Filter, progress);
  ResampleAlpha(Source, Dest, Filter);
}

struct TNamedFilter {
  TResampleFilter Filter;
  const char* Name;
};
// ResampleFilterName indexes this table by enum value, so the entries must stay in enum order. If
// the count grows without a new row here, the last entry has a null Name.
constexpr TNamedFilter kFilterNames[PWResampleFilterCount] = {
    {rfNone, "rfNone"},
    {rfTriangle, "rfTriangle"},
    {rfHermite, "rfHermite"},
    {rfBell, "rfBell"},
    {rfBSpline, "rfBSpline"},
    {rfLanczos3, "rfLanczos3"},
    {rfMitchell, "rfMitchell"},
    {rfNearest, "rfNearest"},
    {rfLinear, "rfLinear"},
    {rfFastLinear, "rfFastLinear"},
    {rfBilinear, "rfBilinear"},
    {rfBicubic, "rfBicubic"},
    {rfProjectBW, "rfProjectBW"},
    {rfProjectWB, "rfProjectWB"},
    {rfWICNearestNeighbor, "rfWICNearestNeighbor"},
    {rfWICLinear, "rfWICLinear"},
    {rfWICCubic, "rfWICCubic"},
    {rfWICFant, "rfWICFant"},
    {rfWICCubicHQ, "rfWICCubicHQ"},
};

std::string Lower(const std::string& s) {
  std::string r = s;
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Fitted size of W x H inside the box w x h, keeping the aspect ratio; enlarging and shrinking
// both allowed. Mirrors the library's fit arithmetic for this one combination of options.
void FitSize(int W, int H, int w, int h, int& outW, int& outH) {
  // The side with the larger ratio sets the scale: 400 x 300 in a 100 x 100 box compares 4 with 3,
  // so the scale is 0.25 and the result 100 x 75.
  const bool widthLimited = static_cast<double>(W) / w > static_cast<double>(H) / h;
  if (widthLimited) {
    const double s = static_cast<double>(w) / W;
    outW = PWRound(W * s);
    outH = PWRound(H * s);
  } else {
    const double s = static_cast<double>(h) / H;
    outW = PWRound(W * s);
    outH = PWRound(H * s);
  }
}

int ClampToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// Target size from the requested one (the rules of Resample).
void TargetSize(int W, int H, int w, int h, bool MaintainAspectRatio, int& outW, int& outH) {
  outW = W;
  outH = H;
  if (w < 0 && h < 0) return;
  if (w > 0 && h > 0 && MaintainAspectRatio) {
    FitSize(W, H, w, h, outW, outH);
    // Rounding can reach 0 for thin images: 1000 x 1 in a 100 x 100 box has a scale of 0.1 and a
    // height of 0.1.
    outW = std::max(outW, 1);
    outH = std::max(outH, 1);
    return;
  }
  // 64 bits hold the product of two ints and the negation of INT_MIN, neither of which fits an int
  // in general.
  int64_t nw = w;
  if (w == -1)
    nw = static_cast<int64_t>(W) * h / H;
  else if (w == 0)
    nw = W;
  else if (w < 0)
    nw = -static_cast<int64_t>(w);
  outW = nw <= 0 ? 1 : ClampToInt(nw);
  int64_t nh = h;
  if (h == -1)
    nh = static_cast<int64_t>(H) * outW / W;
  else if (h == 0)
    nh = H;
  else if (h < 0)
    nh = -static_cast<int64_t>(h);
  outH = nh <= 0 ? 1 : ClampToInt(nh);
}

}  // namespace

// ---------------------------------------------------------------- public entries

void ResampleBitmapTo(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter FilterType,
                      TObject* ProgressSender, const TPWProgressEvent& OnProgress) {
  if (!Source || !Dest || Source == Dest || Source->IsEmpty()) return;
  if (Dest->Width() <= 0 || Dest->Height() <= 0 || Dest->IsEmpty()) return;
  try {
    ResampleTo(Source, Dest, FilterType, ProgressSender, OnProgress);
  } catch (const std::bad_alloc&) {
    throw EPWException("Not enough memory to resample the image");
  }
}

void ResampleBitmap(TPWBitmap* Bitmap, TResampleFilter FilterType, int NewWidth, int NewHeight,
                    TObject* ProgressSender, const TPWProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  if (Bitmap->Width() == NewWidth && Bitmap->Height() == NewHeight) return;
  auto fresh = std::make_unique<TPWBitmap>();
  // The storage swap carries the threshold over too: it stays the caller's.
  fresh->SetMinFileSize(Bitmap->MinFileSize());
  // The sign tests come first, so Allocate is not called with a side below 1.
  if (NewWidth <= 0 || NewHeight <= 0 ||
      !fresh->Allocate(NewWidth, NewHeight, Bitmap->PixelFormat()))
    throw EPWException("Unable to allocate the resampled image");
  // Bitmap is only the source here. If this throws, the swap below is not reached and fresh is
  // freed.
  ResampleBitmapTo(Bitmap, fresh.get(), FilterType, ProgressSender, OnProgress);
  // The events and colour profile belong to the image, not to its storage: carry them over so
  // that whoever listens to this bitmap keeps hearing from it after the storage is swapped.
  fresh->OnChanged = Bitmap->OnChanged;
  fresh->OnProgress = Bitmap->OnProgress;
  fresh->SetColorProfile(Bitmap->ColorProfile());
  TPWBitmapAccess::SetIsAlpha(*fresh, Bitmap->IsAlpha());  // an alpha channel resampled on its own stays one
  fresh->SwitchTo(Bitmap);
}

void TPWBitmap::Resample(int NewWidth, int NewHeight, TResampleFilter FilterType,
                         bool MaintainAspectRatio, bool ShrinkOnly) {
  if (IsEmpty()) return;
  const int W = Width(), H = Height();
  if (NewWidth == W && NewHeight == H) return;
  int w, h;
  TargetSize(W, H, NewWidth, NewHeight, MaintainAspectRatio, w, h);
  // ShrinkOnly asks for both sides to get smaller: 400 x 300 to 200 x 300 is left alone because
  // the height does not shrink.
  if (!ShrinkOnly || (w < W && h < H)) ResampleBitmap(this, FilterType, w, h, this, OnProgress);
  Changed();
}

void TPWBitmap::Resample(double ScaleBy, TResampleFilter FilterType) {
  // A factor of 0 would turn into the size 0, which TargetSize reads as keeping the old side.
  if (IsEmpty() || ScaleBy == 0 || !std::isfinite(ScaleBy)) return;
  Resample(PWRound(ScaleBy * Width()), PWRound(ScaleBy * Height()), FilterType, false, false);
}

const char* ResampleFilterName(TResampleFilter Filter) {
  return Filter < PWResampleFilterCount ? kFilterNames[Filter].Name : "";
}

std::optional<TResampleFilter> ResampleFilterFromName(const std::string& Name) {
  const std::string n = Lower(Name);
  for (const TNamedFilter& f : kFilterNames) {
    const std::string full = Lower(f.Name);
    // The whole name has to match, so "nearest" finds rfNearest and not rfWICNearestNeighbor.
    // Dropping two characters relies on every table name starting with "rf".
    if (n == full || n == full.substr(2)) return f.Filter;
  }
  return std::nullopt;
}
