// Text and file helpers of the demo and the command-line tool.
#include "text/pw_helpers.h"

#include <map>

#include "io/pw_registry.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_system.h"

namespace {

const char* const kCutMark = ".../";

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

int Width(TCanvas* Canvas, const std::string& s) { return Canvas->TextWidth(s); }

}  // namespace

void SelectFolder(const std::string& InitialFolder, std::string& Folder) {
  std::string chosen = DirectoryExists(InitialFolder) ? InitialFolder : std::string();
  if (BrowseForFolder("Select Folder", chosen)) Folder = chosen;
}

int ListImageFileNames(const std::string& Mask, std::vector<std::string>& Names,
                       std::string* FailReason) {
  const std::string dir = ExtractFilePath(Mask);
  int count = 0;
  // Hidden, system and folder entries are wanted too (the workers test for files later), so
  // every matching name is taken and no entry needs a look-up of its own.
  std::string reason;
  const std::vector<std::string> names = FindFileNames(dir, ExtractFileName(Mask), reason);
  if (FailReason) *FailReason = reason;
  // The format test reads only the extension, and a folder holds few distinct ones: asking the
  // registry once per extension instead of once per name keeps 100,000 names fast to list.
  std::map<std::string, bool> known;
  Names.reserve(Names.size() + names.size());
  for (const std::string& name : names) {
    std::string full = dir + name;
    const auto [it, fresh] = known.try_emplace(ExtractFileExt(full), false);
    if (fresh) it->second = IsKnownFileFormat(full, false);
    if (!it->second) continue;
    Names.push_back(std::move(full));
    ++count;
  }
  return count;
}

int ListImageFiles(const std::string& Mask, TStringList& List, std::string* FailReason) {
  std::vector<std::string> names;
  const int count = ListImageFileNames(Mask, names, FailReason);
  for (const std::string& n : names) List.Add(n);
  return count;
}

std::string InsertThousandSeparators(const std::string& Text, const std::string& Separator) {
  std::string result = Text;
  // Right to left, so positions taken from the original text stay valid. Positions count
  // characters; the byte offset of one is the length of the prefix before it.
  for (int p = static_cast<int>(Utf8Length(Text)) - 2; p > 1; p -= 3)
    result.insert(Utf8Left(Text, static_cast<size_t>(p - 1)).size(), Separator);
  return result;
}

std::string AddThousandSeparators(const std::string& Text) {
  return InsertThousandSeparators(Text, ThousandSeparatorText());
}

std::string IntToStrWithSeparators(int Value) { return AddThousandSeparators(std::to_string(Value)); }

void CutFirstFolder(std::string& S) {
  if (S.empty()) return;
  if (S == "/") {
    S.clear();
    return;
  }
  const bool rooted = S[0] == PathDelim;
  if (rooted) S.erase(0, 1);
  // Only the mark of an earlier cut is dropped here; a folder whose name starts with a dot
  // (common on this platform) is an ordinary first folder.
  if (StartsWith(S, kCutMark)) S.erase(0, 4);
  const size_t delim = S.find(PathDelim);
  if (delim != std::string::npos) S = kCutMark + S.substr(delim + 1);
  else S.clear();
  if (rooted) S.insert(0, 1, PathDelim);
}

std::string ShortenPath(const std::string& FileName, TCanvas* Canvas, int MaxLen) {
  if (!Canvas) throw EPWException("ShortenPath: no canvas");
  std::string result = FileName;
  std::string dir = ExtractFilePath(FileName);
  const std::string name = ExtractFileName(FileName);
  std::string drive;
  if (dir.size() >= 2 && dir[1] == ':') {
    drive = dir.substr(0, 2);
    dir.erase(0, 2);
  }
  while ((!dir.empty() || !drive.empty()) && Width(Canvas, result) > MaxLen) {
    if (dir == "/.../") {
      drive.clear();
      dir = kCutMark;
    } else if (dir.empty()) {
      drive.clear();
    } else {
      CutFirstFolder(dir);
    }
    result = drive + dir + name;
  }
  return result;
}

namespace {

std::string FitPlainText(const std::string& Text, TCanvas* Canvas, int MaxWidth) {
  if (Text.empty() || Width(Canvas, Text) <= MaxWidth) return Text;
  const int cw = Canvas->AverageCharWidth();
  if (cw <= 0) return {};  // no usable metrics: the failure result
  if (3 * cw >= MaxWidth) return ".";
  const int len = static_cast<int>(Utf8Length(Text));
  int n = MaxWidth / cw - 1;
  auto prefix = [&](int k) { return Utf8Left(Text, static_cast<size_t>(k < 0 ? 0 : k)); };
  std::string s = prefix(n);
  if (Width(Canvas, s + "...") > MaxWidth) {
    // Shrinking: stop at the first length strictly narrower than MaxWidth.
    do {
      --n;
      s = prefix(n);
    } while (Width(Canvas, s + "...") >= MaxWidth && n >= 1);
  } else {
    // Growing: a width equal to MaxWidth still fits.
    do {
      ++n;
      s = prefix(n);
    } while (Width(Canvas, s + "...") <= MaxWidth && n < len);
    s = prefix(n - 1);
  }
  return s + "...";
}

}  // namespace

std::string FitTextToWidth(bool IsPath, const std::string& Text, TCanvas* Canvas, int MaxWidth) {
  try {
    if (!Canvas) return {};
    if (IsPath) return ShortenPath(Text, Canvas, MaxWidth);
    return FitPlainText(Text, Canvas, MaxWidth);
  } catch (...) {
    PWCaughtReason("FitTextToWidth");  // a canvas that cannot measure fits nothing
    return {};
  }
}
