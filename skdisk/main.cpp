// skdisk: SK floppy images from the shell.
#include <iostream>
#include <string>
#include <vector>

#include "skdisk/skdisk.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = skdisk::Run(args, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
