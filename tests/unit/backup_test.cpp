// A backup's own header: what it says it is and whose it is comes back as
// written, and a backup a power cut or another hand changed is not taken for
// one; and the verdict on a file is the rewrite's from those bytes alone.
#include "config_files/backup.h"

#include <gtest/gtest.h>

#include <string>

#include "base/ascii.h"
#include "base/checksum.h"
#include "base/exceptions.h"

namespace zelvor {
namespace {

const std::string kOld = "files=30\r\n";
const std::string kNew = "files=30\r\nCountry=007,866,C:\\WINDOWS\\COMMAND\\country.sys\r\n";

BackupHeader Header(std::size_t least = 0) {
  BackupHeader header;
  header.name = "C:\\CONFIG.SYS";
  header.path = "/mnt/dos/CONFIG.SYS\nname 13 C:\\OTHER.SYS";  // any byte, a line break too
  header.identity = "2049:131075";
  header.mask = 0x27;
  header.least_size = least;
  return header;
}

TEST(BackupTest, WhatAHeaderRecordsComesBackAsWritten) {
  const std::string bytes = BackupBytes(Header(10), kOld, kNew);
  std::string why;
  const std::optional<Backup> backup = ParseBackup(bytes, why);
  ASSERT_TRUE(backup) << why;
  EXPECT_EQ(backup->header.name, "C:\\CONFIG.SYS");
  EXPECT_EQ(backup->header.path, Header().path);
  EXPECT_EQ(backup->header.identity, "2049:131075");
  EXPECT_EQ(backup->header.mask, 0x27u);
  EXPECT_EQ(backup->header.least_size, 10u);
  EXPECT_TRUE(backup->texts_whole);
  EXPECT_EQ(backup->old_text, kOld);
  EXPECT_EQ(backup->new_text, kNew);
  // The old text stands whole after the header, as a reader by hand finds
  // it; of the new text only the bytes the old one lacks follow it.
  EXPECT_EQ(bytes.substr(bytes.size() - kNew.size()), kOld + kNew.substr(kOld.size()));
}

// The new text comes back byte for byte whatever lines a switch removed or
// added, where; and the backup keeps of it only what the old text lacks.
TEST(BackupTest, TheNewTextIsKeptInPiecesOfTheOld) {
  const std::string old_text =
      "ECHO OFF\r\nPROMPT $p$g\r\nlh keyb ru\r\nPATH C:\\DOS\r\nrem\r\nrem\r\n\x1A";
  struct Case {
    const char* name;
    std::string old_text, new_text;
    std::size_t most_own;  // the most bytes of its own the backup may keep
  };
  for (const Case& each : std::initializer_list<Case>{
           {"a line at the top in place of another, lines before the mark", old_text,
            "@echo off\r\nPROMPT $p$g\r\nlh keyb ru\r\nPATH C:\\DOS\r\nrem\r\nrem\r\nlh mode "
            "con\r\n\x1A",
            11 + 13},
           {"a line removed in the middle", old_text,
            "ECHO OFF\r\nPROMPT $p$g\r\nPATH C:\\DOS\r\nrem\r\nrem\r\n\x1A", 0},
           {"a repeated line kept once", old_text,
            "ECHO OFF\r\nPROMPT $p$g\r\nlh keyb ru\r\nPATH C:\\DOS\r\nrem\r\n\x1A", 0},
           {"lines the old text had with other breaks", "files=30\nbuffers=20\n",
            "files=30\r\nbuffers=20\r\n", 24},
           {"from nothing", "", "files=30\r\n", 10},
           {"to nothing", old_text, "", 0},
       }) {
    SCOPED_TRACE(each.name);
    const std::string bytes = BackupBytes(Header(), each.old_text, each.new_text);
    std::string why;
    const std::optional<Backup> backup = ParseBackup(bytes, why);
    ASSERT_TRUE(backup) << why;
    ASSERT_TRUE(backup->texts_whole);
    EXPECT_EQ(backup->old_text, each.old_text);
    EXPECT_EQ(backup->new_text, each.new_text);
    const std::size_t texts_at = bytes.find("\nheader 8 ") + 19;
    EXPECT_LE(bytes.size() - texts_at - each.old_text.size(), each.most_own);
  }
}

// The backup with `from` in its header made `to`, and the header's own
// checksum made again to match.
std::string WithHeaderSummed(std::string bytes, const std::string& from, const std::string& to) {
  bytes.replace(bytes.find(from), from.size(), to);
  const std::size_t field = bytes.find("pieces ");
  const std::size_t value_at = bytes.find(' ', field + 7) + 1;
  const std::size_t value_end = bytes.find('\n', value_at);
  bytes.replace(field, value_at - field, "pieces " + std::to_string(value_end - value_at) + " ");
  const std::size_t header_line = bytes.find("\nheader 8 ") + 1;
  char digits[8];
  HexDigits(Crc32(std::string_view(bytes).substr(0, header_line)), digits);
  bytes.replace(header_line + 9, 8, digits, 8);
  return bytes;
}

// Every way its bytes can be other than written: the header is refused, or,
// where only the texts are short or changed, they are not taken as whole.
TEST(BackupTest, AChangedOrCutBackupIsNotTakenForWhole) {
  const std::string bytes = BackupBytes(Header(), kOld, kNew);
  // The old text, then the bytes of the new one the old lacks.
  const std::size_t texts_at = bytes.size() - kNew.size();
  struct Case {
    const char* name;
    std::string bytes;
    bool header;  // whether the header is still taken
  };
  std::string flipped_header = bytes;
  flipped_header[20] ^= 1;
  std::string flipped_text = bytes;
  flipped_text[texts_at + 3] ^= 1;
  std::string other_format = bytes;
  other_format.replace(other_format.find("backup 1"), 8, "backup 2");
  for (const Case& each : std::initializer_list<Case>{
           {"empty", "", false},
           {"zeros", std::string(bytes.size(), '\0'), false},
           {"cut in its first line", bytes.substr(0, 5), false},
           {"cut in its header", bytes.substr(0, texts_at - 12), false},
           {"a header byte changed", flipped_header, false},
           {"another format", other_format, false},
           {"not a backup", "files=30\r\n", false},
           {"cut in its texts", bytes.substr(0, bytes.size() - 4), true},
           {"zeros for its texts", bytes.substr(0, texts_at) + std::string(kNew.size(), '\0'),
            true},
           {"a text byte changed", flipped_text, true},
           {"a byte more", bytes + "x", true},
           // Its own checksum made again, so that only the pieces are wrong.
           {"a piece past the old text", WithHeaderSummed(bytes, "=0+10", "=5+10"), true},
           {"more of its own bytes than it holds", WithHeaderSummed(bytes, "=0+10 +", "=0+10 +9"),
            true},
       }) {
    SCOPED_TRACE(each.name);
    std::string why;
    const std::optional<Backup> backup = ParseBackup(each.bytes, why);
    ASSERT_EQ(backup.has_value(), each.header) << why;
    if (backup) {
      EXPECT_FALSE(backup->texts_whole);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

// The verdict, from the recorded bytes: each text, what the rewrite's write
// order leaves between them within the recorded window, and nothing else.
TEST(BackupTest, AFileIsJudgedByTheRewritesOwnWriteOrder) {
  std::string why;
  const Backup grow = *ParseBackup(BackupBytes(Header(kOld.size()), kOld, kNew), why);
  const Backup grow_anywhere = *ParseBackup(BackupBytes(Header(0), kOld, kNew), why);
  const Backup shrink = *ParseBackup(BackupBytes(Header(kOld.size()), kNew, kOld), why);
  std::string cut_texts = BackupBytes(Header(kOld.size()), kOld, kNew);
  cut_texts.resize(cut_texts.size() - 3);
  const Backup texts_cut = *ParseBackup(cut_texts, why);
  struct Case {
    const char* name;
    const Backup& backup;
    std::string text;
    FileVerdict verdict;
  };
  for (const Case& each : std::initializer_list<Case>{
           {"the old text", grow, kOld, FileVerdict::kOldText},
           {"the new text", grow, kNew, FileVerdict::kNewText},
           {"the new text's start over the old", grow, kNew.substr(0, 14), FileVerdict::kBetween},
           {"grown, zeros past the old text", grow,
            kOld + std::string(kNew.size() - kOld.size(), '\0'), FileVerdict::kBetween},
           {"shrunk, the old text's tail still there", shrink, kOld + kNew.substr(kOld.size()),
            FileVerdict::kOldText},
           {"shrunk, its last block zeroed past the new end", shrink,
            kOld + std::string(kNew.size() - kOld.size(), '\0'), FileVerdict::kBetween},
           {"shorter than both, where the system keeps the length", grow, kOld.substr(0, 4),
            FileVerdict::kNeither},
           {"shorter than both, where it may not", grow_anywhere, kOld.substr(0, 4),
            FileVerdict::kBetween},
           {"longer than both", grow, kNew + "x", FileVerdict::kNeither},
           {"a byte of neither text", grow, "files=31\r\n", FileVerdict::kNeither},
           {"zeros within both texts", grow, std::string(kOld.size(), '\0'), FileVerdict::kNeither},
           {"a user's line before the old text", grow, "rem\r\n" + kOld, FileVerdict::kNeither},
           {"texts not whole: the old text still known by its checksum", texts_cut, kOld,
            FileVerdict::kOldText},
           {"texts not whole: no between can be known", texts_cut, kNew.substr(0, 14),
            FileVerdict::kNeither},
       }) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(JudgeFile(each.backup, each.text), each.verdict);
  }
}

}  // namespace
}  // namespace zelvor
