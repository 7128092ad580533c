// The imaging component over Qt's image readers and writers.
#include "platform/pw_imagereader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/pw_stream.h"

namespace {

// Qt refuses decodes above 256 MB by default; large photographs need more, absurd headers
// still get a clear refusal instead of an attempt to allocate gigabytes.
void RaiseAllocationLimitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { QImageReader::setAllocationLimit(1024); });
}

bool IsJpegFormat(const std::string& f) { return f == "jpeg" || f == "jpg"; }

// Inverse of the EXIF orientation mapping Qt applies when it reads the tag.
int OrientationFromTransformation(QImageIOHandler::Transformations t) {
  switch (static_cast<int>(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
  }
}

bool IsBlackWhiteTable(const QList<QRgb>& ct) {
  if (ct.size() != 2) return false;
  const QRgb a = ct[0], b = ct[1];
  auto pure = [](QRgb c, int v) { return qRed(c) == v && qGreen(c) == v && qBlue(c) == v; };
  return (pure(a, 0) && pure(b, 255)) || (pure(a, 255) && pure(b, 0));
}

// The content of a TStream from its position at opening, read as the decoder asks for it, so
// that a file of any size costs a block of memory, never a copy of itself. Opened unbuffered:
// pos() is then where the next read starts, and the block kept here serves the decoders'
// many small reads.
class TStreamDevice final : public QIODevice {
public:
  explicit TStreamDevice(TStream* Stream) : fStream(Stream), fBlock(kBlockSize) {
    fBase = Stream->Position();
    fSize = std::max<int64_t>(0, Stream->Size() - fBase);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return fSize; }

protected:
  qint64 readData(char* Data, qint64 MaxSize) override {
    int64_t p = pos(), done = 0;
    try {
      while (done < MaxSize && p < fSize) {
        if (p >= fBlockStart && p < fBlockStart + fBlockLen) {
          const int64_t n = std::min<int64_t>(MaxSize - done, fBlockStart + fBlockLen - p);
          std::memcpy(Data + done, fBlock.data() + (p - fBlockStart), static_cast<size_t>(n));
          done += n;
          p += n;
          continue;
        }
        fStream->SetPosition(fBase + p);
        if (MaxSize - done >= kBlockSize) {  // large reads skip the block: one copy, not two
          const int64_t n = fStream->Read(Data + done, std::min<int64_t>(MaxSize - done, fSize - p));
          if (n <= 0) break;
          done += n;
          p += n;
          continue;
        }
        const int64_t n = fStream->Read(fBlock.data(), kBlockSize);
        if (n <= 0) break;
        fBlockStart = p;
        fBlockLen = n;
      }
    } catch (const std::exception& e) {
      setErrorString(QString::fromUtf8(e.what()));
      fBlockLen = 0;
      return done > 0 ? done : -1;
    }
    return done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  static constexpr int64_t kBlockSize = 64 * 1024;
  TStream* fStream;
  int64_t fBase = 0;
  int64_t fSize = 0;
  std::vector<char> fBlock;
  int64_t fBlockStart = 0;
  int64_t fBlockLen = 0;
};

// Reads exactly N bytes at the device's position.
bool ReadExact(QIODevice& d, char* Out, qint64 N) { return d.read(Out, N) == N; }

bool SkipBytes(QIODevice& d, qint64 N) { return d.seek(d.pos() + N) && d.pos() <= d.size(); }

int Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// What a GIF holds, read from its blocks up to the trailer, so that whatever follows the
// trailer (any amount of other data) is never read: the number of frames, and the canvas the
// decoder allocates for each, which is the logical screen the header declares whatever the
// size of the frames drawn on it; a side the screen leaves at 0 reaches as far as the first
// frame does. A damaged block ends the walk with what was found before it. The device is left
// where it was.
struct TGifLayout {
  int Frames = 0;
  int CanvasWidth = 0;
  int CanvasHeight = 0;
};

bool SkipSubBlocks(QIODevice& d) {
  char n = 0;
  while (d.getChar(&n)) {
    if (n == 0) return true;
    if (!SkipBytes(d, static_cast<unsigned char>(n))) return false;
  }
  return false;
}

TGifLayout ReadGifLayout(QIODevice& d) {
  TGifLayout g;
  const qint64 saved = d.pos();
  unsigned char h[13];
  if (d.seek(0) && ReadExact(d, reinterpret_cast<char*>(h), 13) && std::memcmp(h, "GIF", 3) == 0) {
    const int sw = Le16(h + 6), sh = Le16(h + 8);
    g.CanvasWidth = sw;
    g.CanvasHeight = sh;
    bool ok = !(h[10] & 0x80) || SkipBytes(d, qint64(3) << ((h[10] & 7) + 1));
    char c = 0;
    while (ok && d.getChar(&c) && c != 0x3B) {
      if (c == 0x2C) {
        unsigned char id[9];
        ok = ReadExact(d, reinterpret_cast<char*>(id), 9);
        if (!ok) break;
        if (g.Frames == 0) {
          if (sw == 0) g.CanvasWidth = Le16(id) + Le16(id + 4);
          if (sh == 0) g.CanvasHeight = Le16(id + 2) + Le16(id + 6);
        }
        ok = (!(id[8] & 0x80) || SkipBytes(d, qint64(3) << ((id[8] & 7) + 1))) &&
             SkipBytes(d, 1) && SkipSubBlocks(d);  // the code size, then the image data
        if (ok) ++g.Frames;
      } else if (c == 0x21) {
        ok = SkipBytes(d, 1) && SkipSubBlocks(d);  // the extension's label, then its data
      } else {
        break;
      }
    }
  }
  d.seek(saved);
  return g;
}

uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t Le32(const unsigned char* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Dots per inch of pixels per metre as a file states them; 0 when it states none.
double DpiOfDpm(int64_t Dpm) { return Dpm > 0 ? static_cast<double>(Dpm) * 0.0254 : 0.0; }

// What the imaging component reports for a frame whose file states no resolution.
constexpr double kUnstatedDpi = 96;

// Formats that store no resolution at all.
bool StatesNoResolution(const std::string& f) {
  return f == "gif" || f == "ico" || f == "cur" || f == "tga" || f == "pbm" || f == "pgm" ||
         f == "ppm" || f == "wbmp" || f == "dds" || f == "webp";
}

void PngResolution(QIODevice& d, double& X, double& Y) {
  unsigned char h[9];
  if (!d.seek(8)) return;
  // The physical pixel size precedes the image data.
  while (ReadExact(d, reinterpret_cast<char*>(h), 8)) {
    const uint32_t len = Be32(h);
    if (std::memcmp(h + 4, "IDAT", 4) == 0 || std::memcmp(h + 4, "IEND", 4) == 0) return;
    if (std::memcmp(h + 4, "pHYs", 4) == 0) {
      if (len >= 9 && ReadExact(d, reinterpret_cast<char*>(h), 9) && h[8] == 1) {
        X = DpiOfDpm(Be32(h));
        Y = DpiOfDpm(Be32(h + 4));
      }
      return;
    }
    if (!SkipBytes(d, qint64{len} + 4)) return;  // the data and its check sum
  }
}

void BmpResolution(QIODevice& d, double& X, double& Y) {
  unsigned char h[46];
  if (!d.seek(0) || !ReadExact(d, reinterpret_cast<char*>(h), 46) || Le32(h + 14) < 40) return;
  X = DpiOfDpm(static_cast<int32_t>(Le32(h + 38)));  // an OS/2 core header has none
  Y = DpiOfDpm(static_cast<int32_t>(Le32(h + 42)));
}

// The resolution tags of directory Frame of a classic TIFF; false when the structure cannot be
// read (the decoder then tells the resolution).
bool TiffResolution(QIODevice& d, int Frame, double& X, double& Y) {
  unsigned char h[12];
  if (!d.seek(0) || !ReadExact(d, reinterpret_cast<char*>(h), 8)) return false;
  const bool le = h[0] == 'I' && h[1] == 'I';
  if (!le && !(h[0] == 'M' && h[1] == 'M')) return false;
  auto u16 = [le](const unsigned char* p) { return le ? Le16(p) : (p[0] << 8) | p[1]; };
  auto u32 = [le](const unsigned char* p) { return le ? Le32(p) : Be32(p); };
  if (u16(h + 2) != 42) return false;  // BigTIFF and others: the decoder's word
  uint32_t ifd = u32(h + 4);
  for (int i = 0; i < Frame; ++i) {
    if (ifd == 0 || !d.seek(ifd) || !ReadExact(d, reinterpret_cast<char*>(h), 2)) return false;
    if (!d.seek(ifd + 2 + 12 * qint64{u16(h)}) || !ReadExact(d, reinterpret_cast<char*>(h), 4)) return false;
    ifd = u32(h);
  }
  if (ifd == 0 || !d.seek(ifd) || !ReadExact(d, reinterpret_cast<char*>(h), 2)) return false;
  const int n = u16(h);
  double rx = 0, ry = 0;
  int unit = 2;  // inches unless stated otherwise
  for (int e = 0; e < n; ++e) {
    if (!d.seek(ifd + 2 + 12 * qint64{e}) || !ReadExact(d, reinterpret_cast<char*>(h), 12)) return false;
    const int tag = u16(h), type = u16(h + 2);
    if (tag == 296 && type == 3) unit = u16(h + 8);
    if ((tag == 282 || tag == 283) && type == 5) {  // RATIONAL, stored at the offset
      const qint64 at = u32(h + 8);
      unsigned char r[8];
      if (!d.seek(at) || !ReadExact(d, reinterpret_cast<char*>(r), 8)) return false;
      const uint32_t den = u32(r + 4);
      (tag == 282 ? rx : ry) = den ? static_cast<double>(u32(r)) / den : 0.0;
    }
  }
  if (unit == 2 || unit == 3) {  // a unit of none gives an aspect ratio only
    const double f = unit == 3 ? 2.54 : 1.0;
    X = rx * f;
    Y = ry * f;
  }
  return true;
}

// The resolution the file states for frame Frame, read from its structure so that it is known
// without decoding (and does not depend on the decoder's own default, which follows the
// screen); 96 when the file states none. False for formats whose decoders tell it only when a
// frame is decoded. The device is left where it was.
bool HeaderResolution(QIODevice& d, const std::string& Format, int Frame, double& X, double& Y) {
  X = Y = 0;
  const bool tiff = Format == "tiff" || Format == "tif";
  if (Format != "png" && Format != "bmp" && !tiff && !StatesNoResolution(Format)) return false;
  const qint64 saved = d.pos();
  bool known = true;
  if (Format == "png") PngResolution(d, X, Y);
  else if (Format == "bmp") BmpResolution(d, X, Y);
  else if (tiff) known = TiffResolution(d, Frame, X, Y);
  d.seek(saved);
  if (!known) {
    X = Y = 0;
    return false;
  }
  if (X <= 0 || Y <= 0) X = Y = kUnstatedDpi;
  return true;
}

}  // namespace

struct TPWImageReader::TImpl {
  QByteArray data;
  std::unique_ptr<QIODevice> device;
  QImageReader reader;
  std::string format;
  int current = 0;
  int frameCount = 0;
  QImage decoded;
  // The delivered rows: the decoded frame itself when it is in the asked layout already (or was
  // turned into it in place), else converted a band of rows at a time, so that a large frame
  // never exists twice in full.
  bool direct = false;
  TPWImgLayout layout = pwilBGR24;
  QImage band;
  int bandStart = -1;
  int orientation = 1;
  int canvasWidth = 0;  // the decoder's canvas when it is not the frame's size (GIF)
  int canvasHeight = 0;
  double headerDpiX = 0;  // the resolution the header states (0: the decoder tells it)
  double headerDpiY = 0;

  void ResetRows() {
    direct = false;
    band = QImage();
    bandStart = -1;
  }
};

TPWImageReader::TPWImageReader() : fImpl(std::make_unique<TImpl>()) { RaiseAllocationLimitOnce(); }

TPWImageReader::~TPWImageReader() = default;

bool TPWImageReader::Open(const uint8_t* Data, size_t Size, const std::string& Format) {
  Close();
  TImpl& m = *fImpl;
  m.data = QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  auto buffer = std::make_unique<QBuffer>(&m.data);
  if (!buffer->open(QIODevice::ReadOnly)) return false;
  m.device = std::move(buffer);
  return OpenDevice(Format);
}

bool TPWImageReader::Open(TStream* Stream, const std::string& Format) {
  Close();
  if (Stream == nullptr) return false;
  TImpl& m = *fImpl;
  try {
    m.device = std::make_unique<TStreamDevice>(Stream);
  } catch (const std::exception& e) {
    fLastError = e.what();
    return false;
  }
  if (!m.device->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    m.device.reset();
    return false;
  }
  return OpenDevice(Format);
}

bool TPWImageReader::OpenDevice(const std::string& Format) {
  TImpl& m = *fImpl;
  fLastError.clear();
  m.reader.setDevice(m.device.get());
  m.reader.setAutoTransform(false);
  if (!Format.empty()) {
    // A forced decoder must not silently become another one: a PNG opened as GIF fails.
    m.reader.setFormat(QByteArray::fromStdString(Format));
    m.reader.setAutoDetectImageFormat(false);
  } else {
    m.reader.setAutoDetectImageFormat(true);
    m.reader.setDecideFormatFromContent(true);
  }
  if (!m.reader.canRead()) {
    if (m.reader.error() != QImageReader::UnknownError) {
      fLastError = m.reader.errorString().toStdString();
    } else if (Format.empty()) {
      fLastError = "unknown format";
    } else {
      std::string up = Format;
      std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return std::toupper(c); });
      fLastError = "Not a " + up + " image";
    }
    Close();
    return false;
  }
  m.format = m.reader.format().toLower().toStdString();
  if (m.format.empty()) m.format = Format;
  int n = 0;
  if (m.format == "gif") {
    // The decoder's own count and size read the device to its end, trailer or not.
    const TGifLayout g = ReadGifLayout(*m.device);
    m.canvasWidth = g.CanvasWidth;
    m.canvasHeight = g.CanvasHeight;
    n = g.Frames;
  } else {
    // Counted before any frame is read: some decoders cannot count once the device has moved.
    n = m.reader.imageCount();
  }
  m.frameCount = n > 0 ? n : 1;
  HeaderResolution(*m.device, m.format, 0, m.headerDpiX, m.headerDpiY);
  return true;
}

void TPWImageReader::Close() {
  TImpl& m = *fImpl;
  m.reader.setDevice(nullptr);
  m.device.reset();
  m.data.clear();
  m.canvasWidth = m.canvasHeight = 0;
  m.headerDpiX = m.headerDpiY = 0;
  m.format.clear();
  m.current = 0;
  m.frameCount = 0;
  m.decoded = QImage();
  m.ResetRows();
  m.orientation = 1;
}

std::string TPWImageReader::Format() const { return fImpl->format; }

TPWImgCodecInfo TPWImageReader::CodecInfo() const {
  TPWImgCodecInfo info;
  if (fImpl->format.empty()) return info;
  std::string up = fImpl->format;
  std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return std::toupper(c); });
  info.Name = up + " Decoder";
  info.Author = "The Qt Company Ltd.";
  info.Version = qVersion();
  return info;
}

int TPWImageReader::FrameCount() { return fImpl->format.empty() ? 0 : fImpl->frameCount; }

bool TPWImageReader::SelectFrame(int Index) {
  TImpl& m = *fImpl;
  if (m.format.empty() || Index < 0) return false;
  if (Index == m.current) return true;
  if (Index >= FrameCount()) return false;
  if (!m.reader.jumpToImage(Index)) {
    // Decoders without random access (GIF) are walked frame by frame from the start.
    m.device->seek(0);
    m.reader.setDevice(m.device.get());
    for (int i = 0; i < Index; ++i) {
      if (m.reader.read().isNull()) return false;
    }
  }
  m.current = Index;
  HeaderResolution(*m.device, m.format, m.current, m.headerDpiX, m.headerDpiY);
  return true;
}

int TPWImageReader::FrameWidth() {
  if (fImpl->format == "gif") return fImpl->canvasWidth;  // every frame is drawn on the canvas
  const QSize s = fImpl->reader.size();
  return s.isValid() ? s.width() : 0;
}

int TPWImageReader::FrameHeight() {
  if (fImpl->format == "gif") return fImpl->canvasHeight;
  const QSize s = fImpl->reader.size();
  return s.isValid() ? s.height() : 0;
}

bool TPWImageReader::SupportsScaling() const {
  return IsJpegFormat(fImpl->format) && fImpl->reader.supportsOption(QImageIOHandler::ScaledSize);
}

void TPWImageReader::ClosestSize(int W, int H, int& OutW, int& OutH) {
  const int fw = FrameWidth(), fh = FrameHeight();
  OutW = fw;
  OutH = fh;
  if (!SupportsScaling() || W <= 0 || H <= 0 || fw <= 0 || fh <= 0) return;
  // The JPEG decoder scales by whole DCT steps; its output is the rounded-up fraction.
  for (int d : {8, 4, 2}) {
    if (fw / d >= W && fh / d >= H) {
      OutW = (fw + d - 1) / d;
      OutH = (fh + d - 1) / d;
      return;
    }
  }
}

TPWImgDecodeCost TPWImageReader::DecodeCost(int W, int H) {
  TImpl& m = *fImpl;
  TPWImgDecodeCost c;
  if (m.format.empty()) return c;
  c.CanvasWidth = m.canvasWidth > 0 ? m.canvasWidth : FrameWidth();
  c.CanvasHeight = m.canvasHeight > 0 ? m.canvasHeight : FrameHeight();
  const bool scaled = W > 0 && H > 0 && SupportsScaling();
  c.Width = scaled ? W : c.CanvasWidth;
  c.Height = scaled ? H : c.CanvasHeight;
  // Decoders that do not say what they decode into use 32 bits a pixel (GIF always does).
  const QImage::Format f = m.format == "gif" ? QImage::Format_Invalid : m.reader.imageFormat();
  const int64_t bits = f == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(f).bitsPerPixel();
  c.Bytes = (int64_t(c.Width) * bits + 31) / 32 * 4 * c.Height;
  return c;
}

bool TPWImageReader::Decode(int W, int H) {
  TImpl& m = *fImpl;
  m.decoded = QImage();
  m.ResetRows();
  if (m.format.empty()) {
    fLastError = "no decoder";
    return false;
  }
  // The orientation tag is read with the header, before the frame's pixels.
  m.orientation = OrientationFromTransformation(m.reader.transformation());
  if (W > 0 && H > 0) m.reader.setScaledSize(QSize(W, H));
  else m.reader.setScaledSize(QSize());
  QImage img;
  if (!m.reader.read(&img) || img.isNull()) {
    fLastError = m.reader.errorString().toStdString();
    return false;
  }
  m.decoded = std::move(img);
  return true;
}

TPWImgSourceKind TPWImageReader::SourceKind() const {
  const QImage& img = fImpl->decoded;
  switch (img.format()) {
    case QImage::Format_Invalid: return pwiskUnknown;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      return IsBlackWhiteTable(img.colorTable()) ? pwiskBlackWhite : pwiskIndexed1;
    case QImage::Format_Indexed8: return pwiskIndexed8;
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16: return pwiskGray;
    default: return img.hasAlphaChannel() ? pwiskRGBA : pwiskRGB;
  }
}

int TPWImageReader::DecodedWidth() const { return fImpl->decoded.width(); }
int TPWImageReader::DecodedHeight() const { return fImpl->decoded.height(); }

namespace {

constexpr int kBandRows = 64;

QImage::Format QtFormatOf(TPWImgLayout Layout) {
  switch (Layout) {
    case pwilMono: return QImage::Format_Mono;
    case pwilGray8: return QImage::Format_Grayscale8;
    case pwilIndexed8: return QImage::Format_Indexed8;
    case pwilBGR24: return QImage::Format_BGR888;
    // ARGB32 is blue, green, red, alpha in memory on the little-endian machines we run on.
    case pwilBGRA32: return QImage::Format_ARGB32;
  }
  return QImage::Format_Invalid;
}

// Index 1 must be white, whatever palette order the file used.
bool WhiteFirst(const QImage& mono) {
  const QList<QRgb> ct = mono.colorTable();
  return ct.size() == 2 && qGray(ct[0]) > qGray(ct[1]);
}

QImage ToLayout(const QImage& img, TPWImgLayout Layout) {
  if (Layout != pwilMono) return img.convertToFormat(QtFormatOf(Layout));
  QImage mono = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  if (WhiteFirst(mono)) {
    const QList<QRgb> ct = mono.colorTable();
    mono.invertPixels();
    mono.setColorTable({ct[1], ct[0]});
  }
  return mono;
}

}  // namespace

bool TPWImageReader::Convert(TPWImgLayout Layout) {
  TImpl& m = *fImpl;
  m.ResetRows();
  if (m.decoded.isNull()) return false;
  m.layout = Layout;
  const QImage::Format target = QtFormatOf(Layout);
  if (m.decoded.format() == target && !(Layout == pwilMono && WhiteFirst(m.decoded))) {
    m.direct = true;
    return true;
  }
  if (Layout == pwilIndexed8) {
    // One palette for the whole frame: converted as a whole, in place.
    m.decoded.convertTo(target);
    m.direct = !m.decoded.isNull() && m.decoded.format() == target;
    return m.direct;
  }
  m.bandStart = -1;
  return !ToLayout(m.decoded.copy(0, 0, m.decoded.width(), 1), Layout).isNull();
}

const uint8_t* TPWImageReader::ScanLine(int Row) const {
  TImpl& m = *fImpl;
  if (m.decoded.isNull() || Row < 0 || Row >= m.decoded.height()) return nullptr;
  if (m.direct) return m.decoded.constScanLine(Row);
  if (m.bandStart < 0 || Row < m.bandStart || Row >= m.bandStart + m.band.height()) {
    const int start = Row - Row % kBandRows;
    const int rows = std::min(kBandRows, m.decoded.height() - start);
    m.band = ToLayout(m.decoded.copy(0, start, m.decoded.width(), rows), m.layout);
    m.bandStart = m.band.isNull() ? -1 : start;
    if (m.bandStart < 0) return nullptr;
  }
  return m.band.constScanLine(Row - m.bandStart);
}

std::vector<uint32_t> TPWImageReader::Palette() const {
  TImpl& m = *fImpl;
  if (!m.direct && m.band.isNull()) ScanLine(0);
  const QList<QRgb> ct = m.direct ? m.decoded.colorTable() : m.band.colorTable();
  return std::vector<uint32_t>(ct.begin(), ct.end());
}

int TPWImageReader::Orientation() {
  TImpl& m = *fImpl;
  if (m.decoded.isNull() && !m.format.empty())
    return OrientationFromTransformation(m.reader.transformation());
  return m.orientation;
}

double TPWImageReader::DpiX() const {
  if (fImpl->headerDpiX > 0) return fImpl->headerDpiX;
  return fImpl->decoded.isNull() ? 0.0 : fImpl->decoded.dotsPerMeterX() * 0.0254;
}

double TPWImageReader::DpiY() const {
  if (fImpl->headerDpiY > 0) return fImpl->headerDpiY;
  return fImpl->decoded.isNull() ? 0.0 : fImpl->decoded.dotsPerMeterY() * 0.0254;
}

std::string PlatformImageFormatOf(const uint8_t* Data, size_t Size) {
  if (Data == nullptr || Size == 0) return {};
  RaiseAllocationLimitOnce();
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(Data),
                                             static_cast<qsizetype>(Size));
  QBuffer buf(&bytes);
  if (!buf.open(QIODevice::ReadOnly)) return {};
  return QImageReader::imageFormat(&buf).toLower().toStdString();
}

bool PlatformCanDecode(const std::string& Format) {
  return QImageReader::supportedImageFormats().contains(QByteArray::fromStdString(Format));
}

bool WriteImageFile(const std::string& FileName, const std::string& Format, int Width, int Height,
                    TPWImgLayout Layout, const uint8_t* Pixels, size_t Stride,
                    const std::vector<uint32_t>& Palette) {
  if (Width <= 0 || Height <= 0 || Pixels == nullptr) return false;
  QImage::Format f = QImage::Format_BGR888;
  switch (Layout) {
    case pwilMono: f = QImage::Format_Mono; break;
    case pwilGray8: f = QImage::Format_Grayscale8; break;
    case pwilIndexed8: f = QImage::Format_Indexed8; break;
    case pwilBGR24: f = QImage::Format_BGR888; break;
    case pwilBGRA32: f = QImage::Format_ARGB32; break;
  }
  QImage img(Pixels, Width, Height, static_cast<qsizetype>(Stride), f);
  QImage copy = img.copy();
  if (Layout == pwilMono) copy.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  if (Layout == pwilIndexed8) copy.setColorTable(QList<QRgb>(Palette.begin(), Palette.end()));
  QImageWriter writer(QString::fromStdString(FileName), QByteArray::fromStdString(Format));
  return writer.write(copy);
}
