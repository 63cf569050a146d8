// The batch tool's GIS module where the program looks for it: beside the program or in the
// installed layout (../lib/tarvolin), never in the working directory or a library path of the
// environment. Without it, a GIS operation fails with a message naming the file, and
// everything else works. Runs copies of the program in folders laid out for each case.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "batch/batch_fixture.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

const fs::path kExe = TARVOLIN_BATCH_EXE;
const fs::path kModule = kExe.parent_path() / "tarvolin-gis.so";
const std::string kMeuse = std::string(TARVOLIN_EXAMPLES) + "/meuse.csv";

struct Layout {
  const char* what;
  const char* module;  // relative to the layout's root; empty: none
  bool found;
};

// The exit status of `exe ARGS` run in `dir` with `env` set, its standard error in err.txt.
int runIn(const fs::path& dir, const std::string& env, const fs::path& exe, const std::string& args) {
  const std::string command =
      fmt::format("cd '{}' && {} '{}' {} >out.txt 2>err.txt", dir.string(), env, exe.string(), args);
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GisModuleLayout, FoundOnlyBesideTheProgramOrInItsLibraryFolder) {
  ASSERT_TRUE(fs::exists(kModule)) << kModule;
  const Layout layouts[] = {
      {"beside the program", "bin/tarvolin-gis.so", true},
      {"installed", "lib/tarvolin/tarvolin-gis.so", true},
      {"in the working directory only", "work/tarvolin-gis.so", false},
      {"nowhere", "", false},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    testing::ScratchDir dir;
    const fs::path root = fs::current_path();
    fs::create_directories(root / "bin");
    fs::create_directories(root / "work");
    const fs::path exe = root / "bin/tarvolin-batch";
    fs::copy_file(kExe, exe);
    if (*l.module) {
      fs::create_directories((root / l.module).parent_path());
      fs::copy_file(kModule, root / l.module);
    }
    // A library path of the environment leads nowhere either.
    const std::string env = fmt::format("LD_LIBRARY_PATH='{}'", (root / "work").string());
    EXPECT_EQ(runIn(root / "work", env, exe, "stats '" + kMeuse + "'"), 0);
    const int status = runIn(root / "work", env, exe, "stats '" + kMeuse + "' --crs EPSG:28992");
    const std::string err = testing::ScratchDir::read((root / "work/err.txt").string());
    if (l.found) {
      EXPECT_EQ(status, 0) << err;
    } else {
      EXPECT_NE(status, 0);
      const std::string expected = (root / "lib/tarvolin/tarvolin-gis.so").string();
      EXPECT_NE(err.find(expected + " could not be loaded"), std::string::npos) << err;
      EXPECT_NE(err.find("No such file"), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace tarvolin
