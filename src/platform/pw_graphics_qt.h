// Qt side of the platform graphics. Only src/platform may include this header.
#pragma once

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QTransform>

#include "platform/pw_graphics.h"

struct TBitmapImpl {
  // Null while either dimension is 0; the dimensions are kept as numbers meanwhile.
  QImage Image;
  int W = 0;
  int H = 0;
  TPixelFormat Format = pfDevice;
  TBitmapHandleType HandleType = bmDDB;
  // Colour table of 1- and 8-bit bitmaps (kept while the image is empty). An 8-bit bitmap whose
  // table is the gray ramp is stored as Format_Grayscale8, any other as Format_Indexed8.
  std::vector<TRGBQuad> Table;
};

// The QImage format that stores a platform pixel format (an 8-bit format depends on its table).
QImage::Format PWQtFormat(TPixelFormat F, const std::vector<TRGBQuad>& Table);
bool PWIsGrayRamp(const std::vector<TRGBQuad>& Table);
std::vector<TRGBQuad> PWGrayRamp();
QList<QRgb> PWQtColorTable(const std::vector<TRGBQuad>& Table);

// The platform bitmap's image (a null image for an empty bitmap). Use it in place and keep no
// copy: a shared image is detached by the next ScanLine, which would move the rows that
// TPWBitmap caches.
inline QImage& PWImageOf(TBitmap* B) { return B->Impl()->Image; }
inline const QImage& PWImageOf(const TBitmap* B) { return B->Impl()->Image; }

// Font object for a platform font description (the classic UI font names map to the platform's
// default UI family; negative heights are pixel sizes).
QFont PWQtFont(const TFont& Font);

// World transform of a canvas as a Qt transform for continuous coordinates (pixel centres of the
// canvas's integer mapping land on pixel centres).
QTransform PWQtTransform(const TXForm& X);

// While a control paints, the system colours (clWindow, clBtnFace...) resolve through the palette
// of its window, which Qt passes down from the widgets holding it, so a control inside a
// program's widget takes that widget's colours; elsewhere they resolve through the
// application's palette. Scopes nest; each thread has its own.
class PWPaletteScope {
public:
  explicit PWPaletteScope(const QPalette& Palette);
  ~PWPaletteScope();
  PWPaletteScope(const PWPaletteScope&) = delete;
  PWPaletteScope& operator=(const PWPaletteScope&) = delete;

private:
  const QPalette* fPrevious;
};
