#include "config_files/file_calls.h"

#include "base/exceptions.h"

namespace zelvor {

std::string ReadText(FileSystem& files, const std::string& name) {
  std::string bytes;
  OsError error;
  switch (files.ReadWholeFile(name, bytes, error)) {
    case ReadFailure::kNone:
      break;
    case ReadFailure::kOpen:
      Raise<EFOpenError>(FileMessage(files, "open", name, error));
    case ReadFailure::kRead:
      Raise<EReadError>(FileMessage(files, "read", name, error));
  }
  return bytes;
}

std::string FileMessage(FileSystem& files, const char* verb, const std::string& name,
                        const OsError& error) {
  return std::string("Cannot ") + verb + " file \"" + files.FullPath(name) + "\". " +
         SystemReason(error);
}

std::string SystemReason(const OsError& error) {
  std::string text = TrimSystemText(error.text);
  if (text.empty()) text = "System error " + DecimalText(error.code);
  return text;
}

std::string TrimSystemText(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Unsigned, so that letters from 0x80 up count as text where char is signed: "Denied.\r\n"
    // loses three characters, "\xE9.\r\n" keeps its first.
    const auto c = static_cast<unsigned char>(text[end - 1]);
    if (c > ' ' && c != '.' && c != 0x7F) break;
    --end;
  }
  return std::string(text.substr(0, end));
}

}  // namespace zelvor
