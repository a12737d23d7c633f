// One run of the program, from reading both files to the status message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/cp1251.h"
#include "base/exceptions.h"
#include "base/tidy_up.h"
#include "codepage_switch/codepage_switch.h"
#include "config_files/save.h"
#include "platform/file_system.h"
#include "platform/host.h"
#include "run/leftovers.h"

namespace zelvor {

// The program's own texts, in Windows-1251 in the program.
inline const std::string kTitle{Utf8To1251(u8"Зеловирпанта Windows").View()};
inline const std::string kStatusFormat{Utf8To1251(u8"Зеловирпанта %s").View()};
inline const std::string kStatusOn{Utf8To1251(u8"включена").View()};    // now on
inline const std::string kStatusOff{Utf8To1251(u8"отключена").View()};  // now off

struct RunState {
  // Both files' lines and what was found in them.
  SwitchState Setup;
  // What the report must say about the files besides the error; made with
  // the state, before anything can fail.
  ReportNotes Notes;
};
// "-S" or "-s" as the first argument: switch on only.
bool IsSwitchOnOnly(std::string_view argument);

// How long a run waits for another one to let go of the drive.
inline constexpr std::uint32_t kDriveLockWaitMs = 5000;

// One run at a time on a drive: the lock is taken when this is made (where
// another run holds it past the wait, or it cannot be had, that is an
// EFOpenError, before anything was read), and let go at Release or when the
// scope is left, on every way out.
class DriveLock {
 public:
  explicit DriveLock(FileSystem& files);
  ~DriveLock() { Release(); }
  DriveLock(const DriveLock&) = delete;
  DriveLock& operator=(const DriveLock&) = delete;
  void Release() {
    if (held_) files_.UnlockDrive();
    held_ = false;
  }

 private:
  FileSystem& files_;
  bool held_ = false;
};

// The first steps of a run: reads both files and finds the setup. False
// when -S finds it on, and the run ends there. A look gives the texts a
// repair would put under the names, read in place of the files.
bool LoadAndDetect(Host& host, FileSystem& files, RunState& state,
                   const RepairedTexts& repaired = {});

// Switches the setup, then tells what the switch found to tell.
void SwitchAndWarn(Host& host, FileSystem& files, SwitchState& setup);

// The status line for the state a switch leaves.
std::string StatusMessage(const SwitchState& setup);

// The steps of one run; errors leave it as exceptions.
void RunSequence(Host& host, FileSystem& files, RunState& state);

// The text of the report for an error that ended the run, with the notes
// about the files after the error's message.
std::string FormatErrorReport(Host& host, const Exception& error, std::string_view notes = {});

// The whole program: runs the sequence, reports any error, returns the exit
// code.
int Main(Host& host, FileSystem& files,
         void (*sequence)(Host&, FileSystem&, RunState&) = RunSequence);

}  // namespace zelvor
