#include "base/tidy_up.h"
#include "config_files/save.h"

namespace zelvor {

KeptMask::KeptMask(FileSystem& os, const std::string& name)
    : os_(os), name_(name), mask_(os.GetFileAttributes(name)) {}

void KeptMask::Restore() noexcept {
  TidyUp([&] {
    if (mask_) os_.RestoreFileAttributes(name_, *mask_);
  });
  mask_.reset();
}

bool SaveKeepingAttributes(FileSystem& os, const SaveContent& content, const std::string& name,
                           ReportNotes& notes) {
  const KeptMask mask(os, name);
  return Save(os, content, name, notes, mask.Mask());
}

}  // namespace zelvor
