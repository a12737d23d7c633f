#include "config_files/config_files.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>

#include "base/exceptions.h"
#include "config_files/file_calls.h"
#include "config_files/save.h"
#include "test_files.h"
#include "testing/fault_sim.h"
#include "testing/line_text.h"
#include "testing/lone_save.h"
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

using namespace zelvor::test;

const std::string kName = "C:\\CONFIG.SYS";

MemoryPlatform WithFile(std::string bytes, std::uint32_t mask = kAttributeArchive) {
  MemoryPlatform os;
  os.files[kName] = MemoryFile{std::move(bytes), mask};
  return os;
}

// The save of `lines` as a sweep's body: what it threw, or nothing.
auto Saving(const LineList& lines) {
  return [&lines](MemoryPlatform& os) -> std::exception_ptr {
    try {
      SaveKeepingAttributes(os, lines, kName);
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  };
}

TEST(LoadTest, MissingFileIsAnOpenErrorNamingIt) {
  MemoryPlatform os;
  LineList list;
  try {
    Load(os, list, kName);
    FAIL() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(),
              "Cannot open file \"C:\\CONFIG.SYS\". The system cannot find the file specified");
  }
}

TEST(LoadTest, FailedReadIsAReadErrorNamingIt) {
  MemoryPlatform os = WithFile("a\r\n");
  os.faults = {MemoryPlatform::Fault{0, 1}};
  LineList list;
  EXPECT_THROW(Load(os, list, kName), EReadError);
}

TEST(LoadTest, FileHoldingNulIsRefusedWhole) {
  for (const std::string& bytes :
       {std::string("files=30\r\n\0rest\r\n", 18), std::string(1, '\0')}) {
    MemoryPlatform os = WithFile(bytes);
    LineList list;
    Append(list, "kept");
    try {
      Load(os, list, kName);
      FAIL() << "no error";
    } catch (const EReadError& error) {
      EXPECT_NE(error.Message().find("\"C:\\CONFIG.SYS\""), std::string::npos);
    }
    EXPECT_EQ(list.Count(), 1);
  }
}

TEST(LoadTest, ReplacesThePreviousLines) {
  MemoryPlatform os = WithFile("a\nb");
  LineList list;
  Append(list, "old");
  Load(os, list, kName);
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "b"}));
}

TEST(TrimSystemTextTest, CutsTrailingBlanksControlsAndFullStops) {
  EXPECT_EQ(TrimSystemText("Access is denied.\r\n"), "Access is denied");
  EXPECT_EQ(TrimSystemText("No such file. . \t"), "No such file");
  EXPECT_EQ(TrimSystemText("v1.2 failed"), "v1.2 failed");
  EXPECT_EQ(TrimSystemText(" .\r\n"), "");
  EXPECT_EQ(TrimSystemText("\xE4\xEE\xF1\xF2\xF3\xEF."), "\xE4\xEE\xF1\xF2\xF3\xEF");
}

// Where the system has no text for an error, the report gives its number
// rather than ending in ". .".
TEST(FileMessageTest, WithoutTextFromTheSystemTheErrorNumberStands) {
  MemoryPlatform os;
  EXPECT_EQ(FileMessage(os, "create", kName, OsError{1177, ""}),
            "Cannot create file \"C:\\CONFIG.SYS\". System error 1177");
  EXPECT_EQ(FileMessage(os, "create", kName, OsError{317, " .\r\n"}),
            "Cannot create file \"C:\\CONFIG.SYS\". System error 317");
  EXPECT_EQ(FileMessage(os, "open", kName, OsError{5, "Access is denied.\r\n"}),
            "Cannot open file \"C:\\CONFIG.SYS\". Access is denied");
}

TEST(SaveKeepingAttributesTest, RewritesAndKeepsTheMaskExactly) {
  const std::uint32_t masks[] = {kAttributeArchive, kAttributeNormal,
                                 kAttributeReadOnly | kAttributeHidden | kAttributeSystem,
                                 kAttributeReadOnly | kAttributeArchive, kAttributeHidden};
  for (const std::uint32_t mask : masks) {
    MemoryPlatform os = WithFile("old\n", mask);
    Save(os, SplitLines("x"), "C:\\OTHER");  // a new file beside, to show names stay apart
    SaveKeepingAttributes(os, SplitLines("new"), kName);
    EXPECT_EQ(os.files.at(kName).bytes, "new\r\n") << mask;
    EXPECT_EQ(os.files.at(kName).mask, mask);
    EXPECT_EQ(os.files.size(), 2u);
  }
}

TEST(SaveKeepingAttributesTest, EmptyListWritesNothingAndLeavesAnEmptyFile) {
  MemoryPlatform os = WithFile("old\r\n");
  SaveKeepingAttributes(os, LineList{}, kName);
  EXPECT_EQ(os.files.at(kName).bytes, "");
  EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kWrite), 0);
}

TEST(SaveKeepingAttributesTest, AMaskThatCannotBeReadIsNeverWritten) {
  MemoryPlatform os = WithFile("old\r\n", kAttributeHidden | kAttributeArchive);
  os.faults = {MemoryPlatform::Fault{0, 0}};  // GetFileAttributes
  SaveKeepingAttributes(os, SplitLines("new"), kName);
  EXPECT_EQ(os.files.at(kName).bytes, "new\r\n");
  EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kSetFileAttributes), 0);
  EXPECT_EQ(os.files.at(kName).mask, kAttributeHidden | kAttributeArchive);
}

// Where a new file could not stand in for the old one, the file itself is
// rewritten, behind a backup that goes again.
TEST(SaveTest, AFileThatANewOneCannotReplaceIsRewrittenInPlace) {
  const struct {
    const char* name;
    void (*prepare)(MemoryPlatform&);
  } cases[] = {
      {"folder refuses new files", [](MemoryPlatform& os) { os.folder_refuses = true; }},
      {"other hard links", [](MemoryPlatform& os) { os.files[kName].links = 2; }},
      {"owner a new file cannot get",
       [](MemoryPlatform& os) { os.files[kName].keeps_more = true; }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryPlatform os = WithFile("old text\r\nlonger than the new one\r\n");
    test.prepare(os);
    SaveKeepingAttributes(os, SplitLines("new"), kName);
    EXPECT_EQ(os.files.at(kName).bytes, "new\r\n");
    EXPECT_EQ(os.files.size(), 1u);
    EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kCreateTemporary), 1);
    EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kOpenInPlace), 1);
    EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kReplace), 0);
  }
}

// The backup must be whole on the disk, under its name on the disk, before
// the file is opened for rewriting: any of those steps failing stops the save
// there, the file untouched and no backup left.
TEST(SaveInPlaceTest, ABackupNotSurelyOnTheDiskStopsTheSaveBeforeTheFileIsTouched) {
  const std::string old_bytes = "files=30\r\n";
  const LineList lines = SplitLines("files=40");
  int points = 0;
  SweepFaults(
      kInPlaceRoad, {},
      [&](MemoryPlatform& os) {
        os.files[kName] = MemoryFile{old_bytes, kAttributeHidden};
      },
      Saving(lines),
      [&](const MemoryPlatform& os, std::exception_ptr thrown, const FaultPoint& point) {
        const bool of_backup = point.before.call_paths[point.call].rfind(kTemporaryFolder, 0) == 0;
        const Call failing = point.What();
        if (!of_backup || failing == Call::kCreateTemporary || failing == Call::kRemove ||
            point.way != 0) {
          return;
        }
        ++points;
        EXPECT_THROW(if (thrown) std::rethrow_exception(thrown), EWriteError);
        EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kOpenInPlace), 0);
        EXPECT_EQ(os.files.at(kName).bytes, old_bytes);
        EXPECT_EQ(os.files.at(kName).mask, kAttributeHidden);
        EXPECT_EQ(os.files.size(), 1u);
      });
  // Its write, its flush, its close and the flush of its folder.
  EXPECT_EQ(points, 4);
}

// Names that an msdos mount, a FAT without long names and DOS take and show
// as they are: 8.3, capitals, no character DOS refuses.
TEST(ShortNameBesideTest, FourLettersOfTheNameAndFourHexDigits) {
  const struct {
    const char* target;
    std::uint32_t number;
    const char* ending;
    const char* name;
  } cases[] = {
      {"/mnt/dos/CONFIG.SYS", 0x1A2B, ".NEW", "/mnt/dos/CONF1A2B.NEW"},
      {"/mnt/dos/autoexec.bat", 0xF00D, ".NEW", "/mnt/dos/AUTOF00D.NEW"},
      {"C:\\CONFIG.SYS", 0x12345, ".OLD", "C:\\CONF2345.OLD"},
      {"C:CONFIG.SYS", 0, ".NEW", "C:CONF0000.NEW"},
      {"/a.b/ab.c", 0xBEEF, ".NEW", "/a.b/ABBEEF.NEW"},
      {"/home/me/c d+e.txt", 0x00FF, ".NEW", "/home/me/C_D_00FF.NEW"},
      {"/d/.hidden", 1, ".NEW", "/d/0001.NEW"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortNameBeside(c.target, c.number, c.ending), c.name) << c.target;
  }
  EXPECT_EQ(OldName(SaveFile{"C:\\CONF1A2B.NEW", kName}), "C:\\CONF1A2B.OLD");
}

// The report names the file that could not be made, not the one it was for.
TEST(SaveTest, ANewFileThatCannotBeMadeIsNamedInTheReport) {
  MemoryPlatform os = WithFile("old\r\n");
  os.faults = {MemoryPlatform::Fault{0, 0}};
  try {
    Save(os, SplitLines("new"), kName);
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& error) {
    const std::string prefix = "Cannot create file \"C:\\CONF";
    EXPECT_EQ(error.Message().rfind(prefix, 0), 0u) << error.Message();
    EXPECT_TRUE(IsBeside(error.Message().substr(20, 15), kName)) << error.Message();
    EXPECT_EQ(error.Message().substr(35), "\". There is not enough space on the disk");
  }
  EXPECT_EQ(os.files.at(kName).bytes, "old\r\n");
  EXPECT_EQ(os.files.size(), 1u);
}

// Where a file cannot be replaced in one step (Windows 9x), the old file moves
// aside, the new one takes its name and the old one goes; nothing that 9x
// lacks is asked for.
TEST(SaveTest, WithoutAOneStepReplaceTheFilesAreMovedByRenames) {
  MemoryPlatform os = WithFile("old\r\n", kAttributeReadOnly | kAttributeHidden);
  os.system = System::kWindows9x;
  SaveKeepingAttributes(os, SplitLines("new"), kName);
  EXPECT_EQ(os.files.at(kName).bytes, "new\r\n");
  EXPECT_EQ(os.files.at(kName).mask, kAttributeReadOnly | kAttributeHidden);
  EXPECT_EQ(os.files.size(), 1u);
  EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kReplace), 0);
  EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kRename), 2);
}

TEST(SaveTest, WhenTheNewFileCannotTakeTheNameTheOldOneComesBack) {
  struct Case {
    const char* name;
    std::vector<MemoryPlatform::Fault> faults;  // counted in Rename calls
    std::size_t files;                          // left on the disk
  };
  const Case cases[] = {
      {"first rename fails", {{0, 0}}, 1},
      {"second rename fails", {{1, 0}}, 1},
      // Then the old text waits beside the name, under NAMEXXXX.OLD.
      {"second rename and the way back fail", {{1, 0}, {2, 0}}, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryPlatform clean = WithFile("old\r\n");
    clean.system = System::kWindows9x;
    Save(clean, SplitLines("new"), kName);
    std::vector<std::size_t> renames;
    for (std::size_t n = 0; n < clean.calls.size(); ++n) {
      if (clean.calls[n] == Call::kRename) renames.push_back(n);
    }
    MemoryPlatform os = WithFile("old\r\n");
    os.system = System::kWindows9x;
    for (const MemoryPlatform::Fault& fault : test.faults) {
      // Past the clean run's renames: the way back, right after the last.
      const std::size_t call = fault.call < renames.size()
                                   ? renames[fault.call]
                                   : renames.back() + 1 + (fault.call - renames.size());
      os.faults.push_back({call, fault.way});
    }
    try {
      Save(os, SplitLines("new"), kName);
      ADD_FAILURE() << "no error";
    } catch (const EFCreateError& error) {
      // Named, with the system's reason; where the old text waits, when it must.
      EXPECT_EQ(error.Message().rfind("Cannot create file \"C:\\CONFIG.SYS\". Access is denied", 0),
                0u)
          << error.Message();
      EXPECT_EQ(error.Message().find(".OLD\""),
                test.faults.size() == 2 ? error.Message().size() - 5 : std::string::npos)
          << error.Message();
    }
    ASSERT_EQ(os.files.size(), test.files);
    const std::string& holder = os.files.begin()->first;
    EXPECT_TRUE(holder == kName || IsBeside(holder, kName)) << holder;
    EXPECT_TRUE(holder == kName || holder.substr(holder.size() - 4) == ".OLD") << holder;
    EXPECT_EQ(os.files.begin()->second.bytes, "old\r\n");
  }
}

// A list of several pieces, written straight from its text or joined.
LineList ManyPieces(const char* line_break) {
  std::string text;
  for (int n = 0; text.size() < 4 * kSavePiece; ++n) {
    text += "device=c:\\dos\\driver" + std::to_string(n) + ".sys" + line_break;
  }
  LineList lines = SplitLines(text);
  lines.Delete(lines.Count() / 2);
  Append(lines, "files=40");
  return lines;
}

TEST(SaveTest, ManyPiecesMakeTheWholeText) {
  for (const char* line_break : {"\r\n", "\n"}) {
    MemoryPlatform os = WithFile("old\r\n");
    const LineList lines = ManyPieces(line_break);
    Save(os, lines, kName);
    EXPECT_EQ(os.files.at(kName).bytes, JoinLines(lines));
    EXPECT_GE(std::count(os.calls.begin(), os.calls.end(), Call::kWrite), 4);
  }
}

// Every call of a save, of one piece or of several, by every road (a new file
// put in place in one step or by renames, or the file rewritten in place),
// made to fail in every way: the file holds its old or its new text, never a
// part, no other file is left, and the report says what failed.
TEST(SaveKeepingAttributesTest, AnyFailureLeavesTheOldFileWhole) {
  const std::string old_bytes = Crlf({"files=30", "buffers=20"});
  const std::vector<LineList> lists = {SplitLines("files=40\nbuffers=20\ndevice=x"),
                                       ManyPieces("\r\n")};
  for (const Road& road : kRoads) {
    const bool in_place = road.in_place;
    for (const std::uint32_t mask : {kAttributeArchive, kAttributeReadOnly | kAttributeSystem}) {
      SCOPED_TRACE(testing::Message() << "mask " << mask);
      for (const LineList& lines : lists) {
        const int points = SweepFaults(
            road, {},
            [&](MemoryPlatform& os) {
              os.files[kName] = MemoryFile{old_bytes, mask};
            },
            Saving(lines),
            [&](const MemoryPlatform& os, std::exception_ptr thrown, const FaultPoint& point) {
              const Call failing = point.What();
              const int way = point.way;
              try {
                if (thrown) std::rethrow_exception(thrown);
                EXPECT_EQ(os.files.at(kName).bytes, JoinLines(lines));
                // Only what stops nothing: an attribute call, a refused new
                // file (then the file is rewritten in place), a leftover, the
                // folder of a name the new text already stands under.
                EXPECT_TRUE(failing == Call::kGetFileAttributes ||
                            failing == Call::kSetFileAttributes || failing == Call::kRemove ||
                            (failing == Call::kCreateNew && way == 1) ||
                            (failing == Call::kFlushName && !in_place));
              } catch (const EFCreateError& error) {
                // A read-only file whose mask was not cleared refuses to be replaced.
                EXPECT_TRUE(failing == Call::kCreateNew || failing == Call::kCreateTemporary ||
                            failing == Call::kOpenInPlace || failing == Call::kReplace ||
                            failing == Call::kRename || failing == Call::kGetFileAttributes ||
                            failing == Call::kSetFileAttributes);
                // Where no backup folder took it, Linux names the file it was for.
                const bool no_backup_folder =
                    failing == Call::kCreateTemporary && road.system == System::kLinux;
                EXPECT_EQ(error.Message().rfind(no_backup_folder ? "Cannot create a backup of \""
                                                                 : "Cannot create file \"",
                                                0),
                          0u)
                    << error.Message();
                if (os.files.count(kName) == 0) {
                  // A replace that left the old file under its backup name,
                  // which the report gives.
                  EXPECT_TRUE(failing == Call::kReplace && way == 1);
                  const std::string& message = error.Message();
                  const std::size_t from = message.find("kept in \"");
                  ASSERT_NE(from, std::string::npos) << message;
                  const std::string kept = message.substr(from + 9, message.size() - from - 10);
                  EXPECT_EQ(os.files.at(kept).bytes, old_bytes) << kept;
                  return;
                }
                EXPECT_EQ(os.files.at(kName).bytes, old_bytes);
              } catch (const EWriteError& error) {
                EXPECT_EQ(error.Message(), "Stream write error");
                EXPECT_EQ(os.files.at(kName).bytes, old_bytes);
              } catch (const Exception& error) {
                // Reading the text for the backup: reported as a load would be.
                EXPECT_EQ(failing, Call::kReadWholeFile) << error.ClassName();
                EXPECT_EQ(os.files.at(kName).bytes, old_bytes);
              }
              // Moved by renames, a file whose new name could not be flushed
              // keeps its old text whole beside it.
              const bool name_unsure = ByTwoRenames(road) && failing == Call::kFlushName &&
                                       point.before.call_paths[point.call] == kName;
              if (name_unsure) {
                ASSERT_EQ(os.files.size(), 2u);
                for (const auto& [path, file] : os.files) {
                  if (path == kName) continue;
                  EXPECT_TRUE(IsBeside(path, kName) && path.size() > 4 &&
                              path.compare(path.size() - 4, 4, ".OLD") == 0)
                      << path;
                  EXPECT_EQ(file.bytes, old_bytes);
                }
              } else if (failing != Call::kRemove) {
                EXPECT_EQ(os.files.size(), 1u) << "a file was left behind";
              }
              // Only a failed restore can leave another mask.
              const bool restore_failed = failing == Call::kSetFileAttributes && point.call > 1;
              if (!restore_failed) {
                EXPECT_EQ(os.files.at(kName).mask, mask);
              }
            });
        EXPECT_GE(points, 9);
      }
    }
  }
}

// Whatever ends the save early, an exception too, the new file is removed,
// or the file rewritten in place gets its old text back from the backup.
TEST(SaveTest, AnExceptionWhileWritingLeavesNoNewFile) {
  // Out of memory once, while writing the new text.
  class Throwing : public MemoryPlatform {
   public:
    std::size_t Write(SaveFile& file, std::string_view bytes) override {
      if (!thrown_ && !file.path.ends_with(".bak")) {
        thrown_ = true;
        MemoryPlatform::Write(file, bytes.substr(0, 2));
        throw std::bad_alloc();
      }
      return MemoryPlatform::Write(file, bytes);
    }

   private:
    bool thrown_ = false;
  };
  for (const bool in_place : {false, true}) {
    Throwing os;
    os.files[kName] = MemoryFile{"old\r\n"};
    os.folder_refuses = in_place;
    EXPECT_THROW(Save(os, SplitLines("new"), kName), std::bad_alloc);
    EXPECT_EQ(os.files.size(), 1u) << in_place;
    EXPECT_EQ(os.files.at(kName).bytes, "old\r\n");
  }
}

}  // namespace
}  // namespace zelvor
