#pragma once
// Whole-file reading and writing, and the line splitting the program's text files share.
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// True when the path names an existing regular file (an empty path names none).
bool fileExists(const std::string& path);

// The file's bytes. Throws FileError naming the file when it cannot be read.
std::string readFileText(const std::string& path);
// Writes the bytes, replacing the file. Throws FileError naming the file when it cannot be
// created or written completely.
void writeFileText(const std::string& path, std::string_view text);

// Lines of a text, each without its line break (LF, or CR LF).
std::vector<std::string> splitLines(std::string_view text);
// Fields of a line split at every single blank (two blanks in a row give an empty field).
std::vector<std::string> splitAtBlanks(std::string_view line);

}  // namespace tarvolin
