// QImage <-> TPWBitmap: shared rows where the layouts agree, one copy otherwise, refusals with
// a reason.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstring>
#include <memory>
#include <string>

#include "common/pw_image_fixtures.h"
#include "io/pw_pixwellio.h"
#include "qt/qt.h"
#include "qt_test_util.h"

namespace {

// An odd width, so that rows carry padding.
constexpr int kW = 7;
constexpr int kH = 5;

QImage Pattern(QImage::Format Format) {
  QImage image(kW, kH, Format);
  if (Format == QImage::Format_Mono || Format == QImage::Format_MonoLSB) {
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) image.setPixel(x, y, (x + y) % 3 == 0);
    return image;
  }
  if (Format == QImage::Format_Indexed8) {
    QList<QRgb> table;
    for (int i = 0; i < 16; ++i) table.push_back(qRgb(i * 16, 255 - i * 8, i * 3));
    image.setColorTable(table);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) image.setPixel(x, y, (x * 3 + y) % 16);
    return image;
  }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      image.setPixelColor(x, y, QColor(x * 30, y * 50, 200 - x * 10, 255 - x * y * 5));
  return image;
}

struct TSharedCase {
  QImage::Format Format;
  TPWPixelFormat Expected;
};

class SharedFormats : public ::testing::TestWithParam<TSharedCase> {};

// Moved in, the image's rows become the bitmap's, and the wrapped image shows the same rows.
TEST_P(SharedFormats, RoundTripWithoutACopy) {
  QImage image = Pattern(GetParam().Format);
  const QImage reference = image.copy();
  const uchar* rows = image.constBits();
  std::string error = "stale";
  auto bitmap = PWQtToBitmap(std::move(image), &error);
  ASSERT_NE(bitmap, nullptr) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(bitmap->PixelFormat(), GetParam().Expected);
  EXPECT_EQ(bitmap->Memory(), static_cast<const void*>(rows));
  EXPECT_TRUE(bitmap->SharesImage());
  ASSERT_EQ(bitmap->Width(), kW);
  ASSERT_EQ(bitmap->Height(), kH);
  // Row y of the bitmap is row y of the image.
  const size_t used = static_cast<size_t>((kW * reference.depth() + 7) / 8);
  for (int y = 0; y < kH; ++y)
    EXPECT_EQ(std::memcmp(bitmap->GetScanline(y), reference.constScanLine(y), used), 0) << y;

  const QImage back = PWQtWrapBitmap(bitmap.get(), &error);
  ASSERT_FALSE(back.isNull()) << error;
  EXPECT_EQ(back.constBits(), rows);
  EXPECT_EQ(back, reference);
  // The copy owns its pixels and shows the same picture.
  const QImage copy = PWQtCopyBitmap(bitmap.get(), &error);
  EXPECT_NE(copy.constBits(), rows);
  EXPECT_EQ(copy, reference);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SharedFormats,
    ::testing::Values(TSharedCase{QImage::Format_Mono, pw1g}, TSharedCase{QImage::Format_Indexed8, pw8p},
                      TSharedCase{QImage::Format_Grayscale8, pw8g},
                      TSharedCase{QImage::Format_Grayscale16, pw16g},
                      TSharedCase{QImage::Format_BGR888, pw24RGB},
                      TSharedCase{QImage::Format_RGB32, pw32RGB},
                      TSharedCase{QImage::Format_ARGB32, pw32RGB}));

struct TCopyCase {
  QImage::Format Format;
  QImage::Format Target;
  TPWPixelFormat Expected;
};

class ConvertedFormats : public ::testing::TestWithParam<TCopyCase> {};

// A format the bitmap cannot hold is converted once; the pixels survive the round trip.
TEST_P(ConvertedFormats, ConvertedOnce) {
  QImage image = Pattern(GetParam().Format);
  if (GetParam().Format == QImage::Format_Mono)  // white on black: not the bitmap's pw1g
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  const QImage reference = image.convertToFormat(GetParam().Target);
  const uchar* rows = image.constBits();
  std::string error;
  auto bitmap = PWQtToBitmap(std::move(image), &error);
  ASSERT_NE(bitmap, nullptr) << error;
  EXPECT_EQ(bitmap->PixelFormat(), GetParam().Expected);
  EXPECT_NE(bitmap->Memory(), static_cast<const void*>(rows));
  EXPECT_TRUE(bitmap->SharesImage());  // the converted image's rows: no second copy
  EXPECT_EQ(PWQtWrapBitmap(bitmap.get()), reference);
  EXPECT_EQ(PWQtCopyBitmap(bitmap.get()), reference);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ConvertedFormats,
    ::testing::Values(
        TCopyCase{QImage::Format_RGB888, QImage::Format_BGR888, pw24RGB},
        TCopyCase{QImage::Format_RGB16, QImage::Format_BGR888, pw24RGB},
        TCopyCase{QImage::Format_RGBA8888, QImage::Format_ARGB32, pw32RGB},
        TCopyCase{QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32, pw32RGB},
        TCopyCase{QImage::Format_MonoLSB, QImage::Format_Mono, pw1g},
        TCopyCase{QImage::Format_Mono, QImage::Format_Indexed8, pw8p}));

// Colour of more than 8 bits a channel keeps 16 bits a channel, and its alpha.
TEST(ImageConversion, DeepColourKeepsSixteenBitsAChannel) {
  struct TCase {
    QImage::Format Format;
    bool Alpha;
  };
  for (const TCase c : {TCase{QImage::Format_RGBX64, false}, TCase{QImage::Format_RGBA64, true},
                        TCase{QImage::Format_RGBA16FPx4, true}}) {
    SCOPED_TRACE(static_cast<int>(c.Format));
    QImage image(3, 2, c.Format);
    image.fill(Qt::black);
    image.setPixelColor(1, 1, QColor(QRgba64::fromRgba64(1000, 40000, 65535, c.Alpha ? 0x8000 : 0xffff)));
    std::string error;
    auto bitmap = PWQtToBitmap(std::move(image), &error);
    ASSERT_NE(bitmap, nullptr) << error;
    EXPECT_EQ(bitmap->PixelFormat(), pw48RGB);
    const auto px = reinterpret_cast<const TRGB48*>(bitmap->GetScanline(1))[1];
    // Half-float keeps 11 significant bits: compare within its step.
    const int step = c.Format == QImage::Format_RGBA16FPx4 ? 32 : 0;
    EXPECT_NEAR(px.r, 1000, step);
    EXPECT_NEAR(px.g, 40000, step);
    EXPECT_NEAR(px.b, 65535, step);
    EXPECT_EQ(bitmap->HasAlphaChannel(), c.Alpha);
    if (c.Alpha) {
      EXPECT_EQ(bitmap->AlphaChannel()->GetScanline(1)[1], 0x80);
      EXPECT_EQ(bitmap->AlphaChannel()->GetScanline(0)[0], 0xff);
    }
  }
}

// An image still shared with the caller is detached (the one copy): the caller's stays as it was.
TEST(ImageConversion, SharedImageIsDetachedNotWrittenThrough) {
  const QImage image = Pattern(QImage::Format_BGR888);
  const QImage reference = image.copy();
  auto bitmap = PWQtToBitmap(image);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_NE(bitmap->Memory(), static_cast<const void*>(image.constBits()));
  bitmap->GetScanline(0)[0] ^= 0xff;
  EXPECT_EQ(image, reference);
}

// Rows over someone else's memory with a stride the bitmap does not use are copied once.
TEST(ImageConversion, ForeignStrideIsCopied) {
  std::vector<uchar> memory(static_cast<size_t>(kH) * 64, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW * 3; ++x) memory[static_cast<size_t>(y) * 64 + x] = static_cast<uchar>(x * 9 + y);
  const QImage foreign(memory.data(), kW, kH, 64, QImage::Format_BGR888);
  auto bitmap = PWQtToBitmap(foreign);
  ASSERT_NE(bitmap, nullptr);
  for (int y = 0; y < kH; ++y)
    EXPECT_EQ(std::memcmp(bitmap->GetScanline(y), &memory[static_cast<size_t>(y) * 64], kW * 3), 0);
}

// A bitmap kept in a platform bitmap is shown without a copy: the image sees its writes.
TEST(ImageConversion, PlatformStorageIsShared) {
  TPWBitmap bitmap(kW, kH, pw24RGB);
  ASSERT_NE(bitmap.Canvas(), nullptr);
  ASSERT_EQ(bitmap.Location(), pwTBitmap);
  std::string error;
  const QImage shown = PWQtWrapBitmap(&bitmap, &error);
  ASSERT_FALSE(shown.isNull()) << error;
  EXPECT_EQ(shown.format(), QImage::Format_BGR888);
  bitmap.GetScanline(3)[6] = 0x5a;  // blue of pixel (2, 3)
  EXPECT_EQ(qBlue(shown.pixel(2, 3)), 0x5a);
  EXPECT_EQ(shown.constScanLine(3), bitmap.GetScanline(3));
}

TEST(ImageConversion, RefusalsCarryAReason) {
  std::string error;
  EXPECT_EQ(PWQtToBitmap(QImage(), &error), nullptr);
  EXPECT_NE(error.find("null"), std::string::npos);
  TPWBitmap empty;
  EXPECT_TRUE(PWQtWrapBitmap(&empty, &error).isNull());
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(PWQtCopyBitmap(nullptr, &error).isNull());
  EXPECT_FALSE(error.empty());
}

// Resample leaves its result in memory bottom row first: the wrap puts the rows top row first
// in place and shares them, row for row the same pixels, at odd and even heights.
TEST(ImageConversion, ResampledBitmapIsSharedInPlace) {
  for (const int height : {15, 16}) {
    SCOPED_TRACE(height);
    TPWBitmap bitmap(40, 2 * height, pw24RGB);
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.RowLen(); ++x) bitmap.GetScanline(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
    bitmap.Resample(20, height, rfNone, false, false);
    ASSERT_EQ(bitmap.Location(), pwMemory);
    ASSERT_EQ(bitmap.Origin(), pwboBOTTOMLEFT);
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < height; ++y) rows.emplace_back(bitmap.GetScanline(y), bitmap.GetScanline(y) + 60);
    const uint8_t* memory = static_cast<uint8_t*>(bitmap.Memory());

    std::string error;
    QImage shown = PWQtWrapBitmap(&bitmap, &error);
    ASSERT_FALSE(shown.isNull()) << error;
    EXPECT_EQ(shown.format(), QImage::Format_BGR888);
    EXPECT_EQ(shown.size(), QSize(20, height));
    EXPECT_EQ(shown.constBits(), memory);  // the same memory, no second buffer
    EXPECT_EQ(bitmap.Origin(), pwboTOPLEFT);
    for (int y = 0; y < height; ++y) {
      EXPECT_EQ(std::memcmp(shown.constScanLine(y), rows[static_cast<size_t>(y)].data(), 60), 0) << y;
      EXPECT_EQ(std::memcmp(bitmap.GetScanline(y), rows[static_cast<size_t>(y)].data(), 60), 0) << y;
    }
    // Drawing on the image is drawing on the bitmap.
    shown.setPixel(3, 1, qRgb(1, 2, 3));
    EXPECT_EQ(shown.constBits(), memory);
    EXPECT_EQ(bitmap.GetScanline(1)[9], 3);   // blue
    EXPECT_EQ(bitmap.GetScanline(1)[11], 1);  // red
    // A second wrap finds the rows in order already.
    EXPECT_EQ(std::memcmp(PWQtWrapBitmap(&bitmap).constScanLine(1), bitmap.GetScanline(1), 60), 0);
  }
}

// Bitmaps whose rows QImage cannot show as they are: wrapping is refused with the reason, the
// copy shows the same pixels.
TEST(ImageConversion, BitmapsThatOnlyCopy) {
  TPWBitmap bottomUp(kW, kH, pw24RGB);
  ASSERT_EQ(bottomUp.Origin(), pwboBOTTOMLEFT);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW * 3; ++x) bottomUp.GetScanline(y)[x] = static_cast<uint8_t>(x + y * 40);
  std::string error;
  const QImage copy = PWQtCopyBitmap(&bottomUp, &error);
  ASSERT_EQ(copy.format(), QImage::Format_BGR888) << error;
  for (int y = 0; y < kH; ++y)
    EXPECT_EQ(std::memcmp(copy.constScanLine(y), bottomUp.GetScanline(y), kW * 3), 0);

  // A separate alpha channel goes into the image's alpha.
  bottomUp.AlphaChannel()->GetScanline(1)[2] = 77;
  EXPECT_TRUE(PWQtWrapBitmap(&bottomUp, &error).isNull());
  const QImage withAlpha = PWQtCopyBitmap(&bottomUp);
  ASSERT_EQ(withAlpha.format(), QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(withAlpha.pixel(2, 1)), 77);
  EXPECT_EQ(qAlpha(withAlpha.pixel(3, 1)), 255);
  EXPECT_EQ(qBlue(withAlpha.pixel(2, 1)), bottomUp.GetScanline(1)[6]);

  // 48-bit colour keeps its 16 bits per channel.
  TPWBitmap deep(2, 1, pw48RGB);
  auto* px = reinterpret_cast<TRGB48*>(deep.GetScanline(0));
  px[1] = TRGB48{1000, 40000, 65535};
  const QImage rgb64 = PWQtCopyBitmap(&deep);
  ASSERT_EQ(rgb64.format(), QImage::Format_RGBX64);
  const QRgba64 c = rgb64.pixelColor(1, 0).rgba64();
  EXPECT_EQ(c.red(), 1000);
  EXPECT_EQ(c.green(), 40000);
  EXPECT_EQ(c.blue(), 65535);

  // Formats without a QImage counterpart come out as 24-bit colour.
  TPWBitmap lab(3, 2, pwCIELab);
  EXPECT_TRUE(PWQtWrapBitmap(&lab, &error).isNull());
  EXPECT_EQ(PWQtCopyBitmap(&lab).format(), QImage::Format_BGR888);
}

// Alpha survives both ways: a colour table's alpha, the fourth bytes of pw32RGB and a separate
// channel of any format.
TEST(ImageConversion, AlphaSurvivesBothWays) {
  QImage indexed(kW, kH, QImage::Format_Indexed8);
  indexed.setColorTable({qRgba(10, 20, 30, 77), qRgb(200, 100, 50)});
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) indexed.setPixel(x, y, (x + y) % 2);
  const QImage reference = indexed.convertToFormat(QImage::Format_ARGB32);
  auto fromIndexed = PWQtToBitmap(indexed);
  ASSERT_NE(fromIndexed, nullptr);
  EXPECT_EQ(PWQtCopyBitmap(fromIndexed.get()), reference) << "the colour table's alpha";

  struct TCase {
    const char* Name;
    TPWPixelFormat Format;
    bool Fourth;  // alpha in the fourth bytes (iaRGBA), else in a separate channel
    TPWLocation Location;
  } cases[] = {
      {"pw32RGB, fourth bytes", pw32RGB, true, pwMemory},
      {"pw32RGB, fourth bytes, in a file", pw32RGB, true, pwFile},
      {"pw32RGB, channel", pw32RGB, false, pwMemory},
      {"pw24RGB, channel", pw24RGB, false, pwMemory},
      {"pw8p, channel", pw8p, false, pwMemory},
      {"pw8g, channel", pw8g, false, pwFile},
  };
  for (const TCase& c : cases) {
    TPWBitmap b;
    b.SetLocation(c.Location);
    b.Allocate(kW, kH, c.Format, 0, 255);
    if (c.Fourth) {
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) b.GetScanline(y)[4 * x + 3] = static_cast<uint8_t>(x * 30);
      b.SetAlphaLocation(iaRGBA);
    } else {
      TPWBitmap* a = b.AlphaChannel();
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(x * 30);
    }
    const QImage copy = PWQtCopyBitmap(&b);
    ASSERT_TRUE(copy.hasAlphaChannel()) << c.Name;
    for (int x : {0, 3, 6}) EXPECT_EQ(qAlpha(copy.pixel(x, 2)), x * 30) << c.Name << " x " << x;
  }
}


// The one Qt header brings what a program needs to resample, names of the filters included.
TEST(ImageConversion, HeaderNamesTheResampleFilters) {
  EXPECT_STREQ(ResampleFilterName(rfLanczos3), "rfLanczos3");
}

// An image with every kind of alpha: fully transparent, partly and fully opaque pixels.
QImage Translucent() {
  QImage image(kW, kH, QImage::Format_ARGB32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      image.setPixel(x, y, qRgba(x * 30, y * 50, 200 - x * 10, x == 0 ? 0 : x == kW - 1 ? 255 : 20 + x * 30 + y * 5));
  return image;
}

// Files with transparency, written by Qt (GIF byte by byte: Qt writes none), loaded by the
// library: the alpha arrives as the bitmap's, with the values Qt reads from the same file.
TEST(ImageConversion, TransparentFilesKeepTheirAlphaThroughTheLoader) {
  pwtest::TScratchDir dir;
  const char* formats[] = {"png", "webp", "tiff", "gif"};
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    const std::string file = dir.File(std::string("alpha.") + format);
    ASSERT_TRUE(pwtest::WriteTransparentImageFile(file, format, Translucent()));
    const QImage byQt = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(byQt.isNull());
    ASSERT_TRUE(byQt.hasAlphaChannel());

    TPWBitmap bitmap;
    std::unique_ptr<TPixwellIO> io(TPixwellIO::CreateFromBitmap(&bitmap));
    ASSERT_TRUE(io->LoadFromFile(file, false)) << io->LastError();
    EXPECT_TRUE(bitmap.HasAlphaChannel() || bitmap.AlphaLocation() == iaRGBA);
    const QImage shown = PWQtCopyBitmap(&bitmap);
    ASSERT_TRUE(shown.hasAlphaChannel());
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        ASSERT_EQ(qAlpha(shown.pixel(x, y)), qAlpha(byQt.pixel(x, y))) << x << "," << y;
        if (qAlpha(byQt.pixel(x, y)) == 255) ASSERT_EQ(shown.pixel(x, y), byQt.pixel(x, y)) << x << "," << y;
      }
    if (std::string(format) != "gif") EXPECT_EQ(qAlpha(shown.pixel(3, 2)), 20 + 3 * 30 + 2 * 5);
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
  }
}

// QImage to bitmap and back keeps the alpha of every format that has one: the fourth bytes,
// Qt's premultiplied form (which comes back as Qt unpremultiplies it), a colour table's.
TEST(ImageConversion, AlphaRoundTripOverImageFormats) {
  QImage indexed(kW, kH, QImage::Format_Indexed8);
  indexed.setColorTable({qRgba(10, 20, 30, 0), qRgba(200, 100, 50, 77), qRgb(1, 2, 3)});
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) indexed.setPixel(x, y, (x + y) % 3);
  const struct {
    const char* Name;
    QImage Image;
  } cases[] = {
      {"ARGB32", Translucent()},
      {"ARGB32_Premultiplied", Translucent().convertToFormat(QImage::Format_ARGB32_Premultiplied)},
      {"Indexed8 with alpha in its table", indexed},
      {"RGBA8888", Translucent().convertToFormat(QImage::Format_RGBA8888)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QImage want = c.Image.convertToFormat(QImage::Format_ARGB32);
    auto bitmap = PWQtToBitmap(c.Image);
    ASSERT_NE(bitmap, nullptr);
    const QImage back = PWQtCopyBitmap(bitmap.get());
    ASSERT_EQ(back.format(), QImage::Format_ARGB32);
    EXPECT_EQ(back, want);
    // And from that bitmap's copy into a bitmap again: the same pixels.
    auto again = PWQtToBitmap(back);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(PWQtCopyBitmap(again.get()), want);
    EXPECT_EQ(PWQtWrapBitmap(again.get()), want);
  }
}

}  // namespace
