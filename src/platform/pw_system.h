/// \file
/// Operating-system services: files and folders, memory, processors, locale, temporary folder,
/// critical sections. No Qt types appear here.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// --- files and folders (paths use "/") ---
bool FileExists(const std::string& FileName);        ///< any entry, symbolic links followed
bool FileExistsStrict(const std::string& FileName);  ///< a regular file, symbolic links followed
bool DirectoryExists(const std::string& Dir);        ///< a folder, symbolic links followed
/// Creates Dir and its missing parents; true when Dir exists afterwards.
bool ForceDirectories(const std::string& Dir);
bool DeleteFile(const std::string& FileName);        ///< unlinks the entry; false when it cannot
int64_t FileSizeOf(const std::string& FileName);     ///< -1 when missing
/// Path with a "/" at its end (added when missing; "" gives "/").
std::string IncludeTrailingPathDelimiter(const std::string& Path);
/// Path without its final "/" (only one is removed).
std::string ExcludeTrailingPathDelimiter(const std::string& Path);
std::string ExtractFilePath(const std::string& FileName);  ///< with the trailing "/"; "" when none
std::string ExtractFileName(const std::string& FileName);  ///< the part after the last "/"
std::string ExtractFileExt(const std::string& FileName);   ///< with the dot, "" when none
constexpr char PathDelim = '/';  ///< the path delimiter

// Folder enumeration attribute bits (as the platform's search records).
constexpr int faReadOnly = 0x01;   ///< nobody may write the entry
constexpr int faHidden = 0x02;     ///< a dot name
constexpr int faSysFile = 0x04;    ///< system file (never set on this platform)
constexpr int faDirectory = 0x10;  ///< a folder
constexpr int faArchive = 0x20;    ///< anything that is not a folder
constexpr int faNormal = 0x80;     ///< no other attribute (never set on this platform)
constexpr int faAnyFile = 0x1FF;   ///< every attribute: lists all entries

/// One entry listed by FindFiles.
struct TSearchRec {
  std::string Name;  ///< file name without folder
  int Attr = 0;      ///< faDirectory, faHidden (dot names), faReadOnly, faArchive for files
  int64_t Size = 0;  ///< bytes (links followed); 0 for folders and unreadable entries
};

/// Entries of a folder whose names match Mask ("*.jpg", "?", case-insensitive, code points),
/// by name as the platform's file system lists a folder (upper-cased, code point by code point,
/// so "IMG_0002.jpg" comes before "img_0010.JPG"); "." and ".." are never listed. An entry is kept
/// when its attributes are within Attr (directories only with faDirectory, dot entries only with
/// faHidden). A folder that cannot be read gives an empty list.
std::vector<TSearchRec> FindFiles(const std::string& Folder, const std::string& Mask, int Attr);
/// The names of every entry of a folder that matches Mask, whatever its attributes (files,
/// folders and dot entries alike), in FindFiles' order; "." and ".." are never listed. As
/// FindFiles with every attribute asked for, without looking up each entry: for callers that
/// want the names only. A folder that cannot be read gives an empty list.
std::vector<std::string> FindFileNames(const std::string& Folder, const std::string& Mask);
/// The same, with Reason set to the system's text for why the folder could not be listed (it
/// cannot be opened, is not a folder, or its reading failed part-way: the names read before
/// are kept); empty when the whole folder was read.
std::vector<std::string> FindFileNames(const std::string& Folder, const std::string& Mask,
                                       std::string& Reason);
/// Whether Name matches Mask ("*" any run, "?" one code point, case-insensitive); "*" and
/// "*.*" match every name, names without a dot included.
bool MatchesMask(const std::string& Name, const std::string& Mask);

// --- system ---
std::string GetTempFolder();          ///< $TMPDIR or the system temporary folder, with trailing "/"
uint64_t TotalPhysicalMemory();       ///< bytes; 0 when unknown
/// What bounds the memory this process may take besides the machine's: each limit with what
/// already counts against it, in bytes; a limit of 0 means there is none (or it is unknown).
struct TPWMemoryLimits {
  uint64_t PhysicalMemory = 0;     ///< the machine's memory (TotalPhysicalMemory)
  uint64_t AddressSpaceLimit = 0;  ///< RLIMIT_AS (ulimit -v)
  uint64_t AddressSpaceUsed = 0;   ///< the process's mapped address space
  uint64_t DataLimit = 0;          ///< RLIMIT_DATA (ulimit -d)
  uint64_t DataUsed = 0;           ///< the process's data segment and private mappings
  uint64_t CgroupLimit = 0;        ///< the tightest memory limit of the process's cgroup and its parents
  uint64_t CgroupUsed = 0;         ///< what that cgroup's processes use now
};
/// The process's memory limits now: its soft resource limits and the memory limit of its
/// control group (cgroup v2 memory.max up the hierarchy, or v1 memory.limit_in_bytes).
TPWMemoryLimits ProcessMemoryLimits();
/// The processors this process may really use, at least 1: the online logical processors,
/// fewer when its CPU affinity allows fewer (taskset, as nproc counts) or when its cgroup has a
/// CPU quota (cgroup v2 cpu.max, v1 cpu.cfs_quota_us / cpu.cfs_period_us, up the hierarchy):
/// a container given 2 CPUs counts 2.
int ProcessorCount();
/// The rule of ProcessorCount: the smallest of Online, Affinity (0: unknown) and the quota's
/// CPUs rounded up (QuotaCpus <= 0: none), at least 1.
int UsableProcessorCount(int Online, int Affinity, double QuotaCpus);
/// The CPUs the cgroup quota of this process allows (the tightest level), 0 without a quota.
double ProcessCpuQuota();
/// Lowers (Below) the scheduling priority of the calling thread under the threads of the
/// process that are not lowered, as decoders must yield to the user-interface thread: nice +10
/// over the process's own value (Linux: per thread). Not Below: back to the process's value,
/// which the system may refuse to unprivileged callers (their thread stays lowered). True when
/// the thread's priority is what was asked.
bool SetCurrentThreadBelowNormal(bool Below);
/// Whether the calling thread runs below the process's priority (SetCurrentThreadBelowNormal).
bool CurrentThreadBelowNormal();
int PhysicalCoreCount();  ///< physical cores the process may use (as ProcessorCount), 0 when unknown
/// The locale's thousands separator when it is one ASCII byte; ',' otherwise (none, or a
/// multi-byte one such as a no-break space: see ThousandSeparatorText).
char ThousandSeparator();
uint32_t GetTickCount();              ///< milliseconds, monotonic (wraps after about 49.7 days)
/// Makes a write beyond the file-size limit, or into a pipe nobody reads, fail with an error
/// (EFBIG, EPIPE) that the writer reports, instead of killing the process (SIGXFSZ and SIGPIPE
/// ignored). The programs call it first thing in main.
void IgnoreWriteLimitSignals();

// Zero-filled, 64-byte aligned "global" blocks and plain heap blocks.
void* GlobalAllocZeroed(size_t Size);  ///< nullptr on failure
void GlobalFreeBlock(void* p);         ///< frees a GlobalAllocZeroed block (nullptr is ignored)
void* HeapAlloc(size_t Size);          ///< nullptr on failure; content undefined
void HeapFree(void* p);                ///< frees a HeapAlloc block (nullptr is ignored)

/// Re-entrant critical section: the thread that holds it may enter again (and leaves as often).
/// Any thread may use it.
class TCriticalSection {
public:
  /// Waits until the section is free, then holds it.
  void Enter() { fMutex.lock(); }
  /// Releases one Enter of the calling thread.
  void Leave() { fMutex.unlock(); }
  /// Holds the section when it is free (or held by the caller) and returns true; false at once
  /// otherwise.
  bool TryEnter() { return fMutex.try_lock(); }
  /// For RAII scopes (std::scoped_lock, std::unique_lock): never a bare Enter/Leave pair.
  void lock() { fMutex.lock(); }
  /// Counterpart of lock, for RAII scopes.
  void unlock() { fMutex.unlock(); }
  /// Counterpart of TryEnter, for RAII scopes (std::unique_lock with std::try_to_lock).
  bool try_lock() { return fMutex.try_lock(); }

private:
  std::recursive_mutex fMutex;
};

/// Folder-browse dialog: returns true and sets Folder when the user picks one. Tests replace the
/// hook so no dialog appears.
using TSelectFolderHook = std::function<bool(const std::string& Caption, std::string& Folder)>;
void SetSelectFolderHook(TSelectFolderHook Hook);  ///< empty restores the real dialog
/// Asks the user for a folder (dialog titled Caption, starting at Folder when it exists, else
/// at the home folder); returns true and sets Folder to the choice. False when the user cancels,
/// and always false without a widget application or off its thread (the hook, when set, is
/// called on any thread).
bool BrowseForFolder(const std::string& Caption, std::string& Folder);

// UTF-8 helpers: code point counts and cuts that never split a character. A stray continuation
// byte at the start counts as a character of its own.
/// Number of code points in s.
size_t Utf8Length(const std::string& s);
/// The first CodePoints code points of s (all of s when shorter).
std::string Utf8Left(const std::string& s, size_t CodePoints);
/// The last CodePoints code points of s (all of s when shorter).
std::string Utf8Right(const std::string& s, size_t CodePoints);
/// Count code points of s from code point FirstCodePoint (0-based); "" past the end.
std::string Utf8Mid(const std::string& s, size_t FirstCodePoint, size_t Count);
/// Lower-cases every code point (locale-independent Unicode case mapping); a malformed byte is
/// read as Latin-1.
std::string Utf8Lower(const std::string& s);

/// Whether the imaging-component stand-in can decode JPEG (its JPEG plugin is present);
/// computed once per process, safe to call from any thread.
bool PlatformCanDecodeJpeg();

/// The locale's thousands separator as UTF-8 text (may be more than one byte, e.g. a no-break
/// space); ',' when the locale names none.
std::string ThousandSeparatorText();

/// Upper-cases every code point (locale-independent Unicode case mapping).
std::string Utf8Upper(const std::string& s);

/// Whether a GUI application object exists in this process (system colours then come from its
/// palette, fonts can be measured).
bool PlatformHasGuiApplication();

/// The MD5 digest of Data as 32 lower-case hexadecimal digits (the names of the desktop's
/// thumbnail cache are made of them). Safe to call from any thread.
std::string PWMd5Hex(const std::string& Data);
