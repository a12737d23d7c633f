// The errors that end a run. They travel up to the outermost frame, which
// shows the error report. On the way the save catches them only to undo or
// note what it had done, and then throws them on. Three are caught for good:
// that of putting CONFIG.SYS back, which becomes a note of the report whose
// error it follows; in the repair, that of a switch worked out only to be
// compared with a file (none then is known), and that of a text put back,
// which becomes the reason the run stops, in the report of an error of its
// own.
#pragma once

#include <cstdint>
#include <string>

namespace zelvor {

class Exception {
 public:
  Exception(std::string message, const void* address)
      : message_(std::move(message)), address_(address) {}
  virtual ~Exception() = default;
  virtual const char* ClassName() const { return "Exception"; }
  const std::string& Message() const { return message_; }
  // What went wrong too while the run cleaned up after this error.
  void AddToMessage(const std::string& more) { message_ += more; }
  // Where the error was raised, for the report's offset.
  const void* Address() const { return address_; }

 private:
  std::string message_;
  const void* address_;
};

#define ZELVOR_ERROR_CLASS(Name)                             \
  class Name : public Exception {                            \
   public:                                                   \
    using Exception::Exception;                              \
    const char* ClassName() const override { return #Name; } \
  }

ZELVOR_ERROR_CLASS(EFOpenError);
ZELVOR_ERROR_CLASS(EFCreateError);
ZELVOR_ERROR_CLASS(EReadError);
ZELVOR_ERROR_CLASS(EWriteError);
ZELVOR_ERROR_CLASS(EOutOfMemory);
ZELVOR_ERROR_CLASS(EStringListError);
ZELVOR_ERROR_CLASS(EInvalidWindowsDir);

#undef ZELVOR_ERROR_CLASS

// Throws E with the address of the code that called Raise, which is the
// address the report names.
template <class E>
[[noreturn]] [[gnu::noinline]] void Raise(std::string message) {
  throw E(std::move(message), __builtin_extract_return_addr(__builtin_return_address(0)));
}

// Numbers for messages, without the C library's formatted printing, which
// would double the size of the Windows program.
std::string DecimalText(std::int64_t value);

}  // namespace zelvor
