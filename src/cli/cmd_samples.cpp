// pixwell samples FOLDER [COUNT [--link]]: a folder of camera-sized sample photographs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/pw_commands.h"
#include "cli/pw_samplewriter.h"
#include "platform/pw_system.h"

namespace {

// Distinct samples behind a linked folder: enough sizes and contents to look like a camera's
// folder, few enough to cost little disk.
constexpr int kLinkedDistinct = 40;
constexpr long kMaxWritten = 10000;
constexpr long kMaxLinked = 1000000;

}  // namespace

int CmdSamples(int argc, char** argv) {
  const bool link = argc == 3 && std::strcmp(argv[2], "--link") == 0;
  if (argc < 1 || argc > 3 || (argc == 3 && !link)) {
    std::fprintf(stderr, "usage: pixwell samples FOLDER [COUNT [--link]]\n");
    return 2;
  }
  const std::string folder = argv[0];
  int count = 40;
  if (argc >= 2) {
    char* end = nullptr;
    const long n = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != 0 || n < 0 || n > (link ? kMaxLinked : kMaxWritten)) {
      std::fprintf(stderr, "pixwell samples: bad COUNT '%s'\n", argv[1]);
      return 2;
    }
    count = static_cast<int>(n);
  }
  if (!ForceDirectories(folder)) {
    std::fprintf(stderr, "pixwell samples: cannot create folder %s\n", folder.c_str());
    return 2;
  }
  const int written = link ? std::min(count, kLinkedDistinct) : count;
  int copied = 0;
  std::string error;
  if (!FillSampleFolder(folder, count, written, &copied, &error)) {
    std::fprintf(stderr, "pixwell samples: %s\n", error.c_str());
    return 2;
  }
  if (link)
    std::printf("samples=%d distinct=%d linked=%d copied=%d folder=%s\n", count, written,
                count - written - copied, copied, folder.c_str());
  else
    std::printf("samples=%d folder=%s\n", count, folder.c_str());
  return 0;
}
