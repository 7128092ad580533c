// Transparent image files through the folder loader into the strip: the stored thumbnail keeps
// the file's alpha and the painted cell shows its own fill through it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/pw_image_fixtures.h"
#include "platform/pw_graphics.h"
#include "qt/qt.h"
#include "qt_test_util.h"

namespace {

constexpr int kW = 40, kH = 30;

// A third transparent (in a colour that must never show), a third half covering, a third opaque.
QImage ThirdsImage() {
  QImage image(kW, kH, QImage::Format_ARGB32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      image.setPixel(x, y, x < kW / 3 ? qRgba(0, 0, 255, 0)
                           : x < 2 * kW / 3 ? qRgba(220, 40 + y, 30, 128)
                                            : qRgba(200, 60, 20 + y, 255));
  return image;
}

// Loads File into Strip through a folder loader and waits until it is done.
bool LoadIntoStrip(TPixwellMView& Strip, const std::string& File) {
  TPWQtFolderLoader loader;
  bool finished = false;
  QObject::connect(&loader, &TPWQtFolderLoader::finished, [&](bool) { finished = true; });
  if (!loader.Start(&Strip, {File})) return false;
  QElapsedTimer clock;
  clock.start();
  while (!finished) {
    if (clock.elapsed() > 60000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return !loader.Running();
}

// The strip painted with FillColour as the cells' fill, in 0xAARRGGBB.
QImage PaintWithCellFill(TPixwellMView& Strip, TColor FillColour) {
  Strip.SetThumbnailsBackground(FillColour);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(Strip.ClientWidth(), Strip.ClientHeight());
  Strip.PaintTo(&bmp);
  QImage out(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      const TColor c = bmp.Canvas()->Pixels(x, y);
      out.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
  return out;
}

// The box of the thumbnail's white outline in Painted (empty when there is none).
QRect OutlineBox(const QImage& Painted) {
  QRect box;
  for (int y = 0; y < Painted.height(); ++y)
    for (int x = 0; x < Painted.width(); ++x)
      if (qRed(Painted.pixel(x, y)) >= 250 && qGreen(Painted.pixel(x, y)) >= 250 &&
          qBlue(Painted.pixel(x, y)) >= 250)
        box |= QRect(x, y, 1, 1);
  return box;
}

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
         std::abs(qBlue(a) - qBlue(b)) <= 2;
}

QRgb Over(QRgb Src, QRgb Back) {
  const int a = qAlpha(Src);
  auto mix = [a](int s, int d) { return (s * a + d * (255 - a) + 127) / 255; };
  return qRgb(mix(qRed(Src), qRed(Back)), mix(qGreen(Src), qGreen(Back)), mix(qBlue(Src), qBlue(Back)));
}

}  // namespace

TEST(FolderLoaderAlpha, TransparentFilesAreStoredWithAlphaAndDrawnOverTheCellFill) {
  pwtest::TScratchDir dir;
  for (const char* format : {"png", "webp", "tiff", "gif"}) {
    SCOPED_TRACE(format);
    const std::string file = dir.File(std::string("alpha.") + format);
    ASSERT_TRUE(pwtest::WriteTransparentImageFile(file, format, ThirdsImage()));
    const QImage want = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(want.size(), QSize(kW, kH));

    TPixwellMView strip(nullptr);
    strip.SetBounds(0, 0, 320, 200);
    strip.SetBackground(0x404040);
    strip.SetThumbnailsBorderWidth(0);
    ASSERT_TRUE(LoadIntoStrip(strip, file));
    ASSERT_EQ(strip.ImageCount(), 1);
    strip.SetSelectedImage(-1);
    // Drawn at its own size: every painted pixel is one of the file's.
    strip.SetThumbnailOptionsEx(strip.ThumbnailOptionsEx() & ~pwtxStretchSmallImages);

    // The stored thumbnail: the file's size (it fits the cell), its alpha inside the outline.
    const QImage stored = PWQtCopyBitmap(strip.PWMBitmap()->GetBitmap(0));
    ASSERT_EQ(stored.size(), QSize(kW, kH));
    ASSERT_TRUE(stored.hasAlphaChannel());
    for (int y = 1; y < kH - 1; ++y)
      for (int x = 1; x < kW - 1; ++x) {
        ASSERT_EQ(qAlpha(stored.pixel(x, y)), qAlpha(want.pixel(x, y))) << x << "," << y;
        if (qAlpha(want.pixel(x, y)) == 255)
          ASSERT_EQ(stored.pixel(x, y), want.pixel(x, y)) << x << "," << y;
      }
    // The outline stays the opaque frame the workers draw.
    EXPECT_EQ(stored.pixel(0, 0), qRgb(255, 255, 255));

    // Painted over two cell fills: transparent pixels show the fill, opaque ones their colour,
    // the others the blend.
    for (TColor fill : {TColor(0x00A000), TColor(0xA000A0)}) {
      SCOPED_TRACE(fill);
      const QImage painted = PaintWithCellFill(strip, fill);
      const QRect box = OutlineBox(painted);
      ASSERT_EQ(box.size(), QSize(kW, kH));
      const QRgb back = qRgb(fill & 0xFF, (fill >> 8) & 0xFF, (fill >> 16) & 0xFF);
      for (int y = 1; y < kH - 1; ++y)
        for (int x = 1; x < kW - 1; ++x) {
          const QRgb got = painted.pixel(box.left() + x, box.top() + y);
          ASSERT_TRUE(Near(got, Over(want.pixel(x, y), back)))
              << x << "," << y << " got " << std::hex << got << " want " << Over(want.pixel(x, y), back);
        }
    }
  }
}

// A photo larger than the cell is shrunk with its alpha channel and framed opaque.
TEST(FolderLoaderAlpha, AShrunkThumbnailKeepsItsAlpha) {
  pwtest::TScratchDir dir;
  const std::string file = dir.File("large.png");
  ASSERT_TRUE(ThirdsImage().scaled(kW * 10, kH * 10).save(QString::fromStdString(file), "png"));
  TPixwellMView strip(nullptr);
  ASSERT_TRUE(LoadIntoStrip(strip, file));
  ASSERT_EQ(strip.ImageCount(), 1);
  const QImage stored = PWQtCopyBitmap(strip.PWMBitmap()->GetBitmap(0));
  ASSERT_LT(stored.width(), kW * 10);
  ASSERT_TRUE(stored.hasAlphaChannel());
  const int w = stored.width(), y = stored.height() / 2;
  EXPECT_EQ(qAlpha(stored.pixel(w / 6, y)), 0);
  EXPECT_NEAR(qAlpha(stored.pixel(w / 2, y)), 128, 2);
  EXPECT_EQ(qAlpha(stored.pixel(w * 5 / 6, y)), 255);
  EXPECT_EQ(stored.pixel(0, y), qRgb(255, 255, 255));
  EXPECT_EQ(stored.pixel(w - 1, 0), qRgb(255, 255, 255));
}
