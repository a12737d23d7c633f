// The Linux program's host: its command line and environment, the
// program's own upper case, where its code lies, and on a terminal the
// status line, the error report and warnings, in the terminal's charset.
#include <dlfcn.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "base/ascii.h"
#include "base/cp1251.h"
#include "base/standard_output.h"
#include "platform/posix_platform.h"

namespace zelvor {
namespace {

std::string ModuleNameOf(char** argv) {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return exe.filename().string();
  if (argv != nullptr && argv[0] != nullptr) {
    return std::filesystem::path(argv[0]).filename().string();
  }
  return "Zelvor";
}

// The charsets the text can be shown in: UTF-8, code page 1251 itself, and
// the other single-byte ones of Russian, Ukrainian and Belarusian locales.
enum class Charset { kUtf8, kCp1251, kKoi8R, kKoi8U, kIso88595, kCp866, kOther };

// The charset's name as the C library or a user spells it: letter case,
// dashes and underscores aside.
Charset CharsetNamed(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    key += AsciiUpper(c);
  }
  if (key == "UTF8") return Charset::kUtf8;
  if (key == "CP1251" || key == "WINDOWS1251") return Charset::kCp1251;
  if (key == "KOI8R") return Charset::kKoi8R;
  if (key == "KOI8U") return Charset::kKoi8U;
  if (key == "ISO88595") return Charset::kIso88595;
  if (key == "CP866" || key == "IBM866") return Charset::kCp866;
  return Charset::kOther;
}

// KOI8-R's small letters from 0xC0 on; its capitals follow from 0xE0 in the
// same order.
constexpr std::u16string_view kKoi8Small = u"юабцдефгхийклмнопярстужвьызшэщчъ";

// The byte of a Cyrillic letter in a single-byte charset, or 0 where it has
// none. The status line holds nothing else beyond ASCII, so the signs and
// box-drawing characters of these charsets are left out.
unsigned char CyrillicByte(Charset charset, char32_t c) {
  switch (charset) {
    case Charset::kIso88595:
      // The letters from Ё to џ in Unicode's order, but for three places.
      if (c >= 0x0401 && c <= 0x045F && c != 0x040D && c != 0x0450 && c != 0x045D) {
        return static_cast<unsigned char>(c - 0x0360);
      }
      return 0;
    case Charset::kCp866:
      if (c >= 0x0410 && c <= 0x043F) return static_cast<unsigned char>(0x80 + (c - 0x0410));
      if (c >= 0x0440 && c <= 0x044F) return static_cast<unsigned char>(0xE0 + (c - 0x0440));
      for (const auto& [letter, byte] : {std::pair<char32_t, unsigned char>{0x0401, 0xF0},
                                         {0x0451, 0xF1},
                                         {0x0404, 0xF2},
                                         {0x0454, 0xF3},
                                         {0x0407, 0xF4},
                                         {0x0457, 0xF5},
                                         {0x040E, 0xF6},
                                         {0x045E, 0xF7}}) {
        if (c == letter) return byte;
      }
      return 0;
    case Charset::kKoi8U:
      for (const auto& [letter, byte] : {std::pair<char32_t, unsigned char>{0x0454, 0xA4},
                                         {0x0456, 0xA6},
                                         {0x0457, 0xA7},
                                         {0x0491, 0xAD},
                                         {0x0404, 0xB4},
                                         {0x0406, 0xB6},
                                         {0x0407, 0xB7},
                                         {0x0490, 0xBD}}) {
        if (c == letter) return byte;
      }
      [[fallthrough]];
    case Charset::kKoi8R:
      if (c == 0x0451) return 0xA3;
      if (c == 0x0401) return 0xB3;
      for (std::size_t n = 0; n < kKoi8Small.size(); ++n) {
        if (c == kKoi8Small[n]) return static_cast<unsigned char>(0xC0 + n);
        if (c + 0x20 == kKoi8Small[n]) return static_cast<unsigned char>(0xE0 + n);
      }
      return 0;
    default:
      return 0;
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// By the program's own table rather than the C library's conversions, which a
// minimal system may lack even under a UTF-8 locale.
std::optional<std::string> ConvertFrom1251(const std::string& text, const char* charset) {
  const Charset to = CharsetNamed(charset);
  std::string out;
  for (const char byte : text) {
    const char32_t c = UnicodeOf1251(static_cast<unsigned char>(byte));
    // A character the charset lacks is a failure, not a question mark.
    if (c == 0 && byte != '\0') return std::nullopt;
    if (to == Charset::kUtf8) {
      AppendUtf8(out, c);
    } else if (to == Charset::kCp1251 || c < 0x80) {
      out += byte;
    } else if (const unsigned char shown = CyrillicByte(to, c)) {
      out += static_cast<char>(shown);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool PosixHost::ShowStatus(const std::string& /*caption*/, const std::string& text,
                           OsError& error) {
  std::optional<std::string> shown = ConvertFrom1251(text, nl_langinfo(CODESET));
  if (!shown) shown = ConvertFrom1251(text, "UTF-8");
  const std::string line = shown.value_or(text) + "\n";
  const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  const int write_errno = errno;
  if (std::fflush(stdout) == 0 && written) return true;
  const int code = written ? errno : write_errno;
  error = OsError(static_cast<std::uint32_t>(code), StandardOutputFailure(code));
  return false;
}

// Written as it stands rather than copied, so that a report made when memory
// has run out needs none.
void PosixHost::ShowErrorReport(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void PosixHost::ShowWarning(const std::string& text) {
  const std::string line = "Zelvor: warning: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

PosixHost::PosixHost(int argc, char** argv)
    : first_argument_(argc > 1 ? argv[1] : ""), module_name_(ModuleNameOf(argv)) {}

void PrepareProcess() {
  std::setlocale(LC_ALL, "");
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

// getenv cannot fail: the environment is the process's own memory.
bool PosixHost::GetEnvironmentVariable(const std::string& name, std::optional<std::string>& value,
                                       OsError&) {
  const char* text = std::getenv(name.c_str());
  value = text == nullptr ? std::nullopt : std::optional<std::string>(text);
  return true;
}

std::string PosixHost::AnsiUpperCase(std::string_view text) { return UpperCase1251(text); }

std::uint32_t PosixHost::CodeOffset(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
  }
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(info.dli_fbase));
}

}  // namespace zelvor
