// Whether a power cut leaves the old text or the new one rests on the order
// of each save road's steps: a text is flushed to the disk before anything
// relies on it (before the new file takes the name, before the file is
// rewritten behind its backup, before the backup goes), and a folder is
// flushed once a name in it matters. The fault sweeps fail calls that are
// made; this holds each road to the calls it must make, in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_files/config_files.h"
#include "config_files/save.h"
#include "run/run.h"
#include "test_files.h"
#include "testing/fault_sim.h"
#include "testing/line_text.h"
#include "testing/lone_save.h"
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

using namespace zelvor::test;

const std::string kName = "C:\\CONFIG.SYS";

// What a call was about: the file itself, the new file beside it, the old
// one moved aside, or the backup in the temporary folder.
std::string Role(const std::string& path) {
  if (path == kName) return "file";
  if (path.rfind(kTemporaryFolder, 0) == 0) return "backup";
  if (path.ends_with(".NEW")) return "new";
  if (path.ends_with(".OLD")) return "old";
  return path;
}

// The save's steps that write, flush, move or delete, each with what it was
// about; reads and attribute calls change no text on the disk.
std::vector<std::string> Steps(const MemoryPlatform& os) {
  std::vector<std::string> steps;
  for (std::size_t n = 0; n < os.calls.size(); ++n) {
    const Call call = os.calls[n];
    if (call == Call::kReadWholeFile || call == Call::kGetFileAttributes ||
        call == Call::kSetFileAttributes) {
      continue;
    }
    steps.push_back(std::string(CallName(call)) + " " + Role(os.call_paths[n]));
  }
  return steps;
}

// The steps a save takes on a road, in their order.
struct RoadSteps {
  const Road& road;
  std::vector<std::string> steps;
};

TEST(FlushOrderTest, EachRoadFlushesBeforeWhatReliesOnIt) {
  const RoadSteps roads[] = {
      // The new file is on the disk before it takes the name; the name then
      // made sure by the replace itself, as Windows's does before the old
      // file goes, so that no flush of it is owed after.
      {kOneStepRoad, {"CreateNew file", "Write new", "Flush new", "Close new", "Replace new"}},
      // The same before the first rename; each rename is on the disk before
      // the next, and the new name before the old file goes.
      {kRenamesRoad,
       {"CreateNew file", "Write new", "Flush new", "Close new", "Rename file", "FlushName old",
        "Rename new", "FlushName file", "Remove old"}},
      // The backup and its name are on the disk before the file changes; the
      // file's new text is before the backup goes.
      {kInPlaceRoad,
       {"CreateNew file", "CreateTemporary backup", "Write backup", "Flush backup", "Close backup",
        "FlushName backup", "OpenInPlace file", "Write file", "Truncate file", "Flush file",
        "Close file", "Remove backup"}},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road.name);
    MemoryPlatform os;
    os.files[kName] = MemoryFile{"files=30\r\n"};
    TakeRoad(os, road.road);
    Save(os, SplitLines("files=40"), kName);
    EXPECT_EQ(os.files.at(kName).bytes, "files=40\r\n");
    EXPECT_EQ(Steps(os), road.steps);
  }
}

// What a call of a whole run was about: a start-up file, its new file, the
// old one moved aside, its backup.
std::string PairRole(const std::string& path) {
  const bool config =
      path.find("CONFIG.SYS") != std::string::npos || IsBeside(path, ConfigFileName);
  std::string role = config ? "config" : "batch";
  if (path.rfind(kTemporaryFolder, 0) == 0) return role + " backup";
  if (path.ends_with(".NEW")) return role + " new";
  if (path.ends_with(".OLD")) return role + " old";
  return role;
}

// The status box, as the last step of the run.
class ShowingMachine : public MemoryPlatform {
 public:
  bool ShowStatus(const std::string& caption, const std::string& text, OsError& error) override {
    calls_before_status = calls.size();
    return MemoryPlatform::ShowStatus(caption, text, error);
  }
  std::size_t calls_before_status = 0;
};

// A switch of the pair: both new texts (or both backups) are whole on the
// disk before CONFIG.SYS takes its new text, and each name is flushed before
// the next name changes and before the state is shown.
TEST(FlushOrderTest, BothNewTextsAreOnTheDiskBeforeEitherNameChanges) {
  const RoadSteps roads[] = {
      {kOneStepRoad,
       {"CreateNew config", "Write config new", "Flush config new", "Close config new",
        "CreateNew batch", "Write batch new", "Flush batch new", "Close batch new",
        "Replace config new", "Replace batch new"}},
      {kRenamesRoad,
       {"CreateNew config", "Write config new", "Flush config new", "Close config new",
        "CreateNew batch", "Write batch new", "Flush batch new", "Close batch new", "Rename config",
        "FlushName config old", "Rename config new", "FlushName config", "Remove config old",
        "Rename batch", "FlushName batch old", "Rename batch new", "FlushName batch",
        "Remove batch old"}},
      {kInPlaceRoad, {"CreateNew config",    "CreateTemporary config backup",
                      "Write config backup", "Flush config backup",
                      "Close config backup", "FlushName config backup",
                      "CreateNew batch",     "CreateTemporary batch backup",
                      "Write batch backup",  "Flush batch backup",
                      "Close batch backup",  "FlushName batch backup",
                      "OpenInPlace config",  "Write config",
                      "Truncate config",     "Flush config",
                      "Close config",        "Remove config backup",
                      "OpenInPlace batch",   "Write batch",
                      "Truncate batch",      "Flush batch",
                      "Close batch",         "Remove batch backup"}},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road.name);
    ShowingMachine os;
    os.files[BatchFileName] = MemoryFile{"path c:\\dos\r\n"};
    os.files[ConfigFileName] = MemoryFile{"files=30\r\n"};
    os.environment["windir"] = "C:\\WINDOWS";
    TakeRoad(os, road.road);
    ASSERT_EQ(Main(os, os), 0);
    std::vector<std::string> steps;
    for (std::size_t n = 0; n < os.calls.size(); ++n) {
      const Call call = os.calls[n];
      if (call == Call::kReadWholeFile || call == Call::kGetFileAttributes ||
          call == Call::kSetFileAttributes || call == Call::kGetEnvironmentVariable ||
          call == Call::kListLeftovers || call == Call::kLockDrive) {
        continue;
      }
      steps.push_back(std::string(CallName(call)) + " " + PairRole(os.call_paths[n]));
    }
    EXPECT_EQ(steps, road.steps);
    // Nothing of the save comes after the box.
    EXPECT_EQ(os.calls_before_status, os.calls.size());
    ASSERT_EQ(os.status_boxes.size(), 1u);
  }
}

}  // namespace
}  // namespace zelvor
