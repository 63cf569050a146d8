/*
 * Builds one shell line by walking the operation's accepted names in order, so the result follows
 * that list and not the sorting of the settings' maps. The operation, each file and each option
 * text pass through the quoting, while option names are appended as they stand.
 */
#include "study/command.h"

#include <algorithm>
#include <string_view>

namespace tarvolin {
namespace {

bool plainWord(const std::string& word) {
  // An empty word must be written as '', since unquoted it would vanish from the argument list.
  if (word.empty()) return false;
  constexpr std::string_view kPlain = "%+,-./:=@_";
  return std::all_of(word.begin(), word.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kPlain.find(c) != std::string_view::npos;
  });
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string shellQuoted(const std::string& word) {
  if (plainWord(word)) return word;
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string batchCommandLine(const std::string& operation, const std::vector<std::string>& files,
                             const StudySettings& settings, const StudySettings& initial,
                             const OperationOptions& options) {
  std::string line = "tarvolin-batch ";
  line.append(shellQuoted(operation));
  for (const std::string& f : files) {
    // Quoting cannot keep "-a.csv" from looking like an option, because the shell strips the
    // quotes.
    std::string path = !f.empty() && f.front() == '-' ? "./" : "";
    path += f;
    line.append(" ").append(shellQuoted(path));
  }
  for (const std::string& name : options.accepted) {
    if (contains(options.flags, name)) {
      if (settings.flags.count(name)) line.append(" --").append(name);
      continue;
    }
    const auto it = settings.options.find(name);
    if (it == settings.options.end()) continue;
    const auto before = initial.options.find(name);
    if (!contains(options.required, name) && before != initial.options.end() && before->second == it->second)
      continue;
    // A repeatable option is written once per text, in order: drift with two texts gives two
    // --drift words.
    for (const std::string& text : it->second)
      line.append(" --").append(name).append(" ").append(shellQuoted(text));
  }
  return line;
}

}  // namespace tarvolin
