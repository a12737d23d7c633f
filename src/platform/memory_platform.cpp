#include "platform/memory_platform.h"

#include <algorithm>
#include <new>

#include "platform/cp1251.h"

namespace zelvor {

int WaysToFail(Call call) {
  const bool two = call == Call::kReadWholeFile || call == Call::kWrite ||
                   call == Call::kCreateBeside || call == Call::kReplace;
  return two ? 2 : 1;
}

const char* CallName(Call call) {
  switch (call) {
    case Call::kGetFileAttributes:
      return "GetFileAttributes";
    case Call::kSetFileAttributes:
      return "SetFileAttributes";
    case Call::kReadWholeFile:
      return "ReadWholeFile";
    case Call::kCreateBeside:
      return "CreateBeside";
    case Call::kCreateTemporary:
      return "CreateTemporary";
    case Call::kOpenInPlace:
      return "OpenInPlace";
    case Call::kWrite:
      return "Write";
    case Call::kTruncate:
      return "Truncate";
    case Call::kFlush:
      return "Flush";
    case Call::kFlushFolder:
      return "FlushFolder";
    case Call::kClose:
      return "Close";
    case Call::kReplace:
      return "Replace";
    case Call::kRename:
      return "Rename";
    case Call::kRemove:
      return "Remove";
    case Call::kGetEnvironmentVariable:
      return "GetEnvironmentVariable";
  }
  return "?";
}

int MemoryPlatform::Enter(Call call, const std::string& path) {
  if (kill_at && calls.size() == *kill_at) files_at_kill = files;
  calls.push_back(call);
  call_paths.push_back(path);
  if (throw_at && calls.size() - 1 == *throw_at) throw std::bad_alloc();
  for (const Fault& fault : faults) {
    if (fault.call == calls.size() - 1) return fault.way;
  }
  return -1;
}

std::optional<std::uint32_t> MemoryPlatform::GetFileAttributes(const std::string& name) {
  const auto it = files.find(name);
  if (Enter(Call::kGetFileAttributes, name) >= 0 || it == files.end()) return std::nullopt;
  return it->second.mask;
}

bool MemoryPlatform::SetFileAttributes(const std::string& name, std::uint32_t mask) {
  const auto it = files.find(name);
  if (Enter(Call::kSetFileAttributes, name) >= 0 || it == files.end()) return false;
  it->second.mask = mask;
  return true;
}

ReadFailure MemoryPlatform::ReadWholeFile(const std::string& name, std::string& bytes,
                                          OsError& error) {
  const int way = Enter(Call::kReadWholeFile, name);
  const auto it = files.find(name);
  if (way == 0 || it == files.end()) {
    error = {2, "The system cannot find the file specified.\r\n"};
    return ReadFailure::kOpen;
  }
  if (way == 1) {
    error = {23, "Data error (cyclic redundancy check).\r\n"};
    return ReadFailure::kRead;
  }
  bytes = it->second.bytes;
  return ReadFailure::kNone;
}

namespace {

const OsError kAccessDenied{5, "Access is denied.\r\n"};
const OsError kSharingViolation{
    32, "The process cannot access the file because it is being used by another process.\r\n"};

}  // namespace

bool MemoryPlatform::IsOpen(const std::string& path) const {
  for (const auto& [handle, file] : open_) {
    if (file.path == path) return true;
  }
  return false;
}

NewFile MemoryPlatform::Opened(const std::string& path, std::string target) {
  const std::intptr_t handle = next_handle_++;
  open_[handle] = OpenFile{path};
  return NewFile{path, std::move(target), handle};
}

CreateResult MemoryPlatform::CreateBeside(const std::string& name, NewFile& file, OsError& error) {
  const int way = Enter(Call::kCreateBeside, name);
  if (way == 0) {
    file.path = ShortNameBeside(name, static_cast<std::uint32_t>(next_handle_), ".NEW");
    error = {112, "There is not enough space on the disk.\r\n"};
    return CreateResult::kFailed;
  }
  const auto old = files.find(name);
  if (old != files.end() && old->second.links > 1) return CreateResult::kOtherLinks;
  if (old != files.end() && old->second.keeps_more) return CreateResult::kCannotCarry;
  if (way == 1 || folder_refuses) {
    error = kAccessDenied;
    return CreateResult::kFolderRefuses;
  }
  std::string path;
  do {
    path = ShortNameBeside(name, static_cast<std::uint32_t>(next_handle_++), ".NEW");
  } while (files.count(path) != 0);
  files[path] = MemoryFile{};
  file = Opened(path, name);
  return CreateResult::kCreated;
}

bool MemoryPlatform::CreateTemporary(const std::string& name, NewFile& file, OsError& error) {
  const std::string base = name.substr(name.find_last_of('\\') + 1);
  std::string path;
  do {
    path = kTemporaryFolder + base + ".Zelvor-" + std::to_string(next_handle_++) + ".bak";
  } while (files.count(path) != 0);
  if (Enter(Call::kCreateTemporary, path) >= 0) {
    file.path = path;
    error = kAccessDenied;
    return false;
  }
  files[path] = MemoryFile{};
  file = Opened(path, "");
  return true;
}

bool MemoryPlatform::OpenInPlace(const std::string& name, NewFile& file, OsError& error) {
  const auto it = files.find(name);
  if (Enter(Call::kOpenInPlace, name) >= 0 || it == files.end() ||
      (it->second.mask & kAttributeReadOnly) != 0) {
    error = kAccessDenied;
    return false;
  }
  if (IsOpen(name)) {
    error = kSharingViolation;
    return false;
  }
  file = Opened(name, name);
  return true;
}

std::size_t MemoryPlatform::Write(NewFile& file, std::string_view bytes) {
  OpenFile& open = open_.at(file.handle);
  const int way = Enter(Call::kWrite, open.path);
  const std::size_t written = way == 0 ? 0 : way == 1 ? bytes.size() / 2 : bytes.size();
  std::string& contents = files.at(open.path).bytes;
  contents.replace(open.at, std::min(written, contents.size() - open.at), bytes.substr(0, written));
  open.at += written;
  return written;
}

bool MemoryPlatform::Truncate(NewFile& file) {
  const OpenFile& open = open_.at(file.handle);
  if (Enter(Call::kTruncate, open.path) >= 0) return false;
  files.at(open.path).bytes.resize(open.at);
  return true;
}

bool MemoryPlatform::Flush(NewFile& file) {
  return Enter(Call::kFlush, open_.at(file.handle).path) < 0;
}

bool MemoryPlatform::FlushFolder(const std::string& path) {
  return Enter(Call::kFlushFolder, path) < 0;
}

bool MemoryPlatform::Close(NewFile& file) {
  const std::string path = open_.at(file.handle).path;
  open_.erase(file.handle);
  file.handle = -1;
  return Enter(Call::kClose, path) < 0;
}

bool MemoryPlatform::Replace(const NewFile& file, OsError& error) {
  error = kAccessDenied;
  const int way = Enter(Call::kReplace, file.path);
  if (way == 1 && files.count(file.target) != 0) {
    // Like ReplaceFileA when the old file went to the backup name and
    // neither the new one nor the old one could then take the name.
    error.kept_in = AsideName(file);
    files[error.kept_in] = std::move(files[file.target]);
    files.erase(file.target);
    return false;
  }
  if (way >= 0) return false;
  // Like Windows: an open file or a read-only target cannot be replaced.
  if (file.handle != -1 || files.count(file.path) == 0) return false;
  const auto target = files.find(file.target);
  if (target != files.end() && (target->second.mask & kAttributeReadOnly) != 0) return false;
  if (IsOpen(file.target)) {
    error = kSharingViolation;
    return false;
  }
  // Like ReplaceFileA, the new file takes the old one's attributes.
  MemoryFile replaced = std::move(files[file.path]);
  if (target != files.end()) replaced.mask = target->second.mask;
  files.erase(file.path);
  files[file.target] = std::move(replaced);
  return true;
}

bool MemoryPlatform::Rename(const std::string& from, const std::string& to, OsError& error) {
  error = kAccessDenied;
  if (Enter(Call::kRename, from) >= 0) return false;
  // Like Windows: an open file cannot be moved, nor onto a name that is taken.
  if (IsOpen(from)) {
    error = kSharingViolation;
    return false;
  }
  const auto it = files.find(from);
  if (it == files.end() || files.count(to) != 0) return false;
  files[to] = std::move(it->second);
  files.erase(from);
  return true;
}

bool MemoryPlatform::Remove(const std::string& path) {
  if (Enter(Call::kRemove, path) >= 0) return false;
  // Like Windows: a read-only file cannot be deleted.
  const auto it = files.find(path);
  if (it == files.end() || (it->second.mask & kAttributeReadOnly) != 0) return false;
  files.erase(it);
  return true;
}

std::optional<std::string> MemoryPlatform::GetEnvironmentVariable(const std::string& name) {
  const auto it = environment.find(name);
  if (Enter(Call::kGetEnvironmentVariable, name) >= 0 || it == environment.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::string MemoryPlatform::AnsiUpperCase(std::string_view text) { return UpperCase1251(text); }

bool MemoryPlatform::ShowStatus(const std::string& caption, const std::string& text,
                                OsError& error) {
  if (status_fails) {
    error = {6, "The handle is invalid.\r\n"};
    return false;
  }
  status_boxes.emplace_back(caption, text);
  return true;
}

void MemoryPlatform::ShowErrorReport(const std::string& text) { error_reports.push_back(text); }

void MemoryPlatform::ShowWarning(const std::string& text) { warnings.push_back(text); }

std::uint32_t MemoryPlatform::CodeOffset(const void* address) {
  last_code_address = address;
  return code_offset;
}

}  // namespace zelvor
