#pragma once

#include <string>
#include <string_view>

namespace qm {

// A name or a text, safe to print on one line of a report: bytes that are
// not UTF-8 and control characters (a newline in a name would forge a line
// of the report) are shown as escapes: \n, \t, or \xHH for each byte.
std::string printable(std::string_view text);

}  // namespace qm
