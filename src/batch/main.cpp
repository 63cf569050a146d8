/*
 * Hands the arguments, without the program name, to runBatch, with standard output going through a
 * buffer that remembers a failed write.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "batch/commands.h"
#include "batch/output.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  tarvolin::keepFreedMemory();
  std::vector<std::string> args(argv + 1, argv + argc);
  tarvolin::batch::DescriptorOutput stdoutBuffer(STDOUT_FILENO);
  std::ostream out(&stdoutBuffer);
  return tarvolin::batch::runBatch(args, out, std::cerr);
}
