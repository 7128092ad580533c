#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <cstring>
#include <string>
#include <thread>

#include "bitmap/pw_bitmap.h"
#include "common/pw_image_fixtures.h"
#include "decode_budget_setting.h"
#include "io/pw_ioparams.h"
#include "io/pw_registry.h"
#include "io/pw_wic.h"
#include "platform/pw_imagereader.h"
#include "platform/pw_stream.h"

using pwtest::TBudgetSetting;
using pwtest::TBytes;

namespace {

// One read together with what it reads into. Options go into Params before the call. Aborting and
// Progress100 are not cleared by Read, so a second read on the same object would mix its results
// with the first; the tests take a new object for each read.
struct TWicRead {
  TPWBitmap Bitmap;
  TIOParams Params;
  std::atomic<bool> Aborting{false};
  int Progress100 = 0;
  bool Result = false;

  bool Read(TStream* s, TIOFileType type) {
    // The record lives only for this call, but it points at the member flag, so a test can still
    // look at Aborting afterwards.
    TProgressRec rec;
    rec.Aborting = &Aborting;
    // Counts just the reports of exactly 100, which lets a test show that the end was announced
    // once and not twice.
    rec.OnProgress = [this](TObject*, int per) { Progress100 += per == 100; };
    Result = WicReadStream(s, type, &Bitmap, false, rec, &Params);
    return Result;
  }
  bool ReadBytes(const TBytes& b, TIOFileType type) {
    TMemoryStream ms;
    // An empty vector may return a null data pointer, so nothing is written for it and the reader
    // gets a stream of length zero.
    if (!b.empty()) ms.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    // Writing leaves the position at the end, and the reader starts at the stream's position;
    // without the rewind it would find no content.
    ms.SetPosition(0);
    return Read(&ms, type);
  }
  bool ReadFile(const std::string& name, TIOFileType type) { return ReadBytes(pwtest::ReadBytes(name), type); }
};

// Steps through the row in units of TRGB, so the bitmap has to be pw24RGB. The reference points
// into the bitmap's own pixels and is valid only while they are; x and y are not checked.
const TRGB& PixelAt(TPWBitmap& b, int x, int y) { return reinterpret_cast<const TRGB*>(b.GetScanline(y))[x]; }

// GIF stores its 16-bit numbers low byte first: 6000 is 0x1770 and goes out as 0x70, 0x17. Values
// must lie in 0 to 65535, since higher bits would be dropped.
void Put16(TBytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// A GIF declaring a Screen x Screen logical screen with one 1 x 1 frame at (Left, Top), and a
// comment of Padding bytes before the frame.
TBytes ForgedGif(int Screen, int Left, int Top, size_t Padding = 0) {
  TBytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, Screen);
  Put16(b, Screen);
  // 0x80 says that a global colour table follows, and its zero size bits mean two entries.
  // Background index and aspect ratio are both 0, then come black and white.
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two global colours
  if (Padding > 0) {
    b.insert(b.end(), {0x21, 0xFE});
    // Comment data travels in blocks of at most 255 bytes, each behind its length byte: a Padding
    // of 300 becomes blocks of 255 and 45.
    for (size_t left = Padding; left > 0;) {
      const size_t n = std::min<size_t>(left, 255);
      b.push_back(static_cast<uint8_t>(n));
      b.insert(b.end(), n, 'x');
      left -= n;
    }
    // The zero length ends the comment. Without it a decoder would take the frame that follows for
    // another comment block.
    b.push_back(0);
  }
  b.push_back(0x2C);
  Put16(b, Left);
  Put16(b, Top);
  Put16(b, 1);
  Put16(b, 1);
  // In order: no local colour table, the minimum code size, a data block of two bytes, its
  // terminator and the trailer that ends the file. Without padding the whole GIF is 35 bytes.
  b.insert(b.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});  // one pixel of colour 0
  return b;
}

// A stream of Size bytes that starts with Head and has zeros after it, without holding them;
// it remembers the largest read asked of it.
class TSparseStream : public TStream {
public:
  TSparseStream(TBytes Head, int64_t Size) : fHead(std::move(Head)), fSize(Size) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    fLargestRead = std::max(fLargestRead, Count);
    const int64_t n = std::clamp<int64_t>(fSize - fPos, 0, Count);
    fBytesRead += n;
    auto* out = static_cast<uint8_t*>(Buffer);
    std::memset(out, 0, static_cast<size_t>(n));
    const int64_t head = static_cast<int64_t>(fHead.size());
    if (fPos < head) std::memcpy(out, fHead.data() + fPos, static_cast<size_t>(std::min(n, head - fPos)));
    fPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    fPos = std::max<int64_t>(0, Origin == soBeginning ? Offset : Origin == soCurrent ? fPos + Offset : fSize + Offset);
    return fPos;
  }
  int64_t Size() override { return fSize; }
  int64_t LargestRead() const { return fLargestRead; }
  int64_t BytesRead() const { return fBytesRead; }

private:
  TBytes fHead;
  int64_t fSize;
  int64_t fPos = 0;
  int64_t fLargestRead = 0;
  int64_t fBytesRead = 0;
};

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

void Put32BE(TBytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Png without its pHYs chunks (the writer states the resolution of the image it wrote).
TBytes WithoutPhys(const TBytes& Png) {
  TBytes out(Png.begin(), Png.begin() + 8);
  for (size_t i = 8; i + 12 <= Png.size();) {
    const size_t len = (size_t{Png[i]} << 24) | (size_t{Png[i + 1]} << 16) | (size_t{Png[i + 2]} << 8) | Png[i + 3];
    const size_t end = std::min(Png.size(), i + 12 + len);
    if (std::memcmp(&Png[i + 4], "pHYs", 4) != 0) out.insert(out.end(), Png.begin() + i, Png.begin() + end);
    i = end;
  }
  return out;
}

// Png with a pHYs chunk (after its header chunk) stating X and Y pixels per unit.
TBytes WithPhys(const TBytes& Png, uint32_t X, uint32_t Y, uint8_t Unit) {
  TBytes chunk;
  Put32BE(chunk, 9);
  const size_t typeAt = chunk.size();
  chunk.insert(chunk.end(), {'p', 'H', 'Y', 's'});
  Put32BE(chunk, X);
  Put32BE(chunk, Y);
  chunk.push_back(Unit);
  Put32BE(chunk, Crc32(chunk.data() + typeAt, chunk.size() - typeAt));
  TBytes out = Png;
  out.insert(out.begin() + 33, chunk.begin(), chunk.end());  // after the signature and header
  return out;
}

// A little-endian TIFF of 2 x 2 gray pages, one per entry of Res: X and Y resolution and the
// unit (0: no resolution tags at all).
struct TTiffRes {
  uint32_t X, Y;
  uint16_t Unit;
};

TBytes GrayTiff(const std::vector<TTiffRes>& Res) {
  TBytes b = {'I', 'I', 42, 0, 0, 0, 0, 0};
  auto put32At = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  size_t next = 4;  // where the offset of the next directory goes
  for (const TTiffRes& r : Res) {
    const uint32_t pixels = static_cast<uint32_t>(b.size());
    b.insert(b.end(), {0, 80, 160, 240});
    const uint32_t rationals = static_cast<uint32_t>(b.size());
    for (uint32_t v : {r.X, 1u, r.Y, 1u}) {
      b.resize(b.size() + 4);
      put32At(b.size() - 4, v);
    }
    std::vector<std::array<uint32_t, 4>> e = {{256, 3, 1, 2},   {257, 3, 1, 2},   {258, 3, 1, 8},
                                              {259, 3, 1, 1},   {262, 3, 1, 1},   {273, 4, 1, pixels},
                                              {277, 3, 1, 1},   {278, 3, 1, 2},   {279, 4, 1, 4}};
    if (r.Unit != 0) {
      e.push_back({282, 5, 1, rationals});
      e.push_back({283, 5, 1, rationals + 8});
      e.push_back({296, 3, 1, r.Unit});
    }
    put32At(next, static_cast<uint32_t>(b.size()));
    Put16(b, static_cast<int>(e.size()));
    for (const auto& x : e) {
      Put16(b, static_cast<int>(x[0]));
      Put16(b, static_cast<int>(x[1]));
      b.resize(b.size() + 8);
      put32At(b.size() - 8, x[2]);
      put32At(b.size() - 4, x[3]);
    }
    next = b.size();
    b.resize(b.size() + 4);
  }
  return b;
}

// Bmp with its header's pixels per metre set to X and Y.
TBytes WithBmpDensity(TBytes Bmp, uint32_t X, uint32_t Y) {
  for (int i = 0; i < 4; ++i) {
    Bmp[38 + i] = static_cast<uint8_t>(X >> (8 * i));
    Bmp[42 + i] = static_cast<uint8_t>(Y >> (8 * i));
  }
  return Bmp;
}

}  // namespace

class WicReader : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests need no check of their
    // own.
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
  // The points include the last column and the last row. A row holds 63 bytes of pixels, not a
  // multiple of 4, so a wrong row stride or a flipped image would show here.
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
  // The grey PNG appears twice: it widens to pw24RGB by default and stays pw8g with the native
  // format asked for. The mono PNG stays at one bit even without that option.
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
    // Comparing with a std::string compares the text; two plain char pointers would compare
    // addresses.
    ASSERT_TRUE(r.ReadFile(f, c.Format == std::string("png") ? ioPNG : c.Format == std::string("bmp") ? ioBMP : ioTIFF))
        << c.Format << " " << int(c.Kind);
    EXPECT_EQ(r.Bitmap.PixelFormat(), c.Expected) << c.Format << " " << int(c.Kind) << " native " << c.Native;
  }
}

// The alpha of a source with alpha becomes the bitmap's alpha channel (an opaque one is none);
// an alpha channel the bitmap held before never survives the read.
TEST_F(WicReader, AlphaAndMonoPixelsAreKept) {
  const std::string a = dir.File("alpha.png");
  ASSERT_TRUE(pwtest::WriteFixture(a, "png", 10, 4, pwtest::fkRGBA));
  const std::string opaque = dir.File("opaque.png");
  std::vector<uint8_t> px(10 * 4 * 4, 255);
  ASSERT_TRUE(WriteImageFile(opaque, "png", 10, 4, pwilBGRA32, px.data(), 40));
  for (bool staleAlpha : {false, true}) {
    TWicRead r;
    if (staleAlpha) {
      r.Bitmap.Allocate(10, 4, pw32RGB, -1, 255);
      r.Bitmap.Allocate(10, 4, pw32RGB, -1, 255);  // same size and format: kept as it is
      std::memset(r.Bitmap.AlphaChannel()->GetScanline(2), 9, 10);
    }
    ASSERT_TRUE(r.ReadFile(a, ioPNG));
    ASSERT_EQ(r.Bitmap.PixelFormat(), pw32RGB);
    const TRGBA* row = reinterpret_cast<const TRGBA*>(r.Bitmap.GetScanline(2));
    EXPECT_EQ(row[7].r, pwtest::TestR(7, 2));
    EXPECT_EQ(row[7].b, pwtest::TestB(7, 2));
    ASSERT_TRUE(r.Bitmap.HasAlphaChannel()) << staleAlpha;
    EXPECT_EQ(r.Bitmap.AlphaLocation(), iaAlphaChannel);
    EXPECT_FALSE(r.Bitmap.AlphaChannelOpt()->Full());
    for (int x : {0, 7, 9}) EXPECT_EQ(r.Bitmap.AlphaChannelOpt()->GetScanline(2)[x], 255 - x) << staleAlpha;

    TWicRead o;
    if (staleAlpha) {
      o.Bitmap.Allocate(10, 4, pw32RGB, -1, 255);
      std::memset(o.Bitmap.AlphaChannel()->GetScanline(2), 9, 10);
    }
    ASSERT_TRUE(o.ReadFile(opaque, ioPNG));
    EXPECT_FALSE(o.Bitmap.HasAlphaChannel()) << "an opaque source has no alpha to keep";
  }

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

  // The target size picks the reduction: 800 / 100 and 600 / 75 are both 8. Width then reports the
  // decoded size, while OriginalWidth keeps that of the file.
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
  // 801 / 8 is 100.125 and 601 / 8 is 75.125, rounded up to 101 and 76.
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

// Memory and file streams, from their start or after other data: the reader reads from the
// stream's position, frames and metadata alike.
TEST_F(WicReader, StreamAfterOtherDataIsReadFromItsOwnStart) {
  const std::string gifFile = dir.File("frames.gif");
  ASSERT_TRUE(pwtest::WriteGif(gifFile, 6, 5, {0xFF0000, 0x00FF00, 0x0000FF}));
  const TBytes gif = pwtest::ReadBytes(gifFile);
  const TBytes jpeg = pwtest::WithExifOrientation(pwtest::MakeJpeg(40, 30), 6);
  const std::string lead = "some leading bytes";
  // Eight runs: memory or file, no lead or 18 bytes of it, GIF or JPEG. The stream is gone at the
  // end of each run, before content.bin is written again.
  for (const bool file : {false, true})
    for (const size_t skip : {size_t{0}, lead.size()})
      for (const TBytes* content : {&gif, &jpeg}) {
        const bool isGif = content == &gif;
        TBytes bytes(lead.begin(), lead.begin() + static_cast<long>(skip));
        bytes.insert(bytes.end(), content->begin(), content->end());
        std::unique_ptr<TStream> s;
        if (file) {
          const std::string name = dir.File("content.bin");
          ASSERT_TRUE(pwtest::WriteBytes(name, bytes));
          s = std::make_unique<TFileStream>(name, fmOpenRead);
        } else {
          auto ms = std::make_unique<TMemoryStream>();
          ms->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
          s = std::move(ms);
        }
        // The position marks where the image begins. A reader that counted from the start of the
        // stream would meet the lead bytes in half of the runs.
        s->SetPosition(static_cast<int64_t>(skip));
        TWicRead r;
        r.Params.SetImageIndex(isGif ? 2 : 0);
        const std::string what = std::string(isGif ? "gif" : "jpeg") + (file ? " file" : " memory") +
                                 " skip " + std::to_string(skip);
        ASSERT_TRUE(r.Read(s.get(), isGif ? ioGIF : ioJPEG)) << what;
        if (isGif) {
          EXPECT_EQ(r.Params.ImageCount(), 3) << what;
          // Index 2 is the third colour, 0x0000FF, so blue without green shows that the right
          // frame was found behind the lead.
          EXPECT_EQ(PixelAt(r.Bitmap, 3, 3).b, 255) << what;
          EXPECT_EQ(PixelAt(r.Bitmap, 3, 3).g, 0) << what;
        } else {
          EXPECT_EQ(r.Bitmap.Width(), 40) << what;
          EXPECT_EQ(r.Bitmap.Height(), 30) << what;
          EXPECT_EQ(r.Params.EXIF_Orientation(), 6) << what;
        }
      }
}

// A large file is read from its stream a block at a time, never copied whole into memory: by
// the reader and by the frame count of the formats only the imaging component reads.
TEST_F(WicReader, LargeContentIsReadInBlocksNotCopied) {
  // A 35-byte GIF followed by zeros up to 64 MiB; the largest single read allowed below is 1 MiB.
  TSparseStream s(ForgedGif(40, 0, 0), int64_t{64} << 20);
  TWicRead r;
  EXPECT_TRUE(r.Read(&s, ioGIF));
  EXPECT_EQ(r.Bitmap.Width(), 40);
  EXPECT_GT(s.LargestRead(), 0);
  EXPECT_LE(s.LargestRead(), int64_t{1} << 20);

  // A new stream, because the first one has moved its position and keeps its largest read.
  TSparseStream counted(ForgedGif(40, 0, 0), int64_t{64} << 20);
  EXPECT_EQ(WICFrameCount(counted), 1);
  EXPECT_LE(counted.LargestRead(), int64_t{1} << 20);
}

// The frame's resolution is what the file states (96 when it states none), the same whether
// the pixels are decoded or only the description is read.
TEST_F(WicReader, ResolutionIsTheFramesWithOrWithoutPixels) {
  const std::string png = dir.File("r.png"), bmp = dir.File("r.bmp"), gif = dir.File("r.gif");
  ASSERT_TRUE(pwtest::WriteFixture(png, "png", 8, 6, pwtest::fkRGB));
  ASSERT_TRUE(pwtest::WriteFixture(bmp, "bmp", 8, 6, pwtest::fkRGB));
  ASSERT_TRUE(pwtest::WriteGif(gif, 8, 6, {0xFF0000}));
  const TBytes plain = WithoutPhys(pwtest::ReadBytes(png));
  ASSERT_GT(plain.size(), 33u);
  struct TCase {
    const char* Name;
    TBytes Data;
    TIOFileType Type;
    int DpiX, DpiY;
    int Index = 0;
  } cases[] = {
      {"PNG without pHYs", plain, ioPNG, 96, 96},
      {"PNG at 72 dpi", WithPhys(plain, 2835, 2835, 1), ioPNG, 72, 72},
      {"PNG at 150 x 100 dpi", WithPhys(plain, 5906, 3937, 1), ioPNG, 150, 100},
      {"PNG with an aspect ratio only", WithPhys(plain, 2, 1, 0), ioPNG, 96, 96},
      {"BMP at 72 x 150 dpi", WithBmpDensity(pwtest::ReadBytes(bmp), 2835, 5906), ioBMP, 72, 150},
      {"BMP without density", WithBmpDensity(pwtest::ReadBytes(bmp), 0, 0), ioBMP, 96, 96},
      {"GIF", pwtest::ReadBytes(gif), ioGIF, 96, 96},
      {"TIFF at 300 x 150 dpi", GrayTiff({{300, 150, 2}}), ioTIFF, 300, 150},
      {"TIFF at 50 pixels a centimetre", GrayTiff({{50, 50, 3}}), ioTIFF, 127, 127},
      {"TIFF without resolution", GrayTiff({{0, 0, 0}}), ioTIFF, 96, 96},
      {"TIFF, second page at 72 dpi", GrayTiff({{300, 300, 2}, {72, 72, 2}}), ioTIFF, 72, 72, 1},
  };
  for (const TCase& c : cases) {
    for (bool paramsOnly : {false, true}) {
      TMemoryStream ms;
      ms.WriteBuffer(c.Data.data(), static_cast<int64_t>(c.Data.size()));
      ms.SetPosition(0);
      TWicRead r;
      r.Params.SetImageIndex(c.Index);
      TProgressRec rec;
      ASSERT_TRUE(WicReadStream(&ms, c.Type, &r.Bitmap, paramsOnly, rec, &r.Params)) << c.Name;
      EXPECT_EQ(r.Params.DpiX(), c.DpiX) << c.Name << " params only " << paramsOnly;
      EXPECT_EQ(r.Params.DpiY(), c.DpiY) << c.Name << " params only " << paramsOnly;
      EXPECT_EQ(r.Bitmap.Width() > 0, !paramsOnly) << c.Name;
    }
  }
}

// The structures read without the decoder (GIF blocks, PNG chunks, BMP header, TIFF
// directories) cut at every length: a result or a failure with Aborting set, never more.
TEST_F(WicReader, StructuresCutAtAnyLengthFailCleanly) {
  const std::string gif = dir.File("c.gif"), png = dir.File("c.png"), bmp = dir.File("c.bmp");
  ASSERT_TRUE(pwtest::WriteGif(gif, 6, 5, {0xFF0000, 0x00FF00}));
  ASSERT_TRUE(pwtest::WriteFixture(png, "png", 5, 4, pwtest::fkRGBA));
  ASSERT_TRUE(pwtest::WriteFixture(bmp, "bmp", 5, 4, pwtest::fkRGB));
  const std::pair<TBytes, TIOFileType> files[] = {
      {pwtest::ReadBytes(gif), ioGIF},
      {pwtest::ReadBytes(png), ioPNG},
      {pwtest::ReadBytes(bmp), ioBMP},
      {GrayTiff({{300, 300, 2}, {72, 72, 3}}), ioTIFF},
  };
  for (const auto& [data, type] : files) {
    for (size_t n = 1; n < data.size(); ++n) {
      const TBytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      for (bool paramsOnly : {false, true}) {
        TMemoryStream ms;
        ms.WriteBuffer(cut.data(), static_cast<int64_t>(cut.size()));
        ms.SetPosition(0);
        TWicRead r;
        r.Params.SetImageIndex(1);
        TProgressRec rec;
        rec.Aborting = &r.Aborting;
        const bool ok = WicReadStream(&ms, type, &r.Bitmap, paramsOnly, rec, &r.Params);
        if (ok) {
          EXPECT_GT(r.Params.DpiX(), 1) << type << " cut at " << n;
        } else {
          EXPECT_TRUE(r.Aborting) << type << " cut at " << n;
        }
      }
    }
  }
}

// A GIF ends at its trailer: what follows it (here 1 GiB, never held) is not read to count the
// frames or to size and decode one, by the reader or by the registry's frame count.
TEST_F(WicReader, GifIsReadNoFurtherThanItsTrailer) {
  const std::string f = dir.File("frames.gif");
  ASSERT_TRUE(pwtest::WriteGif(f, 6, 5, {0xFF0000, 0x00FF00, 0x0000FF}));
  const TBytes gif = pwtest::ReadBytes(f);
  ASSERT_EQ(gif.back(), 0x3B);
  const int64_t size = int64_t{1} << 30;
  // Room for the decoder's read-ahead of a block or two past the trailer, nothing like the rest.
  const int64_t allowed = static_cast<int64_t>(gif.size()) + (int64_t{1} << 20);
  for (int index : {0, 2}) {
    TSparseStream s(gif, size);
    TWicRead r;
    r.Params.SetImageIndex(index);
    ASSERT_TRUE(r.Read(&s, ioGIF)) << index;
    EXPECT_EQ(r.Params.ImageCount(), 3) << index;
    EXPECT_EQ(r.Bitmap.Width(), 6) << index;
    EXPECT_LE(s.BytesRead(), allowed) << index;
  }
  TSparseStream paramsOnly(gif, size);
  TWicRead p;
  TProgressRec rec;
  EXPECT_TRUE(WicReadStream(&paramsOnly, ioGIF, &p.Bitmap, true, rec, &p.Params));
  EXPECT_EQ(p.Params.Width(), 6);
  EXPECT_EQ(p.Params.ImageCount(), 3);
  EXPECT_LE(paramsOnly.BytesRead(), allowed);

  TSparseStream counted(gif, size);
  EXPECT_EQ(WICFrameCount(counted), 3);
  EXPECT_LE(counted.BytesRead(), allowed);
}

// The decoder allocates a GIF's whole logical screen, whatever the size of its frame: a few
// bytes declaring a large screen are refused before anything is decoded, by the screen's size.
TEST_F(WicReader, ForgedCanvasesAreRefusedByTheSizeTheyDeclare) {
  struct TCase {
    const char* Name;
    TBytes Data;
  };
  // Both cases declare the same size: the second has no screen, but its 1 x 1 frame at 5999 ends
  // at 6000. The same message is therefore expected for both.
  const TCase cases[] = {
      {"screen of 6000 x 6000", ForgedGif(6000, 0, 0)},
      {"no screen size, frame ending at 6000 x 6000", ForgedGif(0, 5999, 5999)},
  };
  for (const TCase& c : cases) {
    ASSERT_LT(c.Data.size(), 100u) << c.Name;
    TWicRead r;
    // The text of the refusal arrives through Reason, which TWicRead::Read does not set, hence the
    // direct call.
    std::string reason;
    TMemoryStream ms;
    ms.WriteBuffer(c.Data.data(), static_cast<int64_t>(c.Data.size()));
    ms.SetPosition(0);
    TProgressRec rec;
    rec.Aborting = &r.Aborting;
    rec.Reason = &reason;
    EXPECT_FALSE(WicReadStream(&ms, ioGIF, &r.Bitmap, false, rec, &r.Params)) << c.Name;
    EXPECT_TRUE(r.Aborting) << c.Name;
    EXPECT_TRUE(r.Bitmap.IsEmpty()) << c.Name;
    EXPECT_EQ(reason, "Image data too small for the declared image size of 6000 x 6000") << c.Name;
  }
  // With enough content the screen is decoded whole.
  TWicRead r;
  ASSERT_TRUE(r.ReadBytes(ForgedGif(600, 0, 0, 20), ioGIF));
  EXPECT_EQ(r.Bitmap.Width(), 600);
  EXPECT_EQ(r.Bitmap.Height(), 600);
}

// Decodes reserve the decoder's canvas and the bitmap from the shared budget: one larger than
// the whole budget is refused at once with the reason, one that fits waits for room.
TEST_F(WicReader, DecodesReserveTheirMemoryFromTheSharedBudget) {
  const TBytes gif = ForgedGif(1000, 0, 0, 100);  // 4 MB decoded, 3 to 4 MB of bitmap
  {
    // 4 MiB is 4194304 bytes, enough for the 4000000 bytes of the decoder's canvas alone but not
    // for the bitmap as well. The block ends this setting before the next one is made.
    TBudgetSetting budget(4 << 20);
    TWicRead r;
    std::string reason;
    TMemoryStream ms;
    ms.WriteBuffer(gif.data(), static_cast<int64_t>(gif.size()));
    ms.SetPosition(0);
    TProgressRec rec;
    rec.Aborting = &r.Aborting;
    rec.Reason = &reason;
    EXPECT_FALSE(WicReadStream(&ms, ioGIF, &r.Bitmap, false, rec, &r.Params));
    EXPECT_TRUE(r.Bitmap.IsEmpty());
    // 7.6 MiB is 8000000 bytes: a million pixels at 4 bytes for the canvas and 4 for the bitmap.
    EXPECT_EQ(reason, "Decoding needs 7.6 MiB of memory, more than the 4.0 MiB that decodes may "
                      "use at once");
  }
  TBudgetSetting budget(16 << 20);
  // Holding 12 of the 16 MiB leaves 4, too little for the 7.6 that the read needs, although it
  // would fit in the whole budget.
  auto others = std::make_unique<TPWDecodeReservation>(PWDecodeBudget(), 12 << 20);
  ASSERT_TRUE(others->Held());
  TWicRead r;
  std::atomic<bool> done{false};
  // The read blocks until there is room, so it needs its own thread while this one holds the
  // memory and later releases it.
  std::thread reader([&] {
    r.ReadBytes(gif, ioGIF);
    done = true;
  });
  while (PWDecodeBudget().Waiting() == 0 && !done) std::this_thread::yield();
  // Not an ASSERT: returning here would destroy a thread that was not joined, and that ends the
  // program.
  EXPECT_FALSE(done) << "did not wait for room";
  // The release has to come before the join, or both threads would wait for each other.
  others.reset();
  reader.join();
  EXPECT_TRUE(r.Result);
  EXPECT_EQ(r.Bitmap.Width(), 1000);
  // The bitmap still exists here, so the reservation ends with the read and not with the picture.
  EXPECT_EQ(PWDecodeBudget().InUse(), 0u);
}

TEST_F(WicReader, OrientationAndResolutionFromExif) {
  TWicRead r;
  ASSERT_TRUE(r.ReadBytes(pwtest::WithExifOrientation(pwtest::MakeJpeg(30, 20), 6), ioJPEG));
  EXPECT_EQ(r.Params.EXIF_Orientation(), 6);
  EXPECT_TRUE(r.Params.EXIF_HasEXIFData());
  EXPECT_EQ(r.Bitmap.Width(), 30) << "the reader itself never turns the image";
  // In EXIF a resolution unit of 2 means inches.
  EXPECT_EQ(r.Params.EXIF_ResolutionUnit(), 2);
}

TEST_F(WicReader, FramesOfAMultiImageFile) {
  const std::string f = dir.File("anim.gif");
  ASSERT_TRUE(pwtest::WriteGif(f, 6, 5, {0xFF0000, 0x00FF00, 0x0000FF}));
  TWicRead r;
  // Indexes count from 0, so 1 is the green frame. The index 7 used further down lies past the
  // three frames and fails rather than falling back to the last one.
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
  // 20 bytes end inside the PNG's header chunk: 8 of signature, 8 of chunk length and type, and 4
  // of the width.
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
    // A failed read also reports 100 exactly once, so whoever shows the progress learns that it
    // has ended.
    EXPECT_EQ(r.Progress100, 1) << c.Name;
  }
}
