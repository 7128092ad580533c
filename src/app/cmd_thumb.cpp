/*
 * Prints a fixed message to stderr and returns 2, ignoring its arguments.
 */
#include <cstdio>

#include "app/pw_commands.h"

int CmdThumb(int, char**) {
  std::fprintf(stderr, "pixwell thumb: not available yet\n");
  return 2;
}
