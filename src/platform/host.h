// The rest of the operating system as a run sees it: the command line, the
// environment, the machine's upper-casing, what is shown to the user and
// where the code lies. With the files (platform/file_system.h) it is all
// of the system that a run (run/run.h) calls; the POSIX entry
// (run/posix_main.cpp) writes its usage and answers, and the dry run
// (run/dry_run.cpp) its change, to the standard streams itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zelvor {

// How the report of an error that ended the run is worded: as Windows's
// default report ("Exception <class> in module <module> at <offset>." and the
// message, in CR LF lines), or as a command-line tool's line ("Zelvor: " and
// the message), where the class and a code offset mean nothing to the user.
enum class ReportForm { kWindows, kCommandLine };

class Host {
 public:
  virtual ~Host() = default;

  // The first command-line argument, or empty when there is none.
  virtual std::string FirstArgument() = 0;
  // The variable's value into value, nothing when it is unset; false, with error, when unreadable.
  virtual bool GetEnvironmentVariable(const std::string& name, std::optional<std::string>& value,
                                      OsError& error) = 0;
  // Whether the user, not the system, sets windir: then switching on needs it set and a DOS path,
  // and looks for the driver files it names on drive C:, warning of those missing.
  virtual bool RequiresWindowsDir() = 0;
  // Upper-cases 8-bit text by the machine's ANSI code page (off Windows, code page 1251).
  virtual std::string AnsiUpperCase(std::string_view text) = 0;
  // Shows the status message (Windows: a box, until closed); false, with error, on a failure seen.
  virtual bool ShowStatus(const std::string& caption, const std::string& text, OsError& error) = 0;
  // How the error report is worded here.
  virtual ReportForm ErrorReportForm() = 0;
  // Shows the report of an error that ended the run.
  virtual void ShowErrorReport(const std::string& text) = 0;
  // Tells the user of something that does not stop the run; Windows shows none.
  virtual void ShowWarning(const std::string& text) = 0;
  // The file name of the running program, without its folder.
  virtual std::string ModuleName() = 0;
  // The offset of a code address from the load address of its module.
  virtual std::uint32_t CodeOffset(const void* address) = 0;
};

}  // namespace zelvor
