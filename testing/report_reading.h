// Reading what a run on the in-memory platform reported, for the tests and
// the fuzzer alike.
#pragma once

#include <map>
#include <string>

#include "testing/kept_text.h"
#include "testing/memory_platform.h"

namespace zelvor::test {

// Whether the report names a file of `files`, other than `name`, that
// holds old_text.
inline bool ReportNamesOldText(const std::string& report,
                               const std::map<std::string, MemoryFile>& files,
                               const std::string& name, const std::string& old_text) {
  for (const auto& [path, kept] : files) {
    if (path != name && KeptText(path, kept.bytes) == old_text &&
        report.find('"' + path + '"') != std::string::npos) {
      return true;
    }
  }
  return false;
}
inline bool ReportNamesOldText(const MemoryPlatform& os, const std::string& name,
                               const std::string& old_text) {
  return ReportNamesOldText(os.error_reports.empty() ? "" : os.error_reports[0], os.files, name,
                            old_text);
}

// How the machine's error report begins: Windows's form with the error's
// class, the command line's with the program's name.
inline const char* ReportOpening(const MemoryPlatform& os) {
  return os.Form() == ReportForm::kWindows ? "Exception " : "Zelvor: ";
}

// A run that switched both files but whose new names the disk did not
// confirm: it fails, and says both files hold the new state.
inline bool SaysNotSure(const MemoryPlatform& os) {
  return !os.error_reports.empty() &&
         os.error_reports[0].find("in both files, but the new state may not survive a power cut") !=
             std::string::npos;
}

}  // namespace zelvor::test
