// palm_hotsync: one simulated HotSync of a Palm desktop user (hotsync.h).
//
//   palm_hotsync <user name> [handheld folder]
//
// The handheld folder defaults to "./handheld". Prints what it did; exits
// with 0, or 1 when the HotSync failed.
#include <cstdio>

#include "tests/palm/hotsync.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("palm_hotsync <user name> [handheld folder]\n");
    return 1;
  }
  hotsync::Report report = hotsync::runHotSync(argv[1], argc > 2 ? argv[2] : "./handheld");
  for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
  return report.ok ? 0 : 1;
}
