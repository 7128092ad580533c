// Platform graphics: fonts, pens, brushes, the platform bitmap (a device-independent section
// with per-row access and a colour table) and its canvas, plus the anti-aliased painter that
// backs the library's smoothing canvas. No Qt types appear here; the Qt side lives in the .cpp
// files (and in pw_graphics_qt.h, which only src/platform may include).
//
// The canvas draws aliased and pixel-exact with the windowing system's conventions:
//  - LineTo/Polyline draw every point of a segment except its last one;
//  - Rectangle/Ellipse/RoundRect(X1, Y1, X2, Y2) cover columns X1 .. X2-1 and rows Y1 .. Y2-1
//    (with a clear pen the filled area shrinks by one column and one row);
//  - FillRect fills [Left, Right) x [Top, Bottom) with the brush.
// A canvas may be drawn on from any thread as long as one thread at a time uses it; text needs
// the application object (PWEnsureGuiApplication, called by every text operation).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pw_types.h"

// Creates the platform application object once, on the calling thread, when none exists (offscreen
// when the process has no display). Fonts and text metrics need it.
void PWEnsureGuiApplication();

// Raised by the platform graphics for requests it cannot carry out (unsupported pixel format,
// absurd bitmap size, out of memory).
class EInvalidGraphic : public Exception {
public:
  using Exception::Exception;
};
class EOutOfResources : public EInvalidGraphic {
public:
  using EInvalidGraphic::EInvalidGraphic;
};

// ---------------------------------------------------------------------------------------------
// Drawing tools
// ---------------------------------------------------------------------------------------------

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;  // set of TFontStyle bits

class TFont {
public:
  TFont();
  // Name "Segoe UI" (and the other classic UI font names) stand for the platform's default UI
  // font family.
  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value) { fName = Value; }
  // Height in pixels: negative = character (em) height, positive = cell height (ascent+descent).
  int Height() const { return fHeight; }
  void SetHeight(int Value) { fHeight = Value; }
  // Size in points at PixelsPerInch (96): Size = -Height * 72 / PixelsPerInch.
  int Size() const;
  void SetSize(int Points);
  int PixelsPerInch() const { return fPixelsPerInch; }
  void SetPixelsPerInch(int Value) { fPixelsPerInch = Value > 0 ? Value : 96; }
  TFontStyles Style() const { return fStyle; }
  void SetStyle(TFontStyles Value) { fStyle = Value; }
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; }
  // Escapement in tenths of a degree, counter-clockwise.
  int Orientation() const { return fOrientation; }
  void SetOrientation(int Value) { fOrientation = Value; }
  void Assign(const TFont& Source) { *this = Source; }
  bool operator==(const TFont&) const = default;

private:
  std::string fName = "Segoe UI";
  int fHeight = -12;
  int fPixelsPerInch = 96;
  TFontStyles fStyle = 0;
  TColor fColor = clWindowText;
  int fOrientation = 0;
};

enum TPenStyle : uint8_t {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psClear,
  psInsideFrame,
  psUserStyle,
  psAlternate,
};

// Binary raster operations of a pen, in the platform's order.
enum TPenMode : uint8_t {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor,
};

class TPen {
public:
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; }
  int Width() const { return fWidth; }
  void SetWidth(int Value) { fWidth = Value < 0 ? 0 : Value; }
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle Value) { fStyle = Value; }
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode Value) { fMode = Value; }
  void Assign(const TPen& Source) { *this = Source; }
  bool operator==(const TPen&) const = default;

private:
  TColor fColor = clBlack;
  int fWidth = 1;
  TPenStyle fStyle = psSolid;
  TPenMode fMode = pmCopy;
};

enum TBrushStyle : uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross,
};

class TBrush {
public:
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; }
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle Value) { fStyle = Value; }
  void Assign(const TBrush& Source) { *this = Source; }
  bool operator==(const TBrush&) const = default;

private:
  TColor fColor = clWhite;
  TBrushStyle fStyle = bsSolid;
};

// World transform: x' = eM11*x + eM21*y + eDx, y' = eM12*x + eM22*y + eDy.
struct TXForm {
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
  bool operator==(const TXForm&) const = default;
};

constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;

// Stretch modes of StretchDraw/CopyRect.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// Colour table entry of 1- and 8-bit bitmaps.
struct TRGBQuad {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};

enum TPixelFormat : uint8_t {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom,
};

enum TBitmapHandleType : uint8_t { bmDIB, bmDDB };

enum TTextAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter, taJustify };

class TBitmap;
struct TCanvasImpl;

// ---------------------------------------------------------------------------------------------
// TCanvas: aliased drawing on a platform bitmap (or, without one, text measuring only).
// ---------------------------------------------------------------------------------------------
class TCanvas : public TObject {
public:
  // A canvas with no bitmap measures text and ignores drawing.
  explicit TCanvas(TBitmap* Target = nullptr);
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen* Pen() { return &fPen; }
  TBrush* Brush() { return &fBrush; }
  TFont* Font() { return &fFont; }
  TBitmap* Bitmap() const { return fTarget; }

  // --- lines and shapes ---
  TPoint PenPos() const { return fPenPos; }
  void SetPenPos(TPoint Value) { fPenPos = Value; }
  void MoveTo(int X, int Y);
  void LineTo(int X, int Y);
  void Polyline(const TPoint* Points, int Count);
  void Polyline(const std::vector<TPoint>& Points) { Polyline(Points.data(), (int)Points.size()); }
  void Polygon(const TPoint* Points, int Count);
  void Polygon(const std::vector<TPoint>& Points) { Polygon(Points.data(), (int)Points.size()); }
  void Rectangle(int X1, int Y1, int X2, int Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  void RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3);
  void Ellipse(int X1, int Y1, int X2, int Y2);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  void FillRect(const TRect& R);
  // One-pixel frame in the brush colour around R (columns Left and Right-1, rows Top, Bottom-1).
  void FrameRect(const TRect& R);

  // --- text (top-left of the text cell at X, Y; opaque background with a solid brush) ---
  void TextOut(int X, int Y, const std::string& Text);
  // Text clipped to R.
  void TextRect(const TRect& R, int X, int Y, const std::string& Text);
  int TextWidth(const std::string& Text);
  int TextHeight(const std::string& Text);
  TSize TextExtent(const std::string& Text);
  // The font's average character width in pixels.
  int AverageCharWidth();

  // --- pixels and blocks ---
  TColor Pixels(int X, int Y);  // clNone outside the bitmap
  void SetPixels(int X, int Y, TColor Value);
  void Draw(int X, int Y, TBitmap* Graphic);
  void StretchDraw(const TRect& Dest, TBitmap* Graphic);
  void CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect);

  // --- state ---
  int StretchBltMode() const { return fStretchMode; }
  void SetStretchBltMode(int Value) { fStretchMode = Value; }
  int GraphicsMode() const { return fGraphicsMode; }
  void SetGraphicsMode(int Value);  // GM_COMPATIBLE resets the world transform
  // Only in GM_ADVANCED (returns false otherwise, as the platform does).
  bool SetWorldTransform(const TXForm& Value);
  TXForm WorldTransform() const { return fTransform; }
  void ResetWorldTransform() { fTransform = TXForm{}; }
  // Saves pen, brush, font, pen position, modes and transform; RestoreState(id) returns to the
  // state saved under id (and drops it and every later one). Ids start at 1; 0 means failure.
  int SaveState();
  bool RestoreState(int Id);

  // Serialises drawing on this canvas across threads (the platform's canvas lock).
  void Lock() { fLock.lock(); }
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

// A canvas without a bitmap for measuring text on the calling thread (one per thread).
TCanvas* ScreenMeasureCanvas();

// ---------------------------------------------------------------------------------------------
// TBitmap: the platform bitmap. Rows are top-down: ScanLine(0) is the top row. Row length is
// ((Width * bits + 31) / 32) * 4 bytes; 24-bit pixels are bytes blue, green, red; 32-bit pixels
// blue, green, red, alpha; 1-bit pixels most significant bit first.
// ---------------------------------------------------------------------------------------------
struct TBitmapImpl;

class TBitmap : public TObject {
public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Deep copy of pixels, format, colour table and handle type.
  void Assign(TBitmap* Source);

  int Width() const;
  int Height() const;
  // Resizing keeps the overlapping top-left pixels and the colour table; new pixels are 0.
  // Raises EOutOfResources when the size cannot be had.
  void SetWidth(int Value);
  void SetHeight(int Value);
  void SetSize(int W, int H);
  bool Empty() const { return Width() == 0 || Height() == 0; }

  TPixelFormat PixelFormat() const;
  // Converts the pixels (colour tables: black/white for 1 bit, gray ramp for a new 8-bit image).
  // pf4bit and pfCustom raise EInvalidGraphic.
  void SetPixelFormat(TPixelFormat Value);
  TBitmapHandleType HandleType() const;
  void SetHandleType(TBitmapHandleType Value);
  int BitsPerPixel() const;  // of the current storage (pfDevice: 32)
  int64_t BytesPerLine() const;

  // Top-down row pointer; valid until the bitmap is resized or reformatted. Raises
  // EInvalidGraphic for a row outside the image.
  uint8_t* ScanLine(int Row);

  // Colour table of 1- and 8-bit bitmaps (empty for the others).
  std::vector<TRGBQuad> ColorTable() const;
  void SetColorTable(const std::vector<TRGBQuad>& Table);
  // Entry-wise access as the platform's DIB colour-table calls; return the entries handled.
  int GetDIBColorTable(int Start, int Count, TRGBQuad* Entries) const;
  int SetDIBColorTable(int Start, int Count, const TRGBQuad* Entries);

  TCanvas* Canvas();

  // Platform internals (pw_graphics_qt.h).
  TBitmapImpl* Impl() { return fImpl.get(); }
  const TBitmapImpl* Impl() const { return fImpl.get(); }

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
enum TGPDashStyle : uint8_t { gdsSolid, gdsDash, gdsDot, gdsDashDot, gdsDashDotDot };
enum TGPLineJoin : uint8_t { gljMiter, gljBevel, gljRound };
enum TGPLineCap : uint8_t { glcFlat, glcSquare, glcRound };
enum TGPHatchStyle : uint8_t {
  ghsHorizontal,
  ghsVertical,
  ghsForwardDiagonal,
  ghsBackwardDiagonal,
  ghsCross,
  ghsDiagonalCross,
};
enum TGPFillMode : uint8_t { gfmAlternate, gfmWinding };

// Colours of the painter are 0xAARRGGBB.
using TGPColor = uint32_t;
inline TGPColor MakeGPColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

struct TGPPen {
  TGPColor Color = 0xFF000000;
  float Width = 1;
  TGPDashStyle Dash = gdsSolid;
  TGPLineJoin Join = gljMiter;
  TGPLineCap StartCap = glcFlat;
  TGPLineCap EndCap = glcFlat;
};

enum TGPBrushKind : uint8_t { gbkSolid, gbkHatch, gbkLinearGradient };
struct TGPBrush {
  TGPBrushKind Kind = gbkSolid;
  TGPColor Color = 0xFF000000;      // solid colour, hatch fore colour, gradient start
  TGPColor BackColor = 0x00000000;  // hatch back colour, gradient end
  TGPHatchStyle Hatch = ghsHorizontal;
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // gradient points
};

// A closed figure made of elliptic arcs and lines (bounding box, start angle and sweep in
// degrees, clockwise as on screen with y down).
struct TGPPathElement {
  enum Kind : uint8_t { Arc, Line } Type = Arc;
  float X = 0, Y = 0, W = 0, H = 0;  // Arc: bounding box; Line: from (X, Y) to (W, H)
  float StartAngle = 0, SweepAngle = 0;
};
struct TGPPath {
  std::vector<TGPPathElement> Elements;
  TGPFillMode FillMode = gfmAlternate;
  void AddArc(float X, float Y, float W, float H, float Start, float Sweep) {
    Elements.push_back({TGPPathElement::Arc, X, Y, W, H, Start, Sweep});
  }
  void AddLine(float X1, float Y1, float X2, float Y2) {
    Elements.push_back({TGPPathElement::Line, X1, Y1, X2, Y2, 0, 0});
  }
};

struct TGPainterImpl;

class TGPainter {
public:
  // Opens a painter on the canvas's bitmap (an empty bitmap is painted as nothing); nullptr
  // when the canvas has no bitmap.
  static std::unique_ptr<TGPainter> Open(TCanvas* Canvas);
  ~TGPainter();
  TGPainter(const TGPainter&) = delete;
  TGPainter& operator=(const TGPainter&) = delete;

  // High quality: anti-aliased geometry; otherwise aliased (fast) geometry.
  void SetSmoothing(bool HighQuality);
  bool Smoothing() const;
  void SetTextAntiAlias(bool Value);
  bool TextAntiAlias() const;

  void FillRectangle(const TGPBrush& Brush, float X, float Y, float W, float H);
  void DrawRectangle(const TGPPen& Pen, float X, float Y, float W, float H);
  void FillPath(const TGPBrush& Brush, const TGPPath& Path);
  void DrawPath(const TGPPen& Pen, const TGPPath& Path);
  void DrawLine(const TGPPen& Pen, float X1, float Y1, float X2, float Y2);
  void FillEllipse(const TGPBrush& Brush, float X, float Y, float W, float H);
  void DrawEllipse(const TGPPen& Pen, float X, float Y, float W, float H);

  // Text with a platform font: measure (no angle) and draw at (X, Y) (top-left of the text box
  // before rotation), rotated by Angle degrees counter-clockwise around (X, Y).
  TSize MeasureText(const std::string& Text, const TFont& Font);
  void DrawText(const std::string& Text, const TFont& Font, TGPColor Color, float X, float Y,
                float Angle, TTextAlignment Alignment);

  // Completes pending drawing (writes a colour copy back into 1- and 8-bit bitmaps).
  void Flush();

private:
  TGPainter() = default;
  std::unique_ptr<TGPainterImpl> fImpl;
};
