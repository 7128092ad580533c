// The paged image store: block layout, growth, reuse of freed ranges, the mapping budget,
// lending, failures of the backing stream, and the temporary file's life.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap_test_util.h"
#include "bitmap/pw_filebuffer.h"
#include "bitmap/pw_settings.h"
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_graphics.h"
#include "common/pw_image_fixtures.h"
#include "common/pw_storage_fixtures.h"

namespace {

using pwtest::TScratchDir;

// A bitmap of the given format whose bytes encode their position and Seed; Alpha adds an alpha
// channel (Opaque: every value 255 and the channel marked full).
std::unique_ptr<TPWBitmap> Pattern(int W, int H, TPWPixelFormat F, int Seed = 0,
                                   bool Alpha = false, bool Opaque = false) {
  auto b = std::make_unique<TPWBitmap>();
  b->SetLocation(pwMemory);
  EXPECT_TRUE(b->Allocate(W, H, F));
  const int64_t n = (static_cast<int64_t>(W) * b->BitCount() + 7) / 8;
  for (int y = 0; y < H; ++y) {
    uint8_t* r = b->GetScanline(y);
    for (int64_t x = 0; x < n; ++x) r[x] = static_cast<uint8_t>(x * 3 + y * 7 + Seed * 11);
  }
  if (F == pw8p) {
    for (int i = 0; i < 256; ++i)
      b->SetPalette(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                            static_cast<uint8_t>(i ^ Seed)});
  }
  if (Alpha) {
    TPWBitmap* a = b->AlphaChannel();
    for (int y = 0; y < H; ++y) {
      uint8_t* r = a->GetScanline(y);
      for (int x = 0; x < W; ++x) r[x] = Opaque ? 255 : static_cast<uint8_t>(x + y * 2 + Seed);
    }
    a->SetFull(Opaque);
  }
  return b;
}

// Same size, format, row bytes, palette (pw8p) and alpha rows.
::testing::AssertionResult SameImage(TPWBitmap* A, TPWBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat())
    return ::testing::AssertionFailure() << "geometry " << A->Width() << "x" << A->Height() << "/"
                                         << int(A->PixelFormat()) << " vs " << B->Width() << "x"
                                         << B->Height() << "/" << int(B->PixelFormat());
  const size_t n = static_cast<size_t>((static_cast<int64_t>(A->Width()) * A->BitCount() + 7) / 8);
  for (int y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->GetScanline(y), B->GetScanline(y), n) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
  if (A->PixelFormat() == pw8p &&
      std::memcmp(A->GetPaletteBuffer(), B->GetPaletteBuffer(), 768) != 0)
    return ::testing::AssertionFailure() << "palette differs";
  TPWBitmap *aa = A->AlphaChannelOpt(), *ba = B->AlphaChannelOpt();
  if (!aa != !ba) return ::testing::AssertionFailure() << "alpha presence differs";
  if (aa) {
    if (aa->Full() != ba->Full()) return ::testing::AssertionFailure() << "alpha Full differs";
    for (int y = 0; y < A->Height(); ++y)
      if (std::memcmp(aa->GetScanline(y), ba->GetScanline(y), A->Width()) != 0)
        return ::testing::AssertionFailure() << "alpha row " << y << " differs";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ReadsBack(TPWVirtualImageList& S, TPWVirtualImage* H, TPWBitmap* Want) {
  TPWBitmap back;
  if (!S.CopyToPWBitmap(H, &back)) return ::testing::AssertionFailure() << "CopyToPWBitmap failed";
  return SameImage(&back, Want);
}

std::vector<std::string> FolderEntries(const std::string& Path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(Path.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Size of this process's open file that was created as Name (-1 when none is open).
int64_t OpenFileSize(const std::string& Name) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    if (std::filesystem::read_symlink(e.path(), lec).string().rfind(Name, 0) != 0) continue;
    struct stat st {};
    if (stat(e.path().c_str(), &st) == 0) return st.st_size;
  }
  return -1;
}

// Every store of a test lives in its own scratch temporary folder.
class InScratchFolder : public ::testing::Test {
protected:
  InScratchFolder() { PWGlobalSettings().TempPath = dir.Path(); }
  TSettingsGuard guard;
  TScratchDir dir;
};

class Store : public InScratchFolder, public ::testing::WithParamInterface<bool> {};
class StoreFailure : public InScratchFolder {};
class StoreFile : public InScratchFolder {};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, Store, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "Disk" : "Memory"; });

TEST_P(Store, NewStoreHasOneGrowthStepAndNothingElse) {
  TPWVirtualImageList s("ILIST", GetParam());
  EXPECT_TRUE(s.HasStream());
  EXPECT_EQ(s.StreamSize(), 262144);
  EXPECT_EQ(s.AllocationBlock(), 262144);
  EXPECT_EQ(s.MaxImagesInMemory(), 10);
  EXPECT_EQ(s.GetImageCount(), 0);
  EXPECT_EQ(s.InsPos(), 0);
  EXPECT_TRUE(s.FreeBlocks().empty());
  EXPECT_EQ(s.GetImageFromIndex(-1), nullptr);
  EXPECT_EQ(s.GetImageFromIndex(0), nullptr);
  if (GetParam()) {
    const std::string name = s.FileName();
    EXPECT_EQ(name.rfind(dir.Path() + "/ILIST-", 0), 0u) << name;
    EXPECT_EQ(name.size(), dir.Path().size() + std::strlen("/ILIST-") + 8 + 4) << name;
    // Created exclusively and removed from the folder at once.
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
  } else {
    EXPECT_TRUE(s.FileName().empty());
  }
}

struct TLayoutCase {
  TPWPixelFormat Format;
  bool Alpha;
  bool Opaque;
  int64_t Size;
};

TEST_P(Store, BlockLayoutSizesAndRoundTrip) {
  const TLayoutCase cases[] = {
      {pw24RGB, false, false, 320}, {pw24RGB, true, false, 441}, {pw24RGB, true, true, 441},
      {pw8p, false, false, 888},    {pw8p, true, false, 888 + 121}, {pw1g, false, false, 40},
      {pw8g, false, false, 120},    {pw32RGB, false, false, 400},   {pw48RGB, false, false, 600},
  };
  TPWVirtualImageList s("ICACHE", GetParam());
  int64_t pos = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.Format) << " alpha " << c.Alpha);
    auto b = Pattern(10, 10, c.Format, 3, c.Alpha, c.Opaque);
    EXPECT_EQ(TPWVirtualImageList::BlockSize(10, 10, b->BitCount(), c.Format, c.Alpha), c.Size);
    // Half through a mapping, half written straight to the stream.
    TPWVirtualImage* h = (pos / 2) % 2 ? s.AddPWBitmapNoMap(b.get()) : s.AddPWBitmap(b.get());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Size, c.Size);
    EXPECT_EQ(s.GetImageFilePos(h), pos);
    pos += c.Size;
    EXPECT_TRUE(ReadsBack(s, h, b.get()));
  }
  EXPECT_EQ(s.InsPos(), pos);
}

TEST_P(Store, BlockRowsAreStoredBottomRowFirstAndReadInPlace) {
  TPWVirtualImageList s("ICACHE", GetParam());
  auto b = Pattern(5, 3, pw8p, 1, true);
  TPWVirtualImage* h = s.AddPWBitmapNoMap(b.get());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Mapped, nullptr);  // write-through keeps the mapping budget
  EXPECT_EQ(s.ImagesInMemory(), 0);
  TPWBitmapOrigin o = pwboTOPLEFT;
  uint8_t* bits = s.GetImageBits(h, o);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(o, pwboBOTTOMLEFT);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(bits + i * 8, b->GetScanline(2 - i), 5), 0);
  uint8_t* pal = s.GetImagePalette(h);
  EXPECT_EQ(pal, bits + 24);
  EXPECT_EQ(std::memcmp(pal, b->GetPaletteBuffer(), 768), 0);
  o = pwboTOPLEFT;
  uint8_t* alpha = s.GetAlphaBits(h, o);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha, pal + 768 + 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::memcmp(alpha + i * 8, b->AlphaChannel()->GetScanline(2 - i), 5), 0);
  // Formats without palette or alpha have neither.
  auto rgb = Pattern(5, 3, pw24RGB);
  TPWVirtualImage* r = s.AddPWBitmap(rgb.get());
  EXPECT_EQ(s.GetImagePalette(r), nullptr);
  EXPECT_EQ(s.GetAlphaBits(r, o), nullptr);
}

// Written straight to the stream from each storage a bitmap may use: from where its rows lie
// in memory and the platform bitmap, composed first from a file that maps one row at a time.
TEST_P(Store, WriteThroughFromEveryBitmapStorage) {
  TPWVirtualImageList s("ILIST", GetParam());
  for (const TPWLocation where : {pwMemory, pwFile, pwTBitmap}) {
    SCOPED_TRACE(int(where));
    for (const bool alpha : {false, true}) {
      auto b = Pattern(37, 9, pw24RGB, 5, alpha);
      auto expected = Pattern(37, 9, pw24RGB, 5, alpha);
      b->SetMinFileSize(0);  // a file however small
      b->SetLocation(where);
      ASSERT_EQ(b->Location(), where);
      TPWVirtualImage* h = s.AddPWBitmapNoMap(b.get());
      ASSERT_NE(h, nullptr);
      EXPECT_TRUE(ReadsBack(s, h, expected.get()));
    }
  }
}

TEST_P(Store, OpaqueAlphaHasNoAlphaBits) {
  TPWVirtualImageList s("ICACHE", GetParam());
  auto opaque = Pattern(10, 10, pw24RGB, 0, true, true);
  TPWVirtualImage* h = s.AddPWBitmap(opaque.get());
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->HasAlpha);
  TPWBitmapOrigin o;
  EXPECT_EQ(s.GetAlphaBits(h, o), nullptr);
  TPWBitmap back;
  ASSERT_TRUE(s.CopyToPWBitmap(h, &back));
  ASSERT_NE(back.AlphaChannelOpt(), nullptr);
  EXPECT_TRUE(back.AlphaChannelOpt()->Full());
  // Copying an entry without alpha removes the target's alpha channel.
  auto plain = Pattern(10, 10, pw24RGB);
  ASSERT_TRUE(s.CopyToPWBitmap(s.AddPWBitmap(plain.get()), &back));
  EXPECT_EQ(back.AlphaChannelOpt(), nullptr);
}

TEST_P(Store, GrowthStepRule) {
  TPWVirtualImageList s("ILIST", GetParam());
  auto small = Pattern(10, 10, pw24RGB);
  ASSERT_NE(s.AddPWBitmapNoMap(small.get()), nullptr);  // 320 bytes
  // 400 x 300 pw24RGB: 360,000 bytes, above the step: the step becomes it plus the previous block.
  auto big = Pattern(400, 300, pw24RGB, 1);
  TPWVirtualImage* hb = s.AddPWBitmapNoMap(big.get());
  ASSERT_NE(hb, nullptr);
  EXPECT_EQ(s.AllocationBlock(), 360000 + 320);
  EXPECT_EQ(s.StreamSize(), 262144 + 360320);
  EXPECT_EQ(s.InsPos(), 360320);
  // Blocks below the step grow the stream by one step when they do not fit.
  auto mid = Pattern(200, 200, pw24RGB, 2);  // 120,000 bytes
  TPWVirtualImage* hm[3];
  for (auto*& x : hm) {
    x = s.AddPWBitmap(mid.get());
    ASSERT_NE(x, nullptr);
  }
  // 360,320 + 2 x 120,000 still fit in 622,464 bytes; the third block needs one more step.
  EXPECT_EQ(s.AllocationBlock(), 360320);
  EXPECT_EQ(s.StreamSize(), 262144 + 2 * 360320);
  EXPECT_EQ(s.InsPos(), 360320 + 3 * 120000);
  EXPECT_TRUE(ReadsBack(s, hb, big.get()));
  for (auto* x : hm) EXPECT_TRUE(ReadsBack(s, x, mid.get()));
}

// The room kept beyond the last block is given back; the blocks stay readable, a mapped block
// is still written back, and the next add that does not fit grows the stream again by a step.
TEST_P(Store, ReleasingTheUnusedEndKeepsEveryBlock) {
  TPWVirtualImageList s("ILIST", GetParam());
  EXPECT_TRUE(s.ReleaseUnusedEnd());  // empty: keeps its size
  EXPECT_EQ(s.StreamSize(), 262144);
  auto a = Pattern(200, 200, pw24RGB, 1), b = Pattern(100, 100, pw24RGB, 2);  // 120,000 / 30,000
  TPWVirtualImage* ha = s.AddPWBitmapNoMap(a.get());
  TPWVirtualImage* hb = s.AddPWBitmap(b.get());  // mapped
  ASSERT_NE(ha, nullptr);
  ASSERT_NE(hb, nullptr);
  EXPECT_TRUE(s.ReleaseUnusedEnd());
  EXPECT_EQ(s.StreamSize(), 150000);
  EXPECT_EQ(s.InsPos(), 150000);
  if (GetParam()) {
    EXPECT_EQ(OpenFileSize(s.FileName()), 150000);
  }
  EXPECT_TRUE(ReadsBack(s, ha, a.get()));
  EXPECT_TRUE(ReadsBack(s, hb, b.get()));
  TPWVirtualImage* hc = s.AddPWBitmapNoMap(b.get());
  ASSERT_NE(hc, nullptr);
  EXPECT_EQ(s.StreamSize(), 150000 + 262144);
  s.SetMaxImagesInMemory(0);  // every mapping released: the blocks come back from the stream
  EXPECT_TRUE(ReadsBack(s, ha, a.get()));
  EXPECT_TRUE(ReadsBack(s, hb, b.get()));
  EXPECT_TRUE(ReadsBack(s, hc, b.get()));
}

TEST_P(Store, PrepareSpaceForGrowsAtOnce) {
  TPWVirtualImageList s("ILIST", GetParam());
  EXPECT_TRUE(s.PrepareSpaceFor(388, 291, 24, 10));
  EXPECT_EQ(s.StreamSize(), 262144 + 291 * 1164 * 10);
  EXPECT_FALSE(s.PrepareSpaceFor(0, 291, 24, 10));
  EXPECT_FALSE(s.PrepareSpaceFor(1 << 30, 1 << 30, 48, 1 << 30));  // absurd: refused
  EXPECT_EQ(s.StreamSize(), 262144 + 291 * 1164 * 10);
}

TEST_P(Store, FreedRangesAreReusedFirstFit) {
  TPWVirtualImageList s("ILIST", GetParam());
  auto b = Pattern(10, 10, pw24RGB);  // 320 bytes
  auto smaller = Pattern(10, 5, pw24RGB, 1);  // 160 bytes
  auto larger = Pattern(10, 20, pw24RGB, 2);  // 640 bytes
  TPWVirtualImage* h[4];
  for (auto*& x : h) x = s.AddPWBitmapNoMap(b.get());
  s.Delete(h[1]);
  ASSERT_EQ(s.FreeBlocks().size(), 1u);
  TPWVirtualImage* big = s.AddPWBitmapNoMap(larger.get());  // does not fit: appended
  EXPECT_EQ(s.GetImageFilePos(big), 4 * 320);
  TPWVirtualImage* same = s.AddPWBitmapNoMap(b.get());  // takes the freed range
  EXPECT_EQ(s.GetImageFilePos(same), 320);
  EXPECT_TRUE(s.FreeBlocks().empty());
  s.Delete(same);
  TPWVirtualImage* part = s.AddPWBitmapNoMap(smaller.get());  // takes its front
  EXPECT_EQ(s.GetImageFilePos(part), 320);
  ASSERT_EQ(s.FreeBlocks().size(), 1u);
  EXPECT_EQ(s.FreeBlocks()[0].Position, 480);
  EXPECT_EQ(s.FreeBlocks()[0].Size, 160);
  EXPECT_TRUE(ReadsBack(s, h[0], b.get()));
  EXPECT_TRUE(ReadsBack(s, h[2], b.get()));
  EXPECT_TRUE(ReadsBack(s, big, larger.get()));
  EXPECT_TRUE(ReadsBack(s, part, smaller.get()));
}

TEST_P(Store, OnlyListNeighboursCoalesce) {
  // Deleting the first two blocks in order leaves neighbouring records that merge; in the
  // reverse order the records touch but are not neighbours in the list order, so they stay apart.
  struct Case {
    int First, Second;
    int64_t Want;
  } cases[] = {{0, 1, 0}, {1, 0, 3 * 320}};
  for (const auto& c : cases) {
    TPWVirtualImageList s("ILIST", GetParam());
    auto b = Pattern(10, 10, pw24RGB);
    auto two = Pattern(10, 20, pw24RGB, 1);  // 640 bytes
    TPWVirtualImage* h[3];
    for (auto*& x : h) x = s.AddPWBitmapNoMap(b.get());
    s.Delete(h[c.First]);
    s.Delete(h[c.Second]);
    TPWVirtualImage* n = s.AddPWBitmapNoMap(two.get());
    EXPECT_EQ(s.GetImageFilePos(n), c.Want) << c.First << c.Second;
    EXPECT_TRUE(ReadsBack(s, n, two.get()));
    EXPECT_TRUE(ReadsBack(s, h[2], b.get()));
  }
}

TEST_P(Store, DeletingTheLastEntryResetsTheStore) {
  TPWVirtualImageList s("ILIST", GetParam());
  auto b = Pattern(10, 10, pw24RGB);
  auto big = Pattern(400, 300, pw24RGB);
  TPWVirtualImage* h1 = s.AddPWBitmap(b.get());
  TPWVirtualImage* h2 = s.AddPWBitmap(big.get());
  s.Delete(h1);
  EXPECT_EQ(s.FreeBlocks().size(), 1u);
  s.Delete(h2);
  EXPECT_EQ(s.GetImageCount(), 0);
  EXPECT_EQ(s.InsPos(), 0);
  EXPECT_TRUE(s.FreeBlocks().empty());
  EXPECT_EQ(s.ImagesInMemory(), 0);
  EXPECT_EQ(s.AllocationBlock(), 360320);  // the grown step stays
  EXPECT_EQ(s.StreamSize(), 360320);
  TPWVirtualImage* again = s.AddPWBitmap(b.get());
  EXPECT_EQ(s.GetImageFilePos(again), 0);
  EXPECT_TRUE(ReadsBack(s, again, b.get()));
}

TEST_P(Store, MappingBudgetReleasesLeastRecentlyUsedAndKeepsTheData) {
  TPWVirtualImageList s("ICACHE", GetParam());
  ASSERT_EQ(s.MaxImagesInMemory(), 10);
  std::vector<std::unique_ptr<TPWBitmap>> pics;
  std::vector<TPWVirtualImage*> h;
  for (int i = 0; i < 11; ++i) {
    pics.push_back(Pattern(20, 10, pw24RGB, i, i % 2 == 1));
    h.push_back(s.AddPWBitmap(pics.back().get()));  // mapped for writing
    ASSERT_NE(h.back(), nullptr);
  }
  EXPECT_EQ(s.ImagesInMemory(), 11);
  TPWBitmapOrigin o;
  ASSERT_NE(s.GetImageBits(h[1], o), nullptr);  // h[1] becomes the most recently used
  pics.push_back(Pattern(20, 10, pw24RGB, 11));
  h.push_back(s.AddPWBitmap(pics.back().get()));
  EXPECT_EQ(s.ImagesInMemory(), 11);
  EXPECT_EQ(h[0]->Mapped, nullptr);  // released first, written back
  EXPECT_NE(h[1]->Mapped, nullptr);
  EXPECT_NE(h[2]->Mapped, nullptr);
  for (size_t i = 0; i < h.size(); ++i) {
    EXPECT_TRUE(ReadsBack(s, h[i], pics[i].get())) << i;
    EXPECT_LE(s.ImagesInMemory(), 11);
  }
  s.SetMaxImagesInMemory(2);
  for (size_t i = 0; i < h.size(); ++i) ASSERT_NE(s.GetImageBits(h[i], o), nullptr);
  EXPECT_EQ(s.ImagesInMemory(), 3);
  for (size_t i = 0; i < h.size(); ++i) EXPECT_TRUE(ReadsBack(s, h[i], pics[i].get())) << i;
}

TEST_P(Store, LendingCountsUsesAndWritesBackChanges) {
  TPWVirtualImageList s("ILIST", GetParam());
  auto b = Pattern(12, 8, pw24RGB, 4, true);
  TPWVirtualImage* h = s.AddPWBitmapNoMap(b.get());
  TPWBitmap* l1 = s.GetBitmap(h);
  ASSERT_NE(l1, nullptr);
  EXPECT_TRUE(SameImage(l1, b.get()));
  EXPECT_EQ(s.GetBitmap(h), l1);
  EXPECT_TRUE(h->InUse);
  // While lent, queries answer from the lent bitmap.
  l1->GetScanline(0)[0] = 0xAB;
  TPWBitmapOrigin o;
  uint8_t* bits = s.GetImageBits(h, o);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(bits, l1->Memory());
  EXPECT_EQ(o, l1->Origin());
  EXPECT_EQ(s.GetAlphaBits(h, o), l1->AlphaChannelOpt()->Memory());
  TPWBitmap copy;
  ASSERT_TRUE(s.CopyToPWBitmap(h, &copy));
  EXPECT_EQ(copy.GetScanline(0)[0], 0xAB);
  s.ReleaseBitmap(l1, false);
  EXPECT_TRUE(h->InUse);
  TPWBitmap stranger(4, 4, pw24RGB);
  s.ReleaseBitmap(&stranger, true);  // not on loan: ignored
  s.ReleaseBitmapByImage(h, true);   // the last release writes back and frees
  EXPECT_FALSE(h->InUse);
  b->GetScanline(0)[0] = 0xAB;
  EXPECT_TRUE(ReadsBack(s, h, b.get()));
}

TEST_P(Store, WritingAnotherGeometryFreesTheOldBlock) {
  TPWVirtualImageList s("ILIST", GetParam());
  auto a = Pattern(10, 10, pw24RGB);
  auto keep = Pattern(10, 10, pw24RGB, 9);
  TPWVirtualImage* h = s.AddPWBitmapNoMap(a.get());
  TPWVirtualImage* k = s.AddPWBitmapNoMap(keep.get());
  // Same size and bit count, but a palette: the block grows by 768 bytes and must move.
  struct Case {
    std::unique_ptr<TPWBitmap> Bitmap;
    int64_t Size;
  } cases[] = {{Pattern(10, 10, pw8g, 1), 120},
               {Pattern(10, 10, pw8p, 2), 888},
               {Pattern(20, 6, pw24RGB, 3, true), 360 + 1 + 120},
               {Pattern(20, 6, pw24RGB, 4, true), 481}};
  for (auto& c : cases) {
    const int64_t oldPos = h->Position, oldSize = h->Size;
    ASSERT_TRUE(s.CopyFromPWBitmap(h, c.Bitmap.get()));
    EXPECT_EQ(h->Size, c.Size);
    if (oldSize != c.Size) {
      bool listed = false;
      for (const auto& f : s.FreeBlocks())
        listed |= f.Position <= oldPos && oldPos + oldSize <= f.Position + f.Size;
      EXPECT_TRUE(listed) << "old block " << oldPos << "+" << oldSize << " not freed";
    } else {
      EXPECT_EQ(h->Position, oldPos);  // rewritten in place
    }
    EXPECT_TRUE(ReadsBack(s, h, c.Bitmap.get()));
    EXPECT_TRUE(ReadsBack(s, k, keep.get()));
  }
}

TEST_P(Store, IndexesAndIdentifiers) {
  TPWVirtualImageList s("ICACHE", GetParam());
  auto b = Pattern(4, 4, pw24RGB);
  TPWVirtualImage* h0 = s.AddPWBitmap(b.get());
  TPWVirtualImage* h1 = s.AddBlankImage(4, 4, 24, pw24RGB, false, false);
  ASSERT_NE(h1, nullptr);
  EXPECT_EQ(s.GetImageCount(), 2);
  EXPECT_EQ(s.FindImageIndex(h1), 1);
  EXPECT_EQ(s.GetImageFromIndex(0), h0);
  EXPECT_EQ(s.FindImageIndex(nullptr), -1);
  EXPECT_EQ(s.GetImageFilePos(h1), 48);
  EXPECT_EQ(s.GetImageByIdentifier("3/a.jpg"), nullptr);
  s.SetImageIdentifier(h1, "3/a.jpg");
  s.SetImageIdentifier(h0, "3/a.jpg");
  EXPECT_EQ(s.GetImageByIdentifier("3/a.jpg"), h0);  // the first one with that key
  EXPECT_EQ(s.GetImageByIdentifier("4/a.jpg"), nullptr);
  s.SetImageIdentifier(h0, "");
  EXPECT_EQ(s.GetImageByIdentifier("3/a.jpg"), h1);
  EXPECT_EQ(s.GetImageByIdentifier(""), nullptr);
  EXPECT_EQ(s.AddBlankImage(0, 4, 24, pw24RGB, false, true), nullptr);
  // Sizes whose block length overflows 64 bits have no block (the length must not wrap round
  // to a small one that the rows would overrun).
  EXPECT_EQ(TPWVirtualImageList::BlockSize(1 << 30, (1 << 30) + 1, 128, pw24RGB, false), 0);
  EXPECT_EQ(s.AddBlankImage(1 << 30, (1 << 30) + 1, 128, pw24RGB, false, true), nullptr);
  EXPECT_FALSE(s.PrepareSpaceFor(1 << 30, (1 << 30) + 1, 128, 1));
  EXPECT_EQ(s.AddPWBitmap(nullptr), nullptr);
  TPWBitmap empty;
  EXPECT_EQ(s.AddPWBitmapNoMap(&empty), nullptr);
  EXPECT_EQ(s.GetImageCount(), 2);
}

TEST_P(Store, ConcurrentAddsAndReads) {
  TPWVirtualImageList s("ICACHE", GetParam());
  s.SetMaxImagesInMemory(3);
  auto worker = [&s](int Seed) {
    for (int i = 0; i < 40; ++i) {
      auto b = Pattern(16, 9, pw24RGB, Seed * 100 + i);
      TPWVirtualImage* h = i % 2 ? s.AddPWBitmap(b.get()) : s.AddPWBitmapNoMap(b.get());
      ASSERT_NE(h, nullptr);
      EXPECT_TRUE(ReadsBack(s, h, b.get()));
      if (i % 3 == 0) s.Delete(h);
    }
  };
  std::thread t1(worker, 1), t2(worker, 2);
  t1.join();
  t2.join();
  EXPECT_EQ(s.GetImageCount(), 2 * 26);
}

TEST_P(Store, PlatformBitmapsAndTheirRectangles) {
  TPWVirtualImageList s("ICACHE", GetParam());
  TBitmap pb;
  pb.SetPixelFormat(pf24bit);
  pb.SetSize(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 21; ++x) pb.ScanLine(y)[x] = static_cast<uint8_t>(x * 9 + y * 31);
  TPWBitmap want(&pb);
  TPWVirtualImage* h = s.AddBitmap(&pb);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(ReadsBack(s, h, &want));
  // The rectangle (2, 1)-(5, 3), and one reaching past the right and bottom edges.
  struct Case {
    int X, Y, W, H, WantW, WantH;
  } cases[] = {{2, 1, 3, 2, 3, 2}, {5, 3, 10, 10, 2, 2}};
  for (const auto& c : cases) {
    TPWVirtualImage* r = s.AddBitmapRect(&pb, c.X, c.Y, c.W, c.H);
    ASSERT_NE(r, nullptr);
    TPWBitmap back;
    ASSERT_TRUE(s.CopyToPWBitmap(r, &back));
    ASSERT_EQ(back.Width(), c.WantW);
    ASSERT_EQ(back.Height(), c.WantH);
    for (int y = 0; y < c.WantH; ++y)
      EXPECT_EQ(std::memcmp(back.GetScanline(y), want.GetScanline(c.Y + y) + c.X * 3, c.WantW * 3), 0);
  }
  EXPECT_EQ(s.AddBitmapRect(&pb, 7, 0, 3, 3), nullptr);  // nothing inside
}

// ---------------------------------------------------------------- failures

// Makes every block allocation fail while alive.
struct TNoMemory {
  TNoMemory() {
    PWBlockSources.GlobalAlloc = [](size_t) -> void* { return nullptr; };
    PWBlockSources.HeapAlloc = [](size_t) -> void* { return nullptr; };
  }
  ~TNoMemory() { PWResetBlockSources(); }
};

TEST_P(Store, FailedImmediateMappingReservesNothing) {
  TPWVirtualImageList s("ICACHE", GetParam());
  auto a = Pattern(10, 10, pw24RGB, 1);
  auto b = Pattern(10, 10, pw24RGB, 2);
  TPWVirtualImage* ha = s.AddPWBitmapNoMap(a.get());
  TPWVirtualImage* gone = s.AddPWBitmapNoMap(a.get());
  s.Delete(gone);  // a free block at 320
  auto appended = Pattern(30, 30, pw24RGB);
  {
    TNoMemory nomem;
    EXPECT_EQ(s.AddPWBitmap(b.get()), nullptr);
    EXPECT_EQ(s.AddBlankImage(10, 10, 24, pw24RGB, false, true), nullptr);
    EXPECT_EQ(s.AddPWBitmap(appended.get()), nullptr);  // would be appended
    TPWBitmapOrigin o;
    EXPECT_EQ(s.GetBitmap(ha), nullptr);
    EXPECT_EQ(s.GetImageBits(ha, o), nullptr);
    EXPECT_FALSE(s.CopyFromPWBitmap(ha, b.get()));
  }
  EXPECT_FALSE(s.LastError().empty());
  EXPECT_EQ(s.GetImageCount(), 1);
  EXPECT_EQ(s.InsPos(), 640);
  TPWVirtualImage* hb = s.AddPWBitmap(b.get());
  TPWVirtualImage* hc = s.AddPWBitmap(a.get());
  ASSERT_NE(hb, nullptr);
  ASSERT_NE(hc, nullptr);
  EXPECT_EQ(s.GetImageFilePos(hb), 320);
  EXPECT_EQ(s.GetImageFilePos(hc), 640);
  EXPECT_TRUE(ReadsBack(s, ha, a.get()));
  EXPECT_TRUE(ReadsBack(s, hb, b.get()));
  EXPECT_TRUE(ReadsBack(s, hc, a.get()));
}

TEST_F(StoreFailure, TemporaryFolderThatCannotBeWritten) {
  // A folder below a plain file cannot exist, whoever runs the test.
  const std::string file = dir.File("plain");
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  PWGlobalSettings().TempPath = file + "/sub";
  TPWVirtualImageList s("ILIST", true);
  EXPECT_FALSE(s.HasStream());
  EXPECT_NE(s.LastError().find("Unable to create"), std::string::npos) << s.LastError();
  auto b = Pattern(10, 10, pw24RGB);
  EXPECT_EQ(s.AddPWBitmap(b.get()), nullptr);
  EXPECT_EQ(s.AddPWBitmapNoMap(b.get()), nullptr);
  EXPECT_EQ(s.AddBlankImage(10, 10, 24, pw24RGB, false, false), nullptr);
  EXPECT_EQ(s.GetImageCount(), 0);
  EXPECT_FALSE(s.PrepareSpaceFor(10, 10, 24, 5));
  // Once the folder can be used, the next add creates the stream.
  PWGlobalSettings().TempPath = dir.Path();
  TPWVirtualImage* h = s.AddPWBitmapNoMap(b.get());
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(s.HasStream());
  EXPECT_TRUE(ReadsBack(s, h, b.get()));
}

TEST_F(StoreFailure, FullDiskIsReportedAndNothingUnstoredIsHandedOut) {
  TPWVirtualImageList s("ILIST", true);
  ASSERT_TRUE(s.PrepareSpaceFor(100, 100, 24, 20));  // sized now; the disk "fills" at 300,000
  auto b = Pattern(100, 100, pw24RGB);               // 30,000 bytes
  std::vector<TPWVirtualImage*> stored;
  TPWVirtualImage* lost = nullptr;
  {
    pwtest::TFileSizeLimit limit(300000);
    for (int i = 0; i < 10; ++i) stored.push_back(s.AddPWBitmapNoMap(b.get()));
    EXPECT_EQ(s.AddPWBitmapNoMap(b.get()), nullptr);  // the write fails
    EXPECT_NE(s.LastError().find("Unable to write"), std::string::npos) << s.LastError();
    EXPECT_EQ(s.GetImageCount(), 10);
    // A mapped block whose write-back fails loses its content: it is not handed out.
    lost = s.AddPWBitmap(b.get());
    ASSERT_NE(lost, nullptr);
    s.SetMaxImagesInMemory(0);
    TPWBitmapOrigin o;
    ASSERT_NE(s.GetImageBits(stored[0], o), nullptr);  // releases the mapping of `lost`
    EXPECT_EQ(lost->Mapped, nullptr);
    EXPECT_EQ(s.GetImageBits(lost, o), nullptr);
    EXPECT_EQ(s.GetBitmap(lost), nullptr);
    TPWBitmap back;
    EXPECT_FALSE(s.CopyToPWBitmap(lost, &back));
  }
  for (auto* h : stored) {
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(ReadsBack(s, h, b.get()));
  }
  // Writing the entry again stores it.
  ASSERT_TRUE(s.CopyFromPWBitmap(lost, b.get()));
  EXPECT_TRUE(ReadsBack(s, lost, b.get()));
}

TEST_F(StoreFailure, GrowthBeyondTheDiskIsRefused) {
  TPWVirtualImageList s("ILIST", true);
  auto b = Pattern(200, 200, pw24RGB);  // 120,000 bytes: the third one needs a growth
  TPWVirtualImage* h1 = s.AddPWBitmapNoMap(b.get());
  TPWVirtualImage* h2 = s.AddPWBitmap(b.get());
  {
    pwtest::TFileSizeLimit limit(300000);
    EXPECT_EQ(s.AddPWBitmapNoMap(b.get()), nullptr);
    EXPECT_NE(s.LastError().find("Unable to grow"), std::string::npos) << s.LastError();
  }
  EXPECT_EQ(s.StreamSize(), 262144);
  EXPECT_EQ(s.InsPos(), 240000);
  EXPECT_TRUE(ReadsBack(s, h1, b.get()));
  EXPECT_TRUE(ReadsBack(s, h2, b.get()));
  EXPECT_NE(s.AddPWBitmapNoMap(b.get()), nullptr);
}

// ---------------------------------------------------------------- the temporary file's life

// True when process Pid holds an open descriptor on a removed file in Folder.
bool HoldsRemovedFileIn(pid_t Pid, const std::string& Folder) {
  const std::string fdDir = "/proc/" + std::to_string(Pid) + "/fd";
  for (const auto& n : FolderEntries(fdDir)) {
    char target[4096];
    const ssize_t len = readlink((fdDir + "/" + n).c_str(), target, sizeof target - 1);
    if (len <= 0) continue;
    const std::string t(target, static_cast<size_t>(len));
    if (t.rfind(Folder + "/ILIST-", 0) == 0 && t.find("(deleted)") != std::string::npos) return true;
  }
  return false;
}

TEST_F(StoreFile, NothingIsLeftAfterDestructionOrAKill) {
  {
    TPWVirtualImageList s("ILIST", true);
    auto b = Pattern(300, 300, pw24RGB);
    for (int i = 0; i < 5; ++i) ASSERT_NE(s.AddPWBitmapNoMap(b.get()), nullptr);
    EXPECT_TRUE(HoldsRemovedFileIn(getpid(), dir.Path()));
  }
  EXPECT_FALSE(HoldsRemovedFileIn(getpid(), dir.Path()));
  EXPECT_TRUE(FolderEntries(dir.Path()).empty());

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    TPWVirtualImageList s("ILIST", true);
    auto b = Pattern(300, 300, pw24RGB);
    char ok = s.AddPWBitmapNoMap(b.get()) && s.AddPWBitmap(b.get()) ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  EXPECT_EQ(ok, 'y');
  EXPECT_TRUE(HoldsRemovedFileIn(child, dir.Path()));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

}  // namespace
