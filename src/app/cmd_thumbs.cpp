/*
 * Reads no arguments: the result is a stderr message and status 2.
 */
#include <cstdio>

#include "app/pw_commands.h"

int CmdThumbs(int, char**) {
  std::fprintf(stderr, "pixwell thumbs: not available yet\n");
  return 2;
}
