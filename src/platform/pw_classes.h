// TStringList: an ordered list of UTF-8 strings, each with an optional linked object.
#pragma once

#include <string>
#include <vector>

#include "platform/pw_types.h"

// Raised for an index outside the list ("List index out of bounds (5)").
class EStringListError : public Exception {
public:
  using Exception::Exception;
};

class TStringList : public TObject {
public:
  TStringList() = default;

  int Count() const { return static_cast<int>(fItems.size()); }
  const std::string& Strings(int Index) const;
  void SetStrings(int Index, const std::string& S);
  const std::string& operator[](int Index) const { return Strings(Index); }
  // Linked objects are not owned.
  TObject* Objects(int Index) const;
  void SetObjects(int Index, TObject* Object);

  // Returns the index of the new string.
  int Add(const std::string& S);
  int AddObject(const std::string& S, TObject* Object);
  void Insert(int Index, const std::string& S);  // Index may equal Count
  void Delete(int Index);
  void Exchange(int Index1, int Index2);
  void Clear();

  // First index of S (compared as CaseSensitive says), -1 when absent.
  int IndexOf(const std::string& S) const;
  // Stable sort, case-insensitive on code points unless CaseSensitive.
  void Sort();
  bool CaseSensitive() const { return fCaseSensitive; }
  void SetCaseSensitive(bool Value) { fCaseSensitive = Value; }

  // Every string followed by a line break; SetText splits at "\n" (a "\r" before it is dropped).
  std::string Text() const;
  void SetText(const std::string& Value);

private:
  struct TItem {
    std::string S;
    TObject* Object = nullptr;
  };
  void CheckIndex(int Index, int Limit) const;
  std::vector<TItem> fItems;
  bool fCaseSensitive = false;
};
