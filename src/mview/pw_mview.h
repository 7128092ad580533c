// TPixwellMView, the thumbnail strip: a scrollable grid of small pictures, one per entry of an
// ordered list (pw_multibitmap.h). The class is implemented in several files:
//   pw_mview.cpp         construction, the entry list operations and their notifications
//   pw_mview_select.cpp  selection, hit tests, scroll position and scroll commands
//   pw_mview_layout.cpp  cell geometry, the layout pass, UpdateEx, styling
//   pw_mview_paint.cpp   painting the cells through the back buffer, the display cache
//   pw_mview_input.cpp   mouse, keyboard, wheel, scroll-bar and focus handlers
// Everything runs on the user-interface thread.
//
// User actions: OnImageSelect, OnImageDeselect and OnViewChange are raised only while one of the
// view's own input handlers or scroll commands runs (fUserAction); changes made by code (setting
// SelectedImage, appending, laying out, Clear) never raise them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "mview/pw_multibitmap.h"
#include "view/pw_view.h"

class TBitmap;
class TStream;
using TIOFileType = int32_t;  // as io/pw_ioparams.h
class TIOParams;
class TPixwellIO;
class TPWVirtualImageList;
class TWindowCanvas;
class TCanvas;

// ---------------------------------------------------------------------------------------------
// Enumerations and option sets (sets are bit masks: bit n = 1 << ordinal)
// ---------------------------------------------------------------------------------------------
enum TPWStoreType : uint8_t {
  pwtNormal,     // keep every image at the size given
  pwtThumb,      // reduce images to the thumbnail size when stored
  pwtFastThumb,  // keep full images but draw from cached thumbnails
};

enum TPWMSelectMode : uint8_t {
  imsNever,
  imsAuto,  // select the new entry only when nothing is selected
  imsAlways,
};

enum TPWMultiSelectionOption : uint16_t {
  pwmoRegion = 1 << 0,
  pwmoSelectOnMouseUp = 1 << 1,
  pwmoLeaveOneSelected = 1 << 2,
  pwmoRegionOnShift = 1 << 3,
  pwmoOptimizeForDragging = 1 << 4,
  pwmoSelectOnRightClick = 1 << 5,
  pwmoForceCTRLKey = 1 << 6,
  pwmoHideSelectionRect = 1 << 7,
  pwmoDontSortMultiSelection = 1 << 8,
  pwmoPreventRectSelection = 1 << 9,
  pwmoDontSelectOnAdd = 1 << 10,
};
using TPWMultiSelectionOptions = uint16_t;

enum TPWMThumbnailOptionEx : uint16_t {
  pwtxCenterThumbnailColumn = 1 << 0,
  pwtxShowIconForUnknownFormat = 1 << 1,
  pwtxShowIconWhileLoading = 1 << 2,
  pwtxShowShadowForIcons = 1 << 3,
  pwtxShowShadowForFolders = 1 << 4,
  pwtxEnableInternalIcons = 1 << 5,
  pwtxStretchSmallImages = 1 << 6,
  pwtxOnlyShowIcons = 1 << 7,
  pwtxFillWithImgBackground = 1 << 8,
  pwtxDrawTextFullWidth = 1 << 9,
  pwtxAutoPadThumbnailColumns = 1 << 10,
  pwtxCenterSingleFrame = 1 << 11,
  pwtxShowPreviewWhileDragging = 1 << 12,
  pwtxShowInsertPointWhileDragging = 1 << 13,
};
using TPWMThumbnailOptionsEx = uint16_t;
// [ShowIconForUnknownFormat, ShowIconWhileLoading, EnableInternalIcons, StretchSmallImages,
//  AutoPadThumbnailColumns, CenterSingleFrame, ShowPreviewWhileDragging]
constexpr TPWMThumbnailOptionsEx pwtxDefaultOptions = 7270;

enum TPWAfterEvent : uint8_t {
  pwaeMouseDown,
  pwaeMouseUp,
  pwaeKeyDown,
  pwaeKeyUp,
  pwaePaint,
  pwaeScroll,
};

enum TPWScrollCommand : uint8_t {
  pwscPosition,
  pwscBottom,
  pwscTop,
  pwscLineDown,
  pwscLineUp,
  pwscPageDown,
  pwscPageUp,
  pwscEndScroll,
};

enum TPWIOSeekDestination : uint8_t { pwioSeekFirst, pwioSeekPrior, pwioSeekNext, pwioSeekLast };

// Layout
enum TPWThumbSizeType : uint8_t {
  itsImage,  // the image area inside a cell
  itsCell,   // the cell
  itsOuter,  // the cell plus the spacing to the next cell
};
enum TPWMStyle : uint8_t { pwmsFlat, pwmsLargeFlat, pwmsFlatAndWide, pwmsColumns, pwmsFilenames };
enum TPWMDisplayMode : uint8_t { mdGrid, mdSingle };
enum TPWMTextPos : uint8_t { pwmtpTop, pwmtpBottom, pwmtpInfo };
// The caption kind shown when an entry has no text of its own.
enum TPWMDefaultText : uint8_t {
  pwdtNone,
  pwdtFilename,
  pwdtFilenameNoExt,
  pwdtFilePath,
  pwdtImageSize,
  pwdtFileSize,
  pwdtCreateDate,
  pwdtEditDate,
};
enum TPWMTextTruncSide : uint8_t { pwmtsLeft, pwmtsRight };

// Input
enum TPWMMouseInteractItem : uint8_t { mmiScroll = 1 << 0, mmiSelect = 1 << 1 };
using TPWMMouseInteract = uint8_t;
enum TPWMKeyInteractItem : uint8_t {
  mkiMoveSelected = 1 << 0,
  mkiLetterNavigation = 1 << 1,
  mkiScrollView = 1 << 2,
  mkiMiscellaneous = 1 << 3,
};
using TPWMKeyInteract = uint8_t;
enum TPWSeek : uint8_t {
  iskLeft,
  iskRight,
  iskUp,
  iskDown,
  iskFirst,
  iskLast,
  iskPagDown,
  iskPagUp,
  iskPrior,
  iskNext,
};

// The soft shadow settings of the thumbnails (offsets are stored as doubles, read rounded).
class TPWVSoftShadow {
public:
  bool Enabled = false;
  double Radius = 3.0;
  int Intensity = 100;
  TRGB ShadowColor{0, 0, 0};
  int OffsetX() const;
  void SetOffsetX(int Value) { fOffsetX = Value; }
  int OffsetY() const;
  void SetOffsetY(int Value) { fOffsetY = Value; }

private:
  double fOffsetX = 3;
  double fOffsetY = 3;
};

// ---------------------------------------------------------------------------------------------
// Events (Sender first)
// ---------------------------------------------------------------------------------------------
using TPWImageIdxEvent = std::function<void(TObject* Sender, int idx)>;
using TPWChangedExEvent =
    std::function<void(TObject* Sender, TPWUpdateParamsOp Operation, int Index, int ParamEx)>;
using TPWSelectionChangingEvent = std::function<void(TObject* Sender, int NewIndex, bool& Allow)>;
using TPWImageAtPosEvent = std::function<void(TObject* Sender, int& idx, int x, int y)>;
using TPWAfterEventEvent = std::function<void(TObject* Sender, TPWAfterEvent Event)>;

// Private messages of the strip.
constexpr int PW_MVIEW_MSG_OPENEDITOR = 8035;  // open the caption editor after a click
constexpr int PW_MVIEW_MSG_DPICHANGED = 8036;  // lay out again once the DPI change settled

// Coordinates meaning "leave this coordinate unchanged" in SetViewXY.
constexpr int PW_VIEWXY_UNCHANGED = -99887766;

// ---------------------------------------------------------------------------------------------
// TPWCustomMView
// ---------------------------------------------------------------------------------------------
class TPWCustomMView : public TPWView, public IPWMultiBitmapOwner {
public:
  explicit TPWCustomMView(TComponent* AOwner);
  ~TPWCustomMView() override;

  // ============================== entry list (pw_mview.cpp) ==============================
  // --- creating entries: each returns the new entry's index ---
  int AppendImage();
  int AppendImage(TPWBitmap* Bitmap);
  int AppendImage(TBitmap* Bitmap);
  int AppendImage(int Width, int Height, TPWPixelFormat PixelFormat);  // filled with white
  int AppendImage(const std::string& FileName);
  int AppendImage(const std::string& FileName, int FrameIndex);
  int AppendImage(const std::string& FileName, bool LoadOnDemand, const std::string& DefaultTopText,
                  const std::string& DefaultInfoText, const std::string& DefaultBottomText,
                  bool bSelectIt = true);
  int AppendImage(TStream* Stream, TIOFileType FileFormat);
  int AppendImageEx(TPWBitmap* Bitmap);
  int InsertImage(int Idx);
  int InsertImage(int Idx, TPWBitmap* Bitmap);
  int InsertImage(int Idx, TBitmap* Bitmap);
  int InsertImage(int Idx, int Width, int Height, TPWPixelFormat PixelFormat);
  int InsertImage(int Idx, const std::string& FileName);
  int InsertImage(int Idx, const std::string& FileName, int FrameIndex);
  int InsertImage(int Idx, const std::string& FileName, bool LoadOnDemand,
                  const std::string& DefaultTopText, const std::string& DefaultInfoText,
                  const std::string& DefaultBottomText, bool bSelectIt = true);
  int InsertImage(int Idx, TStream* Stream, TIOFileType FileFormat);
  // The common insertion, without the added notifications.
  int InsertImageEx(int Idx, bool bSelectIt);
  int InsertImageEx(int Idx, TPWMSelectMode SelectMode);

  // --- storing pixels: the entry keeps its own copy; the caller keeps srcImage ---
  void SetImage(int idx, TPWBaseBitmap* srcImage);
  void SetImage(int idx, TBitmap* srcImage);
  void SetImage(int idx, int Width, int Height, TPWPixelFormat PixelFormat);
  void SetPWBitmap(int idx, TPWBaseBitmap* srcImage) { SetImage(idx, srcImage); }
  void SetPWBitmapEx(int idx, TPWBaseBitmap* srcImage, TIOParams* Params, bool ParamsOnly,
                     bool CallOnImageLoaded);
  // Load a file (frame FrameIndex) or a stream into entry idx; false when it cannot be read.
  bool SetImageFromFile(int idx, const std::string& FileName, int FrameIndex = 0);
  bool SetImageFromStream(int idx, TStream* Stream, TIOFileType FileFormat);
  // The text of the last load failure of SetImageFromFile/SetImageFromStream.
  const std::string& LastLoadError() const { return fLastLoadError; }

  // --- entry properties: an index out of range reads the default and ignores writes ---
  int ImageCount() const { return fPWMBitmap->Count(); }
  int FilteredCount() const { return fFilteredCount; }
  std::string ImageFileName(int idx) const;
  void SetImageFileName(int idx, const std::string& Value);  // no repaint
  std::string ImageTopText(int idx) const;
  void SetImageTopText(int idx, const std::string& Value);
  std::string ImageBottomText(int idx) const;
  void SetImageBottomText(int idx, const std::string& Value);
  std::string ImageInfoText(int idx) const;
  void SetImageInfoText(int idx, const std::string& Value);
  int ImageTag(int idx) const;  // -1 out of range
  void SetImageTag(int idx, int Value);
  void* ImageUserPointer(int idx) const;
  void SetImageUserPointer(int idx, void* Value);
  int ImageID(int idx) const;  // -1 out of range
  void SetImageID(int idx, int Value);
  TColor ImageBackground(int idx) const;  // 0 out of range
  void SetImageBackground(int idx, TColor Value);
  int ImageWidth(int idx) const;   // stored pixels (0 without)
  int ImageHeight(int idx) const;
  int ImageOriginalWidth(int idx) const;
  void SetImageOriginalWidth(int idx, int Value);
  int ImageOriginalHeight(int idx) const;
  void SetImageOriginalHeight(int idx, int Value);
  bool ImageFiltered(int idx) const;
  // The entry record itself (nullptr out of range), for the parts of the view and tests.
  TPWImageInfo* ImageInfo(int idx) const { return fPWMBitmap->ImageInfo(idx); }

  // --- removing entries ---
  void DeleteImage(int idx);
  void DeleteSelectedImages();
  void Clear();

  // --- stores ---
  // Releases the entry's display-cache thumbnail.
  void ClearImageCache(int idx);
  // Releases every display-cache thumbnail.
  void ClearAllImageCache();
  TPWMultiBitmap* PWMBitmap() const { return fPWMBitmap.get(); }
  TPWVirtualImageList* CacheList() const { return fCacheList.get(); }
  TPWStoreType StoreType() const { return fStoreType; }
  void SetStoreType(TPWStoreType Value);
  // The filter of the reduced copies kept by pwtThumb.
  TResampleFilter ThumbnailResampleFilter() const { return fThumbnailResampleFilter; }
  void SetThumbnailResampleFilter(TResampleFilter Value) { fThumbnailResampleFilter = Value; }
  int ImageCacheSize() const { return fPWMBitmap->ImageCacheSize(); }
  void SetImageCacheSize(int Value);
  bool ImageCacheUseDisk() const { return fPWMBitmap->ImageCacheUseDisk(); }
  void SetImageCacheUseDisk(bool Value);
  void PrepareSpaceFor(int Width, int Height, int Bitcount, int ImageCount);

  // --- entry events ---
  TPWImageIdxEvent OnCreateImage;
  TPWImageIdxEvent OnImageAdded;
  TPWImageIdxEvent OnDestroyImage;
  TNotifyEvent OnChanged;
  TPWChangedExEvent OnChangedEx;
  TPWImageIdxEvent OnImageLoaded;

  // ============================ selection (pw_mview_select.cpp) ===========================
  int SelectedImage() const { return fSelectedImage; }
  void SetSelectedImage(int Value) { SetSelectedImageEx(Value, false, true); }
  void SetSelectedImageEx(int idx, bool InvalidateOnly, bool Notify);
  void InternalSelect(int idx, bool Invalidate);
  void InternalDeselectAll(bool Invalidate);
  void Deselect(int Index);  // -1: everything
  void UnselectImage(int idx);
  void SelectImage(int idx);
  void ToggleSelectImage(int idx);
  bool IsSelected(int idx) const;
  void SelectAll();
  void BeginSelectImages();
  void EndSelectImages();
  int MultiSelectedImagesCount() const { return static_cast<int>(fMultiSelectedImages.size()); }
  int MultiSelectedImages(int i) const { return fMultiSelectedImages.at(i); }
  bool MultiSelecting() const { return fMultiSelecting; }
  void SetMultiSelecting(bool Value) { fMultiSelecting = Value; }
  bool EnableMultiSelect() const { return fEnableMultiSelect; }
  void SetEnableMultiSelect(bool Value);
  TPWMultiSelectionOptions MultiSelectionOptions() const { return fMultiSelectionOptions; }
  void SetMultiSelectionOptions(TPWMultiSelectionOptions Value) { fMultiSelectionOptions = Value; }
  bool CheckThumbBoundsOnSelect() const { return fCheckThumbBoundsOnSelect; }
  void SetCheckThumbBoundsOnSelect(bool Value) { fCheckThumbBoundsOnSelect = Value; }
  bool SelectedImageAlwaysVisible() const { return fSelectedImageAlwaysVisible; }
  void SetSelectedImageAlwaysVisible(bool Value);
  bool VisibleSelection() const { return fVisibleSelection; }
  void SetVisibleSelection(bool Value);
  bool HideSelectionOnDefocus() const { return fHideSelectionOnDefocus; }
  void SetHideSelectionOnDefocus(bool Value);
  int SelectionWidth() const { return fSelectionBorderWidth; }
  void SetSelectionWidth(int Value);
  TColor SelectionColor() const { return fThumbnailsSelectedBorderColor; }
  void SetSelectionColor(TColor Value);
  // The range-selection anchor (Shift+click, Shift+keys).
  int ShiftStartIdx() const { return fShiftStartIdx; }
  // The pixels of the selected entry lent by the store (nullptr without selection or pixels);
  // given back when the selection changes.
  TPWBitmap* PWBitmap() override;

  // The entry reached by Steps shown entries from Start in Direction (+1/-1).
  int StepIndex(int Start, int Direction, int Steps) const;
  // Hit tests: the entry of the grid slot under (x, y), or -1.
  int ImageAtPosEx(int x, int y, bool ClientCoords, bool CheckBounds) const;
  int ImageAtPos(int x, int y, bool checkBounds) const {
    return ImageAtPosEx(x, y, true, checkBounds);
  }
  int DoImageAtPos(int x, int y, bool ClientCoords, bool CheckBounds);
  int ImageAtGridPos(int row, int col) const;

  // --- scroll position ---
  int ViewX() const override { return fViewX; }
  void SetViewX(int Value) override { SetViewXY(Value, PW_VIEWXY_UNCHANGED); }
  int ViewY() const override { return fViewY; }
  void SetViewY(int Value) override { SetViewXY(PW_VIEWXY_UNCHANGED, Value); }
  void SetViewXY(int x, int y);
  void EnsureSelectedVisible();
  void CenterSelected();
  int Seek(TPWIOSeekDestination Destination);
  bool DoHScroll(TPWScrollCommand Command, int Pos) { return DoScroll(sbHorizontal, Command, Pos); }
  bool DoVScroll(TPWScrollCommand Command, int Pos) { return DoScroll(sbVertical, Command, Pos); }

  // --- selection events ---
  TPWImageIdxEvent OnImageSelect;
  TPWImageIdxEvent OnImageDeselect;
  TPWSelectionChangingEvent OnSelectionChanging;
  TNotifyEvent OnSelectionChanged;
  TPWImageAtPosEvent OnImageAtPos;
  TPWAfterEventEvent OnAfterEvent;

  // ==== layout ====
  // Cell geometry, the layout pass and the update request (pw_mview_layout.cpp). Entry positions
  // are recomputed only by UpdateEx; between a change and the next UpdateEx they are stale.

  // Whether an entry is shown: Show starts true; false hides the entry (it takes no cell).
  using TPWFilterEvent = std::function<void(TObject* Sender, int idx, bool& Show)>;

  // Size (width, height) of the image area, the cell or the outer cell. CheckSoftShadow: the
  // image area less the soft-shadow margin.
  TPoint ThumbSizeInfo(TPWThumbSizeType Data, bool CheckSoftShadow) const;
  // Columns and rows of the grid.
  int CalcGridWidth() const;
  int CalcGridHeight() const;
  // The update request: lays out, sets up the scroll bars, repositions the selection and
  // invalidates the control. Does nothing while locked, updating, loading, destroying or
  // without a window. UpdateCache drops every display-cache picture first.
  void UpdateEx(bool UpdateCache, bool RepositionSelection);
  void Update() override { UpdateEx(true, false); }
  void LockUpdate() override;
  int UnlockUpdate() override;  // at 0: UpdateEx(true, SelectedImageAlwaysVisible)
  int UnlockPaint() override;   // at 0: UpdateEx(true, SelectedImageAlwaysVisible)
  // The look of the demo program's strip in one update.
  void SetModernStyling(bool bAutoGridWidth, int iThumbWidth, int iThumbHeight, bool bSoftShadow,
                        bool DarkColors);
  // Sets ThumbWidth and ThumbHeight; with SetImageSize the values are the wanted image area.
  void SetThumbnailSize(int Width, int Height, bool SetImageSize);
  // Percent; 0 is ignored, a negative value is an image height in pixels.
  double Zoom() const override { return fZoom; }
  void SetZoom(double Value) override;

  // --- derived geometry ---
  // The scale factor S: the control's DPI / 96 with AutoScale, else 1.
  double ScaleFactor() const;
  // The gaps around the image area (left, top, right, bottom), resolved, with the caption rows.
  TRect ResolvedGaps() const;
  // NOTE: TextBlockWidth() is the property (-1 automatic); the block in use is this one.
  // The text block of the wide styles in use (0 for the other styles).
  int TextBlockWidthInUse() const;
  // The horizontal spacing between cells.
  int HorizSpacing() const;
  // The outer margin, else (HorizBorder, VertBorder).
  TPoint Margins() const;
  // Where the grid slots start (view coordinates).
  TPoint GridOrigin() const;
  // The soft-shadow margin of a thumbnail of Kind and Height (0 without shadow).
  int ShadowMarginFor(TPWSourceType Kind, int Height) const;
  // Height of a caption row (0: none); measured once the window exists.
  int CaptionHeight(TPWMTextPos Pos) const;

  // --- geometry properties ---
  int ThumbWidth() const { return fThumbWidth; }
  void SetThumbWidth(int Value);
  int ThumbHeight() const { return fThumbHeight; }
  void SetThumbHeight(int Value);
  int HorizBorder() const { return fHorzBorder; }
  void SetHorizBorder(int Value);
  int VertBorder() const { return fVertBorder; }
  void SetVertBorder(int Value);
  int LeftGap() const { return fThumbGaps.Left; }
  void SetLeftGap(int Value);
  int UpperGap() const { return fThumbGaps.Top; }
  void SetUpperGap(int Value);
  int RightGap() const { return fThumbGaps.Right; }
  void SetRightGap(int Value);
  int BottomGap() const { return fThumbGaps.Bottom; }
  void SetBottomGap(int Value);
  int SideGap() const { return (fThumbGaps.Left + fThumbGaps.Right) / 2; }
  void SetSideGap(int Value);  // writes LeftGap and RightGap
  int TextMargin() const { return fTextMargin; }
  void SetTextMargin(int Value);  // negative values are stored as 0
  int TextBlockWidth() const { return fTextBlockWidth; }
  void SetTextBlockWidth(int Value);
  // -1 automatic, 0 one row with every entry, n > 0 fixed columns.
  int GridWidth() const { return fGridWidth; }
  void SetGridWidth(int Value);
  int CurrentGridWidth() const { return fCurrentGridWidth; }
  int DisplayedGridWidth() const { return fDisplayedGridWidth; }
  bool ShowText() const { return fShowText; }
  void SetShowText(bool Value);
  TPWMThumbnailOptionsEx ThumbnailOptionsEx() const { return fThumbnailOptionsEx; }
  void SetThumbnailOptionsEx(TPWMThumbnailOptionsEx Value);
  TPWMStyle Style() const { return fStyle; }
  void SetStyle(TPWMStyle Value);
  TPWMDisplayMode DisplayMode() const { return fDisplayMode; }
  void SetDisplayMode(TPWMDisplayMode Value);
  // Right-to-left reading order: the columns run from the right.
  bool RightToLeftReading() const { return fRightToLeftReading; }
  void SetRightToLeftReading(bool Value);
  TPWVSoftShadow* SoftShadow() { return &fSoftShadow; }
  const TPWVSoftShadow* SoftShadow() const { return &fSoftShadow; }
  // The caption fonts (copies of the screen's icon font at 96 DPI).
  TFont* CaptionFont(TPWMTextPos Pos) { return &fTextFont[Pos]; }
  const TFont* CaptionFont(TPWMTextPos Pos) const { return &fTextFont[Pos]; }
  TFont* TopTextFont() { return &fTextFont[pwmtpTop]; }
  TFont* BottomTextFont() { return &fTextFont[pwmtpBottom]; }
  TFont* InfoTextFont() { return &fTextFont[pwmtpInfo]; }
  // The caption kind shown when an entry has no text of its own.
  TPWMDefaultText DefaultText(TPWMTextPos Pos) const { return fDefaultText[Pos]; }
  void SetDefaultText(TPWMTextPos Pos, TPWMDefaultText Value);
  TPWMDefaultText DefaultTopText() const { return fDefaultText[pwmtpTop]; }
  void SetDefaultTopText(TPWMDefaultText Value) { SetDefaultText(pwmtpTop, Value); }
  TPWMDefaultText DefaultBottomText() const { return fDefaultText[pwmtpBottom]; }
  void SetDefaultBottomText(TPWMDefaultText Value) { SetDefaultText(pwmtpBottom, Value); }
  TPWMDefaultText DefaultInfoText() const { return fDefaultText[pwmtpInfo]; }
  void SetDefaultInfoText(TPWMDefaultText Value) { SetDefaultText(pwmtpInfo, Value); }
  // Asked for each entry in the layout pass; assigning it makes the filter active.
  TPWFilterEvent OnFilter;

  // --- per-entry geometry and visibility ---
  int ImageX(int idx) const;
  int ImageY(int idx) const;
  int ImageRow(int idx) const;
  int ImageCol(int idx) const;
  int MaximumViewX() const;
  int MaximumViewY() const;
  int VirtualWidth() const { return fVWidth; }
  int VirtualHeight() const { return fVHeight; }
  // Whether the entry's cell (client coordinates) meets R; raises EPWException out of range.
  bool IsVisibleInRect(int idx, const TRect& R) const;
  bool IsVisible(int idx) const;
  // 0 not visible (filtered out, out of range), 1 partly, 2 entirely inside the client area.
  int GetImageVisibility(int idx) const;
  // A caption text was set on an entry: the caption row at Pos is in use from now on.
  void CaptionTextSet(TPWMTextPos Pos);
  // The layout's private messages; true when Msg was one of them.
  bool LayoutMessage(int Msg, intptr_t WParam, intptr_t LParam);

protected:
  // The cell geometry of one layout, computed once for all entries.
  struct TPWCellGeometry {
    int TW = 0, TH = 0;  // scaled thumbnail size
    int Block = 0;       // text block width
    int Spacing = 0;     // horizontal spacing
    TPoint Outer;        // outer cell size
  };
  TPWCellGeometry CellGeometry() const;
  // What the entries' positions depend on besides their index and the column count.
  struct TPWLayoutKey {
    TPoint Outer;
    int OffX = 0, OffY = 0;
    bool RightToLeft = false;
    bool operator==(const TPWLayoutKey&) const = default;
  };
  // The entries laid out by the last pass (none after a filtered pass or a skipped update), so
  // that the next pass lays out only what changed after their unchanged prefix.
  struct TPWLaidOut {
    std::vector<const TPWImageInfo*> Entries;
    TPWLayoutKey Key;
    int Columns = 0;
  };
  int ReusablePrefix(const TPWLayoutKey& Key, int Columns) const;
  TPoint BaseThumbSize(double Scale) const;
  void ResolveCurrentGridWidth();
  // One layout pass over the entries.
  void LayoutPass();
  void SetupScrollBar(TScrollBarKind Kind, int MaxPos, int Client, int View, double& Ratio);
  void ClampViewToLayout();
  void ReselectIfFiltered();
  bool UpdateBlocked() const;
  bool FilterActive() const { return static_cast<bool>(OnFilter); }
  // Measures the captions marked "to be measured" (kept while there is no window).
  void MeasureCaptions() const;
  void RemeasureCaptions();
  int MeasureCaption(TPWMTextPos Pos, bool InUse) const;
  void GeometryChanged();
  void FinishDpiChange();
  // The size message; the window was created; the form's loading ended.
  void Resize() override;
  void CreateWnd() override;
  void Loaded() override;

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
  std::array<TFont, 3> fTextFont = DefaultCaptionFonts();
  // Caption heights: 0 none, -13 to be measured once the window exists.
  mutable std::array<int, 3> fTextHeight{-13, -13, -13};
  std::array<bool, 3> fCaptionTextSet{false, false, false};
  std::array<TPWMDefaultText, 3> fDefaultText{pwdtNone, pwdtNone, pwdtNone};
  int fVWidth = 0, fVHeight = 0;
  int fViewX = 0, fViewY = 0;
  double fRXScroll = 1.0, fRYScroll = 1.0;
  bool fUpdating = false;
  double fCurrScaling = 0;
  // The DPI change waits for the window to settle (private message 8036).
  bool fDpiChangePending = false;
  uint32_t fDpiChangeTick = 0;
  TPWLaidOut fLaidOut;

private:
  static std::array<TFont, 3> DefaultCaptionFonts();

public:
  // ==== end layout ====

  // ==== paint ====
  // Painting through the back buffer and the display cache (pw_mview_paint.cpp).

  // How file icons are enlarged to the cell (pictures: pwtxStretchSmallImages).
  enum TPWMIconSize : uint8_t {
    pwicNoStretch,   // icons keep their own size
    pwicStretchHD,   // icons of at least 33x33 are enlarged
    pwicStretchAll,  // every icon is enlarged
  };
  // Loading options of the strip (a set: bit n = 1 << ordinal).
  enum TPWIOOptionEx : uint8_t {
    pwixRemoveCorrupted = 1 << 0,  // an entry whose pixels cannot be obtained is removed
  };
  using TPWIOOptionsEx = uint8_t;
  enum TPWWallpaperStyle : uint8_t { pwwsNormal, pwwsStretch, pwwsTile };

  using TPWImageDrawEvent =
      std::function<void(TObject* Sender, int idx, int Left, int Top, TCanvas* Canvas)>;
  using TPWImageDraw2Event = std::function<void(TObject* Sender, int idx, int Left, int Top,
                                                const TRect& ImageRect, TCanvas* Canvas)>;
  using TPWBeforeImageDrawExEvent = std::function<void(TObject* Sender, int idx, int Left, int Top,
                                                       TBitmap* Dest, TRect& ThumbRect)>;
  using TPWGetColorsEvent = std::function<void(
      TObject* Sender, int Idx, bool IsSelected, bool IsHover, TColor& BackgroundColor,
      TPWBackgroundStyle& BackgroundStyle, TColor& BorderColor, int& BorderWidth)>;
  // OutBitmap is the view's private copy of the stored pixels: the handler may change it
  // (size included); the stored pixels stay as they are.
  using TPWImageOutEvent = std::function<void(TObject* Sender, int idx, TPWBitmap* OutBitmap)>;
  using TPWGetTextEvent =
      std::function<void(TObject* Sender, int Index, TPWMTextPos Position, std::string& Text)>;
  using TPWGetTextExEvent = std::function<void(
      TObject* Sender, int Index, TPWMTextPos Position, std::string& Text, TFont* Font,
      TBrushStyle& BackgroundStyle, TColor& BackgroundColor, TPWMTextTruncSide& TruncSide)>;
  using TPWDrawProgressEvent = std::function<void(TObject* Sender, int per, int idx)>;
  // Asks the application for the pixels of image ID: the handler fills Bitmap (empty: none).
  using TPWImageIDRequestEvent = std::function<void(TObject* Sender, int ID, TPWBitmap* Bitmap)>;

  // Draws the strip through the back buffer onto DestCanvas; only the cells that meet PaintRect
  // are drawn again. Nothing while paint is locked, without a window or with an empty client area.
  void PaintToCanvas(TWindowCanvas* DestCanvas, const TRect& PaintRect);
  // Draws the whole strip into any platform bitmap (sized by the caller).
  void PaintTo(TBitmap* DestBitmap);
  // Draws background and every cell meeting PaintRect into DestBitmap (client coordinates).
  void PaintToEx(TBitmap* DestBitmap, const TRect& PaintRect);
  // Invalidates the entry's cell grown by the selection frame.
  void InvalidateImage(int idx);
  // Drops the entry's cached picture and repaints only its cell.
  void UpdateImage(int idx);
  // Drops the cached file-type icons.
  void ClearIconCache();
  bool EnableImageCaching() const { return fEnableImageCaching; }
  void SetEnableImageCaching(bool Value) { fEnableImageCaching = Value; }
  bool EnableIconCache() const { return fEnableIconCache; }
  void SetEnableIconCache(bool Value) { fEnableIconCache = Value; }
  // Hover state, kept by the mouse handlers: the entry under the mouse (-1 none) and the
  // reference point of hover tracking (X = -1: unset).
  int HoverIdx() const { return fHoverLastIdx; }
  void SetHoverIdx(int Value) { fHoverLastIdx = Value; }
  TPoint HoverLastPos() const { return fHoverLastPos; }
  void SetHoverLastPos(TPoint Value) { fHoverLastPos = Value; }
  // The rubber band drawn over the cells while a region is dragged (client coordinates).
  void SetRubberBand(bool Active, const TRect& R);

  // --- cell colours and frames ---
  TColor ThumbnailsBackground() const { return fThumbnailsBackground; }
  void SetThumbnailsBackground(TColor Value) { SetPaintColor(fThumbnailsBackground, Value); }
  TColor ThumbnailsBackgroundSelected() const { return fThumbnailsBackgroundSelected; }
  void SetThumbnailsBackgroundSelected(TColor Value) { SetPaintColor(fThumbnailsBackgroundSelected, Value); }
  TColor ThumbnailsBackgroundHover() const { return fThumbnailsBackgroundHover; }
  void SetThumbnailsBackgroundHover(TColor Value) { SetPaintColor(fThumbnailsBackgroundHover, Value); }
  TPWBackgroundStyle ThumbnailsBackgroundStyle() const { return fThumbnailsBackgroundStyle; }
  void SetThumbnailsBackgroundStyle(TPWBackgroundStyle Value);
  bool FillThumbnail() const { return fFillThumbnail; }
  void SetFillThumbnail(bool Value);
  int ThumbnailsBorderWidth() const { return fThumbnailsBorderWidth; }
  void SetThumbnailsBorderWidth(int Value);
  TColor ThumbnailsBorderColor() const { return fThumbnailsBorderColor; }
  void SetThumbnailsBorderColor(TColor Value) { SetPaintColor(fThumbnailsBorderColor, Value); }
  bool ThumbnailsBorderCurved() const { return fThumbnailsBorderCurved; }
  void SetThumbnailsBorderCurved(bool Value);
  bool ThumbnailsInternalBorder() const { return fThumbnailsInternalBorder; }
  void SetThumbnailsInternalBorder(bool Value);
  TColor ThumbnailsInternalBorderColor() const { return fThumbnailsInternalBorderColor; }
  void SetThumbnailsInternalBorderColor(TColor Value) { SetPaintColor(fThumbnailsInternalBorderColor, Value); }

  // --- pictures ---
  TResampleFilter ThumbnailDisplayFilter() const { return fThumbnailDisplayFilter; }
  // Drops every cached picture and lays out again.
  void SetThumbnailDisplayFilter(TResampleFilter Value);
  int ThumbnailClipping() const { return fThumbnailClipping; }
  void SetThumbnailClipping(int Value);  // 0..100
  int ThumbsRounded() const { return fThumbsRounded; }
  void SetThumbsRounded(int Value);
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  TPWMIconSize IconSize() const { return fIconSize; }
  void SetIconSize(TPWMIconSize Value);
  TPWIOOptionsEx IOOptionsEx() const { return fIOOptionsEx; }
  void SetIOOptionsEx(TPWIOOptionsEx Value) { fIOOptionsEx = Value; }
  // The view's wallpaper, drawn over the background (nullptr: none; the view keeps a copy).
  TPWBitmap* Wallpaper() const { return fWallpaper.get(); }
  void SetWallpaper(TPWBitmap* Value);
  TPWWallpaperStyle WallpaperStyle() const { return fWallpaperStyle; }
  void SetWallpaperStyle(TPWWallpaperStyle Value);

  // --- captions ---
  TBrushStyle TextBackgroundStyle() const { return fTextBackgroundStyle; }
  void SetTextBackgroundStyle(TBrushStyle Value);
  TColor TextBackgroundColor() const { return fTextBackgroundColor; }
  void SetTextBackgroundColor(TColor Value) { SetPaintColor(fTextBackgroundColor, Value); }
  TPWMTextTruncSide TextTruncSide() const { return fTextTruncSide; }
  void SetTextTruncSide(TPWMTextTruncSide Value);
  TColor SelectedFontColor() const { return fSelectedFontColor; }
  void SetSelectedFontColor(TColor Value) { SetPaintColor(fSelectedFontColor, Value); }
  // The rectangles of the captions drawn last (for the caption editor).
  TRect TopTextRect() const { return fTopTextRect; }
  TRect BottomTextRect() const { return fBottomTextRect; }
  TRect InfoTextRect() const { return fInfoTextRect; }

  // --- painting policy ---
  bool OptimizePainting() const { return fOptimizePainting; }
  void SetOptimizePainting(bool Value) { fOptimizePainting = Value; }
  int MaintainInvisibleImages() const { return fMaintainInvisibleImages; }
  void SetMaintainInvisibleImages(int Value) { fMaintainInvisibleImages = Value; }
  int LookAhead() const { return fLookAhead; }
  void SetLookAhead(int Value) { fLookAhead = Value < 0 ? 0 : Value; }
  // Whether every visible entry had pixels at the last paint.
  bool AllDisplayed() const { return fAllDisplayed; }
  // Display pictures made (fitted and resampled) since construction; cached repaints add none.
  int64_t DisplayPicturesMade() const { return fDisplayPicturesMade; }

  // --- painting events ---
  TPWDrawCanvasEvent OnDrawCanvas;
  TNotifyEvent OnPaint;
  TNotifyEvent OnAllDisplayed;
  TPWImageDrawEvent OnBeforeImageDraw;
  TPWBeforeImageDrawExEvent OnBeforeImageDrawEx;
  TPWGetColorsEvent OnGetColors;
  TPWImageOutEvent OnImageOut;
  TPWGetTextEvent OnGetText;
  TPWGetTextExEvent OnGetTextEx;
  TPWImageDrawEvent OnImageDraw;
  TPWImageDraw2Event OnImageDraw2;
  TPWDrawProgressEvent OnDrawProgress;
  TPWImageIDRequestEvent OnImageIDRequest;

protected:
  void Paint() override;

  // How one cell is drawn (filled in by the visit).
  struct TPWCellPaint;
  struct TPWDisplayPicture;
  void SetPaintColor(TColor& Field, TColor Value);
  void EnsureBackBuffer();
  void PaintToBitmap(TPWBitmap* Dest, const TRect& PaintRect);
  void UpdateCacheBudget();
  void DrawBackgroundAndWallpaper(TPWBitmap* Dest, const TRect& PaintRect);
  bool EntryInPaintRect(const TPWImageInfo* e, TPoint Cell, const TRect& PaintRect) const;
  // Loads an entry without pixels at once; false when it cannot be obtained.
  bool ObtainEntry(int idx);
  bool CanObtainAgain(const TPWImageInfo* e) const;
  void ReleaseFarEntries(int FirstVisible, int LastVisible);
  void DrawCell(TPWBitmap* Dest, int idx, bool DrawnSelected);
  void CellColors(TPWCellPaint& c, int idx, bool DrawnSelected);
  void FillCell(TPWBitmap* Dest, const TPWCellPaint& c);
  bool DrawPictureFromPixels(TPWBitmap* Dest, TPWCellPaint& c, int idx);
  bool DrawPictureFromCache(TPWBitmap* Dest, TPWCellPaint& c, int idx);
  void DrawLoadingPlaceholder(TPWBitmap* Dest, TPWCellPaint& c, int idx);
  std::unique_ptr<TPWBitmap> MakeDisplayPicture(int idx, int AW, int AH, TRect& InternalRect);
  std::unique_ptr<TPWBitmap> MakeMissingPlaceholder(int idx, int PW, int PH, int AH);
  void DrawPictureAt(TPWBitmap* Dest, TPWBitmap* Picture, int X, int Y, bool Blend);
  void DrawCaptions(TPWBitmap* Dest, const TPWCellPaint& c, int idx, bool Selected);
  std::string CaptionText(int idx, TPWMTextPos Pos) const;
  void DrawFrame(TPWBitmap* Dest, const TPWCellPaint& c);
  // The file-type icon of Filename at Size x Size from the icon cache (made on first use).
  TPWBitmap* FileTypeIcon(const std::string& Filename, int Size, int AH);

  bool fEnableImageCaching = true;
  bool fEnableIconCache = true;
  int fHoverLastIdx = -1;
  TPoint fHoverLastPos{-1, -1};
  bool fRubberBandActive = false;
  TRect fRubberBandRect{};
  TColor fThumbnailsBackground = clNone;
  TColor fThumbnailsBackgroundSelected = 16575194;  // 0xFCEADA
  TColor fThumbnailsBackgroundHover = 16774117;     // 0xFFF3E5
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
  TPWMIconSize fIconSize = pwicStretchHD;
  TPWIOOptionsEx fIOOptionsEx = 0;
  std::unique_ptr<TPWBitmap> fWallpaper;
  TPWWallpaperStyle fWallpaperStyle = pwwsNormal;
  TBrushStyle fTextBackgroundStyle = bsClear;
  TColor fTextBackgroundColor = clBtnFace;
  TPWMTextTruncSide fTextTruncSide = pwmtsLeft;
  TColor fSelectedFontColor = clNone;
  TRect fTopTextRect{}, fInfoTextRect{}, fBottomTextRect{};
  bool fOptimizePainting = true;
  int fMaintainInvisibleImages = 15;
  int fLookAhead = 0;
  int64_t fDisplayPicturesMade = 0;
  // Held while a cell is drawn, so that no loader stores pixels for it meanwhile.
  std::recursive_mutex fThreadCS;
  // File-type icons by extension and size.
  std::map<std::string, std::unique_ptr<TPWBitmap>> fIconCache;
  std::unique_ptr<TPWBitmap> fUncachedIcon;  // the icon drawn last while the icon cache is off

public:
  // ==== end paint ====

  // ==== input ====
  // Mouse, keyboard, wheel, scroll-bar and focus handlers (pw_mview_input.cpp). Every press,
  // release, move, key press and wheel turn is a user action while it runs; press, release and
  // key handlers end with OnAfterEvent, also when an exception passes.
  using TPWKeyboardShortcutEvent =
      std::function<void(TObject* Sender, TShortCut Shortcut, bool& Allow)>;

  // Selects the entry under the client point (X, Y); Ctrl or Shift add to a multi-selection.
  void SelectAtPos(int X, int Y, TShiftState Shift);
  // Moves the selection from the keyboard; AnchorIdx >= 0 selects the range from the anchor.
  // False when nothing was done.
  bool SelectSeek(TPWSeek pos) { return SelectSeekEx(pos, -1); }
  bool SelectSeekEx(TPWSeek pos, int AnchorIdx);
  // Letter navigation: the next entry whose file name begins with C (case-insensitive).
  bool SelectSeek(char C);
  // The zoom preset after (ZoomIn) or before Z: 1, 5, 10, 25, 33, 50, 75, 100, 150, then steps
  // of 100 up to 500 and of 250 beyond.
  static double ZoomStep(bool ZoomIn, double Z);

  TPWMMouseInteract MouseInteract() const { return fMouseInteract; }
  void SetMouseInteract(TPWMMouseInteract Value) { fMouseInteract = Value; }
  TPWMKeyInteract KeyInteract() const { return fKeyInteract; }
  void SetKeyInteract(TPWMKeyInteract Value) { fKeyInteract = Value; }
  // True: captions cannot be renamed in place.
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool Value) { fReadOnly = Value; }
  // The control's hint follows the file name of the entry under the pointer.
  bool ShowThumbnailHint() const { return fShowThumbnailHint; }
  void SetShowThumbnailHint(bool Value) { fShowThumbnailHint = Value; }

  // Before a wheel zoom applies; the handler may change the new zoom.
  TPWZoomEvent OnZoomIn;
  TPWZoomEvent OnZoomOut;
  // A key press matched a shortcut of the settings' table; Allow false cancels that shortcut.
  TPWKeyboardShortcutEvent OnKeyboardShortcut;

  // --- handlers of the platform's input ---
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseLeave() override;
  void DblClick() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void DoEnter() override;
  void DoExit() override;
  void WMScroll(TScrollBarKind Kind, int Code, int Pos) override;
  void WMTimer(int Id) override;
  // The eight navigation keys reach KeyDown instead of moving the focus.
  bool WantsSpecialKey(int VirtualKey) const override;
  // The input's private messages; true when Msg was one of them.
  bool InputMessage(int Msg, intptr_t WParam, intptr_t LParam);

protected:
  bool MouseWheelHandling(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  // The in-place caption editor for entry idx at caption row Pos. The editor is not part of
  // this library build: the view asks for it only when a caption shows a file name.
  virtual void ShowCaptionEditor(int idx, TPWMTextPos Pos) {}

  // Runs Body as a user action and closes it with OnAfterEvent(Event), also on an exception.
  void UserInput(TPWAfterEvent Event, const std::function<void()>& Body);
  bool AllowSelectionChange(int NewIndex);
  bool ShortcutMatches(TShortCut Pressed, int Entry);  // Entry: a TPWKeyboardShortcut
  void PressInput(TMouseButton Button, TShiftState Shift, int X, int Y);
  void SelectOnPress(TShiftState Shift, int X, int Y);
  void ReleaseInput(TMouseButton Button, TShiftState Shift, int X, int Y);
  bool KeyInput(uint16_t& Key, TShiftState Shift);
  bool NavigationKeyInput(uint16_t Key, TShiftState Shift);
  void ScrollKeyInput(uint16_t Key);
  bool HoverTrackingApplies() const;
  void TrackHover(int X, int Y);
  // Keyboard navigation: the hover highlight waits until the mouse really moves again.
  void ResetHover();
  void ScrollSelectedAfterSeek(TPWSeek pos);
  // The caption row showing a file name, or -1.
  int EditableCaptionRow() const;
  void OpenCaptionEditorFor(int idx);

  TPWMMouseInteract fMouseInteract = mmiSelect;
  TPWMKeyInteract fKeyInteract = mkiMoveSelected | mkiMiscellaneous;
  bool fReadOnly = false;
  bool fShowThumbnailHint = false;
  bool fMDown = false;
  bool fDoubleClicking = false;
  int fPrevSelectedImage = -1;
  int fHSX1 = 0, fHSY1 = 0;
  int fHSVX1 = 0, fHSVY1 = 0;
  int fHSIdx = -1;
  int fLHSIdx = -1;
  bool fHSIdxSelected = false;
  int fSelectIdxOnMouseUp = -1;
  int fLastRegionIdx = -1;
  int fLastMouseMoveX = 0, fLastMouseMoveY = 0;
  // The pointer left the 10-pixel square around the hover reference: every move counts.
  bool fHoverFollowing = false;
  // Entry whose caption editor waits for the double-click time (private messages).
  int fCaptionEditIdx = -1;

public:
  // ==== end input ====

  // --- platform ---
  void WMMessage(int Msg, intptr_t WParam, intptr_t LParam) override;
  // IPWMultiBitmapOwner: the list reports a structural change.
  void MultiBitmapChanged() override;

protected:
  // Events that report user changes fire only inside input handlers, never while destroying.
  bool UserEventsAllowed() const { return fUserAction && !fDestroying; }
  bool Destroying() const { return fDestroying; }
  // Selections the view makes by itself are not user actions, even inside an input handler.
  class TNoUserActionScope {
  public:
    explicit TNoUserActionScope(TPWCustomMView* View) : fView(View), fSaved(View->fUserAction) {
      View->fUserAction = false;
    }
    ~TNoUserActionScope() { fView->fUserAction = fSaved; }
    TNoUserActionScope(const TNoUserActionScope&) = delete;
    TNoUserActionScope& operator=(const TNoUserActionScope&) = delete;

  private:
    TPWCustomMView* fView;
    bool fSaved;
  };

  // --- entry list internals (pw_mview.cpp) ---
  // The added notifications closing an insertion.
  void AddedNotifications(int Idx);
  // The changed notifications: OnChanged, a pending OnChangedEx, and with WithSelection the
  // selection notification.
  void ChangedNotifications(bool WithSelection);
  void NotifySelectionChanged();
  // Removes one entry; Clearing: the whole list is being cleared (no reselection).
  void DeleteImageNU(int idx, bool Clearing);
  // The reduced copy kept by pwtThumb (nullptr when no copy is needed).
  std::unique_ptr<TPWBitmap> MakeReducedCopy(TPWBaseBitmap* Source);
  void NewCacheList();
  // Gives the lent bitmap of the selected entry back to the store (written back with Save).
  void ReleaseSelectedBitmap(bool Save);
  // The scroll command of one axis (a user action); true when the view moved.
  bool DoScroll(TScrollBarKind Kind, TPWScrollCommand Command, int Pos);
  // The recorded original size, else the stored (or cached) size.
  TPoint OriginalSize(int idx) const;
  int InsertFilled(int Idx, const std::function<void(int)>& Fill);
  // Loads through a fresh I/O component and stores the result in entry idx.
  bool LoadIntoEntry(int idx, const std::function<bool(TPixwellIO&)>& Load);

  // --- entry list state ---
  std::unique_ptr<TPWMultiBitmap> fPWMBitmap;
  bool fPWMBitmapIsExternal = false;
  std::unique_ptr<TPWVirtualImageList> fCacheList;
  TPWStoreType fStoreType = pwtNormal;
  TResampleFilter fThumbnailResampleFilter = rfFastLinear;
  int fFilteredCount = 0;
  int fCheckedCount = -1;
  bool fAllDisplayed = false;
  std::string fLastLoadError;

  // --- selection state ---
  int fSelectedImage = -1;
  TPWBitmap* fSelectedBitmap = nullptr;  // lent by the store
  int fShiftStartIdx = 0;
  bool fChangedSel = false;
  bool fMultiSelecting = false;
  bool fSelectInclusive = false;
  bool fSelectingImages = false;
  bool fHaveMultiselected = false;
  std::vector<int> fMultiSelectedImages;
  bool fDestroying = false;
  bool fPlaying = false;
  bool fEnableMultiSelect = false;
  TPWMultiSelectionOptions fMultiSelectionOptions = 0;
  bool fCheckThumbBoundsOnSelect = false;
  bool fSelectedImageAlwaysVisible = true;
  bool fVisibleSelection = true;
  bool fHideSelectionOnDefocus = false;
  int fSelectionBorderWidth = 1;
  TColor fThumbnailsSelectedBorderColor = 13542013;
};

// ---------------------------------------------------------------------------------------------
// TPixwellMView: the thumbnail strip component
// ---------------------------------------------------------------------------------------------
class TPixwellMView : public TPWCustomMView {
public:
  explicit TPixwellMView(TComponent* AOwner);
  ~TPixwellMView() override;
};
