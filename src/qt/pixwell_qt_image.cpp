// QImage <-> TPWBitmap: wrapping rows where the layouts agree, one copy otherwise.
#include <QColor>

#include <cstring>
#include <vector>

#include "platform/pw_graphics_qt.h"
#include "qt/qt.h"

namespace {

constexpr QRgb kBlack = 0xff000000u;
constexpr QRgb kWhite = 0xffffffffu;

bool IsBlackWhiteTable(const QImage& Image) {
  const QList<QRgb> t = Image.colorTable();
  return t.size() == 2 && t[0] == kBlack && t[1] == kWhite;
}

// The bitmap format that holds a QImage format as it is (pwNull: none does).
TPWPixelFormat SharedFormatOf(const QImage& Image) {
  switch (Image.format()) {
    case QImage::Format_Mono: return IsBlackWhiteTable(Image) ? pw1g : pwNull;
    // A palette holds no alpha: a colour table with alpha needs the fourth bytes of pw32RGB.
    case QImage::Format_Indexed8: return Image.hasAlphaChannel() ? pwNull : pw8p;
    case QImage::Format_Grayscale8: return pw8g;
    case QImage::Format_Grayscale16: return pw16g;
    case QImage::Format_BGR888: return pw24RGB;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: return pw32RGB;
    default: return pwNull;
  }
}

// The format a QImage the bitmap cannot hold is converted to, once.
QImage::Format ConversionTarget(const QImage& Image) {
  if (Image.hasAlphaChannel()) return QImage::Format_ARGB32;
  if (Image.format() == QImage::Format_MonoLSB && IsBlackWhiteTable(Image)) return QImage::Format_Mono;
  if (Image.colorCount() > 0) return QImage::Format_Indexed8;
  return QImage::Format_BGR888;
}

void SetError(std::string* Error, const std::string& Text) {
  if (Error) *Error = Text;
}

// Colour of more than 8 bits a channel, which pw48RGB holds at 16.
bool IsDeepColour(QImage::Format F) {
  switch (F) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied: return true;
    default: return false;
  }
}

// Rows of Format_RGBX64 or Format_RGBA64 (red, green, blue, alpha as 16-bit words) copied into
// a pw48RGB bitmap, the alpha into its channel.
std::unique_ptr<TPWQtImageBitmap> CopyDeepColour(const QImage& Image) {
  auto bitmap = std::make_unique<TPWQtImageBitmap>(QImage());
  const int w = Image.width(), h = Image.height();
  bitmap->Allocate(w, h, pw48RGB);
  if (bitmap->IsEmpty()) return nullptr;
  const bool alpha = Image.format() == QImage::Format_RGBA64;
  TPWBitmap* a = alpha ? bitmap->AlphaChannel() : nullptr;
  if (alpha && (!a || a->IsEmpty())) return nullptr;
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const uint16_t*>(Image.constScanLine(y));
    auto* dst = reinterpret_cast<TRGB48*>(bitmap->GetScanline(y));
    for (int x = 0; x < w; ++x) dst[x] = TRGB48{src[4 * x], src[4 * x + 1], src[4 * x + 2]};
    if (!a) continue;
    uint8_t* ar = a->GetScanline(y);
    for (int x = 0; x < w; ++x) ar[x] = static_cast<uint8_t>(src[4 * x + 3] >> 8);
  }
  return bitmap;
}

}  // namespace

TPWQtImageBitmap::TPWQtImageBitmap(QImage Image) : fImage(std::move(Image)) {
  const TPWPixelFormat f = SharedFormatOf(fImage);
  if (f == pwNull || fImage.bytesPerLine() != PWRowLen(fImage.width(), PWPixelFormatInfo(f).BitCount))
    return;
  // bits() detaches an image still shared with another QImage: the one copy of that case.
  uint8_t* rows = fImage.bits();
  EncapsulateMemory(rows, fImage.width(), fImage.height(), f, pwboTOPLEFT);
  if (f == pw8p) {
    const QList<QRgb> table = fImage.colorTable();
    for (int i = 0; i < table.size() && i < 256; ++i)
      SetPalette(i, TRGB{static_cast<uint8_t>(qBlue(table[i])), static_cast<uint8_t>(qGreen(table[i])),
                         static_cast<uint8_t>(qRed(table[i]))});
    SetPaletteUsed(static_cast<int>(std::min<qsizetype>(table.size(), 256)));
  }
  if (fImage.format() == QImage::Format_ARGB32) SetAlphaLocation(iaRGBA);
}

bool TPWQtImageBitmap::SharesImage() {
  return !fImage.isNull() && Memory() == static_cast<const void*>(fImage.constBits());
}

std::unique_ptr<TPWQtImageBitmap> PWQtToBitmap(QImage Image, std::string* Error) {
  SetError(Error, "");
  if (Image.isNull()) {
    SetError(Error, "PWQtToBitmap(): the image is null");
    return nullptr;
  }
  if (IsDeepColour(Image.format())) {
    const QImage::Format read = Image.hasAlphaChannel() ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    if (Image.format() != read) Image = Image.convertToFormat(read);
    auto deep = Image.isNull() ? nullptr : CopyDeepColour(Image);
    if (!deep) SetError(Error, "PWQtToBitmap(): no memory for the image");
    return deep;
  }
  const TPWPixelFormat f = SharedFormatOf(Image);
  if (f == pwNull) {
    const QImage::Format target = ConversionTarget(Image);
    Image = Image.convertToFormat(target);
    if (Image.isNull()) {
      SetError(Error, "PWQtToBitmap(): Qt cannot convert the image to format " +
                          std::to_string(static_cast<int>(target)));
      return nullptr;
    }
  }
  // Rows of an image over someone else's memory may be padded to any length; the bitmap's are
  // padded to 4 bytes. copy() gives rows of Qt's own, which are.
  const TPWPixelFormat g = SharedFormatOf(Image);
  if (Image.bytesPerLine() != PWRowLen(Image.width(), PWPixelFormatInfo(g).BitCount)) Image = Image.copy();
  auto bitmap = std::make_unique<TPWQtImageBitmap>(std::move(Image));
  if (bitmap->IsEmpty()) {
    SetError(Error, "PWQtToBitmap(): no memory for the image");
    return nullptr;
  }
  return bitmap;
}

namespace {

// The QImage format that shows a bitmap's rows as they are (Format_Invalid: none).
QImage::Format ImageFormatOf(TPWBitmap* Bitmap) {
  switch (Bitmap->PixelFormat()) {
    case pw1g: return QImage::Format_Mono;
    case pw8p: return QImage::Format_Indexed8;
    case pw8g: return QImage::Format_Grayscale8;
    case pw16g: return QImage::Format_Grayscale16;
    case pw24RGB: return QImage::Format_BGR888;
    case pw32RGB:
      return Bitmap->AlphaLocation() == iaRGBA ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    default: return QImage::Format_Invalid;
  }
}

void SetColorTable(QImage& Image, TPWBitmap* Bitmap) {
  if (Image.format() == QImage::Format_Mono) {
    Image.setColorTable({kBlack, kWhite});
  } else if (Image.format() == QImage::Format_Indexed8) {
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
      const TRGB c = Bitmap->GetPalette(i);
      table[i] = qRgb(c.r, c.g, c.b);
    }
    Image.setColorTable(table);
  }
}

// Puts the rows of contiguous memory storage top row first where they are: each row changes
// places with its mirror through one row of scratch, so the pixels stay the same row for row
// and no second image is made. QImage has no bottom-up layout, and a bitmap that Resample
// left bottom row first is then shared like any other.
void StoreRowsTopFirst(TPWBitmap* Bitmap) {
  auto* base = static_cast<uint8_t*>(Bitmap->Memory());
  const size_t len = static_cast<size_t>(Bitmap->RowLen());
  std::vector<uint8_t> scratch(len);
  for (int64_t top = 0, bottom = Bitmap->Height() - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = base + top * static_cast<int64_t>(len);
    uint8_t* b = base + bottom * static_cast<int64_t>(len);
    std::memcpy(scratch.data(), a, len);
    std::memcpy(a, b, len);
    std::memcpy(b, scratch.data(), len);
  }
  Bitmap->SetOrigin(pwboTOPLEFT);
}

}  // namespace

QImage PWQtWrapBitmap(TPWBitmap* Bitmap, std::string* Error) {
  SetError(Error, "");
  if (!Bitmap || Bitmap->IsEmpty()) {
    SetError(Error, "PWQtWrapBitmap(): the bitmap is empty");
    return QImage();
  }
  const QImage::Format format = ImageFormatOf(Bitmap);
  if (format == QImage::Format_Invalid) {
    SetError(Error, "PWQtWrapBitmap(): no QImage format holds pixel format " +
                        std::to_string(static_cast<int>(Bitmap->PixelFormat())));
    return QImage();
  }
  if (Bitmap->AlphaChannelOpt()) {
    SetError(Error, "PWQtWrapBitmap(): the alpha lives in a separate channel");
    return QImage();
  }
  uint8_t* rows = nullptr;
  qsizetype stride = 0;
  if (Bitmap->Location() == pwTBitmap && Bitmap->VclBitmap()) {
    // The platform bitmap keeps its rows in a QImage of its own, top row first.
    const QImage& own = PWImageOf(Bitmap->VclBitmap());
    rows = const_cast<uint8_t*>(own.constBits());
    stride = own.bytesPerLine();
  } else if (Bitmap->Location() == pwMemory && Bitmap->Memory()) {
    if (Bitmap->Origin() != pwboTOPLEFT) StoreRowsTopFirst(Bitmap);
    rows = static_cast<uint8_t*>(Bitmap->Memory());
    stride = static_cast<qsizetype>(Bitmap->RowLen());
  } else {
    SetError(Error, Bitmap->Location() == pwFile ? "PWQtWrapBitmap(): the pixels live in a temporary file"
                    : Bitmap->IsFragmented()    ? "PWQtWrapBitmap(): the pixels are split into fragments"
                                                : "PWQtWrapBitmap(): the bitmap holds no rows in memory");
    return QImage();
  }
  QImage image(rows, Bitmap->Width(), Bitmap->Height(), stride, format);
  SetColorTable(image, Bitmap);
  return image;
}

namespace {

// One pass over the rows of a bitmap in a format QImage holds.
QImage CopyRows(TPWBitmap* Bitmap, QImage::Format Format) {
  QImage image(Bitmap->Width(), Bitmap->Height(), Format);
  if (image.isNull()) return image;
  SetColorTable(image, Bitmap);
  const size_t bytes = static_cast<size_t>(
      std::min<int64_t>(Bitmap->RowLen(), static_cast<int64_t>(image.bytesPerLine())));
  TPWAccessGuard readOnly(Bitmap, pwdRead);
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* src = Bitmap->GetScanline(y);
    if (src) std::memcpy(image.scanLine(y), src, bytes);
  }
  // Qt reads the fourth byte of Format_RGB32 as 0xff; the bitmap may leave it unset.
  if (Format == QImage::Format_RGB32)
    for (int y = 0; y < image.height(); ++y) {
      auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) px[x] |= 0xff000000u;
    }
  return image;
}

QImage CopyRGB48(TPWBitmap* Bitmap) {
  QImage image(Bitmap->Width(), Bitmap->Height(), QImage::Format_RGBX64);
  if (image.isNull()) return image;
  TPWAccessGuard readOnly(Bitmap, pwdRead);
  for (int y = 0; y < image.height(); ++y) {
    const auto* src = reinterpret_cast<const TRGB48*>(Bitmap->GetScanline(y));
    auto* dst = reinterpret_cast<uint16_t*>(image.scanLine(y));
    if (!src) continue;
    for (int x = 0; x < image.width(); ++x) {
      dst[4 * x] = src[x].r;
      dst[4 * x + 1] = src[x].g;
      dst[4 * x + 2] = src[x].b;
      dst[4 * x + 3] = 0xffff;
    }
  }
  return image;
}

void CopyAlpha(TPWBitmap* Alpha, QImage& Image) {
  TPWAccessGuard readOnly(Alpha, pwdRead);
  const int h = std::min(Image.height(), Alpha->Height());
  const int w = std::min(Image.width(), Alpha->Width());
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = Alpha->GetScanline(y);
    uint8_t* px = Image.scanLine(y);
    if (!a) continue;
    for (int x = 0; x < w; ++x) px[4 * x + 3] = a[x];  // B, G, R, A in memory
  }
}

}  // namespace

QImage PWQtCopyBitmap(TPWBitmap* Bitmap, std::string* Error) {
  SetError(Error, "");
  if (!Bitmap || Bitmap->IsEmpty()) {
    SetError(Error, "PWQtCopyBitmap(): the bitmap is empty");
    return QImage();
  }
  TPWBitmap* alpha = Bitmap->IsAlpha() ? nullptr : Bitmap->AlphaChannelOpt();
  QImage image;
  const TPWPixelFormat f = Bitmap->PixelFormat();
  if (f == pw48RGB) {
    image = CopyRGB48(Bitmap);
  } else if (ImageFormatOf(Bitmap) != QImage::Format_Invalid) {
    image = CopyRows(Bitmap, ImageFormatOf(Bitmap));
  } else {
    // No QImage format shows the rows as they are: the general conversion to 24-bit colour.
    TPWBitmap rgb(Bitmap);
    rgb.SetPixelFormat(pw24RGB);
    if (rgb.PixelFormat() == pw24RGB) image = CopyRows(&rgb, QImage::Format_BGR888);
  }
  if (!image.isNull() && alpha) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (!image.isNull()) CopyAlpha(alpha, image);
  }
  if (image.isNull()) SetError(Error, "PWQtCopyBitmap(): no memory for the image");
  return image;
}
