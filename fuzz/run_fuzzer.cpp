// A whole run on the in-memory platform, its inputs (both files, the first
// argument, windir) taken from the fuzzer's bytes. Beyond not crashing: no
// line ever holds CR, LF or NUL; a refused input leaves both files as they
// were; after switching on, the next run finds the setup on, on then off
// gives the former lines back (cut at the first end-of-file mark, CONFIG.SYS
// perhaps with one common block header more), and on again gives CONFIG.SYS
// as the first on did; the search of a loaded list finds what looking into
// each line finds. The bytes also pick the road a save takes and may pick one
// platform call to fail (with an error, a short or refused variant, or out of
// memory), perhaps followed by out of memory in a later call: then each file
// holds its old or its new text, a failed run's report says which where it is
// not the old one, and names every file it leaves. A bit of them may put the
// files on the in-memory platform's model of a FAT disk as Windows 98 caches
// it: then after every step of a run the disk is sound, and once the state
// is shown the disk holds both files as the run left them, masks and all.
// Another bit reads that disk as a lazy writer, a flush cut short or the
// FAT's copies written apart may leave it: no start-up text is then lost,
// each file holding its old or its new text or one of them whole under
// another name. The bytes may also plant files beside the start-up files and
// in the backup folder (plant.h: leftovers' names of any case and digits,
// backups whole and broken, of this drive and of others, another user's or
// with two names, the program's own states among them), and every run, a
// failed one too, is held to one rule: each planted file not the program's
// own is there afterwards with its bytes and mask, and no planted text is in
// a start-up file; a run without a failed call leaves no file it made, one
// that stops has changed nothing but its repairs, and one that goes on ends
// as the same run without the plants does.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "base/cp1251.h"
#include "codepage_switch/codepage_switch.h"
#include "config_files/config_files.h"
#include "config_files/save.h"
#include "fuzz/plant.h"
#include "fuzz/require.h"
#include "run/run.h"
#include "testing/kept_text.h"
#include "testing/line_text.h"
#include "testing/memory_platform.h"
#include "testing/report_reading.h"

namespace {

using zelvor::BatchFileName;
using zelvor::ConfigFileName;
using zelvor::MemoryPlatform;
using zelvor::fuzz::Planting;
using zelvor::fuzz::Require;
using zelvor::test::ReportNamesOldText;
using zelvor::test::SaysNotSure;

// The text is lines each ended by CR LF, none holding CR, LF or NUL.
void RequireWellFormed(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    Require(text[i] != '\0');
    if (text[i] == '\r') Require(i + 1 < text.size() && text[i + 1] == '\n');
    if (text[i] == '\n') Require(i > 0 && text[i - 1] == '\r');
  }
  Require(text.empty() || text.back() == '\n');
}

bool HoldsAny(const std::string& text, std::initializer_list<const char*> words) {
  const std::string upper = zelvor::UpperCase1251(text);
  for (const char* word : words) {
    if (upper.find(zelvor::UpperCase1251(word)) != std::string::npos) return true;
  }
  return false;
}

bool HoldsMarker(const std::string& text) {
  const std::string upper = zelvor::UpperCase1251(text);
  for (const std::string_view marker : zelvor::Markers) {
    if (upper.find(zelvor::UpperCase1251(marker)) != std::string::npos) return true;
  }
  return false;
}

// The first line holding an end-of-file mark cut in two at the mark, when
// text stands before it: switching on leaves it so.
void CutAtFirstMark(std::vector<std::string>& lines) {
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::size_t mark = lines[n].find('\x1A');
    if (mark == std::string::npos) continue;
    if (mark > 0) {
      const std::string text = lines[n].substr(0, mark);
      lines[n].erase(0, mark);
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(n), text);
    }
    return;
  }
}

// The former lines cut at the first mark, the last one holding "echo off"
// gone (and the lines cut at the mark that is first then) and "@echo off" on
// top: what on and then off leaves of a batch file.
std::vector<std::string> ExpectedBatch(const std::string& batch) {
  std::vector<std::string> lines = zelvor::LinesOf(zelvor::SplitLines(batch));
  CutAtFirstMark(lines);
  for (std::size_t n = lines.size(); n-- > 0;) {
    if (HoldsAny(lines[n], {"echo off"})) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(n));
      break;
    }
  }
  CutAtFirstMark(lines);
  lines.insert(lines.begin(), "@echo off");
  return lines;
}

// The former lines of a CONFIG.SYS as switching on leaves them, less the
// lines it adds.
std::vector<std::string> ExpectedConfig(const std::string& config) {
  std::vector<std::string> lines = zelvor::LinesOf(zelvor::SplitLines(config));
  CutAtFirstMark(lines);
  return lines;
}

// The former lines, or those with one "[COMMON]" line put among them: what on
// and then off leaves of a CONFIG.SYS.
bool IsWithAtMostOneCommonHeader(const std::vector<std::string>& after,
                                 const std::vector<std::string>& former) {
  if (after == former) return true;
  if (after.size() != former.size() + 1) return false;
  for (std::size_t n = 0; n < after.size(); ++n) {
    if (after[n] != "[COMMON]") continue;
    std::vector<std::string> without = after;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(n));
    if (without == former) return true;
  }
  return false;
}

// The whole-text search of a loaded list finds the line that upper-casing
// each line and looking into it finds, for every marker and for windir.
void RequireSearchAgrees(zelvor::Host& os, const std::string& text, const std::string& windir) {
  zelvor::SwitchState setup;
  zelvor::BatchLines(setup) = zelvor::SplitLines(text);
  const zelvor::LineList& lines = zelvor::BatchLines(setup);
  std::vector<std::string_view> wanted(zelvor::Markers.begin(), zelvor::Markers.end());
  wanted.push_back(windir);
  for (const std::string_view text_wanted : wanted) {
    const std::string upper = zelvor::UpperCase1251(text_wanted);
    std::int32_t expected = zelvor::kNoLine;
    for (std::int32_t n = lines.Count() - 1; n >= 0 && expected == zelvor::kNoLine; --n) {
      if (zelvor::UpperCase1251(lines.Get(n)).find(upper) != std::string::npos) expected = n;
    }
    Require(zelvor::FindLastLine(os, setup, text_wanted, zelvor::kBatchList) == expected);
  }
}

bool Says(const MemoryPlatform& os, const std::string& text) {
  return !os.error_reports.empty() && os.error_reports[0].find(text) != std::string::npos;
}

// A failed run's report is true about the file: it holds its old text, or
// its new one where the report says so, or the report names a file that
// holds the old text whole.
void RequireReportTrueAbout(const MemoryPlatform& os, const std::string& name,
                            const std::string& old_text, const std::string& new_text) {
  const bool stays_switched = name == ConfigFileName && Says(os, "\"" + name + "\" stays switched");
  const bool both_new = SaysNotSure(os);
  const auto it = os.files.find(name);
  if (it != os.files.end() && it->second.bytes == old_text && !stays_switched) return;
  if (it != os.files.end() && it->second.bytes == new_text && (stays_switched || both_new)) return;
  Require(ReportNamesOldText(os, name, old_text));
}

// A run with one call made to fail (and perhaps out of memory later), against
// the same run without: the promise of each file, and a true report.
void RequireFaultKept(const MemoryPlatform& clean, const MemoryPlatform& os, int code,
                      const std::string& batch, const std::string& config,
                      const Planting& planting) {
  const std::string& batch_new = clean.files.at(BatchFileName).bytes;
  const std::string& config_new = clean.files.at(ConfigFileName).bytes;
  if (code == 0) {
    Require(os.error_reports.empty());
    Require(os.files.at(BatchFileName).bytes == batch_new);
    Require(os.files.at(ConfigFileName).bytes == config_new);
    return;
  }
  Require(code == 1 && os.error_reports.size() == 1 && os.status_boxes.empty());
  RequireReportTrueAbout(os, BatchFileName, batch, batch_new);
  RequireReportTrueAbout(os, ConfigFileName, config, config_new);
  // AUTOEXEC.BAT is never new beside an old CONFIG.SYS, unless its own
  // rewrite could not be undone and the report names its old text's copy.
  const auto batch_now = os.files.find(BatchFileName);
  const auto config_now = os.files.find(ConfigFileName);
  if (batch_now != os.files.end() && batch_now->second.bytes != batch) {
    Require((config_now != os.files.end() && config_now->second.bytes == config_new) ||
            ReportNamesOldText(os, BatchFileName, batch));
  }
  // A planted file the run left is the user's, named by a warning if at all.
  for (const auto& [path, file] : os.files) {
    Require(path == BatchFileName || path == ConfigFileName || planting.IsPlanted(path) ||
            Says(os, '"' + path + '"'));
  }
}

// After a run that stopped: the start-up file holds what it held before the
// run, or, where a save's state of it was planted, the text a repair gives
// back (the repairs made before a stop stay).
void RequireAsBeforeOrRepaired(const MemoryPlatform& os, const std::string& name,
                               const std::string& text, std::uint32_t mask,
                               const Planting& planting) {
  const auto it = os.files.find(name);
  if (it != os.files.end() && it->second.bytes == text && it->second.mask == mask) return;
  const auto state = planting.states.find(name);
  Require(state != planting.states.end());
  if (!state->second) {
    Require(it == os.files.end());
  } else {
    Require(it != os.files.end() && it->second.bytes == state->second->bytes &&
            it->second.mask == state->second->mask);
  }
}

// The model's disk: sound after every step, and holding both files as the
// run left them once the state was shown.
void RequireOnTheDisk(const MemoryPlatform& os) {
  std::string why;
  for (const zelvor::CrashPoint& point : os.crash_points) Require(zelvor::IsSound(point.disk, why));
  Require(os.box_point && *os.box_point > 0);
  const zelvor::Volume& disk = os.crash_points[*os.box_point - 1].disk;
  for (const std::string& name : {BatchFileName, ConfigFileName}) {
    const zelvor::DosFile file = zelvor::ReadAsDos(disk, name);
    Require(file.found && !file.damaged && file.text == os.files.at(name).bytes &&
            file.mask == os.files.at(name).mask);
  }
}

// Under the reading, at every crash point: each start-up file holds its old
// or its new text whole, or some file on the disk does.
void RequireNoTextLost(const MemoryPlatform& os, zelvor::DiskReading reading,
                       const std::string& batch, const std::string& config) {
  const std::pair<std::string, std::string> texts[] = {{batch, os.files.at(BatchFileName).bytes},
                                                       {config, os.files.at(ConfigFileName).bytes}};
  const auto whole = [&](const zelvor::Volume& disk, const std::string& path,
                         const std::pair<std::string, std::string>& text) {
    const zelvor::DosFile file = zelvor::ReadAsDos(disk, path);
    const std::string kept = zelvor::KeptText(path, file.text);
    return file.found && !file.damaged && (kept == text.first || kept == text.second);
  };
  for (std::size_t n = 0; n < os.crash_points.size(); ++n) {
    const zelvor::CrashPoint& point = os.crash_points[n];
    for (const zelvor::Volume& disk :
         zelvor::DiskStates(point.disk, point.doubt, reading, static_cast<std::uint32_t>(n))) {
      const std::vector<std::string> names = zelvor::ListAsDos(disk);
      for (std::size_t file = 0; file < 2; ++file) {
        if (whole(disk, file == 0 ? BatchFileName : ConfigFileName, texts[file])) continue;
        Require(std::any_of(names.begin(), names.end(), [&](const std::string& path) {
          return whole(disk, path, texts[file]);
        }));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Taken from the end of the bytes: bits 0-1 how the call fails (not at
  // all, an error, the call's other way, out of memory), bits 2-3 the road,
  // bit 4 out of memory later too, bit 5 the model of a FAT disk, bit 6 its
  // rules where the close, not the flush, writes a file's entry, bit 7 that
  // disk read again under another reading (which one: `later`, unused then);
  // then the files to plant (plant.h), whose contents follow CONFIG.SYS.
  const auto fault = input.ConsumeIntegral<std::uint8_t>();
  const auto fault_at = input.ConsumeIntegral<std::uint8_t>();
  const auto later = input.ConsumeIntegral<std::uint8_t>();
  std::vector<zelvor::fuzz::PlantChoice> plants = zelvor::fuzz::TakePlantChoices(input);
  const std::string argument = input.ConsumeRandomLengthString(8);
  std::string windir = input.ConsumeRandomLengthString(64);
  std::string batch = input.ConsumeRandomLengthString(4096);
  std::string config = plants.empty() ? input.ConsumeRemainingBytesAsString()
                                      : input.ConsumeRandomLengthString(4096);
  zelvor::fuzz::TakePlantContents(input, plants);
  for (std::string* text : {&windir, &batch, &config}) zelvor::fuzz::Unplant(*text);
  const bool sweep = (fault & 3) != 0;

  const auto machine = [&](const Planting& planting) {
    MemoryPlatform os;
    os.files[BatchFileName] = {batch, zelvor::kAttributeArchive};
    os.files[ConfigFileName] = {config, zelvor::kAttributeHidden};
    zelvor::fuzz::PutOn(planting, os);
    os.environment["windir"] = windir;
    os.argument = argument;
    os.system = ((fault >> 2) & 3) != 1 ? zelvor::System::kWindowsNt : zelvor::System::kWindows9x;
    os.folder_refuses = ((fault >> 2) & 3) == 2;
    if ((fault & 32) != 0) {
      os.rules =
          (fault & 64) != 0 ? zelvor::DiskRules::kFat98EntryOnClose : zelvor::DiskRules::kFat98;
      os.LayOut({ConfigFileName, BatchFileName});
      os.keep_doubt = (fault & 128) != 0 && (fault & 3) == 0;
    }
    return os;
  };
  {
    MemoryPlatform search;
    RequireSearchAgrees(search, batch, windir);
  }
  // The same machine without the plants: what the run must do with them too
  // where it goes on, and the switch a save of each file writes.
  std::optional<MemoryPlatform> bare;
  Planting planting;
  if (!plants.empty()) {
    bare = machine(planting);
    const bool switched = zelvor::Main(*bare, *bare) == 0 && !bare->status_boxes.empty();
    const auto start = [&](const std::string& name, const std::string& text, std::uint32_t mask) {
      zelvor::fuzz::StartText start_text{text, mask, std::nullopt};
      if (switched) start_text.switched = bare->files.at(name).bytes;
      return start_text;
    };
    planting = zelvor::fuzz::Plant(plants, start(BatchFileName, batch, zelvor::kAttributeArchive),
                                   start(ConfigFileName, config, zelvor::kAttributeHidden), !sweep);
  }
  MemoryPlatform os = machine(planting);
  if (sweep) {
    MemoryPlatform clean = machine(planting);
    const int clean_code = zelvor::Main(clean, clean);
    zelvor::fuzz::RequirePlantsKept(planting, clean, true);
    if (clean_code != 0 || clean.status_boxes.empty()) return 0;  // refused, or -S found it on
    const std::size_t at = fault_at % clean.calls.size();
    if ((fault & 3) == 3) {
      os.throw_at = at;
    } else {
      os.faults = {{at, (fault & 3) - 1}};
      if ((fault & 16) != 0) os.throw_at = at + 1 + later % 32;
    }
    RequireFaultKept(clean, os, zelvor::Main(os, os), batch, config, planting);
    zelvor::fuzz::RequirePlantsKept(planting, os, false);
    return 0;
  }
  const int code = zelvor::Main(os, os);
  zelvor::fuzz::RequirePlantsKept(planting, os, true);

  const bool nul = batch.find('\0') != std::string::npos || config.find('\0') != std::string::npos;
  if (code != 0) {
    // Refused, or stopped by the repair: nothing written but its repairs.
    Require(code == 1 && os.error_reports.size() == 1 && os.status_boxes.empty());
    RequireAsBeforeOrRepaired(os, BatchFileName, batch, zelvor::kAttributeArchive, planting);
    RequireAsBeforeOrRepaired(os, ConfigFileName, config, zelvor::kAttributeHidden, planting);
    return 0;
  }
  const std::string& batch_after = os.files.at(BatchFileName).bytes;
  const std::string& config_after = os.files.at(ConfigFileName).bytes;
  if (bare) {
    // The plants repaired or left, the run is the one without them.
    Require(bare->error_reports.empty() && os.status_boxes == bare->status_boxes);
    Require(batch_after == bare->files.at(BatchFileName).bytes &&
            config_after == bare->files.at(ConfigFileName).bytes);
    Require(os.files.at(BatchFileName).mask == bare->files.at(BatchFileName).mask);
  }
  Require(!nul);
  Require(os.files.at(ConfigFileName).mask == zelvor::kAttributeHidden);
  if (os.status_boxes.empty()) {  // -S found the setup on
    Require(batch_after == batch && config_after == config);
    return 0;
  }
  RequireWellFormed(batch_after);
  RequireWellFormed(config_after);
  if (zelvor::IsFat(os.rules)) RequireOnTheDisk(os);
  if (os.keep_doubt) {
    constexpr zelvor::DiskReading kReadings[] = {zelvor::DiskReading::kLazyWriter,
                                                 zelvor::DiskReading::kFlushInPart,
                                                 zelvor::DiskReading::kFatCopiesApart};
    RequireNoTextLost(os, kReadings[later % 3], batch, config);
  }
  // What follows is of the start-up files alone.
  zelvor::fuzz::RemovePlants(planting, os);

  const bool switched_on = os.status_boxes[0].second.find(zelvor::kStatusOn) != std::string::npos;
  if (!switched_on) return 0;
  const std::string config_after_on = config_after;
  // Switched on: the next run must find the setup and switch it off.
  os.argument.clear();
  os.status_boxes.clear();
  Require(zelvor::Main(os, os) == 0);
  Require(os.status_boxes.size() == 1);
  Require(os.status_boxes[0].second.find(zelvor::kStatusOff) != std::string::npos);
  if (!HoldsMarker(batch) && !HoldsMarker(config) && !HoldsMarker(windir)) {
    Require(IsWithAtMostOneCommonHeader(
        zelvor::LinesOf(zelvor::SplitLines(os.files.at(ConfigFileName).bytes)),
        ExpectedConfig(config)));
    Require(zelvor::LinesOf(zelvor::SplitLines(os.files.at(BatchFileName).bytes)) ==
            ExpectedBatch(batch));
    // Switching on again gives CONFIG.SYS as the first switch on did.
    os.status_boxes.clear();
    Require(zelvor::Main(os, os) == 0);
    Require(os.status_boxes.size() == 1);
    Require(os.status_boxes[0].second.find(zelvor::kStatusOn) != std::string::npos);
    Require(os.files.at(ConfigFileName).bytes == config_after_on);
  }
  return 0;
}
