// Painting of the thumbnail strip: the paint entries, invalidation and the visit of the cells
// through the back buffer that is copied to the window, with loading and releasing entries on
// the way. Drawing one cell, its picture and the display cache "ICACHE" are in
// pw_mview_paint_cell.cpp.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "bitmap/pw_canvas.h"
#include "bitmap/pw_resample.h"
#include "io/pw_pixwellio.h"
#include "mview/pw_mview.h"
#include "mview/pw_mview_input_internal.h"
#include "mview/pw_mview_layout_internal.h"
#include "mview/pw_mview_loader_internal.h"
#include "mview/pw_mview_paint_internal.h"
#include "mview/pw_mview_select_internal.h"
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_graphics.h"
#include "platform/pw_math.h"
#include "proc/pw_pixwellproc.h"
#include "view/pw_render.h"

namespace {

// Edges are inclusive, so a rectangle covers itself. A PaintRect at least as large as the bitmap
// lets the background be drawn straight into it, without the detour through a partial bitmap.
bool Covers(const TRect& outer, const TRect& inner) {
  return outer.Left <= inner.Left && outer.Top <= inner.Top && outer.Right >= inner.Right &&
         outer.Bottom >= inner.Bottom;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------------------------
void TPWMViewPaint::SetPaintColor(TColor& Field, TColor Value) {
  // An unchanged colour causes no repaint. The setters below that assign directly repaint on each
  // call, even for an equal value.
  if (Field == Value) return;
  Field = Value;
  q->Invalidate();
}

// The cell fill and the borders are drawn afresh with each cell, so for those settings a repaint
// is enough. Settings that are worked into the fitted pictures themselves (filter, clipping,
// rounding, icon size) must drop the cached pictures as well.
void TPWCustomMView::SetThumbnailsBackgroundStyle(TPWBackgroundStyle Value) {
  fPaint->fThumbnailsBackgroundStyle = Value;
  Invalidate();
}
void TPWCustomMView::SetFillThumbnail(bool Value) {
  fPaint->fFillThumbnail = Value;
  Invalidate();
}
void TPWCustomMView::SetThumbnailsBorderWidth(int Value) {
  fPaint->fThumbnailsBorderWidth = Value;
  Invalidate();
}
void TPWCustomMView::SetThumbnailsBorderCurved(bool Value) {
  fPaint->fThumbnailsBorderCurved = Value;
  Invalidate();
}
void TPWCustomMView::SetThumbnailsInternalBorder(bool Value) {
  fPaint->fThumbnailsInternalBorder = Value;
  Invalidate();
}
void TPWCustomMView::SetThumbnailDisplayFilter(TResampleFilter Value) {
  fPaint->fThumbnailDisplayFilter = Value;
  // Cached pictures were resampled with the previous filter and DrawCell prefers a cached picture
  // to the stored pixels, so without this the new filter would not show on them.
  ClearAllImageCache();
  ClearIconCache();
  UpdateEx(true, false);
}
void TPWCustomMView::SetThumbnailClipping(int Value) {
  // A percentage: FitPicture divides by 100 minus this value and handles 100 as a case of its own,
  // so the range has to be kept here.
  fPaint->fThumbnailClipping = std::clamp(Value, 0, 100);
  ClearAllImageCache();
  UpdateEx(true, false);
}
void TPWCustomMView::SetThumbsRounded(int Value) {
  // This is a divisor and not a radius: the corner radius is the shorter side of the picture area
  // divided by it. A side of 120 with the value 10 gives a radius of 12, and larger values give
  // smaller corners. Zero turns rounding off, and negative input counts as zero.
  fPaint->fThumbsRounded = std::max(0, Value);
  ClearAllImageCache();
  UpdateEx(true, false);
}
// Blending is chosen when a picture is copied into the cell, for cached pictures too, so the cache
// can stay.
void TPWCustomMView::SetEnableAlphaChannel(bool Value) {
  fPaint->fEnableAlphaChannel = Value;
  Invalidate();
}
void TPWCustomMView::SetIconSize(TPWMIconSize Value) {
  fPaint->fIconSize = Value;
  ClearAllImageCache();
  UpdateEx(true, false);
}
// The view keeps a bitmap of its own, and the caller goes on owning Value. Null or a bitmap
// without area removes the wallpaper.
void TPWCustomMView::SetWallpaper(TPWBitmap* Value) {
  if (Value && Value->Width() > 0 && Value->Height() > 0) {
    // The copy is finished before it replaces the old wallpaper. A failure that throws leaves the
    // old one in place, and passing in the bitmap returned by Wallpaper() works because the source
    // is still alive while it is copied.
    auto w = std::make_unique<TPWBitmap>();
    w->AssignEx(Value, false);
    fPaint->fWallpaper = std::move(w);
  } else {
    fPaint->fWallpaper.reset();
  }
  Invalidate();
}
void TPWCustomMView::SetWallpaperStyle(TPWWallpaperStyle Value) {
  fPaint->fWallpaperStyle = Value;
  Invalidate();
}
void TPWCustomMView::SetTextBackgroundStyle(TBrushStyle Value) {
  fPaint->fTextBackgroundStyle = Value;
  Invalidate();
}
void TPWCustomMView::SetTextTruncSide(TPWMTextTruncSide Value) {
  fPaint->fTextTruncSide = Value;
  Invalidate();
}

// The old rectangle is invalidated before it is overwritten. The band is painted into the back
// buffer, so its former area has to be drawn again or the old band would stay on screen. Switching
// the band off needs just that first step.
void TPWMViewPaint::SetRubberBand(bool Active, const TRect& R) {
  if (fRubberBandActive) q->InvalidateRect(fRubberBandRect);
  fRubberBandActive = Active;
  fRubberBandRect = R;
  if (Active) q->InvalidateRect(R);
}

// The map owns the icons, so a pointer obtained from FileTypeIcon must not be used after this
// call.
void TPWCustomMView::ClearIconCache() { fPaint->fIconCache.clear(); }

// ---------------------------------------------------------------------------------------------
// Invalidation
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::InvalidateImage(int idx) {
  const TPWImageInfo* e = ImageInfo(idx);
  // An unknown index, a control without a window and a control being destroyed are ignored, so
  // callers need no checks of their own.
  if (!e || !HandleAllocated() || fDestroying) return;
  const TPoint cell = ThumbSizeInfo(itsCell, false);
  // The selection frame is drawn around the cell, outside its rectangle, so the area grows by the
  // border width on each side. A negative width counts as none.
  const int64_t g = std::max(0, fSel->BorderWidth());
  const TPoint view = fLayout->ViewPos();
  const int64_t l = int64_t(e->X) - view.X, t = int64_t(e->Y) - view.Y;
  // Positions are computed in 64 bits and then limited to the int range. An entry at Y 2147483600
  // with a cell height of 120 ends at 2147483720, which is cut to 2147483647 instead of wrapping
  // to a negative edge.
  auto clip = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  InvalidateRect(TRect{clip(l - g), clip(t - g), clip(l + cell.X + g), clip(t + cell.Y + g)});
}

// The cached picture is dropped first, because DrawCell would otherwise show it again instead of
// fitting a new one from the stored pixels.
void TPWCustomMView::UpdateImage(int idx) {
  ClearImageCache(idx);
  UpdateEx(false, false);
  InvalidateImage(idx);
}

// ---------------------------------------------------------------------------------------------
// Paint, PaintToCanvas, PaintTo, PaintToEx
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::Paint() {
  try {
    fLayout->ApplyPendingScrollInfo();
    TRect rc = ClientRect();
    // Optimized painting limits the work to the clip rectangle. An empty clip is taken as no
    // information, and the whole client area is painted.
    if (fPaint->fOptimizePainting) {
      const TRect clip = Canvas()->ClipRect();
      if (!PWMViewIsEmptyRect(clip)) rc = PWMViewIntersect(clip, rc);
    }
    PaintToCanvas(Canvas(), rc);
    // These handlers run after the back buffer has been copied to the window. What they draw on
    // the canvas is not in the buffer and has to be drawn again at each paint.
    if (OnDrawCanvas) OnDrawCanvas(this, Canvas(), ClientRect());
    if (OnPaint) OnPaint(this);
    if (OnAfterEvent) OnAfterEvent(this, pwaePaint);
  } catch (...) {
    // A painting fault must never break the message loop.
    fPaint->fLastPaintError = PWCaughtReason("TPixwellMView::Paint");
  }
}

// Keeps the buffer at the client size in 24 bits, as a platform bitmap. The fills write three
// bytes per pixel, and the copy to the window needs the platform bitmap behind it.
void TPWMViewPaint::EnsureBackBuffer() {
  const int cw = q->ClientWidth(), ch = q->ClientHeight();
  if (!q->BackBuffer()) {
    auto buffer = std::make_unique<TPWBitmap>();
    buffer->SetLocation(pwTBitmap);
    SetBackBuffer(std::move(buffer));
  }
  TPWBitmap* b = q->BackBuffer();
  if (b->Width() != cw || b->Height() != ch || b->PixelFormat() != pw24RGB ||
      b->Location() != pwTBitmap) {
    b->SetLocation(pwTBitmap);
    b->Allocate(cw, ch, pw24RGB);
  }
}

void TPWCustomMView::PaintToCanvas(TWindowCanvas* DestCanvas, const TRect& PaintRect) {
  if (fLockPaint > 0 || !HandleAllocated() || ClientWidth() <= 0 || ClientHeight() <= 0) return;
  // This has to be asked before EnsureBackBuffer, which makes the sizes equal. Asked later, a
  // resized buffer would be drawn in PaintRect alone and show undefined pixels elsewhere.
  const bool resized = !fBackBuffer || fBackBuffer->Width() != ClientWidth() ||
                       fBackBuffer->Height() != ClientHeight();
  fPaint->EnsureBackBuffer();
  // An update lock stops the drawing into the buffer but not the copy below, which shows whatever
  // the buffer holds. The paint lock tested at the top stops both.
  if (fLockUpdate == 0) {
    // A new buffer holds nothing worth keeping: it is drawn whole.
    fPaint->PaintToBitmap(fBackBuffer.get(), resized ? ClientRect() : PaintRect);
    if (fPaint->fRubberBandActive && !PWMViewIsEmptyRect(fPaint->fRubberBandRect)) {
      TPWCanvas pc(fBackBuffer->Canvas(), true, true, fBackBuffer->VclBitmap());
      const TRect& r = fPaint->fRubberBandRect;
      pc.RectangleEx(r.Left, r.Top, r.Right, r.Bottom, fSel->BorderColor(), 1, 255,
                     fSel->BorderColor(), 128);
      pc.Flush();
    }
  }
  // Equal sizes: the halftone stretch of low-colour screens and the block copy give the same
  // pixels here.
  if (DestCanvas && DestCanvas->Active()) DestCanvas->Draw(0, 0, fBackBuffer->VclBitmap());
}

void TPWCustomMView::PaintTo(TBitmap* DestBitmap) {
  PaintToEx(DestBitmap, TRect{0, 0, Width(), Height()});
}

void TPWCustomMView::PaintToEx(TBitmap* DestBitmap, const TRect& PaintRect) {
  if (!DestBitmap || DestBitmap->Width() <= 0 || DestBitmap->Height() <= 0) return;
  if (DestBitmap->PixelFormat() == pf24bit) {
    // The wrapper lets the cells be drawn directly into the caller's bitmap, so nothing has to be
    // copied back.
    TPWBitmap dest;
    dest.EncapsulateTBitmap(DestBitmap, false);
    fPaint->PaintToBitmap(&dest, PaintRect);
    return;
  }
  // Other platform formats: drawn in 24 bits, then copied over (the platform converts).
  TPWBitmap work;
  work.SetLocation(pwTBitmap);
  if (!work.Allocate(DestBitmap->Width(), DestBitmap->Height(), pw24RGB)) return;
  // The present content is brought in first: the copy back covers the whole bitmap, and the area
  // outside PaintRect must come out unchanged.
  work.VclBitmap()->Canvas()->Draw(0, 0, DestBitmap);
  fPaint->PaintToBitmap(&work, PaintRect);
  DestBitmap->Canvas()->Draw(0, 0, work.VclBitmap());
}

// ---------------------------------------------------------------------------------------------
// The visit
// ---------------------------------------------------------------------------------------------
void TPWMViewPaint::UpdateCacheBudget() {
  const int size = q->ImageCacheSize();
  if (size < 100 || !fCacheList) return;
  const TPoint o = q->ThumbSizeInfo(itsOuter, false);
  if (o.X <= 0 || o.Y <= 0) return;
  // Rounded up, so a partly visible column counts: a client width of 1000 with outer cells of 130
  // gives 1129 / 130 = 8 columns. With 5 rows at least 40 pictures are allowed for, even if that
  // exceeds the configured size.
  const int64_t cols = (int64_t(q->ClientWidth()) + o.X - 1) / o.X;
  const int64_t rows = (int64_t(q->ClientHeight()) + o.Y - 1) / o.Y;
  const int64_t need = std::max<int64_t>(size, cols * rows);
  // The cap of 1048576 pictures also keeps the 64-bit result within int.
  fCacheList->SetMaxImagesInMemory(static_cast<int>(std::min<int64_t>(need, 1 << 20)));
}

void TPWMViewPaint::DrawBackgroundAndWallpaper(TPWBitmap* Dest, const TRect& PaintRect) {
  // The area comes from the bitmap and not from the control, since PaintToEx may pass a bitmap of
  // another size.
  const TRect client{0, 0, Dest->Width(), Dest->Height()};
  const TRect r = Covers(PaintRect, client) ? client : PWMViewIntersect(PaintRect, client);
  if (PWMViewIsEmptyRect(r)) return;
  // Every background style q system uses is solid; the others are painted solid too.
  PWMViewFillRect24(Dest, r, TColor2TRGB(ColorToRGB(q->Background())));
  if (!fWallpaper) return;
  TCanvas* c = Dest->Canvas();
  if (!c) return;
  TBitmap* w = fWallpaper->VclBitmap();
  if (!w || w->Empty()) return;
  // The wallpaper may only cover r: the cells outside it are not drawn again. A part of the
  // client area is drawn into a bitmap of its own and copied back.
  const bool whole = r.Left == 0 && r.Top == 0 && r.Right == client.Right && r.Bottom == client.Bottom;
  TBitmap part;
  TCanvas* target = c;
  if (!whole) {
    part.SetPixelFormat(pf24bit);
    part.SetSize(r.Right - r.Left, r.Bottom - r.Top);
    target = part.Canvas();
    if (!target) return;
    // The fill just painted is taken along. A wallpaper that leaves part of r free would otherwise
    // bring back an empty bitmap there instead of the background colour.
    target->CopyRect(TRect{0, 0, r.Right - r.Left, r.Bottom - r.Top}, c, r);
  }
  // With r.Left at 100 the client's column 0 lies at -100 in the partial bitmap. In the whole case
  // both offsets are zero.
  const int dx = -r.Left, dy = -r.Top;  // client to target coordinates
  switch (fWallpaperStyle) {
    case TPWCustomMView::pwwsNormal:
      target->Draw(dx, dy, w);
      break;
    case TPWCustomMView::pwwsStretch:
      // Stretched over the full client area even for a partial paint, so that the piece joins up
      // with what is already on screen.
      target->StretchDraw(TRect{dx, dy, client.Right + dx, client.Bottom + dy}, w);
      break;
    case TPWCustomMView::pwwsTile: {
      const int tw = w->Width(), th = w->Height();
      // Starting at a multiple of the tile size keeps the pattern in place whichever part is
      // painted: r.Top 250 with tiles of 100 starts at 200, and the first 50 rows fall outside the
      // partial bitmap.
      for (int y = r.Top / th * th; y < r.Bottom; y += th)
        for (int x = r.Left / tw * tw; x < r.Right; x += tw) target->Draw(x + dx, y + dy, w);
      break;
    }
  }
  if (!whole) c->CopyRect(r, target, TRect{0, 0, r.Right - r.Left, r.Bottom - r.Top});
}

// Strict comparisons leave out cells that merely touch an edge: a cell of width 100 at x -100 ends
// at 0 and does not meet a rectangle starting at 0. Filtered entries do not count as visible,
// wherever they lie.
bool TPWMViewPaint::EntryInPaintRect(const TPWImageInfo* e, TPoint Cell,
                                     const TRect& PaintRect) const {
  if (e->Filtered) return false;
  const TPoint view = Layout().ViewPos();
  const int64_t l = int64_t(e->X) - view.X, t = int64_t(e->Y) - view.Y;
  return l < PaintRect.Right && l + Cell.X > PaintRect.Left && t < PaintRect.Bottom &&
         t + Cell.Y > PaintRect.Top;
}

// Gives the half-open index range First to Last that may meet R. It can include entries that do
// not, so the caller still tests each one. Outside reading order the range is the whole list.
// Example: 10 columns, rows 100 high without spacing, view at Y 1000 and R from 0 to 250: First is
// 100 (row 10) and Last is 130 (row 13).
void TPWMViewPaint::CandidateRange(TPoint Cell, const TRect& R, int& First, int& Last) const {
  const int n = q->ImageCount();
  First = 0;
  Last = n;
  if (n == 0 || !Layout().PlacedInReadingOrder()) return;
  const TPoint view = Layout().ViewPos();
  // Laid out in reading order, the cells' rows never go up and, within a row, their columns
  // never go left as the index grows: each edge test below flips once along the list.
  const auto firstWhere = [&](int Lo, int Hi, auto Pred) {
    // A binary search for the first entry that passes. When none passes it returns Hi, which turns
    // into an empty range for the caller.
    while (Lo < Hi) {
      const int mid = Lo + (Hi - Lo) / 2;
      if (Pred(q->ImageInfo(mid)))
        Hi = mid;
      else
        Lo = mid + 1;
    }
    return Lo;
  };
  First = firstWhere(0, n, [&](const TPWImageInfo* e) {
    return int64_t(e->Y) - view.Y + Cell.Y > R.Top;
  });
  Last = firstWhere(First, n, [&](const TPWImageInfo* e) {
    return int64_t(e->Y) - view.Y >= R.Bottom;
  });
  // The empty range is tested first because Last - 1 is read next. With several rows the columns
  // start over in each one, so the left and right tests would not flip just once and the search
  // could not be used.
  if (First >= Last || q->ImageInfo(First)->row != q->ImageInfo(Last - 1)->row) return;
  // One row (the strip): narrow it to the columns that meet R as well.
  First = firstWhere(First, Last, [&](const TPWImageInfo* e) {
    return int64_t(e->X) - view.X + Cell.X > R.Left;
  });
  Last = firstWhere(First, Last, [&](const TPWImageInfo* e) {
    return int64_t(e->X) - view.X >= R.Right;
  });
}

// True when the picture can be had again from its file, from the ID handler or from a virtual
// store. It guards both directions: ReleaseFarEntries drops only what passes, since other pictures
// would be lost for good, and PaintToBitmap tries to load only what passes.
bool TPWMViewPaint::CanObtainAgain(const TPWImageInfo* e) const {
  return (!e->Filename.empty() && e->OnDemand) || (e->ID >= 0 && q->OnImageIDRequest) ||
         q->PWMBitmap()->IsVirtual();
}

// Loads on the calling thread and stores the result under idx. An on-demand file takes precedence,
// and the ID handler is asked only when there is none. A failed load, an empty bitmap and a
// standard exception give false, and the caller decides what becomes of the entry.
bool TPWMViewPaint::ObtainEntry(int idx) {
  TPWImageInfo* e = Entry(idx);
  if (!e) return false;
  TPWBitmap bmp;
  try {
    if (!e->Filename.empty() && e->OnDemand) {
      TPixwellIO io;
      io.SetAttachedPWBitmap(&bmp);
      if (!io.LoadFromFile(e->Filename, false) || bmp.IsEmpty()) return false;
      q->SetPWBitmapEx(idx, &bmp, io.Params(), false, true);
      return true;
    }
    if (e->ID >= 0 && q->OnImageIDRequest) {
      q->OnImageIDRequest(q, e->ID, &bmp);
      if (bmp.IsEmpty()) return false;
      q->SetPWBitmapEx(idx, &bmp, nullptr, false, true);
      return true;
    }
  } catch (const std::exception&) {
    // A file that cannot be read is drawn with a placeholder.
    PWCaughtReason("TPixwellMView");
  }
  return false;
}

// The way to an entry that may be modified. The index is noted so that the next release looks at
// the entry again even if it lies far from the view. Code that just reads should use ImageInfo,
// which spares that note.
TPWImageInfo* TPWCustomMView::Entry(int idx) const {
  fPaint->NoteEntryChange(idx);
  return fPWMBitmap->EditImageInfo(idx);
}

void TPWMViewPaint::NoteEntryChange(int idx) {
  TPWReleaseState& r = fRelease;
  // Entries at or past the count of the last release are visited anyway.
  if (idx < 0 || idx >= r.Count || r.TooMany) return;
  // A pass over every entry (a cache cleared, a restyle) is cheaper walked once than noted.
  constexpr size_t kMostNoted = 4096;
  if (r.Changed.size() >= kMostNoted) {
    // Gives up noting and frees the list; the next release then walks every entry, so no change is
    // missed.
    r.TooMany = true;
    std::vector<int>().swap(r.Changed);
    return;
  }
  // Duplicates may be added: visiting an entry a second time finds nothing left to release.
  r.Changed.push_back(idx);
}

// Drops pixels and fitted pictures of entries far from the view, as far as they can be obtained
// again. It normally looks just at what may have changed since the last release, so a paint in a
// huge list stays cheap; fRelease carries the state from one call to the next.
void TPWMViewPaint::ReleaseFarEntries(int FirstVisible, int LastVisible) {
  TPWReleaseState& r = fRelease;
  const int moved = q->PWMBitmap()->TakeFirstChangeForPaint();
  const int n = q->ImageCount();
  std::vector<int> changed;
  // Taken out before the walk, because releasing can itself note entries while this list is being
  // iterated.
  changed.swap(r.Changed);
  const bool tooMany = std::exchange(r.TooMany, false);
  if (fMaintainInvisibleImages < 0 || FirstVisible < 0) {
    r.Valid = false;  // nothing was released: the next release walks every entry
    // With a count of zero NoteEntryChange records nothing, which is enough because the next
    // release walks the whole list.
    r.Count = 0;
    return;
  }
  // The wider of the two margins counts, otherwise entries loaded ahead would be released at once.
  // With a look-ahead of 10, a margin of 50 and 200 to 229 visible, the entries 150 to 279 are
  // kept.
  const int64_t c = std::max(fLookAhead, fMaintainInvisibleImages);
  const int64_t lo = FirstVisible - c, hi = LastVisible + c;
  const int selected = Selection().Selected();
  const bool idRequest = static_cast<bool>(q->OnImageIDRequest);
  const bool isVirtual = q->PWMBitmap()->IsVirtual();
  const auto visit = [&](int i) {
    if (i < 0 || i >= n || (i >= lo && i <= hi) || i == selected) return;
    const TPWImageInfo* e = q->ImageInfo(i);
    // The selected entry's pixels may be lent out: they stay.
    if (!CanObtainAgain(e)) return;
    if (e->image) q->PWMBitmap()->DeletePixels(i);
    // Its fitted picture goes too: scrolled through a million entries, the display cache would
    // otherwise keep a picture of each.
    if (e->cacheImage) q->ClearImageCache(i);
  };
  // The short walk relies on the last one having released everything releasable. That fails after
  // a change below the old count, too many notes or a switch to or from a virtual store, and also
  // when an ID handler was added, since entries kept until then have become releasable.
  const bool whole = !r.Valid || tooMany || moved < r.Count || (idRequest && !r.IDRequest) ||
                     isVirtual != r.Virtual;
  if (whole) {
    for (int i = 0; i < n; ++i) visit(i);
  } else {
    // Far entries were released last time; what can have become releasable since is near
    // where the view was, the entry selected then, and what was appended or changed.
    for (int64_t i = std::max<int64_t>(r.Lo, 0); i <= std::min<int64_t>(r.Hi, n - 1); ++i)
      visit(static_cast<int>(i));
    // The formerly selected entry was spared last time and may lie anywhere. If it is still
    // selected, or its index is no longer valid, visit returns at once.
    visit(r.Selected);
    for (int i = r.Count; i < n; ++i) visit(i);
    for (int i : changed) visit(i);
  }
  r.Changed.clear();  // the walk's own releases, already seen
  r.Valid = true;
  r.Lo = lo;
  r.Hi = hi;
  r.Selected = selected;
  r.Count = n;
  r.IDRequest = idRequest;
  r.Virtual = isVirtual;
}

// Collects the settings a fitted picture depends on: cell, gaps, text block and scale determine
// its area, the others its rendering. For OnImageOut it records just whether a handler is set, so
// exchanging one handler for another gives an equal result.
TPWMViewPictureLook TPWMViewPaint::PictureLook() const {
  TPWMViewPictureLook k;
  k.Cell = q->ThumbSizeInfo(itsCell, false);
  k.Gaps = q->ResolvedGaps();
  k.TextBlock = q->TextBlockWidthInUse();
  k.Scale = q->ScaleFactor();
  const TPWVSoftShadow& sh = *q->SoftShadow();
  k.Shadow = sh.Enabled;
  k.ShadowRadius = sh.Radius;
  k.ShadowX = sh.OffsetX();
  k.ShadowY = sh.OffsetY();
  k.ShadowIntensity = sh.Intensity;
  k.ShadowColor = sh.ShadowColor;
  k.Options = q->ThumbnailOptionsEx();
  k.Filter = fThumbnailDisplayFilter;
  k.Clipping = fThumbnailClipping;
  k.Rounded = fThumbsRounded;
  k.IconSize = fIconSize;
  k.ImageOut = static_cast<bool>(q->OnImageOut);
  return k;
}

void TPWMViewPaint::BackgroundLoadsEnded() {
  // The event is raised here only if the last paint found everything drawn and had to hold it
  // back.
  if (Destroying() || !fAllDisplayed || !fAllDisplayedDue) return;
  // Cleared before the handler runs, so that a paint started from the handler does not raise the
  // same event again.
  fAllDisplayedDue = false;
  if (q->OnAllDisplayed) q->OnAllDisplayed(q);
}

// One visit draws the background, collects the cells that meet PaintRect, loads or queues missing
// pictures and draws each cell. Far entries are released and the display event is settled
// afterwards. The visible range is determined over the whole bitmap even for a partial paint,
// because queueing and releasing depend on what is on screen and not on what is being repainted.
void TPWMViewPaint::PaintToBitmap(TPWBitmap* Dest, const TRect& PaintRect) {
  UpdateCacheBudget();
  // Remembered because the loop resets the flag, and the event is due on the change to everything
  // displayed.
  const bool wasAllDisplayed = fAllDisplayed;
  bool obtained = false;
  const TRect client{0, 0, Dest->Width(), Dest->Height()};
  bool restart = true;
  int firstVisible = -1, lastVisible = -1;
  TPWMViewLoader& loader = Loader();
  const bool background = loader.Active();
  // The selected entry is wanted at once (the large view shows it next).
  const auto loadsAtOnce = [&](int idx) {
    return !background || (idx == Selection().Selected() && q->StoreType() != pwtFastThumb);
  };
  while (restart) {
    restart = false;
    DrawBackgroundAndWallpaper(Dest, PaintRect);
    fAllDisplayed = true;
    firstVisible = lastVisible = -1;
    if (background) loader.BeginVisit();
    std::vector<int> todo;
    const TPoint cell = q->ThumbSizeInfo(itsCell, false);
    if (Layout().DisplayMode() == mdSingle) {
      // In single mode the selected entry is the whole visible range, even when PaintRect misses
      // it, so the release keeps its surroundings.
      if (const TPWImageInfo* e = q->ImageInfo(Selection().Selected())) {
        if (EntryInPaintRect(e, cell, PaintRect)) todo.push_back(Selection().Selected());
        firstVisible = lastVisible = Selection().Selected();
      }
    } else {
      int first = 0, last = 0;
      CandidateRange(cell, client, first, last);
      for (int i = first; i < last; ++i) {
        const TPWImageInfo* e = q->ImageInfo(i);
        if (!EntryInPaintRect(e, cell, client)) continue;
        if (firstVisible < 0) firstVisible = i;
        lastVisible = i;
        // Every visible entry is queued, also those outside PaintRect: the paints of single
        // cells that follow each result must not drop the rest of the screen from the queue.
        if (!loadsAtOnce(i) && TPWMViewLoader::Wanted(e)) loader.Want(i);
        if (EntryInPaintRect(e, cell, PaintRect)) todo.push_back(i);
      }
    }
    const int total = static_cast<int>(todo.size());
    for (int k = 0; k < total && !restart; ++k) {
      const int idx = todo[k];
      TPWImageInfo* e = Entry(idx);
      // A repaint of one cell reports no progress. Otherwise the value is the share done before
      // this cell: the fourth of 12 reports 25.
      if (total > 1 && q->OnDrawProgress)
        q->OnDrawProgress(q, static_cast<int>(static_cast<double>(k) / total * 100), idx);
      // A cached picture is enough for drawing, so pixels released after caching do not count as
      // missing. Virtual stores are left out, although CanObtainAgain accepts them: nothing is
      // loaded into them here.
      const bool missing =
          !e->image && !e->cacheImage && !q->PWMBitmap()->IsVirtual() && CanObtainAgain(e);
      // Queued above, or failed in the background before: the loader's business.
      const bool leftToLoader =
          background && (e->LoadFailed || (!loadsAtOnce(idx) && TPWMViewLoader::Wanted(e)));
      if (missing && !leftToLoader) {
        // The selected entry's picture comes the way the others do, through the cache.
        if (background && TPWMViewLoader::Wanted(e) ? loader.LoadNow(idx) : ObtainEntry(idx)) {
          obtained = true;
        } else if ((fIOOptionsEx & TPWCustomMView::pwixRemoveCorrupted) &&
                   e->SourceType == pwstDefault) {
          q->DeleteImage(idx);
          // Deleting shifts the later indices, so the collected list is no longer valid. The visit
          // starts over with the background.
          restart = true;
          continue;
        } else if (background) {
          e->LoadFailed = true;  // drawn with its placeholder from now on, not read again
        }
      }
      const bool drawnSelected =
          q->IsSelected(idx) && Selection().ShowsSelection() && Layout().DisplayMode() == mdGrid;
      // With background loading a file that cannot be read is finished: its placeholder stays.
      if (!e->image && !e->cacheImage && !(background && e->LoadFailed)) fAllDisplayed = false;
      DrawCell(Dest, idx, drawnSelected);
    }
    // A visit about to start over reports no completion.
    if (!restart && total > 1 && q->OnDrawProgress) q->OnDrawProgress(q, 100, 0);
  }
  if (background) {
    // Partial paints of single cells follow the results: whether everything on screen is
    // drawn is a question about every visible entry, not only those painted now.
    const TPoint cell = q->ThumbSizeInfo(itsCell, false);
    for (int i = std::max(firstVisible, 0); i <= lastVisible && fAllDisplayed; ++i) {
      const TPWImageInfo* e = q->ImageInfo(i);
      if (e && !e->image && !e->cacheImage && !e->LoadFailed && EntryInPaintRect(e, cell, client))
        fAllDisplayed = false;
    }
    // Requested after the visible entries and limited to the end of the list: with 29 as the last
    // visible entry and a look-ahead of 10, these are 30 to 39.
    if (fLookAhead > 0 && lastVisible >= 0) {
      const int n = q->ImageCount();
      const int64_t end = std::min<int64_t>(int64_t(lastVisible) + fLookAhead, n - 1);
      for (int64_t i = int64_t(lastVisible) + 1; i <= end; ++i)
        if (TPWMViewLoader::Wanted(q->ImageInfo(static_cast<int>(i))))
          loader.Want(static_cast<int>(i));
    }
    loader.EndVisit();
    // TakeDelivered stands first on purpose: the other way round, a true obtained would skip the
    // call and leave the delivery to be reported by a later paint.
    obtained = loader.TakeDelivered() || obtained;
  }
  // Released after the drawing, when the visible range of the final pass is known.
  ReleaseFarEntries(firstVisible, lastVisible);
  Dest->Changed();
  // While background loads wait or run the event is due but held back, until a later paint
  // or the end of the loads finds them gone.
  if (!fAllDisplayed)
    fAllDisplayedDue = false;
  else if (!wasAllDisplayed || obtained)
    fAllDisplayedDue = true;
  if (fAllDisplayedDue && !loader.Busy()) {
    fAllDisplayedDue = false;
    if (q->OnAllDisplayed) q->OnAllDisplayed(q);
  }
}

// ---------------------------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------------------------
TPWVirtualImageList* TPWCustomMView::CacheList() const { return fPaint->fCacheList.get(); }
bool TPWCustomMView::EnableImageCaching() const { return fPaint->fEnableImageCaching; }
// Governs pictures made from now on. Those already cached are still drawn from the cache.
void TPWCustomMView::SetEnableImageCaching(bool Value) { fPaint->fEnableImageCaching = Value; }
bool TPWCustomMView::EnableIconCache() const { return fPaint->fEnableIconCache; }
// Switching it off stops new icons from being stored, but FileTypeIcon still finds the ones
// already there until ClearIconCache is called.
void TPWCustomMView::SetEnableIconCache(bool Value) { fPaint->fEnableIconCache = Value; }
int TPWCustomMView::HoverIdx() const { return fPaint->fHoverLastIdx; }
// Requests no repaint: the hover fill moves to the other cell when the cells concerned are painted
// next.
void TPWCustomMView::SetHoverIdx(int Value) { fPaint->fHoverLastIdx = Value; }
TPoint TPWCustomMView::HoverLastPos() const { return fPaint->fHoverLastPos; }
void TPWCustomMView::SetHoverLastPos(TPoint Value) { fPaint->fHoverLastPos = Value; }
TColor TPWCustomMView::ThumbnailsBackground() const { return fPaint->fThumbnailsBackground; }
void TPWCustomMView::SetThumbnailsBackground(TColor Value) {
  fPaint->SetPaintColor(fPaint->fThumbnailsBackground, Value);
}
TColor TPWCustomMView::ThumbnailsBackgroundSelected() const {
  return fPaint->fThumbnailsBackgroundSelected;
}
void TPWCustomMView::SetThumbnailsBackgroundSelected(TColor Value) {
  fPaint->SetPaintColor(fPaint->fThumbnailsBackgroundSelected, Value);
}
TColor TPWCustomMView::ThumbnailsBackgroundHover() const {
  return fPaint->fThumbnailsBackgroundHover;
}
void TPWCustomMView::SetThumbnailsBackgroundHover(TColor Value) {
  fPaint->SetPaintColor(fPaint->fThumbnailsBackgroundHover, Value);
}
TPWBackgroundStyle TPWCustomMView::ThumbnailsBackgroundStyle() const {
  return fPaint->fThumbnailsBackgroundStyle;
}
bool TPWCustomMView::FillThumbnail() const { return fPaint->fFillThumbnail; }
int TPWCustomMView::ThumbnailsBorderWidth() const { return fPaint->fThumbnailsBorderWidth; }
TColor TPWCustomMView::ThumbnailsBorderColor() const { return fPaint->fThumbnailsBorderColor; }
void TPWCustomMView::SetThumbnailsBorderColor(TColor Value) {
  fPaint->SetPaintColor(fPaint->fThumbnailsBorderColor, Value);
}
bool TPWCustomMView::ThumbnailsBorderCurved() const { return fPaint->fThumbnailsBorderCurved; }
bool TPWCustomMView::ThumbnailsInternalBorder() const { return fPaint->fThumbnailsInternalBorder; }
TColor TPWCustomMView::ThumbnailsInternalBorderColor() const {
  return fPaint->fThumbnailsInternalBorderColor;
}
void TPWCustomMView::SetThumbnailsInternalBorderColor(TColor Value) {
  fPaint->SetPaintColor(fPaint->fThumbnailsInternalBorderColor, Value);
}
TResampleFilter TPWCustomMView::ThumbnailDisplayFilter() const {
  return fPaint->fThumbnailDisplayFilter;
}
int TPWCustomMView::ThumbnailClipping() const { return fPaint->fThumbnailClipping; }
int TPWCustomMView::ThumbsRounded() const { return fPaint->fThumbsRounded; }
bool TPWCustomMView::EnableAlphaChannel() const { return fPaint->fEnableAlphaChannel; }
TPWCustomMView::TPWMIconSize TPWCustomMView::IconSize() const { return fPaint->fIconSize; }
TPWCustomMView::TPWIOOptionsEx TPWCustomMView::IOOptionsEx() const { return fPaint->fIOOptionsEx; }
void TPWCustomMView::SetIOOptionsEx(TPWIOOptionsEx Value) { fPaint->fIOOptionsEx = Value; }
// The view owns the bitmap. SetWallpaper replaces the object, so a pointer kept from here does not
// outlive the next change.
TPWBitmap* TPWCustomMView::Wallpaper() const { return fPaint->fWallpaper.get(); }
TPWCustomMView::TPWWallpaperStyle TPWCustomMView::WallpaperStyle() const {
  return fPaint->fWallpaperStyle;
}
TBrushStyle TPWCustomMView::TextBackgroundStyle() const { return fPaint->fTextBackgroundStyle; }
TColor TPWCustomMView::TextBackgroundColor() const { return fPaint->fTextBackgroundColor; }
void TPWCustomMView::SetTextBackgroundColor(TColor Value) {
  fPaint->SetPaintColor(fPaint->fTextBackgroundColor, Value);
}
TPWMTextTruncSide TPWCustomMView::TextTruncSide() const { return fPaint->fTextTruncSide; }
TColor TPWCustomMView::SelectedFontColor() const { return fPaint->fSelectedFontColor; }
void TPWCustomMView::SetSelectedFontColor(TColor Value) {
  fPaint->SetPaintColor(fPaint->fSelectedFontColor, Value);
}
// The three text rectangles belong to the cell whose caption at that position was drawn last, in
// coordinates of the bitmap painted. A cell without that caption leaves the previous value.
TRect TPWCustomMView::TopTextRect() const { return fPaint->fTopTextRect; }
TRect TPWCustomMView::BottomTextRect() const { return fPaint->fBottomTextRect; }
TRect TPWCustomMView::InfoTextRect() const { return fPaint->fInfoTextRect; }
bool TPWCustomMView::OptimizePainting() const { return fPaint->fOptimizePainting; }
void TPWCustomMView::SetOptimizePainting(bool Value) { fPaint->fOptimizePainting = Value; }
int TPWCustomMView::MaintainInvisibleImages() const { return fPaint->fMaintainInvisibleImages; }
// Takes effect at the next paint. A negative value switches releasing off; zero keeps just the
// visible range, widened by the look-ahead.
void TPWCustomMView::SetMaintainInvisibleImages(int Value) {
  fPaint->fMaintainInvisibleImages = Value;
}
int TPWCustomMView::LookAhead() const { return fPaint->fLookAhead; }
// Zero, also used for negative input, requests nothing beyond the visible entries.
void TPWCustomMView::SetLookAhead(int Value) { fPaint->fLookAhead = Value < 0 ? 0 : Value; }
bool TPWCustomMView::AllDisplayed() const { return fPaint->fAllDisplayed; }
// Counts the pictures resampled from stored pixels. Drawing from the display cache does not raise
// it, which shows whether the cache is doing its work.
int64_t TPWCustomMView::DisplayPicturesMade() const { return fPaint->fDisplayPicturesMade; }

// Written when Paint catches an exception. A later successful paint does not clear it, so the text
// may describe an older failure.
const std::string& TPWCustomMView::LastPaintError() const { return fPaint->fLastPaintError; }
