// The program's entry on POSIX systems.
#include <cstdlib>

#include "platform/posix_platform.h"
#include "run/run.h"

int main(int argc, char** argv) {
  zelvor::PrepareProcess();
  const char* drive_c = std::getenv("ZELVOR_DRIVE_C");
  zelvor::PosixPlatform os(drive_c != nullptr ? drive_c : "", argc, argv);
  return zelvor::Main(os);
}
