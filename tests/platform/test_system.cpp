/*
 * Exercises the platform layer's file queries, path and mask handling, UTF-8 cutting, machine
 * facts, folder dialog hook and lock. The file-system tests build real entries in a TempFolder of
 * their own and compare what the functions report; the mask and processor rules are checked from
 * tables of inputs and expected results. Two tests change state that outlives a call, the thread's
 * CPU affinity and the folder dialog hook, and put it back so that later tests start from the
 * usual state.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sched.h>

#include "platform/pw_system.h"
#include "temp_folder.h"

namespace {

// Sorting makes a comparison independent of the listing order. It goes by bytes, so expected lists
// must be written that way: "." (0x2E), "B" (0x42), "a" (0x61), then "Ü" (first byte 0xC3).
std::vector<std::string> Names(const std::vector<TSearchRec>& recs) {
  std::vector<std::string> out;
  for (const auto& r : recs) out.push_back(r.Name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(Files, ExistenceTestsFollowLinks) {
  TempFolder dir;
  const std::string file = dir.File("a.txt");
  const std::string sub = dir.Folder("sub");
  ASSERT_EQ(symlink(file.c_str(), (dir.Path() + "link").c_str()), 0);
  // symlink() does not need its target to exist, so this succeeds and leaves a link that leads
  // nowhere.
  ASSERT_EQ(symlink((dir.Path() + "gone").c_str(), (dir.Path() + "dangling").c_str()), 0);
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FileExists(sub));
  EXPECT_TRUE(FileExistsStrict(file));
  EXPECT_FALSE(FileExistsStrict(sub));
  EXPECT_TRUE(FileExistsStrict(dir.Path() + "link"));
  EXPECT_FALSE(FileExists(dir.Path() + "dangling"));
  EXPECT_TRUE(DirectoryExists(sub));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(FileExists(""));
  EXPECT_EQ(FileSizeOf(file), 1);
  EXPECT_EQ(FileSizeOf(dir.Path() + "gone"), -1);
  // Deletion comes last because the checks above, including the one through "link", need the file.
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
}

// Pipes and devices are no files: a pipe called like a picture would block whoever opens it.
TEST(Files, StrictTestAcceptsRegularFilesOnly) {
  TempFolder dir;
  const std::string fifo = dir.Path() + "z.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The link leads to a character device, so a strict test that accepted every link, or anything
  // that exists, would fail here.
  ASSERT_EQ(symlink("/dev/zero", (dir.Path() + "zero.jpg").c_str()), 0);
  EXPECT_FALSE(FileExistsStrict(fifo));
  EXPECT_FALSE(FileExistsStrict(dir.Path() + "zero.jpg"));
  EXPECT_TRUE(FileExists(fifo));
}

TEST(Files, PathParts) {
  EXPECT_EQ(ExtractFilePath("/a/b/c.jpg"), "/a/b/");
  EXPECT_EQ(ExtractFilePath("c.jpg"), "");
  EXPECT_EQ(ExtractFileName("/a/b/c.jpg"), "c.jpg");
  EXPECT_EQ(ExtractFileExt("/a/b/c.tar.JPG"), ".JPG");
  // A dot in a folder name starts no extension, while a leading dot in the file name does, as the
  // next check shows.
  EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
  EXPECT_EQ(ExtractFileExt("/a/.hidden"), ".hidden");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
}

TEST(Files, MaskMatchingIsCaseInsensitiveOnCodePoints) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"IMG_0001.JPG", "*.jpg", true},   {"a.jpg", "*.JPG", true},
      {"a.jpeg", "*.jpg", false},        {"a.jpg.txt", "*.jpg", false},
      {"ÜBER.jpg", "über*", true},       {"日本.jpg", "??.jpg", true},
      {"日本.jpg", "?.jpg", false},      {"noext", "*.*", true},
      {"abc", "a*b*c", true},            {"abd", "a*b*c", false},
      {"", "*", true},                   {"x", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(Files, FindFilesFiltersByAttributes) {
  TempFolder dir;
  dir.File("a.jpg");
  dir.File("B.JPG");
  dir.File(".d.jpg");
  dir.File("x.png");
  dir.File("Überfahrt-日本.jpg");
  dir.Folder("c.jpg");
  const std::string p = dir.Path();
  // With no attribute flags the dot file and the folder "c.jpg" are left out, although both fit
  // the mask.
  EXPECT_EQ(Names(FindFiles(p, "*.jpg", 0)),
            (std::vector<std::string>{"B.JPG", "a.jpg", "Überfahrt-日本.jpg"}));
  EXPECT_EQ(Names(FindFiles(p, "*.jpg", faHidden | faDirectory)),
            (std::vector<std::string>{".d.jpg", "B.JPG", "a.jpg", "c.jpg", "Überfahrt-日本.jpg"}));
  // faDirectory adds folders to the plain files instead of selecting folders alone; ".d.jpg" still
  // needs faHidden.
  EXPECT_EQ(Names(FindFiles(p, "*.jpg", faDirectory)),
            (std::vector<std::string>{"B.JPG", "a.jpg", "c.jpg", "Überfahrt-日本.jpg"}));
  for (const TSearchRec& r : FindFiles(p, "c.jpg", faDirectory)) {
    EXPECT_TRUE(r.Attr & faDirectory);
  }
  EXPECT_TRUE(FindFiles(p + "missing/", "*", faAnyFile).empty());
}

// A folder of camera files lists in name order whatever order the directory keeps them in.
TEST(Files, FindFilesListsByNameIgnoringCase) {
  TempFolder dir;
  for (const char* n : {"_x.jpg", "IMG_0010.jpg", "Z.jpg", "img_0002.JPG", "IMG_0001.jpg", "é.jpg"})
    dir.File(n);
  std::vector<std::string> listed;
  // The names are collected unsorted, since Names() would hide the order under test. "Z" before
  // "_" shows that case is folded upwards: "Z" is 0x5A and "_" 0x5F, whereas a folded "z" (0x7A)
  // would come after it.
  for (const TSearchRec& r : FindFiles(dir.Path(), "*.jpg", 0)) listed.push_back(r.Name);
  EXPECT_EQ(listed, (std::vector<std::string>{"IMG_0001.jpg", "img_0002.JPG", "IMG_0010.jpg",
                                               "Z.jpg", "_x.jpg", "é.jpg"}));
}

TEST(Utf8, CutsNeverSplitACharacter) {
  const std::string s = "Über-日本";  // 7 code points
  EXPECT_EQ(Utf8Length(s), 7u);
  EXPECT_EQ(Utf8Left(s, 1), "Ü");
  EXPECT_EQ(Utf8Left(s, 6), "Über-日");
  EXPECT_EQ(Utf8Left(s, 99), s);
  EXPECT_EQ(Utf8Right(s, 2), "日本");
  // The start counts from zero: "Ü" is 0, "-" is 4 and "日" is 5.
  EXPECT_EQ(Utf8Mid(s, 4, 2), "-日");
  EXPECT_EQ(Utf8Lower("ÜBER-ÉTÉ"), "über-été");
  EXPECT_EQ(Utf8Upper("über"), "ÜBER");
  // Malformed bytes survive a round trip through the case mapping.
  const std::string bad = "a\xC3";
  // U+00C3 lowers to U+00E3, which takes two bytes in UTF-8, so the two input bytes become three.
  EXPECT_EQ(Utf8Lower(bad).size(), bad.size() + 1);  // the stray byte reads as U+00C3
  EXPECT_EQ(Utf8Length(bad), 2u);
}

TEST(System, MachineFacts) {
  EXPECT_GT(TotalPhysicalMemory(), 0u);
  EXPECT_GE(ProcessorCount(), 1);
  // Zero is an accepted answer for the core count, so callers must not divide by it unchecked.
  EXPECT_GE(PhysicalCoreCount(), 0);
  EXPECT_LE(PhysicalCoreCount(), ProcessorCount());
  const std::string tmp = GetTempFolder();
  EXPECT_EQ(tmp.back(), '/');
  EXPECT_TRUE(DirectoryExists(tmp));
  if (!PlatformHasGuiApplication()) {
    EXPECT_EQ(ThousandSeparator(), ',');  // the C locale: nothing has called setlocale
    EXPECT_EQ(ThousandSeparatorText(), ",");
  }
  void* g = GlobalAllocZeroed(100);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(g) % 64, 0u);
  EXPECT_EQ(static_cast<unsigned char*>(g)[99], 0);
  GlobalFreeBlock(g);
  // Rounding this size up to a multiple of 64 would wrap around to zero; the request must give
  // null, not a tiny block.
  EXPECT_EQ(GlobalAllocZeroed(SIZE_MAX), nullptr);
}

// Zero for the affinity or the quota means no limit from that source. The result is the smallest
// known limit, with a fractional quota rounded up: 1.5 becomes 2, and 0.2 becomes 1 even with 8
// processors allowed.
TEST(System, UsableProcessorsFollowAffinityAndQuota) {
  struct Row {
    int Online, Affinity;
    double Quota;
    int Expected;
  } rows[] = {
      {16, 0, 0, 16},   // nothing known beyond the online count
      {16, 16, 0, 16},  // every processor allowed
      {16, 2, 0, 2},    // taskset -c 0,1
      {16, 0, 2.0, 2},  // a container given 2 CPUs
      {16, 0, 1.5, 2},  // a part-time second processor still keeps a thread busy
      {16, 4, 2.0, 2},  // the tighter of the two
      {16, 8, 0.2, 1},  // never below one
      {0, 0, 0, 1},     // the system cannot tell
  };
  for (const Row& r : rows)
    EXPECT_EQ(UsableProcessorCount(r.Online, r.Affinity, r.Quota), r.Expected)
        << r.Online << " online, " << r.Affinity << " allowed, quota " << r.Quota;
}

TEST(System, ProcessorCountFollowsTheAffinityOfTheCaller) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  // With fewer than three, the restored count could not be told from the limited count of two.
  if (CPU_COUNT(&saved) < 3) GTEST_SKIP() << "needs at least three allowed processors";
  cpu_set_t two;
  CPU_ZERO(&two);
  // The two processors are taken from the saved mask, because numbers 0 and 1 may not be allowed
  // to this process.
  for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; ++cpu)
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &two);
      ++n;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  // Both counts are read while the narrow mask holds and judged after it is restored, so a wrong
  // count cannot leave the thread limited.
  const int limited = ProcessorCount();
  const int cores = PhysicalCoreCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(limited, 2);
  EXPECT_LE(cores, 2);
  // The larger count after the restore shows that ProcessorCount() does not keep its earlier
  // answer.
  EXPECT_GT(ProcessorCount(), 2);
}

TEST(System, FolderDialogHookAnswersInsteadOfTheDialog) {
  std::string seenCaption;
  SetSelectFolderHook([&](const std::string& caption, std::string& folder) {
    seenCaption = caption;
    folder = "/picked";
    return true;
  });
  std::string folder = "/start";
  EXPECT_TRUE(BrowseForFolder("Pick", folder));
  EXPECT_EQ(folder, "/picked");
  EXPECT_EQ(seenCaption, "Pick");
  // The hook refers to the local seenCaption, so it must be removed before this test returns.
  SetSelectFolderHook(nullptr);
  // Without an application the real dialog cannot appear and nothing changes.
  if (!PlatformHasGuiApplication()) {
    folder = "/start";
    EXPECT_FALSE(BrowseForFolder("Pick", folder));
    EXPECT_EQ(folder, "/start");
  }
}

TEST(System, CriticalSectionIsReentrant) {
  TCriticalSection cs;
  cs.Enter();
  // The same thread already holds the lock, so a non-recursive one would refuse here. Each
  // successful entry needs its own Leave(), hence two below.
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
  cs.Leave();
}
