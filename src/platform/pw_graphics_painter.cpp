// TGPainter: anti-aliased painting on a platform bitmap with QPainter.
//
// QPainter paints 15/16/24/32-bit and gray images in place. 1-bit and indexed images cannot be
// painted by Qt, so the painter works on a 32-bit copy and writes it back through the bitmap's
// colour table (nearest entry) into the existing rows, keeping every row pointer valid.
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstring>

#include "platform/pw_graphics_qt.h"

struct TGPainterImpl {
  TBitmap* Target = nullptr;
  QTransform World;
  bool HighQuality = false;
  bool TextAA = false;

  // Runs one drawing step on the bitmap as it is now, so that the painter never outlives a
  // resize or reformat of the bitmap it was opened on.
  template <class F>
  void Paint(F step) {
    QImage& img = PWImageOf(Target);
    if (img.isNull()) return;
    const bool palette = img.format() == QImage::Format_Mono || img.format() == QImage::Format_Indexed8;
    QImage copy;
    if (palette) {
      copy = img.convertToFormat(QImage::Format_RGB32);
      if (copy.isNull()) return;
    } else if (img.format() == QImage::Format_ARGB32) {
      // 32-bit rows are b, g, r, x to the drawing library: blending must not read the fourth
      // byte as coverage (a 0 there would make every partly covered pixel take the full colour).
      copy = QImage(img.bits(), img.width(), img.height(), img.bytesPerLine(), QImage::Format_RGB32);
    }
    {
      QPainter p(copy.isNull() ? &img : &copy);
      if (!p.isActive()) return;
      p.setTransform(World);
      p.setRenderHint(QPainter::Antialiasing, HighQuality);
      p.setRenderHint(QPainter::SmoothPixmapTransform, HighQuality);
      p.setRenderHint(QPainter::TextAntialiasing, TextAA);
      step(p);
    }
    if (palette) WriteBack(copy, img);
  }

  // Maps the colour copy back through the colour table into the existing rows.
  static void WriteBack(const QImage& copy, QImage& img) {
    const QImage back = copy.convertToFormat(img.format(), img.colorTable(), Qt::ThresholdDither);
    if (back.isNull()) return;
    const size_t bytes = size_t(std::min(img.bytesPerLine(), back.bytesPerLine()));
    for (int y = 0; y < img.height(); ++y) std::memcpy(img.scanLine(y), back.constScanLine(y), bytes);
  }
};

namespace {

QColor ToQColor(TGPColor c) { return QColor(qRed(c), qGreen(c), qBlue(c), qAlpha(c)); }

QPen ToQPen(const TGPPen& p) {
  QPen pen(ToQColor(p.Color));
  pen.setWidthF(p.Width);
  switch (p.Dash) {
    case gdsDash: pen.setStyle(Qt::DashLine); break;
    case gdsDot: pen.setStyle(Qt::DotLine); break;
    case gdsDashDot: pen.setStyle(Qt::DashDotLine); break;
    case gdsDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
  }
  switch (p.Join) {
    case gljBevel: pen.setJoinStyle(Qt::BevelJoin); break;
    case gljRound: pen.setJoinStyle(Qt::RoundJoin); break;
    default: pen.setJoinStyle(Qt::MiterJoin); break;
  }
  // Qt has one cap style per pen; the start cap decides.
  switch (p.StartCap) {
    case glcSquare: pen.setCapStyle(Qt::SquareCap); break;
    case glcRound: pen.setCapStyle(Qt::RoundCap); break;
    default: pen.setCapStyle(Qt::FlatCap); break;
  }
  return pen;
}

Qt::BrushStyle ToQHatch(TGPHatchStyle h) {
  switch (h) {
    case ghsVertical: return Qt::VerPattern;
    case ghsForwardDiagonal: return Qt::FDiagPattern;
    case ghsBackwardDiagonal: return Qt::BDiagPattern;
    case ghsCross: return Qt::CrossPattern;
    case ghsDiagonalCross: return Qt::DiagCrossPattern;
    default: return Qt::HorPattern;
  }
}

QPainterPath ToQPath(const TGPPath& path) {
  QPainterPath out;
  out.setFillRule(path.FillMode == gfmWinding ? Qt::WindingFill : Qt::OddEvenFill);
  bool first = true;
  for (const TGPPathElement& e : path.Elements) {
    if (e.Type == TGPPathElement::Arc) {
      // Screen angles run clockwise with y down; Qt's run counter-clockwise.
      const QRectF box(e.X, e.Y, e.W, e.H);
      if (first) out.arcMoveTo(box, -e.StartAngle);
      out.arcTo(box, -e.StartAngle, -e.SweepAngle);
    } else {
      if (first) out.moveTo(e.X, e.Y);
      out.lineTo(e.W, e.H);
    }
    first = false;
  }
  out.closeSubpath();
  return out;
}

}  // namespace

std::unique_ptr<TGPainter> TGPainter::Open(TCanvas* Canvas) {
  if (!Canvas || !Canvas->Bitmap()) return nullptr;
  std::unique_ptr<TGPainter> g(new TGPainter());
  g->fImpl = std::make_unique<TGPainterImpl>();
  TGPainterImpl& d = *g->fImpl;
  d.Target = Canvas->Bitmap();
  // Integer coordinates are pixel centres, as in the platform's 2-D library.
  d.World = QTransform::fromTranslate(0.5, 0.5) * PWQtTransform(Canvas->WorldTransform());
  return g;
}

TGPainter::~TGPainter() = default;

void TGPainter::SetSmoothing(bool HighQuality) { fImpl->HighQuality = HighQuality; }
bool TGPainter::Smoothing() const { return fImpl->HighQuality; }
void TGPainter::SetTextAntiAlias(bool Value) { fImpl->TextAA = Value; }
bool TGPainter::TextAntiAlias() const { return fImpl->TextAA; }

namespace {

QBrush ToQBrush(const TGPBrush& b) {
  switch (b.Kind) {
    case gbkHatch: return QBrush(ToQColor(b.Color), ToQHatch(b.Hatch));
    case gbkLinearGradient: {
      QLinearGradient g(b.X1, b.Y1, b.X2, b.Y2);
      g.setColorAt(0, ToQColor(b.Color));
      g.setColorAt(1, ToQColor(b.BackColor));
      return QBrush(g);
    }
    default: return QBrush(ToQColor(b.Color));
  }
}

void FillWith(QPainter& p, const TGPBrush& b, const QPainterPath& path) {
  if (b.Kind == gbkHatch && qAlpha(b.BackColor) != 0) p.fillPath(path, ToQColor(b.BackColor));
  p.fillPath(path, ToQBrush(b));
}

QPainterPath RectPath(float X, float Y, float W, float H) {
  QPainterPath path;
  path.addRect(QRectF(X, Y, W, H));
  return path;
}

// Strokes as filled outline geometry: Qt draws pens up to one pixel wide with its cosmetic line
// stroker, which leaves out joins, so rectangle corners would come out partly covered.
void StrokeWith(QPainter& p, const TGPPen& pen, const QPainterPath& path) {
  const QPen qp = ToQPen(pen);
  QPainterPathStroker stroker(qp);
  p.fillPath(stroker.createStroke(path), qp.brush());
}

QPainterPath EllipsePath(float X, float Y, float W, float H) {
  QPainterPath path;
  path.addEllipse(QRectF(X, Y, W, H));
  return path;
}

}  // namespace

void TGPainter::FillRectangle(const TGPBrush& Brush, float X, float Y, float W, float H) {
  fImpl->Paint([&](QPainter& p) { FillWith(p, Brush, RectPath(X, Y, W, H)); });
}

void TGPainter::DrawRectangle(const TGPPen& Pen, float X, float Y, float W, float H) {
  fImpl->Paint([&](QPainter& p) { StrokeWith(p, Pen, RectPath(X, Y, W, H)); });
}

void TGPainter::FillPath(const TGPBrush& Brush, const TGPPath& Path) {
  fImpl->Paint([&](QPainter& p) { FillWith(p, Brush, ToQPath(Path)); });
}

void TGPainter::DrawPath(const TGPPen& Pen, const TGPPath& Path) {
  fImpl->Paint([&](QPainter& p) { StrokeWith(p, Pen, ToQPath(Path)); });
}

void TGPainter::DrawLine(const TGPPen& Pen, float X1, float Y1, float X2, float Y2) {
  fImpl->Paint([&](QPainter& p) {
    QPainterPath line(QPointF(X1, Y1));
    line.lineTo(QPointF(X2, Y2));
    StrokeWith(p, Pen, line);
  });
}

void TGPainter::FillEllipse(const TGPBrush& Brush, float X, float Y, float W, float H) {
  fImpl->Paint([&](QPainter& p) { FillWith(p, Brush, EllipsePath(X, Y, W, H)); });
}

void TGPainter::DrawEllipse(const TGPPen& Pen, float X, float Y, float W, float H) {
  fImpl->Paint([&](QPainter& p) { StrokeWith(p, Pen, EllipsePath(X, Y, W, H)); });
}

TSize TGPainter::MeasureText(const std::string& Text, const TFont& Font) {
  PWEnsureGuiApplication();
  const QFontMetrics fm(PWQtFont(Font));
  return TSize{fm.horizontalAdvance(QString::fromStdString(Text)), fm.height()};
}

void TGPainter::DrawText(const std::string& Text, const TFont& Font, TGPColor Color, float X,
                         float Y, float Angle, TTextAlignment Alignment) {
  if (Text.empty()) return;
  PWEnsureGuiApplication();
  const QFont font = PWQtFont(Font);
  const QFontMetrics fm(font);
  const QString s = QString::fromStdString(Text);
  const int w = fm.horizontalAdvance(s);
  double left = 0;
  if (Alignment == taRightJustify) left = -w;
  if (Alignment == taCenter) left = -w / 2.0;
  fImpl->Paint([&](QPainter& p) {
    // Text boxes start at the pixel's corner, not its centre.
    p.translate(X - 0.5, Y - 0.5);
    if (Angle != 0) p.rotate(-Angle);
    p.setFont(font);
    p.setPen(ToQColor(Color));
    p.drawText(QPointF(left, fm.ascent()), s);
  });
}

// Every step is complete when it returns; nothing is pending.
void TGPainter::Flush() {}
