// Load-as-thumbnail: fit arithmetic, the decoration (outline, hard and soft shadow, box
// arithmetic), loading with failures, and concurrent use from eight threads.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bitmap/pw_bitmap.h"
#include "common/pw_jpeg_fixtures.h"
#include "io/pw_ioparams.h"
#include "platform/no_room_for_a_thread.h"
#include "io/pw_decodebudget.h"
#include "platform/temp_folder.h"
#include "thumbs/pw_helperfunctions.h"

namespace {

TRGB Px(TPWBitmap& b, int x, int y) {
  TRGB p;
  std::memcpy(&p, b.GetScanline(y) + x * 3, 3);
  return p;
}

bool Is(TRGB p, uint8_t r, uint8_t g, uint8_t b) { return p.r == r && p.g == g && p.b == b; }

std::unique_ptr<TPWBitmap> Gray(int w, int h, TPWPixelFormat f = pw24RGB) {
  auto b = std::make_unique<TPWBitmap>();
  b->SetLocation(pwMemory);
  b->Allocate(w, h, f, f == pw24RGB ? static_cast<double>(RGBToColor(100, 100, 100)) : 100.0);
  return b;
}

// The folder worker's decoration, with the options a test changes.
void Decorate(TPWBitmap* b, int w, int h, bool border, bool shadow = false, int radius = 8,
              int offset = 4, bool enlarge = false) {
  DecorateThumbnail(b, w, h, enlarge, rfNone, border, clRed, shadow, radius, offset, clBlack,
                    clWhite);
}

std::vector<uint8_t> Rows(TPWBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* r = b.GetScanline(y);
    out.insert(out.end(), r, r + b.Width() * 3);
  }
  return out;
}

}  // namespace

TEST(FitRect, Cases) {
  struct Case {
    int sw, sh, mw, mh, x, y;
    bool enlarge, shrink, cx, cy;
    int crop;
    bool fill;
    TRect want;
  };
  const Case cases[] = {
      // Height-limited (6.67 < 10): 400 x 300.
      {4000, 3000, 600, 300, 0, 0, true, true, false, false, 0, false, {0, 0, 400, 300}},
      // Equal quotients take the height rule: same scale.
      {800, 600, 400, 300, 0, 0, true, true, false, false, 0, false, {0, 0, 400, 300}},
      {100, 50, 400, 400, 0, 0, true, true, false, false, 0, false, {0, 0, 400, 200}},
      {100, 50, 400, 400, 0, 0, false, true, false, false, 0, false, {0, 0, 100, 50}},
      {4000, 3000, 600, 300, 0, 0, true, false, false, false, 0, false, {0, 0, 4000, 3000}},
      // Fill covers the box.
      {4000, 3000, 600, 300, 0, 0, true, true, false, false, 0, true, {0, 0, 600, 450}},
      // Zero sizes: (X, Y, 0, 0).
      {4000, 3000, 0, 300, 7, 9, true, true, true, true, 0, false, {7, 9, 0, 0}},
      {0, 3000, 600, 300, 0, 0, true, true, false, false, 0, false, {0, 0, 0, 0}},
      // Crop 50 %: scale 200 / 500, centred at (10, 20).
      {1000, 500, 200, 200, 10, 20, true, true, true, true, 50, false, {-90, 20, 310, 220}},
      // Crop 100 % caps at the other side.
      {1000, 500, 200, 200, 0, 0, true, true, false, false, 100, false, {0, 0, 400, 200}},
      // Edges beyond the int range saturate instead of wrapping.
      {1000, 500, 200, 200, INT_MAX - 5, 0, true, true, false, false, 100, false,
       {INT_MAX - 5, 0, INT_MAX, 200}},
      // Centring truncates: (300 - 133) / 2 = 83.5 -> 83.
      {400, 300, 300, 100, 0, 0, true, true, true, true, 0, false, {83, 0, 216, 100}},
  };
  for (const Case& c : cases) {
    const TRect r = GetFitRect(c.sw, c.sh, c.mw, c.mh, c.x, c.y, c.enlarge, c.shrink, c.cx, c.cy,
                               c.crop, c.fill);
    EXPECT_EQ(r, c.want) << c.sw << "x" << c.sh << " in " << c.mw << "x" << c.mh << " -> "
                         << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
  }
  EXPECT_EQ(GetFitSize(4000, 3000, 600, 300, true, false), (TSize{400, 300}));
  EXPECT_EQ(GetFitSize(4000, 3000, 0, 0, true, false), (TSize{0, 0}));
}

TEST(Decorate, SmallImageKeepsSizeAndGetsOutlineOnItsEdges) {
  auto b = Gray(50, 40, pw8g);
  Decorate(b.get(), 600, 300, true);
  ASSERT_EQ(b->PixelFormat(), pw24RGB);
  ASSERT_EQ(b->Width(), 50);
  ASSERT_EQ(b->Height(), 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) {
      const bool edge = x == 0 || y == 0 || x == 49 || y == 39;
      ASSERT_TRUE(edge ? Is(Px(*b, x, y), 255, 0, 0) : Is(Px(*b, x, y), 100, 100, 100))
          << x << "," << y;
    }
}

// The outline of an image in memory is written into its rows; the same image in platform
// storage is outlined by the canvas. Both must give the same pixels, thin images and a system
// colour included (a 1 x 1 image gets no outline from the canvas).
TEST(Decorate, OutlineInMemoryMatchesTheCanvas) {
  const TColor colors[] = {clRed, RGBToColor(12, 200, 77), clBtnFace};
  const TSize sizes[] = {{1, 1}, {1, 4}, {4, 1}, {2, 2}, {7, 5}};
  for (TColor color : colors)
    for (TSize size : sizes) {
      auto memory = Gray(size.cx, size.cy);
      auto platform = Gray(size.cx, size.cy);
      platform->SetLocation(pwTBitmap);
      for (TPWBitmap* b : {memory.get(), platform.get()})
        DecorateThumbnail(b, 600, 300, false, rfNone, true, color, false, 8, 4, clBlack, clWhite);
      ASSERT_EQ(memory->Location(), pwMemory);
      EXPECT_EQ(Rows(*memory), Rows(*platform)) << size.cx << "x" << size.cy << " colour " << color;
    }
}

// A transparent picture: the outline is made opaque in its alpha channel only on request (the
// folder loader's thumbnails); by default the alpha channel is left as it was.
TEST(Decorate, OpaqueOutlineOnlyOnRequest) {
  for (bool opaque : {false, true}) {
    SCOPED_TRACE(opaque);
    auto b = Gray(6, 4);
    TPWBitmap* a = b->AlphaChannel();
    for (int y = 0; y < 4; ++y) std::memset(a->GetScanline(y), 0, 6);
    a->SetFull(false);
    DecorateThumbnail(b.get(), 600, 300, false, rfNone, true, clRed, false, 8, 4, clBlack, clWhite,
                      opaque);
    ASSERT_TRUE(b->HasAlphaChannel());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool edge = x == 0 || y == 0 || x == 5 || y == 3;
        ASSERT_EQ(b->AlphaChannel()->GetScanline(y)[x], edge && opaque ? 255 : 0) << x << "," << y;
      }
  }
}

TEST(Decorate, FitRulesAndUndecoratedFormat) {
  auto big = Gray(4000, 3000);
  Decorate(big.get(), 600, 300, false);
  EXPECT_EQ(big->Width(), 400);
  EXPECT_EQ(big->Height(), 300);

  auto plain = Gray(50, 40, pw8g);
  Decorate(plain.get(), 20, 20, false);
  EXPECT_EQ(plain->PixelFormat(), pw8g);  // not decorated: keeps its format
  EXPECT_EQ(plain->Width(), 20);
  EXPECT_EQ(plain->Height(), 16);

  auto up = Gray(50, 40);
  Decorate(up.get(), 200, 200, false, false, 8, 4, true);
  EXPECT_EQ(up->Width(), 200);
  EXPECT_EQ(up->Height(), 160);

  auto zero = Gray(50, 40);
  Decorate(zero.get(), 0, 0, true);
  EXPECT_EQ(zero->Width(), 50);
  EXPECT_EQ(zero->Height(), 40);
}

TEST(Decorate, SoftShadowBoxArithmeticAndMerge) {
  auto b = Gray(300, 200);
  Decorate(b.get(), 300, 200, true, true, 8, 4);
  // 300 x 200 less 48 is 252 x 152; the 3:2 image fits as 228 x 152; the shadow adds 48.
  ASSERT_EQ(b->Width(), 276);
  ASSERT_EQ(b->Height(), 200);
  EXPECT_FALSE(b->HasAlphaChannel());
  EXPECT_TRUE(Is(Px(*b, 0, 0), 255, 255, 255));        // background, no shadow reaches
  EXPECT_TRUE(Is(Px(*b, 24, 24), 255, 0, 0));          // the outline, inside the shadow
  EXPECT_TRUE(Is(Px(*b, 24 + 227, 24 + 151), 255, 0, 0));
  EXPECT_TRUE(Is(Px(*b, 100, 100), 100, 100, 100));    // image
  const TRGB below = Px(*b, 24 + 114, 24 + 152 + 3);   // shadow under the bottom edge
  EXPECT_LT(below.r, 200);
  EXPECT_EQ(below.r, below.g);
  const TRGB above = Px(*b, 24 + 114, 24 - 3);
  EXPECT_GT(above.r, below.r);  // the shadow falls down and right
}

TEST(Decorate, HardShadowRectanglesArePixelExact) {
  auto b = Gray(20, 10);
  Decorate(b.get(), 100, 100, false, true, 0, 3);
  ASSERT_EQ(b->Width(), 23);
  ASSERT_EQ(b->Height(), 13);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 23; ++x) {
      const TRGB p = Px(*b, x, y);
      const bool image = x < 20 && y < 10;
      const bool corner = (x >= 20 && y < 3) || (y >= 10 && x < 3);
      const uint8_t want = image ? 100 : corner ? 255 : 0;
      ASSERT_TRUE(Is(p, want, want, want)) << x << "," << y;
    }
  // The box shrank by the offset before fitting: 40 x 20 into 30 x 30 gives 27 x 14 + 3.
  auto c = Gray(40, 20);
  Decorate(c.get(), 30, 30, true, true, 0, 3);
  EXPECT_EQ(c->Width(), 30);
  EXPECT_EQ(c->Height(), 17);
  // An offset that would grow the bitmap past the int range is refused, not wrapped.
  auto d = Gray(20, 10);
  EXPECT_THROW(Decorate(d.get(), 100, 100, false, true, 0, INT_MAX), EPWException);
}

// A box that the shadow's room fills on its own leaves no pixel for the picture: refused, since
// fitting into nothing would keep the full size. One pixel of room is enough.
TEST(Decorate, ABoxNoLargerThanTheShadowIsRefused) {
  struct Case {
    int w, h, radius, offset;
    int wantW, wantH;  // 0: refused
  };
  const Case cases[] = {
      {64, 48, 8, 4, 0, 0},   // soft shadow's room is 48
      {48, 200, 8, 4, 0, 0},
      {49, 49, 8, 4, 49, 49},  // a 1 x 1 picture and its shadow
      {3, 50, 0, 3, 0, 0},     // hard shadow's room is its offset
      {4, 50, 0, 3, 4, 4},
      {0, 0, 8, 4, 348, 248},  // a zero box still keeps the size
  };
  for (const Case& c : cases) {
    auto b = Gray(300, 200);
    if (c.wantW == 0) {
      try {
        Decorate(b.get(), c.w, c.h, true, true, c.radius, c.offset);
        ADD_FAILURE() << c.w << "x" << c.h << " not refused: " << b->Width() << "x" << b->Height();
      } catch (const EPWException& e) {
        EXPECT_STREQ(e.what(), "Invalid size") << c.w << "x" << c.h;
      }
      EXPECT_EQ(b->Width(), 300) << c.w << "x" << c.h;
    } else {
      Decorate(b.get(), c.w, c.h, true, true, c.radius, c.offset);
      EXPECT_EQ(b->Width(), c.wantW) << c.w << "x" << c.h;
      EXPECT_EQ(b->Height(), c.wantH) << c.w << "x" << c.h;
    }
  }
  TempFolder tmp;
  const std::string f = tmp.Path() + "a.jpg";
  ASSERT_TRUE(pwtest::WriteJpegFile(f, pwtest::TJpegFixtureOptions{}));
  TPWBitmap b;
  std::string reason;
  EXPECT_FALSE(LoadThumbnailFromFile(&b, f, 64, 48, false, false, rfNone, true, clWhite, true, 8,
                                     4, clBlack, clWhite, &reason));
  EXPECT_EQ(reason, "Invalid size");
}

// ---------------------------------------------------------------- loading

TEST(LoadThumbnail, LoadsReducedAndReportsParams) {
  TempFolder tmp;
  pwtest::TJpegFixtureOptions o;
  o.Width = 640;
  o.Height = 480;
  const std::string f = tmp.Path() + "a.jpg";
  ASSERT_TRUE(pwtest::WriteJpegFile(f, o));
  TPWBitmap b;
  ASSERT_TRUE(LoadThumbnailFromFile(&b, f, 160, 120, false, false, rfNone, true, clWhite, false,
                                    8, 4, clBlack, clWhite));
  EXPECT_EQ(b.Width(), 160);
  EXPECT_EQ(b.Height(), 120);
  EXPECT_TRUE(Is(Px(b, 0, 0), 255, 255, 255));
  EXPECT_TRUE(Is(Px(b, 159, 119), 255, 255, 255));

  TIOParams params;
  TPWBitmap b2;
  ASSERT_TRUE(LoadImageOptimized(&b2, f, 160, 120, false, &params, 0));
  EXPECT_EQ(params.OriginalWidth(), 640);
  EXPECT_EQ(params.JPEG_Scale_Used(), 4);
  EXPECT_EQ(b2.Width(), 160);
}

TEST(LoadThumbnail, FailuresGiveFalseWithoutException) {
  TempFolder tmp;
  pwtest::TJpegFixtureOptions o;
  const std::vector<uint8_t> good = pwtest::MakeJpeg(o);
  const std::vector<uint8_t> head(good.begin(), good.begin() + 120);  // ends inside the header
  std::vector<uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03, 0x01};
  const std::string cases[] = {
      tmp.Path() + "missing.jpg",
      tmp.File("damaged.jpg", std::string(head.begin(), head.end())),
      tmp.File("garbage.jpg", std::string(garbage.begin(), garbage.end())),
      tmp.File("text.jpg", "this is not an image at all"),
      tmp.File("notes.txt", "plain text"),
      tmp.Folder("folder.jpg"),
  };
  for (const std::string& f : cases) {
    TPWBitmap b;
    bool r = true;
    EXPECT_NO_THROW(r = LoadThumbnailFromFile(&b, f, 100, 100, false, false, rfNone, true,
                                              clWhite, true, 8, 4, clBlack, clWhite));
    EXPECT_FALSE(r) << f;
  }
  EXPECT_FALSE(LoadThumbnailFromFile(nullptr, cases[1], 100, 100, false, false, rfNone, true,
                                     clWhite, false, 8, 4, clBlack, clWhite));
}

// A photo whose decoder cannot get its memory fails for that reason, in the decoder's own words,
// not as a corrupt file, in the kept reason and in the debug log alike: a progressive
// 3000 x 3000 frame keeps 27 MB of coefficients, and the address space is cut to 16 MB beyond
// what the process maps (the budget is set aside so that the allocation itself is what fails).
TEST(LoadThumbnailDeathTest, LackOfMemoryIsReportedAsSuch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not combine with the sanitizers' shadow memory";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder tmp;
  pwtest::TJpegFixtureOptions o;
  o.Width = o.Height = 3000;
  o.Progressive = true;
  o.Pixels.assign(size_t(3000) * 3000 * 3, 128);
  const std::string file = tmp.Path() + "progressive.jpg";
  ASSERT_TRUE(pwtest::WriteJpegFile(file, o));
  EXPECT_EXIT(
      {
        setenv("PIXWELL_DEBUG", "1", 1);
        PWDecodeBudget().SetCapacity(uint64_t{1} << 40);
        TPWBitmap b;
        std::string reason;
        bool loaded = true;
        {
          pwtest::TAddressSpaceRoom room(16 << 20);
          loaded = LoadThumbnailFromFile(&b, file, 100, 100, false, false, rfNone, true, clWhite,
                                         false, 8, 4, clBlack, clWhite, &reason);
        }
        std::fprintf(stderr, "reason=%s\n", reason.c_str());
        _exit(loaded ? 1 : 0);
      },
      testing::ExitedWithCode(0),
      testing::AllOf(testing::ContainsRegex("reason=Insufficient memory \\(case [0-9]+\\)"),
                     testing::HasSubstr("ReadJpegStream: Insufficient memory"),
                     testing::Not(testing::HasSubstr("Corrupted"))));
#endif
}

// Eight threads at once over different files, half of them with a soft shadow (a scratch view
// per call on a worker thread): exactly the pixels of the sequential run.
TEST(LoadThumbnail, EightThreadsGiveTheSequentialPixels) {
  TempFolder tmp;
  constexpr int kFiles = 8;
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; ++i) {
    pwtest::TJpegFixtureOptions o;
    o.Width = 480 + 64 * i;
    o.Height = 360 + 24 * i;
    o.Seed = static_cast<uint32_t>(i + 1);
    o.Progressive = i % 3 == 0;
    files.push_back(tmp.Path() + "f" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(pwtest::WriteJpegFile(files.back(), o));
  }
  auto run = [&](int i, std::vector<uint8_t>& out, int& w, int& h) {
    TPWBitmap b;
    const bool ok = LoadThumbnailFromFile(&b, files[i], 200, 150, false, false, rfNone, true,
                                          clWhite, i % 2 == 0, i % 4 == 0 ? 6 : 0, 3, clBlack,
                                          clWhite);
    w = ok ? b.Width() : -1;
    h = ok ? b.Height() : -1;
    out = ok ? Rows(b) : std::vector<uint8_t>{};
  };
  std::vector<std::vector<uint8_t>> seq(kFiles), par(kFiles);
  std::vector<int> sw(kFiles), sh(kFiles), pw(kFiles), ph(kFiles);
  for (int i = 0; i < kFiles; ++i) run(i, seq[i], sw[i], sh[i]);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kFiles; ++i)
      threads.emplace_back([&, i] { run(i, par[i], pw[i], ph[i]); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_GT(sw[i], 0) << i;
      EXPECT_EQ(pw[i], sw[i]) << i;
      EXPECT_EQ(ph[i], sh[i]) << i;
      EXPECT_TRUE(par[i] == seq[i]) << "file " << i << " round " << round;
    }
  }
}
