/*
 * Draws progress on a single line by going back to its start, erasing it and printing without a
 * newline, until clear() leaves it empty.
 */
#include "convert/progress_bar.h"

#include <string>

#include "core/printable.h"

namespace qm::convert {

void ProgressBar::show(std::size_t done, std::string_view current) {
  if (terminal_ == nullptr || total_ == 0) return;
  constexpr std::size_t kWidth = 30;
  // Rounds down: 1 of 4 gives 30 * 1 / 4 = 7 marks. done must not exceed total_, or the padding
  // width below wraps around.
  const std::size_t filled = kWidth * done / total_;
  std::string line = "\r\033[K[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') +
                     "] " + std::to_string(done) + "/" + std::to_string(total_) + " ";
  // Cut by characters, not bytes, so no character is split.
  std::string name = printable(current);
  std::size_t characters = 0;
  std::size_t cut = 0;
  // Counts UTF-8 lead bytes; the loop after this one takes in the rest of the 40th character.
  for (; cut < name.size() && characters < 40; ++cut) {
    if ((static_cast<unsigned char>(name[cut]) & 0xC0) != 0x80) ++characters;
  }
  while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
  if (cut < name.size()) name = name.substr(0, cut) + "…";
  std::fputs((line + name).c_str(), terminal_);
  std::fflush(terminal_);
  shown_ = true;
}

void ProgressBar::clear() {
  if (terminal_ == nullptr || !shown_) return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
  shown_ = false;
}

}  // namespace qm::convert
