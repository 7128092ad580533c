#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "bitmap/pw_bitmap.h"
#include "common/pw_image_fixtures.h"
#include "io/pw_ioparams.h"
#include "io/pw_registry.h"
#include "io/pw_wic.h"
#include "platform/pw_stream.h"

using pwtest::TBytes;

namespace {

struct TWicRead {
  TPWBitmap Bitmap;
  TIOParams Params;
  std::atomic<bool> Aborting{false};
  int Progress100 = 0;
  bool Result = false;

  bool Read(TStream* s, TIOFileType type) {
    TProgressRec rec;
    rec.Aborting = &Aborting;
    rec.OnProgress = [this](TObject*, int per) { Progress100 += per == 100; };
    Result = WicReadStream(s, type, &Bitmap, false, rec, &Params);
    return Result;
  }
  bool ReadBytes(const TBytes& b, TIOFileType type) {
    TMemoryStream ms;
    if (!b.empty()) ms.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    ms.SetPosition(0);
    return Read(&ms, type);
  }
  bool ReadFile(const std::string& name, TIOFileType type) { return ReadBytes(pwtest::ReadBytes(name), type); }
};

const TRGB& PixelAt(TPWBitmap& b, int x, int y) { return reinterpret_cast<const TRGB*>(b.GetScanline(y))[x]; }

}  // namespace

class WicReader : public ::testing::Test {
protected:
  void SetUp() override {
    if (!TPWWICReader::IsAvailable()) GTEST_SKIP() << "no imaging component";
  }
  pwtest::TScratchDir dir;
};

TEST_F(WicReader, PngInto24BitWithItsDescription) {
  const std::string f = dir.File("a.png");
  ASSERT_TRUE(pwtest::WriteFixture(f, "png", 21, 13, pwtest::fkRGB));
  TWicRead r;
  ASSERT_TRUE(r.ReadFile(f, ioPNG));
  EXPECT_FALSE(r.Aborting);
  EXPECT_EQ(r.Bitmap.PixelFormat(), pw24RGB);
  EXPECT_EQ(r.Bitmap.Width(), 21);
  EXPECT_EQ(r.Bitmap.Height(), 13);
  for (auto [x, y] : {std::pair{0, 0}, {20, 0}, {5, 12}, {20, 12}}) {
    const TRGB& p = PixelAt(r.Bitmap, x, y);
    EXPECT_EQ(p.r, pwtest::TestR(x, y));
    EXPECT_EQ(p.g, pwtest::TestG(x, y));
    EXPECT_EQ(p.b, pwtest::TestB(x, y));
  }
  EXPECT_EQ(r.Params.FileType(), ioPNG);
  EXPECT_EQ(r.Params.Width(), 21);
  EXPECT_EQ(r.Params.OriginalWidth(), 21);
  EXPECT_EQ(r.Params.ImageCount(), 1);
  EXPECT_EQ(r.Params.SamplesPerPixel(), 3);
  EXPECT_EQ(r.Params.BitsPerSample(), 8);
  EXPECT_FALSE(r.Params.WIC_CodecInfo().Name.empty());
  EXPECT_EQ(r.Progress100, 1);
}

TEST_F(WicReader, PixelFormatsFollowTheSource) {
  struct TCase {
    const char* Format;
    pwtest::TFixtureKind Kind;
    bool Native;
    TPWPixelFormat Expected;
  };
  const TCase cases[] = {
      {"png", pwtest::fkRGBA, false, pw32RGB}, {"png", pwtest::fkMono, false, pw1g},
      {"png", pwtest::fkGray, false, pw24RGB}, {"png", pwtest::fkGray, true, pw8g},
      {"bmp", pwtest::fkRGB, false, pw24RGB},  {"tiff", pwtest::fkRGB, true, pw24RGB},
  };
  for (const auto& c : cases) {
    const std::string f = dir.File(std::string("k.") + c.Format);
    ASSERT_TRUE(pwtest::WriteFixture(f, c.Format, 12, 9, c.Kind));
    TWicRead r;
    r.Params.SetNativePixelFormat(c.Native);
    ASSERT_TRUE(r.ReadFile(f, c.Format == std::string("png") ? ioPNG : c.Format == std::string("bmp") ? ioBMP : ioTIFF))
        << c.Format << " " << int(c.Kind);
    EXPECT_EQ(r.Bitmap.PixelFormat(), c.Expected) << c.Format << " " << int(c.Kind) << " native " << c.Native;
  }
}

TEST_F(WicReader, AlphaAndMonoPixelsAreKept) {
  const std::string a = dir.File("alpha.png");
  ASSERT_TRUE(pwtest::WriteFixture(a, "png", 10, 4, pwtest::fkRGBA));
  TWicRead r;
  ASSERT_TRUE(r.ReadFile(a, ioPNG));
  ASSERT_EQ(r.Bitmap.PixelFormat(), pw32RGB);
  const TRGBA* row = reinterpret_cast<const TRGBA*>(r.Bitmap.GetScanline(2));
  EXPECT_EQ(row[7].a, 255 - 7);
  EXPECT_EQ(row[7].r, pwtest::TestR(7, 2));

  const std::string m = dir.File("mono.png");
  ASSERT_TRUE(pwtest::WriteFixture(m, "png", 16, 8, pwtest::fkMono));
  TWicRead rm;
  ASSERT_TRUE(rm.ReadFile(m, ioPNG));
  ASSERT_EQ(rm.Bitmap.PixelFormat(), pw1g);
  // Checks of 4 pixels, top-left white: bits 1111 0000 on the first row, set bits are white.
  EXPECT_EQ(rm.Bitmap.GetScanline(0)[0], 0xF0);
  EXPECT_EQ(rm.Bitmap.GetScanline(4)[0], 0x0F);
}

TEST_F(WicReader, JpegAtFullSizeAndScaled) {
  const TBytes jpeg = pwtest::MakeJpeg(800, 600);
  TWicRead full;
  full.Params.SetJPEG_Scale(ioJPEG_FULLSIZE);
  ASSERT_TRUE(full.ReadBytes(jpeg, ioJPEG));
  EXPECT_EQ(full.Bitmap.PixelFormat(), pw24RGB);
  EXPECT_EQ(full.Params.Width(), 800);
  EXPECT_EQ(full.Params.OriginalWidth(), 800);
  EXPECT_EQ(full.Params.JPEG_Scale_Used(), 1);
  EXPECT_EQ(full.Params.FileType(), ioJPEG);
  EXPECT_FALSE(full.Params.WIC_CodecInfo().Name.empty());

  TWicRead scaled;
  scaled.Params.SetJPEG_Scale(ioJPEG_AUTOCALC);
  scaled.Params.SetLoadToWidth(100);
  scaled.Params.SetLoadToHeight(75);
  ASSERT_TRUE(scaled.ReadBytes(jpeg, ioJPEG));
  EXPECT_EQ(scaled.Bitmap.Width(), 100);
  EXPECT_EQ(scaled.Bitmap.Height(), 75);
  EXPECT_EQ(scaled.Params.Width(), 100);
  EXPECT_EQ(scaled.Params.OriginalWidth(), 800);
  EXPECT_EQ(scaled.Params.OriginalHeight(), 600);
  EXPECT_EQ(scaled.Params.JPEG_Scale_Used(), 8);

  // Sizes that do not divide evenly come out as the decoder's own rounded-up fraction.
  TWicRead odd;
  odd.Params.SetJPEG_Scale(ioJPEG_EIGHTH);
  ASSERT_TRUE(odd.ReadBytes(pwtest::MakeJpeg(801, 601), ioJPEG));
  EXPECT_EQ(odd.Bitmap.Width(), 101);
  EXPECT_EQ(odd.Bitmap.Height(), 76);
  EXPECT_EQ(odd.Params.JPEG_Scale_Used(), 8);

  // A PNG is never decoded reduced, whatever the scale setting says.
  const std::string f = dir.File("big.png");
  ASSERT_TRUE(pwtest::WriteFixture(f, "png", 64, 48, pwtest::fkRGB));
  TWicRead png;
  png.Params.SetJPEG_Scale(ioJPEG_EIGHTH);
  ASSERT_TRUE(png.ReadFile(f, ioPNG));
  EXPECT_EQ(png.Bitmap.Width(), 64);
  EXPECT_EQ(png.Params.JPEG_Scale_Used(), 1);
}

TEST_F(WicReader, StreamAfterOtherDataIsReadFromItsOwnStart) {
  const TBytes jpeg = pwtest::MakeJpeg(40, 30);
  TMemoryStream ms;
  ms.WriteBuffer("some leading bytes", 18);
  ms.WriteBuffer(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  ms.SetPosition(18);
  TWicRead r;
  ASSERT_TRUE(r.Read(&ms, ioJPEG));
  EXPECT_EQ(r.Bitmap.Width(), 40);
  EXPECT_EQ(r.Bitmap.Height(), 30);
}

TEST_F(WicReader, OrientationAndResolutionFromExif) {
  TWicRead r;
  ASSERT_TRUE(r.ReadBytes(pwtest::WithExifOrientation(pwtest::MakeJpeg(30, 20), 6), ioJPEG));
  EXPECT_EQ(r.Params.EXIF_Orientation(), 6);
  EXPECT_TRUE(r.Params.EXIF_HasEXIFData());
  EXPECT_EQ(r.Bitmap.Width(), 30) << "the reader itself never turns the image";
  EXPECT_EQ(r.Params.EXIF_ResolutionUnit(), 2);
}

TEST_F(WicReader, FramesOfAMultiImageFile) {
  const std::string f = dir.File("anim.gif");
  ASSERT_TRUE(pwtest::WriteGif(f, 6, 5, {0xFF0000, 0x00FF00, 0x0000FF}));
  TWicRead r;
  r.Params.SetImageIndex(1);
  ASSERT_TRUE(r.ReadFile(f, ioGIF));
  EXPECT_EQ(r.Params.ImageCount(), 3);
  const TRGB& p = PixelAt(r.Bitmap, 3, 3);
  EXPECT_EQ(p.g, 255);
  EXPECT_EQ(p.r, 0);

  TWicRead past;
  past.Params.SetImageIndex(7);
  EXPECT_FALSE(past.ReadFile(f, ioGIF));
  EXPECT_TRUE(past.Aborting);
}

TEST_F(WicReader, FailuresSetAbortingWithoutRaising) {
  const std::string png = dir.File("x.png");
  ASSERT_TRUE(pwtest::WriteFixture(png, "png", 8, 8, pwtest::fkRGB));
  struct TCase {
    const char* Name;
    TBytes Data;
    TIOFileType Type;
  };
  TBytes cut = pwtest::ReadBytes(png);
  cut.resize(20);
  const TCase cases[] = {
      {"PNG opened as GIF", pwtest::ReadBytes(png), ioGIF},
      {"noise", TBytes(300, 0x5A), ioPNG},
      {"noise, decoder by content", TBytes(300, 0x5A), ioOTHER_WIC},
      {"cut PNG", cut, ioPNG},
      {"empty", {}, ioJPEG},
  };
  for (const auto& c : cases) {
    TWicRead r;
    EXPECT_FALSE(r.ReadBytes(c.Data, c.Type)) << c.Name;
    EXPECT_TRUE(r.Aborting) << c.Name;
    EXPECT_TRUE(r.Bitmap.IsEmpty()) << c.Name;
    EXPECT_EQ(r.Progress100, 1) << c.Name;
  }
}
