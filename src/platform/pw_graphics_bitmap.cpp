// The platform bitmap over QImage, fonts and the application object that text needs.
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/pw_graphics_qt.h"
#include "platform/pw_system.h"

// ---------------------------------------------------------------------------------------------
// Application object
// ---------------------------------------------------------------------------------------------

void PWEnsureGuiApplication() {
  // The lock serialises first use: without it two threads could both find no instance and
  // construct two applications. If the host program has already made one, it is used as it stands.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (QCoreApplication::instance()) return;
  // This has to happen before the QApplication constructor runs, because Qt picks its platform
  // plugin there. With no display and no explicit choice in the environment, text can still be
  // measured and rendered offscreen.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The application keeps references to argc/argv for its whole life.
  static int argc = 1;
  static char name[] = "pixwell";
  static char* argv[] = {name, nullptr};
  // Nothing deletes the application, so fonts and metrics stay usable until the process ends.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// ---------------------------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------------------------

TFont::TFont() = default;

// Inverse of SetSize. A negative height is an em size in pixels and gives a positive point size:
// -16 at 96 pixels per inch gives 16 * 72 / 96 = 12. A positive (cell) height comes out as a
// negative size.
int TFont::Size() const {
  const double pts = -double(fHeight) * 72.0 / fPixelsPerInch;
  return static_cast<int>(std::lround(pts));
}

void TFont::SetSize(int Points) {
  fHeight = -static_cast<int>(std::lround(double(Points) * fPixelsPerInch / 72.0));
}

namespace {

// The match is exact and case-sensitive, and an empty name counts as a match, so a font without a
// name gets the system's general font.
bool IsClassicUIFontName(const std::string& Name) {
  static const char* const names[] = {"",       "Segoe UI", "Tahoma", "MS Sans Serif",
                                      "MS Shell Dlg", "MS Shell Dlg 2", "default"};
  for (const char* n : names)
    if (Name == n) return true;
  return false;
}

}  // namespace

// Builds the Qt font in two steps, family first and pixel size second, since the cell-height case
// has to measure the chosen family. It uses QFontMetrics, so the application object must exist;
// the canvas calls PWEnsureGuiApplication before coming here.
QFont PWQtFont(const TFont& Font) {
  QFont f;
  if (IsClassicUIFontName(Font.Name()))
    f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  else
    f.setFamily(QString::fromStdString(Font.Name()));
  const int h = Font.Height();
  if (h < 0) {
    f.setPixelSize(-h);
  } else if (h > 0) {
    // A positive height is the cell height: scale the em size so that ascent+descent fits it.
    f.setPixelSize(h);
    const int cell = QFontMetrics(f).height();
    // Example: for h = 20, a font set to 20 pixels that measures 25 pixels high is reduced to 20 *
    // 20 / 25 = 16. The lower bound of 1 is needed because Qt rejects a pixel size of zero.
    if (cell > 0) f.setPixelSize(std::max(1, int(std::lround(double(h) * h / cell))));
  } else {
    // Height zero means no size was requested, and 12 pixels is the fallback.
    f.setPixelSize(12);
  }
  f.setBold(Font.Style() & fsBold);
  f.setItalic(Font.Style() & fsItalic);
  f.setUnderline(Font.Style() & fsUnderline);
  f.setStrikeOut(Font.Style() & fsStrikeOut);
  return f;
}

// ---------------------------------------------------------------------------------------------
// Formats and colour tables
// ---------------------------------------------------------------------------------------------

std::vector<TRGBQuad> PWGrayRamp() {
  std::vector<TRGBQuad> t(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    t[i] = TRGBQuad{v, v, v, 0};
  }
  return t;
}

// The fourth byte of an entry is not compared. The answer decides between gray and indexed storage
// in PWQtFormat, so changing one entry of a ramp changes the image format of an 8-bit bitmap.
bool PWIsGrayRamp(const std::vector<TRGBQuad>& Table) {
  if (Table.size() != 256) return false;
  for (int i = 0; i < 256; ++i)
    if (Table[i].rgbRed != i || Table[i].rgbGreen != i || Table[i].rgbBlue != i) return false;
  return true;
}

// qRgb makes each entry opaque; the fourth byte of the quad is dropped.
QList<QRgb> PWQtColorTable(const std::vector<TRGBQuad>& Table) {
  QList<QRgb> out;
  out.reserve(qsizetype(Table.size()));
  for (const TRGBQuad& q : Table) out.push_back(qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
  return out;
}

// The result for pf8bit depends on the table as well as on the format, so code that replaces the
// table must bring the image back in line, as ApplyTable does. BGR888 keeps blue in the first byte
// of a pixel, and the canvas reads and writes it in that order.
QImage::Format PWQtFormat(TPixelFormat F, const std::vector<TRGBQuad>& Table) {
  switch (F) {
    case pf1bit: return QImage::Format_Mono;
    case pf8bit: return PWIsGrayRamp(Table) ? QImage::Format_Grayscale8 : QImage::Format_Indexed8;
    case pf15bit: return QImage::Format_RGB555;
    case pf16bit: return QImage::Format_RGB16;
    case pf24bit: return QImage::Format_BGR888;
    case pf32bit: return QImage::Format_ARGB32;
    case pfDevice: return QImage::Format_RGB32;
    default: return QImage::Format_Invalid;
  }
}

namespace {

std::vector<TRGBQuad> DefaultTable(TPixelFormat F) {
  if (F == pf1bit) return {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
  if (F == pf8bit) return PWGrayRamp();
  return {};
}

bool HasTable(TPixelFormat F) { return F == pf1bit || F == pf8bit; }

// Limits that keep every row and image size computation inside 64-bit and QImage's own limits.
constexpr int kMaxSide = 1 << 20;

// A new image of the bitmap's format and table, zero-filled; raises when it cannot be had.
QImage NewImage(const TBitmapImpl& B, int W, int H) {
  // Callers pass sides above zero; SetSize deals with empty bitmaps itself. With both sides at
  // most 2^20 and 32 bits per pixel, the product below stays at or under 2^45.
  if (W > kMaxSide || H > kMaxSide) throw EOutOfResources("Out of system resources");
  const uint64_t bits = uint64_t(W) * uint64_t(H) * uint64_t(QImage::toPixelFormat(
                            PWQtFormat(B.Format, B.Table)).bitsPerPixel());
  // A reported memory size of zero skips the check. Otherwise an image larger than the whole
  // physical memory is refused before Qt tries to allocate it.
  const uint64_t physical = TotalPhysicalMemory();
  if (physical != 0 && bits / 8 > physical) throw EOutOfResources("Out of system resources");
  QImage img(W, H, PWQtFormat(B.Format, B.Table));
  if (img.isNull()) throw EOutOfResources("Out of system resources");
  if (img.format() == QImage::Format_Indexed8 || img.format() == QImage::Format_Mono)
    img.setColorTable(PWQtColorTable(B.Table));
  // Qt leaves new pixels uninitialised. Zero means index 0 on table formats and black with zero
  // alpha on ARGB32.
  std::memset(img.bits(), 0, size_t(img.sizeInBytes()));
  return img;
}

// Copies the overlapping top-left part (whole bytes of each row; bits beyond the width of a
// 1-bit row carry no meaning).
void CopyOverlap(const QImage& From, QImage& To) {
  const int rows = std::min(From.height(), To.height());
  // Bytes are copied without conversion, so both images must share one pixel format. The shorter
  // row length keeps the copy inside both rows when the bitmap grows or shrinks.
  const qsizetype bytes = std::min(From.bytesPerLine(), To.bytesPerLine());
  for (int y = 0; y < rows; ++y) std::memcpy(To.scanLine(y), From.constScanLine(y), size_t(bytes));
}

// Reinterprets an 8-bit image between gray storage and indexed storage without moving pixels.
void ApplyTable(TBitmapImpl& B) {
  // Without an image there is nothing to update; NewImage picks up the stored table when the
  // bitmap gets a size.
  if (B.Image.isNull() || !HasTable(B.Format)) return;
  const QImage::Format want = PWQtFormat(B.Format, B.Table);
  // Works in place because gray and indexed pixels are both one byte: a byte that was gray level
  // 40 becomes index 40.
  if (B.Image.format() != want) B.Image.reinterpretAsFormat(want);
  if (want == QImage::Format_Indexed8 || want == QImage::Format_Mono)
    B.Image.setColorTable(PWQtColorTable(B.Table));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBitmap
// ---------------------------------------------------------------------------------------------

TBitmap::TBitmap() : fImpl(std::make_unique<TBitmapImpl>()) {}

// unique_ptr needs the complete TBitmapImpl to delete it, and that type is known here.
TBitmap::~TBitmap() = default;

// Copies size, format, table and pixels but leaves fCanvas alone, so a canvas pointer handed out
// earlier stays valid and draws on the new contents. A null source leaves the bitmap unchanged.
void TBitmap::Assign(TBitmap* Source) {
  if (!Source || Source == this) return;
  TBitmapImpl& d = *fImpl;
  const TBitmapImpl& s = *Source->fImpl;
  d.W = s.W;
  d.H = s.H;
  d.Format = s.Format;
  d.HandleType = s.HandleType;
  d.Table = s.Table;
  // copy() gives this bitmap its own pixel memory, so writes through ScanLine on one bitmap do not
  // reach the other.
  d.Image = s.Image.isNull() ? QImage() : s.Image.copy();
}

int TBitmap::Width() const { return fImpl->W; }
int TBitmap::Height() const { return fImpl->H; }

void TBitmap::SetWidth(int Value) { SetSize(Value, fImpl->H); }
void TBitmap::SetHeight(int Value) { SetSize(fImpl->W, Value); }

// Keeps the overlapping top-left pixels and zero-fills the rest. Negative sides count as zero. A
// size with one zero side is still recorded: SetWidth(10) on an empty bitmap stores 10 x 0 without
// an image, and SetHeight(5) then allocates 10 x 5.
void TBitmap::SetSize(int W, int H) {
  TBitmapImpl& b = *fImpl;
  W = std::max(0, W);
  H = std::max(0, H);
  if (W == b.W && H == b.H) return;
  if (W == 0 || H == 0) {
    b.Image = QImage();
  } else {
    // NewImage may throw, so it runs before any member changes; on failure the bitmap keeps its
    // old size and pixels.
    QImage img = NewImage(b, W, H);
    if (!b.Image.isNull()) CopyOverlap(b.Image, img);
    b.Image = std::move(img);
  }
  b.W = W;
  b.H = H;
}

TPixelFormat TBitmap::PixelFormat() const { return fImpl->Format; }

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  TBitmapImpl& b = *fImpl;
  // Checked before anything is modified, so a refused format leaves the bitmap as it was.
  if (Value == pf4bit || Value == pfCustom || Value > pfCustom)
    throw EInvalidGraphic("Unsupported pixel format");
  // Set ahead of the early return so that asking for the current format still brings the handle
  // type in line with it.
  b.HandleType = Value == pfDevice ? bmDDB : bmDIB;
  if (Value == b.Format) return;
  const TPixelFormat old = b.Format;
  b.Format = Value;
  // The table must suit the new format: none for true colour, two entries for 1 bit, 256 for 8
  // bits. Going from 8 bits to 1 therefore replaces the 256 entries with black and white.
  if (!HasTable(Value))
    b.Table.clear();
  else if (!HasTable(old) || (Value == pf1bit) != (old == pf1bit))
    b.Table = DefaultTable(Value);
  if (b.Image.isNull()) return;
  const QImage::Format want = PWQtFormat(Value, b.Table);
  QImage converted;
  // A switch to 1 bit maps pixels onto the black and white table here. A switch to pf8bit starts
  // with the gray ramp, so it becomes Grayscale8 and takes the other branch. Threshold mode picks
  // a colour per pixel without spreading a dither pattern.
  if (want == QImage::Format_Mono || want == QImage::Format_Indexed8)
    converted = b.Image.convertToFormat(want, PWQtColorTable(b.Table), Qt::ThresholdDither);
  else
    converted = b.Image.convertToFormat(want, Qt::ThresholdDither);
  if (converted.isNull()) throw EOutOfResources("Out of system resources");
  b.Image = std::move(converted);
}

TBitmapHandleType TBitmap::HandleType() const { return fImpl->HandleType; }

// Handle type and pixel format are tied together: bmDDB implies pfDevice, and leaving bmDDB turns
// pfDevice into pf32bit. Changing the type can therefore convert the image.
void TBitmap::SetHandleType(TBitmapHandleType Value) {
  if (Value == fImpl->HandleType) return;
  if (Value == bmDDB) {
    SetPixelFormat(pfDevice);
  } else {
    // A device bitmap becomes a section of the display's depth.
    if (fImpl->Format == pfDevice) SetPixelFormat(pf32bit);
    fImpl->HandleType = bmDIB;
  }
}

// Counts storage bits, so 15-bit pixels report 16 and pfDevice falls to 32.
int TBitmap::BitsPerPixel() const {
  switch (fImpl->Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
  }
}

int64_t TBitmap::BytesPerLine() const {
  // Rounds a row up to a multiple of four bytes. Ten pixels at 24 bits are 240 bits: (240 + 31) /
  // 32 = 8 words, or 32 bytes.
  return ((int64_t(fImpl->W) * BitsPerPixel() + 31) / 32) * 4;
}

// Row 0 is the top row. The pointer leads straight into the image and goes stale when a resize,
// format change or Assign replaces it.
uint8_t* TBitmap::ScanLine(int Row) {
  if (fImpl->Image.isNull() || Row < 0 || Row >= fImpl->H)
    throw EInvalidGraphic("Scan line index out of range");
  return fImpl->Image.scanLine(Row);
}

std::vector<TRGBQuad> TBitmap::ColorTable() const { return fImpl->Table; }

// Normalises the table to exactly 2 or 256 entries, cutting extra ones and filling up short ones,
// so code indexing by pixel value finds an entry. Pixels keep their indices, so their visible
// colours change. Formats without a table ignore the call.
void TBitmap::SetColorTable(const std::vector<TRGBQuad>& Table) {
  TBitmapImpl& b = *fImpl;
  if (!HasTable(b.Format)) return;
  const size_t cap = b.Format == pf1bit ? 2 : 256;
  std::vector<TRGBQuad> t(Table.begin(), Table.begin() + std::min(cap, Table.size()));
  if (t.size() < cap) t.resize(cap);
  b.Table = std::move(t);
  ApplyTable(b);
}

// Returns the number of entries copied, which may be less than Count: Start 250 with Count 10 on
// 256 entries gives 6. Bitmaps without a table give 0.
int TBitmap::GetDIBColorTable(int Start, int Count, TRGBQuad* Entries) const {
  const auto& t = fImpl->Table;
  if (Start < 0 || Count <= 0 || Start >= int(t.size())) return 0;
  const int n = std::min(Count, int(t.size()) - Start);
  std::copy(t.begin() + Start, t.begin() + Start + n, Entries);
  return n;
}

int TBitmap::SetDIBColorTable(int Start, int Count, const TRGBQuad* Entries) {
  // Edits a copy and passes it through SetColorTable, so that the image switches between gray and
  // indexed storage when the edit makes or breaks the gray ramp.
  auto t = fImpl->Table;
  if (Start < 0 || Count <= 0 || Start >= int(t.size())) return 0;
  const int n = std::min(Count, int(t.size()) - Start);
  std::copy(Entries, Entries + n, t.begin() + Start);
  SetColorTable(t);
  return n;
}

// Created on first use and owned by the bitmap. The canvas keeps a pointer back to this bitmap, so
// it must not be used after the bitmap is gone.
TCanvas* TBitmap::Canvas() {
  if (!fCanvas) fCanvas = std::make_unique<TCanvas>(this);
  return fCanvas.get();
}
