#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "run/run.h"

namespace zelvor {
namespace {

// Made as the program loads, for a run that cannot get memory even for the
// report's room: then nothing was changed. They are what the builder below
// makes for that error in each form, with the module's usual name and offset
// 0, which the unit tests hold them to.
const std::string kLastResortReport =
    "Exception EOutOfMemory in module Zelvor at 00000000.\r\nOut of memory; nothing was "
    "changed.\r\n";
const std::string kLastResortLine = "Zelvor: Out of memory; nothing was changed.\n";

// The report's one builder (the texts above are its output, written ahead of
// time). Windows's form: "Exception <class> in module <module> at
// <offset>.", a line break, the message and the notes about the files, a full
// stop when they are not empty and do not already end with one, and a line
// break. A command-line tool's: "Zelvor: " in place of the first line, and
// the rest on the same line. It writes into room made beforehand and
// allocates nothing, so that the report still comes when memory has run out;
// what does not fit is cut.
void AddErrorReport(ReportNotes& room, ReportForm form, std::string_view module,
                    std::uint32_t offset, const Exception& error, std::string_view notes) noexcept {
  const std::string_view message = error.Message();
  const std::string_view last = notes.empty() ? message : notes;
  const std::string_view stop = !last.empty() && last.back() != '.' ? "." : "";
  if (form == ReportForm::kCommandLine) {
    room.Add({"Zelvor: ", message, notes, stop, "\n"});
    return;
  }
  char digits[8];
  HexDigits(offset, digits);
  room.Add({"Exception ", error.ClassName(), " in module ", module, " at ",
            std::string_view(digits, 8), ".\r\n", message, notes, stop, "\r\n"});
}

// The report when there is no memory left to build it: in the room made
// before the run, with the module's name as it was asked then.
void ShowWithin(Host& host, ReportNotes& room, std::string_view module, const Exception& error,
                const ReportNotes& notes) noexcept {
  AddErrorReport(room, host.ErrorReportForm(), module, host.CodeOffset(error.Address()), error,
                 notes.Text());
  TidyUp([&] { host.ShowErrorReport(room.Text()); });
}

}  // namespace

std::string FormatErrorReport(Host& host, const Exception& error, std::string_view notes) {
  const std::uint32_t offset = host.CodeOffset(error.Address());
  const std::string module = host.ModuleName();
  // The fixed words of the report and its offset take less than 64 bytes.
  ReportNotes report(64 + std::strlen(error.ClassName()) + module.size() + error.Message().size() +
                     notes.size());
  AddErrorReport(report, host.ErrorReportForm(), module, offset, error, notes);
  return report.Text();
}

int Main(Host& host, FileSystem& files, void (*sequence)(Host&, FileSystem&, RunState&)) {
  // Made before anything can fail: the report when even the room for one
  // cannot be had, and the room for the report and what it must say, so that
  // out of memory on the way out does not end the run without it.
  std::string module;
  std::optional<ReportNotes> no_room;
  std::optional<ReportNotes> room;
  std::optional<RunState> state;
  try {
    module = host.ModuleName();
    no_room.emplace(128 + module.size());
    AddErrorReport(*no_room, host.ErrorReportForm(), module, 0,
                   EOutOfMemory("Out of memory; nothing was changed", nullptr), {});
    room.emplace(8192);
    state.emplace();
  } catch (...) {
    // Without memory even for the module's name, the text made when the
    // program was loaded, which can only guess the name.
    TidyUp([&] {
      const std::string& guessed =
          host.ErrorReportForm() == ReportForm::kCommandLine ? kLastResortLine : kLastResortReport;
      host.ShowErrorReport(no_room ? no_room->Text() : guessed);
    });
    return 1;
  }
  try {
    try {
      sequence(host, files, *state);
      return 0;
    } catch (const std::bad_alloc&) {
      Raise<EOutOfMemory>("Out of memory");
    } catch (const std::exception& fault) {
      // A fault of our own still gets a report rather than a crash.
      Raise<Exception>(fault.what());
    }
  } catch (const Exception& error) {
    try {
      host.ShowErrorReport(FormatErrorReport(host, error, state->Notes.Text()));
    } catch (...) {
      ShowWithin(host, *room, module, error, state->Notes);
    }
    return 1;
  } catch (...) {
    // Out of memory even for the error that says so.
    const EOutOfMemory error("Out of memory", nullptr);
    ShowWithin(host, *room, module, error, state->Notes);
  }
  return 1;
}

}  // namespace zelvor
