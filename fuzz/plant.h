// Files the fuzzer plants beside the start-up files and in the backup folder
// before a run, and the rule every run is held to: a file the program did not
// make is there afterwards with its bytes, and no planted text reaches a
// start-up file.
//
// A planted file the program cannot tell from one its own save left is, by
// that, its own: a backup whose header is whole, of this drive's file, the
// running user's with one name; a .NEW or .OLD file whose bytes are what a
// save leaves beside the file's text. Those are planted as the program's own
// state and may go (`own`); every other planted file begins with a line
// "PLANTED <n>", which no save writes, and must stay.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/memory_platform.h"

namespace zelvor::fuzz {

// One plant as the fuzzer's bytes chose it, before it is made.
struct PlantChoice {
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  std::uint16_t digits = 0;       // of its name
  std::uint16_t letter_case = 0;  // a bit for each letter of its name: lower case
  std::uint16_t cut = 0;          // where a text is cut or a byte flipped
  std::string content;            // arbitrary bytes after its token
};

// The count and the choices, from the end of the bytes; their contents are
// taken later, from the front, by TakePlantContents.
std::vector<PlantChoice> TakePlantChoices(FuzzedDataProvider& input);
void TakePlantContents(FuzzedDataProvider& input, std::vector<PlantChoice>& choices);

// Takes every "PLANTED", in any letter case, out of a text the fuzzer gives
// the run, so that the token found in a start-up file afterwards can only
// have come from a planted file.
void Unplant(std::string& text);

// A start-up file's text as the machine holds it and as a run switches it.
struct StartText {
  std::string text;
  std::uint32_t mask = 0;
  std::optional<std::string> switched;  // where a run on a copy switched it
};

struct Planted {
  std::string path;
  MemoryFile file;
  bool own = false;  // not to be told from the program's own: it may go
};

struct Planting {
  std::vector<Planted> files;
  // The start-up files put in a state a save of the program leaves (gone
  // between two renames, or cut in a rewrite in place): what each holds
  // before the run, nothing where it is gone. A repair gives it back its text.
  std::map<std::string, std::optional<MemoryFile>> states;
  bool Empty() const { return files.empty() && states.empty(); }
  bool IsPlanted(const std::string& path) const;
};

// Makes the plants beside the two start-up files; `with_states` lets them
// put a start-up file in a save's state (not where a fault sweep compares a
// file with the text it held).
Planting Plant(const std::vector<PlantChoice>& choices, const StartText& batch,
               const StartText& config, bool with_states);

// Puts the plants and the states on the machine.
void PutOn(const Planting& planting, MemoryPlatform& os);

// The rule, after any run: each planted file not the program's own is there
// with its bytes and mask, and no start-up file holds a planted token. With
// `nothing_made`, also every file but the start-up files is a planted one,
// with its bytes: the run made no file that stayed.
void RequirePlantsKept(const Planting& planting, const MemoryPlatform& os, bool nothing_made);

// Takes the planted files that stayed off the machine, so that later runs
// see the start-up files alone.
void RemovePlants(const Planting& planting, MemoryPlatform& os);

}  // namespace zelvor::fuzz
