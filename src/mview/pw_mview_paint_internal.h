// The painting part of the thumbnail strip: the cells' colours, frames and captions, the picture
// settings, the hover and rubber-band state, the display cache "ICACHE" with its counters and the
// file-type icon cache. Only the strip's own sources include it (not installed).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "mview/pw_mview.h"
#include "mview/pw_mview_part_internal.h"
#include "mview/pw_virtualimagelist.h"

// Shared by the painting sources: rectangle helpers and the fill of the cells and background.
inline TRect PWMViewIntersect(const TRect& a, const TRect& b) {
  return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom)};
}
inline bool PWMViewIsEmptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
// Fills R (clipped to B) with one colour; B is pw24RGB. Row by row through a prepared span,
// far cheaper than the platform canvas for the large areas of a strip.
void PWMViewFillRect24(TPWBitmap* B, const TRect& R, TRGB C);

// Everything a cached picture is made from besides the entry's own pixels: when none of it
// changed across a LockUpdate, the pictures cached before are still the ones a paint would make.
struct TPWMViewPictureLook {
  TPoint Cell;
  TRect Gaps;
  int TextBlock = 0;
  double Scale = 0;
  bool Shadow = false;
  double ShadowRadius = 0;
  int ShadowX = 0, ShadowY = 0, ShadowIntensity = 0;
  TRGB ShadowColor{};
  TPWMThumbnailOptionsEx Options = 0;
  TResampleFilter Filter = rfNone;
  int Clipping = 0, Rounded = 0, IconSize = 0;
  bool ImageOut = false;
  bool operator==(const TPWMViewPictureLook& o) const {
    return Cell.X == o.Cell.X && Cell.Y == o.Cell.Y && Gaps == o.Gaps &&
           TextBlock == o.TextBlock && Scale == o.Scale && Shadow == o.Shadow &&
           ShadowRadius == o.ShadowRadius && ShadowX == o.ShadowX && ShadowY == o.ShadowY &&
           ShadowIntensity == o.ShadowIntensity && ShadowColor.r == o.ShadowColor.r &&
           ShadowColor.g == o.ShadowColor.g && ShadowColor.b == o.ShadowColor.b &&
           Options == o.Options && Filter == o.Filter && Clipping == o.Clipping &&
           Rounded == o.Rounded && IconSize == o.IconSize && ImageOut == o.ImageOut;
  }
};

// The strip's painting: its look, the display cache and the steps that draw the cells.
class TPWMViewPaint : private TPWMViewPart {
public:
  /// How one cell is drawn (filled in by the visit).
  struct TPWCellPaint;
  /// A picture of the display cache.
  struct TPWDisplayPicture;
  /// The part of View.
  explicit TPWMViewPaint(TPWCustomMView* View) : TPWMViewPart(View) {}

  /// The hover highlight: the entry under the pointer (-1: none), the point the pointer must
  /// leave before the highlight follows it ((-1, -1): not set) and its colour.
  ///@{
  int HoverIdx() const { return fHoverLastIdx; }
  void SetHoverIdx(int idx) { fHoverLastIdx = idx; }
  TPoint HoverRef() const { return fHoverLastPos; }
  void SetHoverRef(TPoint Pos) { fHoverLastPos = Pos; }
  TColor HoverColor() const { return fThumbnailsBackgroundHover; }
  ///@}
  /// Whether the rubber band is drawn.
  bool RubberBandActive() const { return fRubberBandActive; }
  /// The display cache (nullptr once dropped while destroying).
  TPWVirtualImageList* CacheList() const { return fCacheList.get(); }
  /// Held while a cell is drawn and while a background result is stored.
  std::recursive_mutex& ThreadCS() { return fThreadCS; }
  /// Drops the display cache with its store (the strip is going).
  void DropCacheList() {
    ReleaseAllCachedPictures();
    fCacheList.reset();
  }
  /// An entry came that has not been drawn: OnAllDisplayed waits for a paint that draws it.
  void ForgetAllDisplayed() { fAllDisplayed = false; }
  /// Turns both caches on (the fast-thumbnail store draws from them).
  void EnableCaches() {
    fEnableImageCaching = true;
    fEnableIconCache = true;
  }
  /// The cells' colours and look of the modern styling, light or Dark.
  void SetModernLook(bool Dark) {
    fThumbnailsBackgroundSelected = Dark ? TColor(0x777777) : TColor(0xFCEADA);
    fThumbnailsBackgroundHover = Dark ? TColor(0x4D4D4D) : TColor(0xFFF3E5);
    fThumbnailsBorderColor = Dark ? TColor(0x202020) : clBtnFace;
    fThumbnailsBackground = clNone;
    fTextBackgroundStyle = bsClear;
    fThumbnailsInternalBorder = false;
  }

  /// Sets a colour property: repaints when it changed.
  void SetPaintColor(TColor& Field, TColor Value);
  /// Gives the back buffer the client area's size (24 bits, platform storage).
  void EnsureBackBuffer();
  /// Draws the background and every cell meeting PaintRect into Dest, loading entries without
  /// pixels on the way (pwixRemoveCorrupted: removing those that cannot be loaded), then
  /// releases far entries and raises OnAllDisplayed when every visible entry was drawn.
  void PaintToBitmap(TPWBitmap* Dest, const TRect& PaintRect);
  /// The background loads ended: raises OnAllDisplayed when a paint found every visible entry
  /// drawn while they ran (results of entries beyond the screen paint nothing).
  void BackgroundLoadsEnded();
  /// Grows the display cache's mapping budget to the number of cells the client area holds.
  void UpdateCacheBudget();
  /// Fills PaintRect with the background colour and draws the wallpaper over it.
  void DrawBackgroundAndWallpaper(TPWBitmap* Dest, const TRect& PaintRect);
  /// Whether the shown entry's cell of size Cell meets PaintRect (client coordinates).
  bool EntryInPaintRect(const TPWImageInfo* e, TPoint Cell, const TRect& PaintRect) const;
  /// The index range [First, Last) outside which no entry's cell of size Cell meets R: the
  /// whole list, narrowed by binary search when the last layout placed every entry in reading
  /// order (no filter, left to right, nothing inserted or removed since).
  void CandidateRange(TPoint Cell, const TRect& R, int& First, int& Last) const;
  /// Loads an entry without pixels at once; false when it cannot be obtained.
  bool ObtainEntry(int idx);
  /// Whether the entry's pixels can be had again (a file loaded on demand, an image number
  /// with OnImageIDRequest, a virtual list).
  bool CanObtainAgain(const TPWImageInfo* e) const;
  /// Releases the pixels of the entries far from the visible range that can be had again.
  /// After one walk over every entry, a paint visits only what may have changed since the last
  /// one: the entries it kept near the view, the one selected then, the entries appended or
  /// changed (NoteEntryChange) since; an insertion or removal before the end, too many changes,
  /// or a handler or list kind that makes more entries obtainable starts a whole walk again.
  void ReleaseFarEntries(int FirstVisible, int LastVisible);
  /// Notes that entry idx may have changed (its pixels, its file, its number).
  void NoteEntryChange(int idx);
  /// Draws one cell: its fill, picture (or placeholder), captions and frame, with the drawing
  /// events around it. Holds the drawing lock meanwhile.
  void DrawCell(TPWBitmap* Dest, int idx, bool DrawnSelected);
  /// Sets the cell's colours (selection, hover, OnGetColors).
  void CellColors(TPWCellPaint& c, int idx, bool DrawnSelected);
  /// Fills the cell with its background.
  void FillCell(TPWBitmap* Dest, const TPWCellPaint& c);
  /// Draws the picture from the entry's pixels (and caches it); false when it cannot.
  bool DrawPictureFromPixels(TPWBitmap* Dest, TPWCellPaint& c, int idx);
  /// Draws the picture from the display cache; false when it cannot.
  bool DrawPictureFromCache(TPWBitmap* Dest, TPWCellPaint& c, int idx);
  /// Draws the file-type icon or the missing-picture placeholder of an entry without picture.
  void DrawLoadingPlaceholder(TPWBitmap* Dest, TPWCellPaint& c, int idx);
  /// The entry's picture fitted to AW x AH (InternalRect: where it lies); nullptr when none.
  std::unique_ptr<TPWBitmap> MakeDisplayPicture(int idx, int AW, int AH, TRect& InternalRect);
  /// The placeholder drawn for an entry whose picture is missing.
  std::unique_ptr<TPWBitmap> MakeMissingPlaceholder(int idx, int PW, int PH, int AH);
  /// Draws Picture at (X, Y), blended by its alpha channel with Blend.
  void DrawPictureAt(TPWBitmap* Dest, TPWBitmap* Picture, int X, int Y, bool Blend);
  /// Draws the cell's captions, shortened to their rows.
  void DrawCaptions(TPWBitmap* Dest, const TPWCellPaint& c, int idx, bool Selected);
  /// The caption of entry idx at Pos: its own text, else the default text, then OnGetText.
  std::string CaptionText(int idx, TPWMTextPos Pos) const;
  /// Draws the cell's frame.
  void DrawFrame(TPWBitmap* Dest, const TPWCellPaint& c);
  /// The file-type icon of Filename at Size x Size from the icon cache (made on first use).
  TPWBitmap* FileTypeIcon(const std::string& Filename, int Size, int AH);
  /// Replaces the display cache by an empty store "ICACHE" (its temporary file goes at once).
  void NewCacheList();
  /// What the cached pictures are made from now.
  TPWMViewPictureLook PictureLook() const;
  /// LockUpdate began: notes the look of the cached pictures.
  void NoteLookAtLock() { fLookAtLock = PictureLook(); }
  /// UnlockUpdate ended the lock: whether the cached pictures must go (the look changed
  /// meanwhile, or a call under the lock asked for it).
  bool CacheStaleAtUnlock() const { return !(PictureLook() == fLookAtLock); }
  /// Entry e's cached picture was made, or is released: the entries holding one are known, so
  /// that dropping every cached picture visits them and not the whole list.
  ///@{
  void CachedPictureMade(TPWImageInfo* e) { fCachedEntries.insert(e); }
  void ReleaseCachedPicture(TPWImageInfo* e);
  void ReleaseAllCachedPictures();
  ///@}
  ///@}
  /// The rubber band drawn over the cells while a region is dragged (client coordinates).
  void SetRubberBand(bool Active, const TRect& R);

private:
  // The view's painting properties are defined beside this part (pw_mview_paint*.cpp) and set
  // these fields; everything else goes through the queries and commands above.
  friend class TPWCustomMView;
  bool fEnableImageCaching = true;
  bool fEnableIconCache = true;
  int fHoverLastIdx = -1;
  TPoint fHoverLastPos{-1, -1};
  bool fRubberBandActive = false;
  TRect fRubberBandRect{};
  TColor fThumbnailsBackground = clNone;
  TColor fThumbnailsBackgroundSelected = 16575194;  ///< 0xFCEADA
  TColor fThumbnailsBackgroundHover = 16774117;     ///< 0xFFF3E5
  TPWBackgroundStyle fThumbnailsBackgroundStyle = pwbsSolid;
  bool fFillThumbnail = true;
  int fThumbnailsBorderWidth = 1;
  TColor fThumbnailsBorderColor = clBtnFace;
  bool fThumbnailsBorderCurved = true;
  bool fThumbnailsInternalBorder = false;
  TColor fThumbnailsInternalBorderColor = clBlack;
  TResampleFilter fThumbnailDisplayFilter = rfFastLinear;
  int fThumbnailClipping = 0;
  int fThumbsRounded = 0;
  bool fEnableAlphaChannel = true;
  TPWCustomMView::TPWMIconSize fIconSize = TPWCustomMView::pwicStretchHD;
  TPWCustomMView::TPWIOOptionsEx fIOOptionsEx = 0;
  std::unique_ptr<TPWBitmap> fWallpaper;
  TPWCustomMView::TPWWallpaperStyle fWallpaperStyle = TPWCustomMView::pwwsNormal;
  TBrushStyle fTextBackgroundStyle = bsClear;
  TColor fTextBackgroundColor = clBtnFace;
  TPWMTextTruncSide fTextTruncSide = pwmtsLeft;
  TColor fSelectedFontColor = clNone;
  TRect fTopTextRect{}, fInfoTextRect{}, fBottomTextRect{};
  bool fOptimizePainting = true;
  int fMaintainInvisibleImages = 15;
  int fLookAhead = 0;
  int64_t fDisplayPicturesMade = 0;
  std::string fLastPaintError;  ///< see LastPaintError
  /// Held while a cell is drawn, so that no loader stores pixels for it meanwhile.
  std::recursive_mutex fThreadCS;
  /// File-type icons by extension and size.
  std::map<std::string, std::unique_ptr<TPWBitmap>> fIconCache;
  std::unique_ptr<TPWBitmap> fUncachedIcon;  ///< the icon drawn last while the icon cache is off
  std::unique_ptr<TPWVirtualImageList> fCacheList;  ///< the ready-to-draw pictures ("ICACHE")
  std::unordered_set<TPWImageInfo*> fCachedEntries;  ///< the entries with a picture in it
  bool fAllDisplayed = false;  ///< every visible entry had pixels at the last paint
  bool fAllDisplayedDue = false;  ///< OnAllDisplayed waits for the background loads to end
  TPWMViewPictureLook fLookAtLock;  ///< see NoteLookAtLock

  /// What the last release left, so that the next one visits only what may have changed.
  struct TPWReleaseState {
    bool Valid = false;       ///< the last release ran: every far entry then was released
    int64_t Lo = 0, Hi = -1;  ///< the index range kept near the view
    int Selected = -1;        ///< the selected entry, which was kept
    int Count = 0;            ///< the number of entries then
    bool IDRequest = false;   ///< OnImageIDRequest was assigned
    bool Virtual = false;     ///< the list was virtual
    std::vector<int> Changed; ///< entries changed since, below Count
    bool TooMany = false;     ///< more changes than are worth noting: walk every entry
  };
  TPWReleaseState fRelease;
};
