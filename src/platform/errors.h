#pragma once
// Typed failures of the core. Messages are written for the user: they say what was wrong
// and where, and are shown as they stand.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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
// A file the program writes that could not be written. The message says which file, why, and
// in what state the files were left (the previous file is kept).
struct FileWriteError : FileError {
  FileWriteError(std::string fileName, std::string why, const std::string& message)
      : FileError(message), file(std::move(fileName)), reason(std::move(why)) {}
  std::string file;    // the file the user asked to write, as named
  std::string reason;  // the system's reason: "No space left on device", "Read-only file system"
};
// Settings that make an operation meaningless or impossible (a zero increment, a grid too
// large to hold, a singular kriging system).
struct SettingsError : Error {
  using Error::Error;
};

// A user's text as a message quotes it: at most `max` bytes, cut at a whole UTF-8 character and
// followed by "..." when cut, so that a huge value (a pasted file) gives a readable message.
inline std::string excerpt(std::string_view text, std::size_t max = 60) {
  if (text.size() <= max) return std::string(text);
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

}  // namespace tarvolin
