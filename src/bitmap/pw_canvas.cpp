// TPWCanvas over the platform canvas and its anti-aliased painter.
#include "bitmap/pw_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "bitmap/pw_settings.h"
#include "platform/pw_debuglog.h"

namespace {

// The painter library is started once and counted per canvas; it stays started until the
// process ends.
std::mutex gLibraryLock;
// Read and changed only under gLibraryLock, because canvases on different threads share it.
int gLibraryUseCount = 0;
bool gLibraryStarted = false;

// Each call needs exactly one ReleaseLibrary. The TPWCanvas constructor calls this before it opens
// the painter, and either its own failure branch or the destructor gives the use back.
void AcquireLibrary() {
  std::lock_guard<std::mutex> guard(gLibraryLock);
  gLibraryStarted = true;
  ++gLibraryUseCount;
}

void ReleaseLibrary() {
  std::lock_guard<std::mutex> guard(gLibraryLock);
  // The test keeps the count from going below zero.
  if (gLibraryUseCount > 0) --gLibraryUseCount;
}

// The longest int, 11 characters with its sign, still fits the 64-byte buffer, and snprintf would
// cut the text rather than overrun it.
[[noreturn]] void RaiseGDIPlusError(int Code) {
  char msg[64];
  std::snprintf(msg, sizeof msg, "Error creating GDI+ object (#%d)", Code);
  throw EPWException(msg);
}

// psClear also lands on solid here. That does no harm, because TPWPen::Sync gives a clear pen an
// alpha of 0.
TGPDashStyle DashOf(TPenStyle s) {
  switch (s) {
    case psDash: return gdsDash;
    case psDot:
    case psAlternate: return gdsDot;
    case psDashDot: return gdsDashDot;
    case psDashDotDot: return gdsDashDotDot;
    default: return gdsSolid;
  }
}

// TPWBrush::Sync asks only for styles other than bsSolid and bsClear, so the default mainly serves
// the horizontal hatch.
TGPHatchStyle HatchOf(TBrushStyle s) {
  switch (s) {
    case bsVertical: return ghsVertical;
    case bsFDiagonal: return ghsForwardDiagonal;
    case bsBDiagonal: return ghsBackwardDiagonal;
    case bsCross: return ghsCross;
    case bsDiagCross: return ghsDiagonalCross;
    default: return ghsHorizontal;
  }
}

}  // namespace

// Transparency becomes the alpha byte, so 300 gives 255 and -5 gives 0. Both Sync methods replace
// clNone with a real colour before they call this, since clNone has no channels to split.
TGPColor TPWCanvas::LibraryColor(TColor Color, int Transparency) {
  const TColor rgb = ColorToRGB(Color);
  const int a = std::clamp(Transparency, 0, 255);
  return MakeGPColor(uint8_t(a), GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

int TPWCanvas::GDIPlusUseCount() {
  std::lock_guard<std::mutex> guard(gLibraryLock);
  return gLibraryUseCount;
}

// ---------------------------------------------------------------------------------------------
// TPWPen
// ---------------------------------------------------------------------------------------------

TPWPen::TPWPen(TPWCanvas* Owner) : fOwner(Owner) {
  // Reads the owner's fCanvas, which must therefore be set and not null before the pen is made.
  // The closing Sync writes the values back and builds the painter pen.
  const TPen* p = Owner->fCanvas->Pen();
  fColor = p->Color();
  fWidth = float(p->Width());
  fStyle = p->Style();
  fMode = p->Mode();
  Sync();
}

void TPWPen::Sync() {
  TPen* p = fOwner->fCanvas->Pen();
  // Only the platform pen gets the substitute black and psClear. fColor and fStyle stay as set, so
  // a later SetColor with a real colour brings the earlier style back.
  p->SetColor(fColor == clNone ? clBlack : fColor);
  // The platform pen takes whole pixels: 2.7 becomes 2 and 0.5 becomes 0, while the painter pen
  // below keeps the fraction.
  p->SetWidth(static_cast<int>(std::trunc(std::max(0.0f, fWidth))));
  p->SetStyle(fColor == clNone ? psClear : fStyle);
  p->SetMode(fMode);
  // A clear pen is expressed to the painter as alpha 0. fTransparency is left alone, so the
  // opacity returns once the style and colour are visible again.
  const bool clear = fStyle == psClear || fColor == clNone;
  fLibraryPen.Color = TPWCanvas::LibraryColor(fColor == clNone ? clBlack : fColor, clear ? 0 : fTransparency);
  fLibraryPen.Width = fWidth;
  fLibraryPen.Dash = DashOf(fStyle);
  fLibraryPen.Join = fLineJoin;
  fLibraryPen.StartCap = fStartCap;
  fLibraryPen.EndCap = fEndCap;
}

void TPWPen::SetColor(TColor Value) { fColor = Value; Sync(); }
void TPWPen::SetTransparency(int Value) { fTransparency = std::clamp(Value, 0, 255); Sync(); }
void TPWPen::SetWidth(float Value) { fWidth = std::isfinite(Value) ? Value : 0; Sync(); }
void TPWPen::SetStyle(TPenStyle Value) { fStyle = Value; Sync(); }
void TPWPen::SetMode(TPenMode Value) { fMode = Value; Sync(); }
void TPWPen::SetLineJoin(TGPLineJoin Value) { fLineJoin = Value; Sync(); }
void TPWPen::SetLineStartCap(TGPLineCap Value) { fStartCap = Value; Sync(); }
void TPWPen::SetLineEndCap(TGPLineCap Value) { fEndCap = Value; Sync(); }

// ---------------------------------------------------------------------------------------------
// TPWBrush
// ---------------------------------------------------------------------------------------------

TPWBrush::TPWBrush(TPWCanvas* Owner) : fOwner(Owner) {
  const TBrush* b = Owner->fCanvas->Brush();
  fColor = b->Color();
  fStyle = b->Style();
  Sync();
}

// Rebuilds both brushes from the fields. A gradient takes precedence over a hatch, and a hatch
// over the plain brush.
void TPWBrush::Sync() {
  TBrush* b = fOwner->fCanvas->Brush();
  b->SetColor(fColor == clNone ? clWhite : fColor);
  b->SetStyle(fColor == clNone ? bsClear : fStyle);
  const bool clear = fStyle == bsClear || fColor == clNone;
  const TColor c = fColor == clNone ? clWhite : fColor;
  TGPBrush& lb = fLibraryBrush;
  // Starts from a fresh value so that the kind, end points or hatch of an earlier Sync cannot
  // linger. Solid and clear styles rely on the default Kind this leaves.
  lb = TGPBrush{};
  lb.Color = TPWCanvas::LibraryColor(c, clear ? 0 : fTransparency);
  // fBackTransparency starts at 0, so a gradient fades to invisible until SetBackTransparency
  // raises it, even when a back colour is set.
  lb.BackColor = TPWCanvas::LibraryColor(fBackColor == clNone ? clBlack : fBackColor,
                                         fBackColor == clNone ? 0 : fBackTransparency);
  if (fP1 && fP2) {
    lb.Kind = gbkLinearGradient;
    lb.X1 = float(fP1->X);
    lb.Y1 = float(fP1->Y);
    lb.X2 = float(fP2->X);
    lb.Y2 = float(fP2->Y);
  } else if (fStyle != bsSolid && fStyle != bsClear) {
    lb.Kind = gbkHatch;
    lb.Hatch = HatchOf(fStyle);
  }
}

void TPWBrush::SetColor(TColor Value) { fColor = Value; Sync(); }
void TPWBrush::SetTransparency(int Value) { fTransparency = std::clamp(Value, 0, 255); Sync(); }
void TPWBrush::SetBackColor(TColor Value) { fBackColor = Value; Sync(); }
void TPWBrush::SetBackTransparency(int Value) { fBackTransparency = std::clamp(Value, 0, 255); Sync(); }
void TPWBrush::SetStyle(TBrushStyle Value) { fStyle = Value; Sync(); }
// Both points are stored before the single Sync, which makes a gradient only when it finds the two
// of them.
void TPWBrush::SetGradient(TPoint P1, TPoint P2) { fP1 = P1; fP2 = P2; Sync(); }
void TPWBrush::ClearGradient() { fP1.reset(); fP2.reset(); Sync(); }

// ---------------------------------------------------------------------------------------------
// TPWCanvas
// ---------------------------------------------------------------------------------------------

TPWCanvas::TPWCanvas(TCanvas* Canvas, bool AntiAlias, bool UseGDIPlus, TBitmap* Bitmap)
    : fCanvas(Canvas) {
  // Must come first: the pen and brush constructors below dereference fCanvas.
  if (!fCanvas) throw EPWException("Error creating GDI+ object (#21001)");
  fUseGDIPlus = UseGDIPlus && PWGlobalSettings().UseGDIPlus;
  // The pen and brush are made in either mode, since they also set up the platform canvas's own
  // pen and brush.
  fPen = std::make_unique<TPWPen>(this);
  fBrush = std::make_unique<TPWBrush>(this);
  if (fUseGDIPlus) {
    AcquireLibrary();
    fSavedState = fCanvas->SaveState();
    // The context paints the canvas's own bitmap; a bitmap given here must be that one.
    if (Bitmap && fCanvas->Bitmap() && Bitmap != fCanvas->Bitmap()) fPainter.reset();
    else fPainter = TGPainter::Open(fCanvas);
    // Reached for a foreign Bitmap as well as for a failed open. The destructor does not run when
    // a constructor throws, so the saved state and the library use must be undone here by hand.
    if (!fPainter) {
      fCanvas->RestoreState(fSavedState);
      ReleaseLibrary();
      fPen.reset();
      fBrush.reset();
      RaiseGDIPlusError(PWGDIPlusErrorContext);
    }
  }
  // These two calls come after the painter is opened, because the setters pass the mode on only
  // when fPainter exists.
  SetSmoothingMode(AntiAlias ? pwsmHighQuality : pwsmHighSpeed);
  SetTextRendering(AntiAlias ? pwtrAntiAlias : pwtrSystemDefault);
}

TPWCanvas::~TPWCanvas() {
  // The handler runs before anything is torn down, so it can still use the pen, the brush and the
  // painter.
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      // A destructor cannot pass the handler's failure on, and nothing is left to keep it.
      PWCaughtReason("TPWCanvas::OnDestroy");
    }
  }
  fBrush.reset();
  fPen.reset();
  if (fUseGDIPlus) {
    // The painter ends before the canvas state it was opened on is restored, the reverse of the
    // constructor's order.
    fPainter.reset();
    fCanvas->RestoreState(fSavedState);
    ReleaseLibrary();
  }
}

void TPWCanvas::SetSmoothingMode(TPWSmoothingMode Value) {
  fSmoothingMode = Value;
  if (fPainter) fPainter->SetSmoothing(Value == pwsmHighQuality || Value == pwsmAntiAlias);
}

// pwtrSystemDefault counts as anti-aliased here, so with the painter a canvas built with AntiAlias
// false still smooths its text.
void TPWCanvas::SetTextRendering(TPWTextRendering Value) {
  fTextRendering = Value;
  if (fPainter)
    fPainter->SetTextAntiAlias(Value != pwtrSingleBitPerPixel && Value != pwtrSingleBitPerPixelGridFit);
}

void TPWCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  if (!fUseGDIPlus) {
    fCanvas->Rectangle(X1, Y1, X2, Y2);
    return;
  }
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  // The far edges are exclusive, as on the platform canvas: from 10 to 20 the width is 9, so the
  // outline runs from 10 to 19.
  const float w = float(X2 - X1 - 1), h = float(Y2 - Y1 - 1);
  // Fills without a test, because a clear brush already carries alpha 0.
  fPainter->FillRectangle(fBrush->LibraryBrush(), float(X1), float(Y1), w, h);
  if (fPen->Width() > 0) fPainter->DrawRectangle(fPen->LibraryPen(), float(X1), float(Y1), w, h);
}

void TPWCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
  if (!fUseGDIPlus) {
    fCanvas->RoundRect(X1, Y1, X2, Y2, X3, Y3);
    return;
  }
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  int W = X2 - X1, H = Y2 - Y1;
  // Limits the corner ellipse to the rectangle, so opposite arcs don't overlap. The tests for 20
  // below see the limited value.
  X3 = std::min(X3, W);
  Y3 = std::min(Y3, H);
  TGPPath path;
  path.FillMode = fBrush->FillMode();
  // Each arc is given by its ellipse's bounding box, a start angle and a sweep. They run clockwise
  // from the top left corner.
  path.AddArc(float(X1), float(Y1), float(X3), float(Y3), 180, 90);
  // A 20-pixel corner is drawn one pixel wider on the far sides, as the platform draws it.
  int arcW = X3, arcH = Y3;
  // Taking one off W makes up for the wider arc, so the right edge stays put. With X1 = 0 and X2 =
  // 100, a corner of 20 gives a box from 78 to 99, and a corner of 10 one from 89 to 99.
  if (X3 == 20) {
    --W;
    arcW = 21;
  }
  if (Y3 == 20) {
    --H;
    arcH = 21;
  }
  path.AddArc(float(X1 + W - X3 - 1), float(Y1), float(arcW), float(arcH), 270, 90);
  path.AddArc(float(X1 + W - X3 - 1), float(Y1 + H - Y3 - 1), float(arcW), float(arcH), 0, 90);
  path.AddArc(float(X1), float(Y1 + H - Y3 - 1), float(arcW), float(arcH), 90, 90);
  fPainter->FillPath(fBrush->LibraryBrush(), path);
  if (fPen->Width() > 0) fPainter->DrawPath(fPen->LibraryPen(), path);
}

void TPWCanvas::RectangleEx(int X1, int Y1, int X2, int Y2, TColor PenColor, int PenWidth,
                            int PenTransparency, TColor BrushColor, int BrushTransparency) {
  const bool noPen = PenWidth <= 0 || PenColor == clNone;
  // Returns before any setter is called, so the pen and brush keep their earlier values in this
  // case.
  if (noPen && BrushColor == clNone) return;
  if (PenColor == clNone) {
    fPen->SetColor(clNone);
  } else {
    fPen->SetStyle(psSolid);
    fPen->SetColor(PenColor);
  }
  fPen->SetWidth(float(PenWidth));
  fPen->SetTransparency(PenTransparency);
  // A plain brush: gradient points left from earlier drawing would turn it into a gradient.
  fBrush->ClearGradient();
  if (BrushColor == clNone) {
    fBrush->SetColor(clNone);
  } else {
    fBrush->SetStyle(bsSolid);
    fBrush->SetColor(BrushColor);
  }
  fBrush->SetTransparency(BrushTransparency);
  Rectangle(X1, Y1, X2, Y2);
}

TSize TPWCanvas::TextExtent(const std::string& Text) {
  // Measures with the same engine that DrawText will use, so that the sizes match what is drawn.
  if (!fUseGDIPlus) return fCanvas->TextExtent(Text);
  return fPainter->MeasureText(Text, *fCanvas->Font());
}

// Each call measures the whole text, so call TextExtent once when both width and height are
// needed.
int TPWCanvas::TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
int TPWCanvas::TextHeight(const std::string& Text) { return TextExtent(Text).cy; }

void TPWCanvas::DrawText(const std::string& Text, int X, int Y, double Angle, TTextAlignment Alignment) {
  TFont* font = fCanvas->Font();
  if (fUseGDIPlus) {
    // The painter takes the angle and alignment itself, so the shift and font change below are for
    // the platform canvas only.
    fPainter->DrawText(Text, *font, LibraryColor(font->Color(), fFontTransparency), float(X), float(Y),
                       float(Angle), Alignment);
    return;
  }
  int x = X;
  const int w = fCanvas->TextWidth(Text);
  // TextOut starts at the left end, so X is moved instead. With X = 100 and a width of 41, right
  // alignment starts at 59 and centring at 80.
  if (Alignment == taRightJustify) x = X - w;
  if (Alignment == taCenter) x = X - w / 2;
  const int oldOrientation = font->Orientation();
  // Orientation counts tenths of a degree, so 45 becomes 450 and 12.34 rounds to 123.
  font->SetOrientation(static_cast<int>(std::lround(Angle * 10)));
  fCanvas->TextOut(x, Y, Text);
  // The font belongs to the canvas, so later text would come out turned if the old orientation
  // were not put back.
  font->SetOrientation(oldOrientation);
}

void TPWCanvas::Flush() {
  // Without the painter there is nothing to flush, as drawing goes straight to the platform
  // canvas.
  if (fPainter) fPainter->Flush();
}
