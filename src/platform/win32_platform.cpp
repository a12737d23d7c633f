// Zelvor.exe's file system, on every Windows from 95 on. In order:
//   - what the calls share: the system's error text, unique names, whether
//     ReplaceFileA is there, read-only cleared just for a call, and on FAT
//     the touches and flushes that write a file's directory entry (98 writes
//     it only for a file changed through the handle), a cut closed at once,
//     a file emptied before it is deleted; the temporary folder and the
//     leftovers' shapes; the drive's mutex;
//   - the masks and the whole read;
//   - the save's files: a new file, a backup, an open in place, writing,
//     cutting, flushing, closing;
//   - moving names: whether to replace in one step, Replace (ReplaceFileA),
//     Rename, Remove; the leftovers' listing;
//   - the drive's lock.
// The host is in win32_host.cpp.
#include "platform/win32_platform.h"

#include "base/ascii.h"
#include "base/path_parts.h"
#include "base/unique_name.h"
#include "platform/replace_road.h"
#include "platform/win32_api.h"
#include "platform/win32_shared.h"

namespace zelvor {

OsError LastError() {
  const DWORD code = ::GetLastError();
  char* buffer = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  OsError error{code, length != 0 && buffer != nullptr ? std::string(buffer, length) : ""};
  if (buffer != nullptr) ::LocalFree(buffer);
  return error;
}

namespace {

HANDLE HandleOf(const SaveFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

// Eight hexadecimal digits for a file name.
std::string Hex8(DWORD value) {
  char digits[8];
  HexDigits(value, digits);
  return std::string(digits, sizeof digits);
}

// Creates the first file of the names name_of gives for a number that no
// file has yet, and for which free says the names that go with it are free
// too, for writing and shared with no one; its name goes to path.
template <typename NameOf, typename Free>
HANDLE CreateUnique(NameOf name_of, Free free, std::string& path) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const bool ended =
      TryUniqueNumbers(::GetTickCount() ^ (::GetCurrentProcessId() << 16), [&](std::uint32_t seed) {
        path = name_of(seed);
        handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD code = ::GetLastError();
        if (handle != INVALID_HANDLE_VALUE && !free(path)) {
          ::CloseHandle(handle);
          ::DeleteFileA(path.c_str());
          handle = INVALID_HANDLE_VALUE;
          return false;
        }
        // Taken, or a failure that another name would not mend.
        if (handle != INVALID_HANDLE_VALUE) return true;
        ::SetLastError(code);
        return code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS;
      });
  if (!ended) ::SetLastError(ERROR_FILE_EXISTS);
  return handle;
}

// Whether no file has the name that the old file takes while the new file
// at path moves in: a replace would put the old text over a file of the
// user's there, and 9x would fail to move it.
bool OldNameIsFree(const std::string& path) {
  return ::GetFileAttributesA(OldName(path).c_str()) == INVALID_FILE_ATTRIBUTES;
}

using ReplaceFileFunction = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, DWORD, LPVOID, LPVOID);

// ReplaceFileA where the system has it (2000 and later). It is looked up, not
// imported: Windows 9x and NT 4 lack it and would refuse to load the program.
ReplaceFileFunction FindReplaceFile() {
  const HMODULE kernel = ::GetModuleHandleA("KERNEL32.DLL");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<ReplaceFileFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "ReplaceFileA")));
}

// The name Windows gives the file system of drive C:, which holds the
// start-up files ("FAT", "FAT32", "NTFS"), or empty where it cannot say.
std::string StartUpFileSystem() {
  char name[MAX_PATH + 1] = "";
  if (!::GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, name, sizeof name)) {
    return "";
  }
  return name;
}

bool IsReadOnly(DWORD mask) {
  return mask != INVALID_FILE_ATTRIBUTES && (mask & FILE_ATTRIBUTE_READONLY) != 0;
}

// Windows opens no read-only file for writing, replaces none and deletes
// none: where a call needs that, read-only is cleared just before it and
// given back right after, so that a power cut finds the file without it for
// as short a moment as can be. Returns the mask to give back, or nothing.
DWORD ClearReadOnly(const std::string& path) {
  const DWORD mask = ::GetFileAttributesA(path.c_str());
  if (!IsReadOnly(mask)) return INVALID_FILE_ATTRIBUTES;
  ::SetFileAttributesA(path.c_str(), mask & ~FILE_ATTRIBUTE_READONLY);
  return mask;
}

// Gives back a mask ClearReadOnly returned; false where it will not take.
bool GiveBack(const std::string& path, DWORD mask) {
  return mask == INVALID_FILE_ATTRIBUTES || ::SetFileAttributesA(path.c_str(), mask) != 0;
}

// Opens the file under the name it has now, for reading and writing, and
// writes its first byte again as it is (an empty file is cut where it ends),
// so that the file counts as changed through the handle: DOS's commit, which
// 9x's flush is, updates the entry only "if the file has been modified",
// and a close updates it only for a file written to. A sector rewritten
// with what it holds is the same after a power cut. Read-only, which would
// refuse the open, is given back right after it.
// A file just closed may be held for a moment by another program (a virus
// scanner reads a file that was written when it is closed), so an open that
// the file's sharing refuses is tried again for about a second, read-only
// given back while it waits.
HANDLE OpenTouched(const std::string& path, DWORD share) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (attempt > 0) ::Sleep(50);
    const DWORD mask = ClearReadOnly(path);
    handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD code = ::GetLastError();
    GiveBack(path, mask);
    if (handle != INVALID_HANDLE_VALUE || code != ERROR_SHARING_VIOLATION) break;
  }
  if (handle == INVALID_HANDLE_VALUE) return handle;
  char first = 0;
  DWORD got = 0, put = 0;
  bool touched = ::ReadFile(handle, &first, 1, &got, nullptr) != 0;
  if (touched && got == 0) {
    touched = ::SetEndOfFile(handle) != 0;
  } else if (touched) {
    touched = ::SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == 0 &&
              ::WriteFile(handle, &first, 1, &put, nullptr) && put == 1;
  }
  if (touched) return handle;
  ::CloseHandle(handle);
  return INVALID_HANDLE_VALUE;
}

// Opens the file under the name it has now, touched, flushes it and closes
// it: on FAT that writes the sector of its directory entry, with the name
// and mask it holds in the cache, whether 98's flush writes the entry or
// only its close does; NTFS writes its journal up to it.
bool FlushUnderName(const std::string& path) {
  const HANDLE handle = OpenTouched(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool flushed = ::FlushFileBuffers(handle) != 0;
  return ::CloseHandle(handle) != 0 && flushed;
}

// A cut frees clusters in the FAT, and a flush writes every changed sector
// of the drive's FAT. Where 98's flush writes the FAT and not the directory
// entry (the close does), a flush after the cut would put on the disk the
// old size over clusters now free. So a cut is closed at once, with the
// mask back where one was taken away, which writes the entry with the FAT;
// a file to be flushed after it is opened again, touched. A mask that will
// not come back fails it, closed all the same.
bool CloseCut(const std::string& path, HANDLE handle, DWORD mask) {
  const bool masked = GiveBack(path, mask);
  return ::CloseHandle(handle) != 0 && masked;
}

// FAT frees a deleted file's clusters in its FAT at once, and the next flush
// of any file may write that sector of the FAT while the deleted entry still
// stands on the disk, over clusters then free or taken by a new file. So the
// file is first cut to nothing, the cut closed and the file flushed under
// its name: its entry on the disk then holds no cluster, whenever the
// deletion reaches it.
// A file that will not open stays whole; one that opens but is then not
// cut, closed, flushed or deleted may be left cut. Either way the caller
// reports it as left over, with its mask (unless even giving the mask back
// after the cut failed).
// (Opened as it is and cut, not truncated by the open, which NT refuses for
// a hidden or system file.)
bool DeleteEmptied(const std::string& path) {
  DWORD mask = ClearReadOnly(path);
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    GiveBack(path, mask);
    return false;
  }
  const bool cut = ::SetEndOfFile(handle) != 0;
  if (!CloseCut(path, handle, mask) || !cut || !FlushUnderName(path)) return false;
  mask = ClearReadOnly(path);
  if (::DeleteFileA(path.c_str()) != 0) return true;
  GiveBack(path, mask);
  return false;
}

// The user's temporary folder, ending in its separator, or nothing when the system cannot say or
// names no full path: a backup under a name relative to whatever folder the
// program was started in could not be found again.
bool FindTemporaryFolder(std::string& folder, OsError& error) {
  folder.assign(MAX_PATH + 1, '\0');
  DWORD length = ::GetTempPathA(static_cast<DWORD>(folder.size()), folder.data());
  if (length >= folder.size()) {
    folder.resize(length + 1);
    length = ::GetTempPathA(static_cast<DWORD>(folder.size()), folder.data());
  }
  if (length == 0 || length >= folder.size()) {
    error = LastError();
    return false;
  }
  folder.resize(length);
  const bool full =
      (folder.size() >= 3 && folder[1] == ':' && folder[2] == '\\') || folder.rfind("\\\\", 0) == 0;
  if (!full) {
    error = OsError{ERROR_BAD_PATHNAME, "The temporary folder \"" + folder + "\" is no full path"};
    return false;
  }
  if (folder.back() != '\\') folder += '\\';
  return true;
}

// A backup's name up to its eight hex digits.
std::string BackupStem(const std::string& name) {
  return std::string(FileNameOf(name)) + ".Zelvor-";
}

// Adds the files of the folder (ending in its separator) whose names have
// the shape to paths. A folder that is not there holds none.
bool ListShaped(const std::string& folder, const std::string& shape,
                std::vector<std::string>& paths, OsError& error) {
  WIN32_FIND_DATAA found;
  const HANDLE listing = ::FindFirstFileA((folder + "*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
        code == ERROR_NO_MORE_FILES) {
      return true;
    }
    error = LastError();
    return false;
  }
  bool listed = true;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        MatchesShape(found.cFileName, shape)) {
      paths.push_back(folder + found.cFileName);
    }
  } while (::FindNextFileA(listing, &found) != 0);
  if (::GetLastError() != ERROR_NO_MORE_FILES) {
    error = LastError();
    listed = false;
  }
  ::FindClose(listing);
  return listed;
}

// Named for what it guards. The name is global on NT, so that the runs of
// every session share it; 9x has one set of names for the whole machine,
// and takes no backslash in them.
constexpr char kDriveMutexName[] = "Zelvor C: start-up files";

// The drive's mutex, made or opened; null with the error set where neither.
HANDLE DriveMutex(bool nine_x) {
  if (!nine_x) {
    const HANDLE global =
        ::CreateMutexA(nullptr, FALSE, (std::string("Global\\") + kDriveMutexName).c_str());
    const DWORD code = ::GetLastError();
    // NT 4 without Terminal Server has no Global\ names; there the session's
    // names are the machine's.
    if (global != nullptr || (code != ERROR_PATH_NOT_FOUND && code != ERROR_INVALID_NAME &&
                              code != ERROR_BAD_PATHNAME)) {
      return global;
    }
  }
  return ::CreateMutexA(nullptr, FALSE, kDriveMutexName);
}

}  // namespace

Win32FileSystem::Win32FileSystem() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  nine_x_ = ::GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
  // 9x takes the renames on any volume.
  if (!nine_x_) start_up_file_system_ = StartUpFileSystem();
}

std::optional<std::uint32_t> Win32FileSystem::GetFileAttributes(const std::string& name) {
  const DWORD mask = ::GetFileAttributesA(name.c_str());
  if (mask == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return mask;
}

bool Win32FileSystem::SetFileAttributes(const std::string& name, std::uint32_t mask) {
  return ::SetFileAttributesA(name.c_str(), mask) != 0;
}

// On FAT a changed mask stays in the cache until its entry's sector is
// written: where a failure left the file without a read-only, hidden or
// system bit it had (or with one it had not), its entry is written under its
// name before the run ends. Archive alone is only set: the flush rewrites
// the file's first byte, which gives it Archive again, so after that flush
// the mask is set once more, as it is, for the lazy writer.
bool Win32FileSystem::RestoreFileAttributes(const std::string& name, std::uint32_t mask) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD before = ::GetFileAttributesA(name.c_str());
  if (!::SetFileAttributesA(name.c_str(), mask)) return false;
  if (before != INVALID_FILE_ATTRIBUTES && (before & kKept) == (mask & kKept)) return true;
  if (!FlushUnderName(name)) return false;
  return ::GetFileAttributesA(name.c_str()) == mask || ::SetFileAttributesA(name.c_str(), mask);
}

ReadFailure Win32FileSystem::ReadWholeFile(const std::string& name, std::string& bytes,
                                           OsError& error) {
  // Others may read meanwhile, nobody may write.
  const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastError();
    return ReadFailure::kOpen;
  }
  bytes.clear();
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      error = LastError();
      ::CloseHandle(file);
      return ReadFailure::kRead;
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  ::CloseHandle(file);
  return ReadFailure::kNone;
}

CreateResult Win32FileSystem::CreateNew(const std::string& name, SaveFile& file, OsError& error) {
  // A short name, which DOS and a FAT without long names show as it is.
  std::string path;
  const HANDLE handle = CreateUnique(
      [&](DWORD seed) { return ShortNameBeside(name, seed >> 16, ".NEW"); }, OldNameIsFree, path);
  if (handle != INVALID_HANDLE_VALUE) {
    // Out of memory here must not leave the new file behind unnamed.
    try {
      file = SaveFile{path, name, reinterpret_cast<std::intptr_t>(handle), SaveRole::kNewFile};
    } catch (...) {
      ::CloseHandle(handle);
      ::DeleteFileA(path.c_str());
      throw;
    }
    return CreateResult::kCreated;
  }
  error = LastError();
  // Vista and later let a standard user change C:\CONFIG.SYS but make no
  // new file in C:\.
  if (error.code == ERROR_ACCESS_DENIED) return CreateResult::kFolderRefuses;
  file.path = path;
  return CreateResult::kFailed;
}

bool Win32FileSystem::CreateTemporary(const std::string& name, SaveFile& file, OsError& error) {
  file.path.clear();
  std::string folder;
  if (!FindTemporaryFolder(folder, error)) return false;
  const std::string stem = folder + BackupStem(name);
  const HANDLE handle = CreateUnique([&](DWORD seed) { return stem + Hex8(seed) + ".bak"; },
                                     [](const std::string&) { return true; }, file.path);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError();
    return false;
  }
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  file.role = SaveRole::kBackup;
  return true;
}

// A read-only file is opened with read-only cleared, and its whole mask
// comes back when it is cut (see Truncate), before its entry is written, and
// again at the close. Opened again into the same SaveFile (a rewrite undone),
// a file that has no read-only to take away gets the mask the first open
// took away, should that not have come back.
bool Win32FileSystem::OpenInPlace(const std::string& name, SaveFile& file, OsError& error) {
  const std::optional<std::uint32_t> owed = file.mask_taken;
  const DWORD mask = ClearReadOnly(name);
  const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError();
    GiveBack(name, mask);
    return false;
  }
  file = SaveFile{name, name, reinterpret_cast<std::intptr_t>(handle), SaveRole::kInPlace};
  file.mask_taken = mask != INVALID_FILE_ATTRIBUTES ? std::optional<std::uint32_t>(mask) : owed;
  return true;
}

// The cut closed at once with the whole mask back (see CloseCut), and the
// file opened again, touched, for the flush to come, which writes the entry
// where the flush does. Any failure fails the cut, so that the save puts
// the old text back and reports it: a mask that will not come back with the
// file still open, since its close would write the entry without it (the
// save's close tries the mask once more); a close that fails, or a file
// that will not open again, with the file closed.
bool Win32FileSystem::Truncate(SaveFile& file) {
  const HANDLE cut = HandleOf(file);
  const DWORD at = ::SetFilePointer(cut, 0, nullptr, FILE_CURRENT);
  if (at == INVALID_SET_FILE_POINTER || !::SetEndOfFile(cut)) return false;
  if (!GiveBack(file.path, file.mask_taken ? *file.mask_taken : INVALID_FILE_ATTRIBUTES)) {
    return false;
  }
  file.handle = -1;
  if (!::CloseHandle(cut)) return false;
  // Shared with no one, as it was opened for the rewrite.
  const HANDLE again = OpenTouched(file.path, 0);
  if (again == INVALID_HANDLE_VALUE) return false;
  file.handle = reinterpret_cast<std::intptr_t>(again);
  return ::SetFilePointer(again, static_cast<LONG>(at), nullptr, FILE_BEGIN) == at;
}

// A file rewritten in place that grows gets no clusters ahead of its size,
// as on Linux: 9x has no call that adds clusters and keeps the size
// (SetEndOfFile moves the size, and a size moved first would show a text
// ending in whatever the new clusters held), and NT's allocation size is set
// through calls 98 does not export.
std::size_t Win32FileSystem::Write(SaveFile& file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t chunk = bytes.size() - done < 0x40000000 ? bytes.size() - done : 0x40000000;
    DWORD put = 0;
    if (!::WriteFile(HandleOf(file), bytes.data() + done, static_cast<DWORD>(chunk), &put,
                     nullptr) ||
        put == 0) {
      break;
    }
    done += put;
  }
  return done;
}

// A file rewritten in place had the mask its open took away given back by
// the cut before it (see Truncate).
bool Win32FileSystem::Flush(SaveFile& file) { return ::FlushFileBuffers(HandleOf(file)) != 0; }

// No call flushes a folder on every Windows this runs on: 9x cannot even
// open one. So the file is opened again under the name it now has and
// flushed: FAT writes a file's directory entry when it commits the file, and
// NTFS journals a new name. A flush of the file made before it took the name
// would leave the directory entry to the write-behind cache.
bool Win32FileSystem::FlushName(const std::string& path) { return FlushUnderName(path); }

// A file opened in place has its whole mask back before it is closed, also
// where its rewrite failed before the cut that gives it back: DOS's close
// of a file written to updates its directory entry, and that must not reach
// the disk without read-only.
bool Win32FileSystem::Close(SaveFile& file) {
  if (file.mask_taken) ::SetFileAttributesA(file.path.c_str(), *file.mask_taken);
  const bool closed = ::CloseHandle(HandleOf(file)) != 0;
  file.handle = -1;
  return closed;
}

bool Win32FileSystem::ReplacesInOneStep() {
  return !TakesTwoRenames(nine_x_, FindReplaceFile() != nullptr, start_up_file_system_);
}

ReplaceResult Win32FileSystem::Replace(const SaveFile& file, OsError& error) {
  ReplaceResult result;
  const ReplaceFileFunction replace_file = FindReplaceFile();
  if (replace_file == nullptr) {
    error = OsError{ERROR_CALL_NOT_IMPLEMENTED, ""};
    return result;
  }
  // Replacing rather than moving keeps the old file's access rights, streams,
  // creation time and short name (not its owner). With the .OLD name given
  // as ReplaceFileA's backup file, every failure leaves both files whole; one
  // leaves the old file under it. A read-only old file would refuse it.
  // The new file comes in with the mask it has: Wine's replace gives it
  // none of the old one's, and Windows documents a merge of "attributes"
  // without saying which. So it takes the old file's hidden and system
  // first, and the start-up file never stands without them. Not read-only:
  // the replace opens the new file for writing, where it can, to carry the
  // old one's attributes over; read-only comes after it. Where the replace
  // fails, the new file is made plain again: a leftover one is for the user
  // to see.
  const std::string old_name = OldName(file);
  const DWORD whole_mask = ::GetFileAttributesA(file.target.c_str());
  const bool masked = whole_mask != INVALID_FILE_ATTRIBUTES &&
                      (whole_mask & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
  if (masked && !::SetFileAttributesA(file.path.c_str(), whole_mask & ~FILE_ATTRIBUTE_READONLY)) {
    error = LastError();
    error.text = "The new file could not take the attributes of the old one";
    return result;
  }
  const DWORD mask = ClearReadOnly(file.target);
  if (!replace_file(file.target.c_str(), file.path.c_str(), old_name.c_str(), 0, nullptr,
                    nullptr)) {
    const DWORD code = ::GetLastError();
    // The old file already went to its .OLD name: back it comes, and then
    // the system's text, which says it was renamed, is no longer true. Where
    // it cannot come back, the report names the .OLD file only where the old
    // text is sure to be there. The move comes before any text is made, so
    // that running out of memory cannot stop it.
    const bool moved_to_old = code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    const bool back = moved_to_old && ::MoveFileA(old_name.c_str(), file.target.c_str());
    const bool kept = moved_to_old && !back &&
                      ::GetFileAttributesA(old_name.c_str()) != INVALID_FILE_ATTRIBUTES &&
                      ::GetFileAttributesA(file.target.c_str()) == INVALID_FILE_ATTRIBUTES;
    GiveBack(kept ? old_name : file.target, mask);
    // Where the old file was moved aside, Windows says the new one has
    // taken its attributes in any case.
    if (masked || moved_to_old) ::SetFileAttributesA(file.path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::SetLastError(code);
    error = LastError();
    if (kept) result.kept_in = old_name;
    if (back) {
      error.text = "The new file could not take the name; the old file is back under its name";
    } else if (moved_to_old && !kept) {
      error.text = "The new file could not take the name";
    }
    return result;
  }
  // Read-only back, and any bit the replace left otherwise, before any
  // flush, for the flush under the name to write the entry with the whole
  // mask. Each name is then flushed under it: the old file's new one first, so
  // that no flush puts the new name on the disk before it where the entries
  // lie in sectors as on FAT; then the new one's with its whole mask; and
  // only then does the old text go. (A lazy writer may write either sector
  // before these flushes: that is why a drive the system names FAT takes
  // the two renames instead.) A failed flush keeps the old file whole under
  // its .OLD name: emptied before the new name is on the disk, it could
  // be all a power cut leaves. Without the old file's new name on the disk,
  // the new one's is not flushed either, so that the name does not stand
  // there twice.
  if (whole_mask != INVALID_FILE_ATTRIBUTES &&
      ::GetFileAttributesA(file.target.c_str()) != whole_mask) {
    ::SetFileAttributesA(file.target.c_str(), whole_mask);
  }
  result.done = true;
  const bool flushed = FlushUnderName(old_name) && FlushUnderName(file.target);
  result.name_sure = flushed;
  if (!flushed || !DeleteEmptied(old_name)) result.left_over = old_name;
  return result;
}

bool Win32FileSystem::Rename(const std::string& from, const std::string& to, OsError& error) {
  if (::MoveFileA(from.c_str(), to.c_str())) return true;
  error = LastError();
  return false;
}

bool Win32FileSystem::Remove(const std::string& path) { return DeleteEmptied(path); }

// Where CreateNew and CreateTemporary put them: beside the file, and in the
// user's temporary folder; where the system names none, no backup was made.
bool Win32FileSystem::ListLeftovers(const std::string& name, Leftover kind,
                                    std::vector<std::string>& paths, OsError& error) {
  if (kind != Leftover::kBackup) {
    const std::string folder(FolderOf(name));
    return ListShaped(folder, ShortNameShape(name, kind == Leftover::kNew ? ".NEW" : ".OLD"), paths,
                      error);
  }
  std::string folder;
  OsError unnamed;
  if (!FindTemporaryFolder(folder, unnamed)) return true;
  return ListShaped(folder, BackupStem(name) + "########.bak", paths, error);
}

LockResult Win32FileSystem::LockDrive(std::uint32_t wait_ms, OsError& error) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    const DWORD waited = ::GetTickCount() - start;
    const HANDLE mutex = DriveMutex(nine_x_);
    if (mutex == nullptr) {
      if (::GetLastError() != ERROR_ACCESS_DENIED) {
        error = LastError();
        return LockResult::kFailed;
      }
      // Made by a run with rights this one lacks (an elevated one, another
      // user's): it stands as long as that run holds it open.
      if (waited >= wait_ms) return LockResult::kBusy;
      ::Sleep(100);
      continue;
    }
    const DWORD result = ::WaitForSingleObject(mutex, waited >= wait_ms ? 0 : wait_ms - waited);
    // Abandoned: the run that held it ended without letting go (killed);
    // what it left is the repair's to put right.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
      drive_lock_ = mutex;
      return LockResult::kLocked;
    }
    if (result == WAIT_FAILED) error = LastError();
    ::CloseHandle(mutex);
    return result == WAIT_TIMEOUT ? LockResult::kBusy : LockResult::kFailed;
  }
}

void Win32FileSystem::UnlockDrive() {
  if (drive_lock_ == nullptr) return;
  ::ReleaseMutex(drive_lock_);
  ::CloseHandle(drive_lock_);
  drive_lock_ = nullptr;
}

}  // namespace zelvor
