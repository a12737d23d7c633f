// The call sequences of tests/qemu/fat_rules.txt, which probe the disk model's
// rules on a real kernel's FAT: read the same way by the player in the
// machine (fat_rule_guest.cpp) and by the one on the model
// (fat_rule_model.cpp), so that both play the same calls with the same texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zelvor::fat_rules {

// FAT's attribute bits, as the kernel's ioctl and the model both take them.
inline constexpr std::uint32_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kArchive = 0x20;

// A mask written as its letters ("RHSA" in that order, "-" for none).
inline bool ParseMask(const std::string& letters, std::uint32_t& mask) {
  mask = 0;
  if (letters == "-") return true;
  for (const char letter : letters) {
    if (letter == 'R') {
      mask |= kReadOnly;
    } else if (letter == 'H') {
      mask |= kHidden;
    } else if (letter == 'S') {
      mask |= kSystem;
    } else if (letter == 'A') {
      mask |= kArchive;
    } else {
      return false;
    }
  }
  return true;
}

inline std::string MaskLetters(std::uint32_t mask) {
  std::string letters;
  if ((mask & kReadOnly) != 0) letters += 'R';
  if ((mask & kHidden) != 0) letters += 'H';
  if ((mask & kSystem) != 0) letters += 'S';
  if ((mask & kArchive) != 0) letters += 'A';
  return letters.empty() ? "-" : letters;
}

// Each write of a probe, laid or played, has a letter of its own ('a' the
// first) and writes only that letter, so that whoever reads a file back
// names the write its text came from.
inline std::string TextOf(int write, std::size_t size) {
  return std::string(size, static_cast<char>('a' + write));
}

// A file on the disk before the probe's calls, made, written, given its mask
// and flushed; fillers ("F01.TXT" ...) only take up directory entries.
struct Lay {
  std::string name;
  std::size_t size = 0;
  std::uint32_t mask = kArchive;
  int write = 0;
  bool filler = false;
};

// What the kernel's FAT shows after a step where it differs from the model:
// the canonical lines that take the place of those of the same first word
// ("NAME gone" for none), on "vfat", "msdos" or (empty) both.
struct KernelLine {
  std::string fs;
  std::string line;
};

struct Step {
  std::string call;  // create, write, flush, rename, attr, remove, flushdir
  std::vector<std::string> args;
  std::size_t size = 0;    // write: the file's whole new length
  std::uint32_t mask = 0;  // attr
  int write = 0;           // write: its letter
  std::vector<KernelLine> kernel;
  std::string text;  // as the sequence has it, for messages
};

struct Probe {
  std::string name;
  std::string why;  // the comment lines before it
  std::vector<Lay> lays;
  std::vector<Step> steps;
};

inline std::string FillerName(int n) {
  return std::string("F") + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10) +
         ".TXT";
}

// Reads the sequences; false and `error` (with the line) where one is not
// understood.
inline bool ReadProbes(const std::string& path, std::vector<Probe>& probes, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line, why;
  int number = 0, writes = 0, fillers = 0;
  const auto fail = [&](const std::string& what) {
    error = path + ":" + std::to_string(number) + ": " + what + ": " + line;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string call;
    if (!(words >> call)) continue;
    if (call[0] == '#') {
      why += line.substr(line.find('#') + 1) + "\n";
      continue;
    }
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    if (call == "probe") {
      if (args.size() != 1) return fail("a probe takes a name");
      probes.push_back(Probe{args[0], why, {}, {}});
      why.clear();
      writes = fillers = 0;
      continue;
    }
    why.clear();
    if (probes.empty()) return fail("a call before the first probe");
    Probe& probe = probes.back();
    if (call == "lay" || call == "fill") {
      if (!probe.steps.empty()) return fail("files are laid before the calls");
      if (call == "fill") {
        int count = 0;
        if (args.size() != 1 || (count = std::atoi(args[0].c_str())) <= 0) {
          return fail("fill takes a count");
        }
        while (count-- > 0) probe.lays.push_back(Lay{FillerName(++fillers), 1, kArchive, 0, true});
        continue;
      }
      Lay lay{args.empty() ? "" : args[0], 0, kArchive, writes++, false};
      if ((args.size() != 2 && args.size() != 3) ||
          (args.size() == 3 && !ParseMask(args[2], lay.mask))) {
        return fail("lay takes a name, a size and maybe a mask");
      }
      lay.size = std::stoul(args[1]);
      probe.lays.push_back(lay);
    } else if (call.rfind("kernel", 0) == 0) {
      if (probe.steps.empty()) return fail("what the kernel shows follows a call");
      const std::string fs = call == "kernel" ? "" : call.substr(std::string("kernel.").size());
      if ((fs != "" && fs != "vfat" && fs != "msdos") || args.empty()) {
        return fail("kernel, kernel.vfat or kernel.msdos, then a line");
      }
      std::string text = args[0];
      for (std::size_t n = 1; n < args.size(); ++n) text += " " + args[n];
      probe.steps.back().kernel.push_back(KernelLine{fs, text});
    } else {
      Step step;
      step.call = call;
      step.args = args;
      step.text = line.substr(line.find_first_not_of(' '));
      const std::size_t want = call == "rename" || call == "write" || call == "attr" ? 2
                               : call == "flushdir"                                  ? 0
                                                                                     : 1;
      if (call != "create" && call != "write" && call != "flush" && call != "rename" &&
          call != "attr" && call != "remove" && call != "flushdir") {
        return fail("no such call");
      }
      if (args.size() != want) return fail("wrong number of arguments");
      if (call == "write") {
        step.size = std::stoul(args[1]);
        step.write = writes++;
      }
      if (call == "attr" && !ParseMask(args[1], step.mask)) return fail("not a mask");
      probe.steps.push_back(step);
    }
    if (writes > 26) return fail("more writes than letters");
  }
  return true;
}

}  // namespace zelvor::fat_rules
