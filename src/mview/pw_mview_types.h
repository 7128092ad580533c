/// \file
/// The enumerations, option sets, settings and event types of the thumbnail strip
/// (pw_mview.h), kept apart so that a caller that only names them need not see the class.
#pragma once

#include <cstdint>
#include <functional>

#include "bitmap/pw_bitmap.h"
#include "mview/pw_multibitmap.h"
#include "platform/pw_types.h"
#include "view/pw_view.h"

// ---------------------------------------------------------------------------------------------
// Enumerations and option sets (sets are bit masks: bit n = 1 << ordinal)
// ---------------------------------------------------------------------------------------------
/// How the strip keeps the pixels of its entries (StoreType).
enum TPWStoreType : uint8_t {
  pwtNormal,     ///< keep every image at the size given
  pwtThumb,      ///< reduce images to the thumbnail size when stored
  pwtFastThumb,  ///< keep full images but draw from cached thumbnails
};

/// Whether InsertImageEx selects the new entry.
enum TPWMSelectMode : uint8_t {
  imsNever,   ///< never
  imsAuto,  ///< select the new entry only when nothing is selected
  imsAlways,  ///< always
};

/// Options of multiple selection (MultiSelectionOptions, a set of these bits).
enum TPWMultiSelectionOption : uint16_t {
  pwmoRegion = 1 << 0,                   ///< region selection: a press past the last cell hits the last entry (no region is dragged out)
  pwmoSelectOnMouseUp = 1 << 1,          ///< selecting waits for the button's release
  pwmoLeaveOneSelected = 1 << 2,         ///< keep one entry selected (new entries selected when none is)
  pwmoRegionOnShift = 1 << 3,            ///< Shift starts a region selection (stored only)
  pwmoOptimizeForDragging = 1 << 4,      ///< a press on a selected entry keeps the selection; the release selects it alone
  pwmoSelectOnRightClick = 1 << 5,       ///< a right click selects too
  pwmoForceCTRLKey = 1 << 6,             ///< clicks act as if Ctrl were held
  pwmoHideSelectionRect = 1 << 7,        ///< no rubber band while a region is dragged (stored only)
  pwmoDontSortMultiSelection = 1 << 8,   ///< the selection keeps the order of selecting (stored only)
  pwmoPreventRectSelection = 1 << 9,     ///< no region selection at all (stored only)
  pwmoDontSelectOnAdd = 1 << 10,         ///< new entries are not selected
};
/// A set of TPWMultiSelectionOption bits.
using TPWMultiSelectionOptions = uint16_t;

/// Options of the thumbnails' look and layout (ThumbnailOptionsEx, a set of these bits).
enum TPWMThumbnailOptionEx : uint16_t {
  pwtxCenterThumbnailColumn = 1 << 0,        ///< centre the grid's columns in the client area
  pwtxShowIconForUnknownFormat = 1 << 1,     ///< the built-in icon for a missing picture is the "unknown" one
  pwtxShowIconWhileLoading = 1 << 2,         ///< draw the file's type icon while the entry has no picture
  pwtxShowShadowForIcons = 1 << 3,           ///< the soft shadow also under file icons
  pwtxShowShadowForFolders = 1 << 4,         ///< the soft shadow also under folder icons
  pwtxEnableInternalIcons = 1 << 5,          ///< draw the built-in icons for entries without picture
  pwtxStretchSmallImages = 1 << 6,           ///< enlarge pictures smaller than the image area
  pwtxOnlyShowIcons = 1 << 7,                ///< draw file-type icons instead of pictures (stored only)
  pwtxFillWithImgBackground = 1 << 8,        ///< fill the cell with the entry's background
  pwtxDrawTextFullWidth = 1 << 9,            ///< caption backgrounds span the whole cell width
  pwtxAutoPadThumbnailColumns = 1 << 10,     ///< spread the spare width between the columns
  pwtxCenterSingleFrame = 1 << 11,           ///< centre the entry in single display mode (stored only)
  pwtxShowPreviewWhileDragging = 1 << 12,    ///< show a preview of the dragged entries (stored only)
  pwtxShowInsertPointWhileDragging = 1 << 13, ///< show where dragged entries would be inserted (stored only)
};
/// A set of TPWMThumbnailOptionEx bits.
using TPWMThumbnailOptionsEx = uint16_t;
/// The default options: ShowIconForUnknownFormat, ShowIconWhileLoading, EnableInternalIcons,
/// StretchSmallImages, AutoPadThumbnailColumns, CenterSingleFrame, ShowPreviewWhileDragging.
constexpr TPWMThumbnailOptionsEx pwtxDefaultOptions = 7270;

/// What OnAfterEvent reports as just handled.
enum TPWAfterEvent : uint8_t {
  pwaeMouseDown,  ///< a mouse button press
  pwaeMouseUp,    ///< a mouse button release
  pwaeKeyDown,    ///< a key press
  pwaeKeyUp,      ///< a key release
  pwaePaint,      ///< a paint
  pwaeScroll,     ///< a scroll command that moved the view
};

/// A scroll command of one axis (DoHScroll, DoVScroll).
enum TPWScrollCommand : uint8_t {
  pwscPosition,   ///< to the position Pos
  pwscBottom,     ///< to the end
  pwscTop,        ///< to the start
  pwscLineDown,   ///< one line (an outer cell, or the scroll bar's line step) forward
  pwscLineUp,     ///< one line back
  pwscPageDown,   ///< one page (the client size, or the scroll bar's page step) forward
  pwscPageUp,     ///< one page back
  pwscEndScroll,  ///< the end of a scroll: no move
};

/// Where Seek moves the selection: to the first shown entry, the shown entry before or after
/// the selected one, or the last shown entry.
enum TPWIOSeekDestination : uint8_t { pwioSeekFirst, pwioSeekPrior, pwioSeekNext, pwioSeekLast };

// Layout
/// Which size ThumbSizeInfo returns.
enum TPWThumbSizeType : uint8_t {
  itsImage,  ///< the image area inside a cell
  itsCell,   ///< the cell
  itsOuter,  ///< the cell plus the spacing to the next cell
};
/// The look of the cells (Style): flat cells, large flat cells, flat cells with a text block
/// beside the picture, columns with a text block, or file names.
enum TPWMStyle : uint8_t { pwmsFlat, pwmsLargeFlat, pwmsFlatAndWide, pwmsColumns, pwmsFilenames };
/// Whether the strip shows the grid of entries (mdGrid) or only the selected entry, filling the
/// client area (mdSingle).
enum TPWMDisplayMode : uint8_t { mdGrid, mdSingle };
/// A caption row of a cell: above the picture, below it, or the information row.
enum TPWMTextPos : uint8_t { pwmtpTop, pwmtpBottom, pwmtpInfo };
/// The caption kind shown when an entry has no text of its own.
enum TPWMDefaultText : uint8_t {
  pwdtNone,           ///< no caption
  pwdtFilename,       ///< the file name
  pwdtFilenameNoExt,  ///< the file name without its extension
  pwdtFilePath,       ///< the folder of the file
  pwdtImageSize,      ///< the image's width x height
  pwdtFileSize,       ///< the file's size
  pwdtCreateDate,     ///< the file's creation date
  pwdtEditDate,       ///< the file's change date
};
/// Which end of a caption too long for its row is replaced by an ellipsis: the start
/// (pwmtsLeft) or the end (pwmtsRight).
enum TPWMTextTruncSide : uint8_t { pwmtsLeft, pwmtsRight };

// Input
/// What the mouse may do in the strip (MouseInteract, a set of these bits): dragging scrolls the
/// view (mmiScroll), clicking and dragging select (mmiSelect).
enum TPWMMouseInteractItem : uint8_t { mmiScroll = 1 << 0, mmiSelect = 1 << 1 };
/// A set of TPWMMouseInteractItem bits.
using TPWMMouseInteract = uint8_t;
/// What the keyboard may do in the strip (KeyInteract, a set of these bits).
enum TPWMKeyInteractItem : uint8_t {
  mkiMoveSelected = 1 << 0,      ///< the navigation keys move the selection; the select-all shortcut
  mkiLetterNavigation = 1 << 1,  ///< a letter selects the next entry whose file name begins with it
  mkiScrollView = 1 << 2,        ///< the navigation keys scroll the view
  mkiMiscellaneous = 1 << 3,     ///< the zoom shortcuts
};
/// A set of TPWMKeyInteractItem bits.
using TPWMKeyInteract = uint8_t;
/// A keyboard move of the selection (SelectSeek).
enum TPWSeek : uint8_t {
  iskLeft,     ///< one column left
  iskRight,    ///< one column right
  iskUp,       ///< one row up
  iskDown,     ///< one row down
  iskFirst,    ///< the first entry
  iskLast,     ///< the last entry
  iskPagDown,  ///< one page down
  iskPagUp,    ///< one page up
  iskPrior,    ///< the previous entry
  iskNext,     ///< the next entry
};

/// The soft shadow settings of the thumbnails (offsets are stored as doubles, read rounded).
class TPWVSoftShadow {
public:
  bool Enabled = false;       ///< thumbnails are drawn with a shadow
  double Radius = 3.0;        ///< blur radius of the shadow in pixels
  int Intensity = 100;        ///< opacity of the shadow in percent
  TRGB ShadowColor{0, 0, 0};  ///< colour of the shadow
  /// Horizontal offset of the shadow in pixels (rounded to even); default 3.
  ///@{
  int OffsetX() const;
  void SetOffsetX(int Value) { fOffsetX = Value; }
  ///@}
  /// Vertical offset of the shadow in pixels (rounded to even); default 3.
  ///@{
  int OffsetY() const;
  void SetOffsetY(int Value) { fOffsetY = Value; }
  ///@}

private:
  double fOffsetX = 3;
  double fOffsetY = 3;
};

// ---------------------------------------------------------------------------------------------
// Events (Sender first)
// ---------------------------------------------------------------------------------------------
/// An event about entry idx.
using TPWImageIdxEvent = std::function<void(TObject* Sender, int idx)>;
/// A structural change of the entry list: the operation, the entry it concerns and its second
/// index (ParamEx, -1 when none).
using TPWChangedExEvent =
    std::function<void(TObject* Sender, TPWUpdateParamsOp Operation, int Index, int ParamEx)>;
/// The selection is about to move to NewIndex; setting Allow to false cancels it.
using TPWSelectionChangingEvent = std::function<void(TObject* Sender, int NewIndex, bool& Allow)>;
/// A hit test found idx at (x, y); the handler may change idx.
using TPWImageAtPosEvent = std::function<void(TObject* Sender, int& idx, int x, int y)>;
/// An input event or a scroll has been handled.
using TPWAfterEventEvent = std::function<void(TObject* Sender, TPWAfterEvent Event)>;

// Private messages of the strip.
constexpr int PW_MVIEW_MSG_OPENEDITOR = 8035;  ///< open the caption editor after a click
constexpr int PW_MVIEW_MSG_DPICHANGED = 8036;  ///< lay out again once the DPI change settled

/// Coordinates meaning "leave this coordinate unchanged" in SetViewXY.
constexpr int PW_VIEWXY_UNCHANGED = -99887766;

// Events of the layout, painting and input.
/// Whether an entry is shown: Show starts true; false hides the entry (it takes no cell).
using TPWFilterEvent = std::function<void(TObject* Sender, int idx, bool& Show)>;
/// A cell of entry idx at (Left, Top) in client coordinates is drawn on Canvas.
using TPWImageDrawEvent =
    std::function<void(TObject* Sender, int idx, int Left, int Top, TCanvas* Canvas)>;
/// As TPWImageDrawEvent, with the rectangle the picture was drawn in.
using TPWImageDraw2Event = std::function<void(TObject* Sender, int idx, int Left, int Top,
                                              const TRect& ImageRect, TCanvas* Canvas)>;
/// Before a cell is drawn into Dest: the handler may move or resize the cell (ThumbRect).
using TPWBeforeImageDrawExEvent = std::function<void(TObject* Sender, int idx, int Left, int Top,
                                                     TBitmap* Dest, TRect& ThumbRect)>;
/// Asks for the colours of entry Idx's cell: the handler may change the background, its
/// style, the frame colour and the frame width.
using TPWGetColorsEvent = std::function<void(
    TObject* Sender, int Idx, bool IsSelected, bool IsHover, TColor& BackgroundColor,
    TPWBackgroundStyle& BackgroundStyle, TColor& BorderColor, int& BorderWidth)>;
/// OutBitmap is the view's private copy of the stored pixels: the handler may change it
/// (size included); the stored pixels stay as they are.
using TPWImageOutEvent = std::function<void(TObject* Sender, int idx, TPWBitmap* OutBitmap)>;
/// Asks for the caption of entry Index at Position: the handler may change Text.
using TPWGetTextEvent =
    std::function<void(TObject* Sender, int Index, TPWMTextPos Position, std::string& Text)>;
/// As TPWGetTextEvent, with the caption's font, background and truncation side to change too.
using TPWGetTextExEvent = std::function<void(
    TObject* Sender, int Index, TPWMTextPos Position, std::string& Text, TFont* Font,
    TBrushStyle& BackgroundStyle, TColor& BackgroundColor, TPWMTextTruncSide& TruncSide)>;
/// Painting progress: per percent of the cells drawn, idx the cell being drawn.
using TPWDrawProgressEvent = std::function<void(TObject* Sender, int per, int idx)>;
/// Asks the application for the pixels of image ID: the handler fills Bitmap (empty: none).
using TPWImageIDRequestEvent = std::function<void(TObject* Sender, int ID, TPWBitmap* Bitmap)>;
/// A key press matched the settings' shortcut Shortcut; setting Allow to false cancels it.
using TPWKeyboardShortcutEvent =
    std::function<void(TObject* Sender, TShortCut Shortcut, bool& Allow)>;
