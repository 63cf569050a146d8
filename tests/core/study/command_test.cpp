// The batch command line of an operation: words quoted for a POSIX shell (read back unchanged by
// /bin/sh), and only the options that differ from their initial values, in the command's order.
#include "study/command.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

namespace tarvolin {
namespace {

// What /bin/sh prints for `printf %s WORD`, WORD being the quoted text.
std::string shellReadBack(const std::string& quoted) {
  const std::string command = "printf %s " + quoted;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "(no shell)";
  std::string out;
  std::array<char, 256> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  return out;
}

TEST(ShellQuoted, QuotesWhatTheShellWouldChange) {
  const struct {
    std::string word, quoted;
  } cases[] = {
      {"meuse.csv", "meuse.csv"},
      {"-12.5", "-12.5"},
      {"data/a_b-c.csv", "data/a_b-c.csv"},
      {"Exponential+Spherical", "Exponential+Spherical"},
      {"", "''"},
      {"my samples.csv", "'my samples.csv'"},
      {"it's.csv", "'it'\\''s.csv'"},
      {"$HOME", "'$HOME'"},
      {"a;rm -rf b", "'a;rm -rf b'"},
      {"*.csv", "'*.csv'"},
      {"EPSG:4326", "EPSG:4326"},
  };
  for (const auto& c : cases) EXPECT_EQ(shellQuoted(c.word), c.quoted) << c.word;
}

TEST(ShellQuoted, TheShellReadsEveryWordBack) {
  for (const std::string word :
       {"plain", "two words", "it's", "''", "\"double\"", "back\\slash", "$(echo no)", "`echo no`",
        "tab\there", "line\nbreak", "!bang", "a'b'c", "~home", "#hash", "x=y z", "&|<>"})
    EXPECT_EQ(shellReadBack(shellQuoted(word)), word) << word;
}

TEST(BatchCommandLine, WritesTheOptionsThatDifferInTheCommandsOrder) {
  StudySettings initial;
  initial.samples = "meuse.csv";
  initial.setOption("resx", "40.00");
  initial.setOption("xmin", "178605.00");
  initial.setOption("range", "800.0");
  StudySettings now = initial;
  now.setOption("xmin", "178000");
  now.setOption("mask", "my mask.gpkg");
  now.options["exceed"] = {"100", "200"};
  now.setOption("model-name", "Spherical");  // not an option of this operation
  OperationOptions krige{{"model", "xmin", "xmax", "resx", "exceed", "mask", "range"}, {}, {"range"}};
  EXPECT_EQ(batchCommandLine("krige", {"meuse.csv"}, now, initial, krige),
            "tarvolin-batch krige meuse.csv --xmin 178000 --exceed 100 --exceed 200 --mask 'my mask.gpkg' "
            "--range 800.0");
  // Without initial values every option the operation takes is written.
  EXPECT_EQ(batchCommandLine("krige", {"meuse.csv"}, now, {}, krige),
            "tarvolin-batch krige meuse.csv --xmin 178000 --resx 40.00 --exceed 100 --exceed 200 --mask "
            "'my mask.gpkg' --range 800.0");
}

TEST(BatchCommandLine, FilesAndFlags) {
  StudySettings s;
  s.flags = {"save"};
  OperationOptions fit{{"lags", "anisotropy", "save"}, {"anisotropy", "save"}, {}};
  EXPECT_EQ(batchCommandLine("fit", {"-odd.csv"}, s, {}, fit), "tarvolin-batch fit ./-odd.csv --save");
  EXPECT_EQ(batchCommandLine("validate", {"a b.csv", "it's.csv"}, s, {}, {}),
            "tarvolin-batch validate 'a b.csv' 'it'\\''s.csv'");
}

}  // namespace
}  // namespace tarvolin
