// The machine the tests start from, and one driver for every fault sweep, in
// the manner of SQLite's do_faultsim_test: a road, a setup, a body and a
// check, run once clean and then once for each call of that run and each
// way the call can fail.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config_files/config_files.h"
#include "run/run.h"
#include "testing/memory_platform.h"

namespace zelvor::test {

// A road of the save (the words are those of config_files/save.h), as the
// machine is set to make the save take it.
struct Road {
  const char* name;
  bool one_step;  // false: no one-step replace, as on Windows 9x
  bool in_place;  // the folder refuses new files beside the files
};
inline const Road kOneStepRoad{"beside, one-step replace", true, false};
inline const Road kRenamesRoad{"beside, renames (9x)", false, false};
inline const Road kInPlaceRoad{"in place", true, true};
inline const Road kRoads[] = {kOneStepRoad, kRenamesRoad, kInPlaceRoad};

// Sets the machine so that its save takes the road.
inline void TakeRoad(MemoryPlatform& os, const Road& road) {
  os.one_step_replace = road.one_step;
  os.folder_refuses = road.in_place;
}

// A machine whose save takes the road, with windir C:\WINDOWS and no files.
inline MemoryPlatform Machine(const Road& road = kOneStepRoad) {
  MemoryPlatform os;
  TakeRoad(os, road);
  os.environment["windir"] = "C:\\WINDOWS";
  return os;
}

// Both start-up files as a run finds them.
struct Start {
  const char* name;
  std::string batch, config;
  std::uint32_t batch_mask = kAttributeArchive, config_mask = kAttributeArchive;
};

// Puts the start-up files on the machine, each with its mask.
inline void PutStart(MemoryPlatform& os, const Start& start) {
  os.files[BatchFileName] = MemoryFile{start.batch, start.batch_mask};
  os.files[ConfigFileName] = MemoryFile{start.config, start.config_mask};
}

inline MemoryPlatform Machine(const Start& start, const Road& road = kOneStepRoad) {
  MemoryPlatform os = Machine(road);
  PutStart(os, start);
  return os;
}

// The machine with the start-up files that are given (archive only), and
// the program's argument.
inline MemoryPlatform Machine(std::optional<std::string> batch, std::optional<std::string> config,
                              std::string argument = "") {
  MemoryPlatform os = Machine();
  if (batch) os.files[BatchFileName] = MemoryFile{*batch};
  if (config) os.files[ConfigFileName] = MemoryFile{*config};
  os.argument = std::move(argument);
  return os;
}

// How a sweep hits a call: it fails (in each way it can), it runs out of
// memory on entry, or the run is killed just before it.
enum class Fault { kFail, kOutOfMemory, kKill };

// One point of a sweep: the call it hits, counted in the calls of the run
// the sweep began with, and the way it fails.
struct FaultPoint {
  const MemoryPlatform& before;  // the run without this point's fault
  std::size_t call;
  int way;
  Call What() const { return before.calls[call]; }
};

// Adds the fault to those the machine has already.
inline void Inject(MemoryPlatform& os, Fault fault, std::size_t call, int way) {
  switch (fault) {
    case Fault::kFail:
      os.faults.push_back({call, way});
      break;
    case Fault::kOutOfMemory:
      os.throw_at = call;
      break;
    case Fault::kKill:
      os.kill_at = call;
      break;
  }
}

// What a sweep does to each call: the fault, the first call it hits, and,
// where set, only the calls it takes.
struct Sweep {
  Fault fault = Fault::kFail;
  std::size_t from = 0;
  bool (*only)(Call) = nullptr;
};

// A machine taking `road` is given what `setup(os)` puts on it (files,
// faults already wanted) and `body(os)` runs on it; then, for each call that
// run made (as `how` picks them) and each way its fault can hit that call,
// a new such machine with that fault added runs `body`, and
// `check(os, result, point)` judges what it left. Returns how many points
// were swept.
template <typename Setup, typename Body, typename Check>
int SweepFaults(const Road& road, const Sweep& how, Setup setup, Body body, Check check) {
  const auto machine = [&] {
    MemoryPlatform os = Machine(road);
    setup(os);
    return os;
  };
  MemoryPlatform before = machine();
  body(before);
  int points = 0;
  for (std::size_t call = how.from; call < before.calls.size(); ++call) {
    if (how.only != nullptr && !how.only(before.calls[call])) continue;
    const int ways = how.fault == Fault::kFail ? WaysToFail(before.calls[call]) : 1;
    for (int way = 0; way < ways; ++way, ++points) {
      const FaultPoint point{before, call, way};
      SCOPED_TRACE(testing::Message()
                   << road.name << ": call " << call << " " << CallName(point.What())
                   << (how.fault == Fault::kFail          ? " fails, way " + std::to_string(way)
                       : how.fault == Fault::kOutOfMemory ? std::string(" out of memory")
                                                          : std::string(", killed before it")));
      MemoryPlatform os = machine();
      Inject(os, how.fault, call, way);
      auto result = body(os);
      check(os, result, point);
    }
  }
  return points;
}

// The whole program as a sweep's body.
inline int RunMain(MemoryPlatform& os) { return Main(os, os); }

}  // namespace zelvor::test
