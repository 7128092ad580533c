#include <cstdio>

#include "app/pw_commands.h"

int CmdResample(int, char**) {
  std::fprintf(stderr, "pixwell resample: not available yet\n");
  return 2;
}
