// The machine the tests start from, and the one driver of every fault sweep,
// in the manner of SQLite's do_faultsim_test: a road, a setup, a body and a
// check, run once without the sweep's fault and then once for each call of
// that run and each way the call can fail (or with out of memory in it, or
// killed before it; alone or paired with a later failing call).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "config_files/config_files.h"
#include "run/run.h"
#include "testing/memory_platform.h"

namespace zelvor::test {

// A road of the save (the words are those of config_files/save.h) on one
// system, as the machine is set to make the save take it.
struct Road {
  const char* name;
  System system;  // whose calls' rules the machine keeps
  bool in_place;  // the folder refuses new files
};
inline const Road kOneStepRoad{"in one step (NT)", System::kWindowsNt, false};
inline const Road kRenamesRoad{"by two renames (9x)", System::kWindows9x, false};
inline const Road kInPlaceRoad{"in place (NT)", System::kWindowsNt, true};
inline const Road kLinuxOneStepRoad{"in one step (Linux)", System::kLinux, false};
inline const Road kLinuxInPlaceRoad{"in place (Linux)", System::kLinux, true};
inline const Road kRoads[] = {kOneStepRoad, kRenamesRoad, kInPlaceRoad, kLinuxOneStepRoad,
                              kLinuxInPlaceRoad};

// Whether the road moves the file by two renames: Windows 9x's.
inline bool ByTwoRenames(const Road& road) {
  return road.system == System::kWindows9x && !road.in_place;
}

// Sets the machine so that its save takes the road.
inline void TakeRoad(MemoryPlatform& os, const Road& road) {
  os.system = road.system;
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

// The ways a failing call is swept in: those that fail the call itself (see
// FailsTheCall), or every way.
enum class Ways { kFailing, kEvery };

// One point of a sweep: the call it hits, counted in the calls of the run
// the sweep began with, and the way it fails; in a sweep of pairs, also the
// later call that fails in its first way. A sweep runs on the in-memory
// machine, or on any other that records its calls, fails them and can be
// killed alike (testing/failing_file_system.h).
template <typename Platform>
struct FaultPointOf {
  const Platform& before;  // the run without this point's faults
  std::size_t call;
  int way;
  std::optional<std::size_t> second;
  Call What() const { return before.calls[call]; }
};
using FaultPoint = FaultPointOf<MemoryPlatform>;

// The ways of failing each call, as the machine has them.
inline int WaysToFail(const MemoryPlatform& os, Call call) { return WaysToFail(call, os.system); }
inline bool FailsTheCall(const MemoryPlatform& os, Call call, int way) {
  return FailsTheCall(call, way, os.system);
}
inline const char* WayName(const MemoryPlatform& os, Call call, int way) {
  return WayName(call, way, os.system);
}

// Adds the fault to those the machine has already.
template <typename Platform>
void Inject(Platform& os, Fault fault, std::size_t call, int way) {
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

// What a sweep does to each call: the fault, the ways a failing call fails
// in, the first call it hits, and, where set, only the points it takes.
// With pairs_past_end, no point runs alone: each runs with a second call
// failing too, in its first way, at every later call up to that many past
// the last one of the run the sweep began with, as a first fault may lead
// to calls that run never made.
template <typename Platform>
struct SweepOf {
  Fault fault = Fault::kFail;
  Ways ways = Ways::kFailing;
  std::size_t from = 0;
  std::function<bool(const FaultPointOf<Platform>&)> only = nullptr;
  std::optional<std::size_t> pairs_past_end = std::nullopt;
};
using Sweep = SweepOf<MemoryPlatform>;

// Where a point's failure is told: the road and what the point hits.
template <typename Platform>
std::string Describe(const char* road, Fault fault, const FaultPointOf<Platform>& point) {
  std::string text =
      std::string(road) + ": call " + std::to_string(point.call) + " " + CallName(point.What());
  switch (fault) {
    case Fault::kFail:
      text += ", way " + std::to_string(point.way) + ": " +
              WayName(point.before, point.What(), point.way);
      break;
    case Fault::kOutOfMemory:
      text += " out of memory";
      break;
    case Fault::kKill:
      text += ", killed before it";
      break;
  }
  if (point.second) text += "; and call " + std::to_string(*point.second) + " fails";
  return text;
}
inline std::string Describe(const Road& road, Fault fault, const FaultPoint& point) {
  return Describe(road.name, fault, point);
}

// `make()` gives a machine, each time a new one in the same state (files,
// faults already wanted), and `body(os)` runs on it; then, for each call
// that run made (as `how` picks them) and each way its fault can hit that
// call, a new machine with that fault added runs `body`, and
// `check(os, result, point)` judges what it left. Returns how many runs
// were checked.
template <typename Make, typename Body, typename Check,
          typename Platform = std::invoke_result_t<Make&>>
int SweepFaultsOn(const char* road, const std::type_identity_t<SweepOf<Platform>>& how, Make make,
                  Body body, Check check) {
  Platform before = make();
  body(before);
  int runs = 0;
  const auto run = [&](const FaultPointOf<Platform>& point) {
    SCOPED_TRACE(Describe(road, how.fault, point));
    Platform os = make();
    Inject(os, how.fault, point.call, point.way);
    if (point.second) Inject(os, Fault::kFail, *point.second, 0);
    auto result = body(os);
    // Whatever the fault, the run lets go of the drive on its way out.
    EXPECT_FALSE(os.drive_locked);
    check(os, result, point);
    ++runs;
  };
  for (std::size_t call = how.from; call < before.calls.size(); ++call) {
    const Call what = before.calls[call];
    const int ways = how.fault == Fault::kFail ? WaysToFail(before, what) : 1;
    for (int way = 0; way < ways; ++way) {
      if (how.fault == Fault::kFail && how.ways == Ways::kFailing &&
          !FailsTheCall(before, what, way)) {
        continue;
      }
      FaultPointOf<Platform> point{before, call, way, std::nullopt};
      if (how.only && !how.only(point)) continue;
      if (!how.pairs_past_end) {
        run(point);
        continue;
      }
      for (std::size_t second = call + 1; second < before.calls.size() + *how.pairs_past_end;
           ++second) {
        point.second = second;
        run(point);
      }
    }
  }
  return runs;
}

// The in-memory machine taking `road` is given what `setup(os)` puts on it
// (files, faults already wanted), and swept as SweepFaultsOn says.
template <typename Setup, typename Body, typename Check>
int SweepFaults(const Road& road, const Sweep& how, Setup setup, Body body, Check check) {
  const auto machine = [&] {
    MemoryPlatform os = Machine(road);
    setup(os);
    return os;
  };
  return SweepFaultsOn(road.name, how, machine, body, check);
}

// The whole program as a sweep's body.
inline int RunMain(MemoryPlatform& os) { return Main(os, os); }

}  // namespace zelvor::test
