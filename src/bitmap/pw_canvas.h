// TPWCanvas: the anti-aliasing canvas laid over a platform canvas. Shapes and text go through the
// platform's anti-aliased 2-D painter, or straight to the platform canvas when that painter is
// not to be used (the UseGDIPlus setting or argument).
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
constexpr int PWGDIPlusErrorContext = 21001;
constexpr int PWGDIPlusErrorPen = 21002;
constexpr int PWGDIPlusErrorGradientBrush = 21003;
constexpr int PWGDIPlusErrorSolidBrush = 21004;
constexpr int PWGDIPlusErrorHatchBrush = 21005;

enum TPWSmoothingMode : uint8_t {
  pwsmDefault,
  pwsmHighSpeed,
  pwsmHighQuality,
  pwsmNone,
  pwsmAntiAlias,
};

enum TPWTextRendering : uint8_t {
  pwtrSystemDefault,
  pwtrSingleBitPerPixelGridFit,
  pwtrSingleBitPerPixel,
  pwtrAntiAliasGridFit,
  pwtrAntiAlias,
  pwtrClearTypeGridFit,
};

// Mirrors the platform canvas's pen and keeps a painter pen in step with it.
class TPWPen {
public:
  explicit TPWPen(TPWCanvas* Owner);

  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  int Transparency() const { return fTransparency; }  // 255 opaque
  void SetTransparency(int Value);
  float Width() const { return fWidth; }
  void SetWidth(float Value);
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle Value);
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode Value);
  TGPLineJoin LineJoin() const { return fLineJoin; }
  void SetLineJoin(TGPLineJoin Value);
  TGPLineCap LineStartCap() const { return fStartCap; }
  void SetLineStartCap(TGPLineCap Value);
  TGPLineCap LineEndCap() const { return fEndCap; }
  void SetLineEndCap(TGPLineCap Value);

  // The painter pen for the current values.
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

// Mirrors the platform canvas's brush; solid and clear styles make a solid painter brush, hatch
// styles a hatch brush, gradient points a linear gradient brush.
class TPWBrush {
public:
  explicit TPWBrush(TPWCanvas* Owner);

  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  int Transparency() const { return fTransparency; }
  void SetTransparency(int Value);
  TColor BackColor() const { return fBackColor; }
  void SetBackColor(TColor Value);
  int BackTransparency() const { return fBackTransparency; }
  void SetBackTransparency(int Value);
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle Value);
  // Linear gradient from Color at P1 to BackColor at P2; cleared by ClearGradient.
  const std::optional<TPoint>& GradientP1() const { return fP1; }
  const std::optional<TPoint>& GradientP2() const { return fP2; }
  void SetGradient(TPoint P1, TPoint P2);
  void ClearGradient();
  TGPFillMode FillMode() const { return fFillMode; }
  void SetFillMode(TGPFillMode Value) { fFillMode = Value; }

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

class TPWCanvas : public TObject {
public:
  // Draws on Canvas (not owned). UseGDIPlus asks for the anti-aliased painter, which is used only
  // when the process-wide setting UseGDIPlus is on too. Raises EPWException
  // "Error creating GDI+ object (#21001)" when the painter cannot be opened.
  TPWCanvas(TCanvas* Canvas, bool AntiAlias = true, bool UseGDIPlus = true, TBitmap* Bitmap = nullptr);
  ~TPWCanvas() override;
  TPWCanvas(const TPWCanvas&) = delete;
  TPWCanvas& operator=(const TPWCanvas&) = delete;

  TCanvas* GDICanvas() const { return fCanvas; }
  TPWPen* Pen() { return fPen.get(); }
  TPWBrush* Brush() { return fBrush.get(); }
  TFont* Font() { return fCanvas->Font(); }
  bool UseGDIPlus() const { return fUseGDIPlus; }

  TPWSmoothingMode SmoothingMode() const { return fSmoothingMode; }
  void SetSmoothingMode(TPWSmoothingMode Value);
  TPWTextRendering TextRendering() const { return fTextRendering; }
  void SetTextRendering(TPWTextRendering Value);
  int FontTransparency() const { return fFontTransparency; }
  void SetFontTransparency(int Value) { fFontTransparency = std::clamp(Value, 0, 255); }

  TNotifyEvent OnDestroy;
  TPWBitmap* Owner() const { return fOwner; }
  void SetOwner(TPWBitmap* Value) { fOwner = Value; }

  void Rectangle(int X1, int Y1, int X2, int Y2);
  void RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3);
  void RectangleEx(int X1, int Y1, int X2, int Y2, TColor PenColor, int PenWidth,
                   int PenTransparency, TColor BrushColor, int BrushTransparency);
  TSize TextExtent(const std::string& Text);
  int TextWidth(const std::string& Text);
  int TextHeight(const std::string& Text);
  void DrawText(const std::string& Text, int X, int Y, double Angle = 0,
                TTextAlignment Alignment = taLeftJustify);
  void Flush();

  // Number of live canvases that use the painter (process-wide).
  static int GDIPlusUseCount();

  // Painter colour for a platform colour with a transparency (0 for clear styles).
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
