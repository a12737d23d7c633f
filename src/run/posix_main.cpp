// The program's entry on POSIX systems.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix_platform.h"
#include "run/run.h"

namespace {

constexpr const char* kHelp =
    "Usage: Zelvor [-S]\n"
    "       Zelvor --help | --version\n"
    "\n"
    "Switches the Russian console setup of a DOS environment on or off. Reads\n"
    "C:\\AUTOEXEC.BAT and C:\\CONFIG.SYS; when all five markers of the setup are\n"
    "there (display.sys, country, con codepage prepare, con codepage select, keyb)\n"
    "it removes them, otherwise it adds the whole setup. Both files are written\n"
    "back with CR LF line breaks, and the new state is printed.\n"
    "\n"
    "  -S, -s     switch on only: when the setup is already on, touch nothing\n"
    "  --help     show this text and touch nothing\n"
    "  --version  show the version and touch nothing\n"
    "\n"
    "Drive C: is the folder named by ZELVOR_DRIVE_C (the current folder when it\n"
    "is unset or empty); file names are matched without regard to letter case.\n"
    "The driver paths in the lines written begin with the value of windir.\n"
    "\n"
    "Exit status: 0 when the setup was switched, or -S found it on; 1 after an\n"
    "error, which is reported on standard error (each file is then as it was or\n"
    "fully rewritten).\n";

}  // namespace

int main(int argc, char** argv) {
  // Only these exact first arguments; any other is read as the Windows
  // program reads its first argument.
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("Zelvor " ZELVOR_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  zelvor::PrepareProcess();
  const char* drive_c = std::getenv("ZELVOR_DRIVE_C");
  zelvor::PosixPlatform os(drive_c != nullptr ? drive_c : "", argc, argv);
  return zelvor::Main(os);
}
