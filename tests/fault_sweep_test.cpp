// Every platform call of a run made to fail, in every way it can fail, from
// several starting states. Whatever fails, each file holds exactly its old or
// its new text, keeps its attribute mask, and no new file is left beside it;
// a run that met a failure reports it and shows no status.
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

MemoryPlatform Machine(const Start& start) {
  MemoryPlatform os;
  os.files[BatchFileName] = MemoryFile{start.batch, start.batch_mask};
  os.files[ConfigFileName] = MemoryFile{start.config, start.config_mask};
  os.environment["windir"] = "C:\\WINDOWS";
  return os;
}

struct Outcome {
  std::string batch, config;
};

Outcome NewFiles(const Start& start) {
  MemoryPlatform os = Machine(start);
  EXPECT_EQ(Main(os), 0);
  return {os.files.at(BatchFileName).bytes, os.files.at(ConfigFileName).bytes};
}

// A SetFileAttributes that puts a mask back rather than clearing it.
bool IsRestore(const std::vector<Call>& calls, std::size_t n) {
  return calls[n] == Call::kSetFileAttributes && n > 0 && calls[n - 1] != Call::kGetFileAttributes;
}

void CheckPromise(const Start& start, const MemoryPlatform& os, int code, const Outcome& fresh,
                  bool restore_failed, bool windir_failed) {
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
  EXPECT_EQ(os.files.size(), 2u) << "a new file was left behind";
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
  for (const Start& start : kStarts) {
    MemoryPlatform clean = Machine(start);
    ASSERT_EQ(Main(clean), 0);
    const Outcome fresh = NewFiles(start);
    const bool read_only = ((start.batch_mask | start.config_mask) & kAttributeReadOnly) != 0;
    for (std::size_t call = 0; call < clean.calls.size(); ++call) {
      const Call failing = clean.calls[call];
      for (int way = 0; way < WaysToFail(failing); ++way, ++points) {
        SCOPED_TRACE(testing::Message() << start.name << ": call " << call << " "
                                        << CallName(failing) << " way " << way);
        MemoryPlatform os = Machine(start);
        os.faults = {{call, way}};
        const int code = Main(os);
        CheckPromise(start, os, code, fresh, IsRestore(clean.calls, call),
                     failing == Call::kGetEnvironmentVariable);
        // A failed attribute call stops nothing by itself; only a file that
        // stays read-only then refuses to be replaced.
        const bool attribute =
            failing == Call::kGetFileAttributes || failing == Call::kSetFileAttributes;
        if (attribute && (!read_only || IsRestore(clean.calls, call))) {
          EXPECT_EQ(code, 0);
        }
      }
    }
  }
  std::printf("fault sweep: %d points swept over %zu starting states\n", points,
              std::size(kStarts));
  EXPECT_GT(points, 100);
}

// When the new file cannot even be removed after a failure, the report still
// comes, the old file is whole and the leftover says whose it is and for what.
TEST(FaultSweepTest, AFailedRemovalLeavesANamedLeftoverAndTheOldFile) {
  int points = 0;
  for (const Start& start : kStarts) {
    MemoryPlatform clean = Machine(start);
    ASSERT_EQ(Main(clean), 0);
    for (std::size_t call = 0; call < clean.calls.size(); ++call) {
      for (int way = 0; way < WaysToFail(clean.calls[call]); ++way) {
        MemoryPlatform first = Machine(start);
        first.faults = {{call, way}};
        Main(first);
        for (std::size_t later = call + 1; later < first.calls.size(); ++later) {
          if (first.calls[later] != Call::kRemove) continue;
          ++points;
          MemoryPlatform os = Machine(start);
          os.faults = {{call, way}, {later, 0}};
          EXPECT_EQ(Main(os), 1);
          EXPECT_EQ(os.error_reports.size(), 1u);
          ASSERT_EQ(os.files.size(), 3u);
          std::string leftover;
          for (const auto& [name, file] : os.files) {
            if (name != BatchFileName && name != ConfigFileName) leftover = name;
          }
          const bool for_config = leftover.rfind(ConfigFileName + ".Zelvor-", 0) == 0;
          EXPECT_TRUE(for_config || leftover.rfind(BatchFileName + ".Zelvor-", 0) == 0) << leftover;
          EXPECT_EQ(os.files.at(for_config ? ConfigFileName : BatchFileName).bytes,
                    for_config ? start.config : start.batch);
        }
      }
    }
  }
  std::printf("failed removals: %d points\n", points);
  EXPECT_GT(points, 10);
}

}  // namespace
}  // namespace zelvor
