// What each step of a run costs as the files grow: load and split,
// detection, the switch with the save. Reported in bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "codepage_switch/codepage_switch.h"
#include "config_files/config_files.h"
#include "platform/memory_platform.h"

namespace {

using namespace zelvor;

// A file of the given number of lines, shaped like real start-up files.
std::string Lines(std::int64_t count, const char* stem) {
  std::string text;
  for (std::int64_t n = 0; n < count; ++n) {
    text += stem;
    text += std::to_string(n);
    text += n % 7 == 0 ? " /\xEA\xEB\xFE\xF7 C:\\WINDOWS\\SYSTEM\r\n" : "\r\n";
  }
  return text;
}

MemoryPlatform Machine(std::int64_t count) {
  MemoryPlatform os;
  os.files[BatchFileName] = {Lines(count, "lh c:\\dos\\tool"), kAttributeArchive};
  os.files[ConfigFileName] = {Lines(count, "device=c:\\dos\\driver"), kAttributeArchive};
  os.environment["windir"] = "C:\\WINDOWS";
  return os;
}

std::int64_t Bytes(const MemoryPlatform& os) {
  return static_cast<std::int64_t>(os.files.at(BatchFileName).bytes.size() +
                                   os.files.at(ConfigFileName).bytes.size());
}

void BM_Load(benchmark::State& state) {
  MemoryPlatform os = Machine(state.range(0));
  for (auto _ : state) {
    SwitchState lists;
    Load(os, BatchLines(lists), BatchFileName);
    Load(os, ConfigLines(lists), ConfigFileName);
    benchmark::DoNotOptimize(lists);
  }
  state.SetBytesProcessed(state.iterations() * Bytes(os));
}

void BM_Detect(benchmark::State& state) {
  MemoryPlatform os = Machine(state.range(0));
  SwitchState lists;
  Load(os, BatchLines(lists), BatchFileName);
  Load(os, ConfigLines(lists), ConfigFileName);
  for (auto _ : state) benchmark::DoNotOptimize(Detect(os, lists));
  state.SetBytesProcessed(state.iterations() * Bytes(os));
}

void BM_SwitchAndSave(benchmark::State& state) {
  MemoryPlatform os = Machine(state.range(0));
  const std::int64_t bytes = Bytes(os);
  SwitchState loaded;
  Load(os, BatchLines(loaded), BatchFileName);
  Load(os, ConfigLines(loaded), ConfigFileName);
  Detect(os, loaded);
  for (auto _ : state) {
    state.PauseTiming();
    SwitchState lists = loaded;
    os.calls.clear();
    state.ResumeTiming();
    Switch(os, lists);
    SaveKeepingAttributes(os, ConfigLines(lists), ConfigFileName);
    SaveKeepingAttributes(os, BatchLines(lists), BatchFileName);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK(BM_Load)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detect)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchAndSave)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
