// The painting part of the thumbnail strip: the cells' colours, frames and captions, the picture
// settings, the hover and rubber-band state, the display cache "ICACHE" with its counters and the
// file-type icon cache. Only the strip's own sources include it (not installed).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "mview/pw_mview.h"
#include "mview/pw_virtualimagelist.h"

struct TPWMViewPaint {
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
  /// Held while a cell is drawn, so that no loader stores pixels for it meanwhile.
  std::recursive_mutex fThreadCS;
  /// File-type icons by extension and size.
  std::map<std::string, std::unique_ptr<TPWBitmap>> fIconCache;
  std::unique_ptr<TPWBitmap> fUncachedIcon;  ///< the icon drawn last while the icon cache is off
  std::unique_ptr<TPWVirtualImageList> fCacheList;  ///< the ready-to-draw pictures ("ICACHE")
  bool fAllDisplayed = false;  ///< every visible entry had pixels at the last paint
};
