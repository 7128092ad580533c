#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/pw_helpers.h"
#include "platform/pw_graphics.h"
#include "platform/pw_system.h"

namespace {

// Fonts need the application object; create it once, on the main thread, before any test.
class GuiEnvironment : public ::testing::Environment {
public:
  void SetUp() override { PWEnsureGuiApplication(); }
};
// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object; the pointer exists only to give the call a place at
// namespace scope.
const auto* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

class TempFolder {
public:
  TempFolder() {
    std::string tmpl = GetTempFolder() + "pwhelpers-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // The trailing slash lets callers append a name or a mask directly.
    fPath = tmpl + "/";
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(fPath, ec);
  }
  const std::string& Path() const { return fPath; }
  void File(const std::string& name) const { std::ofstream(fPath + name) << "x"; }
  void Folder(const std::string& name) const { std::filesystem::create_directory(fPath + name); }

private:
  std::string fPath;
};

// Sorts by bytes, so a comparison with a literal list does not depend on listing order: "." comes
// before "B", "B" before "a", and "Ü" after ASCII.
std::vector<std::string> Sorted(const TStringList& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(ListImageFiles, KeepsKnownNamesIncludingHiddenAndFolders) {
  TempFolder dir;
  for (const char* f : {"a.jpg", "B.JPG", ".d.jpg", "x.png", "Überfahrt-日本.jpg", "e.jpg.txt"})
    dir.File(f);
  dir.Folder("c.jpg");
  TStringList list;
  list.Add("kept");
  const std::string p = dir.Path();
  // Five are a.jpg, B.JPG, .d.jpg, the non-ASCII name and the folder c.jpg. The result counts only
  // what was added, so with "kept" the list holds six.
  EXPECT_EQ(ListImageFiles(p + "*.jpg", list), 5);
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list[0], "kept");  // appended, not replaced
  list.Delete(0);
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{p + ".d.jpg", p + "B.JPG", p + "a.jpg",
                                                    p + "c.jpg", p + "Überfahrt-日本.jpg"}));
  TStringList all;
  EXPECT_EQ(ListImageFiles(p + "*", all), 6);  // x.png too; e.jpg.txt is not an image
  TStringList none;
  EXPECT_EQ(ListImageFiles(p + "missing/*.jpg", none), 0);
  EXPECT_EQ(none.Count(), 0);
}

// A folder that cannot be listed gives no names, as an empty one does, but says why; a folder
// read to its end says nothing. Root reads any folder, so the permission row is left out there.
TEST(ListImageFiles, AFolderThatCannotBeListedTellsTheSystemsReason) {
  TempFolder dir;
  dir.File("plain.jpg");
  dir.Folder("empty");
  dir.Folder("locked");
  std::filesystem::permissions(dir.Path() + "locked", std::filesystem::perms::none);
  const struct {
    std::string Folder;
    std::string Reason;
  } cases[] = {
      {dir.Path() + "empty/", ""},
      {dir.Path() + "gone/", std::strerror(ENOENT)},
      {dir.Path() + "plain.jpg/", std::strerror(ENOTDIR)},
      {dir.Path() + "locked/", std::strerror(EACCES)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    if (c.Reason == std::strerror(EACCES) && geteuid() == 0) continue;
    std::string reason = "stale";
    TStringList list;
    EXPECT_EQ(ListImageFiles(c.Folder + "*.jpg", list, &reason), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(reason, c.Reason);
    std::vector<std::string> names;
    EXPECT_EQ(ListImageFileNames(c.Folder + "*.jpg", names, &reason), 0);
    EXPECT_EQ(reason, c.Reason);
  }
  std::string reason = "stale";
  TStringList one;
  EXPECT_EQ(ListImageFiles(dir.Path() + "*.jpg", one, &reason), 1);
  EXPECT_EQ(reason, "");
  std::filesystem::permissions(dir.Path() + "locked", std::filesystem::perms::owner_all);
}

// The workers load in list order: by name upper-cased, code point by code point, whatever order
// the directory keeps (digits, dots and underscores against letters, equal names in two cases,
// accents and other scripts after ASCII, a sub-folder and a dot name among the files).
TEST(ListImageFiles, ListsInNameOrderIgnoringCase) {
  TempFolder dir;
  // "_x.jpg" after "Z.jpg" but before the accented names fits upper-casing: "_" lies between "Z"
  // and "a" in ASCII. "10" precedes "9" because digits compare as characters, not as numbers.
  // A.jpg and a.jpg must be able to exist side by side, so the temporary folder needs a
  // case-sensitive file system.
  const std::vector<std::string> order = {
      ".hidden.jpg", "10.jpg",       "9.jpg",   "A.jpg", "a.jpg",     "IMG_0001.jpg", "img_0002.JPG",
      "IMG_0010.jpg", "sub.jpg",     "Z.jpg",   "_x.jpg", "äpfel.jpg", "é2.jpg",       "日本.jpg"};
  // Created in reverse, so creation order cannot pass for the expected order.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (*it == "sub.jpg") dir.Folder(*it);
    else dir.File(*it);
  }
  TStringList list;
  // Must stop the test on a mismatch, because the loop below indexes order by the list's count.
  ASSERT_EQ(ListImageFiles(dir.Path() + "*.jpg", list), static_cast<int>(order.size()));
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i], dir.Path() + order[i]) << i;
}

TEST(ThousandSeparators, InsertedFromTheRight) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},          {"1", "1"},           {"123", "123"},
               {"1234", "1,234"}, {"123456", "123,456"}, {"1234567", "1,234,567"}};
  for (const Case& c : cases) EXPECT_EQ(InsertThousandSeparators(c.in, ","), c.out) << c.in;
  EXPECT_EQ(InsertThousandSeparators("1234567", "\u00A0"), "1\u00A0234\u00A0567");
  // Positions count characters: digits of other scripts take several bytes each.
  EXPECT_EQ(InsertThousandSeparators("\u0661\u0662\u0663\u0664", ","),
            "\u0661,\u0662\u0663\u0664");
  const std::string sep = ThousandSeparatorText();  // the locale's
  EXPECT_EQ(IntToStrWithSeparators(2147483647), "2" + sep + "147" + sep + "483" + sep + "647");
  EXPECT_EQ(IntToStrWithSeparators(0), "0");
  EXPECT_EQ(AddThousandSeparators("1000"), "1" + sep + "000");
}

// The cases form a chain: "/Photos/2024/" becomes "/.../2024/", then "/.../", "/" and finally "".
// An existing mark is absorbed together with the next folder, while ".cache" counts as an ordinary
// folder despite its dot.
TEST(CutFirstFolder, DropsOneFolderAndMarksTheCut) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"/", ""},
      {"/Photos/2024/", "/.../2024/"},
      {"/.../2024/", "/.../"},
      {"/.../", "/"},  // rooted stays rooted; "/" itself empties next
      {"Photos/2024/", ".../2024/"},
      {".../2024/", ".../"},
      {".../", ""},
      {"/home/.cache/x/", "/.../.cache/x/"},
      {"/.../.cache/x/", "/.../x/"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    CutFirstFolder(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

class TextFit : public ::testing::Test {
protected:
  TCanvas canvas;  // measures only
  int W(const std::string& s) { return canvas.TextWidth(s); }
};

TEST_F(TextFit, CanvasMeasuresWithARealFont) {
  ASSERT_GT(W("MMMM"), W("M"));
  ASSERT_GT(canvas.AverageCharWidth(), 0);
}

TEST_F(TextFit, ShortenPathStepsUntilItFits) {
  const std::string path = "/Photos/2024/Trip/pic.jpg";
  // Each limit is the exact width of the expected step, so an equal width counts as fitting and
  // every earlier step must be wider. After "/.../pic.jpg" only the slash goes, whereas
  // CutFirstFolder turns "/.../" into "/".
  const std::vector<std::string> steps = {path, "/.../2024/Trip/pic.jpg", "/.../Trip/pic.jpg",
                                          "/.../pic.jpg", ".../pic.jpg", "pic.jpg"};
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(ShortenPath(path, &canvas, W(steps[i])), steps[i]) << i;
  // The name alone is never cut, even when too wide.
  EXPECT_EQ(ShortenPath(path, &canvas, 1), "pic.jpg");
  EXPECT_EQ(ShortenPath("pic.jpg", &canvas, 1), "pic.jpg");
  EXPECT_EQ(ShortenPath("", &canvas, 0), "");
  EXPECT_EQ(ShortenPath("/", &canvas, W("/")), "/");
  EXPECT_EQ(FitTextToWidth(true, path, &canvas, W(steps[2])), steps[2]);
}

TEST_F(TextFit, PlainTextIsCutAtCodePointsWithAnEllipsis) {
  const std::string text = "Überfahrt-日本-Überfahrt-日本-Überfahrt.jpg";
  EXPECT_EQ(FitTextToWidth(false, text, &canvas, W(text)), text);  // fits: unchanged
  EXPECT_EQ(FitTextToWidth(false, "", &canvas, 0), "");
  const int cw = canvas.AverageCharWidth();
  EXPECT_EQ(FitTextToWidth(false, text, &canvas, 3 * cw), ".");
  // Starts one pixel above the limit that yields a single ".", since from there on the full
  // ellipsis is expected.
  for (int width = 3 * cw + 1; width < W(text); width += 3) {
    const std::string r = FitTextToWidth(false, text, &canvas, width);
    // Guards the subtraction below, which would wrap around for a shorter result.
    ASSERT_GE(r.size(), 3u);
    ASSERT_EQ(r.substr(r.size() - 3), "...");
    const std::string kept = r.substr(0, r.size() - 3);
    // A prefix of whole characters that fits, and the longest one when grown.
    ASSERT_EQ(text.compare(0, kept.size(), kept), 0) << width;
    // Cutting the text to the same number of characters must give the same bytes, which fails if a
    // multi-byte character was split.
    ASSERT_EQ(Utf8Left(text, Utf8Length(kept)), kept) << width;
    ASSERT_LE(W(r), width) << r;
  }
}

TEST_F(TextFit, FailureGivesAnEmptyText) {
  EXPECT_EQ(FitTextToWidth(false, "some text", nullptr, 10), "");
  EXPECT_EQ(FitTextToWidth(true, "/a/b.jpg", nullptr, 10), "");
}

TEST(SelectFolder, ChangesFolderOnlyWhenConfirmed) {
  TempFolder dir;
  std::string seenCaption, seenInitial;
  bool answer = false;
  // The hook receives the initial folder in its in-out argument and returns whether the choice was
  // confirmed.
  SetSelectFolderHook([&](const std::string& caption, std::string& folder) {
    seenCaption = caption;
    seenInitial = folder;
    if (answer) folder = "/chosen";
    return answer;
  });
  std::string folder = "/before";
  SelectFolder(dir.Path(), folder);
  EXPECT_EQ(folder, "/before");
  EXPECT_EQ(seenCaption, "Select Folder");
  EXPECT_EQ(seenInitial, dir.Path());
  answer = true;
  SelectFolder(dir.Path() + "missing", folder);
  EXPECT_EQ(seenInitial, "");  // an initial folder that does not exist is dropped
  EXPECT_EQ(folder, "/chosen");
  // The hook refers to this test's locals, so it must be removed before they go out of scope.
  SetSelectFolderHook(nullptr);
}
