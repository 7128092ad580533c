// Fuzzes content detection: every signature test on arbitrary bytes, from the start and from an
// offset, must answer without reading past the end and must restore the position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "io/pw_detect.h"
#include "platform/pw_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream ms;
  if (Size) ms.WriteBuffer(Data, static_cast<int64_t>(Size));
  for (int64_t start : {int64_t{0}, static_cast<int64_t>(Size / 3)}) {
    ms.SetPosition(start);
    DetectStreamFormat(&ms);
    if (ms.Position() != start) std::abort();
  }
  return 0;
}
