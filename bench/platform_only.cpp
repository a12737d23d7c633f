// The platform's share of a run and nothing else: both files read whole,
// written back to new files a piece at a time, flushed and put in place,
// with the same calls the run makes. Timed beside Zelvor, it shows what the
// logic costs on top of its own reading and writing.
#include <cstdlib>
#include <string>

#include "config_files/config_files.h"
#include "config_files/save.h"
#include "platform/posix_platform.h"

int main() {
  const char* drive_c = std::getenv("ZELVOR_DRIVE_C");
  zelvor::PosixFileSystem os(drive_c != nullptr ? drive_c : "");
  for (const std::string& name : {zelvor::ConfigFileName, zelvor::BatchFileName}) {
    std::string bytes;
    zelvor::OsError error;
    zelvor::SaveFile file;
    if (os.ReadWholeFile(name, bytes, error) != zelvor::ReadFailure::kNone ||
        os.CreateNew(name, file, error) != zelvor::CreateResult::kCreated) {
      return 1;
    }
    for (std::size_t at = 0; at < bytes.size(); at += zelvor::kSavePiece) {
      const std::string_view piece = std::string_view(bytes).substr(at, zelvor::kSavePiece);
      if (os.Write(file, piece) != piece.size()) return 1;
    }
    if (!os.Flush(file) || !os.Close(file) || !os.Replace(file, error).done) return 1;
    os.FlushName(file.target);
  }
  return 0;
}
