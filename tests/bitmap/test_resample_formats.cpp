// Resampling across pixel formats: every filter on every format it accepts, the formats that
// come out, the 1-bit projections and the 1-bit reduction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bitmap/pw_resample.h"
#include "test_resample_util.h"

using namespace rstest;

namespace {

constexpr TPWPixelFormat kFormats[] = {pw1g,  pw8p,   pw8g,    pw16g,    pw24RGB,
                                       pw32f, pwCMYK, pw48RGB, pwCIELab, pw32RGB};

bool Stays(TPWPixelFormat f, TResampleFilter r) {
  if (r == rfNone) return true;
  if (r == rfProjectBW || r == rfProjectWB) return f == pw1g;
  if (f == pw1g) return false;
  if (f == pw8g || f == pw16g || f == pw24RGB) return true;
  const bool platformOrInterp = r == rfBilinear || r == rfBicubic || r >= rfWICNearestNeighbor;
  return platformOrInterp && (f == pw32RGB || f == pw48RGB);
}

TPWPixelFormat Expected(TPWPixelFormat f, TResampleFilter r) {
  if (Stays(f, r)) return f;
  return r == rfProjectBW || r == rfProjectWB ? pw1g : pw24RGB;
}

// A uniform image of one colour in format f, and that colour as the format shows it in 24 bits.
void Uniform(TPWBitmap& b, TPWPixelFormat f, int w, int h, Rgb& shown) {
  const Rgb c = f == pw1g ? Rgb{255, 255, 255} : Rgb{200, 180, 160};
  Make24(b, w, h, [&](int, int) { return c; });
  b.SetPixelFormat(f);
  TPWBitmap probe(&b);
  probe.SetPixelFormat(pw24RGB);
  shown = Get24(probe, 0, 0);
}

class EveryFilterEveryFormat
    : public ::testing::TestWithParam<std::tuple<TPWPixelFormat, int>> {};

TEST_P(EveryFilterEveryFormat, UniformColourSurvives) {
  const TPWPixelFormat f = std::get<0>(GetParam());
  const auto r = static_cast<TResampleFilter>(std::get<1>(GetParam()));
  for (const auto& [w, h] : {std::pair{5, 4}, std::pair{23, 17}}) {
    TPWBitmap b;
    Rgb shown;
    Uniform(b, f, 11, 9, shown);
    b.Resample(w, h, r);
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    ASSERT_EQ(b.PixelFormat(), Expected(f, r));
    if (b.PixelFormat() == pw1g) {
      // The light colour is white for both projections (every channel above 128).
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_TRUE(GetBit(b, x, y)) << x << "," << y;
      continue;
    }
    b.SetPixelFormat(pw24RGB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb p = Get24(b, x, y);
        ASSERT_LE(std::abs(p.r - shown.r) + std::abs(p.g - shown.g) + std::abs(p.b - shown.b), 3)
            << p << " vs " << shown << " at " << x << "," << y;
      }
  }
}

std::string FormatName(const ::testing::TestParamInfo<std::tuple<TPWPixelFormat, int>>& i) {
  static const char* const names[] = {"Null", "1g", "8p", "8g", "16g", "24RGB",
                                      "32f", "CMYK", "48RGB", "CIELab", "32RGB"};
  return std::string(names[std::get<0>(i.param)]) + "_" +
         ResampleFilterName(static_cast<TResampleFilter>(std::get<1>(i.param)));
}

INSTANTIATE_TEST_SUITE_P(Resample, EveryFilterEveryFormat,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::Range(0, int{PWResampleFilterCount})),
                         FormatName);

TEST(ResampleFormats, SixteenBitVariantsKeepFullPrecision) {
  // Values that differ only in the low byte must not be reduced to 8 bits on the way.
  for (TResampleFilter r : {rfLanczos3, rfFastLinear, rfBilinear, rfBicubic, rfWICCubicHQ}) {
    TPWBitmap b(9, 9, pw16g);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        const uint16_t v = 0x1234;
        std::memcpy(b.GetScanline(y) + x * 2, &v, 2);
      }
    b.Resample(4, 13, r);
    ASSERT_EQ(b.PixelFormat(), pw16g);
    uint16_t v;
    std::memcpy(&v, b.GetScanline(6) + 2, 2);
    EXPECT_EQ(v, 0x1234) << ResampleFilterName(r);
  }
}

TEST(ResampleFormats, Rgba32KeepsTheFourthByteWithMatchingRoutines) {
  TPWBitmap b(6, 6, pw32RGB);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      uint8_t* p = b.GetScanline(y) + x * 4;
      p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 77;
    }
  for (TResampleFilter r : {rfBicubic, rfBilinear, rfWICFant, rfWICNearestNeighbor, rfWICCubic}) {
    TPWBitmap c(&b);
    c.Resample(3, 9, r);
    ASSERT_EQ(c.PixelFormat(), pw32RGB);
    const uint8_t* p = c.GetScanline(4) + 2 * 4;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{10, 20, 30, 77}))
        << ResampleFilterName(r);
  }
}

// ---------------------------------------------------------------- projections

// 4x4 to 2x2: column 0 covers source column 0, column 1 covers 0..2 (xm = 0, 2); the same for
// rows. Source column and row 3 are covered by nothing.
TEST(ResampleProject, BlackWinsOverItsBlock) {
  TPWBitmap b;
  Make24(b, 4, 4, [](int x, int y) { return x == 2 && y == 1 ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; });
  b.Resample(2, 2, rfProjectBW);
  ASSERT_EQ(b.PixelFormat(), pw1g);
  EXPECT_TRUE(GetBit(b, 0, 0));
  EXPECT_TRUE(GetBit(b, 1, 0));  // row 0 covers only source row 0
  EXPECT_TRUE(GetBit(b, 0, 1));  // column 0 covers only source column 0
  EXPECT_FALSE(GetBit(b, 1, 1));

  TPWBitmap dark;
  Make24(dark, 4, 4, [](int x, int y) { return x == 3 && y == 3 ? Rgb{0, 0, 0} : Rgb{127, 127, 200}; });
  dark.Resample(2, 2, rfProjectBW);  // (127,127,200) is not black; (3,3) is outside every block
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_TRUE(GetBit(dark, x, y));
}

TEST(ResampleProject, WhiteWinsOverItsBlock) {
  TPWBitmap b;
  Make24(b, 4, 4, [](int x, int y) { return x == 0 && y == 2 ? Rgb{129, 129, 129} : Rgb{128, 255, 255}; });
  b.Resample(2, 2, rfProjectWB);
  EXPECT_FALSE(GetBit(b, 0, 0));
  EXPECT_FALSE(GetBit(b, 1, 0));
  EXPECT_TRUE(GetBit(b, 0, 1));
  EXPECT_TRUE(GetBit(b, 1, 1));
}

TEST(ResampleProject, OneBitSourcesProjectTheirBits) {
  TPWBitmap b(4, 4, pw1g, 1);
  SetBit(b, 1, 2, false);
  TPWBitmap bw(&b), wb(&b);
  bw.Resample(2, 2, rfProjectBW);
  EXPECT_EQ(bw.PixelFormat(), pw1g);
  EXPECT_TRUE(GetBit(bw, 0, 0));
  EXPECT_TRUE(GetBit(bw, 0, 1));
  EXPECT_FALSE(GetBit(bw, 1, 1));
  wb.Resample(2, 2, rfProjectWB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_TRUE(GetBit(wb, x, y));
}

TEST(ResampleProject, OneBitReductionGivesGrayColour) {
  // Bits (0, 1) enlarged 2 -> 4 through the shared interpolating routine: centres at
  // -0.25, 0.25, 0.75, 1.25 give the weights 0, 64, 192, 256 of white.
  TPWBitmap b(2, 1, pw1g, 0);
  SetBit(b, 1, 0, true);
  b.Resample(4, 1, rfFastLinear);
  ASSERT_EQ(b.PixelFormat(), pw24RGB);
  const int expect[4] = {0, 64, 191, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Get24(b, x, 0), (Rgb{expect[x], expect[x], expect[x]})) << x;

  TPWBitmap k(8, 2, pw1g, 0);
  for (int x = 4; x < 8; ++x) SetBit(k, x, 0, true), SetBit(k, x, 1, true);
  k.Resample(2, 1, rfTriangle);
  EXPECT_LT(Get24(k, 0, 0).g, 80);  // white weights 16 + 10 + 5 on each side of 255: 62
  EXPECT_GT(Get24(k, 1, 0).g, 175);
}

}  // namespace

// A 32-bit source is read straight into 24-bit rows: the colour comes out as from its 24-bit
// conversion, and its alpha channel as that channel resampled on its own.
TEST(ResampleFormats, Rgba32ThroughKernelsMatchesItsTwentyFourBitConversion) {
  TPWBitmap source(13, 11, pw32RGB);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 13; ++x) {
      uint8_t* p = source.GetScanline(y) + x * 4;
      p[0] = static_cast<uint8_t>(x * 19), p[1] = static_cast<uint8_t>(y * 23);
      p[2] = static_cast<uint8_t>((x + y) * 9), p[3] = static_cast<uint8_t>(255 - x * y);
    }
  source.SetAlphaLocation(iaRGBA);
  source.SetAlphaLocation(iaAlphaChannel);  // the fourth bytes become the alpha channel
  ASSERT_EQ(source.PixelFormat(), pw32RGB);
  ASSERT_TRUE(source.HasAlphaChannel());
  for (TResampleFilter r : {rfLanczos3, rfFastLinear, rfTriangle}) {
    SCOPED_TRACE(ResampleFilterName(r));
    TPWBitmap colour(&source);
    colour.RemoveAlphaChannel();
    colour.SetPixelFormat(pw24RGB);
    colour.RemoveAlphaChannel();
    colour.Resample(7, 17, r);
    TPWBitmap alphaOnly(source.AlphaChannel());
    alphaOnly.Resample(7, 17, r);

    TPWBitmap b(&source);
    b.Resample(7, 17, r);
    ASSERT_EQ(b.PixelFormat(), pw24RGB);
    ASSERT_TRUE(b.HasAlphaChannel());
    for (int y = 0; y < 17; ++y) {
      EXPECT_EQ(std::memcmp(b.GetScanline(y), colour.GetScanline(y), 7 * 3), 0) << y;
      EXPECT_EQ(std::memcmp(b.AlphaChannel()->GetScanline(y), alphaOnly.GetScanline(y), 7), 0) << y;
    }
  }
}
