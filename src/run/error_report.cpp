#include <exception>
#include <new>
#include <optional>

#include "run/run.h"

namespace zelvor {
namespace {

// Made when the program starts: the report when not even the room for one
// could be had.
const std::string kNoRoomReport =
    "Exception EOutOfMemory in module Zelvor at 00000000.\r\nOut of memory; nothing was "
    "changed.\r\n";

// The report when there is no memory left to build it: the same text in
// room made before the run, cut short rather than lost.
void ShowWithin(Platform& os, ReportNotes& room, const std::string& module, const Exception& error,
                const ReportNotes& notes) noexcept {
  char offset[9] = {};
  const std::uint32_t value = os.CodeOffset(error.Address());
  for (int n = 0; n < 8; ++n) offset[n] = "0123456789ABCDEF"[(value >> (28 - 4 * n)) & 0xF];
  room.Add({"Exception ", error.ClassName(), " in module ", module, " at ", offset, ".\r\n",
            error.Message(), notes.Text(), ".\r\n"});
  TidyUp([&] { os.ShowErrorReport(room.Text()); });
}

}  // namespace

std::string FormatErrorReport(Platform& os, const Exception& error, std::string_view notes) {
  const std::string offset = HexText(os.CodeOffset(error.Address()), 8);
  const std::string message = error.Message() + std::string(notes);
  std::string text = std::string("Exception ") + error.ClassName() + " in module " +
                     os.ModuleName() + " at " + offset + ".\r\n" + message;
  if (!message.empty() && message.back() != '.') text += '.';
  return text + "\r\n";
}

int Main(Platform& os, void (*sequence)(Platform&, RunState&)) {
  // Room for the report and what it must say, made before anything can fail:
  // out of memory on the way out must not end the run without it.
  std::optional<ReportNotes> room;
  std::string module;
  std::optional<RunState> state;
  try {
    room.emplace(8192);
    module = os.ModuleName();
    state.emplace();
  } catch (...) {
    TidyUp([&] { os.ShowErrorReport(kNoRoomReport); });
    return 1;
  }
  try {
    try {
      sequence(os, *state);
      return 0;
    } catch (const std::bad_alloc&) {
      Raise<EOutOfMemory>("Out of memory");
    } catch (const std::exception& fault) {
      // A fault of our own still gets a report rather than a crash.
      Raise<Exception>(fault.what());
    }
  } catch (const Exception& error) {
    try {
      os.ShowErrorReport(FormatErrorReport(os, error, state->Notes.Text()));
    } catch (...) {
      ShowWithin(os, *room, module, error, state->Notes);
    }
    return 1;
  } catch (...) {
    // Out of memory even for the error that says so.
    const EOutOfMemory error("Out of memory", nullptr);
    ShowWithin(os, *room, module, error, state->Notes);
  }
  return 1;
}

}  // namespace zelvor
