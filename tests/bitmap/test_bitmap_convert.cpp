// Pixel format conversion: every format into 24-bit colour against hand-computed pixels, and
// the other directions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "bitmap_test_util.h"

namespace {

// Channels are ints, so expected values can be written as plain numbers and a failed comparison
// prints digits rather than the characters a uint8_t would stream as. The order here is r, g, b,
// while pw24RGB rows and TRGB hold b, g, r, which is why the helpers below swap the indices.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// A one-row image of Format holding the raw bytes, converted to pw24RGB.
std::vector<Rgb> To24(TPWPixelFormat Format, int Width, const std::vector<uint8_t>& Bytes,
                      const std::function<void(TPWBitmap&)>& Prepare = nullptr) {
  TPWBitmap b(Width, 1, Format);
  // The caller must pass no more bytes than one row of Format holds; nothing here checks it.
  std::memcpy(b.GetScanline(0), Bytes.data(), Bytes.size());
  // Prepare runs once the raw bytes are in place and before the conversion, so a palette, link or
  // black/white window set there takes part in it.
  if (Prepare) Prepare(b);
  b.SetPixelFormat(pw24RGB);
  std::vector<Rgb> out;
  const uint8_t* row = b.GetScanline(0);
  for (int x = 0; x < Width; ++x) out.push_back({row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
  return out;
}

template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& v) {
  std::vector<uint8_t> out(v.size() * sizeof(T));
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

std::vector<uint8_t> From24(TPWPixelFormat Format, const std::vector<Rgb>& Pixels,
                            TPWDitherMethod Dither = pwThreshold) {
  TPWBitmap b(static_cast<int>(Pixels.size()), 1, pw24RGB);
  uint8_t* row = b.GetScanline(0);
  for (size_t x = 0; x < Pixels.size(); ++x) {
    row[x * 3] = static_cast<uint8_t>(Pixels[x].b);
    row[x * 3 + 1] = static_cast<uint8_t>(Pixels[x].g);
    row[x * 3 + 2] = static_cast<uint8_t>(Pixels[x].r);
  }
  // The dither method has to be set before SetPixelFormat, which does the reduction.
  b.SetDefaultDitherMethod(Dither);
  b.SetPixelFormat(Format);
  // The row is fetched again because the earlier pointer was taken for the 24-bit storage.
  const uint8_t* r = b.GetScanline(0);
  // The byte count is rounded up to whole bytes: 4 pixels of 1 bit give (4 + 7) / 8 = 1, and 64
  // pixels give 8. Any row padding beyond that is left out.
  return std::vector<uint8_t>(r, r + (Pixels.size() * PWPixelFormatBitCount[Format] + 7) / 8);
}

}  // namespace

TEST(ConvertTo24, OneBit) {
  // The leftmost pixel is the highest bit. Ten pixels spill into a second byte, where 0b01000000
  // leaves pixel 8 black and makes pixel 9 white.
  const auto px = To24(pw1g, 10, {0b10100000, 0b01000000});
  EXPECT_EQ(px[0], (Rgb{255, 255, 255}));
  EXPECT_EQ(px[1], (Rgb{0, 0, 0}));
  EXPECT_EQ(px[2], (Rgb{255, 255, 255}));
  EXPECT_EQ(px[8], (Rgb{0, 0, 0}));
  EXPECT_EQ(px[9], (Rgb{255, 255, 255}));
}

TEST(ConvertTo24, PaletteAndGrays) {
  EXPECT_EQ(To24(pw8p, 2, {3, 0}, [](TPWBitmap& b) { b.SetPalette(3, TRGB{1, 2, 3}); }),
            (std::vector<Rgb>{{3, 2, 1}, {0, 0, 0}}));
  EXPECT_EQ(To24(pw8g, 3, {0, 7, 255}), (std::vector<Rgb>{{0, 0, 0}, {7, 7, 7}, {255, 255, 255}}));
  // Only the high byte of a 16-bit gray survives, without rounding, so 0x00FF becomes 0 and not 1.
  EXPECT_EQ(To24(pw16g, 3, Bytes<uint16_t>({0x1234, 0xFF00, 0x00FF})),
            (std::vector<Rgb>{{0x12, 0x12, 0x12}, {255, 255, 255}, {0, 0, 0}}));
}

TEST(ConvertTo24, FloatGrayWrapsInsteadOfClamping) {
  // Trunc(v x 255) keeps its low eight bits: 2.0 -> 510 -> 254; -0.1 -> -25 -> 231.
  const auto px = To24(pw32f, 5, Bytes<float>({0.5f, 2.0f, -0.1f, 1.0f, 0.0f}));
  const int expected[] = {127, 254, 231, 255, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(px[i], (Rgb{expected[i], expected[i], expected[i]})) << i;
}

TEST(ConvertTo24, CmykInkFormulaAndTheLinksProfile) {
  TSettingsGuard guard;
  // Larger values mean less ink here: four zeros give black and four 255s give white.
  const std::vector<uint8_t> cmyk = {255, 128, 0, 200, 0, 0, 0, 0, 255, 255, 255, 255};
  // red = K x C div 255: 200, 200 x 128 div 255 = 100, 0.
  const std::vector<Rgb> plain = {{200, 100, 0}, {0, 0, 0}, {255, 255, 255}};
  // With its profile on, the fake link yields this one colour whatever the input, so a result
  // shows at once which path was taken.
  const std::vector<Rgb> profiled(3, Rgb{7, 8, 9});
  TFakeIOLink link;
  link.Profile = true;
  const auto linked = [&link](TPWBitmap& b) { b.SetIOLink(&link); };
  EXPECT_EQ(To24(pwCMYK, 3, cmyk), plain);  // no link: the ink formula
  EXPECT_EQ(To24(pwCMYK, 3, cmyk, linked), profiled);
  // A copy converts with its source's link, in every storage.
  const auto copyOf = [&](TPWBitmap& b) {
    b.SetIOLink(&link);
    TPWBitmap c(&b);
    // The link is cleared before Assign, so b can only get it back through the copy c. Without
    // this step the check would pass even if copying lost the link.
    b.SetIOLink(nullptr);
    b.Assign(&c);
  };
  EXPECT_EQ(To24(pwCMYK, 3, cmyk, copyOf), profiled);
  // The global switch wins over a link that still offers its profile.
  PWGlobalSettings().UseCMYKProfile = false;
  EXPECT_EQ(To24(pwCMYK, 3, cmyk, linked), plain);
  PWGlobalSettings().UseCMYKProfile = true;
  link.Profile = false;  // declines
  EXPECT_EQ(To24(pwCMYK, 3, cmyk, linked), plain);

  link.Profile = true;
  uint8_t out[9] = {};
  PWConvertRow(cmyk.data(), pwCMYK, out, pw24RGB, 3, nullptr, &link);
  // The output is b, g, r, so index 0 is the blue 9 and index 2 the red 7.
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(out[2], 7);
  PWConvertRow(cmyk.data(), pwCMYK, out, pw24RGB, 3);
  EXPECT_EQ(out[2], 200);
}

TEST(ConvertTo24, DeepColourAndRGBA) {
  // pw48RGB stores red first, unlike pw24RGB, and each channel keeps its high byte: 0xFF01 gives
  // 0xFF.
  EXPECT_EQ(To24(pw48RGB, 1, Bytes<uint16_t>({0xABCD, 0x1200, 0xFF01})),
            (std::vector<Rgb>{{0xAB, 0x12, 0xFF}}));
  // The fourth byte of each pixel, 4 and 8 here, is dropped.
  EXPECT_EQ(To24(pw32RGB, 2, {1, 2, 3, 4, 5, 6, 7, 8}),
            (std::vector<Rgb>{{3, 2, 1}, {7, 6, 5}}));
}

TEST(ConvertTo24, CIELab) {
  // Stored (l, a, b) and the sRGB the D65 formula gives for them, computed by hand.
  struct Case {
    uint8_t l;
    int8_t a, b;
    Rgb rgb;
  } cases[] = {{255, 0, 0, {255, 255, 255}}, {0, 0, 0, {0, 0, 0}},
               {10, 0, 0, {14, 14, 14}},     {128, 20, -30, {127, 110, 171}},
               {200, -40, 60, {152, 211, 73}}, {128, 127, -128, {184, 0, 255}}};
  for (const Case& c : cases) {
    // The casts keep the bit pattern of the signed values, so -30 is stored as 226.
    const uint8_t raw[3] = {c.l, static_cast<uint8_t>(c.a), static_cast<uint8_t>(c.b)};
    EXPECT_EQ(To24(pwCIELab, 1, {raw[0], raw[1], raw[2]})[0], c.rgb) << int(c.l);
  }
}

TEST(ConvertTo24, BlackWhiteWindow) {
  // Centre 100, width 100: <= 50 black, > 150 white, between Floor(((v-c)/d + 0.5) x 255 + 0.5).
  TPWBitmap* seen = nullptr;
  const auto px = To24(pw8g, 5, {50, 75, 100, 150, 151}, [&](TPWBitmap& b) {
    b.SetBlackValue(50);
    b.SetWhiteValue(150);
    seen = &b;
  });
  // For 75: (-25 / 100 + 0.5) x 255 + 0.5 = 64.25, giving 64. For 150 the sum is 255.5, giving
  // 255.
  const int expected[] = {0, 64, 128, 255, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(px[i].g, expected[i]) << i;

  TPWBitmap g(4, 1, pw16g);
  // The end values lie one level outside the window. The window works on full 16-bit levels: 1500
  // is a quarter of the way from 1000 to 3000, hence 64.
  const uint16_t levels[4] = {999, 1500, 2000, 3001};
  std::memcpy(g.GetScanline(0), levels, 8);
  g.SetBlackValue(1000);
  g.SetWhiteValue(3000);
  g.SetPixelFormat(pw24RGB);
  const uint8_t* r = g.GetScanline(0);
  EXPECT_EQ((std::vector<int>{r[0], r[3], r[6], r[9]}), (std::vector<int>{0, 64, 128, 255}));
  EXPECT_EQ(g.BlackValue(), 0);  // the window is consumed by the conversion
  EXPECT_EQ(g.WhiteValue(), 0);
}

TEST(ConvertFrom24, GrayCoefficientsAndDeepGrays) {
  TSettingsGuard guard;
  // (100, 200, 50): (100 x 21 + 200 x 71 + 50 x 8) div 100 = 167.
  EXPECT_EQ(From24(pw8g, {{100, 200, 50}}), (std::vector<uint8_t>{167}));
  // Multiplying by 257 repeats the byte in both halves, so 255 maps to exactly 65535.
  EXPECT_EQ(From24(pw16g, {{100, 200, 50}}), Bytes<uint16_t>({167 * 257}));
  EXPECT_EQ(From24(pw32f, {{255, 255, 255}}), Bytes<float>({1.0f}));
  // The coefficients are percentages; 100, 0, 0 makes the gray equal to red alone.
  PWGlobalSettings().RedToGrayCoef = 100;
  PWGlobalSettings().GreenToGrayCoef = 0;
  PWGlobalSettings().BlueToGrayCoef = 0;
  EXPECT_EQ(From24(pw8g, {{100, 200, 50}}), (std::vector<uint8_t>{100}));
}

TEST(ConvertFrom24, ExactRoundTrips) {
  const std::vector<Rgb> colours = {{0, 0, 0}, {255, 255, 255}, {100, 200, 50}, {1, 254, 77}, {13, 0, 0}};
  // pw8p belongs here because five colours fit in a palette unchanged.
  for (TPWPixelFormat f : {pw48RGB, pw32RGB, pwCMYK, pw8p}) {
    TPWBitmap b(static_cast<int>(colours.size()), 1, pw24RGB);
    for (size_t x = 0; x < colours.size(); ++x) {
      const TRGB p{static_cast<uint8_t>(colours[x].b), static_cast<uint8_t>(colours[x].g),
                   static_cast<uint8_t>(colours[x].r)};
      std::memcpy(b.GetScanline(0) + x * 3, &p, 3);
    }
    b.SetPixelFormat(f);
    // Without this check, a conversion that left the bitmap in 24 bits would pass the round trip
    // trivially.
    ASSERT_EQ(b.PixelFormat(), f);
    b.SetPixelFormat(pw24RGB);
    for (size_t x = 0; x < colours.size(); ++x) {
      const uint8_t* p = b.GetScanline(0) + x * 3;
      EXPECT_EQ((Rgb{p[2], p[1], p[0]}), colours[x]) << "format " << int(f) << " pixel " << x;
    }
  }
  // The added fourth byte is filled with 255.
  EXPECT_EQ(From24(pw32RGB, {{1, 2, 3}}), (std::vector<uint8_t>{3, 2, 1, 255}));
  EXPECT_EQ(From24(pw48RGB, {{1, 2, 3}}), Bytes<uint16_t>({257, 514, 771}));
}

TEST(ConvertFrom24, ManyColoursToPaletteUseUniformCube) {
  // All 300 pixels differ, since green tells apart those whose blue repeats after 256, so no
  // 256-entry palette can hold them exactly. The cube has 8 x 8 x 4 = 256 entries, with blue the
  // coarse channel.
  TPWBitmap b(300, 1, pw24RGB);
  for (int x = 0; x < 300; ++x) {
    const TRGB p{static_cast<uint8_t>(x % 256), static_cast<uint8_t>(x / 2), static_cast<uint8_t>(255 - x % 256)};
    std::memcpy(b.GetScanline(0) + x * 3, &p, 3);
  }
  b.SetPixelFormat(pw8p);
  EXPECT_EQ(b.GetPaletteLen(), 256);
  // Each pixel becomes a nearby cube colour: at most half a step (of 255/7 or 255/3) away.
  for (int x = 0; x < 300; x += 37) {
    const TRGB c = b.GetPalette(b.GetScanline(0)[x]);
    EXPECT_NEAR(c.r, 255 - x % 256, 19);
    EXPECT_NEAR(c.g, x / 2, 19);
    EXPECT_NEAR(c.b, x % 256, 43);
  }
}

TEST(ConvertFrom24, OneBitReductions) {
  // The threshold lies between 127 and 128, and the unused low four bits are expected to be zero.
  EXPECT_EQ(From24(pw1g, {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {127, 127, 127}}),
            (std::vector<uint8_t>{0b10100000}));
  // Mid gray dithers to about half white, by both methods.
  for (TPWDitherMethod m : {pwOrdered, pwDithering}) {
    const auto bits = From24(pw1g, std::vector<Rgb>(64, Rgb{128, 128, 128}), m);
    int ones = 0;
    for (uint8_t v : bits) ones += __builtin_popcount(v);
    EXPECT_NEAR(ones, 32, 4) << int(m);
  }
}

TEST(ConvertOther, GrayPathsAndLab) {
  TPWBitmap b(2, 1, pw8g);
  b.GetScanline(0)[0] = 0x12;
  b.GetScanline(0)[1] = 0xFF;
  b.SetPixelFormat(pw16g);
  uint16_t w[2];
  std::memcpy(w, b.GetScanline(0), 4);
  EXPECT_EQ(w[0], 0x1212);
  EXPECT_EQ(w[1], 0xFFFF);
  // Each conversion starts from the previous result. Going from 16-bit gray to 48-bit colour keeps
  // all 16 bits, so 0x1212 arrives whole.
  b.SetPixelFormat(pw48RGB);
  uint16_t d[6];
  std::memcpy(d, b.GetScanline(0), 12);
  EXPECT_EQ(d[0], 0x1212);
  EXPECT_EQ(d[5], 0xFFFF);
  b.SetPixelFormat(pw1g);
  // The mask keeps the two pixels in use: dark 0x12 gives 0 and 0xFF gives 1.
  EXPECT_EQ(b.GetScanline(0)[0] & 0xC0, 0x40);

  // Colour into Lab and back lands within a step of rounding.
  TPWBitmap c(1, 1, pw24RGB);
  const TRGB p{50, 200, 100};
  std::memcpy(c.GetScanline(0), &p, 3);
  c.SetPixelFormat(pwCIELab);
  c.SetPixelFormat(pw24RGB);
  EXPECT_NEAR(c.GetScanline(0)[0], 50, 3);
  EXPECT_NEAR(c.GetScanline(0)[1], 200, 3);
  EXPECT_NEAR(c.GetScanline(0)[2], 100, 3);
}

TEST(ConvertOther, EveryPairKeepsBlackAndWhite) {
  for (int sf = 1; sf < PWPixelFormatCount; ++sf) {
    // Pairs with sf equal to df are included, so converting to the current format must also leave
    // the pixels intact.
    for (int df = 1; df < PWPixelFormatCount; ++df) {
      TPWBitmap b(2, 2, pw24RGB);
      b.Fill(clWhite);
      // Only the first pixel of the second row turns black; the checks below read just the first
      // pixel of each row.
      b.GetScanline(1)[0] = b.GetScanline(1)[1] = b.GetScanline(1)[2] = 0;
      b.SetPixelFormat(static_cast<TPWPixelFormat>(sf));
      b.SetPixelFormat(static_cast<TPWPixelFormat>(df));
      b.SetPixelFormat(pw24RGB);
      const uint8_t* white = b.GetScanline(0);
      const uint8_t* black = b.GetScanline(1);
      // One level of slack allows for rounding across the three conversions.
      EXPECT_TRUE(white[0] >= 254 && white[1] >= 254 && white[2] >= 254) << sf << "->" << df;
      EXPECT_TRUE(black[0] <= 1 && black[1] <= 1 && black[2] <= 1) << sf << "->" << df;
    }
  }
}

TEST(ConvertRow, FreeFunctionWithPalette) {
  TRGB pal[256] = {};
  pal[2] = TRGB{10, 20, 30};
  const uint8_t idx[2] = {2, 0};
  uint8_t out[6] = {};
  PWConvertRow(idx, pw8p, out, pw24RGB, 2, pal);
  EXPECT_EQ((std::vector<uint8_t>(out, out + 6)), (std::vector<uint8_t>{10, 20, 30, 0, 0, 0}));
  const uint16_t deep[3] = {0x0100, 0x0200, 0x0300};
  // A width of 1 writes three bytes, so only those are compared; the rest of out still holds the
  // earlier result.
  PWConvertRow(reinterpret_cast<const uint8_t*>(deep), pw48RGB, out, pw24RGB, 1);
  EXPECT_EQ((std::vector<uint8_t>(out, out + 3)), (std::vector<uint8_t>{3, 2, 1}));
}
