// The built tool where its output cannot be written (a full disk, a reader that quit, a file-size
// limit) and where its folder cannot be listed: it says why, exits non-zero, stops the job and
// leaves no partial file.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/pw_image_fixtures.h"

namespace {

struct TToolRun {
  int Status = -1;  // the exit status; -1 when killed by a signal
  std::string Err;  // standard error
};

// Runs the built tool with Args, its standard output on OutFd; InChild runs in the child just
// before the tool starts (limits, identity).
TToolRun RunTool(const std::vector<std::string>& Args, int OutFd,
                 const std::function<void()>& InChild = {}) {
  // Made before the fork: other threads of this process may hold the allocator's lock.
  std::vector<char*> argv{const_cast<char*>(PIXWELL_TOOL)};
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int err[2];
  if (pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(OutFd, STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    if (InChild) InChild();
    execv(PIXWELL_TOOL, argv.data());
    _exit(127);
  }
  close(err[1]);
  TToolRun r;
  std::array<char, 4096> buf;
  ssize_t n;
  while ((n = read(err[0], buf.data(), buf.size())) > 0) r.Err.append(buf.data(), size_t(n));
  close(err[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A pipe whose reader has gone: every write to it fails with EPIPE (the tool ignores SIGPIPE).
struct TClosedPipe {
  int Fd[2] = {-1, -1};
  TClosedPipe() {
    if (pipe(Fd) == 0) close(Fd[0]);
  }
  ~TClosedPipe() { close(Fd[1]); }
};

struct TFd {
  int Fd;
  explicit TFd(int F) : Fd(F) {}
  ~TFd() {
    if (Fd >= 0) close(Fd);
  }
};

std::string Folder(const pwtest::TScratchDir& Dir, int Files) {
  for (int i = 0; i < Files; ++i)
    EXPECT_TRUE(pwtest::WriteBytes(Dir.File("p" + std::to_string(100 + i) + ".jpg"),
                                   pwtest::MakeJpeg(48, 32)));
  return Dir.Path();
}

// The names of the files opened in Folder since Watch was set up (inotify events).
std::set<std::string> OpenedFiles(int Watch) {
  std::set<std::string> names;
  alignas(inotify_event) char buf[65536];
  ssize_t n;
  while ((n = read(Watch, buf, sizeof buf)) > 0) {
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len > 0) names.insert(e->name);
      p += sizeof(inotify_event) + e->len;
    }
  }
  return names;
}

}  // namespace

// Standard output that takes nothing (a full disk, a reader that quit) is a failure with its
// reason, for every command that prints, instead of a silent success.
TEST(CliOutput, StandardOutputThatFailsIsAnErrorWithItsReason) {
  pwtest::TScratchDir dir;
  const std::string folder = Folder(dir, 3);
  TFd full(open("/dev/full", O_WRONLY));
  ASSERT_GE(full.Fd, 0);
  TClosedPipe closed;
  const std::vector<std::vector<std::string>> commands = {
      {"info", dir.File("p100.jpg")},
      {"thumbs", folder, "16", "16"},
      {"thumbs", folder, "16", "16", "--baseline"},
      {"thumb", dir.File("p100.jpg"), dir.File("t.ppm"), "16", "16"},
      {"--version"},
      {"--help"},
  };
  for (const auto& [fd, reason] : {std::pair{full.Fd, std::strerror(ENOSPC)},
                                   std::pair{closed.Fd[1], std::strerror(EPIPE)}}) {
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args.back() : "") + ": " + reason);
      const TToolRun r = RunTool(args, fd);
      EXPECT_EQ(r.Status, 2);
      EXPECT_NE(r.Err.find(std::string("cannot write standard output: ") + reason + "\n"),
                std::string::npos)
          << r.Err;
      EXPECT_EQ(r.Err.find("cannot write standard output", r.Err.find('\n') + 1),
                std::string::npos)
          << "told once: " << r.Err;
    }
  }
}

// With nobody reading, the thumbs job ends at the line that could not be written: the files
// after it are never opened (one decode at a time, and the one-thread baseline).
TEST(CliOutput, ThumbsStopsAtTheFirstLineNobodyReads) {
  pwtest::TScratchDir dir;
  const std::string folder = Folder(dir, 40);
  for (const char* mode : {"--jobs", "--baseline"}) {
    SCOPED_TRACE(mode);
    TFd watch(inotify_init1(IN_NONBLOCK));
    ASSERT_GE(watch.Fd, 0);
    ASSERT_GE(inotify_add_watch(watch.Fd, folder.c_str(), IN_OPEN), 0);
    TClosedPipe closed;
    std::vector<std::string> args = {"thumbs", folder, "16", "16", mode};
    if (std::string(mode) == "--jobs") args.push_back("1");
    const TToolRun r = RunTool(args, closed.Fd[1]);
    EXPECT_EQ(r.Status, 2) << r.Err;
    const std::set<std::string> opened = OpenedFiles(watch.Fd);
    EXPECT_GE(opened.size(), 1u);
    EXPECT_LE(opened.size(), 2u) << "the job went on after the failed line";
  }
}

// An output file that a full disk or a size limit cuts short is removed; a device named as the
// output is written to and kept. The tool ignores SIGXFSZ, so the limit is a failed write.
TEST(CliOutput, AnOutputFileCutShortIsRemoved) {
  pwtest::TScratchDir dir;
  ASSERT_TRUE(pwtest::WriteBytes(dir.File("big.jpg"), pwtest::MakeJpeg(200, 150)));
  TFd devnull(open("/dev/null", O_WRONLY));
  const std::string in = dir.File("in.ppm");
  ASSERT_EQ(RunTool({"info", "--dump", in, dir.File("big.jpg")}, devnull.Fd).Status, 0);
  const std::string out = dir.File("out.ppm");
  const std::vector<std::vector<std::string>> commands = {
      {"info", "--dump", out, dir.File("big.jpg")},
      {"thumb", dir.File("big.jpg"), out, "200", "150"},
      {"resample", in, out, "200", "150", "rfNone"},
  };
  const auto limitTo20k = [] {
    const rlimit l{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &l);
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    ASSERT_TRUE(pwtest::WriteBytes(out, pwtest::TBytes(10, 'x')));  // an older file is replaced
    const TToolRun r = RunTool(args, devnull.Fd, limitTo20k);
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find("cannot write " + out + ": " + std::strerror(EFBIG)), std::string::npos)
        << r.Err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  const TToolRun r = RunTool({"info", "--dump", "/dev/full", dir.File("big.jpg")}, devnull.Fd);
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("cannot write /dev/full: " + std::string(std::strerror(ENOSPC))),
            std::string::npos)
      << r.Err;
  struct stat st {};
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A folder that cannot be listed is not an empty folder: thumbs says why and exits with 1.
// Root reads every folder, so there the tool runs as the unprivileged user "nobody".
TEST(CliOutput, ThumbsOfAFolderThatCannotBeReadFails) {
  pwtest::TScratchDir dir;
  chmod(dir.Path().c_str(), 0755);
  const std::string locked = dir.File("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  ASSERT_TRUE(pwtest::WriteBytes(locked + "/a.jpg", pwtest::MakeJpeg(16, 16)));
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const bool root = geteuid() == 0;
  TFd devnull(open("/dev/null", O_WRONLY));
  const char* parent = dir.Path().c_str();
  const TToolRun r = RunTool({"thumbs", locked, "16", "16"}, devnull.Fd, [root, parent] {
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    if (access(parent, X_OK) != 0 || access(PIXWELL_TOOL, X_OK) != 0) _exit(77);  // out of reach
  });
  chmod(locked.c_str(), 0755);
  if (r.Status == 77) GTEST_SKIP() << "cannot become an unprivileged user";
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(r.Err, "pixwell thumbs: cannot read the folder " + locked + ": " +
                       std::strerror(EACCES) + "\n");
}
