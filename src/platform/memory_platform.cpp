#include "platform/memory_platform.h"

#include "platform/cp1251.h"

namespace zelvor {

int WaysToFail(Call call) { return call == Call::kReadWholeFile || call == Call::kWrite ? 2 : 1; }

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
    case Call::kWrite:
      return "Write";
    case Call::kFlush:
      return "Flush";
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

int MemoryPlatform::Enter(Call call) {
  if (kill_at && calls.size() == *kill_at) files_at_kill = files;
  calls.push_back(call);
  for (const Fault& fault : faults) {
    if (fault.call == calls.size() - 1) return fault.way;
  }
  return -1;
}

std::optional<std::uint32_t> MemoryPlatform::GetFileAttributes(const std::string& name) {
  const auto it = files.find(name);
  if (Enter(Call::kGetFileAttributes) >= 0 || it == files.end()) return std::nullopt;
  return it->second.mask;
}

bool MemoryPlatform::SetFileAttributes(const std::string& name, std::uint32_t mask) {
  const auto it = files.find(name);
  if (Enter(Call::kSetFileAttributes) >= 0 || it == files.end()) return false;
  it->second.mask = mask;
  return true;
}

ReadFailure MemoryPlatform::ReadWholeFile(const std::string& name, std::string& bytes,
                                          OsError& error) {
  const int way = Enter(Call::kReadWholeFile);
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

bool MemoryPlatform::CreateBeside(const std::string& name, NewFile& file, OsError& error) {
  if (Enter(Call::kCreateBeside) >= 0) {
    error = {5, "Access is denied.\r\n"};
    return false;
  }
  std::string path;
  do {
    path = name + ".Zelvor-" + std::to_string(next_handle_++) + ".new";
  } while (files.count(path) != 0);
  files[path] = MemoryFile{};
  file = NewFile{path, name, path.substr(0, path.size() - 4) + ".old", next_handle_++};
  open_[file.handle] = path;
  return true;
}

std::size_t MemoryPlatform::Write(NewFile& file, std::string_view bytes) {
  const int way = Enter(Call::kWrite);
  const std::size_t written = way == 0 ? 0 : way == 1 ? bytes.size() / 2 : bytes.size();
  files.at(open_.at(file.handle)).bytes.append(bytes.substr(0, written));
  return written;
}

bool MemoryPlatform::Flush(NewFile& file) {
  (void)open_.at(file.handle);
  return Enter(Call::kFlush) < 0;
}

bool MemoryPlatform::Close(NewFile& file) {
  open_.erase(file.handle);
  file.handle = -1;
  return Enter(Call::kClose) < 0;
}

bool MemoryPlatform::Replace(const NewFile& file) {
  if (Enter(Call::kReplace) >= 0) return false;
  // Like Windows: an open file or a read-only target cannot be replaced.
  if (file.handle != -1 || files.count(file.path) == 0) return false;
  const auto target = files.find(file.target);
  if (target != files.end() && (target->second.mask & kAttributeReadOnly) != 0) return false;
  files[file.target] = std::move(files[file.path]);
  files.erase(file.path);
  return true;
}

bool MemoryPlatform::Rename(const std::string& from, const std::string& to) {
  if (Enter(Call::kRename) >= 0) return false;
  // Like Windows: an open file cannot be moved, nor onto a name that is taken.
  for (const auto& [handle, path] : open_) {
    if (path == from) return false;
  }
  const auto it = files.find(from);
  if (it == files.end() || files.count(to) != 0) return false;
  files[to] = std::move(it->second);
  files.erase(from);
  return true;
}

bool MemoryPlatform::Remove(const std::string& path) {
  if (Enter(Call::kRemove) >= 0) return false;
  // Like Windows: a read-only file cannot be deleted.
  const auto it = files.find(path);
  if (it == files.end() || (it->second.mask & kAttributeReadOnly) != 0) return false;
  files.erase(it);
  return true;
}

std::optional<std::string> MemoryPlatform::GetEnvironmentVariable(const std::string& name) {
  const auto it = environment.find(name);
  if (Enter(Call::kGetEnvironmentVariable) >= 0 || it == environment.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::string MemoryPlatform::AnsiUpperCase(std::string_view text) { return UpperCase1251(text); }

void MemoryPlatform::ShowStatus(const std::string& caption, const std::string& text) {
  status_boxes.emplace_back(caption, text);
}

void MemoryPlatform::ShowErrorReport(const std::string& text) { error_reports.push_back(text); }

std::uint32_t MemoryPlatform::CodeOffset(const void* address) {
  last_code_address = address;
  return code_offset;
}

}  // namespace zelvor
