// A save called on its own, as the tests and benchmarks call it. A run gives
// each save the notes of its report; here they go to the error's message, so
// that a test sees in the error all that the report would add.
#pragma once

#include <string>

#include "base/exceptions.h"
#include "config_files/save.h"

namespace zelvor {

inline bool Save(FileSystem& os, const SaveContent& content, const std::string& name) {
  ReportNotes notes(1024);
  try {
    return Save(os, content, name, notes, std::nullopt);
  } catch (Exception& error) {
    error.AddToMessage(notes.Text());
    throw;
  }
}

inline bool SaveKeepingAttributes(FileSystem& os, const SaveContent& content,
                                  const std::string& name) {
  ReportNotes notes(1024);
  try {
    return SaveKeepingAttributes(os, content, name, notes);
  } catch (Exception& error) {
    error.AddToMessage(notes.Text());
    throw;
  }
}

}  // namespace zelvor
