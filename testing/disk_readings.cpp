#include "testing/disk_readings.h"

#include <algorithm>
#include <random>

namespace zelvor {
namespace {

// One choice the reading leaves open: which of its images a group of
// sectors holds (the first being what `disk` holds).
struct Choice {
  std::vector<std::vector<std::pair<SectorId, SectorImage>>> options;
};

std::vector<Choice> LazyChoices(const Volume& disk, const DiskDoubt& doubt) {
  std::vector<Choice> choices;
  for (const auto& [id, versions] : doubt.unforced) {
    Choice choice;
    std::vector<SectorImage> seen = {ImageOf(disk, id)};
    for (const SectorImage& version : versions) {
      if (std::find(seen.begin(), seen.end(), version) != seen.end()) continue;
      seen.push_back(version);
    }
    if (seen.size() < 2) continue;
    for (SectorImage& image : seen) choice.options.push_back({{id, std::move(image)}});
    choices.push_back(std::move(choice));
  }
  return choices;
}

std::vector<Choice> InPartChoices(const Volume& disk, const DiskDoubt& doubt) {
  std::vector<Choice> choices;
  for (const SectorWrite& write : doubt.flushed) {
    choices.push_back({{{{write.id, ImageOf(disk, write.id)}}, {{write.id, write.before}}}});
  }
  return choices;
}

// One choice: both copies written, or either one as it was before.
std::vector<Choice> CopiesApartChoices(const DiskDoubt& doubt) {
  std::vector<std::pair<SectorId, SectorImage>> first, second;
  for (const SectorWrite& write : doubt.flushed) {
    if (write.id.kind == SectorKind::kFat) first.emplace_back(write.id, write.before);
    if (write.id.kind == SectorKind::kSecondFat) second.emplace_back(write.id, write.before);
  }
  Choice choice;
  choice.options.emplace_back();
  if (!first.empty()) choice.options.push_back(first);
  if (!second.empty()) choice.options.push_back(second);
  if (choice.options.size() < 2) return {};
  return {choice};
}

Volume Chosen(const Volume& disk, const std::vector<Choice>& choices,
              const std::vector<std::size_t>& picks) {
  Volume volume = disk;
  for (std::size_t n = 0; n < choices.size(); ++n) {
    for (const auto& [id, image] : choices[n].options[picks[n]]) Put(volume, id, image);
  }
  return volume;
}

}  // namespace

const char* ReadingName(DiskReading reading) {
  switch (reading) {
    case DiskReading::kAsWritten:
      return "as written";
    case DiskReading::kLazyWriter:
      return "lazy writer";
    case DiskReading::kFlushInPart:
      return "flush in part";
    case DiskReading::kFatCopiesApart:
      return "FAT copies apart";
  }
  return "?";
}

std::vector<Volume> DiskStates(const Volume& disk, const DiskDoubt& doubt, DiskReading reading,
                               std::uint32_t salt) {
  std::vector<Choice> choices;
  if (reading == DiskReading::kLazyWriter) choices = LazyChoices(disk, doubt);
  if (reading == DiskReading::kFlushInPart) choices = InPartChoices(disk, doubt);
  if (reading == DiskReading::kFatCopiesApart) choices = CopiesApartChoices(doubt);
  std::size_t count = 1;
  for (const Choice& choice : choices) {
    count = std::min(count * choice.options.size(), kEveryStateUpTo + 1);
  }
  std::vector<Volume> states = {disk};
  std::vector<std::size_t> picks(choices.size(), 0);
  if (count <= kEveryStateUpTo) {
    // Counted as a number in mixed radix, from the disk as written.
    for (std::size_t n = 1; n < count; ++n) {
      for (std::size_t at = 0; at < picks.size(); ++at) {
        if (++picks[at] < choices[at].options.size()) break;
        picks[at] = 0;
      }
      states.push_back(Chosen(disk, choices, picks));
    }
    return states;
  }
  // The one where every choice takes its last option (a lazy writer that
  // wrote each sector's latest version, the flush's sectors all left out),
  // then a sample.
  for (std::size_t at = 0; at < picks.size(); ++at) picks[at] = choices[at].options.size() - 1;
  states.push_back(Chosen(disk, choices, picks));
  std::mt19937 generator(kSampleSeed + salt);
  while (states.size() < kSampledStates) {
    for (std::size_t at = 0; at < picks.size(); ++at) {
      picks[at] = generator() % choices[at].options.size();
    }
    states.push_back(Chosen(disk, choices, picks));
  }
  return states;
}

}  // namespace zelvor
