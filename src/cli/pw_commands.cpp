/*
 * Turns argument text into checked integers and gives the subcommands one way to report errors,
 * escape text and confirm output.
 */
#include "cli/pw_commands.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool ParseIntArg(const char* s, int& v) {
  errno = 0;
  char* end = nullptr;
  const long r = std::strtol(s, &end, 10);
  // Rejects text without digits, trailing characters as in "12px", and values outside int where
  // long is wider; v then keeps its old value.
  if (end == s || *end != 0 || errno == ERANGE || r < INT_MIN || r > INT_MAX) return false;
  v = static_cast<int>(r);
  return true;
}

int CmdFail(const char* Cmd, const std::string& Message) {
  std::fprintf(stderr, "pixwell %s: %s\n", Cmd, Message.c_str());
  return 2;
}

std::string EscapeLineText(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

bool StdoutWritten(const char* Cmd) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  // Saved before fprintf can change it; it can be 0 when only the stream's error flag from an
  // earlier write is set.
  const int err = errno;
  static bool told = false;
  if (!told) {
    told = true;
    std::fprintf(stderr, "pixwell%s%s: cannot write standard output: %s\n", Cmd ? " " : "",
                 Cmd ? Cmd : "", err ? std::strerror(err) : "write error");
  }
  return false;
}
