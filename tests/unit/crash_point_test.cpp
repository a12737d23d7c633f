// A power cut right after any step of a whole switch, on a model of the disk
// under each Windows road, and on Linux a run killed after any step (its power
// cuts are the real kernel's, under QEMU): what the disk then holds, read as DOS reads it
// (the first entry of a name, its FAT chain followed), keeps the promise.
// Each start-up file holds its old or its new text whole, with its
// read-only, hidden and system bits; the pair is both old, both new, or
// CONFIG.SYS new beside AUTOEXEC.BAT old; once the state is shown the new
// pair is on the disk; and the FAT is sound, or in a state the leftovers
// table of docs/saving.md names.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

#include "config_files/config_files.h"
#include "config_files/save.h"
#include "run/run.h"
#include "test_files.h"
#include "testing/fault_sim.h"
#include "testing/kept_text.h"
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

using namespace zelvor::test;

constexpr std::uint32_t kBits = kAttributeReadOnly | kAttributeHidden | kAttributeSystem;

struct Outcome {
  std::string batch, config;
};

// A road of the save on a disk that follows the rules of one file system.
struct DiskRoad {
  const char* name;
  const Road& road;
  DiskRules rules;
};
const DiskRoad kDiskRoads[] = {
    {"one-step replace on NTFS", kOneStepRoad, DiskRules::kNtfs},
    // ReplaceFileA on FAT, by the rules of 98's FAT. The program no longer
    // takes it: on a drive C: the system names FAT, NT too takes the
    // renames (see TakesTwoRenames). It is swept still, for what it shows
    // under a lazy writer (kKnownFailures): why it is not taken.
    {"one-step replace on FAT", kOneStepRoad, DiskRules::kFat98},
    // 9x's road on FAT, and NT's there too.
    {"renames (9x) on FAT", kRenamesRoad, DiskRules::kFat98},
    {"in place on NTFS", kInPlaceRoad, DiskRules::kNtfs},
    {"in place on FAT", kInPlaceRoad, DiskRules::kFat98},
    // Each FAT road again under the other reading of what 98's flush
    // writes: the entry only with the close.
    {"one-step replace on FAT, entry on close", kOneStepRoad, DiskRules::kFat98EntryOnClose},
    {"renames (9x) on FAT, entry on close", kRenamesRoad, DiskRules::kFat98EntryOnClose},
    {"in place on FAT, entry on close", kInPlaceRoad, DiskRules::kFat98EntryOnClose},
    // Linux: the run killed after any step, every finished one kept.
    {"in one step on Linux, killed", kLinuxOneStepRoad, DiskRules::kKilled},
    {"in place on Linux, killed", kLinuxInPlaceRoad, DiskRules::kKilled},
};

const Start kStarts[] = {
    {"off", kBatchOff, kConfigOff, kAttributeArchive, kAttributeArchive},
    {"on", kSetupOnlyBatch, kConfigOn, kAttributeArchive, kAttributeArchive},
    {"off, R H S", kBatchOff, kConfigOff, kBits | kAttributeArchive, kBits},
    {"on, mixed", kSetupOnlyBatch, kConfigOn, kAttributeHidden,
     kAttributeReadOnly | kAttributeSystem},
    // With LF line breaks the new text is no prefix of the old one, so that
    // a rewrite in place shows part of each.
    {"on, LF", Lf(Concat({{"@echo off"}, kSetupBatch})), Lf(Concat({{"files=30"}, kSetupConfig})),
     kAttributeArchive, kAttributeReadOnly},
    // More than one cluster, so that chains are followed.
    {"off, long", Crlf({"path c:\\dos", std::string(1500, 'x')}), Crlf({"files=30"}),
     kAttributeReadOnly, kAttributeHidden | kAttributeSystem},
    // Switched off, each file loses a cluster: a rewrite in place cuts its
    // chain, and frees a cluster in the FAT.
    {"on, long", Crlf(Concat({{"@echo off", std::string(1000, 'x')}, kSetupBatch})),
     Crlf(Concat({{"files=30", std::string(1000, 'x')}, kSetupConfig})), kBits, kAttributeReadOnly},
};

// Where the entries lie: which files were made before the start-up files
// and between them, so that the entries of the files, of their new files
// and of the files moved aside fall in one directory sector or in others.
struct Layout {
  const char* name;
  int before, between, after;  // filler files
  bool free_slot_first;        // a deleted entry's slot before them all
};
const Layout kLayouts[] = {
    {"all in one sector", 0, 0, 0, false},
    {"AUTOEXEC.BAT in the next sector", 0, 15, 0, false},
    {"the new files in the next sector", 0, 0, 14, false},
    {"a free slot before CONFIG.SYS", 1, 0, 0, true},
};

std::string Filler(int n) { return "C:\\FILL" + std::to_string(100 + n) + ".TXT"; }

// Puts the start-up files on the machine, laid out on the road's disk.
void LayOutStart(MemoryPlatform& os, const Start& start, const DiskRoad& road,
                 const Layout& layout) {
  PutStart(os, start);
  os.rules = road.rules;
  std::vector<std::string> order;
  int filler = 0;
  const auto fill = [&](int count) {
    for (int n = 0; n < count; ++n, ++filler) {
      os.files[Filler(filler)] = MemoryFile{"filler\r\n"};
      order.push_back(Filler(filler));
    }
  };
  fill(layout.before);
  order.push_back(ConfigFileName);
  fill(layout.between);
  order.push_back(BatchFileName);
  fill(layout.after);
  os.LayOut(order);
  if (layout.free_slot_first) {
    // Deleted long ago: its slot, first in the folder, is free on the disk.
    os.files.erase(Filler(0));
    os.disk.Remove(Filler(0));
    os.disk.Flush(ConfigFileName);
  }
}

// The machine with the files laid out on the road's disk.
MemoryPlatform LaidOut(const Start& start, const DiskRoad& road, const Layout& layout) {
  MemoryPlatform os = Machine(road.road);
  LayOutStart(os, start, road, layout);
  return os;
}

// One state a power cut may leave, read as DOS reads it.
struct DiskState {
  std::string step;
  const Volume* volume = nullptr;                            // FAT
  const std::map<std::string, MemoryFile>* files = nullptr;  // NTFS, a killed run
  bool killed = false;                                       // a killed run's
  bool mask_not_taken = false;  // Linux: the replace could not give the name its mask

  DosFile Read(const std::string& path) const {
    if (volume != nullptr) return ReadAsDos(*volume, path);
    DosFile file;
    const auto it = files->find(path);
    if (it == files->end()) return file;
    file.found = true;
    file.mask = it->second.mask;
    file.text = it->second.bytes;
    return file;
  }
  std::vector<std::string> Names() const {
    if (volume != nullptr) return ListAsDos(*volume);
    std::vector<std::string> names;
    for (const auto& [path, file] : *files) names.push_back(path);
    return names;
  }
  bool Sound(std::string& why) const { return volume == nullptr || IsSound(*volume, why); }
};

// What the disk holds at crash point n of the run, on the road's disk.
DiskState StateAt(const MemoryPlatform& os, std::size_t n, const DiskRoad& road) {
  const CrashPoint& point = os.crash_points[n];
  DiskState state{"step " + std::to_string(n) + " " + point.step};
  state.killed = road.rules == DiskRules::kKilled;
  if (IsFat(road.rules)) {
    state.volume = &point.disk;
  } else {
    state.files = &point.files;
  }
  return state;
}

struct FileTexts {
  const std::string& name;
  const std::string& old_text;
  const std::string& new_text;
  std::uint32_t mask;
};

// The kinds of broken promise the sweeps tell apart, each a bit.
enum Kind : unsigned {
  kMissing = 1u << 0,        // a start-up file gone, its text whole under no name beside it
  kNeitherText = 1u << 1,    // a start-up file holding neither text (mixed or cut), no copy whole
  kDamaged = 1u << 2,        // a start-up file's chain broken, no copy whole
  kReadOnlyLost = 1u << 3,   // a start-up file whole, read-only lost
  kMaskWrong = 1u << 4,      // a start-up file whole, its other bits wrong
  kPairMixed = 1u << 5,      // AUTOEXEC.BAT new beside an old CONFIG.SYS
  kNotSettled = 1u << 6,     // once the run has ended, the pair it left not on the disk
  kNewHidden = 1u << 7,      // a leftover .NEW hidden from DOS
  kStartUpTwice = 1u << 8,   // a start-up name standing twice
  kOtherTwice = 1u << 9,     // another name standing twice
  kStartUpChain = 1u << 10,  // a start-up file's chain broken, a copy whole
  kOtherChain = 1u << 11,    // the chain of a .NEW, a .OLD or a backup broken
};
constexpr const char* kKindNames[] = {
    "start-up file missing",
    "start-up file holds neither text",
    "start-up file damaged",
    "read-only lost",
    "other mask bits wrong",
    "AUTOEXEC.BAT new beside an old CONFIG.SYS",
    "the pair the run left not on the disk once it ended",
    "a leftover .NEW hidden from DOS",
    "a start-up name standing twice",
    "another name standing twice",
    "a start-up file's chain broken beside a whole copy",
    "the chain of a .NEW, .OLD or backup broken",
};
constexpr std::size_t kKinds = std::size(kKindNames);

// What the sweep found, beyond a broken promise.
struct Tally {
  int points = 0, without_name = 0, part_written = 0, without_read_only = 0;
  int mask_pending = 0;   // Linux: a new text killed before its name took the mask
  int lost_clusters = 0;  // FAT: clusters taken that no file holds
  int failures = 0;       // broken promises
};

// Whether one start-up file is as the promise allows; `is_new` says which
// text it holds (false also where it holds none under its name). A fault is
// added to `why`.
bool FileKept(const DiskState& state, const FileTexts& file, bool& is_new, Tally& tally,
              std::string& why, unsigned& kinds) {
  const DosFile found = state.Read(file.name);
  is_new = false;
  if (found.found && !found.damaged &&
      (found.text == file.old_text || found.text == file.new_text)) {
    is_new = found.text == file.new_text;
    if ((found.mask & kBits) == (file.mask & kBits)) return true;
    // NTFS keeps the read-only bit a rename or a rewrite needed cleared, from
    // just before it until the mask is given back and flushed; a run killed
    // inside Linux's open in place, or before a renamed file's mask, leaves it so.
    if (state.files != nullptr &&
        (found.mask & kBits) == (file.mask & kBits & ~kAttributeReadOnly)) {
      ++tally.without_read_only;
      return true;
    }
    // Linux gives the name its attribute byte in a call after the rename
    // that gives it its text (the new one, or the old one put back): killed
    // between them, the file keeps the new file's plain byte for good. A
    // power cut there is no such state (the flush that writes the entry
    // comes after the byte), a kill is. Where the byte would not take at
    // all, the name is without it, on the disk too, until the mask is given
    // back after the save.
    if (state.killed && (found.mask & kBits) == 0 &&
        (state.mask_not_taken || state.step.ends_with(" Rename " + file.name))) {
      ++tally.mask_pending;
      return true;
    }
    kinds |= (found.mask & kBits) == (file.mask & kBits & ~kAttributeReadOnly) ? kReadOnlyLost
                                                                               : kMaskWrong;
    why += file.name + " has mask " + std::to_string(found.mask) + "; ";
    return false;
  }
  std::vector<std::string> beside;
  for (const std::string& path : state.Names()) {
    if (IsBeside(path, file.name)) beside.push_back(path);
  }
  if (!found.found) {
    // Between the two renames: the text it had whole under .OLD, the one it
    // takes under .NEW (the other way round while it is put back).
    const auto whole = [&](const char* ending, const std::string& text) {
      for (const std::string& path : beside) {
        const DosFile kept = state.Read(path);
        if (path.ends_with(ending) && !kept.damaged && kept.text == text) return true;
      }
      return false;
    };
    if (beside.size() == 2 && ((whole(".OLD", file.old_text) && whole(".NEW", file.new_text)) ||
                               (whole(".OLD", file.new_text) && whole(".NEW", file.old_text)))) {
      ++tally.without_name;
      return true;
    }
    kinds |= kMissing;
    why += file.name + " missing; ";
    return false;
  }
  // Rewritten in place: the text it had whole in its backup (its switched
  // text while it is put back).
  const std::string stem = kTemporaryFolder + file.name.substr(3) + ".Zelvor-";
  for (const std::string& path : state.Names()) {
    if (path.rfind(stem, 0) != 0) continue;
    const DosFile backup = state.Read(path);
    const std::string kept = KeptText(path, backup.text);
    if (!backup.damaged && (kept == file.old_text || kept == file.new_text)) {
      ++tally.part_written;
      return true;
    }
  }
  kinds |= found.damaged ? kDamaged : kNeitherText;
  why += file.name + (found.damaged ? " damaged; " : " holds neither text; ");
  return false;
}

// What the disk must hold for good once the run has ended.
enum class Settled { kNotYet, kBothNew, kBothOld };

// What one state breaks of the promise: its kinds, and what it is in words.
struct Verdict {
  unsigned kinds = 0;
  std::string why;
};

Verdict Judge(const DiskState& state, const Start& start, const Outcome& fresh, Tally& tally,
              Settled settled) {
  ++tally.points;
  const FileTexts config{ConfigFileName, start.config, fresh.config, start.config_mask};
  const FileTexts batch{BatchFileName, start.batch, fresh.batch, start.batch_mask};
  Verdict verdict;
  std::string& why = verdict.why;
  unsigned& kinds = verdict.kinds;
  bool config_new = false, batch_new = false;
  FileKept(state, config, config_new, tally, why, kinds);
  FileKept(state, batch, batch_new, tally, why, kinds);
  if (batch_new && !config_new) {
    kinds |= kPairMixed;
    why += "AUTOEXEC.BAT new beside an old CONFIG.SYS; ";
  }
  if (settled == Settled::kBothNew && !(config_new && batch_new)) {
    kinds |= kNotSettled;
    why += "the new pair is not on the disk; ";
  }
  if (settled == Settled::kBothOld && (config_new || batch_new)) {
    kinds |= kNotSettled;
    why += "the old pair is not back on the disk; ";
  }
  // A leftover new file that DOS does not show cannot be deleted there. DOS
  // reads no NTFS: there the one-step road's new file carries hidden and
  // system from just before the replace, and the next run deletes it.
  for (const std::string& path : state.Names()) {
    if (state.volume != nullptr && path.ends_with(".NEW") && (state.Read(path).mask & kBits) != 0) {
      kinds |= kNewHidden;
      why += path + " hidden from DOS; ";
    }
  }
  std::string unsound;
  if (!state.Sound(unsound)) why += unsound + "; ";
  if (state.volume != nullptr) {
    for (const Finding& finding : Findings(*state.volume)) {
      const bool start_up = finding.path == ConfigFileName || finding.path == BatchFileName;
      kinds |= finding.twice ? (start_up ? kStartUpTwice : kOtherTwice)
                             : (start_up ? kStartUpChain : kOtherChain);
    }
  }
  // Clusters no file holds, which ScanDisk gives back: named in the table.
  if (state.volume != nullptr && LostClusters(*state.volume) > 0) ++tally.lost_clusters;
  return verdict;
}

void CheckState(const DiskState& state, const Start& start, const Outcome& fresh, Tally& tally,
                Settled settled) {
  const Verdict verdict = Judge(state, start, fresh, tally, settled);
  if (verdict.kinds != 0 || !verdict.why.empty()) {
    ++tally.failures;
    ADD_FAILURE() << "after " << state.step << ": " << verdict.why;
  }
}

// The call that gives AUTOEXEC.BAT its new text once CONFIG.SYS has its
// own: the replace of its new file, the rename that moves it aside, or the
// first write of its rewrite in place.
std::size_t BatchTakesItsText(const MemoryPlatform& clean) {
  for (std::size_t n = 0; n < clean.calls.size(); ++n) {
    const std::string& path = clean.call_paths[n];
    if ((clean.calls[n] == Call::kReplace && IsBeside(path, BatchFileName)) ||
        ((clean.calls[n] == Call::kRename || clean.calls[n] == Call::kWrite) &&
         path == BatchFileName)) {
      return n;
    }
  }
  return clean.calls.size();
}

// Every state a power cut may leave after any step of the run: on FAT the
// disk as it stands; on NTFS the files after any step since the last flush.
// Once the state is shown, every state a power cut may still go back to
// must hold the new pair. With `fail_batch` AUTOEXEC.BAT cannot take its
// new text and CONFIG.SYS is put back: once the run has ended, the old pair
// must be on the disk.
struct SweptRun {
  MemoryPlatform os;
  Outcome fresh;
  bool swept = false;  // the run showed its state (or failed) after some crash point
};

SweptRun RunToSweep(const DiskRoad& road, const Start& start, const Layout& layout, bool fail_batch,
                    bool keep_doubt = false) {
  MemoryPlatform clean = LaidOut(start, road, layout);
  EXPECT_EQ(Main(clean, clean), 0);
  SweptRun run{{}, {clean.files.at(BatchFileName).bytes, clean.files.at(ConfigFileName).bytes}};
  if (fail_batch) {
    MemoryPlatform failed = LaidOut(start, road, layout);
    failed.keep_doubt = keep_doubt;
    failed.faults = {{BatchTakesItsText(clean), 0}};
    EXPECT_EQ(Main(failed, failed), 1);
    EXPECT_EQ(failed.files.at(ConfigFileName).bytes, start.config);
    EXPECT_FALSE(failed.box_point);
    failed.box_point = failed.crash_points.size();
    run.os = std::move(failed);
  } else if (keep_doubt) {
    run.os = LaidOut(start, road, layout);
    run.os.keep_doubt = true;
    EXPECT_EQ(Main(run.os, run.os), 0);
  } else {
    run.os = std::move(clean);
  }
  const MemoryPlatform& os = run.os;
  EXPECT_TRUE(os.box_point && *os.box_point > 0 && *os.box_point == os.crash_points.size());
  run.swept = os.box_point && *os.box_point > 0;
  return run;
}

Tally SweepRun(const DiskRoad& road, const Start& start, const Layout& layout, bool fail_batch) {
  Tally tally;
  const SweptRun run = RunToSweep(road, start, layout, fail_batch);
  if (!run.swept) return tally;
  const MemoryPlatform& os = run.os;
  const std::size_t last = *os.box_point - 1;
  const std::size_t settled = os.crash_points[last].durable_from;
  for (std::size_t n = 0; n < os.crash_points.size(); ++n) {
    const DiskState state = StateAt(os, n, road);
    SCOPED_TRACE(testing::Message() << road.name << ", " << start.name << ", " << layout.name
                                    << (fail_batch ? ", AUTOEXEC.BAT failing" : ""));
    const bool final_state = IsFat(road.rules) ? n == last : n >= settled;
    CheckState(state, start, run.fresh, tally,
               !final_state ? Settled::kNotYet
               : fail_batch ? Settled::kBothOld
                            : Settled::kBothNew);
  }
  return tally;
}

// Every start and layout on the road, each crash point judged; the tally
// told in one line.
Tally SweepRoad(const DiskRoad& road) {
  Tally tally;
  for (const Start& start : kStarts) {
    for (const Layout& layout : kLayouts) {
      const Tally run = SweepRun(road, start, layout, false);
      tally.points += run.points;
      tally.failures += run.failures;
      tally.without_name += run.without_name;
      tally.part_written += run.part_written;
      tally.without_read_only += run.without_read_only;
      tally.lost_clusters += run.lost_clusters;
      tally.mask_pending += run.mask_pending;
    }
  }
  std::printf(
      "crash points, %s: %d, %d failing; named states: %d without the name between the "
      "renames, %d part-written beside a whole backup, %d without read-only, %d with lost "
      "clusters, %d killed before the new text's mask\n",
      road.name, tally.points, tally.failures, tally.without_name, tally.part_written,
      tally.without_read_only, tally.lost_clusters, tally.mask_pending);
  return tally;
}

TEST(CrashPointTest, APowerCutAfterAnyStepOfAnyWindowsRoadKeepsThePromise) {
  Tally all;
  for (const DiskRoad& road : kDiskRoads) {
    if (road.rules == DiskRules::kKilled) continue;
    const Tally tally = SweepRoad(road);
    all.points += tally.points;
    all.failures += tally.failures;
    all.without_name += tally.without_name;
    all.part_written += tally.part_written;
    all.mask_pending += tally.mask_pending;
  }
  EXPECT_EQ(all.failures, 0);
  EXPECT_EQ(all.mask_pending, 0);
  // The sweep reaches the moments that matter.
  EXPECT_GT(all.points, 1000);
  EXPECT_GT(all.without_name, 0);
  EXPECT_GT(all.part_written, 0);
}

// Linux: a run killed after any step of a whole switch, on either of its
// roads, leaves each file whole with its mask, the pair as the promise
// allows, and the old text in its backup where the file is part-written.
// One state is known and counted: killed between the rename that gives a
// start-up file its new text and the call that gives it its attribute byte,
// the file is left without its read-only, hidden and system bits, which no
// later run gives back. A new file given the byte before the rename would
// be a leftover that DOS hides, and immutable where the mount makes System
// files so; the count must come off the list once the state goes.
TEST(CrashPointTest, ARunKilledAfterAnyStepOnLinuxKeepsThePromise) {
  for (const DiskRoad& road : kDiskRoads) {
    if (road.rules != DiskRules::kKilled) continue;
    const Tally tally = SweepRoad(road);
    EXPECT_EQ(tally.failures, 0) << road.name;
    EXPECT_GT(tally.points, 250) << road.name;
    if (road.road.in_place) {
      EXPECT_GT(tally.part_written, 0) << road.name;
      EXPECT_EQ(tally.mask_pending, 0) << road.name;
    } else {
      std::printf("  KNOWN: %d states killed before the new text's mask\n", tally.mask_pending);
      EXPECT_GT(tally.mask_pending, 0) << road.name;
    }
  }
}

}  // namespace
}  // namespace zelvor

namespace zelvor {
namespace {

// AUTOEXEC.BAT cannot take its new text once CONFIG.SYS has its own, and
// CONFIG.SYS is put back by the same save: a power cut at any step of that
// keeps the same promise, the texts the other way round, and once the run
// has ended the old pair is on the disk.
TEST(CrashPointTest, APowerCutWhileConfigIsPutBackKeepsThePromise) {
  int points = 0, failures = 0, without_name = 0, part_written = 0;
  for (const DiskRoad& road : kDiskRoads) {
    for (const Start& start : kStarts) {
      for (const Layout& layout : kLayouts) {
        const Tally run = SweepRun(road, start, layout, true);
        points += run.points;
        failures += run.failures;
        without_name += run.without_name;
        part_written += run.part_written;
      }
    }
  }
  std::printf(
      "crash points with CONFIG.SYS put back: %d, %d failing; %d without the name between the "
      "renames, %d part-written beside a whole backup\n",
      points, failures, without_name, part_written);
  EXPECT_EQ(failures, 0);
  EXPECT_GT(points, 1000);
  EXPECT_GT(without_name, 0);
  EXPECT_GT(part_written, 0);
}

// The broken promises CheckState finds in every state one run may leave,
// caught rather than reported, so that a faulty run is told in one line.
struct Caught {
  int failures = 0;
  std::string first;
};

Caught CheckRun(const MemoryPlatform& os, const DiskRoad& road, const Start& start,
                const Outcome& fresh, int code, bool mask_not_taken = false) {
  Caught caught;
  testing::TestPartResultArray results;
  Tally tally;
  {
    const testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    for (std::size_t n = 0; n < os.crash_points.size(); ++n) {
      DiskState state = StateAt(os, n, road);
      state.mask_not_taken = mask_not_taken;
      // A run that says it switched has the new pair on the disk at its end.
      const bool last = n + 1 == os.crash_points.size();
      CheckState(state, start, fresh, tally,
                 last && code == 0 && IsFat(road.rules) ? Settled::kBothNew : Settled::kNotYet);
    }
  }
  caught.failures = tally.failures;
  if (results.size() > 0) caught.first = results.GetTestPartResult(0).message();
  std::replace(caught.first.begin(), caught.first.end(), '\n', ' ');
  return caught;
}

// One call of a whole switch fails, each in every way it can (a replace
// also with either of the flushes inside it failing, a removal where the
// file cannot be emptied first, a cut in place where the mask cannot be
// given back or whose file cannot be opened again), and then the power is
// cut after any step: each file is still old or new with its mask, and the
// pair as the promise allows. A failed flush must not be taken for a
// durable name, nor a mask that did not take for one that did.
TEST(CrashPointTest, APowerCutAfterAnySingleFailedCallKeepsThePromise) {
  int runs = 0, failing = 0;
  for (const Start& start : {kStarts[2], kStarts[3], kStarts[5]}) {
    for (const DiskRoad& road : kDiskRoads) {
      for (const Layout& layout : kLayouts) {
        MemoryPlatform clean = LaidOut(start, road, layout);
        ASSERT_EQ(Main(clean, clean), 0);
        const Outcome fresh{clean.files.at(BatchFileName).bytes,
                            clean.files.at(ConfigFileName).bytes};
        runs += SweepFaults(
            road.road,
            {.ways = Ways::kEvery,
             // A replace failing with the old file under its backup name
             // fails twice, as its move back fails too; the fault sweep
             // checks that the report names where the old text is.
             .only =
                 [](const FaultPoint& point) {
                   return point.What() != Call::kReplace || point.way != 1 ||
                          !IsWindows(point.before.system);
                 }},
            [&](MemoryPlatform& os) { LayOutStart(os, start, road, layout); }, RunMain,
            [&](const MemoryPlatform& os, int code, const FaultPoint& point) {
              const bool mask_not_taken = !IsWindows(point.before.system) &&
                                          point.What() == Call::kReplace && point.way == 1;
              const Caught caught = CheckRun(os, road, start, fresh, code, mask_not_taken);
              if (caught.failures == 0) return;
              ++failing;
              ADD_FAILURE() << road.name << ", " << start.name << ", " << layout.name << ": call "
                            << point.call << " " << CallName(point.What()) << " "
                            << clean.call_paths[point.call] << " failing (way " << point.way
                            << "), exit " << code << ": " << caught.failures
                            << " broken; first: " << caught.first;
            });
      }
    }
  }
  std::printf("single faults swept: %d runs, %d failing\n", runs, failing);
  EXPECT_EQ(failing, 0);
  EXPECT_GT(runs, 1000);
}

// On the road in one step (NTFS), a start-up file with hidden or system (a
// CONFIG.SYS kept out of sight) has them at every crash point: in a clean
// run, in one that puts CONFIG.SYS back, and after any one call failing in
// any way. NTFS keeps each step in the order of the calls, so any moment
// without them is one a power cut may keep. Returns how many states had a
// start-up file under its name; each one without its bits is a failure.
int CheckHiddenAndSystem(const MemoryPlatform& os, const Start& start, const std::string& where) {
  constexpr std::uint32_t kKept = kAttributeHidden | kAttributeSystem;
  int seen = 0;
  for (const CrashPoint& point : os.crash_points) {
    for (const auto& [name, mask] : {std::pair{ConfigFileName, start.config_mask},
                                     std::pair{BatchFileName, start.batch_mask}}) {
      const auto found = point.files.find(name);
      if ((mask & kKept) == 0 || found == point.files.end()) continue;
      ++seen;
      EXPECT_EQ(found->second.mask & kKept, mask & kKept)
          << where << ", after " << point.step << ": " << name << " has mask "
          << found->second.mask;
    }
  }
  return seen;
}

TEST(CrashPointTest, OnTheOneStepRoadNoCrashPointHasAStartUpFileWithoutHiddenOrSystem) {
  const DiskRoad& road = kDiskRoads[0];
  ASSERT_EQ(road.rules, DiskRules::kNtfs);
  int states = 0, runs = 0;
  // R H S on both; hidden on AUTOEXEC.BAT, R S on CONFIG.SYS; H S without R.
  for (const Start& start : {kStarts[2], kStarts[3], kStarts[5]}) {
    for (const bool fail_batch : {false, true}) {
      const SweptRun run = RunToSweep(road, start, kLayouts[0], fail_batch);
      states += CheckHiddenAndSystem(run.os, start,
                                     std::string(start.name) + (fail_batch ? ", put back" : ""));
    }
    runs += SweepFaults(
        road.road, {.ways = Ways::kEvery},
        [&](MemoryPlatform& os) { LayOutStart(os, start, road, kLayouts[0]); }, RunMain,
        [&](const MemoryPlatform& os, int, const FaultPoint& point) {
          states += CheckHiddenAndSystem(
              os, start, std::string(start.name) + ", " + Describe(road.road, Fault::kFail, point));
        });
  }
  std::printf("one-step road, hidden and system: %d runs with a fault, %d states\n", runs, states);
  EXPECT_GT(runs, 100);
  EXPECT_GT(states, 1000);
}

// A fault at the next call of its kind about its file, counted from the
// call after the fault before it.
struct FaultAt {
  Call call;
  const std::string& path;
  int way;
};

// A run in which a mask an open in place took away is at stake. With
// `config_in_place` CONFIG.SYS alone is rewritten in place (it has another
// name) and AUTOEXEC.BAT goes beside, so that its new file is removed when
// the run fails.
struct MaskRun {
  const char* name;
  const DiskRoad& road;
  bool config_in_place;
  std::vector<FaultAt> faults;
  const char* report_says;
};

// The run fails and says so; at every step the promise holds; once it has
// ended each start-up file holds its old text with its mask, in the files
// and on the disk.
void CheckMaskRun(const MaskRun& run, const Start& start, const Layout& layout) {
  const auto machine = [&] {
    MemoryPlatform os = LaidOut(start, run.road, layout);
    if (run.config_in_place) os.files.at(ConfigFileName).links = 2;
    return os;
  };
  MemoryPlatform clean = machine();
  ASSERT_EQ(Main(clean, clean), 0);
  const Outcome fresh{clean.files.at(BatchFileName).bytes, clean.files.at(ConfigFileName).bytes};
  std::vector<MemoryPlatform::Fault> faults;
  for (const FaultAt& fault : run.faults) {
    MemoryPlatform before = machine();
    before.faults = faults;
    Main(before, before);
    std::size_t at = faults.empty() ? 0 : faults.back().call + 1;
    while (at < before.calls.size() &&
           (before.calls[at] != fault.call || before.call_paths[at] != fault.path)) {
      ++at;
    }
    ASSERT_LT(at, before.calls.size()) << CallName(fault.call) << " " << fault.path;
    faults.push_back({at, fault.way});
  }
  MemoryPlatform os = machine();
  os.faults = faults;
  const int code = Main(os, os);
  EXPECT_EQ(code, 1);
  ASSERT_EQ(os.error_reports.size(), 1u);
  EXPECT_NE(os.error_reports[0].find(run.report_says), std::string::npos) << os.error_reports[0];
  const Caught caught = CheckRun(os, run.road, start, fresh, code);
  EXPECT_EQ(caught.failures, 0) << caught.first;
  ASSERT_FALSE(os.crash_points.empty());
  const DiskState last = StateAt(os, os.crash_points.size() - 1, run.road);
  const FileTexts files[] = {{ConfigFileName, start.config, fresh.config, start.config_mask},
                             {BatchFileName, start.batch, fresh.batch, start.batch_mask}};
  for (const FileTexts& file : files) {
    EXPECT_EQ(os.files.at(file.name).bytes, file.old_text) << file.name;
    EXPECT_EQ(os.files.at(file.name).mask, file.mask) << file.name;
    EXPECT_EQ(last.Read(file.name).mask & kBits, file.mask & kBits) << file.name << " on the disk";
  }
}

TEST(CrashPointTest, AMaskAtStakeIsOnTheDiskWhenTheRunEnds) {
  const DiskRoad& in_place_ntfs = kDiskRoads[3];
  const DiskRoad& in_place_fat = kDiskRoads[4];
  const DiskRoad& in_place_fat_on_close = kDiskRoads[7];
  const DiskRoad& one_step_fat = kDiskRoads[1];
  const DiskRoad& one_step_fat_on_close = kDiskRoads[5];
  const char* const kWriteError = "Stream write error";
  const char* const kKeptInBackup = "\" is kept in \"C:\\TEMP\\";
  const MaskRun runs[] = {
      // The rewrite's cut fails, as the mask will not come back as it is
      // closed (or the file will not open again after it): the old text is
      // put back, mask and all, and the run says it failed.
      {"CONFIG.SYS's mask not given back at the cut",
       in_place_fat,
       false,
       {{Call::kTruncate, ConfigFileName, 1}},
       kWriteError},
      {"CONFIG.SYS's mask not given back at the cut, entry on close",
       in_place_fat_on_close,
       false,
       {{Call::kTruncate, ConfigFileName, 1}},
       kWriteError},
      {"CONFIG.SYS's mask not given back at the cut, NTFS",
       in_place_ntfs,
       false,
       {{Call::kTruncate, ConfigFileName, 1}},
       kWriteError},
      {"CONFIG.SYS not opened again after the cut, entry on close",
       in_place_fat_on_close,
       false,
       {{Call::kTruncate, ConfigFileName, 2}},
       kWriteError},
      {"AUTOEXEC.BAT's mask not given back at the cut",
       in_place_fat,
       false,
       {{Call::kTruncate, BatchFileName, 1}},
       kWriteError},
      // The rewrite and the put-back after it both unflushed: each is closed
      // with its mask back, and removing AUTOEXEC.BAT's new file then writes
      // the directory sector, with CONFIG.SYS's entry in it as the cache
      // holds it. The kept mask must be on the disk, and stay there.
      {"CONFIG.SYS's rewrite and put-back unflushed",
       one_step_fat,
       true,
       {{Call::kFlush, ConfigFileName, 0}, {Call::kFlush, ConfigFileName, 0}},
       kKeptInBackup},
      // The put-back's own cut fails: the mask will not come back, or the
      // file will not open again.
      {"CONFIG.SYS's rewrite unflushed, its put-back's cut without the mask",
       one_step_fat,
       true,
       {{Call::kFlush, ConfigFileName, 0}, {Call::kTruncate, ConfigFileName, 1}},
       kKeptInBackup},
      {"CONFIG.SYS's rewrite unflushed, its put-back's cut without the mask, entry on close",
       one_step_fat_on_close,
       true,
       {{Call::kFlush, ConfigFileName, 0}, {Call::kTruncate, ConfigFileName, 1}},
       kKeptInBackup},
      {"CONFIG.SYS's rewrite unflushed, its put-back not opened again after the cut",
       one_step_fat_on_close,
       true,
       {{Call::kFlush, ConfigFileName, 0}, {Call::kTruncate, ConfigFileName, 2}},
       kKeptInBackup},
  };
  for (const MaskRun& run : runs) {
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(testing::Message() << run.name << ", " << layout.name);
      CheckMaskRun(run, kStarts[2], layout);  // both files read-only, hidden and system
    }
  }
}

}  // namespace
}  // namespace zelvor

namespace zelvor {
namespace {

// What each reading of the disk breaks of the promise on the save as it
// stands, road by road: the kinds measured. The list shrinks as the save is
// made to hold under the readings; a kind a road no longer shows must come
// off it, so that the list stays what is measured. Every kind not listed
// holds: above all, no start-up text is lost or mixed.
struct KnownFailures {
  DiskReading reading;
  const char* road;  // a name from kDiskRoads
  unsigned kinds;
};
constexpr unsigned kLazyOneStep = kReadOnlyLost | kNewHidden | kStartUpTwice | kOtherChain;
constexpr unsigned kLazyRenames = kReadOnlyLost | kNewHidden | kOtherChain;
constexpr unsigned kLazyInPlace = kReadOnlyLost | kStartUpChain | kOtherChain;
const KnownFailures kKnownFailures[] = {
    // A lazy writer puts on the disk the moments between two flushes: the
    // read-only bit cleared for a rename, a rewrite or a flush under the
    // name; the one-step road's .NEW file with the hidden and system bits
    // it takes just before the replace; the new name in one sector before the old one's rename in
    // another
    // (ReplaceFileA makes its two renames with no forced write between
    // them: why NT too takes the renames on FAT, so that the one-step
    // entries on FAT here are of a road the program no longer takes); the
    // renames road's .NEW file with the mask it is given before its
    // rename; a size before the FAT that holds it (a text grown across a
    // cluster boundary in place, a new file's first write).
    {DiskReading::kLazyWriter, "one-step replace on FAT", kLazyOneStep},
    {DiskReading::kLazyWriter, "renames (9x) on FAT", kLazyRenames},
    {DiskReading::kLazyWriter, "in place on FAT", kLazyInPlace},
    {DiskReading::kLazyWriter, "one-step replace on FAT, entry on close", kLazyOneStep},
    {DiskReading::kLazyWriter, "renames (9x) on FAT, entry on close", kLazyRenames},
    {DiskReading::kLazyWriter, "in place on FAT, entry on close", kLazyInPlace},
    // A flush cut short: an entry's new size on the disk without the FAT
    // that holds its chain.
    {DiskReading::kFlushInPart, "one-step replace on FAT", kOtherChain},
    {DiskReading::kFlushInPart, "renames (9x) on FAT", kOtherChain},
    {DiskReading::kFlushInPart, "in place on FAT", kStartUpChain | kOtherChain},
    {DiskReading::kFlushInPart, "one-step replace on FAT, entry on close", kOtherChain},
    {DiskReading::kFlushInPart, "renames (9x) on FAT, entry on close", kOtherChain},
    {DiskReading::kFlushInPart, "in place on FAT, entry on close", kStartUpChain | kOtherChain},
    // The second copy written before the first, which DOS reads: the same,
    // where the flush writes the entry with the FAT.
    {DiskReading::kFatCopiesApart, "one-step replace on FAT", kOtherChain},
    {DiskReading::kFatCopiesApart, "renames (9x) on FAT", kOtherChain},
    {DiskReading::kFatCopiesApart, "in place on FAT", kStartUpChain | kOtherChain},
    {DiskReading::kFatCopiesApart, "in place on FAT, entry on close", kStartUpChain},
};

unsigned KnownKinds(DiskReading reading, const DiskRoad& road) {
  unsigned kinds = 0;
  for (const KnownFailures& known : kKnownFailures) {
    if (known.reading == reading && std::string(known.road) == road.name) kinds |= known.kinds;
  }
  return kinds;
}

std::string KindNames(unsigned kinds) {
  std::string names;
  for (std::size_t n = 0; n < kKinds; ++n) {
    if ((kinds & (1u << n)) != 0) names += std::string(names.empty() ? "" : ", ") + kKindNames[n];
  }
  return names;
}

// For one reading and one road: the states swept, those failing, and for
// each kind how many states show it and the first of them.
struct ReadingTally {
  Tally tally;
  int crash_points = 0, failing = 0, fats_differ = 0;
  std::array<int, kKinds> count{};
  std::array<std::string, kKinds> example;
};

void SweepReading(DiskReading reading, const DiskRoad& road, const Start& start,
                  const Layout& layout, bool fail_batch, ReadingTally& found) {
  const SweptRun run = RunToSweep(road, start, layout, fail_batch, true);
  if (!run.swept) return;
  const MemoryPlatform& os = run.os;
  const std::size_t last = *os.box_point - 1;
  for (std::size_t n = 0; n < os.crash_points.size(); ++n) {
    const CrashPoint& point = os.crash_points[n];
    ++found.crash_points;
    const std::vector<Volume> states =
        DiskStates(point.disk, point.doubt, reading, static_cast<std::uint32_t>(n));
    for (std::size_t at = 0; at < states.size(); ++at) {
      DiskState state = StateAt(os, n, road);
      state.volume = &states[at];
      // The other states of a flush in part, or of the FAT's copies apart,
      // come before the step ends; a lazy writer's come after it.
      const bool final_state = n == last && (at == 0 || reading == DiskReading::kLazyWriter);
      const Verdict verdict = Judge(state, start, run.fresh, found.tally,
                                    !final_state ? Settled::kNotYet
                                    : fail_batch ? Settled::kBothOld
                                                 : Settled::kBothNew);
      if (FatCopiesDiffer(states[at])) ++found.fats_differ;
      if (verdict.kinds == 0) continue;
      ++found.failing;
      for (std::size_t kind = 0; kind < kKinds; ++kind) {
        if ((verdict.kinds & (1u << kind)) == 0 || found.count[kind]++ > 0) continue;
        found.example[kind] = std::string(start.name) + ", " + layout.name +
                              (fail_batch ? ", AUTOEXEC.BAT failing" : "") + ", after " +
                              state.step + " (state " + std::to_string(at) + "): " + verdict.why;
      }
    }
  }
}

// Every FAT road under each reading beside the flush's own, with every
// start, layout and the put-back: the promise holds in every kind but those
// the list names, and each kind it names is still found.
TEST(CrashPointTest, UnderEachReadingOfTheDiskOnlyTheKnownFailuresAreFound) {
  for (const DiskReading reading :
       {DiskReading::kLazyWriter, DiskReading::kFlushInPart, DiskReading::kFatCopiesApart}) {
    for (const DiskRoad& road : kDiskRoads) {
      if (!IsFat(road.rules)) continue;
      SCOPED_TRACE(testing::Message() << ReadingName(reading) << ", " << road.name);
      ReadingTally found;
      for (const Start& start : kStarts) {
        for (const Layout& layout : kLayouts) {
          for (const bool fail_batch : {false, true}) {
            SweepReading(reading, road, start, layout, fail_batch, found);
          }
        }
      }
      std::printf(
          "%s, %s: %d crash points, %d states, %d failing, %d with the FAT's copies apart\n",
          ReadingName(reading), road.name, found.crash_points, found.tally.points, found.failing,
          found.fats_differ);
      const unsigned known = KnownKinds(reading, road);
      unsigned seen = 0;
      for (std::size_t kind = 0; kind < kKinds; ++kind) {
        if (found.count[kind] == 0) continue;
        seen |= 1u << kind;
        const bool listed = (known & (1u << kind)) != 0;
        std::printf("  %s %s: %d; e.g. %s\n", listed ? "KNOWN:" : "NEW:", kKindNames[kind],
                    found.count[kind], found.example[kind].c_str());
      }
      EXPECT_EQ(seen & ~known, 0u) << "found beyond the list: " << KindNames(seen & ~known);
      // Whatever the list comes to hold: no start-up text is ever lost or
      // mixed, and the pair is never mixed nor left unswitched at the end.
      constexpr unsigned kAlwaysHeld =
          kMissing | kNeitherText | kDamaged | kPairMixed | kNotSettled;
      EXPECT_EQ(seen & kAlwaysHeld, 0u) << KindNames(seen & kAlwaysHeld);
      EXPECT_EQ(known & ~seen, 0u) << "now held, take off the list: " << KindNames(known & ~seen);
      EXPECT_GT(found.tally.points, 1000);
    }
  }
}

}  // namespace
}  // namespace zelvor

namespace zelvor {
namespace {

// The files a power cut left at a crash point, as the next run finds them:
// each name DOS lists, with the text and the mask DOS reads.
std::map<std::string, MemoryFile> FilesAt(const DiskState& state) {
  std::map<std::string, MemoryFile> files;
  for (const std::string& path : state.Names()) {
    const DosFile file = state.Read(path);
    if (file.found) files[path] = MemoryFile{file.text, file.mask};
  }
  return files;
}

// What a whole run makes of a pair: both files as it leaves them.
Outcome Switched(const Road& road, const std::string& batch, const std::string& config) {
  MemoryPlatform os = Machine(Start{"", batch, config}, road);
  EXPECT_EQ(Main(os, os), 0);
  return {os.files.at(BatchFileName).bytes, os.files.at(ConfigFileName).bytes};
}

struct SecondRuns {
  int points = 0, repaired = 0, uncertain = 0, failures = 0, left_whole = 0, named = 0;
};

// Each pair of whole texts a second run may read after the run that made
// `fresh` from `start` was cut, and what a switch makes of it.
std::vector<Outcome> WholePairs(const Road& road, const Start& start, const Outcome& fresh) {
  std::vector<Outcome> whole;
  for (const std::string* batch : {&start.batch, &fresh.batch}) {
    for (const std::string* config : {&start.config, &fresh.config}) {
      whole.push_back(Switched(road, *batch, *config));
    }
  }
  return whole;
}

// A second run on what a cut left: it repairs what the first left, and then
// both files hold whole texts, those a switch makes of a pair of whole
// texts, switched as its box says, with nothing of the program's own left
// beside them or in the temporary folder.
// Given `may_leave`, the start of the cut run on a road known not to hold
// (whose failures are only counted), a state the run says it is not certain
// of counts apart where no text is lost: each start-up file, or the backup
// left of it, still holds its text from before the cut run or the one that
// run gave it (`fresh`).
void CheckSecondRun(const DiskState& state, const Road& road, const std::vector<Outcome>& whole,
                    const std::string& where, SecondRuns& tally, const Start* may_leave = nullptr,
                    const Outcome* fresh = nullptr) {
  MemoryPlatform second = Machine(road);
  second.files = FilesAt(state);
  const int code = Main(second, second);
  ++tally.points;
  std::string why;
  bool repaired = false, left = false;
  for (const std::string& warning : second.warnings) {
    if (warning.rfind("repaired", 0) == 0) repaired = true;
  }
  // A state the run is not certain of stops it, and its report says so.
  for (const std::string& report : second.error_reports) {
    if (report.find("not certain") != std::string::npos) {
      left = true;
      why += "left: " + report + "; ";
    }
  }
  if (left) ++tally.uncertain;
  if (repaired) ++tally.repaired;
  if (code != 0) {
    why += "exit " + std::to_string(code) + (second.error_reports.empty() ? "" : ": ") +
           (second.error_reports.empty() ? "" : second.error_reports[0]) + "; ";
  }
  const auto text = [&](const std::string& name) {
    const auto it = second.files.find(name);
    return it == second.files.end() ? std::string("(missing)") : it->second.bytes;
  };
  const Outcome final_pair{text(BatchFileName), text(ConfigFileName)};
  if (std::none_of(whole.begin(), whole.end(), [&](const Outcome& pair) {
        return pair.batch == final_pair.batch && pair.config == final_pair.config;
      })) {
    why += "the pair is not what a switch makes of whole texts; ";
  }
  MemoryPlatform reader = Machine(final_pair.batch, final_pair.config);
  RunState read;
  if (code == 0) {
    LoadAndDetect(reader, reader, read);
    const std::string said = second.status_boxes.empty() ? "" : second.status_boxes[0].second;
    // The box names the state the switch left: "on" where the pair now
    // holds the setup.
    const bool says_on = said.find(kStatusOn) != std::string::npos;
    if (says_on != read.Setup.WasOn) why += "the box says otherwise than the pair; ";
  }
  // A .NEW file that holds no start of a text the cut run could write, or a
  // backup whose header did not reach the disk whole (what the disk held
  // before, where an entry reached it before the data), is not known to be
  // the program's: the run leaves it, and names it. The file it was made
  // beside is whole: a backup is on the disk before its file is touched.
  const auto named_as_not_known = [&](const std::string& path, const std::string& bytes) {
    const bool named = std::any_of(second.warnings.begin(), second.warnings.end(),
                                   [&](const std::string& warning) {
                                     return warning.rfind('"' + path + '"', 0) == 0 &&
                                            warning.find("is not known to be") != std::string::npos;
                                   });
    const std::string kept = KeptText(path, bytes);
    const bool starts_a_text = std::any_of(whole.begin(), whole.end(), [&](const Outcome& pair) {
      for (const std::string* whole_text : {&pair.batch, &pair.config}) {
        if (kept.size() <= whole_text->size() && whole_text->compare(0, kept.size(), kept) == 0) {
          return true;
        }
      }
      return false;
    });
    return named && !starts_a_text && !bytes.empty();
  };
  for (const auto& [path, file] : second.files) {
    if (IsBeside(path, ConfigFileName) || IsBeside(path, BatchFileName) ||
        path.find(".Zelvor-") != std::string::npos) {
      if (named_as_not_known(path, file.bytes)) {
        ++tally.named;
        continue;
      }
      why += path + " left; ";
    }
  }
  if (!why.empty() && may_leave != nullptr && why.find("left: ") != std::string::npos) {
    const auto kept = [&](const std::string& name, const std::string& before,
                          const std::string& given) {
      for (const auto& [path, file] : second.files) {
        const bool its_own = path == name || (path.find(".Zelvor-") != std::string::npos &&
                                              path.find(name.substr(3)) != std::string::npos);
        const std::string kept_text = KeptText(path, file.bytes);
        if (its_own && (kept_text == before || kept_text == given)) return true;
      }
      return false;
    };
    if (kept(ConfigFileName, may_leave->config, fresh->config) &&
        kept(BatchFileName, may_leave->batch, fresh->batch)) {
      ++tally.left_whole;
      return;
    }
    why += "a text is lost; ";
  }
  if (!why.empty()) {
    ++tally.failures;
    // On a road known not to hold, the caller counts them.
    if (may_leave == nullptr || std::getenv("SHOW_KNOWN") != nullptr) {
      ADD_FAILURE() << where << ", after " << state.step << ": " << why;
    }
  }
}

std::string Where(const DiskRoad& road, const Start& start, const Layout& layout, bool fail_batch) {
  return std::string(road.name) + ", " + start.name + ", " + layout.name +
         (fail_batch ? ", AUTOEXEC.BAT failing" : "");
}

// Every crash point of a run, followed by a second run on what it left, as
// the flushes wrote it.
void SweepSecondRuns(const DiskRoad& road, const Start& start, const Layout& layout,
                     bool fail_batch, SecondRuns& tally) {
  MemoryPlatform os = LaidOut(start, road, layout);
  ASSERT_EQ(Main(os, os), 0);
  const Outcome fresh{os.files.at(BatchFileName).bytes, os.files.at(ConfigFileName).bytes};
  if (fail_batch) {
    MemoryPlatform clean = LaidOut(start, road, layout);
    ASSERT_EQ(Main(clean, clean), 0);
    os = LaidOut(start, road, layout);
    os.faults = {{BatchTakesItsText(clean), 0}};
    ASSERT_EQ(Main(os, os), 1);
  }
  const std::vector<Outcome> whole = WholePairs(road.road, start, fresh);
  for (std::size_t n = 0; n < os.crash_points.size(); ++n) {
    CheckSecondRun(StateAt(os, n, road), road.road, whole, Where(road, start, layout, fail_batch),
                   tally);
  }
}

// The same after every state each reading of a FAT disk gives a crash point.
// On the road in place (which Windows takes on FAT only where no new file can
// be made there), a lazy writer or a flush cut short can leave a backup or a
// file holding what the disk held before, which the next run cannot tell
// from a text (the run stops before switching, and says so), or a start-up file's chain
// broken after its backup is gone.
void SweepSecondRunsUnder(DiskReading reading, const DiskRoad& road, const Start& start,
                          const Layout& layout, bool fail_batch, SecondRuns& tally) {
  const bool may_leave = road.road.in_place && reading != DiskReading::kFatCopiesApart;
  const SweptRun run = RunToSweep(road, start, layout, fail_batch, true);
  if (!run.swept) return;
  const MemoryPlatform& os = run.os;
  const std::vector<Outcome> whole = WholePairs(road.road, start, run.fresh);
  const std::string where =
      std::string(ReadingName(reading)) + ", " + Where(road, start, layout, fail_batch);
  for (std::size_t n = 0; n < os.crash_points.size(); ++n) {
    const CrashPoint& point = os.crash_points[n];
    const std::vector<Volume> states =
        DiskStates(point.disk, point.doubt, reading, static_cast<std::uint32_t>(n));
    for (const Volume& volume : states) {
      DiskState state = StateAt(os, n, road);
      state.volume = &volume;
      CheckSecondRun(state, road.road, whole, where, tally, may_leave ? &start : nullptr,
                     &run.fresh);
    }
  }
}

TEST(CrashPointTest, ASecondRunAfterAnyCrashPointRepairsWhatTheFirstLeft) {
  SecondRuns tally;
  for (const bool fail_batch : {false, true}) {
    for (const DiskRoad& road : kDiskRoads) {
      for (const Start& start : kStarts) {
        for (const Layout& layout : kLayouts) {
          SweepSecondRuns(road, start, layout, fail_batch, tally);
        }
      }
    }
  }
  std::printf(
      "second runs after a crash point: %d, %d of them repairing, %d states left as not "
      "certain, %d failing\n",
      tally.points, tally.repaired, tally.uncertain, tally.failures);
  EXPECT_EQ(tally.failures, 0);
  EXPECT_GT(tally.points, 2000);
  EXPECT_GT(tally.repaired, 0);
}

TEST(CrashPointTest, ASecondRunAfterEveryStateOfEachReadingRepairsWhatTheFirstLeft) {
  int known_failing = 0;
  for (const DiskReading reading :
       {DiskReading::kLazyWriter, DiskReading::kFlushInPart, DiskReading::kFatCopiesApart}) {
    for (const DiskRoad& road : kDiskRoads) {
      if (!IsFat(road.rules)) continue;
      SecondRuns tally;
      for (const bool fail_batch : {false, true}) {
        for (const Start& start : kStarts) {
          for (const Layout& layout : kLayouts) {
            SweepSecondRunsUnder(reading, road, start, layout, fail_batch, tally);
          }
        }
      }
      std::printf(
          "%s, %s: %d second runs, %d of them repairing, %d stopped as not certain (%d of them "
          "with "
          "a whole text left of each file), %d leaving a named file not known to be theirs, "
          "%d failing\n",
          ReadingName(reading), road.name, tally.points, tally.repaired, tally.uncertain,
          tally.left_whole, tally.named, tally.failures);
      // The road in place on FAT under these two readings is known not to
      // hold: kKnownFailures lists a start-up file's chain broken there,
      // which may come after its backup is gone. Its failures are counted,
      // and held to no more than measured (lower the bound as they go).
      if (road.road.in_place && reading != DiskReading::kFatCopiesApart) {
        std::printf("  KNOWN: %d failing, as the start-up chain broken there\n", tally.failures);
        known_failing += tally.failures;
      } else {
        EXPECT_EQ(tally.failures, 0) << ReadingName(reading) << ", " << road.name;
      }
      EXPECT_GT(tally.points, 1000);
    }
  }
  EXPECT_LE(known_failing, 0);
}

}  // namespace
}  // namespace zelvor
