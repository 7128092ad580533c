/// \file
/// TPixwellMView, the thumbnail strip: a scrollable grid of small pictures, one per entry of an
/// ordered list (pw_multibitmap.h). Its types are in pw_mview_types.h. The class is implemented
/// in several files, its state kept in private parts by concern:
/// - pw_mview.cpp: construction, the entry list operations and their notifications;
/// - pw_mview_select.cpp: selection, hit tests, scroll position and scroll commands;
/// - pw_mview_layout.cpp: cell geometry, the layout pass, UpdateEx, styling;
/// - pw_mview_paint.cpp, pw_mview_paint_cell.cpp: painting the cells through the back buffer,
///   the display cache;
/// - pw_mview_input.cpp: mouse, keyboard, wheel, scroll-bar and focus handlers.
///
/// Everything runs on the user-interface thread.
///
/// User actions: OnImageSelect, OnImageDeselect and OnViewChange are raised only while one of the
/// view's own input handlers or scroll commands runs; changes made by code (setting
/// SelectedImage, appending, laying out, Clear) never raise them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "mview/pw_multibitmap.h"
#include "mview/pw_mview_settings.h"
#include "mview/pw_mview_types.h"
#include "view/pw_view.h"

class TBitmap;
class TStream;
using TIOFileType = int32_t;  ///< a file format code, as io/pw_ioparams.h defines it
class TIOParams;
class TPixwellIO;
class TPWVirtualImageList;
class TWindowCanvas;
class TCanvas;
class TPWMViewLayout;
class TPWMViewPaint;
class TPWMViewSelection;
class TPWMViewInput;
class TPWMViewLoader;
class TPWThumbnailCache;
struct TPWMViewCellGeometry;
struct TPWMViewLayoutKey;

// ---------------------------------------------------------------------------------------------
// TPWCustomMView
// ---------------------------------------------------------------------------------------------
/// The thumbnail strip: a control showing the entries of its list (PWMBitmap) as a scrollable
/// grid of cells, each with a picture and up to three captions; entries can be selected, singly
/// or several at once, with the mouse, the keyboard or by code.
///
/// The pixels of each entry live in the list's paged store; the strip keeps ready-to-draw
/// pictures in a second store (CacheList, "ICACHE"). Entry operations take an index; an index out
/// of range is ignored (readers return the default). Loads report failure by returning false with
/// the reason in LastLoadError. Thread rules: the user-interface thread only.
class TPWCustomMView : public TPWView, public IPWMultiBitmapOwner {
public:
  /// An empty strip with its own entry list (pixels on disk unless designing) and cache store.
  explicit TPWCustomMView(TComponent* AOwner);
  /// Stops the background loads and waits for those running, destroys the window, then every
  /// entry (OnDestroyImage is raised for each) and the stores with their temporary files.
  ~TPWCustomMView() override;

  // ============================== entry list (pw_mview.cpp) ==============================
  // --- creating entries: each returns the new entry's index ---
  /// Appends an entry: as InsertImage at ImageCount() with the same arguments.
  ///@{
  int AppendImage();
  int AppendImage(TPWBitmap* Bitmap);
  int AppendImage(TBitmap* Bitmap);
  int AppendImage(int Width, int Height, TPWPixelFormat PixelFormat);
  int AppendImage(const std::string& FileName);
  int AppendImage(const std::string& FileName, int FrameIndex);
  int AppendImage(const std::string& FileName, bool LoadOnDemand, const std::string& DefaultTopText,
                  const std::string& DefaultInfoText, const std::string& DefaultBottomText,
                  bool bSelectIt = true);
  int AppendImage(TStream* Stream, TIOFileType FileFormat);
  int AppendImageEx(TPWBitmap* Bitmap);
  ///@}
  /// Inserts an entry at Idx (appended when Idx >= ImageCount) and returns its index. The entry
  /// is selected unless MultiSelectionOptions has pwmoDontSelectOnAdd, then filled: with nothing,
  /// a copy of Bitmap, a white image of Width x Height in PixelFormat, frame FrameIndex of
  /// FileName, or the image read from Stream as FileFormat. A file or stream that cannot be read
  /// leaves the entry without pixels (the reason in LastLoadError). With LoadOnDemand the file is
  /// only recorded and read when the entry is first drawn; the default texts set the captions
  /// that are not empty; bSelectIt chooses the selection. Raises OnCreateImage, then
  /// OnImageAdded, OnChanged and OnSelectionChanged. Raises EPWException "Unsupported operation
  /// for virtual multi-bitmap" for a virtual list.
  ///@{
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
  ///@}
  /// The common insertion of an empty entry at Idx, without OnImageAdded and OnChanged: selects
  /// it as bSelectIt or SelectMode say (bSelectIt false: imsAuto with pwmoLeaveOneSelected, else
  /// imsNever), raises OnCreateImage and lays out. Raises EPWException "Unsupported operation for
  /// virtual multi-bitmap" for a virtual list.
  ///@{
  int InsertImageEx(int Idx, bool bSelectIt);
  int InsertImageEx(int Idx, TPWMSelectMode SelectMode);
  ///@}

  // --- storing pixels: the entry keeps its own copy; the caller keeps srcImage ---
  /// Stores a copy of srcImage (or a white image of Width x Height in PixelFormat) as the pixels
  /// of entry idx, drops its cached picture and lays out. Nothing for a null image or an index
  /// out of range. False when the store cannot take the pixels (no temporary folder, a full
  /// disk, no memory): the entry is then left without pixels and LastStoreError says why.
  ///@{
  bool SetImage(int idx, TPWBaseBitmap* srcImage);
  bool SetImage(int idx, TBitmap* srcImage);
  bool SetImage(int idx, int Width, int Height, TPWPixelFormat PixelFormat);
  bool SetPWBitmap(int idx, TPWBaseBitmap* srcImage) { return SetImage(idx, srcImage); }
  ///@}
  /// Stores srcImage as entry idx's pixels (reduced to the thumbnail size with pwtThumb) and,
  /// with Params, a copy of the load parameters and the original size they record. ParamsOnly
  /// keeps the pixels; CallOnImageLoaded raises OnImageLoaded. No layout, no repaint. False, with
  /// the reason in LastStoreError, when the store refused the pixels; true otherwise (also when
  /// nothing was to be stored).
  bool SetPWBitmapEx(int idx, TPWBaseBitmap* srcImage, TIOParams* Params, bool ParamsOnly,
                     bool CallOnImageLoaded);
  /// Appends an entry holding a copy of Bitmap under FileName: AppendImage, SetImage and
  /// ImageFileName in one step, so that no entry is left without the picture it was made for.
  /// Returns the new index; when the store refuses the pixels the entry is removed again
  /// (DeleteImage) and -1 returned, LastStoreError telling why. Nothing (-1) for a null bitmap.
  int AppendStoredImage(TPWBaseBitmap* Bitmap, const std::string& FileName);
  /// Why the last storing of pixels was refused (the image store's own reason); empty after a
  /// storing that succeeded.
  const std::string& LastStoreError() const { return fLastStoreError; }
  /// Loads frame FrameIndex of FileName into entry idx (its file name becomes FileName, with
  /// "::" and the frame number for frames after the first) and raises OnImageLoaded. False,
  /// with the reason in LastLoadError, when the file cannot be read; the entry is unchanged.
  bool SetImageFromFile(int idx, const std::string& FileName, int FrameIndex = 0);
  /// Loads the image of Stream as FileFormat into entry idx, as SetImageFromFile does.
  bool SetImageFromStream(int idx, TStream* Stream, TIOFileType FileFormat);
  /// The text of the last load failure of SetImageFromFile/SetImageFromStream or of a
  /// background load (ThreadPoolSize).
  const std::string& LastLoadError() const { return fLastLoadError; }

  // --- entry properties: an index out of range reads the default and ignores writes ---
  /// Number of entries.
  int ImageCount() const { return fPWMBitmap->Count(); }
  /// Number of entries shown (not filtered out) at the last layout.
  int FilteredCount() const { return fFilteredCount; }
  /// The entry's file name (may end in "::" and a frame number). Setting it forgets the image
  /// number and marks a "::" name for loading on demand; no repaint.
  ///@{
  std::string ImageFileName(int idx) const;
  void SetImageFileName(int idx, const std::string& Value);
  ///@}
  /// The entry's caption above the picture (empty: the default text). Setting it lays out.
  ///@{
  std::string ImageTopText(int idx) const;
  void SetImageTopText(int idx, const std::string& Value);
  ///@}
  /// The entry's caption below the picture (empty: the default text). Setting it lays out.
  ///@{
  std::string ImageBottomText(int idx) const;
  void SetImageBottomText(int idx, const std::string& Value);
  ///@}
  /// The entry's information caption (empty: the default text). Setting it lays out.
  ///@{
  std::string ImageInfoText(int idx) const;
  void SetImageInfoText(int idx, const std::string& Value);
  ///@}
  /// A number free for the application; -1 out of range.
  ///@{
  int ImageTag(int idx) const;
  void SetImageTag(int idx, int Value);
  ///@}
  /// A pointer free for the application (not owned); nullptr out of range.
  ///@{
  void* ImageUserPointer(int idx) const;
  void SetImageUserPointer(int idx, void* Value);
  ///@}
  /// The application's image number, passed to OnImageIDRequest to load the pixels on demand;
  /// -1 none or out of range. Setting it clears the file name (except a portable-device path).
  ///@{
  int ImageID(int idx) const;
  void SetImageID(int idx, int Value);
  ///@}
  /// Background colour of the entry's cell; 0 out of range. Setting it repaints the cell.
  ///@{
  TColor ImageBackground(int idx) const;
  void SetImageBackground(int idx, TColor Value);
  ///@}
  /// Size of the stored pixels (0 without).
  ///@{
  int ImageWidth(int idx) const;
  int ImageHeight(int idx) const;
  ///@}
  /// Size of the image before it was reduced: the recorded size, else the stored (or cached)
  /// size.
  ///@{
  int ImageOriginalWidth(int idx) const;
  void SetImageOriginalWidth(int idx, int Value);
  int ImageOriginalHeight(int idx) const;
  void SetImageOriginalHeight(int idx, int Value);
  ///@}
  /// Whether the filter hid the entry at the last layout.
  bool ImageFiltered(int idx) const;
  /// The entry record itself, to read (nullptr out of range); entries change through the
  /// strip's setters.
  const TPWImageInfo* ImageInfo(int idx) const { return fPWMBitmap->ImageInfo(idx); }

  // --- removing entries ---
  /// Removes entry idx (OnDestroyImage first); the selection stays on the entry it was on, or
  /// moves to the entry taking the removed one's place. Lays out, then OnChanged and
  /// OnSelectionChanged. Raises EPWException "Unsupported operation for virtual multi-bitmap"
  /// for a virtual list.
  void DeleteImage(int idx);
  /// Removes every selected entry as DeleteImage does, with one layout and one notification.
  void DeleteSelectedImages();
  /// Removes every entry (OnDestroyImage for each), replaces the stores by empty ones (their
  /// temporary files go at once), drops the icon cache and lays out. Background loads still
  /// running are told to stop and what they bring back is dropped; Clear does not wait for them.
  void Clear();

  // --- stores ---
  /// Releases the entry's display-cache thumbnail.
  void ClearImageCache(int idx);
  /// Releases every display-cache thumbnail.
  void ClearAllImageCache();
  /// The entry list (owned).
  TPWMultiBitmap* PWMBitmap() const { return fPWMBitmap.get(); }
  /// The store "ICACHE" of the ready-to-draw pictures (owned; replaced by Clear).
  TPWVirtualImageList* CacheList() const;
  /// How pixels are kept; default pwtNormal. pwtFastThumb also turns the picture and icon
  /// caches on.
  ///@{
  TPWStoreType StoreType() const { return fStoreType; }
  void SetStoreType(TPWStoreType Value);
  ///@}
  /// The filter of the reduced copies kept by pwtThumb; default rfFastLinear.
  ///@{
  TResampleFilter ThumbnailResampleFilter() const { return fThumbnailResampleFilter; }
  void SetThumbnailResampleFilter(TResampleFilter Value) { fThumbnailResampleFilter = Value; }
  ///@}
  /// Mapping budget of both stores (images kept in memory at a time); default 100.
  ///@{
  int ImageCacheSize() const { return fPWMBitmap->ImageCacheSize(); }
  void SetImageCacheSize(int Value);
  ///@}
  /// Whether the stores keep their images in temporary files (else in memory). Changing it
  /// clears the strip.
  ///@{
  bool ImageCacheUseDisk() const { return fPWMBitmap->ImageCacheUseDisk(); }
  void SetImageCacheUseDisk(bool Value);
  ///@}
  /// Grows the pixel store at once for ImageCount images of Width x Height at Bitcount bits, so
  /// that filling the strip does not grow it repeatedly.
  void PrepareSpaceFor(int Width, int Height, int Bitcount, int ImageCount);

  // --- entry events ---
  TPWImageIdxEvent OnCreateImage;   ///< an entry was inserted, before it is filled
  TPWImageIdxEvent OnImageAdded;    ///< an inserted entry was filled
  TPWImageIdxEvent OnDestroyImage;  ///< an entry is about to be removed
  TNotifyEvent OnChanged;           ///< the entries changed (insertion, removal, Clear)
  TPWChangedExEvent OnChangedEx;    ///< a structural change of the list, with its operation
  TPWImageIdxEvent OnImageLoaded;   ///< an entry's pixels were loaded from a file or a stream

  // ============================ selection (pw_mview_select.cpp) ===========================
  /// The selected entry (-1: none). Setting it (-1 deselects; out of range or filtered out is
  /// ignored) lays out, brings the entry into view with SelectedImageAlwaysVisible and raises
  /// OnSelectionChanged.
  ///@{
  int SelectedImage() const;
  void SetSelectedImage(int Value) { SetSelectedImageEx(Value, false, true); }
  ///@}
  /// Selects idx (-1: none) and makes it the range anchor. InvalidateOnly repaints the old and
  /// new cells instead of laying out; Notify raises OnSelectionChanged. Nothing while an
  /// animation plays or for an index out of range.
  void SetSelectedImageEx(int idx, bool InvalidateOnly, bool Notify);
  /// Makes idx the selected entry (added to, or with MultiSelecting toggled in, the
  /// multi-selection) without layout or OnSelectionChanged; Invalidate repaints its cell.
  /// Raises OnImageSelect (and OnImageDeselect) during user actions only.
  void InternalSelect(int idx, bool Invalidate);
  /// Empties the selection without layout or OnSelectionChanged (OnImageDeselect for each entry
  /// during user actions); Invalidate repaints the cells.
  void InternalDeselectAll(bool Invalidate);
  /// Removes Index from the selection (-1: everything), lays out and raises OnSelectionChanged.
  void Deselect(int Index);
  /// Deselect(idx) for idx >= 0.
  void UnselectImage(int idx);
  /// Selects idx as well (added to the multi-selection when it is enabled), lays out and raises
  /// OnSelectionChanged; not a user action. Nothing for a filtered-out or selected entry.
  void SelectImage(int idx);
  /// Deselects idx when it is selected, else selects it.
  void ToggleSelectImage(int idx);
  /// Whether idx is the selected entry or in the multi-selection.
  bool IsSelected(int idx) const;
  /// Selects every shown entry (only with EnableMultiSelect) and raises OnSelectionChanged.
  void SelectAll();
  /// Groups selections: between the two calls, selecting lays out nothing; EndSelectImages lays
  /// out and raises OnSelectionChanged once.
  ///@{
  void BeginSelectImages();
  void EndSelectImages();
  ///@}
  /// Number of entries in the multi-selection.
  int MultiSelectedImagesCount() const;
  /// Entry i of the multi-selection; raises std::out_of_range for i out of range.
  int MultiSelectedImages(int i) const;
  /// Selecting adds to the multi-selection (as with Ctrl) instead of replacing it.
  ///@{
  bool MultiSelecting() const;
  void SetMultiSelecting(bool Value);
  ///@}
  /// Several entries may be selected at once; default false. Switching it off empties the
  /// multi-selection.
  ///@{
  bool EnableMultiSelect() const;
  void SetEnableMultiSelect(bool Value);
  ///@}
  /// The options of multiple selection (a set of TPWMultiSelectionOption); default none.
  ///@{
  TPWMultiSelectionOptions MultiSelectionOptions() const;
  void SetMultiSelectionOptions(TPWMultiSelectionOptions Value);
  ///@}
  /// A click selects only when it hits the cell itself, not the spacing around it.
  ///@{
  bool CheckThumbBoundsOnSelect() const;
  void SetCheckThumbBoundsOnSelect(bool Value);
  ///@}
  /// The view follows the selected entry into sight; default true.
  ///@{
  bool SelectedImageAlwaysVisible() const;
  void SetSelectedImageAlwaysVisible(bool Value);
  ///@}
  /// Selected cells are drawn with the selection frame and colours; default true.
  ///@{
  bool VisibleSelection() const;
  void SetVisibleSelection(bool Value);
  ///@}
  /// The selection is not drawn while the control has no focus; default false.
  ///@{
  bool HideSelectionOnDefocus() const;
  void SetHideSelectionOnDefocus(bool Value);
  ///@}
  /// Width in pixels of the selected cells' frame (negative: the normal frame width); default 1.
  ///@{
  int SelectionWidth() const;
  void SetSelectionWidth(int Value);
  ///@}
  /// Colour of the selection frame.
  ///@{
  TColor SelectionColor() const;
  void SetSelectionColor(TColor Value);
  ///@}
  /// The range-selection anchor (Shift+click, Shift+keys).
  int ShiftStartIdx() const;
  /// The pixels of the selected entry lent by the store (nullptr without selection or pixels);
  /// given back when the selection changes.
  TPWBitmap* PWBitmap() override;

  /// The entry reached by Steps shown entries from Start in Direction (+1/-1), stopping at the
  /// ends (Start itself, clamped, when no step is possible); Steps 0: Start when it is shown,
  /// else the nearest shown entry. -1 without entries.
  int StepIndex(int Start, int Direction, int Steps) const;
  /// Hit test: the shown entry of the grid slot under (x, y), in client coordinates (view
  /// coordinates without ClientCoords), or -1. CheckBounds: only inside the cell itself. In
  /// single display mode, the selected entry.
  int ImageAtPosEx(int x, int y, bool ClientCoords, bool CheckBounds) const;
  /// ImageAtPosEx in client coordinates.
  int ImageAtPos(int x, int y, bool checkBounds) const {
    return ImageAtPosEx(x, y, true, checkBounds);
  }
  /// ImageAtPosEx, then OnImageAtPos, which may change the result.
  int DoImageAtPos(int x, int y, bool ClientCoords, bool CheckBounds);
  /// The entry shown in the grid slot (row, col), counting only shown entries; past the last
  /// one, the slot number itself.
  int ImageAtGridPos(int row, int col) const;

  // --- scroll position ---
  /// Horizontal scroll position: the view coordinate at the client area's left edge.
  ///@{
  int ViewX() const override;
  void SetViewX(int Value) override { SetViewXY(Value, PW_VIEWXY_UNCHANGED); }
  ///@}
  /// Vertical scroll position: the view coordinate at the client area's top edge.
  ///@{
  int ViewY() const override;
  void SetViewY(int Value) override { SetViewXY(PW_VIEWXY_UNCHANGED, Value); }
  ///@}
  /// Scrolls to (x, y) (PW_VIEWXY_UNCHANGED keeps a coordinate), clamped to the laid-out area,
  /// moves the scroll bars and repaints. OnViewChanging sees each given coordinate first.
  /// Nothing moves without a parent.
  void SetViewXY(int x, int y);
  /// Scrolls the least needed to show the selected entry's cell (to the start for the first row
  /// or column). Nothing while locked, without a parent or while multi-selecting.
  void EnsureSelectedVisible();
  /// Scrolls so that the selected entry's cell is in the middle of the client area.
  void CenterSelected();
  /// Selects the first, previous, next or last shown entry (asking OnSelectionChanging, which
  /// may refuse: -1) and brings it into view; returns it (-1 without entries). In single display
  /// mode only returns it.
  int Seek(TPWIOSeekDestination Destination);
  /// Runs a scroll command on the horizontal or vertical axis as a user action; when the view
  /// moved, raises OnViewChange and OnAfterEvent(pwaeScroll) and returns true.
  ///@{
  bool DoHScroll(TPWScrollCommand Command, int Pos);
  bool DoVScroll(TPWScrollCommand Command, int Pos);
  ///@}

  // --- selection events ---
  TPWImageIdxEvent OnImageSelect;                 ///< the user selected an entry
  TPWImageIdxEvent OnImageDeselect;               ///< the user deselected an entry
  TPWSelectionChangingEvent OnSelectionChanging;  ///< the selection is about to move; may refuse
  TNotifyEvent OnSelectionChanged;                ///< the selection changed (by the user or by code)
  TPWImageAtPosEvent OnImageAtPos;                ///< a hit test's result, which the handler may change
  TPWAfterEventEvent OnAfterEvent;                ///< an input event or a scroll was handled

  // ============================= layout (pw_mview_layout.cpp) =============================
  // Cell geometry, the layout pass and the update request (pw_mview_layout.cpp). Entry positions
  // are recomputed only by UpdateEx; between a change and the next UpdateEx they are stale.

  /// Size (width, height) of the image area, the cell or the outer cell. CheckSoftShadow: the
  /// image area less the soft-shadow margin.
  TPoint ThumbSizeInfo(TPWThumbSizeType Data, bool CheckSoftShadow) const;
  /// Columns and rows of the grid: the fixed column count, every shown entry for GridWidth 0,
  /// else as many columns as the client area holds (at least 1 with entries); 1 for the columns
  /// style or a derived thumbnail width.
  ///@{
  int CalcGridWidth() const;
  int CalcGridHeight() const;
  ///@}
  /// The update request: lays out, sets up the scroll bars, repositions the selection and
  /// invalidates the control. Does nothing while locked, updating, loading, destroying or
  /// without a window. UpdateCache drops every display-cache picture first.
  void UpdateEx(bool UpdateCache, bool RepositionSelection);
  /// Lays out again with a fresh display cache: UpdateEx(true, false).
  void Update() override { UpdateEx(true, false); }
  /// Blocks UpdateEx until the matching UnlockUpdate (the calls are counted).
  void LockUpdate() override;
  /// Ends one LockUpdate or LockPaint; at 0 lays out with UpdateEx(true,
  /// SelectedImageAlwaysVisible). Returns the count left.
  ///@{
  int UnlockUpdate() override;  // at 0: UpdateEx(true, SelectedImageAlwaysVisible)
  int UnlockPaint() override;   // at 0: UpdateEx(true, SelectedImageAlwaysVisible)
  ///@}
  /// The look of the demo program's strip in one update: flat style, a light soft shadow
  /// (bSoftShadow), light or dark colours, wider borders and text margins; a non-zero size sets
  /// ThumbWidth and ThumbHeight, bAutoGridWidth makes the column count automatic.
  void SetModernStyling(bool bAutoGridWidth, int iThumbWidth, int iThumbHeight, bool bSoftShadow,
                        bool DarkColors);
  /// Sets ThumbWidth and ThumbHeight; with SetImageSize the values are the wanted image area.
  void SetThumbnailSize(int Width, int Height, bool SetImageSize);
  /// The zoom of the cells in percent; default 100. 0 and values that are no number are ignored,
  /// a negative value is a wanted thumbnail height in pixels; capped at MaxZoom. Setting it
  /// scales the view position, drops the cached pictures and lays out.
  ///@{
  double Zoom() const override;
  void SetZoom(double Value) override;
  ///@}

  // --- derived geometry ---
  /// The scale factor S: the control's DPI / 96 with AutoScale, else 1.
  double ScaleFactor() const;
  /// The gaps around the image area (left, top, right, bottom), resolved, with the caption rows.
  TRect ResolvedGaps() const;
  // NOTE: TextBlockWidth() is the property (-1 automatic); the block in use is this one.
  /// The text block of the wide styles in use (0 for the other styles).
  int TextBlockWidthInUse() const;
  /// Height of a caption row (0: none); measured once the window exists.
  int CaptionHeight(TPWMTextPos Pos) const;

  // --- geometry properties ---
  /// Width of a cell's thumbnail at zoom 100 before scaling; default 100. 0 or less: derived from the
  /// control's width and GridWidth. Setting it drops the cached pictures and lays out.
  ///@{
  int ThumbWidth() const;
  void SetThumbWidth(int Value);
  ///@}
  /// Height of a cell's thumbnail at zoom 100 before scaling; default 100. 0 or less: three quarters
  /// of the width. Setting it drops the cached pictures and lays out.
  ///@{
  int ThumbHeight() const;
  void SetThumbHeight(int Value);
  ///@}
  /// Horizontal space between cells, and the margin without an outer margin; default 4.
  ///@{
  int HorizBorder() const;
  void SetHorizBorder(int Value);
  ///@}
  /// Vertical space between cells, and the margin without an outer margin; default 4.
  ///@{
  int VertBorder() const;
  void SetVertBorder(int Value);
  ///@}
  /// The gaps between a cell's edges and its image area (left, upper, right, bottom; default 0, 0,
  /// -1, 0). A negative gap takes the first gap of its own that is not negative. Setting one lays out.
  ///@{
  int LeftGap() const;
  void SetLeftGap(int Value);
  int UpperGap() const;
  void SetUpperGap(int Value);
  int RightGap() const;
  void SetRightGap(int Value);
  int BottomGap() const;
  void SetBottomGap(int Value);
  ///@}
  /// The mean of LeftGap and RightGap; setting it writes both.
  ///@{
  int SideGap() const;
  void SetSideGap(int Value);  // writes LeftGap and RightGap
  ///@}
  /// Space in pixels around the captions (negative values are stored as 0); default 0. Setting it
  /// measures the caption rows again and lays out.
  ///@{
  int TextMargin() const;
  void SetTextMargin(int Value);  // negative values are stored as 0
  ///@}
  /// Width of the text block beside the picture in the wide styles (-1: automatic); default -1.
  ///@{
  int TextBlockWidth() const;
  void SetTextBlockWidth(int Value);
  ///@}
  /// The number of columns: -1 automatic, 0 one row with every entry, n > 0 fixed columns;
  /// default -1. Setting it lays out.
  ///@{
  int GridWidth() const;
  void SetGridWidth(int Value);
  ///@}
  /// The column setting in use: GridWidth, or the column count when zoom or scaling differ
  /// from 100 %.
  int CurrentGridWidth() const;
  /// The number of columns of the last layout.
  int DisplayedGridWidth() const;
  /// Draw the captions; default true. Setting it lays out.
  ///@{
  bool ShowText() const;
  void SetShowText(bool Value);
  ///@}
  /// Options of the thumbnails' look and layout (a set of TPWMThumbnailOptionEx); default
  /// pwtxDefaultOptions. Setting it lays out when an option of the layout changed.
  ///@{
  TPWMThumbnailOptionsEx ThumbnailOptionsEx() const;
  void SetThumbnailOptionsEx(TPWMThumbnailOptionsEx Value);
  ///@}
  /// The look of the cells; default pwmsFlat. Setting it lays out.
  ///@{
  TPWMStyle Style() const;
  void SetStyle(TPWMStyle Value);
  ///@}
  /// Grid or single display; default mdGrid. Setting it lays out.
  ///@{
  TPWMDisplayMode DisplayMode() const;
  void SetDisplayMode(TPWMDisplayMode Value);
  ///@}
  /// Right-to-left reading order: the columns run from the right; default false.
  ///@{
  bool RightToLeftReading() const;
  void SetRightToLeftReading(bool Value);
  ///@}
  /// The soft shadow settings of the thumbnails (owned; changes take effect at the next layout).
  ///@{
  TPWVSoftShadow* SoftShadow();
  const TPWVSoftShadow* SoftShadow() const;
  ///@}
  /// The caption fonts (copies of the screen's icon font at 96 DPI; owned).
  ///@{
  TFont* CaptionFont(TPWMTextPos Pos);
  const TFont* CaptionFont(TPWMTextPos Pos) const;
  TFont* TopTextFont();
  TFont* BottomTextFont();
  TFont* InfoTextFont();
  ///@}
  /// The caption kind shown when an entry has no text of its own; default pwdtNone. Setting it
  /// measures the caption row again and lays out.
  ///@{
  TPWMDefaultText DefaultText(TPWMTextPos Pos) const;
  void SetDefaultText(TPWMTextPos Pos, TPWMDefaultText Value);
  TPWMDefaultText DefaultTopText() const;
  void SetDefaultTopText(TPWMDefaultText Value) { SetDefaultText(pwmtpTop, Value); }
  TPWMDefaultText DefaultBottomText() const;
  void SetDefaultBottomText(TPWMDefaultText Value) { SetDefaultText(pwmtpBottom, Value); }
  TPWMDefaultText DefaultInfoText() const;
  void SetDefaultInfoText(TPWMDefaultText Value) { SetDefaultText(pwmtpInfo, Value); }
  ///@}
  /// Asked for each entry in the layout pass; assigning it makes the filter active.
  TPWFilterEvent OnFilter;

  // --- per-entry geometry and visibility ---
  /// The cell position of entry idx in view coordinates at the last layout (0 out of range).
  ///@{
  int ImageX(int idx) const;
  int ImageY(int idx) const;
  ///@}
  /// The grid row and column of entry idx at the last layout (-1 filtered out or out of range).
  ///@{
  int ImageRow(int idx) const;
  int ImageCol(int idx) const;
  ///@}
  /// The largest scroll positions: the laid-out size less the client size (at least 0).
  ///@{
  int MaximumViewX() const;
  int MaximumViewY() const;
  ///@}
  /// The size of the laid-out area in view coordinates.
  ///@{
  int VirtualWidth() const;
  int VirtualHeight() const;
  ///@}
  /// Whether the entry's cell (client coordinates) meets R; raises EPWException "Index out of
  /// bounds (idx)" out of range.
  bool IsVisibleInRect(int idx, const TRect& R) const;
  /// Whether the entry's cell meets the control; raises as IsVisibleInRect.
  bool IsVisible(int idx) const;
  /// 0 not visible (filtered out, out of range), 1 partly, 2 entirely inside the client area.
  int GetImageVisibility(int idx) const;
  /// A caption text was set on an entry: the caption row at Pos is in use from now on.
  void CaptionTextSet(TPWMTextPos Pos);

  // ============================== paint (pw_mview_paint.cpp) ==============================
  // Painting through the back buffer and the display cache (pw_mview_paint.cpp).

  /// How file icons are enlarged to the cell (pictures: pwtxStretchSmallImages).
  enum TPWMIconSize : uint8_t {
    pwicNoStretch,   ///< icons keep their own size
    pwicStretchHD,   ///< icons of at least 33x33 are enlarged
    pwicStretchAll,  ///< every icon is enlarged
  };
  /// Loading options of the strip (a set: bit n = 1 << ordinal).
  enum TPWIOOptionEx : uint8_t {
    pwixRemoveCorrupted = 1 << 0,  ///< an entry whose pixels cannot be obtained is removed
  };
  /// A set of TPWIOOptionEx bits.
  using TPWIOOptionsEx = uint8_t;
  /// How the wallpaper is drawn: once at the top left (pwwsNormal), stretched over the client
  /// area (pwwsStretch) or tiled (pwwsTile).
  enum TPWWallpaperStyle : uint8_t { pwwsNormal, pwwsStretch, pwwsTile };

  /// Draws the strip through the back buffer onto DestCanvas; only the cells that meet PaintRect
  /// are drawn again. Nothing while paint is locked, without a window or with an empty client area.
  void PaintToCanvas(TWindowCanvas* DestCanvas, const TRect& PaintRect);
  /// Draws the whole strip into any platform bitmap (sized by the caller; nothing when empty).
  void PaintTo(TBitmap* DestBitmap);
  /// Draws background and every cell meeting PaintRect into DestBitmap (client coordinates);
  /// nothing for an empty bitmap.
  void PaintToEx(TBitmap* DestBitmap, const TRect& PaintRect);
  /// Invalidates the entry's cell grown by the selection frame.
  void InvalidateImage(int idx);
  /// Drops the entry's cached picture and repaints only its cell.
  void UpdateImage(int idx);
  /// Drops the cached file-type icons.
  void ClearIconCache();
  /// Keep the fitted pictures in the display cache so that repaints need not resample; default
  /// true.
  ///@{
  bool EnableImageCaching() const;
  void SetEnableImageCaching(bool Value);
  ///@}
  /// Keep the file-type icons by extension and size; default true.
  ///@{
  bool EnableIconCache() const;
  void SetEnableIconCache(bool Value);
  ///@}
  /// Hover state, kept by the mouse handlers: the entry under the mouse (-1 none) and the
  /// reference point of hover tracking (X = -1: unset).
  ///@{
  int HoverIdx() const;
  void SetHoverIdx(int Value);
  TPoint HoverLastPos() const;
  void SetHoverLastPos(TPoint Value);

  // --- cell colours and frames (each setter repaints) ---
  /// Background of the cells (clNone: the control's background); default clNone.
  ///@{
  TColor ThumbnailsBackground() const;
  void SetThumbnailsBackground(TColor Value);
  ///@}
  /// Background of the selected cells.
  ///@{
  TColor ThumbnailsBackgroundSelected() const;
  void SetThumbnailsBackgroundSelected(TColor Value);
  ///@}
  /// Background of the cell under the mouse (clNone: no hover highlight).
  ///@{
  TColor ThumbnailsBackgroundHover() const;
  void SetThumbnailsBackgroundHover(TColor Value);
  ///@}
  /// Style of the cells' background; default pwbsSolid.
  ///@{
  TPWBackgroundStyle ThumbnailsBackgroundStyle() const;
  void SetThumbnailsBackgroundStyle(TPWBackgroundStyle Value);
  ///@}
  /// Fill the cells with their background; default true.
  ///@{
  bool FillThumbnail() const;
  void SetFillThumbnail(bool Value);
  ///@}
  /// Width in pixels of the cells' frame (0: none); default 1.
  ///@{
  int ThumbnailsBorderWidth() const;
  void SetThumbnailsBorderWidth(int Value);
  ///@}
  /// Colour of the cells' frame; default clBtnFace.
  ///@{
  TColor ThumbnailsBorderColor() const;
  void SetThumbnailsBorderColor(TColor Value);
  ///@}
  /// Draw the cells' frame with rounded corners; default true.
  ///@{
  bool ThumbnailsBorderCurved() const;
  void SetThumbnailsBorderCurved(bool Value);
  ///@}
  /// Draw a frame around the picture inside the cell; default false.
  ///@{
  bool ThumbnailsInternalBorder() const;
  void SetThumbnailsInternalBorder(bool Value);
  ///@}
  /// Colour of the frame around the picture; default clBlack.
  ///@{
  TColor ThumbnailsInternalBorderColor() const;
  void SetThumbnailsInternalBorderColor(TColor Value);
  ///@}

  // --- pictures ---
  /// The filter that fits pictures to their cells; default rfFastLinear. Setting it drops every
  /// cached picture and icon and lays out again.
  ///@{
  TResampleFilter ThumbnailDisplayFilter() const;
  void SetThumbnailDisplayFilter(TResampleFilter Value);
  ///@}
  /// How much of a picture may be cut off to fill its area, in percent (clamped to 0 ... 100);
  /// default 0. Setting it drops the cached pictures and lays out.
  ///@{
  int ThumbnailClipping() const;
  void SetThumbnailClipping(int Value);
  ///@}
  /// Corner radius of the pictures in pixels (0: square; negative values are stored as 0).
  /// Setting it drops the cached pictures and lays out.
  ///@{
  int ThumbsRounded() const;
  void SetThumbsRounded(int Value);
  ///@}
  /// Draw pictures with their alpha channel blended; default true.
  ///@{
  bool EnableAlphaChannel() const;
  void SetEnableAlphaChannel(bool Value);
  ///@}
  /// How file icons are enlarged; default pwicStretchHD. Setting it drops the cached pictures.
  ///@{
  TPWMIconSize IconSize() const;
  void SetIconSize(TPWMIconSize Value);
  ///@}
  /// Loading options (a set of TPWIOOptionEx); default none.
  ///@{
  TPWIOOptionsEx IOOptionsEx() const;
  void SetIOOptionsEx(TPWIOOptionsEx Value);
  ///@}
  /// The view's wallpaper, drawn over the background (nullptr: none; the view keeps a copy, an
  /// empty bitmap removes it).
  ///@{
  TPWBitmap* Wallpaper() const;
  void SetWallpaper(TPWBitmap* Value);
  ///@}
  /// How the wallpaper is drawn; default pwwsNormal.
  ///@{
  TPWWallpaperStyle WallpaperStyle() const;
  void SetWallpaperStyle(TPWWallpaperStyle Value);
  ///@}

  // --- captions ---
  /// Brush style behind the captions; default bsClear.
  ///@{
  TBrushStyle TextBackgroundStyle() const;
  void SetTextBackgroundStyle(TBrushStyle Value);
  ///@}
  /// Colour behind the captions when their style is not bsClear; default clBtnFace.
  ///@{
  TColor TextBackgroundColor() const;
  void SetTextBackgroundColor(TColor Value);
  ///@}
  /// Which end of a long caption is shortened; default pwmtsLeft.
  ///@{
  TPWMTextTruncSide TextTruncSide() const;
  void SetTextTruncSide(TPWMTextTruncSide Value);
  ///@}
  /// Colour of the captions of selected cells (clNone: the font's own); default clNone.
  ///@{
  TColor SelectedFontColor() const;
  void SetSelectedFontColor(TColor Value);
  ///@}
  /// The rectangles of the captions drawn last (for the caption editor).
  ///@{
  TRect TopTextRect() const;
  TRect BottomTextRect() const;
  TRect InfoTextRect() const;
  ///@}

  // --- painting policy ---
  /// Repaint only the invalid part of the client area; default true.
  ///@{
  bool OptimizePainting() const;
  void SetOptimizePainting(bool Value);
  ///@}
  /// Entries this far before the first or after the last visible one keep their pixels; the
  /// pixels of entries further away that can be loaded again are released. Negative: none are
  /// released. Default 15.
  ///@{
  int MaintainInvisibleImages() const;
  void SetMaintainInvisibleImages(int Value);
  ///@}
  /// Entries beyond the visible ones whose pixels are kept, when larger than
  /// MaintainInvisibleImages (negative values are stored as 0); default 0.
  ///@{
  int LookAhead() const;
  void SetLookAhead(int Value);
  ///@}
  /// Loads at once in the background, at most; default 0. Above 0, an entry with a file name,
  /// OnDemand and no pixels is not loaded while it is painted (the selected entry excepted) but
  /// queued, and loaded on the library's pool: the visible entries first, in their order, then
  /// up to LookAhead entries after them. Each result is stored on the user-interface thread, a
  /// few per turn of the event loop, and only its cell is repainted; what a paint no longer
  /// shows nor looks ahead to is dropped from the queue unloaded. A file that cannot be read
  /// keeps its placeholder (LastLoadError says why) and is not tried again until its name
  /// changes; with pwixRemoveCorrupted its entry is removed. A strip without a window loads as
  /// with 0. Setting 0 drops every waiting load.
  ///@{
  int ThreadPoolSize() const;
  void SetThreadPoolSize(int Value);
  ///@}
  /// The shared thumbnail cache the background loads go through (not owned, nullptr: none, the
  /// default): each load asks it for the picture at the cell's picture area in device pixels,
  /// and writes what it had to decode. The cache must outlive the strip or be unset first.
  ///@{
  TPWThumbnailCache* ThumbnailCache() const;
  void SetThumbnailCache(TPWThumbnailCache* Value);
  ///@}
  /// Whether every visible entry had pixels at the last paint.
  bool AllDisplayed() const;
  /// Display pictures made (fitted and resampled) since construction; cached repaints add none.
  int64_t DisplayPicturesMade() const;
  /// Why the last paint failed: a fault while painting (an event handler's included) never
  /// reaches the message loop, so its text is kept here. Empty while no paint failed; kept
  /// until the next failure.
  const std::string& LastPaintError() const;

  // --- painting events ---
  TPWDrawCanvasEvent OnDrawCanvas;                 ///< after a paint, to draw over the whole client area
  TNotifyEvent OnPaint;                            ///< after a paint
  TNotifyEvent OnAllDisplayed;                     ///< a paint drew every visible entry with its pixels
  TPWImageDrawEvent OnBeforeImageDraw;             ///< before a cell is drawn
  TPWBeforeImageDrawExEvent OnBeforeImageDrawEx;   ///< before a cell is drawn; may move it (no frame is drawn then)
  TPWGetColorsEvent OnGetColors;                   ///< asks for a cell's colours
  TPWImageOutEvent OnImageOut;                     ///< may change the copy a cell's picture is made from
  TPWGetTextEvent OnGetText;                       ///< asks for a caption's text
  TPWGetTextExEvent OnGetTextEx;                   ///< asks for a caption's text and look
  TPWImageDrawEvent OnImageDraw;                   ///< after a cell's picture and captions are drawn
  TPWImageDraw2Event OnImageDraw2;                 ///< as OnImageDraw, with the picture's rectangle
  TPWDrawProgressEvent OnDrawProgress;             ///< progress of a paint of several cells
  TPWImageIDRequestEvent OnImageIDRequest;         ///< asks for the pixels of an entry with an image number

  // ============================== input (pw_mview_input.cpp) ==============================
  // Mouse, keyboard, wheel, scroll-bar and focus handlers (pw_mview_input.cpp). Every press,
  // release, move, key press and wheel turn is a user action while it runs; press, release and
  // key handlers end with OnAfterEvent, also when an exception passes.

  /// Selects the entry under the client point (X, Y); Ctrl or Shift add to a multi-selection.
  /// Raises OnSelectionChanged; nothing when no entry is there.
  void SelectAtPos(int X, int Y, TShiftState Shift);
  /// Moves the selection from the keyboard (asking OnSelectionChanging) and scrolls it into
  /// view; AnchorIdx >= 0 selects the range from the anchor. False when nothing was done (no
  /// entry in that direction, or the change was refused).
  ///@{
  bool SelectSeek(TPWSeek pos) { return SelectSeekEx(pos, -1); }
  bool SelectSeekEx(TPWSeek pos, int AnchorIdx);
  ///@}
  /// Letter navigation: the next entry whose file name begins with C (case-insensitive).
  /// False when there is none.
  bool SelectSeek(char C);
  /// The zoom preset after (ZoomIn) or before Z: 1, 5, 10, 25, 33, 50, 75, 100, 150, then steps
  /// of 100 up to 500 and of 250 beyond.
  static double ZoomStep(bool ZoomIn, double Z);

  /// What the mouse may do (a set of TPWMMouseInteractItem); default mmiSelect.
  ///@{
  TPWMMouseInteract MouseInteract() const;
  void SetMouseInteract(TPWMMouseInteract Value);
  ///@}
  /// What the keyboard may do (a set of TPWMKeyInteractItem); default mkiMoveSelected and
  /// mkiMiscellaneous.
  ///@{
  TPWMKeyInteract KeyInteract() const;
  void SetKeyInteract(TPWMKeyInteract Value);
  ///@}
  /// True: captions cannot be renamed in place; default false.
  ///@{
  bool ReadOnly() const;
  void SetReadOnly(bool Value);
  ///@}
  /// The control's hint follows the file name of the entry under the pointer; default false.
  ///@{
  bool ShowThumbnailHint() const;
  void SetShowThumbnailHint(bool Value);
  ///@}

  /// Before a wheel zoom applies; the handler may change the new zoom.
  ///@{
  TPWZoomEvent OnZoomIn;
  TPWZoomEvent OnZoomOut;
  ///@}
  /// A key press matched a shortcut of the settings' table; Allow false cancels that shortcut.
  TPWKeyboardShortcutEvent OnKeyboardShortcut;

  // --- handlers of the platform's input ---
  /// A mouse press: takes the focus, notes the press point for dragging and selects as
  /// MouseInteract and MultiSelectionOptions say; then OnAfterEvent(pwaeMouseDown).
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  /// A mouse release: selects when the press left it to the release, scrolls by the drag with
  /// mmiScroll, and after a second click on the only selected entry may open the caption
  /// editor; then OnAfterEvent(pwaeMouseUp).
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  /// A mouse move: drag scrolling with mmiScroll, hover tracking and the thumbnail hint.
  void MouseMove(TShiftState Shift, int X, int Y) override;
  /// The pointer left the control: the hover highlight goes.
  void MouseLeave() override;
  /// A double click: no caption editor opens for it.
  void DblClick() override;
  /// A key press: the rename, zoom and select-all shortcuts, the navigation keys (moving the
  /// selection or scrolling, as KeyInteract says) and letter navigation; then
  /// OnAfterEvent(pwaeKeyDown).
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  /// A key release: OnAfterEvent(pwaeKeyUp) (twice for a navigation key).
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  /// The focus came or went: repaints with HideSelectionOnDefocus.
  ///@{
  void DoEnter() override;
  void DoExit() override;
  ///@}
  /// A scroll-bar message: the matching scroll command (thumb tracking only when the scroll
  /// bar's Tracking is set).
  void WMScroll(TScrollBarKind Kind, int Code, int Pos) override;
  /// The caption editor's timer: opens the editor when no double click came meanwhile.
  void WMTimer(int Id) override;
  /// The eight navigation keys reach KeyDown instead of moving the focus.
  bool WantsSpecialKey(int VirtualKey) const override;

  // --- platform ---
  /// The strip's private messages (layout, then input), else the view's own handling.
  void WMMessage(int Msg, intptr_t WParam, intptr_t LParam) override;
  /// IPWMultiBitmapOwner: the list reports a structural change.
  void MultiBitmapChanged() override;

private:
  /// Events that report user changes fire only inside input handlers, never while destroying.
  bool UserEventsAllowed() const { return fUserAction && !fDestroying; }
  /// Whether the strip is being destroyed.
  bool Destroying() const { return fDestroying; }
  // --- entry list internals (pw_mview.cpp) ---
  /// The added notifications closing an insertion.
  void AddedNotifications(int Idx);
  /// The changed notifications: OnChanged, a pending OnChangedEx, and with WithSelection the
  /// selection notification.
  void ChangedNotifications(bool WithSelection);
  /// Removes one entry; Clearing: the whole list is being cleared (no reselection).
  void DeleteImageNU(int idx, bool Clearing);
  /// The reduced copy kept by pwtThumb (nullptr when no copy is needed).
  std::unique_ptr<TPWBitmap> MakeReducedCopy(TPWBaseBitmap* Source);
  /// The recorded original size, else the stored (or cached) size.
  TPoint OriginalSize(int idx) const;
  /// Inserts an entry at Idx, has Fill store its pixels, then raises the added notifications.
  int InsertFilled(int Idx, const std::function<void(int)>& Fill);
  /// Loads through a fresh I/O component and stores the result in entry idx.
  bool LoadIntoEntry(int idx, const std::function<bool(TPixwellIO&)>& Load);

  /// The entry idx to change (nullptr out of range), for the strip and its parts. The painting
  /// notes the index: whatever changes an entry goes through here, so the next paint looks at
  /// it again when it releases far entries.
  TPWImageInfo* Entry(int idx) const;

  // --- entry list state ---
  /// Entry list state.
  ///@{
  std::unique_ptr<TPWMultiBitmap> fPWMBitmap;
  TPWStoreType fStoreType = pwtNormal;
  TResampleFilter fThumbnailResampleFilter = rfFastLinear;
  int fFilteredCount = 0;
  std::string fLastLoadError;
  std::string fLastStoreError;  ///< see LastStoreError
  bool fDestroying = false;
  bool fPlaying = false;
  ///@}

  // The state of each concern lives in a private part of its own (pw_mview_*_internal.h).
  // The parts reach the strip through the one list in pw_mview_part_internal.h.
  friend class TPWMViewPart;
  friend class TPWMViewNoUserActionScope;
  std::unique_ptr<TPWMViewLayout> fLayout;
  std::unique_ptr<TPWMViewPaint> fPaint;
  std::unique_ptr<TPWMViewSelection> fSel;
  std::unique_ptr<TPWMViewInput> fInput;
  std::unique_ptr<TPWMViewLoader> fLoader;

protected:
  /// The size message (lays out, or after a DPI change waits for the window to settle); the
  /// window was created; the form's loading ended (both lay out).
  ///@{
  void Resize() override;
  void CreateWnd() override;
  void Loaded() override;
  ///@}
  /// The platform's paint hook: draws the invalid part of the client area (all of it without
  /// OptimizePainting) through PaintToCanvas, then OnDrawCanvas, OnPaint and
  /// OnAfterEvent(pwaePaint). Exceptions are swallowed, their reason kept as LastPaintError.
  void Paint() override;
  /// One wheel step with the wheel parameters in use (MouseWheelParamsAlt with Ctrl when it has
  /// an action): scrolls (an eighth of a cell per unit, or Value pixels), zooms (after OnZoomIn
  /// or OnZoomOut) or moves the selection. False for the other actions.
  bool MouseWheelHandling(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  /// The in-place caption editor for entry idx at caption row Pos. The editor is not part of
  /// this library build: the view asks for it only when a caption shows a file name.
  virtual void ShowCaptionEditor(int idx, TPWMTextPos Pos) {}
};

// ---------------------------------------------------------------------------------------------
// TPixwellMView: the thumbnail strip component
// ---------------------------------------------------------------------------------------------
/// The thumbnail strip component: TPWCustomMView as applications place it on a form.
class TPixwellMView : public TPWCustomMView {
public:
  /// An empty strip owned by AOwner.
  explicit TPixwellMView(TComponent* AOwner);
  /// Frees the strip, its entries and its stores.
  ~TPixwellMView() override;
};
