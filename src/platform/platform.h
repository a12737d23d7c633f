// The whole operating system as the program sees it. The logic calls nothing
// else, so a run can be played on disk, under Windows or in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zelvor {

// Windows file attribute bits; other systems map onto them.
inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeHidden = 0x02;
inline constexpr std::uint32_t kAttributeSystem = 0x04;
inline constexpr std::uint32_t kAttributeArchive = 0x20;
inline constexpr std::uint32_t kAttributeNormal = 0x80;

// What the system said about a call that failed.
struct OsError {
  OsError(std::uint32_t code_ = 0, std::string text_ = {}) : code(code_), text(std::move(text_)) {}
  std::uint32_t code;
  std::string text;     // the system's own message, untrimmed
  std::string kept_in;  // a failed replace that left the old file under this name
  // A replace that succeeded but left the old file under this name: whole
  // where the new name could not be made sure on the disk first, perhaps cut
  // where the old file could not then be emptied and deleted.
  std::string left_over;
};

enum class ReadFailure { kNone, kOpen, kRead };

// Whether a new file could be made beside an old one to replace it, and if
// not, why.
enum class CreateResult {
  kCreated,        // made, and given everything the old file has that it can carry
  kFolderRefuses,  // the folder may not get new files (permission denied)
  kOtherLinks,     // the old file has other names, which a new file would not share
  kCannotCarry,    // the new file could not be given the old one's owner or attributes
  kFailed,         // any other failure
};

// A file the save writes: a new one beside the file it replaces, a backup
// copy, or the file itself when it is rewritten in place.
struct SaveFile {
  std::string path;    // its own name, for removal and messages
  std::string target;  // the file it replaces (a link's target, not the link)
  std::intptr_t handle = -1;
  // Attributes that only the platform can give the file: a new one's carried
  // over, given as it takes its name (so that a leftover one is plain), or a
  // mask an open in place took away, given again when it is cut to length
  // (or closed), after the writes that may have changed them.
  std::optional<std::uint32_t> carried_attributes = std::nullopt;
};

// A name in the target's folder that every FAT takes as it is, DOS's 8.3
// names included: up to four letters of the target's name and four hex
// digits, in capitals, with the ending, as CONF1A2B.NEW beside CONFIG.SYS.
inline std::string ShortNameBeside(const std::string& target, std::uint32_t number,
                                   const char* ending) {
  const std::size_t folder_end = target.find_last_of("\\/:") + 1;  // 0 when none
  std::string name = target.substr(0, folder_end);
  for (std::size_t at = folder_end; at < target.size() && at < folder_end + 4; ++at) {
    const char c = target[at];
    if (c == '.') break;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : keep ? c : '_';
  }
  for (int shift = 12; shift >= 0; shift -= 4) name += "0123456789ABCDEF"[(number >> shift) & 0xF];
  return name + ending;
}

// The name beside the target that the old file takes while a new file
// NAMEXXXX.NEW moves in: the same, ending in .OLD.
inline std::string AsideName(const std::string& new_path) {
  return new_path.substr(0, new_path.size() - 4) + ".OLD";
}
inline std::string AsideName(const SaveFile& file) { return AsideName(file.path); }

class Platform {
 public:
  virtual ~Platform() = default;

  // Attribute mask of the file, or nothing when it cannot be read.
  virtual std::optional<std::uint32_t> GetFileAttributes(const std::string& name) = 0;
  // Sets the file's attribute mask; false when refused.
  virtual bool SetFileAttributes(const std::string& name, std::uint32_t mask) = 0;
  // Sets a mask read before back on the file, and where the file's read-only,
  // hidden or system bits were others makes it outlive a power cut as
  // FlushFolder does; false when refused.
  virtual bool RestoreFileAttributes(const std::string& name, std::uint32_t mask) = 0;
  // Whole contents of an existing file, read while others may read but not write it.
  virtual ReadFailure ReadWholeFile(const std::string& name, std::string& bytes,
                                    OsError& error) = 0;
  // Creates an empty file beside `name`: unique, exclusive, shared with no one,
  // named by ShortNameBeside with the ending .NEW. When it cannot be made,
  // file.path names the file last tried, or is empty when none was.
  virtual CreateResult CreateBeside(const std::string& name, SaveFile& file, OsError& error) = 0;
  // Creates an empty file for a backup of `name` in a temporary folder that
  // a power cut does not empty. On failure file.path names the file that could
  // not be made, or is empty when no folder was found; error says why.
  virtual bool CreateTemporary(const std::string& name, SaveFile& file, OsError& error) = 0;
  // Opens the existing file `name` for rewriting from its start, shared with
  // no one; a read-only one too, its mask given back when it is cut to length.
  virtual bool OpenInPlace(const std::string& name, SaveFile& file, OsError& error) = 0;
  // Writes bytes to the open file; returns how many were written.
  virtual std::size_t Write(SaveFile& file, std::string_view bytes) = 0;
  // Cuts the open file off where the writing stands.
  virtual bool Truncate(SaveFile& file) = 0;
  // Forces what was written onto the disk.
  virtual bool Flush(SaveFile& file) = 0;
  // Forces the folder holding the file at path onto the disk, so that the
  // file's name and mask outlive a power cut as its text does.
  virtual bool FlushFolder(const std::string& path) = 0;
  // Closes the file; false when the system reports a late write failure.
  virtual bool Close(SaveFile& file) = 0;
  // Whether Replace works here; where it does not (Windows 9x) the save moves
  // the files itself with Rename.
  virtual bool ReplacesInOneStep() = 0;
  // Puts the closed new file in place of its target in one atomic step; the
  // new file has the target's attribute mask afterwards, read-only included.
  virtual bool Replace(const SaveFile& file, OsError& error) = 0;
  // Gives a closed file another name in its folder; fails when that name is
  // taken. Only a platform whose ReplacesInOneStep can be false gives it; the
  // save never calls it elsewhere.
  virtual bool Rename(const std::string& /*from*/, const std::string& /*to*/, OsError& error) {
    error = OsError{};
    return false;
  }
  // Deletes a file that the save made or moved aside, read-only or not; on
  // FAT the disk is never left with its entry over clusters already freed.
  virtual bool Remove(const std::string& path) = 0;
  // The full name of a file as the user knows it, for messages.
  virtual std::string FullPath(const std::string& name) = 0;

  // Puts the value of an environment variable in `value`, or nothing when it
  // is not set; false when it could not be read, with the reason in `error`.
  virtual bool GetEnvironmentVariable(const std::string& name, std::optional<std::string>& value,
                                      OsError& error) = 0;
  // Whether switching on needs windir set. Windows sets it itself; elsewhere
  // it exists only when the user sets it, and without it the lines added
  // would name folders no Windows drive has.
  virtual bool RequiresWindowsDir() = 0;
  // First command-line argument, or empty when there is none.
  virtual std::string FirstArgument() = 0;
  // Upper-cases 8-bit text by the rules of the machine's ANSI code page.
  virtual std::string AnsiUpperCase(std::string_view text) = 0;

  // Shows the status message and waits until the user closes it; false when
  // it could not be shown.
  virtual bool ShowStatus(const std::string& caption, const std::string& text, OsError& error) = 0;
  // Shows the report of an error that ended the run.
  virtual void ShowErrorReport(const std::string& text) = 0;
  // Tells the user of something that does not stop the run.
  virtual void ShowWarning(const std::string& text) = 0;
  // File name of the running program, without its folder.
  virtual std::string ModuleName() = 0;
  // Offset of a code address from the load address of its module.
  virtual std::uint32_t CodeOffset(const void* address) = 0;
};

}  // namespace zelvor
