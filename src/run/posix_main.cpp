// The program's entry on POSIX systems.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/exceptions.h"
#include "config_files/config_files.h"
#include "config_files/file_calls.h"
#include "platform/posix_platform.h"
#include "run/dry_run.h"
#include "run/run.h"

namespace {

// The status of a call refused before anything was touched; 1 stays for a run or an answer that
// failed, and scripts can tell the two apart.
constexpr int kUsageError = 2;

// The options and statuses are spelt out by hand here, so a change to IsDryRun, IsOption or the
// values main returns needs the same change in this text.
constexpr const char* kHelp =
    "Usage: Zelvor [-S]\n"
    "       Zelvor --dry-run [-S]\n"
    "       Zelvor --help | --version\n"
    "\n"
    "Switches the Russian console setup of a DOS environment on or off. Reads\n"
    "C:\\AUTOEXEC.BAT and C:\\CONFIG.SYS; when all five markers of the setup are\n"
    "there (display.sys, country, con codepage prepare, con codepage select, keyb)\n"
    "it removes them, otherwise it adds the whole setup. Both files are written\n"
    "back with CR LF line breaks, and the new state is printed.\n"
    "\n"
    "  -S, -s     switch on only: when the setup is already on, touch nothing\n"
    "  -n, --dry-run\n"
    "             write nothing; print each file's change as a unified diff,\n"
    "             then the state a switch would leave; before or after -S\n"
    "  --help     show this text and touch nothing\n"
    "  --version  show the version and touch nothing\n"
    "Any other argument, or a second one besides -n, is a usage error and\n"
    "touches nothing.\n"
    "\n"
    "Drive C: is the folder named by ZELVOR_DRIVE_C (the current folder when it\n"
    "is unset or empty); the names AUTOEXEC.BAT and CONFIG.SYS are matched\n"
    "without regard to letter case. Switching on needs windir set to the\n"
    "Windows folder as DOS sees it, a drive letter, a colon and a backslash\n"
    "first, for example windir='C:\\WINDOWS': the driver paths in the lines\n"
    "added begin with it. Each driver file they name that drive C: lacks is\n"
    "named in a warning on standard error.\n"
    "\n"
    "Exit status:\n"
    "  0  the setup was switched and the new state printed, -S found it on,\n"
    "     -n showed the change, or --help or --version answered\n"
    "  1  an error, reported on standard error; both files are then as they\n"
    "     were, unless the report says otherwise\n"
    "  2  a usage error, reported on standard error; nothing was touched\n";

// Matched exactly, letter case included: -N is no dry run, although -S and -s mean the same.
bool IsDryRun(std::string_view argument) { return argument == "-n" || argument == "--dry-run"; }

// The dry run's own options are not among these: main takes them out of the arguments before it
// asks, and one left over is refused.
bool IsOption(std::string_view argument) {
  return zelvor::IsSwitchOnOnly(argument) || argument == "--help" || argument == "--version";
}

// The argument as typed, with control characters spelt out so that the
// message stays one line.
std::string Shown(std::string_view argument) {
  std::string text;
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      text += c;
      continue;
    }
    text += "\\x";
    text += zelvor::HexDigit(byte >> 4);
    text += zelvor::HexDigit(byte);
  }
  return text;
}

int UsageError(const char* what, std::string_view argument) {
  const std::string line = std::string("Zelvor: ") + what + " '" + Shown(argument) +
                           "'; Zelvor --help shows the usage\n";
  // Written with fputs, not as a format, because the argument may hold a percent sign.
  std::fputs(line.c_str(), stderr);
  return kUsageError;
}

int Answer(const char* text) {
  std::fputs(text, stdout);
  // The flush brings a full disk or a closed output to light here, while the status can still
  // become 1; ferror also catches a write that failed before the flush.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  const std::string line =
      std::string("Zelvor: cannot write to standard output: ") + std::strerror(errno) + "\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}

// A start-up file that cannot be opened is most often one run in the wrong
// folder, so the report says what the user must put right: a drive folder
// named that is not there, and the variable that names it; or that the
// current folder was taken as drive C:, and how to name another.
void NoteDriveFolder(zelvor::FileSystem& files, zelvor::Exception& error) {
  const char* named = std::getenv("ZELVOR_DRIVE_C");
  zelvor::TidyUp([&] {
    const std::string folder = files.FullPath("C:\\");
    if (named == nullptr || *named == '\0') {
      error.AddToMessage("; the current folder \"" + folder +
                         "\" was taken as drive C: (ZELVOR_DRIVE_C names another)");
      return;
    }
    std::error_code status_error;
    if (std::filesystem::status(folder, status_error).type() ==
        std::filesystem::file_type::not_found) {
      error.AddToMessage("; the folder \"" + folder +
                         "\" that ZELVOR_DRIVE_C names as drive C: does not exist");
    }
  });
}

// A start-up file that is a link out of the drive folder belongs to no DOS
// disk: a save would write beside its target, and the repair delete there.
// It is refused before the repair looks at either file, by the dry run too.
void RefuseLinksOut(zelvor::FileSystem& files) {
  for (const std::string* name : {&zelvor::ConfigFileName, &zelvor::BatchFileName}) {
    zelvor::OsError error;
    if (!zelvor::InsideDrive(files.FullPath("C:\\"), files.FullPath(*name), error)) {
      zelvor::Raise<zelvor::EFOpenError>(zelvor::FileMessage(files, "open", *name, error) +
                                         "; nothing was changed");
    }
  }
}

template <void (*Sequence)(zelvor::Host&, zelvor::FileSystem&, zelvor::RunState&)>
void InDriveFolder(zelvor::Host& host, zelvor::FileSystem& files, zelvor::RunState& state) {
  try {
    RefuseLinksOut(files);
    Sequence(host, files, state);
  } catch (zelvor::EFOpenError& error) {
    NoteDriveFolder(files, error);
    throw;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The dry run comes first or after -S; the rest of the arguments are read
  // as without it, so that -S means the same in both.
  bool dry_run = false;
  if (argc > 1 && IsDryRun(argv[1])) {
    dry_run = true;
    argv[1] = argv[0];
    ++argv;
    --argc;
  } else if (argc == 3 && zelvor::IsSwitchOnOnly(argv[1]) && IsDryRun(argv[2])) {
    dry_run = true;
    argc = 2;
  }
  // A mistyped option must not rewrite two files: only the exact ones count,
  // and only one of them.
  if (dry_run && argc > 1 && IsDryRun(argv[1])) return UsageError("extra argument", argv[1]);
  if (argc > 1 && !IsOption(argv[1])) return UsageError("unknown argument", argv[1]);
  if (argc > 2) return UsageError("extra argument", argv[2]);
  const bool answers =
      argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0);
  if (dry_run && answers) return UsageError("extra argument", argv[1]);
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) return Answer(kHelp);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    return Answer("Zelvor " ZELVOR_VERSION "\n");
  }
  zelvor::PrepareProcess();
  const char* drive_c = std::getenv("ZELVOR_DRIVE_C");
  try {
    zelvor::PosixFileSystem files(drive_c != nullptr ? drive_c : "");
    zelvor::PosixHost host(argc, argv);
    return zelvor::Main(
        host, files,
        dry_run ? InDriveFolder<zelvor::DryRunSequence> : InDriveFolder<zelvor::RunSequence>);
  } catch (...) {
    // Out of memory before the run began: nothing was read or changed.
    std::fputs("Zelvor: out of memory before anything was read; nothing was changed\n", stderr);
    return 1;
  }
}
