// The layout part of the thumbnail strip: the geometry settings, the caption rows, the laid-out
// area, the scroll position and what the last layout pass laid out. Only the strip's own sources
// include it (not installed).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mview/pw_mview.h"
#include "mview/pw_mview_part_internal.h"

// The screen's icon font at 96 DPI for the three caption rows.
std::array<TFont, 3> PWMViewDefaultCaptionFonts();

// The cell geometry of one layout, computed once for all entries.
struct TPWMViewCellGeometry {
  /// The scaled thumbnail size (TW, TH), the text block width, the horizontal spacing and the
  /// outer cell size.
  ///@{
  int TW = 0, TH = 0;  // scaled thumbnail size
  int Block = 0;       // text block width
  int Spacing = 0;     // horizontal spacing
  TPoint Outer;        // outer cell size
  ///@}
};

// What the entries' positions depend on besides their index and the column count.
struct TPWMViewLayoutKey {
  /// The outer cell size, the offset of the first slot and the reading order.
  ///@{
  TPoint Outer;
  int OffX = 0, OffY = 0;
  bool RightToLeft = false;
  ///@}
  /// Equal keys place equal indexes at equal positions.
  bool operator==(const TPWMViewLayoutKey&) const = default;
};

// The strip's layout: its settings, the results of the last pass and the steps of a pass.
class TPWMViewLayout : private TPWMViewPart {
public:
  /// The part of View.
  explicit TPWMViewLayout(TPWCustomMView* View) : TPWMViewPart(View) {}

  /// The view position: the view coordinates shown at the client area's top left.
  TPoint ViewPos() const { return TPoint{fViewX, fViewY}; }
  /// Sets the view position as given (the caller keeps it inside ViewLimit).
  void SetViewPos(TPoint Pos) {
    fViewX = Pos.X;
    fViewY = Pos.Y;
  }
  /// The settings the other parts draw and hit-test with.
  ///@{
  TPWMDisplayMode DisplayMode() const { return fDisplayMode; }
  bool HasThumbnailOption(TPWMThumbnailOptionsEx Option) const {
    return (fThumbnailOptionsEx & Option) != 0;
  }
  bool ShowText() const { return fShowText; }
  TPWMDefaultText DefaultText(int Pos) const { return fDefaultText[Pos]; }
  int TextMargin() const { return fTextMargin; }
  double Zoom() const { return fZoom; }
  bool RightToLeft() const { return fRightToLeftReading; }
  const TPWVSoftShadow& SoftShadow() const { return fSoftShadow; }
  ///@}
  /// The space around each thumbnail: (HorzBorder, VertBorder).
  TPoint Borders() const { return TPoint{fHorzBorder, fVertBorder}; }
  /// Whether the cells form one row (a grid width of 0 in use).
  bool OneRow() const { return fCurrentGridWidth == 0; }
  /// Whether the last pass placed every entry in reading order with a usable cell size (no
  /// filter, left to right, in a grid, nothing inserted or removed since): a paint may then
  /// search the entries by position.
  bool PlacedInReadingOrder() const;
  /// View pixels per scroll unit of scroll bar Kind.
  double ScrollRatio(TScrollBarKind Kind) const {
    return Kind == sbHorizontal ? fRXScroll : fRYScroll;
  }

  /// The cell geometry of the current settings.
  TPWMViewCellGeometry CellGeometry() const;
  /// How many leading entries keep the positions of the last pass with Key and Columns.
  int ReusablePrefix(const TPWMViewLayoutKey& Key, int Columns, int FirstChange) const;
  /// The thumbnail size before zoom and scaling (derived from the control when ThumbWidth <= 0).
  TPoint BaseThumbSize(double Scale) const;
  /// A base thumbnail extent zoomed and scaled: Trunc(Base x Zoom x Scale / 100).
  int ScaledThumbExtent(int Base, double Scale) const;
  /// Sets CurrentGridWidth from GridWidth (the computed column count when zoomed or scaled).
  void ResolveCurrentGridWidth();
  /// One layout pass over the entries.
  void LayoutPass();
  /// Shows, hides or sets up the scroll bar of Kind for MaxPos; Ratio: view pixels per scroll
  /// unit.
  void SetupScrollBar(TScrollBarKind Kind, int MaxPos, int Client, int View, double& Ratio);
  /// Sets both scroll bars up for the laid-out area, the client size and the view position.
  void SetupScrollBars(int ClientWidth, int ClientHeight);
  /// Gives scroll bar Kind its range, page and position: at once, or, while the strip paces
  /// its paints, at the next paint (a bar repaints whenever its position changes, and a filling
  /// strip moves it with every append).
  void PutScrollInfo(TScrollBarKind Kind, const TScrollInfo& Info);
  /// Moves scroll bar Kind to Pos as SetScrollPos does, at once or at the next paint as
  /// PutScrollInfo.
  void PutScrollPos(TScrollBarKind Kind, int Pos);
  /// Gives the scroll bars what waits for the paint.
  void ApplyPendingScrollInfo();
  /// Clamps the view position to the laid-out area (OnViewChange when it moved).
  void ClampViewToLayout();
  /// The largest view position in each direction.
  TPoint ViewLimit() const;
  /// The horizontal view position that shows the first column fully, the margin beside it too:
  /// the left end of the row, the right end in right-to-left order.
  int FirstColumnViewX() const;
  /// Moves the selection off an entry the filter hid, to the nearest shown one before or after.
  void ReselectIfFiltered();
  /// Whether UpdateEx must do nothing now (locked, updating, loading, destroying, no window).
  bool UpdateBlocked() const;
  /// Whether OnFilter is assigned.
  bool FilterActive() const { return static_cast<bool>(q->OnFilter); }
  /// Measures the captions marked "to be measured" (kept while there is no window).
  void MeasureCaptions() const;
  /// Measures every caption row in use again.
  void RemeasureCaptions();
  /// Height of the caption row Pos (0 when not InUse; "to be measured" without a window).
  int MeasureCaption(TPWMTextPos Pos, bool InUse) const;
  /// A geometry property changed: lays out with a fresh display cache.
  void GeometryChanged();
  /// Ends a DPI change: measures the captions again, lays out, shows the selection.
  void FinishDpiChange();
  /// The horizontal spacing between cells.
  int HorizSpacing() const;
  /// The outer margin, else (HorizBorder, VertBorder).
  TPoint Margins() const;
  /// Where the grid slots start (view coordinates).
  TPoint GridOrigin() const;
  /// The soft-shadow margin of a thumbnail of Kind and Height (0 without shadow).
  int ShadowMarginFor(TPWSourceType Kind, int Height) const;
  /// The layout's private messages; true when Msg was one of them.
  bool LayoutMessage(int Msg, intptr_t WParam, intptr_t LParam);

private:
  // The view's properties of this part are defined beside it (pw_mview_layout.cpp) and set these
  // fields; everything else goes through the queries and commands above.
  friend class TPWCustomMView;
  int fThumbWidth = 100, fThumbHeight = 100;
  int fHorzBorder = 4, fVertBorder = 4;
  TRect fThumbGaps{0, 0, -1, 0};  // left, top, right, bottom
  int fTextMargin = 0;
  int fTextBlockWidth = -1;
  int fGridWidth = -1;
  int fCurrentGridWidth = -1;
  int fDisplayedGridWidth = 0;
  double fZoom = 100.0;
  TPWMStyle fStyle = pwmsFlat;
  TPWMDisplayMode fDisplayMode = mdGrid;
  bool fShowText = true;
  bool fRightToLeftReading = false;
  TPWMThumbnailOptionsEx fThumbnailOptionsEx = pwtxDefaultOptions;
  TPWVSoftShadow fSoftShadow;
  std::array<TFont, 3> fTextFont = PWMViewDefaultCaptionFonts();
  // Caption heights: 0 none, -13 to be measured once the window exists.
  mutable std::array<int, 3> fTextHeight{-13, -13, -13};
  std::array<bool, 3> fCaptionTextSet{false, false, false};
  std::array<TPWMDefaultText, 3> fDefaultText{pwdtNone, pwdtNone, pwdtNone};
  int fVWidth = 0, fVHeight = 0;
  int fViewX = 0, fViewY = 0;
  double fRXScroll = 1.0, fRYScroll = 1.0;
  // What each scroll bar gets at the next paint, while the strip paces its paints.
  std::array<bool, 2> fScrollInfoPending{false, false};
  std::array<TScrollInfo, 2> fPendingScrollInfo{};
  bool fUpdating = false;
  /// An UpdateEx that would have dropped the cached pictures was blocked since LockUpdate.
  bool fCacheDropAsked = false;
  double fCurrScaling = 0;
  // The DPI change waits for the window to settle (private message 8036).
  bool fDpiChangePending = false;
  uint32_t fDpiChangeTick = 0;
  /// The entries laid out by the last pass (none after a filtered pass or a skipped update), so
  /// that the next pass lays out only what changed after their unchanged prefix.
  struct TPWLaidOut {
    std::vector<const TPWImageInfo*> Entries;  ///< the entries in order
    TPWMViewLayoutKey Key;                     ///< the key they were laid out with
    int Columns = 0;                           ///< the column count they were laid out with
  };
  TPWLaidOut fLaidOut;
};
