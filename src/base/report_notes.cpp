#include "base/report_notes.h"

namespace zelvor {

void ReportNotes::Add(std::initializer_list<std::string_view> pieces) noexcept {
  for (const std::string_view piece : pieces) {
    const std::size_t room = text_.capacity() - text_.size();
    text_.append(piece.data(), piece.size() < room ? piece.size() : room);
  }
}

}  // namespace zelvor
