// Plays the probes of tests/qemu/fat_rules.txt on the disk model of the in-memory
// platform and writes, for each step, what the model's disk then holds in
// the canonical text that fat_rules.sh makes of a kernel's image: a line for
// each file of the folder but the fillers ("NAME SIZE MASK TEXT CHAIN"), in
// order of name, then "lost N" where the FAT holds clusters that no file's
// chain does. TEXT is the letter of the write the file's text came from, "-"
// for an empty file, "?" for any other bytes, "*" where it cannot be read;
// CHAIN is how fsck.fat -n finds the file's cluster chain: ok, free (it runs
// into a free cluster), short, long or shared.
// Where a step carries what the kernel shows instead, that text goes beside.
// The lines show damage exactly where the model's own IsSound finds some.
// Usage: fat_rule_model SEQUENCES OUT_FOLDER
// Writes OUT/PROBE.FS.N.model, OUT/PROBE.FS.N.kernel (where the kernel
// differs) and OUT/steps ("PROBE N CALL", N from 1).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fat_rule_sequences.h"
#include "testing/memory_disk.h"

namespace zelvor {
namespace {

using fat_rules::Probe;
using fat_rules::Step;

const std::string kFolder = "C:\\";

bool IsFiller(const std::string& name) {
  return name.size() == 7 && name[0] == 'F' && name.substr(3) == ".TXT";
}

// The letter of the write a text came from.
std::string TextToken(const std::string& text) {
  if (text.empty()) return "-";
  const char letter = text[0];
  const bool one = letter >= 'a' && letter <= 'z' &&
                   std::all_of(text.begin(), text.end(), [&](char c) { return c == letter; });
  return one ? std::string(1, letter) : "?";
}

bool InCache(const DiskModel& model, const std::string& path) {
  const auto [folder, name] = SplitPath(path);
  const auto slots = model.Cache().folders.find(folder);
  if (slots == model.Cache().folders.end()) return false;
  return std::any_of(slots->second.begin(), slots->second.end(),
                     [&](const DirEntry& entry) { return entry.name == name; });
}

// As fsck.fat follows each entry's chain, in the order of the folder: a free
// cluster ends it; a chain longer than the size is cut there and its rest
// given back; a cluster an earlier chain holds is shared; a chain that ends
// before the size is short. What the FAT holds beyond every chain is lost.
std::vector<std::string> Canonical(const Volume& disk) {
  const auto next = [&](std::uint32_t cluster) {
    return cluster < disk.fat.size() ? disk.fat[cluster] : kFreeCluster;
  };
  std::vector<std::string> lines;
  std::map<std::uint32_t, std::size_t> owner;  // cluster -> the slot whose chain holds it
  std::set<std::uint32_t> given_back;
  std::map<std::size_t, std::string> chain_of;
  const auto folder = disk.folders.find(kFolder);
  const std::vector<DirEntry> none;
  const std::vector<DirEntry>& slots = folder == disk.folders.end() ? none : folder->second;
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    const DirEntry& entry = slots[slot];
    if (entry.name.empty()) continue;
    std::string chain = "ok";
    std::size_t clusters = 0;
    for (std::uint32_t cluster = entry.first; cluster != kFreeCluster && cluster != kEndOfChain;
         cluster = next(cluster)) {
      if (cluster < 2 || next(cluster) == kFreeCluster) {
        chain = "free";
        break;
      }
      if (entry.size <= clusters * kClusterSize) {
        chain = "long";
        for (; cluster >= 2 && cluster != kEndOfChain && next(cluster) != kFreeCluster &&
               given_back.insert(cluster).second;
             cluster = next(cluster)) {
        }
        break;
      }
      if (const auto held = owner.find(cluster); held != owner.end()) {
        chain = "shared";
        chain_of[held->second] = "shared";
        break;
      }
      owner[cluster] = slot;
      ++clusters;
    }
    if (chain == "ok" && entry.size > clusters * kClusterSize) chain = "short";
    if (!chain_of.count(slot)) chain_of[slot] = chain;
  }
  std::set<std::string> named;
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    const DirEntry& entry = slots[slot];
    if (entry.name.empty()) continue;
    const bool first_of_name = named.insert(entry.name).second;
    if (IsFiller(entry.name) && chain_of[slot] == "ok") continue;
    const std::string& chain = chain_of[slot];
    // DOS, and mtools, read the first entry of a name.
    const std::string text = first_of_name && (chain == "ok" || chain == "long")
                                 ? TextToken(ReadAsDos(disk, kFolder + entry.name).text)
                                 : "*";
    lines.push_back(entry.name + " " + std::to_string(entry.size) + " " +
                    fat_rules::MaskLetters(entry.mask) + " " + text + " " + chain);
  }
  std::size_t lost = 0;
  for (std::uint32_t cluster = 2; cluster < disk.fat.size(); ++cluster) {
    if (disk.fat[cluster] != kFreeCluster && !owner.count(cluster) && !given_back.count(cluster)) {
      ++lost;
    }
  }
  if (lost > 0) lines.push_back("lost " + std::to_string(lost));
  std::sort(lines.begin(), lines.end());  // "lost" after the names, which are upper case
  return lines;
}

// A call of the sequence on the model, as the in-memory platform maps its
// calls under Windows 98's rules. No call of 98 flushes a folder; a rename
// onto a name that is taken is a deletion and a rename, as MoveFileExA's.
void Play(DiskModel& model, const Step& step) {
  const std::string path = step.args.empty() ? "" : kFolder + step.args[0];
  if (step.call == "create") {
    model.Create(path, fat_rules::kArchive);
  } else if (step.call == "write") {
    model.SetText(path, fat_rules::TextOf(step.write, step.size));
  } else if (step.call == "flush") {
    model.Flush(path);
  } else if (step.call == "rename") {
    const std::string to = kFolder + step.args[1];
    if (InCache(model, to)) model.Remove(to);
    model.Rename(path, to);
  } else if (step.call == "attr") {
    model.SetMask(path, step.mask);
  } else if (step.call == "remove") {
    model.Remove(path);
  }
}

// The model's lines with those the kernel shows instead: each replaces the
// lines of its first word.
std::vector<std::string> KernelLines(std::vector<std::string> lines, const Step& step,
                                     const std::string& fs) {
  for (const fat_rules::KernelLine& kernel : step.kernel) {
    if (!kernel.fs.empty() && kernel.fs != fs) continue;
    const std::string key = kernel.line.substr(0, kernel.line.find(' '));
    lines.erase(std::remove_if(
                    lines.begin(), lines.end(),
                    [&](const std::string& line) { return line.substr(0, line.find(' ')) == key; }),
                lines.end());
  }
  for (const fat_rules::KernelLine& kernel : step.kernel) {
    if (!kernel.fs.empty() && kernel.fs != fs) continue;
    const bool gone =
        kernel.line.size() > 5 && kernel.line.substr(kernel.line.size() - 5) == " gone";
    if (!gone && kernel.line != "lost 0") lines.push_back(kernel.line);
  }
  std::sort(lines.begin(), lines.end());  // "lost" after the names, which are upper case
  return lines;
}

// What DOS's reading of the model calls damage, the lines must show too: a
// chain on a free cluster, short or shared, or a name twice.
bool ShowsDamage(const std::vector<std::string>& lines) {
  std::set<std::string> names;
  for (const std::string& line : lines) {
    const std::string name = line.substr(0, line.find(' '));
    const std::string chain = line.substr(line.rfind(' ') + 1);
    if (name == "lost") continue;
    if (chain == "free" || chain == "short" || chain == "shared" || !names.insert(name).second) {
      return true;
    }
  }
  return false;
}

bool Write(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const std::string& line : lines) out << line << "\n";
  return static_cast<bool>(out);
}

bool Applies(const Step& step, const std::string& fs) {
  return std::any_of(
      step.kernel.begin(), step.kernel.end(),
      [&](const fat_rules::KernelLine& line) { return line.fs.empty() || line.fs == fs; });
}

}  // namespace
}  // namespace zelvor

int main(int argc, char** argv) {
  using namespace zelvor;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SEQUENCES OUT_FOLDER\n", argv[0]);
    return 2;
  }
  std::vector<Probe> probes;
  std::string error;
  if (!fat_rules::ReadProbes(argv[1], probes, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string out = argv[2];
  std::ofstream steps(out + "/steps");
  bool ok = true;
  for (const Probe& probe : probes) {
    for (std::size_t n = 0; n < probe.steps.size(); ++n) {
      steps << probe.name << " " << n + 1 << " " << probe.steps[n].text << "\n";
    }
    for (const std::string fs : {"vfat", "msdos"}) {
      DiskModel model;
      for (const fat_rules::Lay& lay : probe.lays) {
        model.Lay(kFolder + lay.name, lay.mask,
                  lay.filler ? std::string("F") : fat_rules::TextOf(lay.write, lay.size));
      }
      for (std::size_t n = 0; n <= probe.steps.size(); ++n) {
        if (n > 0) Play(model, probe.steps[n - 1]);
        const std::string base = out + "/" + probe.name + "." + fs + "." + std::to_string(n);
        const std::vector<std::string> lines = Canonical(model.Disk());
        std::string why;
        if (IsSound(model.Disk(), why) == ShowsDamage(lines)) {
          std::fprintf(stderr, "%s: the lines and the model's own check disagree (%s)\n",
                       base.c_str(), why.c_str());
          ok = false;
        }
        ok = Write(base + ".model", lines) && ok;
        if (n > 0 && Applies(probe.steps[n - 1], fs)) {
          ok = Write(base + ".kernel", KernelLines(lines, probe.steps[n - 1], fs)) && ok;
        }
      }
    }
  }
  return ok && steps ? 0 : 1;
}
