#include "config_files/config_files.h"

#include "base/exceptions.h"
#include "config_files/file_calls.h"

namespace zelvor {

void Load(FileSystem& files, LineList& list, const std::string& name) {
  LoadText(files, list, name, ReadText(files, name));
}

void LoadText(FileSystem& files, LineList& list, const std::string& name, std::string text) {
  bool holds_nul = false;
  LineList lines = SplitLines(std::move(text), holds_nul);
  if (holds_nul) {
    Raise<EReadError>("File \"" + files.FullPath(name) +
                      "\" holds a NUL byte and is left as it is");
  }
  list = std::move(lines);
}

}  // namespace zelvor
