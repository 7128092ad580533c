// The pwTBitmap storage location: pixels held by a platform bitmap, its canvas, and the cached
// anti-aliasing canvas.
#include <algorithm>
#include <cstring>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_canvas.h"
#include "bitmap/pw_filebuffer.h"
#include "platform/pw_graphics.h"
#include "platform/pw_system.h"

namespace {

// The platform format that holds a bitmap format, or pfCustom when there is none.
TPixelFormat PlatformFormatOf(TPWPixelFormat f) { return PWPixelFormatInfo(f).PlatformFormat; }

// The format the platform keeps a format in (pw16g as pw8g); the format itself when the
// platform cannot hold it, for PlatformFormatOf to refuse.
TPWPixelFormat PlatformHeld(TPWPixelFormat f) {
  const TPWPixelFormat held = PWPixelFormatInfo(f).PlatformAs;
  return held != pwNull ? held : f;
}

std::vector<TRGBQuad> GrayTable() {
  std::vector<TRGBQuad> t(256);
  for (int i = 0; i < 256; ++i) t[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  return t;
}

bool IsGrayTable(const std::vector<TRGBQuad>& t) {
  if (t.size() != 256) return false;
  for (int i = 0; i < 256; ++i)
    if (t[i].rgbRed != i || t[i].rgbGreen != i || t[i].rgbBlue != i) return false;
  return true;
}

void SetGrayTable(TBitmap* b) {
  b->SetColorTable(GrayTable());
  b->Canvas()->SetStretchBltMode(COLORONCOLOR);
}

void WritePalette(TBitmap* b, const TPWArrayOfTRGB& pal) {
  std::vector<TRGBQuad> t(256);
  for (size_t i = 0; i < std::min<size_t>(256, pal.size()); ++i)
    t[i] = TRGBQuad{pal[i].b, pal[i].g, pal[i].r, 0};
  b->SetColorTable(t);
}

TPWArrayOfTRGB ReadPalette(TBitmap* b) {
  const std::vector<TRGBQuad> t = b->ColorTable();
  TPWArrayOfTRGB pal(256);
  for (size_t i = 0; i < std::min<size_t>(256, t.size()); ++i)
    pal[i] = TRGB{t[i].rgbBlue, t[i].rgbGreen, t[i].rgbRed};
  return pal;
}

}  // namespace

// Platform rows are padded to 4 bytes whatever alignment was asked for; row copies use RowLen,
// so it must never exceed the platform's row.
void TPWBitmap::UsePlatformRows() {
  fBitAlignment = 32;
  fRowLen = fBitmap ? fBitmap->BytesPerLine() : PWRowLen(fWidth, fBitCount, 32);
}

// ---------------------------------------------------------------- storage

bool TPWBitmap::AllocateTBitmapStorage() {
  const uint64_t physical = TotalPhysicalMemory();
  if (physical != 0 && static_cast<uint64_t>(fRowLen) * static_cast<uint64_t>(fHeight) > physical)
    return false;
  if (PlatformHeld(fPixelFormat) != fPixelFormat) SetGeometry(fWidth, fHeight, PlatformHeld(fPixelFormat));
  const TPixelFormat pf = PlatformFormatOf(fPixelFormat);
  if (pf == pfCustom) return false;
  const bool created = fBitmap == nullptr;
  if (created) {
    fBitmap = new TBitmap();
    fEncapsulatedFromTBitmap = false;
  }
  try {
    fBitmap->SetSize(1, 1);
    fBitmap->SetPixelFormat(pfDevice);
    fBitmap->SetPixelFormat(pf);
    fBitmap->SetSize(fWidth, fHeight);
    if (fPixelFormat == pw8g) SetGrayTable(fBitmap);
    if (fPixelFormat == pw8p) WritePalette(fBitmap, fRGBPalette);
    UsePlatformRows();
    RebuildBitmapScanlines();
  } catch (const std::exception&) {
    KeepCaughtFailure();
    if (created) {
      delete fBitmap;
      fBitmap = nullptr;
    }
    fBitmapScanlines.clear();
    return false;
  }
  return true;
}

void TPWBitmap::RebuildBitmapScanlines() {
  fBitmapScanlines.clear();
  if (!fBitmap || fBitmap->Width() <= 0 || fBitmap->Height() <= 0) return;
  const int rows = fBitmap->Height();
  fBitmapScanlines.resize(static_cast<size_t>(rows));
  for (int y = 0; y < rows; ++y) fBitmapScanlines[static_cast<size_t>(y)] = fBitmap->ScanLine(y);
}

void TPWBitmap::FreeTBitmap() {
  FreePWCanvas();
  if (!fEncapsulatedFromTBitmap) delete fBitmap;
  fBitmap = nullptr;
  fBitmapScanlines.clear();
}

// ---------------------------------------------------------------- location

void TPWBitmap::SetLocation(TPWLocation Value) {
  if (Value == fLocation) return;
  fFullReallocate = true;
  TPWBitmap tmp;
  SwitchTo(&tmp);
  const TPWLocation from = tmp.fLocation;
  fLocation = Value;
  fBitAlignment = tmp.fBitAlignment;
  fOrigin = tmp.fOrigin;
  const bool allocated = Allocate(tmp.fWidth, tmp.fHeight, tmp.fPixelFormat, -1, 255);
  if (!allocated && tmp.fWidth > 0 && tmp.fHeight > 0 && tmp.fPixelFormat != pwNull) {
    // Refused (no platform format, too large): the image is gone, and so is its alpha.
    OnChanged = std::move(tmp.OnChanged);
    OnProgress = std::move(tmp.OnProgress);
    Changed();
    return;
  }
  if (fLocation == from && from != pwTBitmap) {
    // The size rule sent the image back where it was: take the old storage back unchanged.
    tmp.SwitchTo(this);
    return;
  }
  if (tmp.HasStorage() && HasStorage()) {
    if (tmp.fPixelFormat == fPixelFormat) {
      const int rows = std::min(tmp.fHeight, fHeight);
      const size_t len = static_cast<size_t>(std::min(tmp.fRowLen, fRowLen));
      TPWAccessGuard readOnly(&tmp, pwdRead);
      TPWAccessGuard writeOnly(this, pwdWrite);
      for (int y = 0; y < rows; ++y) {
        const uint8_t* s = tmp.GetScanline(y);
        uint8_t* d = GetScanline(y);
        if (s && d) std::memcpy(d, s, len);
      }
    } else {
      // The platform has no 16-bit gray: its rows hold converted 8-bit levels.
      ConvertPixelsFrom(&tmp);
    }
  }
  OnChanged = std::move(tmp.OnChanged);
  OnProgress = std::move(tmp.OnProgress);
  fAlphaChannel = std::move(tmp.fAlphaChannel);
  fAlphaLocation = tmp.fAlphaLocation;
  fFull = tmp.fFull;
  fColorProfile = tmp.fColorProfile;
  fRGBPalette = tmp.fRGBPalette;
  if (fLocation == pwTBitmap && fBitmap && fPixelFormat == pw8p) {
    WritePalette(fBitmap, fRGBPalette);
    RebuildBitmapScanlines();
    Changed();
  }
}

TCanvas* TPWBitmap::Canvas() {
  if (fLocation == pwMemory || fLocation == pwFile) {
    if (fPixelFormat == pwNull) SetPixelFormat(pw24RGB);
    SetLocation(pwTBitmap);
    VclBitmap();
  }
  AdjustCanvasOrientation();
  return fBitmap ? fBitmap->Canvas() : nullptr;
}

TBitmap* TPWBitmap::VclBitmap() {
  if (fLocation != pwTBitmap) SetLocation(pwTBitmap);
  if (!fBitmap) {
    fBitmap = new TBitmap();
    fEncapsulatedFromTBitmap = false;
    const TPixelFormat pf = PlatformFormatOf(fPixelFormat);
    if (pf != pfCustom) fBitmap->SetPixelFormat(pf);
    RebuildBitmapScanlines();
  }
  return fBitmap;
}

void TPWBitmap::SetVclBitmap(TBitmap* Value) {
  // A stored reference is a wrapped platform bitmap: never copied, never freed by this bitmap.
  if (!Value) {
    FreeImage(true);
    return;
  }
  EncapsulateTBitmap(Value, true);
}

void TPWBitmap::EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage) {
  // Wrapping the platform bitmap this bitmap created itself keeps it owned (freeing it first
  // would leave a dangling wrap, marking it foreign would leak it).
  const bool ownsObj = obj && obj == fBitmap && !fEncapsulatedFromTBitmap;
  if (DoFreeImage) {
    if (ownsObj) {
      fBitmap = nullptr;
      fBitmapScanlines.clear();
    }
    FreeImage(true);
    if (ownsObj) fBitmap = obj;
  }
  if (!obj) return;
  TPWPixelFormat f = fPixelFormat;
  TPWArrayOfTRGB palette;
  switch (obj->PixelFormat()) {
    case pf1bit: f = pw1g; break;
    case pf8bit:
      f = pw8p;
      palette = ReadPalette(obj);
      break;
    case pf24bit: f = pw24RGB; break;
    case pf32bit:
    case pfDevice: f = pw32RGB; break;  // the device format here is 32-bit b, g, r, x
    default: break;
  }
  if (obj == fBitmap && obj->Width() == fWidth && obj->Height() == fHeight && f == fPixelFormat)
    return;
  // Rows of a format the platform bitmap does not hold would read past its rows.
  if (PWPixelFormatInfo(f).BitCount != obj->BitsPerPixel()) {
    obj->SetPixelFormat(pf24bit);
    f = pw24RGB;
  }
  if (obj != fBitmap) {
    if (fBitmap) FreeTBitmap();
    UnmapAllRows();
    FreeMemoryStorage();
    if (fMemMap) fMemMap->DeAllocate();
  }
  if (f == pw8p) fRGBPalette = palette;
  fBitmap = obj;
  SetGeometry(obj->Width(), obj->Height(), f);
  UsePlatformRows();
  fLocation = pwTBitmap;
  fEncapsulatedFromTBitmap = !ownsObj;
  fBitmap = obj;
  FreePWCanvas();
  RebuildBitmapScanlines();
}

void TPWBitmap::UpdateFromTBitmap() {
  if (!fBitmap) return;
  if (fBitmap->PixelFormat() == pfDevice) fBitmap->SetPixelFormat(pf24bit);
  TPWPixelFormat f;
  switch (fBitmap->PixelFormat()) {
    case pf1bit: f = pw1g; break;
    case pf8bit: f = fIsAlpha || IsGrayTable(fBitmap->ColorTable()) ? pw8g : pw8p; break;
    case pf32bit: f = pw32RGB; break;
    case pf24bit: f = pw24RGB; break;
    default:
      // Rows of other depths cannot be read as 24-bit pixels until they are 24-bit.
      fBitmap->SetPixelFormat(pf24bit);
      f = pw24RGB;
      break;
  }
  const int w = fBitmap->Width(), h = fBitmap->Height();
  if (w != fWidth || h != fHeight || f != fPixelFormat) {
    FreePWCanvas();
    SetGeometry(w, h, f);
    UsePlatformRows();
    fAlphaLocation = iaAlphaChannel;
    if (fAlphaChannel && (fAlphaChannel->Width() != w || fAlphaChannel->Height() != h))
      fAlphaChannel->Allocate(w, h, pw8g, -1, 255);
    RebuildBitmapScanlines();
  }
  if (w > 0 && h > 0 &&
      (fBitmapScanlines.size() != static_cast<size_t>(h) || fBitmap->ScanLine(0) != fBitmapScanlines[0]))
    RebuildBitmapScanlines();
  if (f == pw8p) fRGBPalette = ReadPalette(fBitmap);
}

void TPWBitmap::AdjustCanvasOrientation() {
  if (!fBitmap) return;
  TCanvas* c = fBitmap->Canvas();
  if (fOrigin == pwboTOPLEFT) {
    c->SetGraphicsMode(GM_ADVANCED);
    c->SetWorldTransform(TXForm{1, 0, 0, -1, 0, static_cast<float>(fHeight - 1)});
    Changed();
  } else if (c->GraphicsMode() == GM_ADVANCED) {
    c->ResetWorldTransform();
    Changed();
  }
}

// ---------------------------------------------------------------- geometry in this location

void TPWBitmap::ResizeTBitmapStorage(int NewWidth, int NewHeight) {
  if (!fBitmap) return;
  // The anti-aliasing canvas belongs to the old geometry.
  FreePWCanvas();
  try {
    // The platform bitmap keeps its overlapping pixels and its colour table when resized.
    fBitmap->SetSize(NewWidth, NewHeight);
  } catch (const std::exception&) {
    // Out of resources: the bitmap keeps its previous size.
    KeepCaughtFailure();
  }
  fWidth = fBitmap->Width();
  fHeight = fBitmap->Height();
  UsePlatformRows();
  if (fPixelFormat == pw8g) SetGrayTable(fBitmap);
  RebuildBitmapScanlines();
}

bool TPWBitmap::AssignTBitmapGeometry(TPWBitmap* Source) {
  if (!Source || Source->fWidth <= 0 || Source->fHeight <= 0 || Source->fPixelFormat == pwNull ||
      !Source->HasStorage())
    return false;
  const TPixelFormat pf = PlatformFormatOf(Source->fPixelFormat);
  if (pf == pfCustom || PlatformHeld(Source->fPixelFormat) != Source->fPixelFormat) {
    // Raw rows of a format the platform cannot hold would overrun its rows: refused, as the
    // storage allocation refuses it.
    FreeImage(true);
    Changed();
    return false;
  }
  FreePWCanvas();
  fWidth = Source->fWidth;
  fHeight = Source->fHeight;
  fPixelFormat = Source->fPixelFormat;
  fBitAlignment = Source->fBitAlignment;
  fOrigin = Source->fOrigin;
  fAlphaLocation = Source->fAlphaLocation;
  fFull = Source->fFull;
  try {
    if (!fBitmap) {
      fBitmap = new TBitmap();
      fEncapsulatedFromTBitmap = false;
    }
    fBitmap->SetSize(1, 1);
    fBitmap->SetPixelFormat(pf);
    fBitmap->SetSize(fWidth, fHeight);
    if (fPixelFormat == pw8g) SetGrayTable(fBitmap);
    // The palette copied afterwards is read back from the colour table in this storage.
    if (fPixelFormat == pw8p) WritePalette(fBitmap, Source->fRGBPalette);
  } catch (const std::exception&) {
    KeepCaughtFailure();
    FreeImage(true);
    Changed();
    return false;
  }
  SetGeometry(fWidth, fHeight, fPixelFormat);
  UsePlatformRows();
  RebuildBitmapScanlines();
  return true;
}

void TPWBitmap::ConvertTBitmapPixelFormat(TPWPixelFormat Value) {
  const TPWPixelFormat target = PlatformHeld(Value);
  if (target == fPixelFormat) return;
  if (PlatformFormatOf(target) == pfCustom) {
    // The platform cannot hold it: the converted image stays in memory.
    SetLocation(pwMemory);
    SetPixelFormat(Value);
    return;
  }
  // Converted into a memory copy and written back into the same platform bitmap: a wrapped
  // bitmap must stay wrapped (its owner re-wraps it), and the platform bitmap and canvas already
  // handed out must stay valid.
  TPWBitmap converted;
  converted.fMinFileSize = fMinFileSize;
  converted.fDefaultDitherMethod = fDefaultDitherMethod;
  converted.fBlackValue = fBlackValue;
  converted.fWhiteValue = fWhiteValue;
  if (fWidth > 0 && fHeight > 0) {
    if (!converted.Allocate(fWidth, fHeight, target, -1, 255)) {
      FreeImage(true);
      return;
    }
    converted.ConvertPixelsFrom(this);
  }
  FreePWCanvas();
  SetGeometry(fWidth, fHeight, target);
  fRGBPalette.clear();
  if (target == pw8p) {
    fRGBPalette = converted.fRGBPalette;
    fRGBPalette.resize(256);
    fPaletteUsed = converted.fPaletteUsed;
  }
  if (!AllocateTBitmapStorage()) {
    FreeImage(true);
    return;
  }
  fFull = false;
  if (!converted.HasStorage()) return;
  const size_t len = static_cast<size_t>(std::min(converted.fRowLen, fRowLen));
  converted.SetAccess(pwdRead);
  for (int y = 0; y < fHeight; ++y) {
    const uint8_t* s = converted.GetScanline(y);
    uint8_t* d = GetScanline(y);
    if (s && d) std::memcpy(d, s, len);
  }
}

// ---------------------------------------------------------------- anti-aliasing canvas

TPWCanvas* TPWBitmap::PWCanvas() {
  if (fPWCanvas) return fPWCanvas;
  TCanvas* c = Canvas();
  if (!c) return nullptr;
  fPWCanvas = new TPWCanvas(c, true, true, fBitmap);
  fPWCanvas->SetOwner(this);
  return fPWCanvas;
}

void TPWBitmap::FreePWCanvas() {
  TPWCanvas* c = fPWCanvas;
  fPWCanvas = nullptr;
  delete c;
}
