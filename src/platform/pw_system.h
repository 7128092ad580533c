// Operating-system services: files and folders, memory, processors, locale, temporary folder,
// critical sections. No Qt types appear here.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// --- files and folders (paths use "/") ---
bool FileExists(const std::string& FileName);        // any entry, symbolic links followed
bool FileExistsStrict(const std::string& FileName);  // a regular file, symbolic links followed
bool DirectoryExists(const std::string& Dir);
bool ForceDirectories(const std::string& Dir);        // creates Dir and missing parents
bool DeleteFile(const std::string& FileName);
int64_t FileSizeOf(const std::string& FileName);     // -1 when missing
std::string IncludeTrailingPathDelimiter(const std::string& Path);
std::string ExcludeTrailingPathDelimiter(const std::string& Path);
std::string ExtractFilePath(const std::string& FileName);  // with the trailing "/"
std::string ExtractFileName(const std::string& FileName);
std::string ExtractFileExt(const std::string& FileName);   // with the dot, "" when none
constexpr char PathDelim = '/';

// Folder enumeration attribute bits (as the platform's search records).
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faNormal = 0x80;
constexpr int faAnyFile = 0x1FF;

struct TSearchRec {
  std::string Name;  // file name without folder
  int Attr = 0;      // faDirectory, faHidden (dot names), faReadOnly, faArchive for files
  int64_t Size = 0;
};

// Entries of a folder whose names match Mask ("*.jpg", "?", case-insensitive, code points),
// in the order the file system returns them; "." and ".." are never listed. An entry is kept
// when its attributes are within Attr (directories only with faDirectory, dot entries only with
// faHidden). A folder that cannot be read gives an empty list.
std::vector<TSearchRec> FindFiles(const std::string& Folder, const std::string& Mask, int Attr);
bool MatchesMask(const std::string& Name, const std::string& Mask);

// --- system ---
std::string GetTempFolder();          // $TMPDIR or the system temporary folder, with trailing "/"
uint64_t TotalPhysicalMemory();       // bytes; 0 when unknown
int ProcessorCount();                 // logical processors, at least 1
int PhysicalCoreCount();              // physical cores, 0 when unknown
char ThousandSeparator();             // the locale's (C locale: ',')
uint32_t GetTickCount();              // milliseconds, monotonic

// Zero-filled, 64-byte aligned "global" blocks and plain heap blocks.
void* GlobalAllocZeroed(size_t Size);  // nullptr on failure
void GlobalFreeBlock(void* p);
void* HeapAlloc(size_t Size);          // nullptr on failure; content undefined
void HeapFree(void* p);

// Re-entrant critical section.
class TCriticalSection {
public:
  void Enter() { fMutex.lock(); }
  void Leave() { fMutex.unlock(); }
  bool TryEnter() { return fMutex.try_lock(); }
  // For RAII scopes (std::scoped_lock, std::unique_lock): never a bare Enter/Leave pair.
  void lock() { fMutex.lock(); }
  void unlock() { fMutex.unlock(); }
  bool try_lock() { return fMutex.try_lock(); }

private:
  std::recursive_mutex fMutex;
};

// Folder-browse dialog: returns true and sets Folder when the user picks one. Tests replace the
// hook so no dialog appears.
using TSelectFolderHook = std::function<bool(const std::string& Caption, std::string& Folder)>;
void SetSelectFolderHook(TSelectFolderHook Hook);  // empty restores the real dialog
bool BrowseForFolder(const std::string& Caption, std::string& Folder);

// UTF-8 helpers: code point counts and cuts that never split a character.
size_t Utf8Length(const std::string& s);
std::string Utf8Left(const std::string& s, size_t CodePoints);
std::string Utf8Right(const std::string& s, size_t CodePoints);
std::string Utf8Mid(const std::string& s, size_t FirstCodePoint, size_t Count);
std::string Utf8Lower(const std::string& s);

// Whether the imaging-component stand-in can decode JPEG (its JPEG plugin is present);
// computed once per process, safe to call from any thread.
bool PlatformCanDecodeJpeg();

// The locale's thousands separator as UTF-8 text (may be more than one byte, e.g. a no-break
// space); ',' when the locale names none.
std::string ThousandSeparatorText();

// Upper-cases every code point (locale-independent Unicode case mapping).
std::string Utf8Upper(const std::string& s);

// Whether a GUI application object exists in this process (system colours then come from its
// palette, fonts can be measured).
bool PlatformHasGuiApplication();
