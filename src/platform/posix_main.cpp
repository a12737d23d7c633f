// The program's entry on POSIX systems.
#include <clocale>
#include <csignal>
#include <cstdlib>

#include "platform/posix_platform.h"
#include "run/run.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Past a file size limit a write should fail and be reported, not kill
  // the run halfway.
  std::signal(SIGXFSZ, SIG_IGN);
  const char* drive_c = std::getenv("ZELVOR_DRIVE_C");
  zelvor::PosixPlatform os(drive_c != nullptr ? drive_c : "", argc, argv);
  return zelvor::Main(os);
}
