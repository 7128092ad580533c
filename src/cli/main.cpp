// pixwell: the project's command-line tool.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/pw_commands.h"
#include "platform/pw_system.h"
#include "pw_version.h"

namespace {

// main dispatches on Name, and both help texts are built from the strings, so a row is all a
// command needs to be found and documented.
struct TSubcommand {
  const char* Name;
  const char* Usage;    // the arguments after the name
  const char* Summary;  // one line for the overview
  int (*Run)(int argc, char** argv);
};

// PrintUsage lists the commands in this order.
const TSubcommand kSubcommands[] = {
    {"info", "[--box W H] [--scale 1|2|4|8] [--orient] [--native] [--dump OUT.ppm] FILE",
     "load FILE as the library does and print what was found, one key=value per line", CmdInfo},
    {"resample", "IN.ppm OUT.ppm WIDTH HEIGHT FILTER",
     "resample a binary PPM with one of the resampling filters (e.g. rfLanczos3)", CmdResample},
    {"thumb", "FILE OUT.ppm WIDTH HEIGHT [--shadow RADIUS OFFSET] [--enlarge] [--filter NAME]",
     "make one thumbnail as the folder worker makes it", CmdThumb},
    {"thumbs",
     "FOLDER WIDTH HEIGHT [--jobs N] [--baseline] [--cache | --shared-cache] "
     "[--files-from FILE|-] [--json]",
     "make the thumbnail of every JPEG file of FOLDER (or of each path --files-from lists), "
     "through the desktop's thumbnail cache with --cache, one line per file and a summary",
     CmdThumbs},
    {"samples", "FOLDER [COUNT [--link]]",
     "write COUNT (default 40) camera-sized sample JPEGs into FOLDER (--link: 40, and links)",
     CmdSamples},
};

// Matches the whole name, case included; the result points into the static table and is null for
// an unknown name.
const TSubcommand* FindSubcommand(const char* Name) {
  for (const TSubcommand& c : kSubcommands)
    if (std::strcmp(c.Name, Name) == 0) return &c;
  return nullptr;
}

void PrintUsage(std::FILE* Out) {
  std::fprintf(Out, "usage: pixwell [--help] [--version] COMMAND [ARGS]\n\ncommands:\n");
  // The names are padded to nine columns so the summaries line up; a longer name would push its
  // summary to the right.
  for (const TSubcommand& c : kSubcommands) std::fprintf(Out, "  %-9s %s\n", c.Name, c.Summary);
  std::fprintf(Out, "\n");
  for (const TSubcommand& c : kSubcommands) std::fprintf(Out, "pixwell %s %s\n", c.Name, c.Usage);
  std::fprintf(Out, "\n'pixwell COMMAND --help' shows the usage of one command.\n");
}

bool IsHelp(const char* Arg) { return std::strcmp(Arg, "--help") == 0 || std::strcmp(Arg, "-h") == 0; }

}  // namespace

int main(int argc, char** argv) {
  // Output beyond a file-size limit, or piped into a reader that quit, then fails with a reason.
  IgnoreWriteLimitSignals();
  // A missing command is an error, so the usage goes to stderr with status 2; asked for with
  // --help it goes to stdout.
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const char* first = argv[1];
  if (IsHelp(first)) {
    PrintUsage(stdout);
    return StdoutWritten(nullptr) ? 0 : 2;
  }
  if (std::strcmp(first, "--version") == 0) {
    std::printf("pixwell %s\n", PIXWELL_VERSION_STRING);
    return StdoutWritten(nullptr) ? 0 : 2;
  }
  const TSubcommand* cmd = FindSubcommand(first);
  if (!cmd) {
    std::fprintf(stderr, "pixwell: unknown %s '%s' (see 'pixwell --help')\n",
                 first[0] == '-' ? "option" : "command", first);
    return 2;
  }
  // Help is looked for among all the arguments before Run, so 'thumbs DIR 160 120 -h' prints the
  // usage and starts no job, and no command can take -h as a value.
  for (int i = 2; i < argc; ++i) {
    if (IsHelp(argv[i])) {
      std::printf("usage: pixwell %s %s\n%s\n", cmd->Name, cmd->Usage, cmd->Summary);
      return StdoutWritten(cmd->Name) ? 0 : 2;
    }
  }
  // Both leading names are dropped: for 'pixwell info a.jpg' argc is 3, so Run gets a count of 1
  // with "a.jpg" as argv[0].
  const int status = cmd->Run(argc - 2, argv + 2);
  // What a command printed last may still be in the buffer: a status of 0 must mean it arrived.
  return StdoutWritten(cmd->Name) ? status : 2;
}
