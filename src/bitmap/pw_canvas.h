/// \file
/// TPWCanvas: the anti-aliasing canvas laid over a platform canvas. Shapes and text go through the
/// platform's anti-aliased 2-D painter, or straight to the platform canvas when that painter is
/// not to be used (the UseGDIPlus setting or argument).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/pw_graphics.h"
#include "platform/pw_types.h"

class TPWBitmap;
class TPWCanvas;

// Codes of the "Error creating GDI+ object (#%d)" failures.
constexpr int PWGDIPlusErrorContext = 21001;        ///< the painter could not be opened
constexpr int PWGDIPlusErrorPen = 21002;            ///< a pen could not be made
constexpr int PWGDIPlusErrorGradientBrush = 21003;  ///< a gradient brush could not be made
constexpr int PWGDIPlusErrorSolidBrush = 21004;     ///< a solid brush could not be made
constexpr int PWGDIPlusErrorHatchBrush = 21005;     ///< a hatch brush could not be made

/// Shape smoothing of a TPWCanvas: pwsmHighQuality and pwsmAntiAlias draw anti-aliased, the
/// others without.
enum TPWSmoothingMode : uint8_t {
  pwsmDefault,
  pwsmHighSpeed,
  pwsmHighQuality,
  pwsmNone,
  pwsmAntiAlias,
};

/// Text rendering of a TPWCanvas: the single-bit-per-pixel modes draw text without
/// anti-aliasing, the others with it.
enum TPWTextRendering : uint8_t {
  pwtrSystemDefault,
  pwtrSingleBitPerPixelGridFit,
  pwtrSingleBitPerPixel,
  pwtrAntiAliasGridFit,
  pwtrAntiAlias,
  pwtrClearTypeGridFit,
};

/// Mirrors the platform canvas's pen and keeps a painter pen in step with it: every setter
/// updates both. Owned by its TPWCanvas; used on the canvas's thread.
class TPWPen {
public:
  /// Takes colour, width, style and mode from Owner's platform pen.
  explicit TPWPen(TPWCanvas* Owner);

  /// Pen colour; clNone draws no outline (the platform pen gets black, clear style).
  ///@{
  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  ///@}
  /// Opacity of the painter pen, 0 (invisible) to 255 (opaque; the default); clamped.
  ///@{
  int Transparency() const { return fTransparency; }  // 255 opaque
  void SetTransparency(int Value);
  ///@}
  /// Pen width in pixels (fractions reach the painter only; not finite: 0, no outline).
  ///@{
  float Width() const { return fWidth; }
  void SetWidth(float Value);
  ///@}
  /// Pen style (psSolid, dashes, dots, psClear for none).
  ///@{
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle Value);
  ///@}
  /// Raster mode of the platform pen.
  ///@{
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode Value);
  ///@}
  /// How the painter joins the segments of an outline.
  ///@{
  TGPLineJoin LineJoin() const { return fLineJoin; }
  void SetLineJoin(TGPLineJoin Value);
  ///@}
  /// The painter's cap at the start of a line.
  ///@{
  TGPLineCap LineStartCap() const { return fStartCap; }
  void SetLineStartCap(TGPLineCap Value);
  ///@}
  /// The painter's cap at the end of a line.
  ///@{
  TGPLineCap LineEndCap() const { return fEndCap; }
  void SetLineEndCap(TGPLineCap Value);
  ///@}

  /// The painter pen for the current values.
  const TGPPen& LibraryPen() const { return fLibraryPen; }

private:
  void Sync();
  TPWCanvas* fOwner;
  TColor fColor = clBlack;
  int fTransparency = 255;
  float fWidth = 1;
  TPenStyle fStyle = psSolid;
  TPenMode fMode = pmCopy;
  TGPLineJoin fLineJoin = gljMiter;
  TGPLineCap fStartCap = glcFlat;
  TGPLineCap fEndCap = glcFlat;
  TGPPen fLibraryPen;
};

/// Mirrors the platform canvas's brush; solid and clear styles make a solid painter brush, hatch
/// styles a hatch brush, gradient points a linear gradient brush. Every setter updates both.
/// Owned by its TPWCanvas; used on the canvas's thread.
class TPWBrush {
public:
  /// Takes colour and style from Owner's platform brush.
  explicit TPWBrush(TPWCanvas* Owner);

  /// Fill colour (the gradient's start colour); clNone fills nothing.
  ///@{
  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  ///@}
  /// Opacity of the fill, 0 (invisible) to 255 (opaque; the default); clamped.
  ///@{
  int Transparency() const { return fTransparency; }
  void SetTransparency(int Value);
  ///@}
  /// Colour of a hatch brush's background and of a gradient's end; clNone: invisible.
  ///@{
  TColor BackColor() const { return fBackColor; }
  void SetBackColor(TColor Value);
  ///@}
  /// Opacity of BackColor, 0 (invisible; the default) to 255 (opaque); clamped.
  ///@{
  int BackTransparency() const { return fBackTransparency; }
  void SetBackTransparency(int Value);
  ///@}
  /// Brush style: bsSolid, bsClear (no fill) or a hatch.
  ///@{
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle Value);
  ///@}
  /// Linear gradient from Color at P1 to BackColor at P2 (it takes the place of the style while
  /// set); cleared by ClearGradient.
  ///@{
  const std::optional<TPoint>& GradientP1() const { return fP1; }
  const std::optional<TPoint>& GradientP2() const { return fP2; }
  void SetGradient(TPoint P1, TPoint P2);
  void ClearGradient();
  ///@}
  /// Fill rule of the painter's paths (alternate or winding).
  ///@{
  TGPFillMode FillMode() const { return fFillMode; }
  void SetFillMode(TGPFillMode Value) { fFillMode = Value; }
  ///@}

  /// The painter brush for the current values.
  const TGPBrush& LibraryBrush() const { return fLibraryBrush; }

private:
  void Sync();
  TPWCanvas* fOwner;
  TColor fColor = clWhite;
  int fTransparency = 255;
  TColor fBackColor = clBlack;
  int fBackTransparency = 0;
  TBrushStyle fStyle = bsSolid;
  std::optional<TPoint> fP1, fP2;
  TGPFillMode fFillMode = gfmAlternate;
  TGPBrush fLibraryBrush;
};

/// A canvas that draws shapes and text anti-aliased over a platform canvas, with pen and brush
/// transparency and gradients. Without the painter (UseGDIPlus off) it draws straight on the
/// platform canvas. A bitmap's canvas is got from TPWBitmap::PWCanvas.
///
/// Failures: the constructor raises EPWException "Error creating GDI+ object (#21001)".
///
/// Thread rules: use it on the thread that draws on its platform canvas (the user-interface
/// thread for a window's canvas), one thread at a time; GDIPlusUseCount and LibraryColor may be
/// called from any thread.
class TPWCanvas : public TObject {
public:
  /// Draws on Canvas (not owned). UseGDIPlus asks for the anti-aliased painter, which is used only
  /// when the process-wide setting UseGDIPlus is on too. AntiAlias sets the smoothing
  /// (pwsmHighQuality, else pwsmHighSpeed) and text rendering (pwtrAntiAlias, else
  /// pwtrSystemDefault). Bitmap, when given, must be the bitmap Canvas paints. The pen and brush
  /// start from Canvas's. Raises EPWException "Error creating GDI+ object (#21001)" for a null
  /// Canvas, a Bitmap that is not Canvas's, or when the painter cannot be opened.
  TPWCanvas(TCanvas* Canvas, bool AntiAlias = true, bool UseGDIPlus = true, TBitmap* Bitmap = nullptr);
  /// Calls OnDestroy (its exception is swallowed; the debug log shows it), ends the painter and
  /// restores the platform canvas's state.
  ~TPWCanvas() override;
  TPWCanvas(const TPWCanvas&) = delete;
  TPWCanvas& operator=(const TPWCanvas&) = delete;

  /// The platform canvas drawn on.
  TCanvas* GDICanvas() const { return fCanvas; }
  /// The pen outlines are drawn with.
  TPWPen* Pen() { return fPen.get(); }
  /// The brush shapes are filled with.
  TPWBrush* Brush() { return fBrush.get(); }
  /// The platform canvas's font (text is drawn with it).
  TFont* Font() { return fCanvas->Font(); }
  /// Whether the anti-aliased painter is used (asked for and allowed by the setting).
  bool UseGDIPlus() const { return fUseGDIPlus; }

  /// Shape smoothing (takes effect with the painter only).
  ///@{
  TPWSmoothingMode SmoothingMode() const { return fSmoothingMode; }
  void SetSmoothingMode(TPWSmoothingMode Value);
  ///@}
  /// Text rendering (takes effect with the painter only).
  ///@{
  TPWTextRendering TextRendering() const { return fTextRendering; }
  void SetTextRendering(TPWTextRendering Value);
  ///@}
  /// Opacity of drawn text with the painter, 0 to 255 (opaque; the default); clamped.
  ///@{
  int FontTransparency() const { return fFontTransparency; }
  void SetFontTransparency(int Value) { fFontTransparency = std::clamp(Value, 0, 255); }
  ///@}

  /// Called with the canvas as sender when it is destroyed.
  TNotifyEvent OnDestroy;
  /// The bitmap this canvas belongs to (nullptr: none); set by that bitmap.
  ///@{
  TPWBitmap* Owner() const { return fOwner; }
  void SetOwner(TPWBitmap* Value) { fOwner = Value; }
  ///@}

  /// Fills the rectangle (X1, Y1)-(X2, Y2) with the brush and outlines it with the pen (none
  /// when the pen width is 0), as the platform canvas's Rectangle does; corners in any order.
  void Rectangle(int X1, int Y1, int X2, int Y2);
  /// Rectangle with rounded corners; X3 x Y3 is the size of the corner ellipse (at most the
  /// rectangle's size).
  void RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3);
  /// Rectangle after setting a solid pen of PenColor, PenWidth and PenTransparency and a solid
  /// brush of BrushColor and BrushTransparency (any gradient cleared); clNone or a width of 0
  /// leaves that part out. Draws nothing when both are left out. The pen and brush keep the
  /// new values.
  void RectangleEx(int X1, int Y1, int X2, int Y2, TColor PenColor, int PenWidth,
                   int PenTransparency, TColor BrushColor, int BrushTransparency);
  /// Size in pixels Text takes in the current font.
  TSize TextExtent(const std::string& Text);
  /// Width in pixels of Text in the current font.
  int TextWidth(const std::string& Text);
  /// Height in pixels of Text in the current font.
  int TextHeight(const std::string& Text);
  /// Draws Text in the current font at (X, Y), turned by Angle degrees counter-clockwise, with
  /// X the left end, the centre or the right end by Alignment. With the painter the text gets
  /// FontTransparency.
  void DrawText(const std::string& Text, int X, int Y, double Angle = 0,
                TTextAlignment Alignment = taLeftJustify);
  /// Makes everything drawn so far reach the platform canvas.
  void Flush();

  /// Number of live canvases that use the painter (process-wide).
  static int GDIPlusUseCount();

  /// Painter colour for a platform colour with a transparency (0 for clear styles).
  static TGPColor LibraryColor(TColor Color, int Transparency);

private:
  friend class TPWPen;
  friend class TPWBrush;
  TCanvas* fCanvas;
  std::unique_ptr<TPWPen> fPen;
  std::unique_ptr<TPWBrush> fBrush;
  bool fUseGDIPlus = false;
  std::unique_ptr<TGPainter> fPainter;
  int fSavedState = 0;
  TPWSmoothingMode fSmoothingMode = pwsmDefault;
  TPWTextRendering fTextRendering = pwtrSystemDefault;
  int fFontTransparency = 255;
  TPWBitmap* fOwner = nullptr;
};
