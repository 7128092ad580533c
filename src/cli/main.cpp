// pixwell: the project's command-line tool.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/pw_commands.h"

static int Usage() {
  std::fprintf(stderr,
               "usage: pixwell resample IN.ppm OUT.ppm WIDTH HEIGHT FILTER\n"
               "       pixwell info [--box W H] [--scale 1|2|4|8] [--orient] [--native] "
               "[--dump OUT.ppm] FILE\n"
               "       pixwell thumb FILE OUT.ppm WIDTH HEIGHT [--shadow RADIUS OFFSET] "
               "[--enlarge] [--filter NAME]\n"
               "       pixwell thumbs FOLDER WIDTH HEIGHT [--baseline]\n"
               "       pixwell samples FOLDER [COUNT]\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "resample") return CmdResample(argc - 2, argv + 2);
  if (cmd == "info") return CmdInfo(argc - 2, argv + 2);
  if (cmd == "thumb") return CmdThumb(argc - 2, argv + 2);
  if (cmd == "thumbs") return CmdThumbs(argc - 2, argv + 2);
  if (cmd == "samples") return CmdSamples(argc - 2, argv + 2);
  return Usage();
}
