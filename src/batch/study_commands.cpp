// study: a study file from batch options; run: a study's operations replayed in order.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "batch/commands.h"
#include "batch/options.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "study/studyfile.h"

namespace tarvolin::batch {
namespace {

constexpr const char* kStudyUsage = "tarvolin-batch study SAMPLES STUDY [OPTIONS]";
constexpr const char* kRunUsage = "tarvolin-batch run STUDY OPERATION... [OPTIONS]";

// The operations a study replays, in the order of the help text.
const std::vector<std::string>& operations() {
  static const std::vector<std::string> names = {"stats", "variogram", "map",           "fit",     "idw",
                                                 "krige", "validate",  "crossvalidate", "simulate"};
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Every option and every flag of the operations, with the study's own options.
void studyOptionNames(std::vector<std::string>& options, std::vector<std::string>& flags) {
  options = {"validation"};
  for (const std::string& op : operations()) {
    const std::vector<std::string> opFlags = commandFlags(op);
    for (const std::string& n : commandOptions(op)) {
      // A name counts as a flag if the operation at hand lists it among its flags. One that
      // several operations share is entered once in its list.
      std::vector<std::string>& into = contains(opFlags, n) ? flags : options;
      if (!contains(into, n)) into.push_back(n);
    }
  }
}

// Splits the flags (an option without a value, "--save") from the rest, as fit reads them: a
// text that follows an option taking a value is that option's value.
std::vector<std::string> takeFlags(const std::vector<std::string>& args,
                                   const std::vector<std::string>& flags, std::set<std::string>& given) {
  std::vector<std::string> rest;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    const bool isOption = arg.size() > 2 && arg.compare(0, 2, "--") == 0;
    // The length leaves out the two dashes: in "--lags=12" the '=' is at 6, so four characters,
    // "lags", are taken.
    const std::string name =
        isOption ? arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2)
                 : "";
    if (isOption && contains(flags, name)) {
      if (arg.find('=') != std::string::npos) throw Error(fmt::format("option --{} takes no value", name));
      given.insert(name);
      continue;
    }
    rest.push_back(arg);
    // The following text is passed on unexamined, so "--model --save" keeps "--save" as the
    // model's value, just as parseArgs reads it. An option at the very end goes on alone, and
    // parseArgs then reports the missing value.
    if (isOption && arg.find('=') == std::string::npos && k + 1 < args.size()) rest.push_back(args[++k]);
  }
  return rest;
}

}  // namespace

int runStudy(const std::vector<std::string>& args, std::ostream&) {
  std::vector<std::string> optionNames, flagNames;
  studyOptionNames(optionNames, flagNames);
  StudySettings s;
  // Flags have to be taken out first, because parseArgs would treat the argument after a flag as
  // its value.
  const Args a = parseArgs(takeFlags(args, flagNames, s.flags), optionNames);
  if (a.positional.size() != 2) throw Error(fmt::format("usage: {}", kStudyUsage));
  s.samples = a.positional[0];
  if (!fileExists(s.samples)) throw FileError(fmt::format("{} is not a file", s.samples));
  s.validation = a.get("validation").value_or("");
  // The validation file and the model have fields of their own; the other options keep every text
  // given, so repeated ones are replayed in full.
  for (const auto& [name, texts] : a.repeated)
    if (name != "validation" && name != "model") s.options[name] = texts;
  const std::string modelPath = a.get("model").value_or(kModelFileName);
  // A model named by --model is always read, while the default file is included only if it exists.
  // Without either, the study holds no model text.
  if (a.get("model") || fileExists(modelPath)) s.modelText = readFileText(modelPath);
  writeStudyFile(a.positional[1], s);
  return 0;
}

int runReplay(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The study file must come first, so an option in its place gets the usage message.
  if (args.empty() || args[0].rfind("--", 0) == 0) throw Error(fmt::format("usage: {}", kRunUsage));
  const std::string& studyPath = args[0];
  std::vector<std::string> ops;
  std::size_t k = 1;
  // Operations end at the first argument starting with "--"; k then marks where the options begin.
  for (; k < args.size() && args[k].rfind("--", 0) != 0; ++k) {
    if (!contains(operations(), args[k]))
      throw Error(fmt::format("'{}' is not an operation a study runs ({})", excerpt(args[k]),
                              fmt::join(operations(), ", ")));
    ops.push_back(args[k]);
  }
  if (ops.empty()) throw Error(fmt::format("usage: {}", kRunUsage));

  std::vector<std::string> optionNames, flagNames;
  studyOptionNames(optionNames, flagNames);
  // Accepted only in a replay, where it names another sample file than the study's.
  optionNames.push_back("samples");
  std::set<std::string> flags;
  const Args a = parseArgs(
      takeFlags({args.begin() + static_cast<std::ptrdiff_t>(k), args.end()}, flagNames, flags), optionNames);
  if (!a.positional.empty())
    throw Error(fmt::format("'{}' follows the options: the operations come first ({})",
                            excerpt(a.positional[0]), kRunUsage));

  // Everything is read and checked before anything is written.
  StudySettings s = readStudyFile(studyPath);
  if (auto v = a.get("samples")) s.samples = *v;
  if (auto v = a.get("validation")) s.validation = *v;
  // An option given here replaces the study's whole list of texts for that name instead of adding
  // to it.
  for (const auto& [name, texts] : a.repeated)
    if (name != "samples" && name != "validation") s.options[name] = texts;
  // Flags are only added: one stored in the study cannot be switched off from the command line.
  s.flags.insert(flags.begin(), flags.end());
  if (contains(ops, "validate") && s.validation.empty())
    throw Error("validate needs a validation file: the study names none (give --validation FILE)");

  // Puts the study's model under the default name, replacing a file already there, for operations
  // that read it from that place. With a --model option in force the stored text is not written.
  if (!s.options.count("model") && s.modelText) writeFileReplacing(kModelFileName, *s.modelText);

  for (const std::string& op : ops) {
    std::vector<std::string> argv = {op, s.samples};
    if (op == "validate") argv.push_back(s.validation);
    const std::vector<std::string> accepted = commandOptions(op);
    const std::vector<std::string> opFlags = commandFlags(op);
    // Each operation gets just the options it accepts, so one study can hold settings for several.
    // The "=" form keeps a value attached to its name even when it is empty or starts with dashes.
    for (const auto& [name, texts] : s.options)
      if (contains(accepted, name) && !contains(opFlags, name))
        for (const std::string& t : texts) argv.push_back(fmt::format("--{}={}", name, t));
    for (const std::string& f : s.flags)
      if (contains(opFlags, f)) argv.push_back("--" + f);
    // A nonzero status ends the replay, so later operations do not run on the results of a failed
    // one.
    if (const int status = runOperation(argv, out, err); status != 0) return status;
  }
  return 0;
}

}  // namespace tarvolin::batch
