// Operating-system services over POSIX: file tests, folder enumeration, memory, processors,
// locale and UTF-8 text cuts.
#include "platform/pw_system.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QChar>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>
#include <utility>

// ---------------------------------------------------------------- files and folders

namespace {

bool StatFollow(const std::string& name, struct stat& st) {
  return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

}  // namespace

bool FileExists(const std::string& FileName) {
  struct stat st {};
  return StatFollow(FileName, st);
}

bool FileExistsStrict(const std::string& FileName) {
  struct stat st {};
  return StatFollow(FileName, st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& Dir) {
  struct stat st {};
  return StatFollow(Dir, st) && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& Dir) {
  if (Dir.empty()) return false;
  // Each ancestor in turn, so that a folder made by someone else meanwhile is no failure.
  for (size_t p = Dir.find('/', 1); ; p = Dir.find('/', p + 1)) {
    const std::string part = Dir.substr(0, p);
    if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST &&
        !DirectoryExists(part))
      return false;
    if (p == std::string::npos) break;
  }
  return DirectoryExists(Dir);
}

bool DeleteFile(const std::string& FileName) {
  return !FileName.empty() && ::unlink(FileName.c_str()) == 0;
}

int64_t FileSizeOf(const std::string& FileName) {
  struct stat st {};
  if (!StatFollow(FileName, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
  if (!Path.empty() && Path.back() == PathDelim) return Path;
  return Path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& Path) {
  if (!Path.empty() && Path.back() == PathDelim) return Path.substr(0, Path.size() - 1);
  return Path;
}

std::string ExtractFilePath(const std::string& FileName) {
  const size_t p = FileName.rfind(PathDelim);
  return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& FileName) {
  const size_t p = FileName.rfind(PathDelim);
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
  const size_t dot = FileName.rfind('.');
  const size_t delim = FileName.rfind(PathDelim);
  if (dot == std::string::npos || (delim != std::string::npos && dot < delim)) return {};
  return FileName.substr(dot);
}

// ---------------------------------------------------------------- UTF-8

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offset of code point number n (or the size when the text is shorter). A stray
// continuation byte at the start counts as a character of its own, so nothing is lost.
size_t OffsetOfCodePoint(const std::string& s, size_t n) {
  size_t i = 0;
  size_t count = 0;
  while (i < s.size()) {
    if (count == n) return i;
    ++i;
    while (i < s.size() && IsContinuation(static_cast<unsigned char>(s[i]))) ++i;
    ++count;
  }
  return s.size();
}

// Decodes one code point at i and advances i; a malformed or cut sequence yields its first
// byte as a character of its own (Latin-1 reading), so matching stays total.
char32_t DecodeAt(const std::string& s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra = 0;
  char32_t cp = b0;
  if (b0 >= 0xF0 && b0 < 0xF8) { extra = 3; cp = b0 & 0x07; }
  else if (b0 >= 0xE0 && b0 < 0xF0) { extra = 2; cp = b0 & 0x0F; }
  else if (b0 >= 0xC0 && b0 < 0xE0) { extra = 1; cp = b0 & 0x1F; }
  else { ++i; return b0; }
  size_t j = i + 1;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= s.size() || !IsContinuation(static_cast<unsigned char>(s[j]))) { ++i; return b0; }
    cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  i = j;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ASCII is cased here without the Unicode tables: a folder listing cases every name twice, and
// names are mostly ASCII.
char32_t LowerCodePoint(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
  return QChar::toLower(cp);
}

char32_t UpperCodePoint(char32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - ('a' - 'A') : cp;
  return QChar::toUpper(cp);
}

std::u32string DecodeLowered(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out += LowerCodePoint(DecodeAt(s, i));
  return out;
}

// Iterative wildcard match with single backtracking point: linear in practice, never
// exponential on masks with many stars.
bool WildMatch(const std::u32string& name, const std::u32string& mask) {
  size_t n = 0, m = 0, starM = std::u32string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == U'*') {
      starM = m++;
      starN = n;
    } else if (starM != std::u32string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  return m == mask.size();
}

}  // namespace

size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (i == 0 || !IsContinuation(static_cast<unsigned char>(s[i]))) ++n;
  return n;
}

std::string Utf8Left(const std::string& s, size_t CodePoints) {
  return s.substr(0, OffsetOfCodePoint(s, CodePoints));
}

std::string Utf8Right(const std::string& s, size_t CodePoints) {
  const size_t len = Utf8Length(s);
  if (CodePoints >= len) return s;
  return s.substr(OffsetOfCodePoint(s, len - CodePoints));
}

std::string Utf8Mid(const std::string& s, size_t FirstCodePoint, size_t Count) {
  const size_t a = OffsetOfCodePoint(s, FirstCodePoint);
  const std::string tail = s.substr(a);
  return tail.substr(0, OffsetOfCodePoint(tail, Count));
}

std::string Utf8Lower(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : DecodeLowered(s)) AppendUtf8(out, cp);
  return out;
}

std::string Utf8Upper(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) AppendUtf8(out, UpperCodePoint(DecodeAt(s, i)));
  return out;
}

bool MatchesMask(const std::string& Name, const std::string& Mask) {
  // "*.*" is the platform's spelling of "everything", names without a dot included.
  if (Mask == "*.*" || Mask == "*") return true;
  return WildMatch(DecodeLowered(Name), DecodeLowered(Mask));
}

// ---------------------------------------------------------------- enumeration

namespace {

// The attributes and the size (links followed; 0 for folders and entries that cannot be
// followed) of one entry, from one look-up of its inode where the link can be followed.
void EntryDetails(int dirFd, const char* name, int& attr, int64_t& size) {
  struct stat st {};
  attr = 0;
  size = 0;
  const bool followed = fstatat(dirFd, name, &st, 0) == 0;
  if (!followed && fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    attr = name[0] == '.' ? faHidden | faArchive : faArchive;
    return;
  }
  if (S_ISDIR(st.st_mode)) attr |= faDirectory;
  else attr |= faArchive;
  if ((st.st_mode & 0222) == 0) attr |= faReadOnly;
  if (name[0] == '.') attr |= faHidden;
  if (followed && !S_ISDIR(st.st_mode)) size = static_cast<int64_t>(st.st_size);
}

// Calls Visit(dirFd, name) for every entry of Folder whose name matches Mask, "." and ".."
// left out, in the directory's own order. Returns 0, or the system's error number when the
// folder cannot be opened or its reading stops on an error (the entries before it visited).
template <class TVisit>
int VisitMatching(const std::string& Folder, const std::string& Mask, TVisit Visit) {
  DIR* d = ::opendir(Folder.empty() ? "." : Folder.c_str());
  if (!d) return errno;
  const int dirFd = ::dirfd(d);
  const std::u32string mask = DecodeLowered(Mask);
  const bool matchAll = Mask == "*.*" || Mask == "*";
  int error = 0;
  for (;;) {
    // readdir tells an error from the end only through errno, which a visit may have set.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      error = errno;
      break;
    }
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!matchAll && !WildMatch(DecodeLowered(name), mask)) continue;
    Visit(dirFd, name);
  }
  ::closedir(d);
  return error;
}

// Items in the order the platform's file system lists a folder: by name upper-cased, compared
// code point by code point (the directory's own order is a hash order here). Each name is
// cased once, not once per comparison.
template <class T, class TNameOf>
std::vector<T> InListingOrder(std::vector<T> Items, TNameOf NameOf) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(Items.size());
  for (size_t i = 0; i < Items.size(); ++i) keys.emplace_back(Utf8Upper(NameOf(Items[i])), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : NameOf(Items[a.second]) < NameOf(Items[b.second]);
  });
  std::vector<T> sorted;
  sorted.reserve(Items.size());
  for (const auto& k : keys) sorted.push_back(std::move(Items[k.second]));
  return sorted;
}

}  // namespace

std::vector<TSearchRec> FindFiles(const std::string& Folder, const std::string& Mask, int Attr) {
  std::vector<TSearchRec> out;
  // Entries whose special bits are not all asked for are left out, as the platform's search
  // does; plain files are always listed.
  const int special = faHidden | faSysFile | faDirectory;
  VisitMatching(Folder, Mask, [&](int dirFd, const char* name) {
    int attr = 0;
    int64_t size = 0;
    EntryDetails(dirFd, name, attr, size);
    if ((attr & special & ~Attr) == 0) out.push_back(TSearchRec{name, attr, size});
  });
  return InListingOrder(std::move(out), [](const TSearchRec& r) -> const std::string& { return r.Name; });
}

std::vector<std::string> FindFileNames(const std::string& Folder, const std::string& Mask) {
  std::string ignored;
  return FindFileNames(Folder, Mask, ignored);
}

std::vector<std::string> FindFileNames(const std::string& Folder, const std::string& Mask,
                                       std::string& Reason) {
  std::vector<std::string> out;
  const int error = VisitMatching(Folder, Mask, [&](int, const char* name) { out.emplace_back(name); });
  Reason = error ? std::strerror(error) : "";
  return InListingOrder(std::move(out), [](const std::string& n) -> const std::string& { return n; });
}

// ---------------------------------------------------------------- system

std::string GetTempFolder() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = (t && *t) ? t : "/tmp";
  return IncludeTrailingPathDelimiter(dir);
}

void IgnoreWriteLimitSignals() {
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

uint64_t TotalPhysicalMemory() {
  // Asked several times for every decode; the system answers through a system call each time
  // and the amount does not change while the process runs.
  static const uint64_t total = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return uint64_t{0};
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
  }();
  return total;
}

namespace {

// A soft resource limit in bytes; 0 when there is none.
uint64_t SoftLimit(int Resource) {
  rlimit l{};
  if (getrlimit(Resource, &l) != 0 || l.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<uint64_t>(l.rlim_cur);
}

// A "Key:   123 kB" line of /proc/self/status, in bytes; 0 when missing.
uint64_t StatusBytes(const std::string& Key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, Key.size(), Key) != 0 || line.size() <= Key.size() || line[Key.size()] != ':')
      continue;
    return std::strtoull(line.c_str() + Key.size() + 1, nullptr, 10) * 1024;
  }
  return 0;
}

// The number a cgroup file holds; 0 for "max", a missing file or v1's "unlimited" (a value
// near 2^63).
uint64_t CgroupNumber(const std::string& File) {
  std::ifstream f(File);
  std::string text;
  if (!(f >> text) || text.empty() || text[0] < '0' || text[0] > '9') return 0;
  const uint64_t v = std::strtoull(text.c_str(), nullptr, 10);
  return v >= (uint64_t{1} << 60) ? 0 : v;
}

// Keeps the level whose limit leaves the least room.
void KeepTighterCgroup(TPWMemoryLimits& L, uint64_t Limit, uint64_t Used) {
  if (Limit == 0) return;
  const auto room = [](uint64_t Lim, uint64_t U) { return Lim > U ? Lim - U : 0; };
  if (L.CgroupLimit == 0 || room(Limit, Used) < room(L.CgroupLimit, L.CgroupUsed)) {
    L.CgroupLimit = Limit;
    L.CgroupUsed = Used;
  }
}

// The process's cgroup paths from /proc/self/cgroup: the v2 one ("0::/path") and the v1 one of
// Controller ("N:...memory...:/path"); empty when absent.
void CgroupPaths(std::string& V2, std::string& V1Memory, const char* Controller = "memory") {
  std::ifstream f("/proc/self/cgroup");
  std::string line;
  while (std::getline(f, line)) {
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (line.compare(0, a, "0") == 0 && controllers.empty()) V2 = path;
    const std::string padded = "," + controllers + ",";
    if (padded.find("," + std::string(Controller) + ",") != std::string::npos) V1Memory = path;
  }
}

// Calls Visit with the folder of each level from the process's group Path up to the
// hierarchy's root Root: each level limits what the groups below it use together.
template <typename F>
void ForEachCgroupLevel(const std::string& Root, const std::string& Path, const char* File,
                        F Visit) {
  // Inside a container the listed path may be the host's while the mount shows the container's
  // own group at its root: a path that is not there falls back to the root.
  std::string path = Path == "/" ? "" : Path;
  if (!FileExists(Root + path + "/" + File)) path.clear();
  for (;;) {
    Visit(Root + path + "/");
    if (path.empty()) break;
    path.erase(path.rfind('/'));
  }
}

void ReadCgroupHierarchy(TPWMemoryLimits& L, const std::string& Root, const std::string& Path,
                         const char* LimitFile, const char* UsageFile) {
  ForEachCgroupLevel(Root, Path, LimitFile, [&](const std::string& Dir) {
    KeepTighterCgroup(L, CgroupNumber(Dir + LimitFile), CgroupNumber(Dir + UsageFile));
  });
}

// The CPUs a quota of Quota microseconds a Period allows; 0 when either is not a quota.
double QuotaCpus(long long Quota, long long Period) {
  return Quota > 0 && Period > 0 ? static_cast<double>(Quota) / static_cast<double>(Period) : 0;
}

// Keeps the smaller of two CPU allowances (0: none).
double TighterQuota(double A, double B) { return A <= 0 ? B : B <= 0 ? A : std::min(A, B); }

// v2's cpu.max: "QUOTA PERIOD" or "max PERIOD".
double CpuMaxQuota(const std::string& File) {
  std::ifstream f(File);
  std::string quota;
  long long period = 0;
  if (!(f >> quota >> period) || quota == "max") return 0;
  return QuotaCpus(std::atoll(quota.c_str()), period);
}

// v1's cpu.cfs_quota_us (-1: none) over cpu.cfs_period_us.
double CfsQuota(const std::string& Dir) {
  std::ifstream q(Dir + "cpu.cfs_quota_us"), p(Dir + "cpu.cfs_period_us");
  long long quota = 0, period = 0;
  if (!(q >> quota) || !(p >> period)) return 0;
  return QuotaCpus(quota, period);
}

// The processors the thread's affinity mask allows; 0 when it cannot be read.
int AffinityCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

void ReadCgroupLimits(TPWMemoryLimits& L) {
  std::string v2, v1;
  CgroupPaths(v2, v1);
  if (!v2.empty()) ReadCgroupHierarchy(L, "/sys/fs/cgroup", v2, "memory.max", "memory.current");
  if (!v1.empty())
    ReadCgroupHierarchy(L, "/sys/fs/cgroup/memory", v1, "memory.limit_in_bytes",
                        "memory.usage_in_bytes");
}

}  // namespace

TPWMemoryLimits ProcessMemoryLimits() {
  TPWMemoryLimits L;
  L.PhysicalMemory = TotalPhysicalMemory();
  L.AddressSpaceLimit = SoftLimit(RLIMIT_AS);
  if (L.AddressSpaceLimit) L.AddressSpaceUsed = StatusBytes("VmSize");
  L.DataLimit = SoftLimit(RLIMIT_DATA);
  if (L.DataLimit) L.DataUsed = StatusBytes("VmData");
  ReadCgroupLimits(L);
  return L;
}

double ProcessCpuQuota() {
  std::string v2, v1;
  CgroupPaths(v2, v1, "cpu");
  double cpus = 0;
  if (!v2.empty())
    ForEachCgroupLevel("/sys/fs/cgroup", v2, "cpu.max", [&](const std::string& Dir) {
      cpus = TighterQuota(cpus, CpuMaxQuota(Dir + "cpu.max"));
    });
  if (!v1.empty())
    ForEachCgroupLevel("/sys/fs/cgroup/cpu", v1, "cpu.cfs_quota_us", [&](const std::string& Dir) {
      cpus = TighterQuota(cpus, CfsQuota(Dir));
    });
  return cpus;
}

int UsableProcessorCount(int Online, int Affinity, double QuotaCpus) {
  int n = Online > 0 ? Online : 1;
  if (Affinity > 0) n = std::min(n, Affinity);
  // A quota of 1.5 CPUs keeps two threads busy part of the time: rounded up.
  if (QuotaCpus > 0) n = std::min(n, static_cast<int>(std::ceil(QuotaCpus - 1e-9)));
  return std::max(n, 1);
}

int ProcessorCount() {
  return UsableProcessorCount(static_cast<int>(std::thread::hardware_concurrency()),
                              AffinityCount(), ProcessCpuQuota());
}

namespace {

// The nice value a lowered thread adds to the process's: enough that a decoder yields the
// processor to the user-interface thread at once, not so much that the decoders starve under
// other programs' load.
constexpr int kBelowNormalNice = 10;

thread_local bool tBelowNormal = false;

}  // namespace

bool SetCurrentThreadBelowNormal(bool Below) {
  if (Below == tBelowNormal) return true;
  // Linux keeps a nice value per thread: PRIO_PROCESS with a thread id sets that thread's only.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  const int nice = Below ? std::min(base + kBelowNormalNice, 19) : base;
  if (::setpriority(PRIO_PROCESS, tid, nice) != 0) return false;
  tBelowNormal = Below;
  return true;
}

bool CurrentThreadBelowNormal() { return tBelowNormal; }

int PhysicalCoreCount() {
  // Distinct (package, core) pairs of the online processors the process may run on.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const bool masked = sched_getaffinity(0, sizeof allowed, &allowed) == 0;
  std::set<std::pair<std::string, std::string>> cores;
  for (int cpu = 0; cpu < 4096; ++cpu) {
    if (masked && cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) continue;
    const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::ifstream core(base + "core_id");
    if (!core) {
      if (cpu > 0 && !DirectoryExists("/sys/devices/system/cpu/cpu" + std::to_string(cpu))) break;
      continue;
    }
    std::ifstream pkg(base + "physical_package_id");
    std::string c, p;
    core >> c;
    pkg >> p;
    cores.emplace(p, c);
  }
  // A CPU quota below the cores' count keeps only that many busy.
  return std::min(static_cast<int>(cores.size()), ProcessorCount());
}

char ThousandSeparator() {
  const char* sep = nl_langinfo(THOUSEP);
  // Locales whose separator is empty or not a single byte (a no-break space, say) keep ','.
  if (!sep || sep[0] == '\0' || sep[1] != '\0' || static_cast<unsigned char>(sep[0]) >= 0x80)
    return ',';
  return sep[0];
}

std::string ThousandSeparatorText() {
  const char* sep = nl_langinfo(THOUSEP);
  if (!sep || sep[0] == '\0') return ",";
  return sep;
}

uint32_t GetTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count() & 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- memory

void* GlobalAllocZeroed(size_t Size) {
  constexpr size_t kAlign = 64;
  if (Size > SIZE_MAX - kAlign) return nullptr;
  const size_t rounded = ((Size == 0 ? 1 : Size) + kAlign - 1) / kAlign * kAlign;
  void* p = std::aligned_alloc(kAlign, rounded);
  if (p) std::memset(p, 0, rounded);
  return p;
}

void GlobalFreeBlock(void* p) { std::free(p); }

void* HeapAlloc(size_t Size) { return std::malloc(Size == 0 ? 1 : Size); }

void HeapFree(void* p) { std::free(p); }

// ---------------------------------------------------------------- folder dialog

bool PlatformBrowseForFolder(const std::string& Caption, std::string& Folder);  // pw_system_qt.cpp

namespace {

std::mutex gHookMutex;
TSelectFolderHook gSelectFolderHook;

}  // namespace

void SetSelectFolderHook(TSelectFolderHook Hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gSelectFolderHook = std::move(Hook);
}

bool BrowseForFolder(const std::string& Caption, std::string& Folder) {
  TSelectFolderHook hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gSelectFolderHook;
  }
  if (hook) return hook(Caption, Folder);
  return PlatformBrowseForFolder(Caption, Folder);
}
