// Layout of the thumbnail strip: cell geometry, the layout pass, the update request with its
// scroll bars, styling, the geometry properties and the DPI change.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bitmap/pw_settings.h"
#include "mview/pw_mview_settings.h"
#include "mview/pw_mview.h"
#include "mview/pw_mview_input_internal.h"
#include "mview/pw_mview_layout_internal.h"
#include "mview/pw_mview_paint_internal.h"
#include "mview/pw_mview_select_internal.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_math.h"
#include "platform/pw_system.h"
#include "proc/pw_pixwellproc.h"

namespace {

// The scroll bars' fixed range; a per-view pixel scale maps it onto the virtual area.
constexpr int kScrollRange = 65535;
// A caption height still to be measured (the window does not exist yet).
constexpr int kMeasureLater = -13;
// Component states in which the layout may run.
constexpr TComponentState kLayoutStates = csDesigning | csFreeNotification;

// Sizes and positions are kept far from the integer range, so that absurd settings (a huge
// thumbnail size or border) give a huge but well-defined layout.
constexpr int64_t kMaxExtent = 1 << 24;
// Half of the int range: two saturated positions can be added or subtracted, as in X minus ViewX,
// without overflowing an int.
constexpr int64_t kMaxPosition = INT32_MAX / 2;

// Limit must be non-negative and fit an int, because the clamped value is cast straight down to
// one.
int Saturate(int64_t v, int64_t Limit) { return static_cast<int>(std::clamp(v, -Limit, Limit)); }
// The clamp comes before the cast because converting a double outside the int range is undefined.
// A NaN, the one value unequal to itself, would pass through the clamp and becomes 0 here; an
// infinity ends at the limit.
int Saturate(double v, int64_t Limit) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, double(-Limit), double(Limit)));
}
int RoundEven(double v) { return Saturate(int64_t{PWRound(v)}, kMaxPosition); }
int Trunc(double v) { return Saturate(int64_t{PWTrunc(v)}, kMaxPosition); }

bool Includes(TScrollStyle Bars, TScrollBarKind Kind) {
  return Bars == ssBoth || Bars == (Kind == sbHorizontal ? ssHorizontal : ssVertical);
}

}  // namespace

int TPWVSoftShadow::OffsetX() const { return RoundEven(fOffsetX); }
int TPWVSoftShadow::OffsetY() const { return RoundEven(fOffsetY); }

std::array<TFont, 3> PWMViewDefaultCaptionFonts() {
  // The screen's icon font at 96 DPI: Round(size * 96 / 72) pixels.
  TFont f = ScreenIconFont();
  // A negative height gives the size of the characters without the internal leading: 9 points
  // become 9 * 96 / 72 = 12, stored as -12. The fonts stay at 96 DPI, and MeasureCaption applies
  // ScaleFactor itself, so scaling them here as well would count the DPI twice.
  f.SetHeight(-RoundEven(f.Size() * 96.0 / 72.0));
  return {f, f, f};
}

// ---------------------------------------------------------------------------------------------
// Derived geometry
// ---------------------------------------------------------------------------------------------
double TPWCustomMView::ScaleFactor() const {
  // Without automatic scaling every size is used as set. With it, a control at 144 DPI gets 1.5.
  if (PWMViewSettings().AutoScale != pwdsEnabled) return 1.0;
  return ControlPixelsPerInch(this) / 96.0;
}

TPoint TPWMViewLayout::Margins() const {
  // A nonzero outer margin replaces both borders on the outside of the grid; the distance between
  // cells still comes from the borders.
  if (q->OuterMargin() != 0) return TPoint{q->OuterMargin(), q->OuterMargin()};
  return TPoint{fHorzBorder, fVertBorder};
}

// Every product below keeps its factors in the order written, zoom first, and divides by 100
// last: regrouping them changes the rounding, and whole zooms such as 29 or 57 would then give
// cells one pixel short of their size.
int TPWMViewLayout::ScaledThumbExtent(int Base, double Scale) const {
  // The cast inside Saturate cuts the fraction off: a base of 75 at zoom 50 and scale 1 gives 37.5
  // and so 37.
  return Saturate(Base * fZoom * Scale / 100.0, kMaxExtent);
}

// Returns the thumbnail size before zoom and scale. A positive setting is returned as it is; a
// width of zero or less is worked out from the control, and a height of zero or less is three
// quarters of the width.
TPoint TPWMViewLayout::BaseThumbSize(double Scale) const {
  int w0 = fThumbWidth;
  if (w0 <= 0) {
    // Derived from the control: the columns share its width, less a vertical scroll bar when
    // the rows would not fit in its height.
    const TPoint m = Margins();
    // A grid width of 0 (one row) or below (as many as fit) has no column count to share the width
    // among, so it is taken as one column.
    const int n = std::max(fGridWidth, 1);
    // With a control 500 wide, a margin of 8 and a grid width of 4, inner is 500 - 16 - 4 = 480
    // and each column gets 120.
    const int64_t inner = int64_t{q->Width()} - 2 * int64_t{m.X} - 4;
    int w = Saturate(inner / n, kMaxPosition);
    const int h = fThumbHeight > 0 ? ScaledThumbExtent(fThumbHeight, Scale) : RoundEven(w * 0.75);
    // Rounded up, so 10 shown entries in 4 columns need 3 rows. The count is the one in force when
    // the method is called; LayoutPass walks a second time when its own walk changes it.
    const int rows = (q->FilteredCount() + n - 1) / n;
    if (int64_t{rows} * (int64_t{h} + fVertBorder) >= int64_t{q->Height()} - m.Y - 4 ||
        q->ScrollBarsAlwaysVisible())
      w = Saturate((inner - GetSystemMetrics(SM_CXVSCROLL)) / n, kMaxPosition);
    // A narrow control, or one whose inner width came out negative, still gets cells of 50 pixels.
    w = std::max(w, 50);
    // CellGeometry multiplies by zoom and scale later, so they are divided out here. A column of
    // 120 pixels at zoom 50 and scale 1 gives a base of 240, which comes back as 120. A factor of
    // zero must not be divided by.
    const double k = fZoom / 100.0 * Scale;
    w0 = k > 0 ? Trunc(w / k) : w;
  }
  const int h0 = fThumbHeight > 0 ? fThumbHeight : RoundEven(w0 * 0.75);
  return TPoint{w0, h0};
}

// Works out the cell from the current settings, client size and shown count at each call and keeps
// nothing. Callers that need one consistent geometry, such as LayoutPass, must take it once and
// hold on to it, since a change of the shown count can change the padding.
TPWMViewCellGeometry TPWMViewLayout::CellGeometry() const {
  const double s = q->ScaleFactor();
  const TPoint base = BaseThumbSize(s);
  TPWMViewCellGeometry g;
  g.TW = ScaledThumbExtent(base.X, s);
  g.TH = ScaledThumbExtent(base.Y, s);

  if (fStyle == pwmsFlatAndWide || fStyle == pwmsColumns || fStyle == pwmsFilenames) {
    // Without a parent window the outer width stands in for the client width.
    const int client = q->HasParentWindow() ? q->ClientWidth() : q->Width();
    const int avail = Saturate(std::max<int64_t>(0, int64_t{client} - g.TW - 2 * int64_t{Margins().X}),
                               kMaxExtent);
    // A negative setting asks for an automatic block. With pwmsFlatAndWide, several columns and TW
    // 100 that is 300, but in a client width of 300 with margins of 8 only 300 - 100 - 16 = 184
    // are left, and the smaller value wins.
    int b = fTextBlockWidth;
    if (b < 0) {
      if (fStyle == pwmsColumns)
        b = 0;  // no column headers: their widths sum to nothing
      else if (fCurrentGridWidth == 1)
        b = avail;
      else
        b = fStyle == pwmsFilenames ? 12 * g.TH : 3 * g.TW;
    }
    g.Block = std::min(b, avail);
  }

  g.Spacing = fHorzBorder;
  if ((fThumbnailOptionsEx & pwtxAutoPadThumbnailColumns) && fStyle != pwmsFilenames &&
      fCurrentGridWidth != 1 && fGridWidth != 0) {
    // The width left over is shared among n + 1 gaps. With a client width of 500, a margin of 8
    // and cells of 100 plus a border of 8, free is 492, 4 columns of 108 fit, and the spacing
    // grows by (492 - 432) / 5 = 12 to 20.
    const int64_t free = int64_t{q->ClientWidth()} - Margins().X;
    const int64_t c = int64_t{g.TW} + g.Block + fHorzBorder;
    int64_t n = fCurrentGridWidth;
    if (n < 0) n = c > 0 ? free / c : 0;
    // A single column, or fewer shown entries than one row holds, keeps the plain border;
    // otherwise a few entries would be spread across the whole width.
    if (n > 1 && q->FilteredCount() >= n)
      g.Spacing = Saturate(fHorzBorder + (free - c * n) / (n + 1), kMaxExtent);
  }
  g.Block = Saturate(int64_t{g.Block}, kMaxExtent);
  g.Spacing = Saturate(int64_t{g.Spacing}, kMaxExtent);
  // Outer is the step from one cell to the next, spacing included. Each part of X is held to
  // kMaxExtent, so the plain int sum of three cannot overflow.
  g.Outer = TPoint{g.TW + g.Block + g.Spacing, Saturate(int64_t{g.TH} + fVertBorder, 2 * kMaxExtent)};
  return g;
}

int TPWCustomMView::TextBlockWidthInUse() const { return fLayout->CellGeometry().Block; }

int TPWMViewLayout::HorizSpacing() const { return CellGeometry().Spacing; }

// Turns the gap settings into the space really kept free around the image. Unset sides are filled
// in first, then the captions are added, so the result depends on the caption heights, which are
// measured here if they are still due.
TRect TPWCustomMView::ResolvedGaps() const {
  const TRect& raw = fLayout->fThumbGaps;
  auto resolve = [&raw](int v, bool side) {
    if (v >= 0) return v;
    // A negative gap takes the first side that is set. A side gap asks Left first, so {6, 6, -1,
    // 6} gives Right 6; with only Top set to 4, all four sides become 4. If no side is set the gap
    // is 0.
    const int order[5] = {side ? raw.Left : -1, raw.Top, raw.Left, raw.Bottom, raw.Right};
    for (int o : order)
      if (o >= 0) return o;
    return 0;
  };
  // Kept within the extent of a cell, so that sums of gaps and sizes stay in range.
  int64_t left = resolve(raw.Left, true), top = resolve(raw.Top, false);
  int64_t right = resolve(raw.Right, true), bottom = resolve(raw.Bottom, false);
  fLayout->MeasureCaptions();
  if (TextBlockWidthInUse() != 0) {
    // With a text block beside the thumbnail the captions take no height above or below it, and
    // the mean of both gaps centres the image vertically.
    top = bottom = (top + bottom) / 2;
  } else if (fLayout->fShowText) {
    // A gap set above 12 is used as it stands, without the caption's height. With a caption of 17,
    // a top gap of 6 becomes 23 while one of 20 remains 20. The info caption is added below in
    // either case.
    if (raw.Top <= 12) top += CaptionHeight(pwmtpTop);
    bottom += CaptionHeight(pwmtpInfo);
    if (raw.Bottom <= 12) bottom += CaptionHeight(pwmtpBottom);
  }
  return TRect{Saturate(left, kMaxExtent), Saturate(top, kMaxExtent), Saturate(right, kMaxExtent),
               Saturate(bottom, kMaxExtent)};
}

int TPWMViewLayout::ShadowMarginFor(TPWSourceType Kind, int Height) const {
  // The result is how many pixels the image gives up for its shadow; 0 means that none is allowed
  // for.
  if (!fSoftShadow.Enabled) return 0;
  const bool allowed =
      Kind == pwstDefault || Kind == pwstCustomImage ||
      (Kind == pwstFileIcon && (fThumbnailOptionsEx & pwtxShowShadowForIcons)) ||
      ((Kind == pwstFolderIcon || Kind == pwstDeviceIcon) &&
       (fThumbnailOptionsEx & pwtxShowShadowForFolders));
  if (!allowed) return 0;
  const int m = GetSoftShadowMargin(fSoftShadow.OffsetX(), fSoftShadow.OffsetY(), fSoftShadow.Radius);
  // A small image does without the margin when it would take more than half the height: at height
  // 30 a margin of 16 gives 0, since 15 < 16 and 30 < 50.
  return (Height / 2 >= m || Height >= 50) ? m : 0;
}

TPoint TPWCustomMView::ThumbSizeInfo(TPWThumbSizeType Data, bool CheckSoftShadow) const {
  const TPWMViewCellGeometry g = fLayout->CellGeometry();
  switch (Data) {
    case itsImage: {
      const TRect gaps = ResolvedGaps();
      // The gaps already include the captions, so this is the room left for the picture alone.
      TPoint p{g.TW - (gaps.Left + gaps.Right), g.TH - (gaps.Top + gaps.Bottom)};
      if (CheckSoftShadow) {
        // Whether the shadow fits is judged by the height before zoom, so zooming out does not by
        // itself make the margin vanish.
        const int h0 = fLayout->BaseThumbSize(ScaleFactor()).Y;
        const int m = fLayout->ShadowMarginFor(pwstDefault, h0 - gaps.Bottom - gaps.Top);
        p.X -= m;
        p.Y -= m;
      }
      return p;
    }
    case itsCell: return TPoint{g.TW + g.Block, g.TH};
    case itsOuter: return g.Outer;
  }
  return TPoint{g.TW, g.TH};
}

// Finds where the first cell would start from centring and reading direction. LayoutPass raises
// the result to at least the margin, so values below it, even negative ones, do no harm there.
TPoint TPWMViewLayout::GridOrigin() const {
  TPoint o{q->OuterMargin(), q->OuterMargin()};  // no column-header row: pwmsColumns is not drawn
  if (fDisplayMode != mdGrid) return o;
  const TPWMViewCellGeometry g = CellGeometry();
  const int columns = q->CalcGridWidth();
  if (fThumbnailOptionsEx & pwtxCenterThumbnailColumn) {
    // The spacing after the last column is not visible, so it is added back before halving. With a
    // client width of 500 and 4 columns of 108 with spacing 8, X is (500 + 8 - 432) / 2 = 38.
    const int64_t block = int64_t{g.Outer.X} * columns;
    if (columns == 1)
      o.X = (q->ClientWidth() - g.Outer.X) / 2;
    else
      o.X =
          Saturate(std::max<int64_t>(0, (q->ClientWidth() + g.Spacing - block) / 2), kMaxPosition);
    // A grid width of 0 puts all entries in one row, which is then centred vertically as well.
    if (fGridWidth == 0) o.Y = (q->ClientHeight() - g.TH) / 2;
  }
  // Right-to-left order replaces a centred X: the block of columns ends at the right edge. 4
  // columns of 108 in a client width of 500 without an outer margin start at 68.
  if (fRightToLeftReading)
    o.X = Saturate(std::max<int64_t>(0, int64_t{q->ClientWidth()} - q->OuterMargin() -
                                            int64_t{g.Outer.X} * columns),
                   kMaxPosition);
  return o;
}

int TPWCustomMView::CalcGridWidth() const {
  if (fLayout->fStyle == pwmsColumns || fLayout->fThumbWidth <= 0) return 1;
  // A positive value is a fixed column count, 0 puts all shown entries in one row, and a negative
  // value fits as many columns as the client width holds.
  const int g = fLayout->fCurrentGridWidth;
  if (g > 0) return g;
  if (g == 0) return fFilteredCount;
  int n = 0;
  if (HasParentWindow()) {
    const int outer = fLayout->CellGeometry().Outer.X;
    n = outer > 0 ? Saturate((int64_t{ClientWidth()} - fLayout->Margins().X) / outer, kMaxPosition)
                  : 0;
  }
  // As long as there are images there is at least one column, even in a window narrower than a
  // cell. Without images the count may be 0, so callers must test it before dividing.
  return (n <= 0 && ImageCount() > 0) ? 1 : n;
}

int TPWCustomMView::CalcGridHeight() const {
  if (ImageCount() == 0) return 0;
  const int c = CalcGridWidth();
  if (c <= 0) return 0;
  // Rounds up, so a row that is only partly filled counts: 10 entries in 4 columns make 3 rows.
  return (fFilteredCount + c - 1) / c;
}

// ---------------------------------------------------------------------------------------------
// Captions
// ---------------------------------------------------------------------------------------------
int TPWMViewLayout::MeasureCaption(TPWMTextPos Pos, bool InUse) const {
  // Without a window handle the mark is handed back, so the caption stays due and is tried again
  // at the next MeasureCaptions.
  if (!q->HandleAllocated()) return kMeasureLater;
  if (!InUse) return 0;
  TCanvas* c = ScreenMeasureCanvas();
  c->Font()->Assign(fTextFont[Pos]);
  // The stored font is for 96 DPI: a height of -12 is measured as -18 at a scale of 1.5.
  c->Font()->SetHeight(RoundEven(fTextFont[Pos].Height() * q->ScaleFactor()));
  // The captions above and below the image bring the text margin and 2 more pixels with them; the
  // info caption adds only its text.
  const int64_t margin = Pos == pwmtpInfo ? 0 : int64_t{fTextMargin} + 2;
  return Saturate(margin + c->TextHeight("Xy"), kMaxExtent);
}

// Measures only the captions marked as due, so it is cheap to call before each use. The heights
// are a cache, which is why a const method may fill them.
void TPWMViewLayout::MeasureCaptions() const {
  for (int p = 0; p < 3; ++p)
    if (fTextHeight[p] == kMeasureLater) {
      const auto pos = static_cast<TPWMTextPos>(p);
      fTextHeight[p] = MeasureCaption(pos, fDefaultText[p] != pwdtNone || fCaptionTextSet[p]);
    }
}

void TPWMViewLayout::RemeasureCaptions() {
  for (int p = 0; p < 3; ++p) {
    // A caption that already takes up height counts as in use too, so it does not collapse to 0.
    // The mark for a height still due is negative and does not count.
    const bool inUse = fDefaultText[p] != pwdtNone || fCaptionTextSet[p] || fTextHeight[p] > 0;
    fTextHeight[p] = MeasureCaption(static_cast<TPWMTextPos>(p), inUse);
  }
}

int TPWCustomMView::CaptionHeight(TPWMTextPos Pos) const {
  fLayout->MeasureCaptions();
  // The mark for a height still due is negative and must not get into a sum of gaps.
  return std::max(0, fLayout->fTextHeight[Pos]);
}

void TPWCustomMView::CaptionTextSet(TPWMTextPos Pos) {
  fLayout->fCaptionTextSet[Pos] = true;
  // Only a height of 0, measured while the caption was unused, has become wrong. No layout is
  // asked for here; the new height takes effect when the gaps are next resolved.
  if (fLayout->fTextHeight[Pos] == 0) fLayout->fTextHeight[Pos] = kMeasureLater;
}

void TPWCustomMView::SetDefaultText(TPWMTextPos Pos, TPWMDefaultText Value) {
  if (Value == fLayout->fDefaultText[Pos]) return;
  fLayout->fDefaultText[Pos] = Value;
  // Marked before the update, so that the caches and sizes built afterwards use the new caption
  // height.
  fLayout->fTextHeight[Pos] = kMeasureLater;
  UpdateEx(true, false);
}

// ---------------------------------------------------------------------------------------------
// The layout pass
// ---------------------------------------------------------------------------------------------
void TPWMViewLayout::ResolveCurrentGridWidth() {
  // The setting has to be put in place first, because CalcGridWidth reads fCurrentGridWidth. At an
  // effective scale other than 100 a setting such as -1 is then replaced by the count it yields;
  // at exactly 100 it stays -1.
  fCurrentGridWidth = fGridWidth;
  if (q->ScaleFactor() * fZoom != 100.0) fCurrentGridWidth = q->CalcGridWidth();
}

// Returns how many leading entries may keep their positions; 0 has all of them placed again. After
// 10 entries were laid out and one was appended, FirstChange is 10 and the result is 10, so only
// the new entry is placed.
int TPWMViewLayout::ReusablePrefix(const TPWMViewLayoutKey& Key, int Columns,
                                   int FirstChange) const {
  const auto& last = fLaidOut;
  // Zero columns must end here: LayoutPass divides by the column count whenever the prefix is not
  // empty.
  if (Columns <= 0 || last.Entries.empty() || !(last.Key == Key)) return 0;
  if (Key.RightToLeft && last.Columns != Columns) return 0;  // every column moves
  // The list reports where its first insertion or removal since the last pass was, so the
  // entries before it are the ones laid out then, without comparing them one by one.
  int p = std::min({static_cast<int>(last.Entries.size()), q->ImageCount(), FirstChange});
  // With another column count only the part of the first row that both share stays in place.
  if (last.Columns != Columns) p = std::min({p, last.Columns, Columns});
  if (p == 0) return 0;
  // The last entry kept must still be the one laid out (not a new one at a freed address).
  const TPWImageInfo* e = last.Entries[p - 1];
  // For a prefix of 10 in 4 columns the last kept entry has index 9 and belongs in column 1 of row
  // 2.
  const int c = (p - 1) % Columns, r = (p - 1) / Columns;
  // The formula has to match the one LayoutPass places entries with. If the two differed, the
  // check below would reject each prefix and the reuse would be lost.
  const int x = Saturate(int64_t{Key.Outer.X} * (Key.RightToLeft ? Columns - 1 - c : c) + Key.OffX,
                         kMaxPosition);
  const int y = Saturate(int64_t{Key.Outer.Y} * r + Key.OffY, kMaxPosition);
  if (e->Filtered || e->col != c || e->row != r || e->X != x || e->Y != y) return 0;
  return p;
}

// Gives the entries their row, column and position, filling rows of n columns in list order, and
// derives the virtual size from the furthest cell. The inputs are fixed at the start of each walk,
// because counting the shown entries changes what CellGeometry and CalcGridWidth return.
void TPWMViewLayout::LayoutPass() {
  // Taken once for both walks, since taking it resets the list's record. The second walk may reuse
  // it: entries before this index have not changed in between.
  const int firstChange = q->PWMBitmap()->TakeFirstChange();
  // The column count and the padding depend on how many entries are shown, known only after a
  // walk: when a filter changed that number, the entries are placed again with it.
  for (int walk = 0; walk < 2; ++walk) {
    const int shownBefore = q->FilteredCount();
    // Must come before CalcGridWidth, which would otherwise work from the column count of the
    // previous pass.
    ResolveCurrentGridWidth();
    const int n = q->CalcGridWidth();
    // UpdateEx compares this count before and after the pass to tell whether the columns changed.
    fDisplayedGridWidth = n;
    // Everything the entries' positions depend on, computed before the shown entries are counted.
    const TPWMViewCellGeometry g = CellGeometry();
    const TPoint origin = GridOrigin();
    const TPoint margin = Margins();
    const bool grid = fDisplayMode == mdGrid;
    const bool centred = (fThumbnailOptionsEx & pwtxCenterThumbnailColumn) != 0;
    // The key holds all that turns a row and column into a position apart from the column count,
    // which is stored beside it. Anything new that moves entries must be added here, or
    // ReusablePrefix would keep stale positions.
    const TPWMViewLayoutKey key{g.Outer,
                                grid ? std::max(origin.X, centred ? g.Spacing : margin.X) : 0,
                                grid ? std::max(origin.Y, margin.Y) : 0, fRightToLeftReading};
    const bool filter = FilterActive();

    // Entries before the first change keep their positions: the appends of a filling strip lay
    // out only the new entry.
    const int start = filter ? 0 : ReusablePrefix(key, n, firstChange);
    std::vector<const TPWImageInfo*>& laidOut = fLaidOut.Entries;
    // Keeps the pointers of the reused entries; the walk appends the others, so the list again
    // matches the entries in order.
    laidOut.resize(start);
    int c = 0, r = 0;
    fVWidth = 0;
    fVHeight = 0;
    if (start > 0) {
      // The walk goes on in the next free slot: after 10 kept entries in 4 columns that is column
      // 2 of row 2.
      c = start % n;
      r = start / n;
      // The rightmost slot the kept entries take: their last column, or in right-to-left
      // order the last slot of the row, where column 0 sits.
      const int rightmost = key.RightToLeft ? n - 1 : std::min(start, n) - 1;
      // The kept entries are not visited, so their share of the maximum is computed here. With a
      // step of zero or less the first column is the furthest one, and no multiple is added.
      fVWidth = Saturate(
          int64_t{key.OffX} + (key.Outer.X > 0 ? int64_t{key.Outer.X} * rightmost : 0),
          kMaxPosition);
      fVHeight = Saturate(
          int64_t{key.OffY} + (key.Outer.Y > 0 ? int64_t{key.Outer.Y} * ((start - 1) / n) : 0),
          kMaxPosition);
    }
    // From here the count holds only the entries shown so far, and a filter handler that reads it
    // sees it grow.
    SetFilteredCount(start);

    const int count = q->ImageCount();
    for (int i = start; i < count; ++i) {
      TPWImageInfo* e = Entry(i);
      if (filter) {
        // Preset to true, so a handler that leaves the value alone shows the entry.
        bool show = true;
        q->OnFilter(q, i, show);
        if (!show) {
          // Row and column -1 mark the entry as having no place. X and Y keep their old values, so
          // code that uses them must look at Filtered first.
          e->row = e->col = -1;
          e->Filtered = true;
          continue;
        }
      }
      // With a step of 108, an offset of 8 and 4 columns, the entry in column 1 lands at 116, or
      // at 108 * 2 + 8 = 224 in right-to-left order.
      e->X = Saturate(int64_t{key.Outer.X} * (key.RightToLeft ? n - 1 - c : c) + key.OffX,
                      kMaxPosition);
      e->Y = Saturate(int64_t{key.Outer.Y} * r + key.OffY, kMaxPosition);
      e->row = r;
      e->col = c;
      e->Filtered = false;
      SetFilteredCount(q->FilteredCount() + 1);
      // Until the walk ends these two hold the largest left and top edge, not yet a size.
      fVWidth = std::max(fVWidth, e->X);
      fVHeight = std::max(fVHeight, e->Y);
      if (!filter) laidOut.push_back(e);
      // The column is raised before the comparison, so with n = 0 the row never wraps and all
      // entries stay in row 0.
      if (++c == n) {
        c = 0;
        ++r;
      }
    }
    if (filter) laidOut.clear();  // a filter may answer differently next time
    fLaidOut.Key = key;
    fLaidOut.Columns = n;
    // An empty view has no area, so nothing can be scrolled.
    if (q->FilteredCount() > 0) {
      // One more cell turns the largest edge into a size: a last column at 332 with a step of 108
      // gives a width of 440.
      fVWidth = Saturate(int64_t{fVWidth} + g.Outer.X, kMaxPosition);
      fVHeight = Saturate(int64_t{fVHeight} + g.Outer.Y, kMaxPosition);
    }
    // With an unchanged count the geometry used was already right. The bound of two walks also
    // ends the matter when a filter answers differently each time.
    if (q->FilteredCount() == shownBefore) break;
  }
}

// ---------------------------------------------------------------------------------------------
// The update request
// ---------------------------------------------------------------------------------------------
bool TPWMViewLayout::UpdateBlocked() const {
  // fUpdating keeps out nested requests that handlers or changing scroll bars raise during a pass.
  // Any component state outside kLayoutStates blocks as well.
  return q->LockPaintCount() > 0 || q->LockUpdateCount() > 0 || fUpdating || Destroying() ||
         !q->HandleAllocated() || (q->ComponentState() & ~kLayoutStates) != 0 ||
         !q->HasParentWindow();
}

TPoint TPWMViewLayout::ViewLimit() const {
  // The furthest position the view may scroll to. It is never negative, which std::clamp needs, as
  // its lower bound must not exceed the upper one.
  return TPoint{std::max(0, fVWidth - q->ClientWidth() - 2 * q->OuterMargin()),
                std::max(0, fVHeight - q->ClientHeight() - 2 * q->OuterMargin())};
}

bool TPWMViewLayout::PlacedInReadingOrder() const {
  // When this holds, the entry at index i sits in column i % columns of row i / columns, so
  // positions can be computed instead of searched. INT_MAX means that the list has no change
  // waiting for a pass.
  return !FilterActive() && !fRightToLeftReading && fDisplayMode == mdGrid &&
         static_cast<int>(fLaidOut.Entries.size()) == q->ImageCount() &&
         q->PWMBitmap()->FirstChange() == INT_MAX && fLaidOut.Key.Outer.X > 0 &&
         fLaidOut.Key.Outer.Y > 0;
}

// In right-to-left order column 0 is the rightmost slot, so it comes into view at the far end of
// the scroll range.
int TPWMViewLayout::FirstColumnViewX() const { return fRightToLeftReading ? ViewLimit().X : 0; }

void TPWMViewLayout::ClampViewToLayout() {
  const TPoint limit = ViewLimit();
  const int x = std::clamp(fViewX, 0, limit.X), y = std::clamp(fViewY, 0, limit.Y);
  // ViewChange is raised only for a real move, so a pass that leaves the position valid stays
  // silent.
  if (x == fViewX && y == fViewY) return;
  fViewX = x;
  fViewY = y;
  q->ViewChange(0);
}

// The view position and the scroll bars follow each other here: the position is the layout's.
void TPWCustomMView::SetViewXY(int x, int y) {
  // Each axis can be left alone by passing PW_VIEWXY_UNCHANGED.
  const bool giveX = x != PW_VIEWXY_UNCHANGED, giveY = y != PW_VIEWXY_UNCHANGED;
  // The handlers get the requested value before it is clamped, and are called even if the view
  // then does not move. The second argument names the axis, 0 for horizontal and 1 for vertical.
  if (giveX && OnViewChanging) OnViewChanging(this, 0, x);
  if (giveY && OnViewChanging) OnViewChanging(this, 1, y);
  if (!HasParentWindow()) return;
  // Read after the handlers have run, so that a move made by one of them is taken into account.
  const TPoint view = fLayout->ViewPos();
  const int nx = giveX ? x : view.X, ny = giveY ? y : view.Y;
  if (nx == view.X && ny == view.Y) return;
  const TPoint limit = fLayout->ViewLimit();
  fLayout->SetViewPos(TPoint{std::clamp(nx, 0, limit.X), std::clamp(ny, 0, limit.Y)});
  Invalidate();
  const TPoint moved = fLayout->ViewPos();
  const double rx = fLayout->ScrollRatio(sbHorizontal), ry = fLayout->ScrollRatio(sbVertical);
  // The ratio is view pixels per scroll bar unit. It is tested because it may still be 0 before
  // the bar was first set up, and the division needs it positive.
  if (giveX && (fScrollBars == ssHorizontal || fScrollBars == ssBoth) && rx > 0)
    fLayout->PutScrollPos(sbHorizontal, static_cast<int>(moved.X / rx));
  if (giveY && (fScrollBars == ssVertical || fScrollBars == ssBoth) && ry > 0)
    fLayout->PutScrollPos(sbVertical, static_cast<int>(moved.Y / ry));
}

void TPWMViewLayout::SetupScrollBars(int ClientWidth, int ClientHeight) {
  const TPoint limit = ViewLimit();
  // The ratios are passed by reference and are written only when there is something to scroll.
  SetupScrollBar(sbHorizontal, limit.X, ClientWidth, fViewX, fRXScroll);
  SetupScrollBar(sbVertical, limit.Y, ClientHeight, fViewY, fRYScroll);
}

void TPWMViewLayout::PutScrollInfo(TScrollBarKind Kind, const TScrollInfo& Info) {
  // With a paint interval the values wait for ApplyPendingScrollInfo, and a later call overwrites
  // what is waiting, so only the last state reaches the bar.
  if (q->PaintInterval() > 0 && q->HandleAllocated()) {
    fPendingScrollInfo[Kind] = Info;
    fScrollInfoPending[Kind] = true;
    return;
  }
  fScrollInfoPending[Kind] = false;
  q->SetScrollInfo(Kind, Info);
}

void TPWMViewLayout::PutScrollPos(TScrollBarKind Kind, int Pos) {
  // Values still waiting come first: starting from the bar's own state would throw away a page
  // size that has not been applied yet.
  TScrollInfo i = fScrollInfoPending[Kind] ? fPendingScrollInfo[Kind] : q->GetScrollInfo(Kind);
  i.Pos = Pos;
  PutScrollInfo(Kind, i);
}

void TPWMViewLayout::ApplyPendingScrollInfo() {
  for (TScrollBarKind k : {sbHorizontal, sbVertical}) {
    if (!fScrollInfoPending[k]) continue;
    // Cleared before the call, so that values set aside while the bar is being changed are not
    // marked as done.
    fScrollInfoPending[k] = false;
    q->SetScrollInfo(k, fPendingScrollInfo[k]);
  }
}

void TPWMViewLayout::SetupScrollBar(TScrollBarKind Kind, int MaxPos, int Client, int View,
                                    double& Ratio) {
  // What this setup decides replaces whatever still waited for the paint.
  fScrollInfoPending[Kind] = false;
  if (!Includes(q->ScrollBars(), Kind)) {
    q->ShowScrollBar(Kind, false);
    return;
  }
  if (MaxPos > 0 && q->ImageCount() > 0) {
    // One scroll unit stands for this many pixels. With a client size of 400 and a limit of 600
    // the ratio is 999 / 65535, which makes the page 26240 units and a view position of 300 become
    // 19680.
    Ratio = (Client + MaxPos - 1) / static_cast<double>(kScrollRange);
    q->ShowScrollBar(Kind, true);
    q->EnableScrollBar(Kind, true);
    PutScrollInfo(Kind, TScrollInfo{0, kScrollRange, Trunc(Client / Ratio), Trunc(View / Ratio)});
  } else if (q->ScrollBarsAlwaysVisible()) {
    // The bar keeps its space but is disabled with an empty range, so its coming and going cannot
    // change the client area.
    q->ShowScrollBar(Kind, true);
    q->EnableScrollBar(Kind, false);
    q->SetScrollInfo(Kind, TScrollInfo{0, 0, 0, 0});
  } else {
    q->ShowScrollBar(Kind, false);
  }
}

// Runs a complete update: caches, layout, scroll bars, events, then the selection. A blocked
// request is not queued; UnlockUpdate, UnlockPaint, CreateWnd and Loaded each ask again when their
// block ends. Only the wish to drop the caches is remembered, for UnlockUpdate to read.
void TPWCustomMView::UpdateEx(bool UpdateCache, bool RepositionSelection) {
  // Entries that come and go meanwhile are not missed: the list keeps the lowest index
  // changed until the next pass takes it, and that pass keeps only the entries before it, so a
  // strip filled in batches under LockUpdate lays out each batch, not every entry again.
  if (fLayout->UpdateBlocked()) {
    if (UpdateCache) fLayout->fCacheDropAsked = true;
    return;
  }
  const int columnsBefore = fLayout->fDisplayedGridWidth;
  {
    // Resets the flag on each way out, exceptions included; left set, it would block all later
    // updates. The assignment in the initializer yields the flag itself, so it is set and bound in
    // one step.
    struct TUpdatingScope {
      bool& flag;
      ~TUpdatingScope() { flag = false; }
    } updating{fLayout->fUpdating = true};
    if (UpdateCache) {
      ClearAllImageCache();
      ClearIconCache();
    }
    fLayout->LayoutPass();
    // Scroll bars that come or go change the client area, which may change the layout.
    for (int round = 0; round < 9; ++round) {
      // Taken before the bars are set up, to compare with afterwards. A bar can take the room that
      // made it unnecessary, so the two states could alternate without end; the round limit stops
      // that.
      const int cw = ClientWidth(), ch = ClientHeight();
      const bool hBar = ScrollBarVisible(sbHorizontal), vBar = ScrollBarVisible(sbVertical);
      // The layout may have shrunk, and the view position goes into the bars next, so it must be
      // valid first.
      fLayout->ClampViewToLayout();
      try {
        fLayout->SetupScrollBars(cw, ch);
      } catch (const std::exception&) {
        // The layout stays valid without its scroll bars.
        PWCaughtReason("TPixwellMView");
      }
      fHScrollBarVisible = ScrollBarVisible(sbHorizontal);
      fVScrollBarVisible = ScrollBarVisible(sbVertical);
      // The client size the last pass worked with no longer holds once a bar has come or gone.
      if (hBar != fHScrollBarVisible || vBar != fVScrollBarVisible) fLayout->LayoutPass();
      if (cw == ClientWidth() && ch == ClientHeight()) break;
    }
    // Still inside the updating scope, so an UpdateEx called by a handler returns at once instead
    // of starting a nested pass.
    CallBitmapChangeEvents(0);
  }
  fUpdateReason = pwurDefault;
  // Resize compares against this to notice a change of DPI.
  fLayout->fCurrScaling = ScaleFactor();

  // With another column count the entries have moved to other rows, so the selected one is centred
  // again whatever the caller asked for.
  if (fLayout->fDisplayedGridWidth != columnsBefore)
    CenterSelected();
  else if (RepositionSelection)
    EnsureSelectedVisible();
  // Needs the Filtered marks of the pass just done.
  fLayout->ReselectIfFiltered();
  Invalidate();
}

void TPWMViewLayout::ReselectIfFiltered() {
  const TPWImageInfo* sel = q->ImageInfo(Selection().Selected());
  if (!sel || !sel->Filtered) return;
  // Looks backwards first, then forwards: with 5 selected, 3 and 4 hidden and 2 shown, 2 is
  // chosen. If no entry is shown the index stays -1.
  int idx = -1;
  for (int i = Selection().Selected() - 1; i >= 0 && idx < 0; --i)
    if (!q->ImageInfo(i)->Filtered) idx = i;
  for (int i = Selection().Selected() + 1; i < q->ImageCount() && idx < 0; ++i)
    if (!q->ImageInfo(i)->Filtered) idx = i;
  {
    // The scope covers only the selection itself; it has ended by the time the change is notified.
    TPWMViewNoUserActionScope noUser(q);
    q->InternalSelect(idx, false);
  }
  Selection().NotifySelectionChanged();
}

void TPWCustomMView::LockUpdate() {
  // Locks nest. Only the outermost one starts a new record, so a request to drop the caches made
  // under an inner lock survives until the last unlock.
  if (fLockUpdate++ == 0) {
    fPaint->NoteLookAtLock();
    fLayout->fCacheDropAsked = false;
  }
}

int TPWCustomMView::UnlockUpdate() {
  // Surplus unlocks do not push the count below zero; each of them simply acts as an update
  // request.
  if (fLockUpdate > 0) --fLockUpdate;
  // A strip filled in batches under the lock keeps the pictures of what it shows: they are
  // made again only when something they are made from changed, or was asked to be redone.
  if (fLockUpdate == 0)
    UpdateEx(fLayout->fCacheDropAsked || fPaint->CacheStaleAtUnlock(), fSel->KeepSelectedVisible());
  return fLockUpdate;
}

int TPWCustomMView::UnlockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  // Unlike UnlockUpdate, the last unlock here always drops the caches.
  if (fLockPaint == 0) UpdateEx(true, fSel->KeepSelectedVisible());
  return fLockPaint;
}

// ---------------------------------------------------------------------------------------------
// Styling, size and zoom
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::SetModernStyling(bool bAutoGridWidth, int iThumbWidth, int iThumbHeight,
                                      bool bSoftShadow, bool DarkColors) {
  // The fields below are written directly, and the lock gathers the effects of the other calls, so
  // one layout pass at the end covers the whole change.
  LockUpdate();
  fLayout->fStyle = pwmsFlat;
  fLayout->fSoftShadow.Radius = 2.0;
  fLayout->fSoftShadow.SetOffsetX(1);
  fLayout->fSoftShadow.SetOffsetY(1);
  fLayout->fSoftShadow.Intensity = 50;
  fLayout->fSoftShadow.Enabled = bSoftShadow;

  fBackground = DarkColors ? TColor(0x202020) : clWindow;
  fPaint->SetModernLook(DarkColors);
  fSel->SetModernLook(DarkColors);
  if (DarkColors) {
    for (TFont& f : fLayout->fTextFont) f.SetColor(clWhite);
  } else if (fLayout->fTextFont[pwmtpTop].Color() != clWindowText) {
    for (TFont& f : fLayout->fTextFont) f.SetColor(clWindowText);
  }

  fLayout->fTextMargin = 4;
  fLayout->fHorzBorder = 8;
  fLayout->fVertBorder = 8;
  fParentCtl3D = false;
  SetCtl3D(false);
  const int gap = bSoftShadow ? 0 : 6;
  // The right gap is left unset and follows the left one through ResolvedGaps.
  fLayout->fThumbGaps = TRect{gap, gap, -1, gap};
  // Two zeros keep the current size. If only one value is given the other is stored as 0, which
  // BaseThumbSize then derives.
  if (iThumbWidth != 0 || iThumbHeight != 0) {
    fLayout->fThumbWidth = iThumbWidth;
    fLayout->fThumbHeight = iThumbHeight;
    ClearAllImageCache();
  }
  // -1 fits as many columns as the width allows; false leaves the grid width as it was.
  if (bAutoGridWidth) fLayout->fGridWidth = fLayout->fCurrentGridWidth = -1;
  UnlockUpdate();
}

void TPWCustomMView::SetThumbnailSize(int Width, int Height, bool SetImageSize) {
  if (SetImageSize) {
    // Adds the gaps with their captions, so that the given size is what remains for the image at
    // zoom 100 and scale 1: a width of 120 with side gaps of 6 is stored as 132. The shadow margin
    // is not part of the sum.
    const TRect g = ResolvedGaps();
    Width = Saturate(int64_t{Width} + g.Left + g.Right, INT32_MAX);
    Height = Saturate(int64_t{Height} + g.Top + g.Bottom, INT32_MAX);
  }
  fLayout->fThumbWidth = Width;
  fLayout->fThumbHeight = Height;
  ClearAllImageCache();
  UpdateEx(true, false);
}

void TPWCustomMView::SetZoom(double Value) {
  // Zero, and values that are no number, would leave no size to lay out.
  if (Value == 0 || !std::isfinite(Value)) return;
  double z = Value;
  // A negative value is a wanted height rather than a percentage: -90 with a base height of 180
  // gives a zoom of 50.
  if (z < 0) {
    const int h = fLayout->BaseThumbSize(ScaleFactor()).Y;
    if (h <= 0) return;
    z = -z / h * 100.0;
    if (!std::isfinite(z)) return;
  }
  // A maximum of zero or less means no limit.
  if (fMaxZoom > 0 && z > fMaxZoom) z = fMaxZoom;
  const double old = fLayout->fZoom;
  fLayout->fZoom = z;
  if (old > 0) {
    // The view keeps its relative place: 200 at zoom 100 becomes 100 at zoom 50. The result may
    // lie outside the new layout and is clamped in UpdateEx after the pass.
    const TPoint view = fLayout->ViewPos();
    fLayout->SetViewPos(TPoint{Trunc(view.X * z / old), Trunc(view.Y * z / old)});
  }
  // The pass does this as well, but under a lock it comes later; until then CurrentGridWidth has
  // to match the new zoom.
  fLayout->ResolveCurrentGridWidth();
  ClearAllImageCache();
  UpdateEx(true, false);
}

// ---------------------------------------------------------------------------------------------
// Geometry properties
// ---------------------------------------------------------------------------------------------
void TPWMViewLayout::GeometryChanged() { q->UpdateEx(true, false); }

void TPWCustomMView::SetThumbWidth(int Value) {
  fLayout->fThumbWidth = Value;
  // UpdateEx drops the caches too, but returns before that when it is blocked, so pictures of the
  // old size are cleared here at once.
  ClearAllImageCache();
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetThumbHeight(int Value) {
  fLayout->fThumbHeight = Value;
  ClearAllImageCache();
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetHorizBorder(int Value) {
  if (Value == fLayout->fHorzBorder) return;
  // This border is also the left margin as long as the outer margin is 0, and it is the least
  // spacing that automatic padding starts from when there is width to spare.
  fLayout->fHorzBorder = Value;
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetVertBorder(int Value) {
  if (Value == fLayout->fVertBorder) return;
  fLayout->fVertBorder = Value;
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetLeftGap(int Value) {
  // A negative value leaves the side unset, and ResolvedGaps then borrows from another side.
  fLayout->fThumbGaps.Left = Value;
  ClearIconCache();
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetUpperGap(int Value) {
  fLayout->fThumbGaps.Top = Value;
  ClearIconCache();
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetRightGap(int Value) {
  fLayout->fThumbGaps.Right = Value;
  ClearIconCache();
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetBottomGap(int Value) {
  fLayout->fThumbGaps.Bottom = Value;
  ClearIconCache();
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetSideGap(int Value) {
  fLayout->fThumbGaps.Left = Value;
  fLayout->fThumbGaps.Right = Value;
  ClearIconCache();
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetTextMargin(int Value) {
  fLayout->fTextMargin = std::max(0, Value);
  // The margin is part of the measured height of the top and bottom captions, so they are measured
  // again before the layout uses them.
  fLayout->RemeasureCaptions();
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetTextBlockWidth(int Value) {
  // Negative means automatic and 0 means no block. The value counts only in the three styles that
  // CellGeometry gives a text block.
  fLayout->fTextBlockWidth = Value;
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetGridWidth(int Value) {
  fLayout->fGridWidth = Value;
  // Set along with the setting, so CalcGridWidth answers with the new value even while updates are
  // blocked.
  fLayout->fCurrentGridWidth = Value;
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetShowText(bool Value) {
  fLayout->fShowText = Value;
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetThumbnailOptionsEx(TPWMThumbnailOptionsEx Value) {
  constexpr TPWMThumbnailOptionsEx kLayoutOptions =
      pwtxCenterThumbnailColumn | pwtxFillWithImgBackground | pwtxAutoPadThumbnailColumns |
      pwtxCenterSingleFrame;
  // Only bits that differ and affect the layout lead to an update; a change of the other options
  // is just stored.
  const bool relayout = ((Value ^ fLayout->fThumbnailOptionsEx) & kLayoutOptions) != 0;
  fLayout->fThumbnailOptionsEx = Value;
  if (relayout) fLayout->GeometryChanged();
}

void TPWCustomMView::SetStyle(TPWMStyle Value) {
  if (Value == fLayout->fStyle) return;
  fLayout->fStyle = Value;
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetDisplayMode(TPWMDisplayMode Value) {
  if (Value == fLayout->fDisplayMode) return;
  fLayout->fDisplayMode = Value;
  fLayout->GeometryChanged();
}

void TPWCustomMView::SetRightToLeftReading(bool Value) {
  if (Value == fLayout->fRightToLeftReading) return;
  fLayout->fRightToLeftReading = Value;
  fLayout->GeometryChanged();
}

// ---------------------------------------------------------------------------------------------
// Per-entry geometry and visibility
// ---------------------------------------------------------------------------------------------
int TPWCustomMView::ImageX(int idx) const {
  // Positions belong to the whole virtual area; subtract the view position to get client
  // coordinates. An index without an entry gives 0.
  const TPWImageInfo* e = ImageInfo(idx);
  return e ? e->X : 0;
}
int TPWCustomMView::ImageY(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  return e ? e->Y : 0;
}
int TPWCustomMView::ImageRow(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  // -1 stands for an index without an entry and for an entry hidden by the filter.
  return e ? e->row : -1;
}
int TPWCustomMView::ImageCol(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  return e ? e->col : -1;
}

int TPWCustomMView::MaximumViewX() const { return std::max(0, fLayout->fVWidth - ClientWidth()); }
int TPWCustomMView::MaximumViewY() const { return std::max(0, fLayout->fVHeight - ClientHeight()); }

bool TPWCustomMView::IsVisibleInRect(int idx, const TRect& R) const {
  const TPWImageInfo* e = ImageInfo(idx);
  // Here a bad index is an error, while the position getters return a default for it.
  if (!e) throw EPWException("Index out of bounds (" + std::to_string(idx) + ")");
  const TPoint cell = ThumbSizeInfo(itsCell, false);
  const TPoint view = fLayout->ViewPos();
  const int l = e->X - view.X, t = e->Y - view.Y;
  // Both rectangles by their first and last pixels.
  return l <= R.Right && l + cell.X - 1 >= R.Left && t <= R.Bottom && t + cell.Y - 1 >= R.Top;
}

bool TPWCustomMView::IsVisible(int idx) const {
  // Tests against the whole control, scroll bars included, so an entry that lies only beneath a
  // bar counts as visible. GetImageVisibility uses the client area.
  return IsVisibleInRect(idx, TRect{0, 0, Width() - 1, Height() - 1});
}

// Returns 0 for hidden or out of view, 1 for partly and 2 for fully visible. A cell 100 wide at
// 450 in a client width of 500 ends at pixel 549, beyond 499, and gives 1.
int TPWCustomMView::GetImageVisibility(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  if (!e || e->Filtered) return 0;
  const TPoint cell = ThumbSizeInfo(itsCell, false);
  const TPoint view = fLayout->ViewPos();
  const int l = e->X - view.X, t = e->Y - view.Y;
  const int r = l + cell.X - 1, b = t + cell.Y - 1;
  const int cw = ClientWidth(), ch = ClientHeight();
  if (r < 0 || b < 0 || l > cw - 1 || t > ch - 1) return 0;
  if (l >= 0 && t >= 0 && r <= cw - 1 && b <= ch - 1) return 2;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Window, size and DPI changes
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::CreateWnd() {
  // The base class goes first: the update needs the window handle, and so do the captions, which
  // can only be measured from here on.
  TPWView::CreateWnd();
  UpdateEx(true, false);
}

void TPWCustomMView::Loaded() {
  // The base class goes first, because UpdateBlocked refuses while the component still counts as
  // loading.
  TPWView::Loaded();
  UpdateEx(true, false);
}

void TPWCustomMView::Resize() {
  // Scroll bars that appear during a pass resize the client area; UpdateEx handles that in its own
  // loop.
  if (!fLayout->fUpdating && HandleAllocated()) {
    const double s = ScaleFactor();
    if (fLayout->fCurrScaling > 0 && s != fLayout->fCurrScaling) {
      // The window moved to a screen of another DPI: lay out once it has settled.
      fLayout->fDpiChangeTick = GetTickCount();
      if (!fLayout->fDpiChangePending) {
        fLayout->fDpiChangePending = true;
        // Taken once for each DPI change and given back by FinishDpiChange, so the pair must stay
        // balanced through the pending flag.
        LockUpdate();
        // If no message can be posted, none will arrive to release the lock, so the change is
        // finished at once.
        if (!PostMessage(PW_MVIEW_MSG_DPICHANGED, 0, 0)) fLayout->FinishDpiChange();
      }
    } else {
      // Only thumbnails whose width comes from the control change size with it; with a fixed width
      // the cached pictures are kept.
      UpdateEx(fLayout->fThumbWidth <= 0, false);
    }
  }
  TPWView::Resize();
}

void TPWMViewLayout::FinishDpiChange() {
  fDpiChangePending = false;
  // The captions were measured at the old DPI. They must be marked before the unlock, whose layout
  // pass uses their heights.
  fTextHeight.fill(kMeasureLater);
  q->UnlockUpdate();
  // After the unlock, so that it works with the new positions.
  q->EnsureSelectedVisible();
}

bool TPWMViewLayout::LayoutMessage(int Msg, intptr_t, intptr_t) {
  if (Msg != PW_MVIEW_MSG_DPICHANGED) return false;
  // A message that arrives after the change was finished counts as handled but must not release
  // the lock a second time.
  if (!fDpiChangePending) return true;
  // Unsigned subtraction gives the right time even when the tick counter has wrapped in between:
  // from 0xFFFFFFF0 to 0x10 it is 32.
  const uint32_t waited = GetTickCount() - fDpiChangeTick;
  const auto settle = static_cast<uint32_t>(std::max(0, 2 * PWMViewSettings().ProcessingDelayInterval));
  // Keeps posting the message to itself until the time is up, which for a delay interval of 100 is
  // 200 milliseconds. A count above 1 means that someone else holds a lock too; then nothing is
  // gained by waiting, since the layout runs only at their unlock.
  if (q->LockUpdateCount() == 1 && waited < settle && q->PostMessage(PW_MVIEW_MSG_DPICHANGED, 0, 0))
    return true;
  FinishDpiChange();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------------------------
int TPWCustomMView::ViewX() const { return fLayout->ViewPos().X; }
int TPWCustomMView::ViewY() const { return fLayout->ViewPos().Y; }
double TPWCustomMView::Zoom() const { return fLayout->fZoom; }
int TPWCustomMView::ThumbWidth() const { return fLayout->fThumbWidth; }
int TPWCustomMView::ThumbHeight() const { return fLayout->fThumbHeight; }
int TPWCustomMView::HorizBorder() const { return fLayout->fHorzBorder; }
int TPWCustomMView::VertBorder() const { return fLayout->fVertBorder; }
// The four gap getters return the raw settings, which may be negative for unset; ResolvedGaps has
// the values in use.
int TPWCustomMView::LeftGap() const { return fLayout->fThumbGaps.Left; }
int TPWCustomMView::UpperGap() const { return fLayout->fThumbGaps.Top; }
int TPWCustomMView::RightGap() const { return fLayout->fThumbGaps.Right; }
int TPWCustomMView::BottomGap() const { return fLayout->fThumbGaps.Bottom; }
int TPWCustomMView::SideGap() const {
  // The mean of the raw values, so an unset side counts too: 6 and -1 give 2.
  return (fLayout->fThumbGaps.Left + fLayout->fThumbGaps.Right) / 2;
}
int TPWCustomMView::TextMargin() const { return fLayout->fTextMargin; }
int TPWCustomMView::TextBlockWidth() const { return fLayout->fTextBlockWidth; }
int TPWCustomMView::GridWidth() const { return fLayout->fGridWidth; }
// The setting as resolved for the current zoom; it can still be 0 or negative, whereas
// DisplayedGridWidth is the real column count of the last pass.
int TPWCustomMView::CurrentGridWidth() const { return fLayout->fCurrentGridWidth; }
int TPWCustomMView::DisplayedGridWidth() const { return fLayout->fDisplayedGridWidth; }
bool TPWCustomMView::ShowText() const { return fLayout->fShowText; }
TPWMThumbnailOptionsEx TPWCustomMView::ThumbnailOptionsEx() const {
  return fLayout->fThumbnailOptionsEx;
}
TPWMStyle TPWCustomMView::Style() const { return fLayout->fStyle; }
TPWMDisplayMode TPWCustomMView::DisplayMode() const { return fLayout->fDisplayMode; }
bool TPWCustomMView::RightToLeftReading() const { return fLayout->fRightToLeftReading; }
// The object belongs to the layout, so the pointer must not be freed or kept beyond the life of
// the view.
TPWVSoftShadow* TPWCustomMView::SoftShadow() { return &fLayout->fSoftShadow; }
const TPWVSoftShadow* TPWCustomMView::SoftShadow() const { return &fLayout->fSoftShadow; }
TFont* TPWCustomMView::CaptionFont(TPWMTextPos Pos) { return &fLayout->fTextFont[Pos]; }
const TFont* TPWCustomMView::CaptionFont(TPWMTextPos Pos) const { return &fLayout->fTextFont[Pos]; }
TFont* TPWCustomMView::TopTextFont() { return &fLayout->fTextFont[pwmtpTop]; }
TFont* TPWCustomMView::BottomTextFont() { return &fLayout->fTextFont[pwmtpBottom]; }
TFont* TPWCustomMView::InfoTextFont() { return &fLayout->fTextFont[pwmtpInfo]; }
TPWMDefaultText TPWCustomMView::DefaultText(TPWMTextPos Pos) const {
  return fLayout->fDefaultText[Pos];
}
TPWMDefaultText TPWCustomMView::DefaultTopText() const { return fLayout->fDefaultText[pwmtpTop]; }
TPWMDefaultText TPWCustomMView::DefaultBottomText() const {
  return fLayout->fDefaultText[pwmtpBottom];
}
TPWMDefaultText TPWCustomMView::DefaultInfoText() const { return fLayout->fDefaultText[pwmtpInfo]; }
// As of the last pass, and 0 when no entry is shown.
int TPWCustomMView::VirtualWidth() const { return fLayout->fVWidth; }
int TPWCustomMView::VirtualHeight() const { return fLayout->fVHeight; }
