#include <exception>
#include <new>

#include "run/run.h"

namespace zelvor {

std::string FormatErrorReport(Platform& os, const Exception& error) {
  const std::string offset = HexText(os.CodeOffset(error.Address()), 8);
  std::string text = std::string("Exception ") + error.ClassName() + " in module " +
                     os.ModuleName() + " at " + offset + ".\r\n" + error.Message();
  if (!error.Message().empty() && error.Message().back() != '.') text += '.';
  return text + "\r\n";
}

int Main(Platform& os) {
  try {
    try {
      RunState state;
      RunSequence(os, state);
      return 0;
    } catch (const std::bad_alloc&) {
      Raise<EOutOfMemory>("Out of memory");
    } catch (const std::exception& fault) {
      // A fault of our own still gets a report rather than a crash.
      Raise<Exception>(fault.what());
    }
  } catch (const Exception& error) {
    os.ShowErrorReport(FormatErrorReport(os, error));
    return 1;
  }
}

}  // namespace zelvor
