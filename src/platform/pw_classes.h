/// \file
/// TStringList: an ordered list of UTF-8 strings, each with an optional linked object.
#pragma once

#include <string>
#include <vector>

#include "platform/pw_types.h"

/// Raised for an index outside the list ("List index out of bounds (5)").
class EStringListError : public Exception {
public:
  using Exception::Exception;
};

/// An ordered list of UTF-8 strings, each with an optional linked object (not owned). Every
/// index outside the list raises EStringListError ("List index out of bounds (n)"). The list is
/// not locked: one thread at a time may use it.
class TStringList : public TObject {
public:
  /// An empty, case-insensitive list.
  TStringList() = default;

  /// Number of strings.
  int Count() const { return static_cast<int>(fItems.size()); }
  /// The string at Index (0 .. Count - 1).
  ///@{
  const std::string& Strings(int Index) const;
  void SetStrings(int Index, const std::string& S);
  ///@}
  /// Same as Strings(Index).
  const std::string& operator[](int Index) const { return Strings(Index); }
  /// The object linked to the string at Index (nullptr when none). Linked objects are not owned.
  ///@{
  TObject* Objects(int Index) const;
  void SetObjects(int Index, TObject* Object);
  ///@}

  /// Appends S; returns the index of the new string.
  int Add(const std::string& S);
  /// Appends S linked to Object; returns the index of the new string.
  int AddObject(const std::string& S, TObject* Object);
  /// Inserts S before Index (Index may equal Count: appends).
  void Insert(int Index, const std::string& S);
  /// Removes the string at Index (its linked object is not freed).
  void Delete(int Index);
  /// Swaps the strings (and their objects) at Index1 and Index2.
  void Exchange(int Index1, int Index2);
  /// Removes every string (linked objects are not freed).
  void Clear();

  /// First index of S (compared as CaseSensitive says), -1 when absent.
  int IndexOf(const std::string& S) const;
  /// Stable sort, case-insensitive on code points unless CaseSensitive.
  void Sort();
  /// Whether IndexOf and Sort tell upper from lower case (false by default).
  ///@{
  bool CaseSensitive() const { return fCaseSensitive; }
  void SetCaseSensitive(bool Value) { fCaseSensitive = Value; }
  ///@}

  /// Every string followed by a line break; SetText splits at `"\n"` (a `"\r"` before it is
  /// dropped). SetText replaces the list (no linked objects); a text without a final line
  /// break still gives its last line.
  ///@{
  std::string Text() const;
  void SetText(const std::string& Value);
  ///@}

private:
  struct TItem {
    std::string S;
    TObject* Object = nullptr;
  };
  void CheckIndex(int Index, int Limit) const;
  std::vector<TItem> fItems;
  bool fCaseSensitive = false;
};
