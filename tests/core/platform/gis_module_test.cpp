// The GIS module: found beside the test program, loaded once, its failures thrown across the
// module's boundary as the core's own error types, and a file that is not the module refused
// with a message naming it.
#include "platform/gis_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/crs.h"
#include "platform/errors.h"
#include "platform/raster.h"
#include "platform/vector.h"
#include "support/scratch_dir.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

TEST(GisModule, FoundBesideTheProgramAndLoadedOnce) {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(gis::modulePath(), (exe.parent_path() / gis::kGisModuleFile).string());
  const gis::Operations& first = gis::operations();
  EXPECT_EQ(&first, &gis::operations());
  EXPECT_EQ(&first, &gis::loadModule(gis::modulePath()));
  EXPECT_EQ(first.version, gis::kOperationsVersion);
}

// Each failure inside the module is caught by a handler of its own type, of the core's base
// type, and of the standard one, as the programs' handlers catch them.
struct ThrowCase {
  const char* what;
  std::function<void()> call;
  const std::type_info& type;
};

template <class E>
bool caughtAs(const std::function<void()>& call) {
  try {
    call();
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

TEST(GisModule, ItsErrorsAreCaughtAsTheirTypes) {
  testing::ScratchDir dir;
  Raster frame;
  frame.cols = 2;
  frame.rows = 2;
  Raster raster = frame;
  raster.values = {1, 2, 3, 4};
  std::vector<double> x{1}, y{1};
  const ThrowCase cases[] = {
      {"unknown driver", [] { usableRasterDriver("NoSuchDriver", RasterType::Float64); },
       typeid(SettingsError)},
      {"unreadable system", [] { crsWktFromUserText("no such system"); }, typeid(SettingsError)},
      {"unreadable system to reproject from", [&] { reprojectPoints("nonsense", "EPSG:4326", x, y); },
       typeid(SettingsError)},
      {"missing raster", [] { readRaster("missing.tif"); }, typeid(FileError)},
      {"missing layer file", [] { vectorLayers("missing.gpkg"); }, typeid(FileError)},
      {"raster in a missing folder",
       [&] { writeRaster("missing/out.tif", usableRasterDriver("GTiff", RasterType::Float64), raster); },
       typeid(FileError)},
      {"rows short of the frame",
       [&] {
         RasterRowWriter w("rows.tif", usableRasterDriver("GTiff", RasterType::Float64), frame);
         const double row[2] = {1, 2};
         w.writeRows(row, 1);
         w.finish();
       },
       typeid(FileError)},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.type == typeid(SettingsError))
      EXPECT_TRUE(caughtAs<SettingsError>(c.call));
    else
      EXPECT_TRUE(caughtAs<FileError>(c.call));
    EXPECT_TRUE(caughtAs<Error>(c.call));
    EXPECT_TRUE(caughtAs<std::runtime_error>(c.call));
  }
}

// The C++ library's file: a shared library that is not the module.
std::string otherLibrary() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&std::terminate), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

TEST(GisModule, AFileThatIsNotTheModuleIsRefusedNamingIt) {
  testing::ScratchDir dir;
  dir.write("text.so", "not a library\n");
  const std::string other = otherLibrary();
  ASSERT_FALSE(other.empty());
  ASSERT_NE(other.find('/'), std::string::npos) << other;
  const struct {
    std::string path, reason;
  } cases[] = {
      {(fs::current_path() / "missing.so").string(), "No such file"},
      {(fs::current_path() / "text.so").string(), "could not be loaded"},
      {other, "tarvolin_gis_operations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      gis::loadModule(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const FileError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.path), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_NE(message.find("everything else can"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace tarvolin
