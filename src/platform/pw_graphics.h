/// \file
/// Platform graphics: fonts, pens, brushes, the platform bitmap (a device-independent section
/// with per-row access and a colour table) and its canvas, plus the anti-aliased painter that
/// backs the library's smoothing canvas. No Qt types appear here; the Qt side lives in the .cpp
/// files (and in pw_graphics_qt.h, which only src/platform may include).
///
/// The canvas draws aliased and pixel-exact with the windowing system's conventions:
///  - LineTo/Polyline draw every point of a segment except its last one;
///  - Rectangle/Ellipse/RoundRect(X1, Y1, X2, Y2) cover columns X1 .. X2-1 and rows Y1 .. Y2-1
///    (with a clear pen the filled area shrinks by one column and one row);
///  - FillRect fills [Left, Right) x [Top, Bottom) with the brush.
/// A canvas may be drawn on from any thread as long as one thread at a time uses it; text needs
/// the application object (PWEnsureGuiApplication, called by every text operation).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pw_types.h"

/// Creates the platform application object once, on the calling thread, when none exists (offscreen
/// when the process has no display). Fonts and text metrics need it.
void PWEnsureGuiApplication();

/// Raised by the platform graphics for requests it cannot carry out (unsupported pixel format,
/// absurd bitmap size, out of memory).
class EInvalidGraphic : public Exception {
public:
  using Exception::Exception;
};
/// Raised when a bitmap of the asked size or format cannot be had ("Out of system resources").
class EOutOfResources : public EInvalidGraphic {
public:
  using EInvalidGraphic::EInvalidGraphic;
};

// ---------------------------------------------------------------------------------------------
// Drawing tools
// ---------------------------------------------------------------------------------------------

/// Font style bits: bold, italic, underlined, struck out.
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;  ///< set of TFontStyle bits

/// A font description: family, height, style, colour and escapement. It is a plain value;
/// nothing is created until a canvas or painter draws or measures text with it.
class TFont {
public:
  /// The default UI font, 12 pixels high (-12), 96 pixels per inch, in clWindowText.
  TFont();
  /// Name "Segoe UI" (and the other classic UI font names) stand for the platform's default UI
  /// font family.
  ///@{
  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value) { fName = Value; }
  ///@}
  /// Height in pixels: negative = character (em) height, positive = cell height (ascent+descent).
  /// 0 means 12 pixels.
  ///@{
  int Height() const { return fHeight; }
  void SetHeight(int Value) { fHeight = Value; }
  ///@}
  /// Size in points at PixelsPerInch (96): Size = -Height * 72 / PixelsPerInch.
  /// SetSize sets Height (rounded to whole pixels).
  ///@{
  int Size() const;
  void SetSize(int Points);
  ///@}
  /// Resolution that converts Size to Height (96 by default; a value <= 0 sets 96).
  ///@{
  int PixelsPerInch() const { return fPixelsPerInch; }
  void SetPixelsPerInch(int Value) { fPixelsPerInch = Value > 0 ? Value : 96; }
  ///@}
  /// The TFontStyle bits.
  ///@{
  TFontStyles Style() const { return fStyle; }
  void SetStyle(TFontStyles Value) { fStyle = Value; }
  ///@}
  /// Text colour.
  ///@{
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; }
  ///@}
  /// Escapement in tenths of a degree, counter-clockwise.
  ///@{
  int Orientation() const { return fOrientation; }
  void SetOrientation(int Value) { fOrientation = Value; }
  ///@}
  /// Copies every attribute of Source.
  void Assign(const TFont& Source) { *this = Source; }
  /// Attribute-wise equality.
  bool operator==(const TFont&) const = default;

private:
  std::string fName = "Segoe UI";
  int fHeight = -12;
  int fPixelsPerInch = 96;
  TFontStyles fStyle = 0;
  TColor fColor = clWindowText;
  int fOrientation = 0;
};

/// Line style of a pen.
enum TPenStyle : uint8_t {
  psSolid,        ///< continuous line
  psDash,         ///< dashes
  psDot,          ///< dots
  psDashDot,      ///< dash, dot
  psDashDotDot,   ///< dash, dot, dot
  psClear,        ///< no line
  psInsideFrame,  ///< continuous, kept inside the shape's rectangle when wide
  psUserStyle,    ///< user pattern (drawn continuous)
  psAlternate,    ///< every other pixel
};

/// Binary raster operations of a pen, in the platform's order.
enum TPenMode : uint8_t {
  pmBlack,        ///< black
  pmWhite,        ///< white
  pmNop,          ///< the screen unchanged
  pmNot,          ///< the inverse of the screen
  pmCopy,         ///< the pen colour
  pmNotCopy,      ///< the inverse of the pen colour
  pmMergePenNot,  ///< pen or inverse of screen
  pmMaskPenNot,   ///< pen and inverse of screen
  pmMergeNotPen,  ///< inverse of pen or screen
  pmMaskNotPen,   ///< inverse of pen and screen
  pmMerge,        ///< pen or screen
  pmNotMerge,     ///< inverse of (pen or screen)
  pmMask,         ///< pen and screen
  pmNotMask,      ///< inverse of (pen and screen)
  pmXor,          ///< pen xor screen
  pmNotXor,       ///< inverse of (pen xor screen)
};

/// The pen a canvas draws lines and outlines with (a plain value, by default black, 1 pixel,
/// psSolid, pmCopy). A clNone colour draws nothing.
class TPen {
public:
  /// Line colour.
  ///@{
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; }
  ///@}
  /// Line width in pixels (a negative value sets 0, which draws as 1).
  ///@{
  int Width() const { return fWidth; }
  void SetWidth(int Value) { fWidth = Value < 0 ? 0 : Value; }
  ///@}
  /// Line style.
  ///@{
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle Value) { fStyle = Value; }
  ///@}
  /// How the pen's pixels combine with the pixels already there.
  ///@{
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode Value) { fMode = Value; }
  ///@}
  /// Copies every attribute of Source.
  void Assign(const TPen& Source) { *this = Source; }
  /// Attribute-wise equality.
  bool operator==(const TPen&) const = default;

private:
  TColor fColor = clBlack;
  int fWidth = 1;
  TPenStyle fStyle = psSolid;
  TPenMode fMode = pmCopy;
};

/// Fill pattern of a brush (hatches are 8 x 8 pixel patterns in the brush colour).
enum TBrushStyle : uint8_t {
  bsSolid,       ///< plain fill
  bsClear,       ///< no fill
  bsHorizontal,  ///< horizontal lines
  bsVertical,    ///< vertical lines
  bsFDiagonal,   ///< forward diagonals
  bsBDiagonal,   ///< backward diagonals
  bsCross,       ///< horizontal and vertical lines
  bsDiagCross,   ///< both diagonals
};

/// The brush a canvas fills shapes and text backgrounds with (a plain value, by default solid
/// white). A clNone colour fills nothing.
class TBrush {
public:
  /// Fill colour.
  ///@{
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; }
  ///@}
  /// Fill pattern.
  ///@{
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle Value) { fStyle = Value; }
  ///@}
  /// Copies every attribute of Source.
  void Assign(const TBrush& Source) { *this = Source; }
  /// Attribute-wise equality.
  bool operator==(const TBrush&) const = default;

private:
  TColor fColor = clWhite;
  TBrushStyle fStyle = bsSolid;
};

/// World transform: x' = eM11*x + eM21*y + eDx, y' = eM12*x + eM22*y + eDy.
/// The identity by default.
struct TXForm {
  /// The matrix entries and the translation.
  ///@{
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
  ///@}
  /// Entry-wise equality.
  bool operator==(const TXForm&) const = default;
};

constexpr int GM_COMPATIBLE = 1;  ///< graphics mode without world transform (the default)
constexpr int GM_ADVANCED = 2;    ///< graphics mode that applies the world transform

// Stretch modes of StretchDraw/CopyRect (kept with the canvas state; the canvas's block copies
// take the nearest pixel in every mode).
constexpr int BLACKONWHITE = 1;  ///< keep dark pixels when shrinking (the default)
constexpr int WHITEONBLACK = 2;  ///< keep light pixels when shrinking
constexpr int COLORONCOLOR = 3;  ///< drop pixels when shrinking
constexpr int HALFTONE = 4;      ///< average pixels when shrinking

/// Colour table entry of 1- and 8-bit bitmaps.
struct TRGBQuad {
  /// Blue, green and red components; rgbReserved is 0.
  ///@{
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  ///@}
  /// Entry-wise equality.
  bool operator==(const TRGBQuad&) const = default;
};

/// Storage format of a TBitmap.
enum TPixelFormat : uint8_t {
  pfDevice,  ///< the display's format (32 bits, no alpha)
  pf1bit,    ///< 1 bit, two-entry colour table
  pf4bit,    ///< not supported
  pf8bit,    ///< 8 bits, 256-entry colour table
  pf15bit,   ///< 5-5-5 bits in a 16-bit word
  pf16bit,   ///< 5-6-5 bits in a 16-bit word
  pf24bit,   ///< bytes blue, green, red
  pf32bit,   ///< bytes blue, green, red, alpha
  pfCustom,  ///< not supported
};

/// Kind of bitmap: a device-independent section (bmDIB) or a device bitmap in the display's
/// format (bmDDB, pixel format pfDevice).
enum TBitmapHandleType : uint8_t { bmDIB, bmDDB };

/// Horizontal text alignment: (X, Y) is the left end (taLeftJustify, taJustify), the right end
/// (taRightJustify) or the middle (taCenter) of the text.
enum TTextAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter, taJustify };

class TBitmap;
struct TCanvasImpl;

// ---------------------------------------------------------------------------------------------
// TCanvas: aliased drawing on a platform bitmap (or, without one, text measuring only).
// ---------------------------------------------------------------------------------------------
/// Aliased, pixel-exact drawing on a TBitmap with a pen, a brush and a font, through an optional
/// world transform (see this file's drawing conventions). Drawing outside the bitmap is
/// clipped; a canvas without a bitmap only measures text. Any thread may draw as long as one
/// thread at a time uses the canvas (Lock serialises them); text needs the application object,
/// which every text call creates when none exists.
class TCanvas : public TObject {
public:
  /// A canvas with no bitmap measures text and ignores drawing.
  explicit TCanvas(TBitmap* Target = nullptr);
  /// Frees the canvas (not its bitmap).
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  /// The pen of lines and outlines (owned by the canvas).
  TPen* Pen() { return &fPen; }
  /// The brush of fills and text backgrounds (owned by the canvas).
  TBrush* Brush() { return &fBrush; }
  /// The font of text (owned by the canvas).
  TFont* Font() { return &fFont; }
  /// The bitmap drawn on; nullptr for a measuring canvas.
  TBitmap* Bitmap() const { return fTarget; }

  // --- lines and shapes ---
  /// The pen position, where LineTo starts (moved by MoveTo, LineTo and TextOut).
  ///@{
  TPoint PenPos() const { return fPenPos; }
  void SetPenPos(TPoint Value) { fPenPos = Value; }
  ///@}
  /// Moves the pen position to (X, Y) without drawing.
  void MoveTo(int X, int Y);
  /// Draws a line with the pen from the pen position to (X, Y) (that last point excluded) and
  /// moves the pen position there.
  void LineTo(int X, int Y);
  /// Draws connected lines through the Count points (the final point excluded); fewer than two
  /// points draw nothing. The pen position does not move.
  ///@{
  void Polyline(const TPoint* Points, int Count);
  void Polyline(const std::vector<TPoint>& Points) { Polyline(Points.data(), (int)Points.size()); }
  ///@}
  /// Fills the closed figure through the points with the brush (even-odd rule) and outlines it
  /// with the pen; fewer than two points draw nothing.
  ///@{
  void Polygon(const TPoint* Points, int Count);
  void Polygon(const std::vector<TPoint>& Points) { Polygon(Points.data(), (int)Points.size()); }
  ///@}
  /// Fills the rectangle with the brush and frames it with the pen (corners in either order).
  ///@{
  void Rectangle(int X1, int Y1, int X2, int Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  ///@}
  /// A rectangle with rounded corners: X3 x Y3 is the size of the corner ellipse (at most the
  /// rectangle's).
  void RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3);
  /// Fills the ellipse inside the box with the brush and outlines it with the pen.
  ///@{
  void Ellipse(int X1, int Y1, int X2, int Y2);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  ///@}
  /// Fills [Left, Right) x [Top, Bottom) with the brush (copy mode; no pen).
  void FillRect(const TRect& R);
  /// One-pixel frame in the brush colour around R (columns Left and Right-1, rows Top, Bottom-1).
  void FrameRect(const TRect& R);

  // --- text (top-left of the text cell at X, Y; opaque background with a solid brush) ---
  /// Draws Text with the font (turned by its Orientation) and moves the pen position to the
  /// end of the text.
  void TextOut(int X, int Y, const std::string& Text);
  /// Text clipped to R.
  void TextRect(const TRect& R, int X, int Y, const std::string& Text);
  /// Advance width of Text in pixels with the font.
  int TextWidth(const std::string& Text);
  /// Cell height (ascent + descent) of the font in pixels.
  int TextHeight(const std::string& Text);
  /// TextWidth and TextHeight together.
  TSize TextExtent(const std::string& Text);
  /// The font's average character width in pixels.
  int AverageCharWidth();

  // --- pixels and blocks ---
  /// Colour of the pixel at (X, Y), through the world transform: clNone outside the bitmap
  /// (writes there are ignored).
  ///@{
  TColor Pixels(int X, int Y);
  void SetPixels(int X, int Y, TColor Value);
  ///@}
  /// Copies Graphic with its top-left corner at (X, Y). Nothing for an empty Graphic or the
  /// canvas's own bitmap.
  void Draw(int X, int Y, TBitmap* Graphic);
  /// Copies Graphic scaled into Dest (nearest pixel). Nothing for an empty Graphic or the
  /// canvas's own bitmap.
  void StretchDraw(const TRect& Dest, TBitmap* Graphic);
  /// Copies SourceRect of Source's bitmap scaled into Dest (nearest pixel); Source may be this
  /// canvas (overlapping rectangles are read from a copy). Nothing when Source has no bitmap.
  void CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect);

  // --- state ---
  /// Stretch mode (BLACKONWHITE by default), saved with the state.
  ///@{
  int StretchBltMode() const { return fStretchMode; }
  void SetStretchBltMode(int Value) { fStretchMode = Value; }
  ///@}
  /// GM_COMPATIBLE (the default) or GM_ADVANCED; any other value sets GM_COMPATIBLE.
  ///@{
  int GraphicsMode() const { return fGraphicsMode; }
  void SetGraphicsMode(int Value);  ///< GM_COMPATIBLE resets the world transform
  ///@}
  /// Only in GM_ADVANCED (returns false otherwise, as the platform does).
  bool SetWorldTransform(const TXForm& Value);
  /// The world transform that maps drawing coordinates to bitmap pixels.
  TXForm WorldTransform() const { return fTransform; }
  /// Sets the identity transform (in either mode).
  void ResetWorldTransform() { fTransform = TXForm{}; }
  /// Saves pen, brush, font, pen position, modes and transform; RestoreState(id) returns to the
  /// state saved under id (and drops it and every later one). Ids start at 1; 0 means failure.
  /// RestoreState returns false for an id not saved (or already dropped).
  ///@{
  int SaveState();
  bool RestoreState(int Id);
  ///@}

  /// Serialises drawing on this canvas across threads (the platform's canvas lock). Re-entrant;
  /// every Lock needs its Unlock.
  void Lock() { fLock.lock(); }
  /// Releases one Lock of the calling thread.
  void Unlock() { fLock.unlock(); }


private:
  friend struct TCanvasImpl;
  struct TSaved {
    TPen Pen;
    TBrush Brush;
    TFont Font;
    TPoint PenPos;
    int StretchMode;
    int GraphicsMode;
    TXForm Transform;
  };
  TBitmap* fTarget;
  TPen fPen;
  TBrush fBrush;
  TFont fFont;
  TPoint fPenPos;
  int fStretchMode = BLACKONWHITE;
  int fGraphicsMode = GM_COMPATIBLE;
  TXForm fTransform;
  std::vector<TSaved> fSaved;
  std::recursive_mutex fLock;
};

/// A canvas without a bitmap for measuring text on the calling thread (one per thread).
TCanvas* ScreenMeasureCanvas();

// ---------------------------------------------------------------------------------------------
// TBitmap: the platform bitmap. Rows are top-down: ScanLine(0) is the top row. Row length is
// ((Width * bits + 31) / 32) * 4 bytes; 24-bit pixels are bytes blue, green, red; 32-bit pixels
// blue, green, red, alpha; 1-bit pixels most significant bit first.
// ---------------------------------------------------------------------------------------------
struct TBitmapImpl;

/// The platform bitmap: a device-independent section of Width x Height pixels in one
/// TPixelFormat, with per-row access (ScanLine), a colour table for 1- and 8-bit pixels and a
/// canvas. A bitmap is not locked: one thread at a time may use it (its canvas included).
class TBitmap : public TObject {
public:
  /// An empty (0 x 0) bitmap in pfDevice (bmDDB).
  TBitmap();
  /// Frees the pixels and the canvas.
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  /// Deep copy of pixels, format, colour table and handle type.
  void Assign(TBitmap* Source);

  /// Size in pixels.
  ///@{
  int Width() const;
  int Height() const;
  ///@}
  /// Resizing keeps the overlapping top-left pixels and the colour table; new pixels are 0.
  /// Raises EOutOfResources when the size cannot be had.
  /// Negative sizes count as 0; a side of 0 frees the pixels.
  ///@{
  void SetWidth(int Value);
  void SetHeight(int Value);
  void SetSize(int W, int H);
  ///@}
  /// True when Width or Height is 0.
  bool Empty() const { return Width() == 0 || Height() == 0; }

  /// Storage format of the pixels (pfDevice for a new bitmap).
  TPixelFormat PixelFormat() const;
  /// Converts the pixels (colour tables: black/white for 1 bit, gray ramp for a new 8-bit image).
  /// pf4bit and pfCustom raise EInvalidGraphic ("Unsupported pixel format"); a conversion
  /// without memory raises EOutOfResources. pfDevice makes the bitmap bmDDB, the others bmDIB.
  void SetPixelFormat(TPixelFormat Value);
  /// bmDDB sets pfDevice; bmDIB turns a pfDevice bitmap into pf32bit.
  ///@{
  TBitmapHandleType HandleType() const;
  void SetHandleType(TBitmapHandleType Value);
  ///@}
  int BitsPerPixel() const;  ///< of the current storage (pfDevice: 32)
  /// Bytes of one row: ((Width * BitsPerPixel + 31) / 32) * 4.
  int64_t BytesPerLine() const;

  /// Top-down row pointer; valid until the bitmap is resized or reformatted. Raises
  /// EInvalidGraphic for a row outside the image.
  uint8_t* ScanLine(int Row);

  /// Colour table of 1- and 8-bit bitmaps (empty for the others).
  /// SetColorTable keeps the table's size (2 or 256 entries: longer tables are cut, shorter
  /// ones filled with black) and leaves the pixel values as they are; other formats ignore it.
  ///@{
  std::vector<TRGBQuad> ColorTable() const;
  void SetColorTable(const std::vector<TRGBQuad>& Table);
  ///@}
  /// Entry-wise access as the platform's DIB colour-table calls; return the entries handled
  /// (0 for a start outside the table or a count <= 0).
  ///@{
  int GetDIBColorTable(int Start, int Count, TRGBQuad* Entries) const;
  int SetDIBColorTable(int Start, int Count, const TRGBQuad* Entries);
  ///@}

  /// The bitmap's own canvas, created on first use and owned by the bitmap.
  TCanvas* Canvas();

  /// Platform internals (pw_graphics_qt.h).
  ///@{
  TBitmapImpl* Impl() { return fImpl.get(); }
  const TBitmapImpl* Impl() const { return fImpl.get(); }
  ///@}

private:
  std::unique_ptr<TBitmapImpl> fImpl;
  std::unique_ptr<TCanvas> fCanvas;
};

// ---------------------------------------------------------------------------------------------
// Anti-aliased painter (the 2-D graphics library behind the smoothing canvas). Coordinates are
// floating point with integer values at pixel centres; the canvas's world transform applies.
// Each call paints the bitmap as it is at that moment (1- and 8-bit bitmaps through a colour copy
// mapped back through their colour table), so the painter survives resizes of its bitmap.
// ---------------------------------------------------------------------------------------------
/// Dash pattern of a painter pen: solid, dashes, dots, dash-dot, dash-dot-dot.
enum TGPDashStyle : uint8_t { gdsSolid, gdsDash, gdsDot, gdsDashDot, gdsDashDotDot };
/// How a painter pen joins segments: mitred, bevelled or rounded corners.
enum TGPLineJoin : uint8_t { gljMiter, gljBevel, gljRound };
/// How a painter pen ends a line: flat at the end point, squared beyond it, or rounded.
enum TGPLineCap : uint8_t { glcFlat, glcSquare, glcRound };
/// Hatch pattern of a painter brush.
enum TGPHatchStyle : uint8_t {
  ghsHorizontal,        ///< horizontal lines
  ghsVertical,          ///< vertical lines
  ghsForwardDiagonal,   ///< forward diagonals
  ghsBackwardDiagonal,  ///< backward diagonals
  ghsCross,             ///< horizontal and vertical lines
  ghsDiagonalCross,     ///< both diagonals
};
/// Fill rule of a path: even-odd (gfmAlternate) or non-zero winding (gfmWinding).
enum TGPFillMode : uint8_t { gfmAlternate, gfmWinding };

/// Colours of the painter are 0xAARRGGBB.
using TGPColor = uint32_t;
/// The painter colour with alpha a and components r, g and b.
inline TGPColor MakeGPColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

/// Pen of the painter (a plain value).
struct TGPPen {
  TGPColor Color = 0xFF000000;   ///< line colour
  float Width = 1;               ///< line width in pixels
  TGPDashStyle Dash = gdsSolid;  ///< dash pattern
  TGPLineJoin Join = gljMiter;   ///< corner shape
  TGPLineCap StartCap = glcFlat;  ///< cap of both line ends
  TGPLineCap EndCap = glcFlat;    ///< not used: the start cap applies to both ends
};

/// What a painter brush fills with: a colour, a hatch, or a linear gradient.
enum TGPBrushKind : uint8_t { gbkSolid, gbkHatch, gbkLinearGradient };
/// Brush of the painter (a plain value).
struct TGPBrush {
  TGPBrushKind Kind = gbkSolid;     ///< colour, hatch or gradient
  TGPColor Color = 0xFF000000;      ///< solid colour, hatch fore colour, gradient start
  TGPColor BackColor = 0x00000000;  ///< hatch back colour, gradient end
  TGPHatchStyle Hatch = ghsHorizontal;  ///< hatch pattern
  /// Gradient points: Color at (X1, Y1), BackColor at (X2, Y2).
  ///@{
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  ///@}
};

/// A closed figure made of elliptic arcs and lines (bounding box, start angle and sweep in
/// degrees, clockwise as on screen with y down).
struct TGPPathElement {
  /// Whether the element is an arc or a line.
  ///@{
  enum Kind : uint8_t { Arc, Line } Type = Arc;
  ///@}
  /// Arc: bounding box; Line: from (X, Y) to (W, H).
  ///@{
  float X = 0, Y = 0, W = 0, H = 0;
  ///@}
  /// Arc: start angle and sweep in degrees.
  ///@{
  float StartAngle = 0, SweepAngle = 0;
  ///@}
};
/// A closed figure for FillPath and DrawPath: its elements in order, joined by straight lines.
struct TGPPath {
  std::vector<TGPPathElement> Elements;  ///< arcs and lines in drawing order
  TGPFillMode FillMode = gfmAlternate;   ///< fill rule
  /// Appends the arc of the ellipse in the box X, Y, W x H from Start through Sweep degrees.
  void AddArc(float X, float Y, float W, float H, float Start, float Sweep) {
    Elements.push_back({TGPPathElement::Arc, X, Y, W, H, Start, Sweep});
  }
  /// Appends the line from (X1, Y1) to (X2, Y2).
  void AddLine(float X1, float Y1, float X2, float Y2) {
    Elements.push_back({TGPPathElement::Line, X1, Y1, X2, Y2, 0, 0});
  }
};

struct TGPainterImpl;

/// Anti-aliased painting on the bitmap of a canvas, through the canvas's world transform as it
/// was at Open. Open one per drawing sequence; it must not outlive the bitmap. One thread at a
/// time may use a painter (the thread that uses its canvas).
class TGPainter {
public:
  /// Opens a painter on the canvas's bitmap (an empty bitmap is painted as nothing); nullptr
  /// when the canvas has no bitmap.
  static std::unique_ptr<TGPainter> Open(TCanvas* Canvas);
  /// Frees the painter; everything drawn is already in the bitmap.
  ~TGPainter();
  TGPainter(const TGPainter&) = delete;
  TGPainter& operator=(const TGPainter&) = delete;

  /// High quality: anti-aliased geometry; otherwise aliased (fast) geometry.
  /// Off by default.
  ///@{
  void SetSmoothing(bool HighQuality);
  bool Smoothing() const;
  ///@}
  /// Whether text is drawn with anti-aliased glyphs (off by default).
  ///@{
  void SetTextAntiAlias(bool Value);
  bool TextAntiAlias() const;
  ///@}

  /// Fills the rectangle X, Y, W x H with Brush.
  void FillRectangle(const TGPBrush& Brush, float X, float Y, float W, float H);
  /// Outlines the rectangle X, Y, W x H with Pen (centred on its edges).
  void DrawRectangle(const TGPPen& Pen, float X, float Y, float W, float H);
  /// Fills Path with Brush by its fill rule.
  void FillPath(const TGPBrush& Brush, const TGPPath& Path);
  /// Outlines Path with Pen.
  void DrawPath(const TGPPen& Pen, const TGPPath& Path);
  /// Draws the line from (X1, Y1) to (X2, Y2) with Pen.
  void DrawLine(const TGPPen& Pen, float X1, float Y1, float X2, float Y2);
  /// Fills the ellipse in the box X, Y, W x H with Brush.
  void FillEllipse(const TGPBrush& Brush, float X, float Y, float W, float H);
  /// Outlines the ellipse in the box X, Y, W x H with Pen.
  void DrawEllipse(const TGPPen& Pen, float X, float Y, float W, float H);

  /// Text with a platform font: measure (no angle) and draw at (X, Y) (top-left of the text box
  /// before rotation), rotated by Angle degrees counter-clockwise around (X, Y).
  /// Alignment places (X, Y) at the left end, the middle or the right end of the text; the
  /// text is drawn in Color (the font's colour is not used). Empty text draws nothing.
  ///@{
  TSize MeasureText(const std::string& Text, const TFont& Font);
  void DrawText(const std::string& Text, const TFont& Font, TGPColor Color, float X, float Y,
                float Angle, TTextAlignment Alignment);
  ///@}

  /// Completes pending drawing (writes a colour copy back into 1- and 8-bit bitmaps).
  void Flush();

private:
  TGPainter() = default;
  std::unique_ptr<TGPainterImpl> fImpl;
};
