// Hostile JPEG files: thousands of scans, tiny files declaring huge frames, coefficient buffers
// beyond the decoder's memory bound; and an honest large image that must still load.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "bitmap/pw_bitmap.h"
#include "common/pw_jpeg_fixtures.h"
#include "decode_budget_setting.h"
#include "io/pw_ioparams.h"
#include "io/pw_jpeg.h"
#include "io/pw_jpeg_engine.h"
#include "io/pw_decodebudget.h"
#include "platform/pw_stream.h"
#include "platform/pw_system.h"

using namespace pwtest;

namespace {

struct TLimitRead {
  int Rows = 0;
  bool Aborting = false;
  std::string Reason;
};

TLimitRead Read(const std::vector<uint8_t>& bytes, TPWBitmap& bmp, TIOParams& p) {
  TMemoryStream ms;
  ms.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  ms.SetPosition(0);
  std::atomic<bool> aborting{false};
  TLimitRead r;
  TProgressRec rec;
  rec.Aborting = &aborting;
  rec.Reason = &r.Reason;
  r.Rows = ReadJpegStream(&ms, nullptr, &bmp, &p, rec, false, false, true, false, true, true, -1,
                          p.NativePixelFormat());
  r.Aborting = aborting.load();
  return r;
}

long LastMarker(const std::vector<uint8_t>& jpg, int Code) {
  long at = -1;
  for (size_t i = 0; i + 1 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == Code) at = long(i);
  return at;
}

// A progressive file whose last scan (from its SOS to the end marker) is repeated Extra times.
std::vector<uint8_t> RepeatedLastScan(int Extra) {
  TJpegFixtureOptions o;
  o.Width = 32;
  o.Height = 32;
  o.Progressive = true;
  std::vector<uint8_t> jpg = MakeJpeg(o);
  const long sos = LastMarker(jpg, 0xDA);
  const long eoi = long(jpg.size()) - 2;
  const std::vector<uint8_t> scan(jpg.begin() + sos, jpg.begin() + eoi);
  std::vector<uint8_t> out(jpg.begin(), jpg.begin() + eoi);
  for (int i = 0; i < Extra; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

}  // namespace

TEST(JpegLimits, FileWithThousandsOfScansIsCorrupt) {
  {
    TIOParams p;
    TPWBitmap bmp;
    const TLimitRead r = Read(RepeatedLastScan(2000), bmp, p);
    EXPECT_TRUE(r.Aborting);
    EXPECT_EQ(r.Reason, "Corrupt JPEG data: more than 500 scans");
  }
  // Below the bound the repeated scans are only warnings.
  TIOParams p;
  TPWBitmap bmp;
  const TLimitRead r = Read(RepeatedLastScan(400), bmp, p);
  EXPECT_FALSE(r.Aborting) << r.Reason;
  EXPECT_EQ(r.Rows, 32);
}

// A few hundred bytes declaring gigapixels, for every coding; data after the end marker does
// not count. None may allocate the image or decode anything.
TEST(JpegLimits, TinyFilesDeclaringHugeFramesAreRefusedBeforeAllocating) {
  struct TCase {
    const char* Name;
    bool Progressive, Arithmetic;
    int Size;
    size_t Trailing;  // zero bytes after the end marker
  };
  const TCase cases[] = {
      {"baseline with 1 MiB after the end", false, false, 65500, size_t(1) << 20},
      {"arithmetic", false, true, 30000, 0},
      {"progressive arithmetic", true, true, 30000, 0},
      {"progressive", true, false, 30000, 0},
  };
  for (const TCase& c : cases) {
    TJpegFixtureOptions o;
    o.Width = o.Height = 16;
    o.Progressive = c.Progressive;
    o.Arithmetic = c.Arithmetic;
    std::vector<uint8_t> jpg = MakeJpeg(o);
    const int sofCode = c.Arithmetic ? (c.Progressive ? 0xCA : 0xC9) : (c.Progressive ? 0xC2 : 0xC0);
    const long sof = FindMarker(jpg, sofCode);
    ASSERT_GT(sof, 0) << c.Name;
    SetFrameSize(jpg, sof, c.Size, c.Size);
    ASSERT_LT(jpg.size(), 1000u) << c.Name;
    jpg.resize(jpg.size() + c.Trailing, 0);
    TIOParams p;
    TPWBitmap bmp;
    bmp.SetMinFileSize(0);
    const TLimitRead r = Read(jpg, bmp, p);
    EXPECT_TRUE(r.Aborting) << c.Name;
    EXPECT_EQ(r.Rows, 0) << c.Name;
    EXPECT_TRUE(bmp.IsEmpty()) << c.Name;
    const std::string size = std::to_string(c.Size);
    EXPECT_EQ(r.Reason, "JPEG data too small for the declared image size of " + size + " x " + size)
        << c.Name;
  }
}

// Enough data to pass the size floor, but coefficient buffers (60000 x 60000, three full-size
// components: about 21 GB) far beyond the decoder's memory bound: refused with the decoder's
// own message instead of taking the machine's memory.
TEST(JpegLimits, ProgressiveCoefficientsBeyondTheMemoryBoundFail) {
  const uint64_t limit = JpegDecoderMemoryLimit();
  EXPECT_GT(limit, 0u);
  EXPECT_LE(limit, uint64_t{4} << 30);
  if (const uint64_t ram = TotalPhysicalMemory()) {
    EXPECT_LE(limit, ram / 2);
  }
  TJpegFixtureOptions o;
  o.Width = o.Height = 16;
  o.Progressive = true;
  o.Color = jfRGB;  // no subsampling
  std::vector<uint8_t> jpg = MakeJpeg(o);
  SetFrameSize(jpg, FindMarker(jpg, 0xC2), 60000, 60000);
  // Zero bytes are valid entropy-coded data: put 2 MB of them into the last scan.
  jpg.insert(jpg.end() - 2, size_t(2) << 20, 0);
  TIOParams p;
  TPWBitmap bmp;
  const TLimitRead r = Read(jpg, bmp, p);
  EXPECT_TRUE(r.Aborting);
  EXPECT_EQ(r.Reason, "Backing store not supported");
  EXPECT_TRUE(bmp.IsEmpty());
}

namespace {

// A W x H grayscale JPEG of a gentle pattern, encoded row by row (no full-size sample buffer).
std::vector<uint8_t> LargeGrayJpeg(int W, int H) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(W);
  c.image_height = JDIMENSION(H);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(W), 0);
  while (c.next_scanline < c.image_height) {
    const int y = int(c.next_scanline);
    for (int x = 0; x < W; ++x) row[size_t(x)] = uint8_t((x / 64 + y / 64) * 9 + (x ^ y) % 5);
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&c, &rp, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

}  // namespace

TEST(JpegLimits, HonestHundredMegapixelImageLoadsReduced) {
  const std::vector<uint8_t> jpg = LargeGrayJpeg(10000, 10000);
  TIOParams p;
  p.SetJPEG_Scale(ioJPEG_EIGHTH);
  TPWBitmap bmp;
  const TLimitRead r = Read(jpg, bmp, p);
  EXPECT_FALSE(r.Aborting) << r.Reason;
  EXPECT_EQ(r.Rows, 1250);
  EXPECT_EQ(bmp.Width(), 1250);
  EXPECT_EQ(p.OriginalWidth(), 10000);
}

namespace {

// A 16 x 16 JPEG whose frame header declares Size x Size, with enough (zero) data to pass the
// data size floor.
std::vector<uint8_t> DeclaredSize(int Size, bool Progressive) {
  TJpegFixtureOptions o;
  o.Width = o.Height = 16;
  o.Progressive = Progressive;
  std::vector<uint8_t> jpg = MakeJpeg(o);
  SetFrameSize(jpg, FindMarker(jpg, Progressive ? 0xC2 : 0xC0), Size, Size);
  jpg.insert(jpg.end() - 2, size_t(16) << 10, 0);
  return jpg;
}

}  // namespace

// The bitmap's rows, and a progressive frame's coefficients of the whole image even when it is
// decoded reduced, come from the decodes' shared budget: more than all of it is refused before
// anything is allocated, with the reason.
TEST(JpegLimits, DecodesReserveTheirMemoryFromTheSharedBudget) {
  TBudgetSetting budget(16 << 20);
  struct TCase {
    const char* Name;
    bool Progressive;
    TIOJPEGScale Scale;
    bool Refused;
  };
  const TCase cases[] = {
      {"sequential, full size: 27 MB of rows", false, ioJPEG_FULLSIZE, true},
      {"sequential, 1/8: 0.4 MB of rows", false, ioJPEG_EIGHTH, false},
      {"progressive, 1/8: 27 MB of coefficients", true, ioJPEG_EIGHTH, true},
  };
  for (const TCase& c : cases) {
    TIOParams p;
    p.SetJPEG_Scale(c.Scale);
    TPWBitmap bmp;
    const TLimitRead r = Read(DeclaredSize(3000, c.Progressive), bmp, p);
    EXPECT_EQ(r.Aborting, c.Refused) << c.Name << ": " << r.Reason;
    EXPECT_EQ(bmp.IsEmpty(), c.Refused) << c.Name;
    if (c.Refused) {
      EXPECT_THAT(r.Reason, ::testing::MatchesRegex("Decoding needs .* of memory, more than the "
                                                    "16.0 MiB that decodes may use at once"))
          << c.Name;
    }
    EXPECT_EQ(PWDecodeBudget().InUse(), 0u) << c.Name;
  }
}

// A decode that fits waits while other decodes hold the room it needs, then goes on.
TEST(JpegLimits, ADecodeWaitsForRoomInTheBudgetOnAnotherThread) {
  TBudgetSetting budget(16 << 20);
  TJpegFixtureOptions o;
  o.Width = 800;
  o.Height = 600;
  const std::vector<uint8_t> jpg = MakeJpeg(o);
  auto others = std::make_unique<TPWDecodeReservation>(PWDecodeBudget(), 15 << 20);
  ASSERT_TRUE(others->Held());
  TIOParams p;
  TPWBitmap bmp;
  TLimitRead r;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    r = Read(jpg, bmp, p);
    done = true;
  });
  while (PWDecodeBudget().Waiting() == 0 && !done) std::this_thread::yield();
  EXPECT_FALSE(done) << "did not wait for room";
  others.reset();
  reader.join();
  EXPECT_FALSE(r.Aborting) << r.Reason;
  EXPECT_EQ(r.Rows, 600);
  EXPECT_EQ(PWDecodeBudget().InUse(), 0u);
}

// The user-interface thread's decode (the large view's full-size load) goes ahead of the
// background decodes holding the budget instead of waiting behind them.
TEST(JpegLimits, TheUserInterfaceThreadsDecodeDoesNotWaitForTheBackground) {
  TBudgetSetting budget(16 << 20);
  PWDecodeBudget().SetFirstThread(std::this_thread::get_id());  // stands for the UI thread
  TJpegFixtureOptions o;
  o.Width = 800;
  o.Height = 600;
  const std::vector<uint8_t> jpg = MakeJpeg(o);
  std::unique_ptr<TPWDecodeReservation> background;
  std::thread([&] { background = std::make_unique<TPWDecodeReservation>(PWDecodeBudget(), 15 << 20); })
      .join();
  ASSERT_TRUE(background->Held());
  TIOParams p;
  TPWBitmap bmp;
  const TLimitRead r = Read(jpg, bmp, p);
  EXPECT_FALSE(r.Aborting) << r.Reason;
  EXPECT_EQ(r.Rows, 600);
  EXPECT_EQ(PWDecodeBudget().Waiting(), 0);
  std::thread([&] { background.reset(); }).join();
  EXPECT_EQ(PWDecodeBudget().InUse(), 0u);
  PWDecodeBudget().SetFirstThread({});
}
