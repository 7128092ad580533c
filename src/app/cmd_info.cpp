/*
 * Answers every call with a message on stderr and status 2.
 */
#include <cstdio>

#include "app/pw_commands.h"

int CmdInfo(int, char**) {
  std::fprintf(stderr, "pixwell info: not available yet\n");
  return 2;
}
