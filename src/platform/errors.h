#pragma once
// Typed failures of the core. Messages are written for the user: they say what was wrong
// and where, and are shown as they stand.
#include <stdexcept>
#include <string>

namespace tarvolin {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A text that should be a number and is not (a cell, an entry, a file field).
struct NumberError : Error {
  using Error::Error;
};
// A file that cannot be read or written, or whose layout is wrong.
struct FileError : Error {
  using Error::Error;
};
// Settings that make an operation meaningless or impossible (a zero increment, a grid too
// large to hold, a singular kriging system).
struct SettingsError : Error {
  using Error::Error;
};

}  // namespace tarvolin
