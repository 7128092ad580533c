// pixwell thumbs --jobs prints what one job prints; pixwell samples --link fills a folder with
// hard links to a few written samples.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_util.h"
#include "cli/pw_commands.h"
#include "cli/pw_samplewriter.h"
#include "common/pw_image_fixtures.h"
#include "common/pw_jpeg_fixtures.h"
#include "platform/pw_threadpool.h"

namespace {

using pwtest::RunCommand;

// The output without the time at the end of the summary line.
std::string WithoutSeconds(const std::string& Out) { return Out.substr(0, Out.rfind(" seconds=")); }

}  // namespace

TEST(CmdThumbsJobs, SameLinesInTheSameOrderForEveryJobCount) {
  pwtest::TScratchDir dir;
  // The sizes run from 40 x 90 to 127 x 61, so the files differ in proportions and in decoding
  // work.
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(pwtest::WriteBytes(dir.File("p" + std::to_string(i) + ".jpg"),
                                   pwtest::MakeJpeg(40 + i * 3, 90 - i)));
  // Replaces one good picture with bytes that are no JPEG, so the total stays at 30 files with 29
  // of them good.
  ASSERT_TRUE(pwtest::WriteBytes(dir.File("p5.jpg"), pwtest::TBytes(300, 0x41)));
  // A folder with a picture's extension must not be counted.
  std::filesystem::create_directory(dir.File("d.jpg"));
  std::string one;
  ASSERT_EQ(RunCommand(CmdThumbs, {dir.Path(), "32", "32", "--jobs", "1"}, one), 0);
  EXPECT_NE(one.find("p5.jpg\tfail\t0x0\n"), std::string::npos) << one;
  EXPECT_NE(one.find("files=30 ok=29 "), std::string::npos) << one;
  // 64 jobs are more than there are files, so some have nothing to do.
  for (const char* jobs : {"2", "8", "64"}) {
    std::string out;
    ASSERT_EQ(RunCommand(CmdThumbs, {dir.Path(), "32", "32", "--jobs", jobs}, out), 0);
    EXPECT_EQ(WithoutSeconds(out), WithoutSeconds(one)) << jobs;
  }
  std::string byDefault;
  ASSERT_EQ(RunCommand(CmdThumbs, {dir.Path(), "32", "32"}, byDefault), 0);
  EXPECT_EQ(WithoutSeconds(byDefault), WithoutSeconds(one));

  std::string out;
  for (std::vector<std::string> bad : {std::vector<std::string>{"--jobs"},
                                       {"--jobs", "0"},
                                       {"--jobs", "x"},
                                       {"--jobs", "-2"},
                                       {"--fast"}}) {
    // The required arguments go in front, which puts the tested option at index 3, used in the
    // failure message.
    bad.insert(bad.begin(), {dir.Path(), "32", "32"});
    EXPECT_EQ(RunCommand(CmdThumbs, bad, out), 2) << bad[3];
  }
}

// More jobs than the shared pool has threads run as many as it has: standard error says so and
// why, standard output is the same as for one job. A count the pool can run says nothing.
TEST(CmdThumbsJobs, AboveThePoolSizeIsToldOnStandardError) {
  pwtest::TScratchDir dir;
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(pwtest::WriteBytes(dir.File("p" + std::to_string(i) + ".jpg"), pwtest::MakeJpeg(40, 30)));
  std::string one;
  ASSERT_EQ(RunCommand(CmdThumbs, {dir.Path(), "16", "16", "--jobs", "1"}, one), 0);
  const int pool = TPWThreadPool::Global().ThreadCount();
  for (const int jobs : {pool, pool + 1, 4096}) {
    SCOPED_TRACE(jobs);
    std::string out;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(RunCommand(CmdThumbs, {dir.Path(), "16", "16", "--jobs", std::to_string(jobs)}, out), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(WithoutSeconds(out), WithoutSeconds(one));
    const std::string p = std::to_string(pool);
    EXPECT_EQ(err, jobs <= pool ? std::string()
                                : "pixwell thumbs: --jobs " + std::to_string(jobs) + " runs " + p +
                                      " at once: the thread pool has " + p +
                                      " threads (one per processor the process may use)\n");
  }
}

TEST(CmdSamplesLink, FewWrittenTheRestHardLinks) {
  pwtest::TScratchDir dir;
  const std::string folder = dir.Path();
  // Starts at -1 so that the 0 checked below must have been written by the call.
  int copied = -1;
  // Seven names share two written pictures in turn: odd numbers link to the first, even numbers to
  // the second.
  ASSERT_TRUE(FillSampleFolder(folder, 7, 2, &copied));
  EXPECT_EQ(copied, 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path());
  EXPECT_EQ(names.size(), 7u);
  // Returns the inode with its link count. Two names with an equal pair are the same file on disk.
  const auto inode = [&](const char* Name) {
    struct stat st {};
    EXPECT_EQ(stat((folder + "/" + Name).c_str(), &st), 0) << Name;
    return std::make_pair(st.st_ino, st.st_nlink);
  };
  EXPECT_EQ(inode("IMG_0001.jpg"), inode("IMG_0007.jpg"));
  EXPECT_EQ(inode("IMG_0002.jpg"), inode("IMG_0006.jpg"));
  EXPECT_NE(inode("IMG_0001.jpg"), inode("IMG_0002.jpg"));
  EXPECT_EQ(inode("IMG_0001.jpg").second, 4u);  // names 1, 3, 5, 7
  // Again over the same folder: names are replaced, not doubled.
  ASSERT_TRUE(FillSampleFolder(folder, 7, 2));
  // A count still at 4 shows that the old links were removed first.
  EXPECT_EQ(inode("IMG_0001.jpg").second, 4u);

  std::string out;
  ASSERT_EQ(RunCommand(CmdSamples, {dir.File("few"), "2", "--link"}, out), 0);
  // Two names for two distinct pictures leave nothing to link.
  EXPECT_EQ(out, "samples=2 distinct=2 linked=0 copied=0 folder=" + dir.File("few") + "\n");
  EXPECT_EQ(RunCommand(CmdSamples, {folder, "45", "--copy"}, out), 2);
  EXPECT_EQ(RunCommand(CmdSamples, {folder, "20000"}, out), 2);  // that many only with --link
}
