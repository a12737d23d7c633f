// Every platform call of a run made to fail, in every way it can fail, from
// several starting states, on a system that replaces a file in one step and
// on one where the save moves files by renames (Windows 9x). Whatever fails,
// each file holds exactly its old or its new text, keeps its attribute mask,
// and no new file is left beside it; a run that met a failure reports it and
// shows no status. A run killed before any call leaves a whole text of each
// file under its name or, for a moment, under a name beside it.
#include <gtest/gtest.h>

#include <cstdio>

#include "config_files/config_files.h"
#include "platform/memory_platform.h"
#include "run/run.h"
#include "test_files.h"

namespace zelvor {
namespace {

using namespace zelvor::test;

constexpr std::uint32_t kPlain = kAttributeArchive;
constexpr std::uint32_t kLocked = kAttributeReadOnly | kAttributeHidden | kAttributeSystem;

struct Start {
  const char* name;
  std::string batch, config;
  std::uint32_t batch_mask, config_mask;
};

const std::string kOffBatch = Crlf({"echo off", "path c:\\dos"});
const std::string kOffConfig = Crlf({"files=30"});
const std::string kOnBatch = Crlf({"@echo off", kPrepareLine, kSelectLine, kKeybLine});
const std::string kOnConfig = Crlf({"files=30", kCountryLine, kDisplayLine});
const std::string kPartialBatch = Crlf({"keyb ru", "path c:\\dos"});

const Start kStarts[] = {
    {"off", kOffBatch, kOffConfig, kPlain, kPlain},
    {"on", kOnBatch, kOnConfig, kPlain, kPlain},
    {"partial", kPartialBatch, kOffConfig, kPlain, kPlain},
    {"off, locked", kOffBatch, kOffConfig, kLocked, kLocked},
    {"on, locked", kOnBatch, kOnConfig, kLocked, kLocked},
    {"partial, mixed", kPartialBatch, kOffConfig, kPlain, kLocked | kAttributeArchive},
};

// The two ways a new file is put in place.
struct Road {
  const char* name;
  bool one_step;
};
const Road kRoads[] = {{"one-step replace", true}, {"renames (9x)", false}};

MemoryPlatform Machine(const Start& start, const Road& road) {
  MemoryPlatform os;
  os.one_step_replace = road.one_step;
  os.files[BatchFileName] = MemoryFile{start.batch, start.batch_mask};
  os.files[ConfigFileName] = MemoryFile{start.config, start.config_mask};
  os.environment["windir"] = "C:\\WINDOWS";
  return os;
}

struct Outcome {
  std::string batch, config;
};

Outcome NewFiles(const Start& start, const Road& road) {
  MemoryPlatform os = Machine(start, road);
  EXPECT_EQ(Main(os), 0);
  return {os.files.at(BatchFileName).bytes, os.files.at(ConfigFileName).bytes};
}

// A SetFileAttributes that puts a mask back rather than clearing it.
bool IsRestore(const std::vector<Call>& calls, std::size_t n) {
  return calls[n] == Call::kSetFileAttributes && n > 0 && calls[n - 1] != Call::kGetFileAttributes;
}

// The files beside `name` that the save made or moved aside.
std::vector<std::string> Beside(const std::map<std::string, MemoryFile>& files,
                                const std::string& name) {
  std::vector<std::string> found;
  for (const auto& [path, file] : files) {
    if (path.rfind(name + ".Zelvor-", 0) == 0) found.push_back(path);
  }
  return found;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void CheckPromise(const Start& start, const MemoryPlatform& os, int code, const Outcome& fresh,
                  bool restore_failed, bool windir_failed, bool aside_left) {
  const std::string& batch = os.files.at(BatchFileName).bytes;
  const std::string& config = os.files.at(ConfigFileName).bytes;
  if (windir_failed) {
    // The lines then name another folder; nothing else is at stake.
    EXPECT_EQ(code, 0);
    return;
  }
  EXPECT_TRUE(config == start.config || config == fresh.config);
  EXPECT_TRUE(batch == start.batch || batch == fresh.batch);
  if (batch != start.batch) {
    EXPECT_EQ(config, fresh.config) << "AUTOEXEC.BAT new before CONFIG.SYS";
  }
  if (aside_left) {
    // The old file could not be deleted once the new one stood: it stays
    // beside it under a name that says what it is.
    EXPECT_EQ(code, 0);
    ASSERT_EQ(os.files.size(), 3u);
    const bool config_aside = Beside(os.files, ConfigFileName).size() == 1;
    const std::vector<std::string> aside =
        Beside(os.files, config_aside ? ConfigFileName : BatchFileName);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(EndsWith(aside[0], ".old")) << aside[0];
    EXPECT_EQ(os.files.at(aside[0]).bytes, config_aside ? start.config : start.batch);
  } else {
    EXPECT_EQ(os.files.size(), 2u) << "a new file was left behind";
  }
  if (!restore_failed) {
    EXPECT_EQ(os.files.at(BatchFileName).mask, start.batch_mask);
    EXPECT_EQ(os.files.at(ConfigFileName).mask, start.config_mask);
  }
  if (code == 1) {
    EXPECT_EQ(os.error_reports.size(), 1u);
    EXPECT_TRUE(os.status_boxes.empty());
  } else {
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(os.error_reports.empty());
    EXPECT_EQ(batch, fresh.batch);
    EXPECT_EQ(config, fresh.config);
  }
}

TEST(FaultSweepTest, NoFailureAnywhereLosesOrMixesAFile) {
  int points = 0;
  for (const Road& road : kRoads) {
    for (const Start& start : kStarts) {
      MemoryPlatform clean = Machine(start, road);
      ASSERT_EQ(Main(clean), 0);
      const Outcome fresh = NewFiles(start, road);
      const bool read_only = ((start.batch_mask | start.config_mask) & kAttributeReadOnly) != 0;
      for (std::size_t call = 0; call < clean.calls.size(); ++call) {
        const Call failing = clean.calls[call];
        for (int way = 0; way < WaysToFail(failing); ++way, ++points) {
          SCOPED_TRACE(testing::Message() << road.name << ", " << start.name << ": call " << call
                                          << " " << CallName(failing) << " way " << way);
          MemoryPlatform os = Machine(start, road);
          os.faults = {{call, way}};
          const int code = Main(os);
          const bool attribute =
              failing == Call::kGetFileAttributes || failing == Call::kSetFileAttributes;
          // Without its mask read a file is not made normal, and a read-only
          // old file that steps aside cannot be deleted after.
          const bool locked_aside = !road.one_step && read_only && attribute;
          CheckPromise(
              start, os, code, fresh, IsRestore(clean.calls, call) || locked_aside,
              failing == Call::kGetEnvironmentVariable,
              (failing == Call::kRemove && code == 0) || (locked_aside && os.files.size() == 3));
          // A failed attribute call stops nothing by itself; only a file that
          // stays read-only then refuses to be replaced.
          if (attribute && (!read_only || IsRestore(clean.calls, call) || !road.one_step)) {
            EXPECT_EQ(code, 0);
          }
        }
      }
    }
  }
  std::printf("fault sweep: %d points swept over %zu starting states and %zu roads\n", points,
              std::size(kStarts), std::size(kRoads));
  EXPECT_GT(points, 300);
}

// A run killed just before any one of its calls (a power cut): each file's old
// or new text stands whole under its name, or, between the renames of the 9x
// road, the old text under NAME.Zelvor-XXXXXXXX.old beside the new one under
// NAME.Zelvor-XXXXXXXX.new; nothing else is left.
TEST(FaultSweepTest, AKilledRunLeavesEachFileWholeUnderItsNameOrANameBesideIt) {
  int points = 0, moments_without_name = 0;
  for (const Road& road : kRoads) {
    for (const Start& start : kStarts) {
      MemoryPlatform clean = Machine(start, road);
      ASSERT_EQ(Main(clean), 0);
      const Outcome fresh = NewFiles(start, road);
      for (std::size_t kill = 0; kill < clean.calls.size(); ++kill, ++points) {
        SCOPED_TRACE(testing::Message()
                     << road.name << ", " << start.name << ": killed before call " << kill << " "
                     << CallName(clean.calls[kill]));
        MemoryPlatform os = Machine(start, road);
        os.kill_at = kill;
        Main(os);
        const std::map<std::string, MemoryFile>& disk = os.files_at_kill;
        const struct {
          const std::string& name;
          const std::string& old_text;
          const std::string& new_text;
        } files[] = {{ConfigFileName, start.config, fresh.config},
                     {BatchFileName, start.batch, fresh.batch}};
        for (const auto& file : files) {
          const std::vector<std::string> beside = Beside(disk, file.name);
          EXPECT_LE(beside.size(), 2u);
          for (const std::string& path : beside) {
            EXPECT_TRUE(EndsWith(path, ".new") || EndsWith(path, ".old")) << path;
          }
          const auto named = disk.find(file.name);
          if (named != disk.end()) {
            EXPECT_TRUE(named->second.bytes == file.old_text ||
                        named->second.bytes == file.new_text);
            continue;
          }
          ++moments_without_name;
          EXPECT_FALSE(road.one_step) << file.name << " missing";
          ASSERT_EQ(beside.size(), 2u) << file.name << " missing";
          for (const std::string& path : beside) {
            EXPECT_EQ(disk.at(path).bytes, EndsWith(path, ".old") ? file.old_text : file.new_text)
                << path;
          }
        }
        const auto batch = disk.find(BatchFileName);
        if (batch != disk.end() && batch->second.bytes != start.batch) {
          EXPECT_EQ(disk.at(ConfigFileName).bytes, fresh.config) << "AUTOEXEC.BAT new first";
        }
      }
    }
  }
  std::printf("killed runs: %d points, %d moments with a file under a name beside it\n", points,
              moments_without_name);
  EXPECT_GT(moments_without_name, 0);
}

// When the new file cannot even be removed after a failure, the report still
// comes, the old file is whole and the leftover says whose it is and for what.
TEST(FaultSweepTest, AFailedRemovalLeavesANamedLeftoverAndTheOldFile) {
  int points = 0;
  for (const Road& road : kRoads) {
    for (const Start& start : kStarts) {
      MemoryPlatform clean = Machine(start, road);
      ASSERT_EQ(Main(clean), 0);
      for (std::size_t call = 0; call < clean.calls.size(); ++call) {
        for (int way = 0; way < WaysToFail(clean.calls[call]); ++way) {
          MemoryPlatform first = Machine(start, road);
          first.faults = {{call, way}};
          Main(first);
          for (std::size_t later = call + 1; later < first.calls.size(); ++later) {
            if (first.calls[later] != Call::kRemove) continue;
            ++points;
            MemoryPlatform os = Machine(start, road);
            os.faults = {{call, way}, {later, 0}};
            if (Main(os) == 0) continue;  // the old file stepped aside and stayed: swept above
            EXPECT_EQ(os.error_reports.size(), 1u);
            ASSERT_EQ(os.files.size(), 3u);
            std::string leftover;
            for (const auto& [name, file] : os.files) {
              if (name != BatchFileName && name != ConfigFileName) leftover = name;
            }
            const bool for_config = leftover.rfind(ConfigFileName + ".Zelvor-", 0) == 0;
            EXPECT_TRUE(for_config || leftover.rfind(BatchFileName + ".Zelvor-", 0) == 0)
                << leftover;
            EXPECT_EQ(os.files.at(for_config ? ConfigFileName : BatchFileName).bytes,
                      for_config ? start.config : start.batch);
          }
        }
      }
    }
  }
  std::printf("failed removals: %d points\n", points);
  EXPECT_GT(points, 10);
}

}  // namespace
}  // namespace zelvor
