// The plants: what each kind puts where, and the rule held after a run.
//
// Kinds (PlantChoice::kind), each beside AUTOEXEC.BAT or CONFIG.SYS:
//   not the program's, with a token: a .NEW or .OLD of arbitrary bytes; one
//   holding a switch of the file with a token line before or after it; a
//   backup cut or flipped in its header or with a wrong checksum; a whole
//   backup of another drive's file (another path or identity) or of the
//   other start-up file; a whole backup of this file that is another user's
//   or has two names; a name near a leftover's shape but not of it;
//   the program's own: a .NEW holding the start of a switch of the file, a
//   .OLD holding the switch, an empty .NEW, .OLD or backup, a whole backup
//   of this file (its body perhaps flipped) beside a file holding one of its
//   texts; and two states of a start-up file: gone between the two renames
//   (its .OLD file holding its text, the .NEW file the start of its switch),
//   and cut in a rewrite in place (its backup whole, the file between).
#include "fuzz/plant.h"

#include <algorithm>
#include <cstdio>

#include "config_files/backup.h"
#include "config_files/config_files.h"
#include "fuzz/require.h"
#include "platform/file_system.h"

namespace zelvor::fuzz {
namespace {

enum Kind : std::uint8_t {
  kForeignBeside,   // .NEW or .OLD: a token and arbitrary bytes
  kNearSave,        // .NEW or .OLD: a switch of the file, a token line before or after it
  kOwnNew,          // .NEW: the start of the file's switch
  kOwnOld,          // .OLD: the file's switch, or empty
  kBetweenRenames,  // state: the file gone, its .OLD file and its .NEW one
  kOwnBackup,       // a whole backup of the file beside a file holding one of its texts
  kCutInPlace,      // state: a whole backup, the file between its texts
  kBrokenBackup,    // a backup cut or flipped in its header, or with a wrong checksum
  kOtherBackup,     // a whole backup of another drive's file, or of the other start-up file
  kNotOwnBackup,    // a whole backup of the file, another user's or with two names
  kNearName,        // a name close to a leftover's, but not of its shape
  kEmpty,           // an empty .NEW, .OLD or backup
  kKinds
};

constexpr std::size_t kMostPlants = 5;
constexpr char kToken[] = "PLANTED";

bool SameName(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return upper(x) == upper(y); });
}

// The name with the letters its bits pick in lower case, the folder as it is.
std::string InCase(const std::string& path, std::uint16_t bits) {
  std::string name = path;
  const std::size_t start = name.find_last_of('\\') + 1;
  for (std::size_t at = start; at < name.size(); ++at) {
    const char c = name[at];
    if (c >= 'A' && c <= 'Z' && ((bits >> ((at - start) % 16)) & 1) != 0) {
      name[at] = static_cast<char>(c + 32);
    }
  }
  return name;
}

std::string Hex(std::uint32_t value, int digits) {
  char text[9];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

std::string BackupName(const std::string& target, std::uint32_t digits) {
  return kTemporaryFolder + BaseName(target) + ".Zelvor-" + Hex(digits, 8) + ".bak";
}

// Where the backup's header ends: after its "header" line.
std::size_t HeaderEnd(const std::string& bytes) { return bytes.find("\nheader 8 ") + 19; }

BackupHeader HeaderOf(const std::string& target, std::uint32_t mask) {
  BackupHeader header;
  header.name = target;
  header.path = target;  // the in-memory system's full name of a file is its name
  header.mask = mask;
  return header;
}

// What a rewrite in place from `from` to `to`, cut short, may leave: the new
// text's bytes up to `at`, the old one's after, zeros where the one taken has
// none, `size` bytes in all.
std::string Between(const std::string& from, const std::string& to, std::size_t at,
                    std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t n = 0; n < size; ++n) {
    const std::string& source = n < at ? to : from;
    if (n < source.size()) text[n] = source[n];
  }
  return text;
}

class Planter {
 public:
  Planter(const StartText& batch, const StartText& config, bool with_states)
      : batch_(batch), config_(config), with_states_(with_states) {}

  void Add(const PlantChoice& choice, std::size_t number);
  Planting Done();

 private:
  struct Made {
    Planted planted;
    std::string target;  // the start-up file it lies beside
    bool old_file = false;
  };

  bool Taken(const std::string& path) const {
    if (SameName(path, BatchFileName) || SameName(path, ConfigFileName)) return true;
    return std::any_of(made_.begin(), made_.end(),
                       [&](const Made& made) { return SameName(made.planted.path, path); });
  }
  void Put(const std::string& path, std::string bytes, bool own, const std::string& target,
           bool old_file = false, std::uint32_t mask = kAttributeArchive) {
    if (Taken(path)) return;
    made_.push_back({{path, MemoryFile{std::move(bytes), mask}, own}, target, old_file});
  }

  const StartText& batch_;
  const StartText& config_;
  bool with_states_;
  std::vector<Made> made_;
  Planting planting_;
  std::map<std::string, std::string> kept_old_;  // a file gone: its own .OLD file
};

void Planter::Add(const PlantChoice& choice, std::size_t number) {
  const bool batch = (choice.flags & 128) != 0;
  const std::string& target = batch ? BatchFileName : ConfigFileName;
  const StartText& start = batch ? batch_ : config_;
  const std::string& text = start.text;
  const std::string switched = start.switched.value_or(text);
  const std::string token = kToken + (" " + std::to_string(number)) + "\r\n";
  const std::string planted = token + choice.content;
  const bool old_file = (choice.flags & 1) != 0;
  const char* ending = old_file ? ".OLD" : ".NEW";
  const std::string beside =
      InCase(ShortNameBeside(target, choice.digits, ending), choice.letter_case);
  const std::string backup = InCase(BackupName(target, choice.digits), choice.letter_case);
  const std::size_t before = made_.size();
  switch (choice.kind % kKinds) {
    case kForeignBeside:
      Put(beside, planted, false, target, old_file);
      break;
    case kNearSave:
      Put(beside, (choice.flags & 2) != 0 ? token + switched : switched + token, false, target,
          old_file);
      break;
    case kOwnNew:
      if (start.switched) {
        Put(InCase(ShortNameBeside(target, choice.digits, ".NEW"), choice.letter_case),
            switched.substr(0, choice.cut % (switched.size() + 1)), true, target);
      }
      break;
    case kOwnOld:
      Put(InCase(ShortNameBeside(target, choice.digits, ".OLD"), choice.letter_case),
          start.switched && (choice.flags & 2) == 0 ? switched : "", true, target, true);
      break;
    case kBetweenRenames: {
      const std::string old_path =
          InCase(ShortNameBeside(target, choice.digits, ".OLD"), choice.letter_case);
      const std::string new_path = InCase(ShortNameBeside(target, choice.digits, ".NEW"),
                                          static_cast<std::uint16_t>(~choice.letter_case));
      if (!with_states_ || planting_.states.count(target) != 0 || Taken(old_path) ||
          Taken(new_path)) {
        break;
      }
      const std::size_t cut = start.switched ? choice.cut % (switched.size() + 1) : 0;
      Put(old_path, text, true, target, true, start.mask);
      Put(new_path, switched.substr(0, cut), true, target);
      planting_.states[target] = std::nullopt;
      kept_old_[target] = old_path;
      break;
    }
    case kOwnBackup: {
      const bool turned = (choice.flags & 2) != 0;
      std::string bytes = BackupBytes(HeaderOf(target, start.mask), turned ? switched : text,
                                      turned ? text : switched);
      const std::size_t end = HeaderEnd(bytes);
      // A flip in the texts leaves the header whole: the backup is still one
      // a save of this program could have left, cut as it was written.
      if ((choice.flags & 4) != 0 && bytes.size() > end) {
        bytes[end + choice.cut % (bytes.size() - end)] ^=
            static_cast<char>(1 << (choice.flags >> 5));
      }
      Put(backup, std::move(bytes), true, target);
      break;
    }
    case kCutInPlace: {
      if (!with_states_ || !start.switched || planting_.states.count(target) != 0 ||
          Taken(backup)) {
        break;
      }
      const std::size_t longer = std::max(text.size(), switched.size());
      const std::size_t at = choice.cut % (longer + 1);
      const std::size_t sizes[] = {longer, switched.size(), text.size(), at};
      const std::string cut = Between(text, switched, at, sizes[(choice.flags >> 2) & 3]);
      // A file holding the new text whole is one the rewrite finished: the
      // run would switch it back, which is not this state.
      if (cut == switched) break;
      Put(backup, BackupBytes(HeaderOf(target, start.mask), text, switched), true, target);
      planting_.states[target] = MemoryFile{cut, start.mask};
      break;
    }
    case kBrokenBackup: {
      std::string bytes = BackupBytes(HeaderOf(target, start.mask), planted,
                                      (choice.flags & 2) != 0 ? switched : text);
      const std::size_t end = HeaderEnd(bytes);
      switch ((choice.flags >> 2) & 3) {
        case 0:  // cut inside the header (an empty backup would be the program's)
          bytes.resize(1 + choice.cut % (end - 1));
          break;
        case 1:
        case 2:  // one bit flipped in the header
          bytes[choice.cut % end] ^= static_cast<char>(1 << (choice.flags >> 5));
          break;
        default:  // a checksum that does not match
          bytes[end - 9] = bytes[end - 9] == '0' ? '1' : '0';
          break;
      }
      Put(backup, std::move(bytes), false, target);
      break;
    }
    case kOtherBackup: {
      BackupHeader header = HeaderOf(target, start.mask);
      switch ((choice.flags >> 2) & 3) {
        case 0:
          header.path = "D:\\" + BaseName(target);
          break;
        case 1:
          header.identity = "2049:" + std::to_string(choice.cut);
          break;
        default:
          header.name = header.path = batch ? ConfigFileName : BatchFileName;
          break;
      }
      Put(backup,
          BackupBytes(header, (choice.flags & 2) != 0 ? planted : text,
                      (choice.flags & 1) != 0 ? switched : planted),
          false, target);
      break;
    }
    case kNotOwnBackup:
      Put(backup,
          BackupBytes(HeaderOf(target, start.mask), (choice.flags & 2) != 0 ? planted : text,
                      switched),
          false, target);
      if (made_.size() > before) {
        MemoryFile& file = made_.back().planted.file;
        if ((choice.flags & 4) != 0) {
          file.others = true;
        } else {
          file.links = 2;
        }
      }
      return;
    case kNearName: {
      const std::string digits = Hex(choice.digits, 4);
      const std::string names[] = {
          "C:\\" + BaseName(target).substr(0, 4) + digits.substr(0, 3) + "G" + ending,
          ShortNameBeside(target, choice.digits, ".BAK"),
          kTemporaryFolder + BaseName(target) + ".Zelvor-" + Hex(choice.digits, 7) + ".bak",
          kTemporaryFolder + BaseName(target) + ".Zelvor-" + Hex(choice.digits, 8) + ".tmp",
          kTemporaryFolder + BaseName(ShortNameBeside(target, choice.digits, ending)),
          "C:\\" + BaseName(BackupName(target, choice.digits)),
      };
      // A whole backup of the file under a name not of a backup's shape is
      // not one: no listing may take it.
      Put(InCase(names[(choice.flags >> 2) % 6], choice.letter_case),
          (choice.flags & 2) != 0 ? BackupBytes(HeaderOf(target, start.mask), planted, text)
                                  : planted,
          false, target);
      break;
    }
    case kEmpty: {
      const int which = (choice.flags >> 2) % 3;
      Put(which == 2 ? backup : beside, "", true, target, which < 2 && old_file);
      break;
    }
  }
  if (made_.size() == before || choice.kind % kKinds == kBetweenRenames ||
      choice.kind % kKinds == kCutInPlace) {
    return;
  }
  // Marks of a file another user may swap, or with a second name: a backup
  // so marked is never read, so it is not the program's own.
  MemoryFile& file = made_.back().planted.file;
  file.others = (choice.flags & 32) != 0 && (choice.flags & 64) != 0;
  if ((choice.flags & 64) != 0 && (choice.flags & 16) != 0) file.links = 2;
  if (made_.back().planted.path.starts_with(kTemporaryFolder) && (file.others || file.links != 1)) {
    made_.back().planted.own = false;
  }
}

Planting Planter::Done() {
  for (const Made& made : made_) {
    // With the file gone, a .OLD file beside a .NEW file of its digits that
    // holds the start of its switch is a cut between the two renames, which
    // the program cannot tell from its own: none is planted but the state's.
    if (made.old_file && planting_.states.count(made.target) != 0 &&
        !planting_.states.at(made.target) && kept_old_[made.target] != made.planted.path) {
      const std::string& path = made.planted.path;
      if (Taken(path.substr(0, path.size() - 4) + ".NEW")) continue;
    }
    planting_.files.push_back(made.planted);
  }
  return planting_;
}

}  // namespace

std::vector<PlantChoice> TakePlantChoices(FuzzedDataProvider& input) {
  std::vector<PlantChoice> choices(input.ConsumeIntegral<std::uint8_t>() % (kMostPlants + 1));
  for (PlantChoice& choice : choices) {
    choice.kind = input.ConsumeIntegral<std::uint8_t>();
    choice.flags = input.ConsumeIntegral<std::uint8_t>();
    choice.digits = input.ConsumeIntegral<std::uint16_t>();
    choice.letter_case = input.ConsumeIntegral<std::uint16_t>();
    choice.cut = input.ConsumeIntegral<std::uint16_t>();
  }
  return choices;
}

void TakePlantContents(FuzzedDataProvider& input, std::vector<PlantChoice>& choices) {
  for (PlantChoice& choice : choices) choice.content = input.ConsumeRandomLengthString(256);
}

void Unplant(std::string& text) {
  constexpr std::size_t kSize = sizeof kToken - 1;
  for (std::size_t at = 0; at + kSize <= text.size(); ++at) {
    if (SameName(std::string_view(text).substr(at, kSize), kToken)) text[at + kSize - 1] = '_';
  }
}

bool Planting::IsPlanted(const std::string& path) const {
  return std::any_of(files.begin(), files.end(),
                     [&](const Planted& planted) { return planted.path == path; });
}

Planting Plant(const std::vector<PlantChoice>& choices, const StartText& batch,
               const StartText& config, bool with_states) {
  Planter planter(batch, config, with_states);
  for (std::size_t n = 0; n < choices.size(); ++n) planter.Add(choices[n], n);
  return planter.Done();
}

void PutOn(const Planting& planting, MemoryPlatform& os) {
  for (const Planted& planted : planting.files) os.files[planted.path] = planted.file;
  for (const auto& [name, file] : planting.states) {
    if (file) {
      os.files[name] = *file;
    } else {
      os.files.erase(name);
    }
  }
}

void RequirePlantsKept(const Planting& planting, const MemoryPlatform& os, bool nothing_made) {
  for (const Planted& planted : planting.files) {
    if (planted.own) continue;
    const auto it = os.files.find(planted.path);
    Require(it != os.files.end() && it->second.bytes == planted.file.bytes &&
            it->second.mask == planted.file.mask);
  }
  for (const std::string& name : {BatchFileName, ConfigFileName}) {
    const auto it = os.files.find(name);
    Require(it == os.files.end() || it->second.bytes.find(kToken) == std::string::npos);
  }
  if (!nothing_made) return;
  for (const auto& entry : os.files) {
    const std::string& path = entry.first;
    if (path == BatchFileName || path == ConfigFileName) continue;
    const auto planted = std::find_if(planting.files.begin(), planting.files.end(),
                                      [&](const Planted& each) { return each.path == path; });
    Require(planted != planting.files.end() && planted->file.bytes == entry.second.bytes);
  }
}

void RemovePlants(const Planting& planting, MemoryPlatform& os) {
  for (const Planted& planted : planting.files) {
    if (os.files.erase(planted.path) != 0 && IsFat(os.rules)) os.disk.Remove(planted.path);
  }
}

}  // namespace zelvor::fuzz
