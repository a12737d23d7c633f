// The backup a rewrite in place makes first: it says in its own header what
// it is, whose backup it is and that it is whole, and holds both texts, so
// that the next run judges a file cut part-way from what the save recorded,
// never from a switch worked out again or from the backup's name.
//
// The header is lines of "<key> <length> <value>", each value its length in
// bytes (a path may hold any byte): the marker and format line, the file as
// the program names it, its full name then, what a rewrite in place keeps of
// it (device and inode, where the system has a lasting one), its mask, the
// length and CRC-32 of the old text and of the new one, the least length a
// cut rewrite can leave, the pieces the new text is made of (runs of the
// old text's bytes, "=FROM+SIZE", and bytes of its own, "+SIZE"), and last
// the CRC-32 of every header byte before that line. The old text follows,
// then the new text's own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvor {

// What a backup's header records.
struct BackupHeader {
  std::string name;      // the start-up file as the program names it, C:\CONFIG.SYS
  std::string path;      // its full name when the backup was made
  std::string identity;  // what a rewrite in place keeps of it, or empty where none lasts
  std::optional<std::uint32_t> mask;  // its mask then, where known
  std::size_t old_size = 0;
  std::uint32_t old_sum = 0;
  std::size_t new_size = 0;
  std::uint32_t new_sum = 0;
  // The least length the rewrite, cut short, can leave the file: the
  // shorter text's where the system writes a file's length only as it grows
  // and cuts it last, nothing where it may write it before the bytes.
  std::size_t least_size = 0;
};

// A backup as read back: its header, and its texts where they are whole.
struct Backup {
  BackupHeader header;
  bool texts_whole = false;  // both texts there, each matching its length and checksum
  std::string old_text, new_text;
};

// The bytes of a backup of a rewrite from old_text to new_text.
std::string BackupBytes(BackupHeader header, std::string_view old_text, std::string_view new_text);

// The backup the bytes hold; nothing, with why, where they are not one this
// program wrote whole: no marker, another format, a header cut short or
// not matching its checksum.
std::optional<Backup> ParseBackup(std::string_view bytes, std::string& why);

// What a start-up file holds, judged against its backup.
enum class FileVerdict {
  kOldText,  // the old text: the rewrite had not begun, or was undone
  kNewText,  // the new text: the rewrite was done
  kBetween,  // what the rewrite's write order leaves between the two: put the old text back
  kNeither,  // anything else, as a file the user has edited since
};

// A rewrite in place writes the new text over the old from its start, then
// cuts the file to the new length, so a file cut part-way is no longer than
// the longer text and no shorter than the header's least length, each byte
// the old or the new text's at its place;
// past the shorter text's end a byte may also be a zero (a file that grew
// has its size on the disk before the bytes it covers, one that shrank its
// last block written with zeros past its end before its size).
FileVerdict JudgeFile(const Backup& backup, std::string_view text);

}  // namespace zelvor
