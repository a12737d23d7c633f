#include "base/tidy_up.h"
#include "config_files/save.h"

namespace zelvor {

KeptMask::KeptMask(FileSystem& files, const std::string& name)
    : files_(files), name_(name), mask_(files.GetFileAttributes(name)) {}

void KeptMask::Restore() noexcept {
  TidyUp([&] {
    if (mask_) files_.RestoreFileAttributes(name_, *mask_);
  });
  mask_.reset();
}

bool SaveKeepingAttributes(FileSystem& files, const SaveContent& content, const std::string& name,
                           ReportNotes& notes) {
  const KeptMask mask(files, name);
  return Save(files, content, name, notes, mask.Mask());
}

}  // namespace zelvor
