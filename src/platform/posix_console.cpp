// The status message and the error report on a terminal.
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix_platform.h"

namespace zelvor {

std::optional<std::string> ConvertFrom1251(const std::string& text, const char* charset) {
  iconv_t cd = iconv_open(charset, "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = text;
  std::string out(in.size() * 4 + 16, '\0');
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  const std::size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  const bool flushed =
      iconv(cd, nullptr, nullptr, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  // A character the charset lacks is a failure, not a question mark.
  if (done == static_cast<std::size_t>(-1) || done != 0 || !flushed) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

bool PosixPlatform::ShowStatus(const std::string& /*caption*/, const std::string& text,
                               OsError& error) {
  std::optional<std::string> shown = ConvertFrom1251(text, nl_langinfo(CODESET));
  if (!shown) shown = ConvertFrom1251(text, "UTF-8");
  const std::string line = shown.value_or(text) + "\n";
  const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  const int write_errno = errno;
  if (std::fflush(stdout) == 0 && written) return true;
  const int code = written ? errno : write_errno;
  error = OsError(static_cast<std::uint32_t>(code),
                  std::string("Writing to standard output failed: ") + std::strerror(code));
  return false;
}

// Written piece by piece rather than copied, so that a report made when
// memory has run out needs none.
void PosixPlatform::ShowErrorReport(const std::string& text) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') continue;
    std::fwrite(text.data() + from, 1, i - from, stderr);
    from = i + 1;
  }
  std::fwrite(text.data() + from, 1, text.size() - from, stderr);
  std::fflush(stderr);
}

void PosixPlatform::ShowWarning(const std::string& text) {
  const std::string line = "Zelvor: warning: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zelvor
