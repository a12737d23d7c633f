#include "config_files/config_files.h"

#include "base/exceptions.h"
#include "config_files/file_calls.h"

namespace zelvor {

void Load(FileSystem& os, LineList& list, const std::string& name) {
  LoadText(os, list, name, ReadText(os, name));
}

void LoadText(FileSystem& os, LineList& list, const std::string& name, std::string text) {
  bool holds_nul = false;
  LineList lines = SplitLines(std::move(text), holds_nul);
  if (holds_nul) {
    Raise<EReadError>("File \"" + os.FullPath(name) + "\" holds a NUL byte and is left as it is");
  }
  list = std::move(lines);
}

}  // namespace zelvor
