// TStringList.
#include "platform/pw_classes.h"

#include <algorithm>

#include "platform/pw_system.h"

// Limit is exclusive: the accessors pass Count(), while Insert passes Count() + 1 so that the
// position just past the end is accepted. With 3 strings, index 3 raises in Delete but appends in
// Insert.
void TStringList::CheckIndex(int Index, int Limit) const {
  if (Index < 0 || Index >= Limit)
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

const std::string& TStringList::Strings(int Index) const {
  CheckIndex(Index, Count());
  return fItems[static_cast<size_t>(Index)].S;
}

void TStringList::SetStrings(int Index, const std::string& S) {
  CheckIndex(Index, Count());
  fItems[static_cast<size_t>(Index)].S = S;
}

TObject* TStringList::Objects(int Index) const {
  CheckIndex(Index, Count());
  return fItems[static_cast<size_t>(Index)].Object;
}

void TStringList::SetObjects(int Index, TObject* Object) {
  CheckIndex(Index, Count());
  fItems[static_cast<size_t>(Index)].Object = Object;
}

int TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

int TStringList::AddObject(const std::string& S, TObject* Object) {
  fItems.push_back(TItem{S, Object});
  return Count() - 1;
}

void TStringList::Insert(int Index, const std::string& S) {
  CheckIndex(Index, Count() + 1);
  fItems.insert(fItems.begin() + Index, TItem{S, nullptr});
}

void TStringList::Delete(int Index) {
  CheckIndex(Index, Count());
  fItems.erase(fItems.begin() + Index);
}

void TStringList::Exchange(int Index1, int Index2) {
  // Both indexes are checked before the swap, so a bad second index raises with the list
  // unchanged.
  CheckIndex(Index1, Count());
  CheckIndex(Index2, Count());
  std::swap(fItems[static_cast<size_t>(Index1)], fItems[static_cast<size_t>(Index2)]);
}

void TStringList::Clear() { fItems.clear(); }

// Linear search. Without case sensitivity the key is folded once up front, but each string visited
// is folded again on every call.
int TStringList::IndexOf(const std::string& S) const {
  const std::string key = fCaseSensitive ? S : Utf8Lower(S);
  for (size_t i = 0; i < fItems.size(); ++i) {
    const std::string& s = fItems[i].S;
    if ((fCaseSensitive ? s : Utf8Lower(s)) == key) return static_cast<int>(i);
  }
  return -1;
}

void TStringList::Sort() {
  if (fCaseSensitive) {
    std::stable_sort(fItems.begin(), fItems.end(),
                     [](const TItem& a, const TItem& b) { return a.S < b.S; });
    return;
  }
  // Each string is folded once here instead of in every comparison. The items are moved out, so
  // fItems holds emptied entries until the last loop puts them back in sorted order, each still
  // with its linked object.
  std::vector<std::pair<std::string, TItem>> keyed;
  keyed.reserve(fItems.size());
  for (TItem& it : fItems) keyed.emplace_back(Utf8Lower(it.S), std::move(it));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) fItems[i] = std::move(keyed[i].second);
}

std::string TStringList::Text() const {
  std::string out;
  for (const TItem& it : fItems) {
    out += it.S;
    out += '\n';
  }
  return out;
}

// "a\r\n\nb" gives "a", "" and "b". "a\n" gives only "a", because start then equals the size and
// the loop ends; an empty text leaves the list empty.
void TStringList::SetText(const std::string& Value) {
  fItems.clear();
  size_t start = 0;
  while (start < Value.size()) {
    size_t end = Value.find('\n', start);
    if (end == std::string::npos) end = Value.size();
    size_t stop = end;
    // The stop > start test keeps the look-back inside the current line, so an empty line never
    // reads the character before it.
    if (stop > start && Value[stop - 1] == '\r') --stop;
    fItems.push_back(TItem{Value.substr(start, stop - start), nullptr});
    start = end + 1;
  }
}
