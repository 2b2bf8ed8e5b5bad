#pragma once

#include <string>
#include <utility>
#include <variant>

namespace qm {

// An error text meant to reach a person (the page's rejection, stderr).
struct Error {
  std::string message;
};

// A value, or the error that kept it from being made. The caller decides.
template <typename T>
using Result = std::variant<T, Error>;

template <typename T>
bool isError(const Result<T>& result) {
  return std::holds_alternative<Error>(result);
}

}  // namespace qm
