#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace qm::convert {

// One line on a terminal that is redrawn in place: a bar, the count, and
// the file being worked on. With no terminal (null) it draws nothing.
class ProgressBar {
 public:
  ProgressBar(std::FILE* terminal, std::size_t total) : terminal_(terminal), total_(total) {}
  ~ProgressBar() { clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void show(std::size_t done, std::string_view current);
  void clear();

 private:
  std::FILE* terminal_;
  std::size_t total_;
  bool shown_ = false;
};

}  // namespace qm::convert
