#include <gtest/gtest.h>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "io/pw_bitmap_link.h"
#include "io/pw_ioparams.h"
#include "io/pw_pixwellio.h"

namespace {

TEST(IOParams, DefaultsOfAFreshObject) {
  TIOParams p;
  EXPECT_EQ(p.AttachedTo(), nullptr);
  EXPECT_EQ(p.BitsPerSample(), 8);
  EXPECT_EQ(p.SamplesPerPixel(), 3);
  EXPECT_EQ(p.Width(), 0);
  EXPECT_EQ(p.FileType(), 0);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_EQ(p.DpiY(), 300);
  EXPECT_TRUE(p.GetMetaData());
  EXPECT_FALSE(p.GetThumbnail());
  EXPECT_FALSE(p.NativePixelFormat());
  EXPECT_FALSE(p.EnableAdjustOrientation());
  EXPECT_EQ(p.JPEG_ColorSpace(), ioJPEG_YCbCr);
  EXPECT_EQ(p.JPEG_Scale(), ioJPEG_FULLSIZE);
  EXPECT_EQ(p.JPEG_DCTMethod(), ioJPEG_ISLOW);
  EXPECT_EQ(p.JPEG_Quality(), 80);
  EXPECT_EQ(p.JPEG_Scale_Used(), 1);
  EXPECT_EQ(p.EXIF_Orientation(), 1);
  EXPECT_EQ(p.TIFF_Orientation(), 1);
  EXPECT_EQ(p.RAW_EmbeddedJpegMinWidth(), 800);
  EXPECT_EQ(p.ImageCount(), 0);
}

TEST(IOParams, AttachesOnlyToBitmapsAndTakesTheirSize) {
  TPWBitmap bmp(40, 30, pw24RGB);
  TIOParams onBitmap(&bmp);
  EXPECT_EQ(onBitmap.AttachedTo(), &bmp);
  EXPECT_EQ(onBitmap.Width(), 40);
  EXPECT_EQ(onBitmap.Height(), 30);
  TIOParams other;  // not a bitmap nor an I/O component
  TIOParams onParams(&other);
  EXPECT_EQ(onParams.AttachedTo(), nullptr);
}

TEST(IOParams, BitmapParamsAreCreatedOnDemandAndBelongToTheBitmap) {
  TPWBitmap bmp(12, 7, pw24RGB);
  bmp.SetIOLink(&PWIOBitmapLink());
  EXPECT_FALSE(bmp.ParamsEnabled());
  ASSERT_NE(bmp.Params(), nullptr);
  EXPECT_TRUE(bmp.ParamsEnabled());
  EXPECT_EQ(bmp.Params()->BitsPerSample(), 8);
  EXPECT_EQ(bmp.Params()->AttachedTo(), &bmp);
  EXPECT_EQ(bmp.Params()->Width(), 12);
  EXPECT_EQ(bmp.Params()->Height(), 7);
}

// Whatever road a bitmap takes into the I/O component, it comes out able to make its parameters
// and never loses a link it already had.
TEST(IOParams, TheIOComponentHandsItsBitmapsTheLink) {
  TPixwellIO own;
  EXPECT_EQ(own.AttachedPWBitmap()->IOLink(), &PWIOBitmapLink());
  TPWBitmap attached(4, 3, pw24RGB);
  own.SetAttachedPWBitmap(&attached);
  EXPECT_EQ(attached.IOLink(), &PWIOBitmapLink());
  ASSERT_NE(attached.Params(), nullptr);
  EXPECT_EQ(attached.Params()->Width(), 4);

  TPWBitmap created;
  std::unique_ptr<TPixwellIO> io(TPixwellIO::CreateFromBitmap(&created));
  EXPECT_EQ(created.IOLink(), &PWIOBitmapLink());
  own.SetAttachedPixwell(nullptr);  // a fresh bitmap of its own
  EXPECT_EQ(own.AttachedPWBitmap()->IOLink(), &PWIOBitmapLink());

  struct TOtherLink : IPWBitmapIOLink {
    TIOParams* CreateParams(TPWBitmap* Owner) override { return new TIOParams(Owner); }
    void FreeParams(TIOParams* p) override { delete p; }
    void AssignParams(TIOParams* d, TIOParams* s) override { d->Assign(s); }
    bool CMYKToRGBRow(const TCMYK*, TRGB*, int) override { return false; }
  } other;
  TPWBitmap mine;
  mine.SetIOLink(&other);
  own.SetAttachedPWBitmap(&mine);
  EXPECT_EQ(mine.IOLink(), &other);
  own.SetAttachedPWBitmap(nullptr);
}

struct TOptimizeCase {
  int w, h;
  bool allow;
  bool thumb, autoScale, rawExifThumb, pwnThumb;
  TIOJPEGScale scale;
  int j2000;
};

class OptimizeLoadingParams : public ::testing::TestWithParam<TOptimizeCase> {};

TEST_P(OptimizeLoadingParams, SetsTheReducedLoadingFields) {
  const TOptimizeCase c = GetParam();
  TIOParams p;
  p.SetImageIndex(2);
  p.OptimizeLoadingParams(c.w, c.h, c.allow);
  EXPECT_EQ(p.GetThumbnail(), c.thumb);
  EXPECT_EQ(p.JPEG_GetExifThumbnail(), c.thumb);
  EXPECT_EQ(p.AutoScaleImport(), c.autoScale);
  EXPECT_EQ(p.RAW_GetExifThumbnail(), c.rawExifThumb);
  EXPECT_EQ(p.PWN_GetThumbnail(), c.pwnThumb);
  EXPECT_EQ(p.JPEG_Scale(), c.scale);
  EXPECT_EQ(p.J2000_Reduce(), c.j2000);
  EXPECT_EQ(p.LoadToWidth(), c.w);
  EXPECT_EQ(p.LoadToHeight(), c.h);
  EXPECT_EQ(p.ImageIndex(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptimizeLoadingParams,
    ::testing::Values(TOptimizeCase{0, 100, true, false, false, false, false, ioJPEG_FULLSIZE, 0},
                      TOptimizeCase{120, 120, true, true, true, false, true, ioJPEG_AUTOCALC, -1},
                      TOptimizeCase{121, 90, true, false, true, true, true, ioJPEG_AUTOCALC, -1},
                      TOptimizeCase{100, 100, false, false, true, false, true, ioJPEG_AUTOCALC, -1},
                      TOptimizeCase{251, 200, true, false, true, false, false, ioJPEG_AUTOCALC, -1}));

TEST(IOParams, OptimizeLoadingParamsRawFields) {
  TIOParams p;
  p.OptimizeLoadingParams(1400, 900, true);
  EXPECT_TRUE(p.RAW_HalfSize());
  EXPECT_TRUE(p.RAW_GetEmbeddedJpeg());
  EXPECT_EQ(p.RAW_EmbeddedJpegMinWidth(), 1400);
  EXPECT_EQ(p.RAW_EmbeddedJpegLoading(), pwrlScaled);
  p.OptimizeLoadingParams(1401, 900, true);
  EXPECT_FALSE(p.RAW_HalfSize());
  p.OptimizeLoadingParams(-1, 900, true);
  EXPECT_FALSE(p.RAW_GetEmbeddedJpeg());
  EXPECT_EQ(p.RAW_EmbeddedJpegMinWidth(), 800);
  EXPECT_EQ(p.RAW_EmbeddedJpegLoading(), pwrlDefault);
}

TEST(IOParams, JpegScaleDenominator) {
  EXPECT_EQ(JpegScaleDenominator(4000, 3000, 160, 120), 8);
  EXPECT_EQ(JpegScaleDenominator(4000, 3000, 1200, 900), 2);
  EXPECT_EQ(JpegScaleDenominator(4000, 3000, 674, 291), 8);  // fit 388 x 291
  EXPECT_EQ(JpegScaleDenominator(100, 100, 500, 500), 1);
  EXPECT_EQ(JpegScaleDenominator(4000, 3000, 0, 0), 1);
  EXPECT_EQ(JpegScaleDenominator(4000, 3000, 160, -5), 1);
  EXPECT_EQ(JpegScaleDenominator(0, 0, 160, 120), 1);    // no size: the box itself
  EXPECT_EQ(JpegScaleDenominator(800, 600, 100, 75), 8);  // exactly 1/8
  EXPECT_EQ(JpegScaleDenominator(799, 600, 100, 75), 4);  // 799 div 8 = 99 < 100
  EXPECT_EQ(JpegScaleDenominator(64000, 10, 4, 4), 8);    // fit 4 x 1 after rounding up from 0
}

TEST(IOParams, LinkedSetters) {
  TIOParams p;
  p.SetImageIndex(3);
  EXPECT_EQ(p.TIFF_ImageIndex(), 3);
  EXPECT_EQ(p.GIF_ImageIndex(), 3);
  EXPECT_EQ(p.ICO_ImageIndex(), 3);
  EXPECT_EQ(p.CUR_ImageIndex(), 3);
  p.SetImageCount(5);
  EXPECT_EQ(p.TIFF_ImageCount(), 5);
  EXPECT_EQ(p.AVI_FrameCount(), 5);
  EXPECT_EQ(p.GIF_ImageCount(), 5);
  EXPECT_EQ(p.MEDIAFILE_FrameCount(), 5);
  p.SetEnableAdjustOrientation(true);
  EXPECT_TRUE(p.TIFF_EnableAdjustOrientation());
  EXPECT_TRUE(p.JPEG_EnableAdjustOrientation());
  p.SetGetThumbnail(true);
  EXPECT_TRUE(p.JPEG_GetExifThumbnail());
  EXPECT_TRUE(p.RAW_GetExifThumbnail());
  EXPECT_TRUE(p.PWN_GetThumbnail());
  p.SetJPEG_GetExifThumbnail(false);
  EXPECT_FALSE(p.GetThumbnail());
  EXPECT_TRUE(p.RAW_GetExifThumbnail());
  p.SetEXIF_Orientation(6);
  EXPECT_EQ(p.TIFF_Orientation(), 6);
  p.SetTIFF_Orientation(3);
  EXPECT_EQ(p.EXIF_Orientation(), 3);
}

TEST(IOParams, DpiRules) {
  TIOParams p;
  p.SetDpiX(1);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 300);
  p.UpdateDpi(73.5, 72.5);  // (YRes, XRes), halves to even
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.DpiY(), 74);
  p.SetEXIF_XResolution(299.9);
  EXPECT_EQ(p.DpiX(), 299);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 299.9);
  p.SetEXIF_YResolution(0.5);
  EXPECT_EQ(p.DpiY(), 300);
  EXPECT_DOUBLE_EQ(p.EXIF_YResolution(), 0.5);
  p.SetDpi(96);
  EXPECT_EQ(p.DpiX(), 96);
  EXPECT_EQ(p.DpiY(), 96);
  p.UpdateDpi(dpiCheckValidity);
  EXPECT_EQ(p.DpiX(), 96);
  p.UpdateDpi(dpiResetToDefault);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_EQ(p.DpiY(), 300);
  p.UpdateDpi(1e30, -1e30);  // absurd values must not overflow
  EXPECT_EQ(p.DpiX(), 300);
}

TEST(IOParams, ResetInfoFlags) {
  static const uint8_t icc[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1, 9};
  auto fill = [](TIOParams& p) {
    p.JPEG_MarkerList().AddMarker(0xE1, reinterpret_cast<const uint8_t*>("Exif\0\0"), 6);
    p.JPEG_MarkerList().AddMarker(0xE2, icc, sizeof icc);
    p.JPEG_MarkerList().AddMarker(0xFE, reinterpret_cast<const uint8_t*>("hi"), 2);
    p.SetEXIF_Make("Cam");
    p.SetXMP_Info("<x/>");
    p.IPTC_Info().Add(2, 5, "T");
    p.WIC_CodecInfo().Name = "jpeg";
    p.SetWidth(10);
    p.SetFileType(3);
    p.SetDpi(72);
  };
  TIOParams p;
  fill(p);
  p.ResetInfo(pwriMarkers);
  ASSERT_EQ(p.JPEG_MarkerList().Count(), 1);
  EXPECT_EQ(p.JPEG_MarkerList().MarkerType(0), 0xE2);  // colour-profile chunks stay
  EXPECT_EQ(p.EXIF_Make(), "Cam");
  p.ResetInfo(pwriMarkers | pwriInputICC);
  EXPECT_EQ(p.JPEG_MarkerList().Count(), 0);

  TIOParams q;
  fill(q);
  q.ResetInfo();
  EXPECT_EQ(q.JPEG_MarkerList().Count(), 0);
  EXPECT_EQ(q.EXIF_Make(), "");
  EXPECT_EQ(q.XMP_Info(), "");
  EXPECT_EQ(q.IPTC_Info().Count(), 0);
  EXPECT_EQ(q.WIC_CodecInfo().Name, "");
  EXPECT_EQ(q.Width(), 10);
  EXPECT_EQ(q.FileType(), 3);
  EXPECT_EQ(q.DpiX(), 72);
}

TEST(IOParams, AssignCopiesEverythingButTheAttachment) {
  TPWBitmap host(4, 4, pw24RGB);
  TIOParams src;
  src.SetWidth(640);
  src.SetOriginalWidth(1280);
  src.SetDpi(72);
  src.SetJPEG_Scale(ioJPEG_QUARTER);
  src.SetJPEG_Scale_Used(4);
  src.SetJPEG_GetExifThumbnail(true);
  src.SetEXIF_Orientation(8);
  src.SetEXIF_XResolution(72);
  src.JPEG_MarkerList().AddMarker(0xFE, reinterpret_cast<const uint8_t*>("c"), 1);
  src.EXIF_Bitmap()->Allocate(3, 2, pw24RGB);
  src.EXIF_Bitmap()->GetScanline(1)[0] = 7;
  TIOParams dst(&host);
  dst.Assign(&src);
  EXPECT_EQ(dst.AttachedTo(), &host);
  EXPECT_EQ(dst.Width(), 640);
  EXPECT_EQ(dst.OriginalWidth(), 1280);
  EXPECT_EQ(dst.DpiX(), 72);
  EXPECT_EQ(dst.JPEG_Scale(), ioJPEG_QUARTER);
  EXPECT_EQ(dst.JPEG_Scale_Used(), 4);
  EXPECT_TRUE(dst.JPEG_GetExifThumbnail());
  EXPECT_EQ(dst.EXIF_Orientation(), 8);
  EXPECT_EQ(dst.JPEG_MarkerList().Count(), 1);
  ASSERT_NE(dst.EXIF_BitmapOpt(), nullptr);
  EXPECT_NE(dst.EXIF_BitmapOpt(), src.EXIF_BitmapOpt());  // a copy, not shared
  EXPECT_EQ(dst.EXIF_BitmapOpt()->Width(), 3);
  EXPECT_EQ(dst.EXIF_BitmapOpt()->GetScanline(1)[0], 7);
}

TEST(IOParams, SetDefaultParamsTakesTheProcessDefaults) {
  TIOParamDefaults& d = PWGlobalSettings().IOParamDefaults;
  const TIOParamDefaults saved = d;
  d.EnableAdjustOrientation = true;
  d.JPEG_Scale = ioJPEG_HALF;
  TIOParams p;
  EXPECT_TRUE(p.JPEG_EnableAdjustOrientation());
  EXPECT_EQ(p.JPEG_Scale(), ioJPEG_HALF);
  p.OptimizeLoadingParams(0, 0, true);
  EXPECT_EQ(p.JPEG_Scale(), ioJPEG_HALF);
  d = saved;
}

TEST(IOParams, ProgressStepSwallowsCallbackErrors) {
  std::atomic<bool> aborting{false};
  TProgressRec rec;
  rec.Aborting = &aborting;
  int calls = 0, last = -1;
  rec.OnProgress = [&](TObject*, int per) {
    ++calls;
    if (per == 50) throw EPWException("boom");
  };
  EXPECT_TRUE(ProgressStep(rec, 10, last));
  EXPECT_EQ(last, 10);
  EXPECT_TRUE(ProgressStep(rec, 10, last));  // same value: no call
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(ProgressStep(rec, 50, last));
  EXPECT_EQ(last, 10);
  aborting = true;
  EXPECT_FALSE(ProgressStep(rec, 60, last));
}

}  // namespace
