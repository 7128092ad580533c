// Load-as-thumbnail: optimised loading, fit arithmetic and the thumbnail decoration.
#include "thumbs/pw_helperfunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "bitmap/pw_resample.h"
#include "io/pw_decodebudget.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_graphics.h"
#include "platform/pw_math.h"
#include "proc/pw_pixwellproc.h"

namespace {

int SaturateInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

// Scale factor along the limiting side (Src, Max), with the crop applied and capped so that the
// other side (Other, OtherMax) still fits.
double LimitingScale(int Src, int Max, int Other, int OtherMax, int CropPercent) {
  double s = static_cast<double>(Max) / Src;
  if (CropPercent > 0) {
    s = CropPercent == 100 ? 1000.0 : Max / ((100 - CropPercent) * static_cast<double>(Src) / 100);
    if (PWRound(Other * s) > OtherMax) s = static_cast<double>(OtherMax) / Other;
  }
  return s;
}

// The bitmap grows by d to the right and below; the new strips become the shadow, shifted by d,
// with the two corners it does not reach in the background colour.
void DrawHardShadow(TPWBitmap* Bitmap, int d, TColor ShadowColor, TColor BackgroundColor) {
  // A shrinking "shadow" would cut the image instead; no offset means no shadow.
  if (d < 0) throw EPWException("Invalid shadow offset");
  if (d == 0) return;
  const int64_t nw = int64_t(Bitmap->Width()) + d, nh = int64_t(Bitmap->Height()) + d;
  if (nw > std::numeric_limits<int>::max() || nh > std::numeric_limits<int>::max())
    throw EPWException("Invalid size");
  Bitmap->SetWidth(static_cast<int>(nw));
  Bitmap->SetHeight(static_cast<int>(nh));
  const int w2 = Bitmap->Width(), h2 = Bitmap->Height();
  TCanvas* c = Bitmap->Canvas();
  if (!c) throw EPWException("Bitmap has no canvas");
  c->Brush()->SetColor(ShadowColor);
  c->FillRect(Rect(w2 - d, 0, w2, h2));
  c->FillRect(Rect(0, h2 - d, w2, h2));
  c->Brush()->SetColor(BackgroundColor);
  c->FillRect(Rect(w2 - d, 0, w2, d));
  c->FillRect(Rect(0, h2 - d, d, h2));
}

// Sets the outermost pixels of every row of B (pixels of type T) to Value: the whole first and
// last row, the two end pixels of the others. False when a row cannot be reached.
template <typename T>
bool FillFrameInRows(TPWBitmap* B, T Value) {
  const int w = B->Width(), h = B->Height();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<T*>(B->GetScanline(y));
    if (!row) return false;
    if (y == 0 || y == h - 1) {
      std::fill(row, row + w, Value);
    } else {
      row[0] = Value;
      row[w - 1] = Value;
    }
  }
  return true;
}

// The outline the canvas draws (a one-pixel closed polyline through the four corners, each
// segment without its end point: nothing at all on a 1 x 1 image), written straight into the
// rows of a 24-bit image held in memory. Going through the canvas would first move the whole
// image into platform storage, a fresh allocation and a copy of every row for each thumbnail.
bool DrawOutlineInRows(TPWBitmap* Bitmap, TColor BorderColor) {
  // Platform storage has a canvas of its own already; file storage maps rows one at a time.
  if (Bitmap->PixelFormat() != pw24RGB || Bitmap->Location() != pwMemory) return false;
  const int w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0 || !Bitmap->GetScanline(0)) return false;
  if (w == 1 && h == 1) return true;
  return FillFrameInRows(Bitmap, TColor2TRGB(BorderColor));
}

// The outline's pixels made fully opaque in the alpha channel: over the transparent edge of a
// picture the frame would otherwise be drawn and never seen.
// The one-pixel closed polyline through the corners of a W x H image, in the pen's colour.
void PolylineOutline(TCanvas* C, int W, int H, TColor Color) {
  const int r = W - 1, b = H - 1;
  C->Pen()->SetColor(Color);
  const TPoint pts[5] = {Point(0, 0), Point(r, 0), Point(r, b), Point(0, b), Point(0, 0)};
  C->Polyline(pts, 5);
}

void MakeOutlineOpaque(TPWBitmap* Bitmap) {
  if (!Bitmap->HasAlphaChannel()) return;
  TPWBitmap* a = Bitmap->AlphaChannel();
  const int w = a->Width(), h = a->Height();
  if (w <= 0 || h <= 0 || (w == 1 && h == 1)) return;
  if (a->Location() == pwMemory && FillFrameInRows(a, uint8_t(255))) return;
  TCanvas* c = a->Canvas();
  if (!c) throw EPWException("Alpha channel has no canvas");
  PolylineOutline(c, w, h, clWhite);
}

void DrawOutline(TPWBitmap* Bitmap, TColor BorderColor, bool Opaque) {
  if (Opaque) MakeOutlineOpaque(Bitmap);
  if (DrawOutlineInRows(Bitmap, BorderColor)) return;
  TCanvas* c = Bitmap->Canvas();
  if (!c) throw EPWException("Bitmap has no canvas");
  PolylineOutline(c, Bitmap->Width(), Bitmap->Height(), BorderColor);
}

}  // namespace

TRect GetFitRect(int SrcWidth, int SrcHeight, int MaxWidth, int MaxHeight, int X, int Y,
                 bool CanEnlarge, bool CanShrink, bool CenterX, bool CenterY, int CropPercent,
                 bool Fill) {
  // Negative sizes have no fit either; they count as empty rather than flipping the scale.
  if (SrcWidth <= 0 || SrcHeight <= 0 || MaxWidth <= 0 || MaxHeight <= 0) return Rect(X, Y, 0, 0);
  bool byWidth = static_cast<double>(SrcWidth) / MaxWidth >
                 static_cast<double>(SrcHeight) / MaxHeight;
  if (Fill) byWidth = !byWidth;
  int nw = SrcWidth, nh = SrcHeight;
  if (byWidth) {
    if ((SrcWidth > MaxWidth && CanShrink) || (SrcWidth <= MaxWidth && CanEnlarge)) {
      const double s = LimitingScale(SrcWidth, MaxWidth, SrcHeight, MaxHeight, CropPercent);
      nh = PWRound(SrcHeight * s);
      nw = PWRound(SrcWidth * s);
    }
  } else if ((SrcHeight > MaxHeight && CanShrink) || (SrcHeight <= MaxHeight && CanEnlarge)) {
    const double s = LimitingScale(SrcHeight, MaxHeight, SrcWidth, MaxWidth, CropPercent);
    nw = PWRound(SrcWidth * s);
    nh = PWRound(SrcHeight * s);
  }
  // Edges in 64 bits: a crop can scale far past the box, and X, Y may be anywhere.
  int64_t left = X, top = Y;
  if (CenterX) left += PWTrunc(MaxWidth / 2.0 - nw / 2.0);
  if (CenterY) top += PWTrunc(MaxHeight / 2.0 - nh / 2.0);
  return Rect(SaturateInt(left), SaturateInt(top), SaturateInt(left + nw), SaturateInt(top + nh));
}

TSize GetFitSize(int SrcWidth, int SrcHeight, int MaxWidth, int MaxHeight, bool CanEnlarge,
                 bool Fill) {
  const TRect r = GetFitRect(SrcWidth, SrcHeight, MaxWidth, MaxHeight, 0, 0, CanEnlarge, true,
                             false, false, 0, Fill);
  return TSize{r.Right, r.Bottom};
}

void AddSoftShadowToBitmap(TPWBitmap* Bitmap, int Radius, int Offset, TColor BackgroundColor,
                           TPWShadowPosition Position, TColor ShadowColor) {
  // The shadow is made on a copy in memory, whatever storage the caller's bitmap has, and then
  // merged onto the background the thumbnail will stand on.
  TPWBitmap work;
  work.AssignEx(Bitmap, false);
  TPixwellProc proc;
  proc.SetAttachedBitmap(&work);
  proc.AddSoftShadow(static_cast<double>(Radius), Offset, Position, true, ShadowColor, 100, 128);
  work.RemoveAlphaChannel(true, ColorToRGB(BackgroundColor));
  Bitmap->AssignEx(&work, false);
}

void DecorateThumbnail(TPWBitmap* Bitmap, int MaxWidth, int MaxHeight, bool Enlarge,
                       TResampleFilter ResampleFilter, bool AddBorder, TColor BorderColor,
                       bool AddShadow, int ShadowRadius, int ShadowOffset, TColor ShadowColor,
                       TColor BackgroundColor, bool OpaqueOutline) {
  if (!Bitmap) throw EPWException("No bitmap");
  int w = MaxWidth, h = MaxHeight;
  const bool soft = ShadowRadius > 0;
  if (AddShadow) {
    const int room = soft ? GetSoftShadowMargin(ShadowOffset, ShadowOffset, ShadowRadius)
                          : ShadowOffset;
    w = static_cast<int>(std::max<int64_t>(int64_t(w) - room, INT32_MIN));
    h = static_cast<int>(std::max<int64_t>(int64_t(h) - room, INT32_MIN));
    // The shadow alone fills the box: no picture with it could fit, and fitting into nothing
    // would keep the full size instead.
    if (MaxWidth > 0 && MaxHeight > 0 && (w < 1 || h < 1)) throw EPWException("Invalid size");
  }
  if (AddShadow || AddBorder) Bitmap->SetPixelFormat(pw24RGB);
  const TSize fit = GetFitSize(Bitmap->Width(), Bitmap->Height(), w, h, true, false);
  if (Enlarge || Bitmap->Width() > fit.cx)
    Bitmap->Resample(fit.cx, fit.cy, ResampleFilter, false, false);
  if (AddBorder) DrawOutline(Bitmap, BorderColor, OpaqueOutline);
  if (AddShadow) {
    if (soft)
      AddSoftShadowToBitmap(Bitmap, ShadowRadius, ShadowOffset, BackgroundColor, pwspBottomRight,
                            ShadowColor);
    else
      DrawHardShadow(Bitmap, ShadowOffset, ShadowColor, BackgroundColor);
  }
  Bitmap->Changed();
  Bitmap->UpdateOwner(pwurImageEdited);
}

namespace {

// Keeps the first reason a failed thumbnail gets (the caller may pass none); the general text
// only stands in where nothing said why.
void KeepReason(std::string* Reason, const std::string& Text) {
  if (Reason && Reason->empty()) *Reason = Text.empty() ? "The file could not be loaded" : Text;
}

// IOLoadImageOptimized, keeping why a load failed in Reason: the component's own reason first
// (the decoder's message, the file error), else the text of what was raised.
bool IOLoadOptimized(TPixwellIO* IO, const std::string& FileName, int DisplayWidth,
                     int DisplayHeight, bool AutoAdjustOrientation, int ImageIndex,
                     std::string* Reason) {
  if (!IO) {
    KeepReason(Reason, "No input/output object");
    return false;
  }
  try {
    IO->Params()->OptimizeLoadingParams(DisplayWidth, DisplayHeight, true);
    IO->Params()->SetEnableAdjustOrientation(AutoAdjustOrientation);
    if (ImageIndex >= 0) IO->Params()->SetImageIndex(ImageIndex);
    if (IO->LoadFromFile(FileName, true)) return true;
    KeepReason(Reason, IO->LastError());
  } catch (...) {
    const std::string caught = PWCaughtReason("LoadThumbnailFromFile");
    const std::string kept = IO->LastError();
    KeepReason(Reason, kept.empty() ? caught : kept);
  }
  return false;
}

bool LoadOptimized(TPWBitmap* Bitmap, const std::string& FileName, int DisplayWidth,
                   int DisplayHeight, bool AutoAdjustOrientation, TIOParams* Params,
                   int ImageIndex, std::string* Reason, TSize* OriginalSize = nullptr) {
  if (OriginalSize) *OriginalSize = TSize{0, 0};
  try {
    if (!Bitmap) {
      KeepReason(Reason, "No bitmap");
      return false;
    }
    std::unique_ptr<TPixwellIO> io(TPixwellIO::CreateFromBitmap(Bitmap));
    io->SetWicFastLoading(true);
    if (Params) io->Params()->Assign(Params);
    const bool ok = IOLoadOptimized(io.get(), FileName, DisplayWidth, DisplayHeight,
                                    AutoAdjustOrientation, ImageIndex, Reason);
    if (Params) Params->Assign(io->Params());
    if (ok && OriginalSize) {
      // The reader gives the stored size; a photo it turned upright by a quarter turn shows
      // the other way round, as its decoded (reduced) bitmap does.
      // A reduced-size decode keeps the full size apart (OriginalWidth/Height).
      const TIOParams& p = *io->Params();
      int w = p.OriginalWidth() > 0 ? p.OriginalWidth() : p.Width();
      int h = p.OriginalHeight() > 0 ? p.OriginalHeight() : p.Height();
      const int bw = Bitmap->Width(), bh = Bitmap->Height();
      if ((w > h && bw < bh) || (w < h && bw > bh)) std::swap(w, h);
      *OriginalSize = TSize{w, h};
    }
    return ok;
  } catch (...) {
    KeepReason(Reason, PWCaughtReason("LoadThumbnailFromFile"));
  }
  return false;
}

}  // namespace

bool IOLoadImageOptimized(TPixwellIO* IO, const std::string& FileName, int DisplayWidth,
                          int DisplayHeight, bool AutoAdjustOrientation, int ImageIndex) {
  return IOLoadOptimized(IO, FileName, DisplayWidth, DisplayHeight, AutoAdjustOrientation,
                         ImageIndex, nullptr);
}

bool LoadImageOptimized(TPWBitmap* Bitmap, const std::string& FileName, int DisplayWidth,
                        int DisplayHeight, bool AutoAdjustOrientation, TIOParams* Params,
                        int ImageIndex) {
  return LoadOptimized(Bitmap, FileName, DisplayWidth, DisplayHeight, AutoAdjustOrientation,
                       Params, ImageIndex, nullptr);
}

bool LoadPictureFromFile(TPWBitmap* Bitmap, const std::string& FileName, int MaxWidth,
                         int MaxHeight, bool AutoAdjustOrientation, std::string* FailureReason,
                         TSize* OriginalSize) {
  if (FailureReason) FailureReason->clear();
  return LoadOptimized(Bitmap, FileName, MaxWidth, MaxHeight, AutoAdjustOrientation, nullptr, 0,
                       FailureReason, OriginalSize);
}

bool LoadThumbnailFromFile(TPWBitmap* Bitmap, const std::string& FileName, int MaxWidth,
                           int MaxHeight, bool Enlarge, bool AutoAdjustOrientation,
                           TResampleFilter ResampleFilter, bool AddBorder, TColor BorderColor,
                           bool AddShadow, int ShadowRadius, int ShadowOffset, TColor ShadowColor,
                           TColor BackgroundColor) {
  return LoadThumbnailFromFile(Bitmap, FileName, MaxWidth, MaxHeight, Enlarge,
                               AutoAdjustOrientation, ResampleFilter, AddBorder, BorderColor,
                               AddShadow, ShadowRadius, ShadowOffset, ShadowColor,
                               BackgroundColor, nullptr);
}

bool LoadThumbnailFromFile(TPWBitmap* Bitmap, const std::string& FileName, int MaxWidth,
                           int MaxHeight, bool Enlarge, bool AutoAdjustOrientation,
                           TResampleFilter ResampleFilter, bool AddBorder, TColor BorderColor,
                           bool AddShadow, int ShadowRadius, int ShadowOffset, TColor ShadowColor,
                           TColor BackgroundColor, std::string* FailureReason,
                           TSize* OriginalSize, bool OpaqueOutline) {
  if (FailureReason) FailureReason->clear();
  try {
    // The decoded image is counted in the decodes' memory budget until it has been shrunk.
    TPWDecodeHold hold;
    const bool ok = LoadOptimized(Bitmap, FileName, MaxWidth, MaxHeight, AutoAdjustOrientation,
                                  nullptr, 0, FailureReason, OriginalSize);
    if (ok)
      DecorateThumbnail(Bitmap, MaxWidth, MaxHeight, Enlarge, ResampleFilter, AddBorder,
                        BorderColor, AddShadow, ShadowRadius, ShadowOffset, ShadowColor,
                        BackgroundColor, OpaqueOutline);
    return ok;
  } catch (...) {
    KeepReason(FailureReason, PWCaughtReason("LoadThumbnailFromFile"));
  }
  return false;
}
