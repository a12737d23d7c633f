// What each step of a run costs as the files grow: load and split,
// detection, the switch with the save. Reported in bytes per second. The
// system's share (reading and writing the files) is left out here; the
// whole-run comparison has it.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "codepage_switch/codepage_switch.h"
#include "config_files/config_files.h"
#include "config_files/save.h"
#include "testing/lone_save.h"
#include "testing/memory_platform.h"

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

// Hands out copies of the files made beforehand and keeps no written byte:
// the steps are measured, not the copying that stands for the system's
// reading and writing.
class Bench : public MemoryPlatform {
 public:
  explicit Bench(std::int64_t lines) {
    static_cast<MemoryPlatform&>(*this) = Machine(lines);
    for (const auto& [name, file] : files) originals_[name] = file.bytes;
  }
  ReadFailure ReadWholeFile(const std::string& name, std::string& bytes, OsError&) override {
    bytes = std::move(ready_[name]);
    return ReadFailure::kNone;
  }
  std::size_t Write(SaveFile&, std::string_view bytes) override {
    written_ += bytes.size();
    return bytes.size();
  }
  // Both files loaded as a run loads them, with copies ready to be read.
  std::unique_ptr<SwitchState> Loaded() {
    MakeReady();
    auto lists = std::make_unique<SwitchState>();
    Load(*this, BatchLines(*lists), BatchFileName);
    Load(*this, ConfigLines(*lists), ConfigFileName);
    return lists;
  }
  void MakeReady() { ready_ = originals_; }
  std::int64_t Bytes() const {
    return static_cast<std::int64_t>(originals_.at(BatchFileName).size() +
                                     originals_.at(ConfigFileName).size());
  }

 private:
  std::map<std::string, std::string> originals_, ready_;
  std::size_t written_ = 0;
};

// Each iteration's lists are made and dropped with the timing paused.
void BM_Load(benchmark::State& state) {
  Bench os(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    os.MakeReady();
    auto lists = std::make_unique<SwitchState>();
    state.ResumeTiming();
    Load(os, BatchLines(*lists), BatchFileName);
    Load(os, ConfigLines(*lists), ConfigFileName);
    benchmark::DoNotOptimize(lists);
    state.PauseTiming();
    lists.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * os.Bytes());
}

void BM_Detect(benchmark::State& state) {
  Bench os(state.range(0));
  const std::unique_ptr<SwitchState> lists = os.Loaded();
  for (auto _ : state) benchmark::DoNotOptimize(Detect(os, *lists));
  state.SetBytesProcessed(state.iterations() * os.Bytes());
}

void BM_SwitchAndSave(benchmark::State& state) {
  Bench os(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<SwitchState> lists = os.Loaded();
    Detect(os, *lists);
    state.ResumeTiming();
    Switch(os, os, *lists);
    SaveKeepingAttributes(os, ConfigLines(*lists), ConfigFileName);
    SaveKeepingAttributes(os, BatchLines(*lists), BatchFileName);
    state.PauseTiming();
    lists.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * os.Bytes());
}

BENCHMARK(BM_Load)->Arg(1000)->Arg(100000)->Arg(1000000)->Arg(3000000)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_Detect)->Arg(1000)->Arg(100000)->Arg(1000000)->Arg(3000000)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_SwitchAndSave)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
