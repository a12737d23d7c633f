#include "config_files/config_files.h"

#include "platform/exceptions.h"

namespace zelvor {
namespace {

std::string FileMessage(Platform& os, const char* verb, const std::string& name,
                        const OsError& error) {
  return std::string("Cannot ") + verb + " file \"" + os.FullPath(name) + "\". " +
         TrimSystemText(error.text);
}

}  // namespace

bool PutInPlace(Platform& os, const NewFile& file) {
  if (os.ReplacesInOneStep()) return os.Replace(file);
  if (!os.Rename(file.target, file.aside)) return false;
  if (!os.Rename(file.path, file.target)) {
    os.Rename(file.aside, file.target);
    return false;
  }
  // The new text stands under the name; a copy of the old one that cannot
  // be deleted is only clutter, not a failure of the save.
  os.Remove(file.aside);
  return true;
}

std::string TrimSystemText(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(text[end - 1]);
    if (c > ' ' && c != '.' && c != 0x7F) break;
    --end;
  }
  return std::string(text.substr(0, end));
}

void Load(Platform& os, LineList& list, const std::string& name) {
  std::string bytes;
  OsError error;
  switch (os.ReadWholeFile(name, bytes, error)) {
    case ReadFailure::kNone:
      break;
    case ReadFailure::kOpen:
      Raise<EFOpenError>(FileMessage(os, "open", name, error));
    case ReadFailure::kRead:
      Raise<EReadError>(FileMessage(os, "read", name, error));
  }
  bool holds_nul = false;
  LineList lines = SplitLines(std::move(bytes), holds_nul);
  if (holds_nul) {
    Raise<EReadError>("File \"" + os.FullPath(name) + "\" holds a NUL byte and is left as it is");
  }
  list = std::move(lines);
}

void Save(Platform& os, const LineList& list, const std::string& name) {
  NewFile file;
  OsError error;
  if (!os.CreateBeside(name, file, error)) {
    Raise<EFCreateError>(FileMessage(os, "create", name, error));
  }
  // Written through one buffer of about kSavePiece bytes, so that the
  // file's text is never held twice. An empty list makes no write at all.
  bool whole = true;
  std::string buffer;
  buffer.reserve(kSavePiece + 256);
  for (std::int32_t n = 0; whole && n < list.Count(); ++n) {
    buffer += list.Get(n);
    buffer += "\r\n";
    if (buffer.size() >= kSavePiece || n + 1 == list.Count()) {
      whole = os.Write(file, buffer) == buffer.size();
      buffer.clear();
    }
  }
  whole = whole && os.Flush(file);
  const bool closed = os.Close(file);
  whole = whole && closed && PutInPlace(os, file);
  if (!whole) {
    os.Remove(file.path);
    Raise<EWriteError>("Stream write error");
  }
}

void SaveKeepingAttributes(Platform& os, const LineList& list, const std::string& name) {
  // A mask that could not be read is never written back, and then the file
  // is not made normal either: what cannot be restored is not changed.
  const std::optional<std::uint32_t> mask = os.GetFileAttributes(name);
  if (mask) os.SetFileAttributes(name, kAttributeNormal);
  struct RestoreMask {
    Platform& os;
    const std::string& name;
    const std::optional<std::uint32_t>& mask;
    ~RestoreMask() {
      if (mask) os.SetFileAttributes(name, *mask);
    }
  } restore{os, name, mask};
  Save(os, list, name);
}

}  // namespace zelvor
