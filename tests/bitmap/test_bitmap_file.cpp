// Bitmaps stored in temporary files: naming, row mapping, and nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_filebuffer.h"
#include "bitmap/pw_settings.h"
#include "bitmap_test_util.h"
#include "common/pw_storage_fixtures.h"
#include "platform/pw_stream.h"
#include "platform/pw_system.h"

namespace {

// The open descriptors of a process that point into Folder, as the kernel names them.
std::vector<std::string> OpenFilesIn(const std::string& pid, const std::string& Folder) {
  std::vector<std::string> out;
  const std::string fdDir = "/proc/" + pid + "/fd";
  if (DIR* d = opendir(fdDir.c_str())) {
    while (dirent* e = readdir(d)) {
      char target[4096];
      const ssize_t n = readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (std::string(target).rfind(Folder + "/", 0) == 0) out.push_back(target);
    }
    closedir(d);
  }
  return out;
}

class BitmapFile : public ::testing::Test {
protected:
  TSettingsGuard guard;
  TTempDir dir;
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    PWGlobalSettings().TempPath = dir.Path();
  }
};

}  // namespace

TEST_F(BitmapFile, LargeImageLivesInDeletedTemporaryFile) {
  auto b = std::make_unique<TPWBitmap>();
  b->SetMinFileSize(1000);
  ASSERT_TRUE(b->Allocate(40, 10, pw24RGB, -1, 255));  // 1200 bytes > 1000
  ASSERT_EQ(b->Location(), pwFile);
  const std::string name = b->TempFileName();
  EXPECT_TRUE(std::regex_match(ExtractFileName(name), std::regex("IMG-[0-9A-F]{8}\\.tmp"))) << name;
  EXPECT_EQ(ExtractFilePath(name), IncludeTrailingPathDelimiter(dir.Path()));
  // The data live in the file (open, already gone from the folder), not in memory.
  EXPECT_EQ(b->Memory(), nullptr);
  EXPECT_EQ(OpenFilesIn("self", dir.Path()), std::vector<std::string>{name + " (deleted)"});
  EXPECT_TRUE(dir.Entries().empty());

  b.reset();
  EXPECT_TRUE(OpenFilesIn("self", dir.Path()).empty());
  EXPECT_TRUE(dir.Entries().empty());

  // At the threshold itself the image stays in memory.
  TPWBitmap m;
  m.SetMinFileSize(1200);
  ASSERT_TRUE(m.Allocate(40, 10, pw24RGB, -1, 255));
  EXPECT_EQ(m.Location(), pwMemory);
  EXPECT_EQ(m.TempFileName(), "");
}

TEST_F(BitmapFile, NothingRemainsWhenTheProcessIsKilled) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    TPWBitmap b;
    b.SetMinFileSize(100);
    const bool ok = b.Allocate(64, 64, pw24RGB, clRed, 255) && b.Location() == pwFile;
    const char c = ok ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(3);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  EXPECT_EQ(c, 'y');
  // While the child lives its image is an open file of our folder...
  EXPECT_EQ(OpenFilesIn(std::to_string(child), dir.Path()).size(), 1u);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  // ...and after SIGKILL no IMG-*.tmp is left.
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(BitmapFile, ScanlinesWriteBackAndGetRowHoldsSeveral) {
  TPWBitmap b;
  b.SetMinFileSize(16);
  ASSERT_TRUE(b.Allocate(5, 4, pw8g, 0, 255));
  ASSERT_EQ(b.Location(), pwFile);
  for (int y = 0; y < 4; ++y) b.GetScanline(y)[1] = static_cast<uint8_t>(10 + y);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(b.GetScanline(y)[1], 10 + y);

  // Several rows at once: each stays valid until freed.
  uint8_t* r0 = b.GetRow(0);
  uint8_t* r3 = b.GetRow(3);
  EXPECT_EQ(r0[1], 10);
  EXPECT_EQ(r3[1], 13);
  r0[2] = 70;
  r3[2] = 73;
  b.FreeRow(0);
  b.FreeRow(3);
  EXPECT_EQ(b.GetScanline(0)[2], 70);
  EXPECT_EQ(b.GetScanline(3)[2], 73);

  // Rows still held are written back before the image is copied.
  uint8_t* held = b.GetRow(2);
  held[4] = 99;
  TPWBitmap copy(&b);
  EXPECT_EQ(copy.GetScanline(2)[4], 99);

  // A read-only row is not written back.
  b.SetAccess(pwdRead);
  b.GetScanline(1)[0] = 200;
  b.SetAccess(pwdReadWrite);
  b.GetScanline(0);
  EXPECT_EQ(b.GetScanline(1)[0], 0);
  // A segment maps just the pixels asked for.
  EXPECT_EQ(b.GetSegment(3, 1, 2)[0], 13);
}

TEST_F(BitmapFile, UnusableFolderFallsBackToMemory) {
  PWGlobalSettings().TempPath = dir.Path() + "/vanished";
  TPWFileBuffer fb;
  EXPECT_FALSE(fb.AllocateFile(100, "IMG", true));
  EXPECT_EQ(fb.LastError().rfind("Unable to create " + dir.Path() + "/vanished/IMG-", 0), 0u)
      << fb.LastError();
  // The system's reason follows the name.
  EXPECT_NE(fb.LastError().find(std::strerror(ENOENT)), std::string::npos) << fb.LastError();
  EXPECT_FALSE(fb.IsAllocated());

  TPWBitmap b;
  b.SetMinFileSize(10);
  ASSERT_TRUE(b.Allocate(10, 10, pw8g, 3, 255));
  EXPECT_EQ(b.Location(), pwMemory);
  EXPECT_EQ(b.GetScanline(9)[9], 3);
}

TEST_F(BitmapFile, FileBufferNamesMemoryStreamAndMapping) {
  TPWFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(64, "", true));
  EXPECT_TRUE(std::regex_match(ExtractFileName(fb.FileName()), std::regex("~pwtemp-[0-9A-F]{8}\\.tmp")));
  uint8_t* w = fb.Map(10, 4, pwdWrite);
  std::memcpy(w, "abcd", 4);
  fb.UnMap(w);
  uint8_t* r = fb.Map(8, 8, pwdRead);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r) + 2, 4), "abcd");
  EXPECT_EQ(fb.MappedCount(), 1);
  fb.DeAllocate();
  EXPECT_EQ(fb.MappedCount(), 0);
  EXPECT_FALSE(fb.IsAllocated());

  TPWFileBuffer mem;
  ASSERT_TRUE(mem.AllocateFile(32, "IMG", false));
  EXPECT_EQ(mem.FileName(), "");
  EXPECT_NE(dynamic_cast<TMemoryStream*>(mem.Stream()), nullptr);
  EXPECT_EQ(mem.Stream()->Size(), 32);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(BitmapFile, FormatChangeAndFillInFile) {
  TPWBitmap b;
  b.SetMinFileSize(16);
  ASSERT_TRUE(b.Allocate(6, 6, pw8g, 128, 255));
  ASSERT_EQ(b.Location(), pwFile);
  b.SetPixelFormat(pw48RGB);
  EXPECT_EQ(b.Location(), pwFile);
  uint16_t w[3];
  std::memcpy(w, b.GetScanline(5) + 30, 6);
  EXPECT_EQ(w[0], 128 * 257);
  b.SetPixelFormat(pw24RGB);
  EXPECT_EQ(b.GetScanline(2)[17], 128);
  b.RemoveAlphaChannel(true);  // no alpha: nothing
  b.AlphaChannel()->Fill(0);
  EXPECT_EQ(b.AlphaChannelOpt()->Location(), pwFile);
  b.RemoveAlphaChannel(true, clBlack);
  EXPECT_EQ(b.GetScanline(2)[17], 0);
}

namespace {

// 64 x 8 pixels of a gradient with a separate alpha channel, in memory or in a temporary file.
std::unique_ptr<TPWBitmap> GradientWithAlpha(bool InFile) {
  auto b = std::make_unique<TPWBitmap>();
  if (InFile) b->SetMinFileSize(100);
  b->Allocate(64, 8, pw24RGB, -1, 255);
  for (int y = 0; y < 8; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < 64; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 4);
      row[3 * x + 1] = static_cast<uint8_t>(y * 30);
      row[3 * x + 2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
    }
  }
  TPWBitmap* a = b->AlphaChannel();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(255 - x - y * 8);
  a->SetFull(false);
  return b;
}

}  // namespace

// In file storage only the row a bitmap handed out last is valid. Every operation that walks rows
// gives the same image from a temporary file as from memory, with freed row buffers poisoned so
// that a row read after it was released shows.
TEST_F(BitmapFile, RowOperationsGiveInFileWhatTheyGiveInMemory) {
  pwtest::TStaleRowTrap trap;
  using TOp = std::function<void(TPWBitmap&)>;
  std::vector<std::pair<std::string, TOp>> ops;
  for (int f = pw1g; f < PWPixelFormatCount; ++f) {
    const auto pf = static_cast<TPWPixelFormat>(f);
    ops.emplace_back("format " + std::to_string(f), [pf](TPWBitmap& b) { b.SetPixelFormat(pf); });
    ops.emplace_back("format " + std::to_string(f) + " and back", [pf](TPWBitmap& b) {
      b.SetPixelFormat(pf);
      b.SetPixelFormat(pw24RGB);
    });
  }
  for (int f = rfNone; f < PWResampleFilterCount; ++f) {
    const auto rf = static_cast<TResampleFilter>(f);
    ops.emplace_back("shrink " + std::to_string(f), [rf](TPWBitmap& b) { b.Resample(37, 5, rf); });
    ops.emplace_back("enlarge " + std::to_string(f), [rf](TPWBitmap& b) { b.Resample(100, 13, rf); });
  }
  for (TPWPixelFormat pf : {pw1g, pw8g, pw16g, pw32RGB, pw48RGB}) {
    for (TResampleFilter rf : {rfNone, rfTriangle, rfBilinear, rfBicubic, rfFastLinear, rfProjectBW}) {
      ops.emplace_back("format " + std::to_string(pf) + " resampled " + std::to_string(rf),
                       [pf, rf](TPWBitmap& b) {
                         b.SetPixelFormat(pf);
                         b.Resample(45, 11, rf);
                       });
    }
  }
  ops.emplace_back("wider", [](TPWBitmap& b) {
    b.SetWidth(74);
    for (int y = 0; y < 8; ++y) {  // new columns hold whatever the storage held
      std::memset(b.GetScanline(y) + 3 * 64, 9, 3 * 10);
      std::memset(b.AlphaChannel()->GetScanline(y) + 64, 9, 10);
    }
  });
  ops.emplace_back("lower", [](TPWBitmap& b) { b.SetHeight(5); });
  ops.emplace_back("alignment", [](TPWBitmap& b) { b.SetBitAlignment(64); });
  ops.emplace_back("resize", [](TPWBitmap& b) { b.Resize(80, 12, 200, 30, pwhCenter, pwvBottom); });
  ops.emplace_back("move region", [](TPWBitmap& b) { b.MoveRegion(3, 1, 40, 6, 10, 2, 0); });
  ops.emplace_back("merge alpha", [](TPWBitmap& b) { b.RemoveAlphaChannel(true, clBlack); });
  ops.emplace_back("alpha into the pixels and out", [](TPWBitmap& b) {
    b.SetAlphaLocation(iaRGBA);
    b.SetAlphaLocation(iaAlphaChannel);
  });
  ops.emplace_back("copy", [](TPWBitmap& b) {
    TPWBitmap copy;
    copy.SetMinFileSize(b.MinFileSize());
    copy.Assign(&b);
    b.Allocate(1, 1, pw8g, 0, 255);
    b.Assign(&copy);
  });
  for (const auto& [name, op] : ops) EXPECT_EQ(pwtest::DifferenceInFile(GradientWithAlpha, op), "") << name;
}

// The storage swap at the end of a resample keeps the bitmap's own threshold, and with it the
// temporary file for the image and its alpha channel.
TEST_F(BitmapFile, ResampleKeepsTheOwnMinFileSize) {
  for (TResampleFilter f : {rfNone, rfFastLinear, rfLanczos3}) {
    auto b = GradientWithAlpha(true);
    b->Resample(128, 16, f);
    EXPECT_EQ(b->MinFileSize(), 100) << int(f);
    EXPECT_EQ(b->Location(), pwFile) << int(f);
    ASSERT_NE(b->AlphaChannelOpt(), nullptr);
    EXPECT_EQ(b->AlphaChannelOpt()->Location(), pwFile) << int(f);
    b->SetMinFileSize(1 << 20);
    b->Resample(0.5, f);
    EXPECT_EQ(b->MinFileSize(), 1 << 20) << int(f);
    EXPECT_EQ(b->Location(), pwMemory) << int(f);
  }
}

// A storage rebuild that fails halfway (here the file store gets no memory for a row) throws and
// leaves the bitmap as it was: geometry, pixels, alpha channel and events.
TEST_F(BitmapFile, FailedRebuildLeavesTheImageAsItWas) {
  struct Case {
    const char* Name;
    int Width;
    size_t RefusedRow;  // bytes of the row that cannot be mapped
    int After;          // requests of that size still served first
    std::function<void(TPWBitmap&)> Op;
  };
  // Rows of the 64-pixel gradient are 192 bytes, of its alpha channel 64.
  const Case cases[] = {
      {"format", 64, 256, 0, [](TPWBitmap& b) { b.SetPixelFormat(pw32RGB); }},
      {"format, alpha moved out of the pixels", 64, 192, 0, [](TPWBitmap& b) {
         b.SetAlphaLocation(iaRGBA);
         b.SetPixelFormat(pw24RGB);
       }},
      {"width", 64, 240, 0, [](TPWBitmap& b) { b.SetWidth(80); }},
      {"width, alpha channel failing", 64, 80, 0, [](TPWBitmap& b) { b.SetWidth(80); }},
      {"height", 64, 192, 1, [](TPWBitmap& b) { b.SetHeight(12); }},
      {"alignment", 65, 200, 0, [](TPWBitmap& b) { b.SetBitAlignment(64); }},
  };
  for (const Case& c : cases) {
    auto b = GradientWithAlpha(true);
    if (c.Width != b->Width()) b->SetWidth(c.Width);
    int changes = 0;
    b->OnChanged = [&changes](TObject*) { ++changes; };
    b->OnProgress = [](TObject*, int) {};
    const int w = b->Width(), h = b->Height(), align = b->BitAlignment();
    const TPWPixelFormat f = b->PixelFormat();
    const std::vector<uint8_t> before = pwtest::BitmapBytes(*b);
    {
      pwtest::TRefuseBlocks refuse(c.RefusedRow, c.After);
      EXPECT_THROW(c.Op(*b), std::exception) << c.Name;
      EXPECT_GT(pwtest::TRefuseBlocks::Refused(), 0) << c.Name;
    }
    EXPECT_EQ(b->Width(), w) << c.Name;
    EXPECT_EQ(b->Height(), h) << c.Name;
    EXPECT_EQ(b->BitAlignment(), align) << c.Name;
    if (f != b->PixelFormat()) {  // only the alpha may have moved into its separate channel
      EXPECT_EQ(b->PixelFormat(), pw32RGB) << c.Name;
      b->SetAlphaLocation(iaRGBA);
      b->SetPixelFormat(pw24RGB);
    }
    EXPECT_EQ(b->Location(), pwFile) << c.Name;
    ASSERT_NE(b->AlphaChannelOpt(), nullptr) << c.Name;
    EXPECT_TRUE(pwtest::BitmapBytes(*b) == before) << c.Name;
    const int seen = changes;
    b->Changed();
    EXPECT_EQ(changes, seen + 1) << c.Name;
    EXPECT_TRUE(static_cast<bool>(b->OnProgress)) << c.Name;
    EXPECT_NO_THROW(c.Op(*b)) << c.Name;  // with memory back, the same change goes through
  }
}
