/*
 * Pins down the rules of the I/O parameter object: its defaults, how it is attached to a bitmap,
 * which setters write more than one field, how resolutions are checked, and what a reset or an
 * assignment touches. The assignment test is driven by a table that pairs a setter with a
 * comparison for each property, so a new property needs a row there to be covered. New objects
 * read process-wide defaults, and the one test that changes those restores them before it ends.
 * The size-driven loading options and the progress callback are checked here as well.
 */
#include <gtest/gtest.h>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "io/pw_bitmap_link.h"
#include "io/pw_ioparams.h"
#include "io/pw_jpeg_cms.h"
#include "io/pw_pixwellio.h"

namespace {

// These values hold only while the process-wide defaults are untouched, since a new object takes
// its orientation switch and JPEG scale from them.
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
  // An unsuitable owner is no error: the object is still made, and just stays unattached.
  TIOParams onParams(&other);
  EXPECT_EQ(onParams.AttachedTo(), nullptr);
}

TEST(IOParams, BitmapParamsAreCreatedOnDemandAndBelongToTheBitmap) {
  TPWBitmap bmp(12, 7, pw24RGB);
  // The bitmap makes its parameters through the link, so the link has to be set before Params() is
  // first called.
  bmp.SetIOLink(&PWIOBitmapLink());
  // Asked before the first Params() call, which is what creates the object; the question itself
  // must not create it.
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
  // The bitmap was made without a link, so the one checked next can only come from attaching it.
  own.SetAttachedPWBitmap(&attached);
  EXPECT_EQ(attached.IOLink(), &PWIOBitmapLink());
  ASSERT_NE(attached.Params(), nullptr);
  EXPECT_EQ(attached.Params()->Width(), 4);

  TPWBitmap created;
  std::unique_ptr<TPixwellIO> io(TPixwellIO::CreateFromBitmap(&created));
  EXPECT_EQ(created.IOLink(), &PWIOBitmapLink());
  own.SetAttachedPixwell(nullptr);  // a fresh bitmap of its own
  EXPECT_EQ(own.AttachedPWBitmap()->IOLink(), &PWIOBitmapLink());

  // A second kind of link, needed only for its address: the test checks that attaching leaves a
  // foreign link in place, and asks for no parameters through it.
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
  // The component was declared first and is therefore destroyed after the bitmap, so it is
  // detached while the bitmap still exists.
  own.SetAttachedPWBitmap(nullptr);
}

// One call and what it must leave behind: w, h and allow are the arguments, the other fields are
// read back afterwards. The thumb field is the expected value of both the general and the JPEG
// thumbnail switch.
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
  // A value away from the default, read back at the end, shows that choosing a reduced load does
  // not change which image is loaded.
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

// The rows sit around the limits. A width of 0 turns the reduction off although the height is 100.
// At 120 x 120 the thumbnail is taken, at 121 x 90 no longer, and there the raw thumbnail is
// switched on instead. At 100 x 100 the thumbnail stays off because allow is false. At 251 x 200
// only the automatic scaling is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptimizeLoadingParams,
    ::testing::Values(TOptimizeCase{0, 100, true, false, false, false, false, ioJPEG_FULLSIZE, 0},
                      TOptimizeCase{120, 120, true, true, true, false, true, ioJPEG_AUTOCALC, -1},
                      TOptimizeCase{121, 90, true, false, true, true, true, ioJPEG_AUTOCALC, -1},
                      TOptimizeCase{100, 100, false, false, true, false, true, ioJPEG_AUTOCALC, -1},
                      TOptimizeCase{251, 200, true, false, true, false, false, ioJPEG_AUTOCALC, -1}));

TEST(IOParams, OptimizeLoadingParamsRawFields) {
  TIOParams p;
  // 1400 is the widest request that still takes the half-size raw image; the next call, at 1401,
  // drops it.
  p.OptimizeLoadingParams(1400, 900, true);
  EXPECT_TRUE(p.RAW_HalfSize());
  EXPECT_TRUE(p.RAW_GetEmbeddedJpeg());
  EXPECT_EQ(p.RAW_EmbeddedJpegMinWidth(), 1400);
  EXPECT_EQ(p.RAW_EmbeddedJpegLoading(), pwrlScaled);
  p.OptimizeLoadingParams(1401, 900, true);
  EXPECT_FALSE(p.RAW_HalfSize());
  // A negative width asks for no reduction. The object is the one used above, so this call must
  // also undo what the earlier ones set, such as the minimum width, which returns to 800.
  p.OptimizeLoadingParams(-1, 900, true);
  EXPECT_FALSE(p.RAW_GetEmbeddedJpeg());
  EXPECT_EQ(p.RAW_EmbeddedJpegMinWidth(), 800);
  EXPECT_EQ(p.RAW_EmbeddedJpegLoading(), pwrlDefault);
}

// The arguments are the image size and then the box. The result is the largest of 1, 2, 4 and 8 by
// which the image can be divided and still cover its fitted size, so that the decoder never
// delivers too few pixels.
TEST(IOParams, JpegScaleDenominator) {
  EXPECT_EQ(JpegScaleDenominator(4000, 3000, 160, 120), 8);
  // Half size gives 2000 x 1500, which covers 1200 x 900; a quarter gives 1000 x 750, which does
  // not.
  EXPECT_EQ(JpegScaleDenominator(4000, 3000, 1200, 900), 2);
  // The fitted size counts, not the box: an eighth is 500 x 375 and covers 388 x 291, though 500
  // is less than the box width of 674.
  EXPECT_EQ(JpegScaleDenominator(4000, 3000, 674, 291), 8);  // fit 388 x 291
  EXPECT_EQ(JpegScaleDenominator(100, 100, 500, 500), 1);
  EXPECT_EQ(JpegScaleDenominator(4000, 3000, 0, 0), 1);
  EXPECT_EQ(JpegScaleDenominator(4000, 3000, 160, -5), 1);
  EXPECT_EQ(JpegScaleDenominator(0, 0, 160, 120), 1);    // no size: the box itself
  EXPECT_EQ(JpegScaleDenominator(800, 600, 100, 75), 8);  // exactly 1/8
  // A quarter gives 199 x 150, which is enough, so the search settles on 4.
  EXPECT_EQ(JpegScaleDenominator(799, 600, 100, 75), 4);  // 799 div 8 = 99 < 100
  // The fitted height, 4 * 10 / 64000, would be 0 and is raised to 1. An eighth of the image is
  // 8000 x 1 and still covers 4 x 1.
  EXPECT_EQ(JpegScaleDenominator(64000, 10, 4, 4), 8);    // fit 4 x 1 after rounding up from 0
}

TEST(IOParams, LinkedSetters) {
  TIOParams p;
  // The general index and count write through to the fields of the single formats, so a caller
  // need not know which format will be read.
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
  // Clearing the JPEG switch also clears the general one, but not its siblings: the raw switch
  // keeps the value it got from SetGetThumbnail.
  p.SetJPEG_GetExifThumbnail(false);
  EXPECT_FALSE(p.GetThumbnail());
  EXPECT_TRUE(p.RAW_GetExifThumbnail());
  // The two orientations are linked both ways, so whichever is set last decides both.
  p.SetEXIF_Orientation(6);
  EXPECT_EQ(p.TIFF_Orientation(), 6);
  p.SetTIFF_Orientation(3);
  EXPECT_EQ(p.EXIF_Orientation(), 3);
}

TEST(IOParams, DpiRules) {
  TIOParams p;
  // A resolution of 1 is not accepted, and the default of 300 takes its place in the EXIF value
  // too.
  p.SetDpiX(1);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 300);
  // The vertical value comes first. Both end in a half and go to the even neighbour: 73.5 becomes
  // 74 and 72.5 becomes 72.
  p.UpdateDpi(73.5, 72.5);  // (YRes, XRes), halves to even
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.DpiY(), 74);
  // The whole-number resolution is cut, not rounded, so 299.9 gives 299, while the EXIF value
  // keeps its fraction.
  p.SetEXIF_XResolution(299.9);
  EXPECT_EQ(p.DpiX(), 299);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 299.9);
  // Cut to a whole number this would be 0, so the resolution falls back to 300; the EXIF value
  // stays as given.
  p.SetEXIF_YResolution(0.5);
  EXPECT_EQ(p.DpiY(), 300);
  EXPECT_DOUBLE_EQ(p.EXIF_YResolution(), 0.5);
  p.SetDpi(96);
  EXPECT_EQ(p.DpiX(), 96);
  EXPECT_EQ(p.DpiY(), 96);
  // The validity check leaves an acceptable 96 alone, whereas the reset below replaces it
  // regardless.
  p.UpdateDpi(dpiCheckValidity);
  EXPECT_EQ(p.DpiX(), 96);
  p.UpdateDpi(dpiResetToDefault);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_EQ(p.DpiY(), 300);
  // In C++, converting a double outside the range of int is undefined, so such values must be
  // turned away before the conversion; the result is the default.
  p.UpdateDpi(1e30, -1e30);  // absurd values must not overflow
  EXPECT_EQ(p.DpiX(), 300);
}

TEST(IOParams, ResetInfoFlags) {
  // Laid out like a colour-profile chunk in a JPEG: the identifier with its closing zero, chunk 1
  // of 1, then one byte of data. ResetInfo has to tell this marker from the others.
  static const uint8_t icc[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1, 9};
  // Gives a value to each kind of information that the reset is to clear, and also a width, file
  // type and resolution, which it must leave alone.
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
  // Of the three markers two go. The camera name stays as well, because only the group named by
  // the flag is cleared.
  p.ResetInfo(pwriMarkers);
  ASSERT_EQ(p.JPEG_MarkerList().Count(), 1);
  EXPECT_EQ(p.JPEG_MarkerList().MarkerType(0), 0xE2);  // colour-profile chunks stay
  EXPECT_EQ(p.EXIF_Make(), "Cam");
  // The flags combine, and adding the input profile's flag removes the chunk that the first call
  // spared.
  p.ResetInfo(pwriMarkers | pwriInputICC);
  EXPECT_EQ(p.JPEG_MarkerList().Count(), 0);

  TIOParams q;
  fill(q);
  // Called without flags, the reset clears all the information filled in above, yet the size, file
  // type and resolution survive.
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
  // One marked byte lets the test see that the pixels are copied too, not just the size.
  src.EXIF_Bitmap()->GetScanline(1)[0] = 7;
  // Attached to a 4 x 4 bitmap, this object starts with that width. Assign must replace it with
  // 640 and still keep the attachment.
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

// Every property a caller can set, each given a value away from its default, and how to compare
// it between two objects. Linked setters come before the fields they also write, so that each
// field ends with its own value.
struct TPropertyCase {
  // Taken from the property's name by the macros, and printed when a check on that row fails.
  const char* Name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*Set)(TIOParams&);
  // Must be false between a filled and a fresh object, and true after an assignment.
  bool (*Same)(TIOParams&, TIOParams&);
};

// For properties with a setter and a getter of matching names whose values compare with ==. Name
// is pasted after Set and also becomes the label.
#define PW_PROPERTY(Name, Value)                                     \
  TPropertyCase {                                                    \
    #Name, [](TIOParams& p) { p.Set##Name(Value); },                 \
        [](TIOParams& a, TIOParams& b) { return a.Name() == b.Name(); } \
  }
// For members that are filled by a statement of their own. Fill runs inside a lambda whose
// parameter is p, so it has to use that name. Braces do not protect commas from the preprocessor,
// so a fill with a braced list cannot be passed here.
#define PW_MEMBER(Name, Fill)                                         \
  TPropertyCase {                                                     \
    #Name, [](TIOParams& p) { Fill; }, [](TIOParams& a, TIOParams& b) { \
      return a.Name() == b.Name();                                    \
    }                                                                 \
  }

bool SameMarkers(TIOParams& a, TIOParams& b) {
  const TPWMarkerList &x = a.JPEG_MarkerList(), &y = b.JPEG_MarkerList();
  // With equal counts the loop's index is valid in both lists. A list with extra entries counts as
  // different.
  if (x.Count() != y.Count()) return false;
  for (int i = 0; i < x.Count(); ++i)
    if (x.MarkerType(i) != y.MarkerType(i) || x.MarkerData(i) != y.MarkerData(i)) return false;
  return true;
}

bool SameIPTC(TIOParams& a, TIOParams& b) {
  const TPWIPTCInfoList &x = a.IPTC_Info(), &y = b.IPTC_Info();
  if (x.Count() != y.Count()) return false;
  for (int i = 0; i < x.Count(); ++i)
    if (x.Item(i).Rec != y.Item(i).Rec || x.Item(i).DataSet != y.Item(i).DataSet ||
        x.Item(i).Data != y.Item(i).Data)
      return false;
  return true;
}

bool SameExifBitmap(TIOParams& a, TIOParams& b) {
  // This getter gives null where no bitmap was ever made, so the comparison can tell a missing
  // bitmap from an empty one.
  TPWBitmap *x = a.EXIF_BitmapOpt(), *y = b.EXIF_BitmapOpt();
  // Two missing bitmaps are the same; one missing and one present are not.
  if (!x || !y) return !x && !y;
  // The objects must be distinct, so a copy that merely shares the source's pointer fails. The
  // probed byte, number 2 of row 1, is the one that the table's row sets to 7; the emptiness check
  // keeps the probe off a bitmap without rows.
  return x != y && x->Width() == y->Width() && x->Height() == y->Height() &&
         (x->IsEmpty() || x->GetScanline(1)[2] == y->GetScanline(1)[2]);
}

bool SameICC(TIOParams& a, TIOParams& b) {
  const TPWICC *x = a.InputICCOpt(), *y = b.InputICCOpt();
  if (!x || !y) return !x && !y;
  // As with the bitmap, equal bytes in a shared object do not count as a copy.
  return x != y && x->Raw() == y->Raw();
}

bool SameCodec(TIOParams& a, TIOParams& b) {
  const TPWWicCodecInfo &x = a.WIC_CodecInfo(), &y = b.WIC_CodecInfo();
  return x.Name == y.Name && x.Author == y.Author && x.Version == y.Version;
}

// Order matters. Setting the general image index to 3 also writes 3 to the TIFF index, and the
// next row then gives that one its own 4. Neighbouring fields get different values, so that a
// mix-up between them shows. The two orientations are the exception: they are linked both ways, so
// both end at 6.
const TPropertyCase kProperties[] = {
    PW_PROPERTY(ImageIndex, 3),
    PW_PROPERTY(TIFF_ImageIndex, 4),
    PW_PROPERTY(GIF_ImageIndex, 5),
    PW_PROPERTY(ICO_ImageIndex, 6),
    PW_PROPERTY(CUR_ImageIndex, 7),
    PW_PROPERTY(ImageCount, 8),
    PW_PROPERTY(TIFF_ImageCount, 9),
    PW_PROPERTY(GIF_ImageCount, 10),
    PW_PROPERTY(AVI_FrameCount, 11),
    PW_PROPERTY(MEDIAFILE_FrameCount, 12),
    PW_PROPERTY(EnableAdjustOrientation, true),
    PW_PROPERTY(TIFF_EnableAdjustOrientation, true),
    PW_PROPERTY(JPEG_EnableAdjustOrientation, true),
    PW_PROPERTY(GetThumbnail, true),
    PW_PROPERTY(JPEG_GetExifThumbnail, true),
    PW_PROPERTY(RAW_GetExifThumbnail, true),
    PW_PROPERTY(PWN_GetThumbnail, true),
    PW_PROPERTY(TIFF_Orientation, 5),
    PW_PROPERTY(EXIF_Orientation, 6),
    PW_PROPERTY(EXIF_XResolution, 123.5),
    PW_PROPERTY(EXIF_YResolution, 234.5),
    // After the EXIF resolutions, which also set the DPI.
    PW_MEMBER(DpiX, p.StoreDpi(72, 96)),
    PW_PROPERTY(DpiY, 96),
    PW_PROPERTY(BitsPerSample, 16),
    PW_PROPERTY(Filename, "a.jpg"),
    PW_PROPERTY(SamplesPerPixel, 4),
    PW_PROPERTY(Width, 640),
    PW_PROPERTY(Height, 480),
    PW_PROPERTY(AutoScaleImport, true),
    PW_PROPERTY(LoadToWidth, 160),
    PW_PROPERTY(LoadToHeight, 120),
    PW_PROPERTY(FileType, 3),
    PW_PROPERTY(GetMetaData, false),
    PW_PROPERTY(IsResource, true),
    PW_PROPERTY(OriginalWidth, 1280),
    PW_PROPERTY(OriginalHeight, 960),
    PW_PROPERTY(NativePixelFormat, true),
    PW_PROPERTY(JPEG_ColorSpace, ioJPEG_CMYK),
    PW_PROPERTY(JPEG_DCTMethod, ioJPEG_FLOAT),
    PW_PROPERTY(JPEG_Quality, 55),
    PW_PROPERTY(JPEG_Progressive, true),
    PW_PROPERTY(JPEG_Scale, ioJPEG_QUARTER),
    PW_PROPERTY(JPEG_Scale_Used, 4),
    PW_PROPERTY(JPEG_WarningTot, 2),
    PW_PROPERTY(JPEG_WarningCode, 121),
    PW_PROPERTY(JPEG_WarningText, "premature end"),
    {"JPEG_MarkerList",
     [](TIOParams& p) {
       p.JPEG_MarkerList().AddMarker(0xFE, reinterpret_cast<const uint8_t*>("c"), 1);
     },
     SameMarkers},
    PW_MEMBER(JPEG_CommentList, p.JPEG_CommentList().push_back("note")),
    PW_PROPERTY(J2000_Reduce, 2),
    {"IPTC_Info", [](TIOParams& p) { p.IPTC_Info().Add(2, 5, "title"); }, SameIPTC},
    PW_PROPERTY(XMP_Info, "<x:xmpmeta/>"),
    {"InputICC",
     [](TIOParams& p) {
       const std::vector<uint8_t>& icc = PWAdobeRGB1998Profile();
       // A failed ASSERT leaves only this lambda, not the test that called it.
       ASSERT_TRUE(p.InputICC()->LoadFromBuffer(icc.data(), icc.size()));
     },
     SameICC},
    PW_PROPERTY(EXIF_HasEXIFData, true),
    {"EXIF_Bitmap",
     [](TIOParams& p) {
       // The bitmap needs its rows before a byte can be written: with a height of 2, row 1 is the
       // last one.
       p.EXIF_Bitmap()->Allocate(3, 2, pw24RGB);
       p.EXIF_Bitmap()->GetScanline(1)[2] = 7;
     },
     SameExifBitmap},
    PW_PROPERTY(EXIF_ResolutionUnit, 3),
    PW_PROPERTY(EXIF_InteropIndex, "R03"),
    PW_PROPERTY(EXIF_InteropVersion, "0100"),
    PW_PROPERTY(EXIF_Make, "Maker"),
    PW_PROPERTY(EXIF_Model, "Model"),
    PW_PROPERTY(EXIF_DateTime, "2020:01:02 03:04:05"),
    PW_PROPERTY(EXIF_DateTimeOriginal, "2020:01:02 03:04:06"),
    PW_PROPERTY(EXIF_DateTimeDigitized, "2020:01:02 03:04:07"),
    PW_PROPERTY(EXIF_Software, "Tool"),
    PW_PROPERTY(EXIF_ImageDescription, "A picture"),
    PW_PROPERTY(RAW_HalfSize, true),
    PW_PROPERTY(RAW_GetEmbeddedJpeg, true),
    PW_PROPERTY(RAW_EmbeddedJpegLoading, pwrlWIC),
    PW_PROPERTY(RAW_EmbeddedJpegMinWidth, 320),
    PW_PROPERTY(RAW_EmbeddedJpegMinHeight, 240),
    PW_PROPERTY(RAW_Camera, "Camera"),
    {"WIC_CodecInfo", [](TIOParams& p) { p.WIC_CodecInfo() = {"jpeg", "someone", "1.2"}; },
     SameCodec},
    PW_MEMBER(TIFF_DocumentName, p.TIFF_DocumentName() = "doc"),
    PW_MEMBER(TGA_Descriptor, p.TGA_Descriptor() = "tga"),
    PW_MEMBER(PDF_Info, p.PDF_Info().push_back("Title")),
    PW_MEMBER(ImagingAnnot, p.ImagingAnnot().push_back(1)),
    PW_MEMBER(PS_Resources, p.PS_Resources().push_back(2)),
    PW_MEMBER(DICOM_Tags, p.DICOM_Tags().push_back("0010,0010")),
    PW_PROPERTY(DICOM_RescaleIntercept, -1024),
    PW_PROPERTY(DICOM_RescaleSlope, 2.5),
};

#undef PW_PROPERTY
#undef PW_MEMBER

// Assign takes every property over, in both directions: onto a fresh object and back onto one
// whose every property was set (which then reads as fresh again).
TEST(IOParams, AssignTakesOverEveryProperty) {
  TIOParams fresh, set;
  // Every setter runs before anything is compared, because a later one may overwrite a field that
  // an earlier one filled.
  for (const TPropertyCase& c : kProperties) c.Set(set);
  // A row whose value equals the default would let the checks below pass without proving that
  // anything was copied, so the test stops here.
  for (const TPropertyCase& c : kProperties)
    ASSERT_FALSE(c.Same(set, fresh)) << c.Name << " kept its default";
  TIOParams copy;
  copy.Assign(&set);
  for (const TPropertyCase& c : kProperties) EXPECT_TRUE(c.Same(copy, set)) << c.Name;
  // Assigning a fresh object over a filled one shows that lists are emptied and optional objects
  // dropped, not merely added to.
  copy.Assign(&fresh);
  for (const TPropertyCase& c : kProperties) EXPECT_TRUE(c.Same(copy, fresh)) << c.Name;
}

// The resolutions pass the setters' rule: a value the source holds unchecked becomes the default.
TEST(IOParams, AssignChecksTheResolution) {
  TIOParams src;
  src.SetEXIF_XResolution(1);
  // Stores both values without the check that the other setters make. It comes second because
  // setting the EXIF resolution writes the horizontal DPI as well.
  src.StoreDpi(1, 0);
  TIOParams dst;
  dst.Assign(&src);
  EXPECT_EQ(dst.DpiX(), 300);
  EXPECT_EQ(dst.DpiY(), 300);
  EXPECT_DOUBLE_EQ(dst.EXIF_XResolution(), 1);  // as the source stored it
}

TEST(IOParams, SetDefaultParamsTakesTheProcessDefaults) {
  TIOParamDefaults& d = PWIOSettings().IOParamDefaults;
  // A copy, while d refers to the live settings. The checks that follow are all EXPECT, so the
  // restoring line at the end is reached even when one fails.
  const TIOParamDefaults saved = d;
  d.EnableAdjustOrientation = true;
  d.JPEG_Scale = ioJPEG_HALF;
  TIOParams p;
  EXPECT_TRUE(p.JPEG_EnableAdjustOrientation());
  EXPECT_EQ(p.JPEG_Scale(), ioJPEG_HALF);
  // A size of 0 x 0 asks for no reduction, and the scale then goes back to the process default,
  // here half size, not to a fixed full size.
  p.OptimizeLoadingParams(0, 0, true);
  EXPECT_EQ(p.JPEG_Scale(), ioJPEG_HALF);
  d = saved;
}

TEST(IOParams, ProgressStepSwallowsCallbackErrors) {
  std::atomic<bool> aborting{false};
  TProgressRec rec;
  // The step sees a cancellation through this pointer, so the flag has to outlive the record's
  // use.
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
  // The handler raises at 50, yet the step reports that work may go on. The value is not recorded,
  // so last stays at 10.
  EXPECT_TRUE(ProgressStep(rec, 50, last));
  EXPECT_EQ(last, 10);
  // From here on the step answers false, which tells the caller to stop.
  aborting = true;
  EXPECT_FALSE(ProgressStep(rec, 60, last));
}

}  // namespace
