// pixwell thumbs --files-from and --json: a driver hands the tool a list of paths and reads one
// result per path back, failures with their reasons.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_util.h"
#include "cli/pw_commands.h"
#include "common/pw_image_fixtures.h"

namespace {

// Hides the shared helper of the same name inside this namespace, so the tests below pass
// arguments for CmdThumbs alone and compare its exit status.
int RunCommand(std::vector<std::string> Args, std::string& Out) {
  return pwtest::RunCommand(CmdThumbs, std::move(Args), Out);
}

// Only text closed by a line feed counts as a line: "a\nb" gives just "a". A count of lines
// therefore also proves that the summary ends with a line break. Empty lines are kept.
std::vector<std::string> Lines(const std::string& Out) {
  std::vector<std::string> lines;
  size_t i = 0;
  for (size_t j; (j = Out.find('\n', i)) != std::string::npos; i = j + 1)
    lines.push_back(Out.substr(i, j - i));
  return lines;
}

void WriteText(const std::string& File, const std::string& Text) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // command opens the file.
  std::ofstream(File, std::ios::binary) << Text;
}

// Runs the built tool through the shell, standard input from InputFile.
int RunToolWithInput(const std::string& Args, const std::string& InputFile, std::string& Out) {
  // The shell splits Args into words, while the quotes keep InputFile whole; a path with a single
  // quote in it would end them early.
  const std::string cmd = std::string(PIXWELL_TOOL) + " " + Args + " < '" + InputFile + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  // -1 also stands for a tool ended by a signal, so neither case can pass for an exit status.
  if (!p) return -1;
  char buf[4096];
  size_t n;
  Out.clear();
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) Out.append(buf, n);
  // Output is read to its end first: a child blocked on a full pipe would not exit, and pclose
  // waits for it. The result is a wait status, from which the exit code has to be unpacked.
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Each test starts with two photos of different shape, a .jpg that is no JPEG and a text file. The
// counts below rest on this set, and a further .jpg here would change every folder run.
class CmdThumbsList : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pwtest::WriteBytes(fDir.File("a.jpg"), pwtest::MakeJpeg(64, 48)));
    ASSERT_TRUE(pwtest::WriteBytes(fDir.File("b.jpg"), pwtest::MakeJpeg(30, 60)));
    ASSERT_TRUE(pwtest::WriteBytes(fDir.File("bad.jpg"), pwtest::TBytes(300, 0x41)));
    WriteText(fDir.File("notes.txt"), "text");
  }
  // googletest builds a new fixture object for each test, so each gets its own folder, removed
  // with the object.
  pwtest::TScratchDir fDir;
};

// Every listed path gets a line in list order, shown as given; what is no photo fails with a
// reason instead of vanishing from the results, and empty lines and CRs are not paths.
TEST_F(CmdThumbsList, EveryListedPathGetsALineInOrder) {
  const std::string a = fDir.File("a.jpg"), b = fDir.File("b.jpg");
  const std::string list = fDir.File("list");
  // Six paths: the blank line adds none, the CR is not part of the name, a.jpg is listed twice,
  // and the last path has no line feed after it.
  WriteText(list, b + "\n\n" + a + "\r\n" + fDir.File("gone.jpg") + "\n" + fDir.File("bad.jpg") +
                      "\n" + fDir.File("notes.txt") + "\n" + a);
  std::string out;
  ASSERT_EQ(RunCommand({"-", "32", "32", "--files-from", list}, out), 0);
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 7u) << out;
  // Sizes fit the 32x32 box with the shape kept: 30x60 shrinks by 32/60 to 16x32, and 64x48 by
  // half to 32x24.
  EXPECT_EQ(lines[0], b + "\tok\t16x32");
  EXPECT_EQ(lines[1], a + "\tok\t32x24");
  EXPECT_EQ(lines[2], fDir.File("gone.jpg") + "\tfail\t0x0");
  EXPECT_EQ(lines[3], fDir.File("bad.jpg") + "\tfail\t0x0");
  EXPECT_EQ(lines[4], fDir.File("notes.txt") + "\tfail\t0x0");
  EXPECT_EQ(lines[5], a + "\tok\t32x24");
  // Failed files add no pixels, and the repeated photo counts twice: 16*32 + 2 * 32*24 = 512 +
  // 1536 = 2048.
  EXPECT_EQ(lines[6].rfind("files=6 ok=3 pixels=2048 seconds=", 0), 0u) << lines[6];

  // The folder's own listing is untouched by the option's existence.
  ASSERT_EQ(RunCommand({fDir.Path(), "32", "32"}, out), 0);
  // Three .jpg files and the summary; notes.txt and the list itself are not picked up from a
  // folder, though notes.txt got a line when it was listed by name.
  EXPECT_EQ(Lines(out).size(), 4u) << out;
}

TEST_F(CmdThumbsList, JsonLinesCarryThePathStatusSizeAndReason) {
  const std::string a = fDir.File("a.jpg");
  const std::string list = fDir.File("list");
  WriteText(list, a + "\n" + fDir.File("gone.jpg") + "\n" + fDir.File("bad.jpg") + "\n");
  for (const char* baseline : {"", "--baseline"}) {
    SCOPED_TRACE(baseline);
    std::vector<std::string> args{"-", "32", "32", "--files-from", list, "--json"};
    // An empty string would reach the command as an argument of its own, so it is left out.
    if (*baseline) args.push_back(baseline);
    std::string out;
    ASSERT_EQ(RunCommand(args, out), 0);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "{\"file\": \"" + a +
                            "\", \"status\": \"ok\", \"width\": 32, \"height\": 24, \"reason\": \"\"}");
    EXPECT_EQ(lines[1], "{\"file\": \"" + fDir.File("gone.jpg") +
                            "\", \"status\": \"fail\", \"width\": 0, \"height\": 0, \"reason\": "
                            "\"File not found: " + fDir.File("gone.jpg") + "\"}");
    const std::string failed = "{\"file\": \"" + fDir.File("bad.jpg") +
                               "\", \"status\": \"fail\", \"width\": 0, \"height\": 0, \"reason\": \"";
    // The wording of a decoding failure is left open. Only the text up to the reason is compared.
    EXPECT_EQ(lines[2].rfind(failed, 0), 0u) << lines[2];
    // With an empty reason the line would be exactly two characters longer than the prefix, for
    // the closing quote and brace; anything beyond that is reason text.
    EXPECT_GT(lines[2].size(), failed.size() + 2) << "a failure without its reason";
    EXPECT_EQ(lines[3].rfind("{\"summary\": true, \"files\": 3, \"ok\": 1, \"cached\": 0, "
                             "\"failed\": 2, \"seconds\": ",
                             0),
              0u)
        << lines[3];
    EXPECT_EQ(lines[3].back(), '}');
  }
}

// Names are bytes: quotes, backslashes and control characters are escaped, UTF-8 passes
// through, and a byte that is no UTF-8 becomes the surrogate Python decodes file names to.
TEST_F(CmdThumbsList, JsonEscapesOddNames) {
  struct {
    std::string Name, Json;
  } rows[] = {
      {"q\"uote.jpg", "q\\\"uote.jpg"},
      {"back\\slash.jpg", "back\\\\slash.jpg"},
      {"tab\there.jpg", "tab\\there.jpg"},
      {"bell\x07.jpg", "bell\\u0007.jpg"},
      {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.jpg", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.jpg"},
      {"latin1\xE9.jpg", "latin1\\udce9.jpg"},
      {"cut\xE6\x97.jpg", "cut\\udce6\\udc97.jpg"},
  };
  std::string listText;
  for (const auto& r : rows) {
    ASSERT_TRUE(pwtest::WriteBytes(fDir.File(r.Name), pwtest::MakeJpeg(20, 20)));
    listText += fDir.File(r.Name) + "\n";
  }
  WriteText(fDir.File("list"), listText);
  std::string out;
  ASSERT_EQ(RunCommand({"-", "16", "16", "--files-from", fDir.File("list"), "--json"}, out), 0);
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), std::size(rows) + 1) << out;
  // Results come in list order, so line i belongs to row i. The folder part is compared unescaped,
  // which holds as long as its path has no characters that JSON escapes.
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(lines[i], "{\"file\": \"" + fDir.Path() + "/" + rows[i].Json +
                            "\", \"status\": \"ok\", \"width\": 16, \"height\": 16, \"reason\": \"\"}");
}

TEST_F(CmdThumbsList, StandardInputAndListsThatCannotBeRead) {
  const std::string list = fDir.File("list");
  WriteText(list, fDir.File("a.jpg") + "\n" + fDir.File("b.jpg") + "\n");
  std::string out;
  // Runs as a separate process so that its standard input can be a file; the first "-" stands in
  // the folder's place, the second names standard input as the list.
  ASSERT_EQ(RunToolWithInput("thumbs - 32 32 --files-from - --json", list, out), 0);
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_NE(lines[1].find("\"width\": 16, \"height\": 32"), std::string::npos) << lines[1];

  // A list that is missing or is a folder gives status 1, a failure at run time; an option without
  // its value is a usage error, 2.
  EXPECT_EQ(RunCommand({"-", "32", "32", "--files-from", fDir.File("none")}, out), 1);
  EXPECT_EQ(RunCommand({"-", "32", "32", "--files-from", fDir.Path()}, out), 1);
  EXPECT_EQ(RunCommand({"-", "32", "32", "--files-from"}, out), 2);
  // An empty list is an empty job, not an error.
  WriteText(list, "");
  ASSERT_EQ(RunCommand({"-", "32", "32", "--files-from", list}, out), 0);
  // Matching at position 0 shows that no result line comes before the summary.
  EXPECT_EQ(out.rfind("files=0 ok=0 pixels=0 seconds=", 0), 0u) << out;
}

}  // namespace

namespace {

// XDG_CACHE_HOME pointed at a folder of the test while it lives.
class TCacheHome {
public:
  // The environment belongs to the whole process, so the object must outlive the commands that
  // should see the folder. The old value is copied before setenv, which may invalidate the pointer
  // getenv returned.
  explicit TCacheHome(const std::string& Folder) {
    const char* old = std::getenv("XDG_CACHE_HOME");
    fHad = old != nullptr;
    if (old) fOld = old;
    ::setenv("XDG_CACHE_HOME", Folder.c_str(), 1);
  }
  // Runs also when a failed ASSERT leaves the test early, so later tests see the former setting.
  ~TCacheHome() {
    if (fHad)
      ::setenv("XDG_CACHE_HOME", fOld.c_str(), 1);
    else
      ::unsetenv("XDG_CACHE_HOME");
  }

private:
  // Tells a variable that was unset from one set to an empty value; the two are restored
  // differently.
  bool fHad = false;
  std::string fOld;
};

// The lines without the summary's time.
std::string Stable(const std::string& Out) { return Out.substr(0, Out.rfind("seconds")); }

// --cache: the first run makes ("ok") and records failures, the second finds every thumbnail
// ("cached") and the failure unchanged; the other columns stay the same in text and JSON.
TEST_F(CmdThumbsList, CacheStatusesAcrossRuns) {
  TCacheHome home(fDir.File("xdg"));
  std::string first, second;
  ASSERT_EQ(RunCommand({fDir.Path(), "200", "200", "--cache"}, first), 0);
  // Both photos fit the 200x200 box and are not enlarged, so pixels = 64*48 + 30*60 = 3072 + 1800
  // = 4872.
  EXPECT_EQ(Stable(first), "a.jpg\tok\t64x48\nb.jpg\tok\t30x60\nbad.jpg\tfail\t0x0\n"
                           "files=3 ok=2 cached=0 pixels=4872 ");
  ASSERT_EQ(RunCommand({fDir.Path(), "200", "200", "--cache"}, second), 0);
  // Cached thumbnails leave the ok count but still add their pixels. The failure keeps its status.
  EXPECT_EQ(Stable(second), "a.jpg\tcached\t64x48\nb.jpg\tcached\t30x60\nbad.jpg\tfail\t0x0\n"
                            "files=3 ok=0 cached=2 pixels=4872 ");
  // The box size picks the folder: 200 goes to large here, while 100 goes to normal in the shared
  // cache test.
  EXPECT_TRUE(std::filesystem::is_directory(fDir.File("xdg/thumbnails/large")));
  EXPECT_TRUE(std::filesystem::is_directory(fDir.File("xdg/thumbnails/fail")));

  std::string json;
  ASSERT_EQ(RunCommand({fDir.Path(), "200", "200", "--cache", "--json"}, json), 0);
  const std::vector<std::string> lines = Lines(json);
  ASSERT_EQ(lines.size(), 4u) << json;
  EXPECT_EQ(lines[0], "{\"file\": \"" + fDir.File("a.jpg") +
                          "\", \"status\": \"cached\", \"width\": 64, \"height\": 48, \"reason\": \"\"}");
  EXPECT_NE(lines[2].find("\"status\": \"fail\""), std::string::npos);
  // The reason now comes from the recorded failure, which tells this run from one that tried the
  // file again.
  EXPECT_NE(lines[2].find("Failed before and unchanged since"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3].rfind("{\"summary\": true, \"files\": 3, \"ok\": 0, \"cached\": 2, \"failed\": 1,", 0), 0u)
      << lines[3];

  // Without the option the job is what it always was.
  std::string plain;
  ASSERT_EQ(RunCommand({fDir.Path(), "200", "200"}, plain), 0);
  // The cached= field appears only with a cache option, and photos already in the cache are
  // reported as made again.
  EXPECT_EQ(Stable(plain), "a.jpg\tok\t64x48\nb.jpg\tok\t30x60\nbad.jpg\tfail\t0x0\n"
                           "files=3 ok=2 pixels=4872 ");
}

TEST_F(CmdThumbsList, SharedCacheWritesBesideThePhotos) {
  // Set although the cache is shared, so that the check for an untouched personal cache looks in a
  // folder of this test.
  TCacheHome home(fDir.File("xdg"));
  std::string out;
  ASSERT_EQ(RunCommand({fDir.Path(), "100", "100", "--shared-cache"}, out), 0);
  EXPECT_NE(out.find("a.jpg\tok\t64x48\n"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::is_directory(fDir.File(".sh_thumbnails/normal")));
  EXPECT_FALSE(std::filesystem::exists(fDir.File("xdg/thumbnails")));
  ASSERT_EQ(RunCommand({fDir.Path(), "100", "100", "--shared-cache"}, out), 0);
  EXPECT_NE(out.find("a.jpg\tcached\t64x48\n"), std::string::npos) << out;
  // The personal cache reads the shared repository too.
  ASSERT_EQ(RunCommand({fDir.Path(), "100", "100", "--cache"}, out), 0);
  // The personal cache was not there after the first shared run, so this hit shows the thumbnail
  // beside the photos being used.
  EXPECT_NE(out.find("a.jpg\tcached\t64x48\n"), std::string::npos) << out;

  for (std::vector<std::string> bad : {std::vector<std::string>{"--cache", "--shared-cache"},
                                       {"--baseline", "--cache"}}) {
    // The folder and box go in front, which makes bad[3] the first option and a usable label for
    // the failing case.
    bad.insert(bad.begin(), {fDir.Path(), "32", "32"});
    EXPECT_EQ(RunCommand(bad, out), 2) << bad[3];
  }
}

}  // namespace
