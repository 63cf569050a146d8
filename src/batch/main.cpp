#include <iostream>
#include <string>
#include <vector>

#include "batch/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tarvolin::batch::runBatch(args, std::cout, std::cerr);
}
