// libFuzzer entry point; build and run with tools/fuzz.sh.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarvolin::fuzz::lagFileTarget(data, size);
  return 0;
}
