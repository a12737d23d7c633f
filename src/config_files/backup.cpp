#include "config_files/backup.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"
#include "base/checksum.h"
#include "base/exceptions.h"

namespace zelvor {
namespace {

// The first line: the program's name, and what the file is, with its format.
constexpr std::string_view kMarkerKey = "Zelvor";
constexpr std::string_view kWhat = "backup ";
constexpr std::string_view kFormat = "1";

void AddField(std::string& header, std::string_view key, std::string_view value) {
  header.append(key);
  header += ' ';
  header += DecimalText(static_cast<std::int64_t>(value.size()));
  header += ' ';
  header.append(value);
  header += '\n';
}

std::string HexText(std::uint32_t value) {
  char digits[8];
  HexDigits(value, digits);
  return std::string(digits, 8);
}

std::string SizeAndSum(std::size_t size, std::uint32_t sum) {
  return DecimalText(static_cast<std::int64_t>(size)) + ' ' + HexText(sum);
}

// Reads one "<key> <length> <value>\n" at `at`; false where the bytes end
// first or are not of that form.
bool TakeField(std::string_view bytes, std::size_t& at, std::string_view& key,
               std::string_view& value) {
  const std::size_t space = bytes.find(' ', at);
  if (space == std::string_view::npos) return false;
  key = bytes.substr(at, space - at);
  std::size_t length = 0;
  std::size_t digit = space + 1;
  for (; digit < bytes.size() && bytes[digit] >= '0' && bytes[digit] <= '9'; ++digit) {
    if (length > bytes.size()) return false;
    length = length * 10 + static_cast<std::size_t>(bytes[digit] - '0');
  }
  if (digit == space + 1 || digit >= bytes.size() || bytes[digit] != ' ') return false;
  const std::size_t start = digit + 1;
  if (length > bytes.size() - start || start + length >= bytes.size() ||
      bytes[start + length] != '\n') {
    return false;
  }
  value = bytes.substr(start, length);
  at = start + length + 1;
  return true;
}

std::optional<std::uint64_t> NumberOf(std::string_view text, int base) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// "<size> <sum>" into its two numbers.
bool TakeSizeAndSum(std::string_view value, std::size_t& size, std::uint32_t& sum) {
  const std::size_t space = value.find(' ');
  if (space == std::string_view::npos) return false;
  const auto decimal = NumberOf(value.substr(0, space), 10);
  const auto hex = NumberOf(value.substr(space + 1), 16);
  if (!decimal || !hex || value.size() - space - 1 != 8) return false;
  size = static_cast<std::size_t>(*decimal);
  sum = static_cast<std::uint32_t>(*hex);
  return true;
}

// How the new text is kept: in pieces, each a run of the old text's bytes
// or bytes of its own, kept after the old text. A switch removes and adds
// whole lines and keeps every other line as it was, so the new text is
// mostly runs of the old one's, and the backup stays about as small as the
// old text: a power cut has fewer sectors of it to leave half-written.
struct Piece {
  bool copied;           // a run of the old text's bytes, from `from`
  std::size_t from = 0;  // where the run starts in the old text
  std::size_t size = 0;
};

// Each line with its break, as the bytes stand.
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

// The new text's pieces: each of its lines found in the old text at or after
// the last one found is a run of it, any other line bytes of its own. Every
// line is looked up once, so a big text costs no more than its lines.
std::vector<Piece> PiecesOf(std::string_view old_text, std::string_view new_text) {
  const std::vector<std::string_view> old_lines = LinesOf(old_text);
  std::unordered_map<std::string_view, std::vector<std::size_t>> where;
  std::vector<std::size_t> offsets;
  std::size_t offset = 0;
  for (std::size_t n = 0; n < old_lines.size(); ++n) {
    where[old_lines[n]].push_back(n);
    offsets.push_back(offset);
    offset += old_lines[n].size();
  }
  std::vector<Piece> pieces;
  std::size_t next_old = 0;
  for (const std::string_view line : LinesOf(new_text)) {
    const auto found = where.find(line);
    std::size_t n = old_lines.size();
    if (found != where.end()) {
      const auto later = std::lower_bound(found->second.begin(), found->second.end(), next_old);
      if (later != found->second.end()) n = *later;
    }
    const bool copied = n < old_lines.size();
    const std::size_t from = copied ? offsets[n] : 0;
    Piece* last = pieces.empty() ? nullptr : &pieces.back();
    if (last != nullptr && last->copied == copied && (!copied || last->from + last->size == from)) {
      last->size += line.size();
    } else {
      pieces.push_back({copied, from, line.size()});
    }
    if (copied) next_old = n + 1;
  }
  return pieces;
}

// "=FROM+SIZE" for a run of the old text, "+SIZE" for bytes of its own.
std::string PiecesText(const std::vector<Piece>& pieces) {
  std::string text;
  for (const Piece& piece : pieces) {
    if (!text.empty()) text += ' ';
    if (piece.copied) text += '=' + DecimalText(static_cast<std::int64_t>(piece.from));
    text += '+' + DecimalText(static_cast<std::int64_t>(piece.size));
  }
  return text;
}

// The new text from its pieces, the old text and the bytes of its own;
// nothing where a piece reaches past either.
std::optional<std::string> NewTextOf(std::string_view pieces, std::string_view old_text,
                                     std::string_view own) {
  std::string text;
  std::size_t at = 0, used = 0;
  while (at < pieces.size()) {
    std::size_t end = pieces.find(' ', at);
    if (end == std::string_view::npos) end = pieces.size();
    const std::string_view piece = pieces.substr(at, end - at);
    at = end + 1;
    const std::size_t plus = piece.find('+');
    if (plus == std::string_view::npos) return std::nullopt;
    const auto size = NumberOf(piece.substr(plus + 1), 10);
    if (!size) return std::nullopt;
    if (piece[0] == '=') {
      const auto from = NumberOf(piece.substr(1, plus - 1), 10);
      if (!from || *from > old_text.size() || *size > old_text.size() - *from) return std::nullopt;
      text.append(
          old_text.substr(static_cast<std::size_t>(*from), static_cast<std::size_t>(*size)));
    } else {
      if (plus != 0 || *size > own.size() - used) return std::nullopt;
      text.append(own.substr(used, static_cast<std::size_t>(*size)));
      used += static_cast<std::size_t>(*size);
    }
  }
  if (used != own.size()) return std::nullopt;
  return text;
}

}  // namespace

std::string BackupBytes(BackupHeader header, std::string_view old_text, std::string_view new_text) {
  header.old_size = old_text.size();
  header.old_sum = Crc32(old_text);
  header.new_size = new_text.size();
  header.new_sum = Crc32(new_text);
  std::string bytes;
  AddField(bytes, kMarkerKey, std::string(kWhat) + std::string(kFormat));
  AddField(bytes, "name", header.name);
  AddField(bytes, "path", header.path);
  AddField(bytes, "identity", header.identity);
  AddField(bytes, "mask", header.mask ? HexText(*header.mask) : "");
  AddField(bytes, "old", SizeAndSum(header.old_size, header.old_sum));
  AddField(bytes, "new", SizeAndSum(header.new_size, header.new_sum));
  AddField(bytes, "least", DecimalText(static_cast<std::int64_t>(header.least_size)));
  const std::vector<Piece> pieces = PiecesOf(old_text, new_text);
  AddField(bytes, "pieces", PiecesText(pieces));
  AddField(bytes, "header", HexText(Crc32(bytes)));
  bytes.append(old_text);
  std::size_t at = 0;
  for (const Piece& piece : pieces) {
    if (!piece.copied) bytes.append(new_text.substr(at, piece.size));
    at += piece.size;
  }
  return bytes;
}

std::optional<Backup> ParseBackup(std::string_view bytes, std::string& why) {
  std::size_t at = 0;
  std::string_view key, value;
  if (!TakeField(bytes, at, key, value) || key != kMarkerKey ||
      value.substr(0, kWhat.size()) != kWhat) {
    why = "it does not begin as a backup of this program's";
    return std::nullopt;
  }
  if (value.substr(kWhat.size()) != kFormat) {
    why = "its format is not one this program reads";
    return std::nullopt;
  }
  Backup backup;
  BackupHeader& header = backup.header;
  bool have_old = false, have_new = false;
  std::string_view pieces;
  for (;;) {
    const std::size_t line = at;
    if (!TakeField(bytes, at, key, value)) {
      why = "its header is not whole";
      return std::nullopt;
    }
    if (key == "header") {
      const auto sum = NumberOf(value, 16);
      if (!sum || value.size() != 8 || *sum != Crc32(bytes.substr(0, line)) || !have_old ||
          !have_new) {
        why = "its header does not match its checksum";
        return std::nullopt;
      }
      break;
    }
    if (key == "name") header.name = value;
    if (key == "path") header.path = value;
    if (key == "identity") header.identity = value;
    if (key == "mask" && !value.empty()) {
      const auto mask = NumberOf(value, 16);
      if (mask && *mask <= 0xFFFFFFFFu) header.mask = static_cast<std::uint32_t>(*mask);
    }
    if (key == "old") have_old = TakeSizeAndSum(value, header.old_size, header.old_sum);
    if (key == "new") have_new = TakeSizeAndSum(value, header.new_size, header.new_sum);
    if (key == "pieces") pieces = value;
    if (key == "least") {
      const auto least = NumberOf(value, 10);
      if (least) header.least_size = static_cast<std::size_t>(*least);
    }
  }
  // The old text, then the new text's own bytes; the new text is whole
  // where what its pieces make matches its length and checksum.
  const std::string_view texts = bytes.substr(at);
  if (header.old_size <= texts.size()) {
    const std::string_view old_text = texts.substr(0, header.old_size);
    const std::optional<std::string> new_text =
        NewTextOf(pieces, old_text, texts.substr(header.old_size));
    if (Crc32(old_text) == header.old_sum && new_text && new_text->size() == header.new_size &&
        Crc32(*new_text) == header.new_sum) {
      backup.texts_whole = true;
      backup.old_text = old_text;
      backup.new_text = *new_text;
    }
  }
  return backup;
}

FileVerdict JudgeFile(const Backup& backup, std::string_view text) {
  const BackupHeader& header = backup.header;
  if (text.size() == header.old_size && Crc32(text) == header.old_sum) return FileVerdict::kOldText;
  if (text.size() == header.new_size && Crc32(text) == header.new_sum) return FileVerdict::kNewText;
  if (!backup.texts_whole) return FileVerdict::kNeither;
  const std::string& from = backup.old_text;
  const std::string& to = backup.new_text;
  const std::size_t shorter = std::min(from.size(), to.size());
  if (text.size() < header.least_size || text.size() > std::max(from.size(), to.size())) {
    return FileVerdict::kNeither;
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!(at < from.size() && text[at] == from[at]) && !(at < to.size() && text[at] == to[at]) &&
        !(at >= shorter && text[at] == '\0')) {
      return FileVerdict::kNeither;
    }
  }
  return FileVerdict::kBetween;
}

}  // namespace zelvor
