// Raster files through GDAL: the usable drivers, writing and reading back through GDAL's own
// reader, side files, failures that leave nothing behind, and coordinate reference systems.
#include "platform/raster.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "platform/errors.h"
#include "support/case_names.h"
#include "support/scratch_dir.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

bool hasDriver(const std::vector<RasterDriver>& drivers, const std::string& name) {
  return std::any_of(drivers.begin(), drivers.end(), [&](const RasterDriver& d) { return d.name == name; });
}

// Every entry of the working directory.
std::set<std::string> entries() {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(".")) out.insert(e.path().filename().string());
  return out;
}

// 3 x 2 cells of awkward values (no short decimal form, a large one, a negative one), a missing
// one, and rectangular pixels.
Raster sample(RasterType type) {
  Raster r;
  r.cols = 3;
  r.rows = 2;
  r.type = type;
  r.values = {1.0 / 3, 2.718281828459045, -99.9999, 4.5e10, -0.125, 1e-7};
  if (type == RasterType::Float32)
    for (double& v : r.values) v = static_cast<double>(static_cast<float>(v));
  r.geoTransform = {178605.5, 13.93, 0, 333611.25, 0, -19.48};
  r.noData = -99.9999;
  return r;
}

TEST(RasterDrivers, GeoTiffAndAsciiGridWriteBothTypesAndImagesNeither) {
  for (RasterType t : {RasterType::Float32, RasterType::Float64}) {
    const std::vector<RasterDriver> usable = usableRasterDrivers(t);
    EXPECT_TRUE(hasDriver(usable, "GTiff")) << rasterTypeName(t);
    EXPECT_TRUE(hasDriver(usable, "AAIGrid")) << rasterTypeName(t);
    EXPECT_FALSE(hasDriver(usable, "PNG")) << rasterTypeName(t);  // bytes only
    EXPECT_FALSE(hasDriver(usable, "VRT")) << rasterTypeName(t);  // refers to its source
    EXPECT_FALSE(hasDriver(usable, "MEM")) << rasterTypeName(t);  // no file
    for (const RasterDriver& d : usable) EXPECT_FALSE(d.extension.empty()) << d.name;
  }
  EXPECT_EQ(usableRasterDriver("gtiff", RasterType::Float64).name, "GTiff");
  EXPECT_EQ(usableRasterDriver("AAIGrid", RasterType::Float64).extension, "asc");
}

TEST(RasterDrivers, AnUnusableDriverIsRefusedWithTheUsableOnes) {
  for (const char* name : {"PNG", "MEM", "VRT", "NoSuchDriver", ""}) {
    try {
      usableRasterDriver(name, RasterType::Float32);
      ADD_FAILURE() << name << " accepted";
    } catch (const SettingsError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(std::string("'") + name + "'"), std::string::npos) << m;
      EXPECT_NE(m.find("GTiff (tif)"), std::string::npos) << m;
      EXPECT_NE(m.find("AAIGrid (asc)"), std::string::npos) << m;
    }
  }
}

class RasterWrite : public ::testing::Test {
 protected:
  testing::ScratchDir dir_;
};

TEST_F(RasterWrite, GeoTiffReadsBackExactlyWithItsCrs) {
  for (RasterType t : {RasterType::Float32, RasterType::Float64}) {
    Raster r = sample(t);
    r.crsWkt = crsWktFromUserText("EPSG:28992");
    const std::vector<std::string> warnings = writeRaster("grid.tif", usableRasterDriver("GTiff", t), r);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const RasterFile f = readRaster("grid.tif", "GTiff");
    EXPECT_EQ(f.bandType, rasterTypeName(t));
    EXPECT_EQ(f.raster.cols, 3u);
    EXPECT_EQ(f.raster.rows, 2u);
    EXPECT_EQ(f.raster.geoTransform, r.geoTransform);
    ASSERT_TRUE(f.raster.noData);
    EXPECT_EQ(*f.raster.noData, -99.9999);
    EXPECT_EQ(f.raster.values, r.values);
    EXPECT_EQ(f.crsCode, "EPSG:28992");
    // -99.9999 has no 32-bit form: GDAL keeps the declared value in a side file as well.
    const std::set<std::string> files = t == RasterType::Float32
                                            ? std::set<std::string>{"grid.tif", "grid.tif.aux.xml"}
                                            : std::set<std::string>{"grid.tif"};
    EXPECT_EQ(std::set<std::string>(f.files.begin(), f.files.end()), files);
    EXPECT_EQ(entries(), files) << rasterTypeName(t);
    fs::remove("grid.tif.aux.xml");
  }
}

// The text keeps 20 significant digits; GDAL reads values with a decimal point as 32-bit reals.
TEST_F(RasterWrite, AsciiGridWritesSideFilesAndWarnsOfRectangularPixels) {
  Raster r = sample(RasterType::Float64);
  r.crsWkt = crsWktFromUserText("EPSG:28992");
  const std::vector<std::string> warnings = writeRaster("grid.asc", usableRasterDriver("AAIGrid", r.type), r);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("DX and DY"), std::string::npos) << warnings[0];
  EXPECT_EQ(entries(), (std::set<std::string>{"grid.asc", "grid.prj", "grid.asc.aux.xml"}));
  const RasterFile f = readRaster("grid.asc", "AAIGrid");
  EXPECT_EQ(f.raster.geoTransform, r.geoTransform);
  ASSERT_TRUE(f.raster.noData);
  EXPECT_EQ(static_cast<float>(*f.raster.noData), static_cast<float>(-99.9999));
  ASSERT_EQ(f.raster.values.size(), r.values.size());
  for (std::size_t k = 0; k < r.values.size(); ++k)
    EXPECT_EQ(f.raster.values[k], static_cast<double>(static_cast<float>(r.values[k]))) << k;
  EXPECT_FALSE(f.raster.crsWkt.empty());  // a .prj, without the code

  // Square pixels, no warning; the same file again without a CRS drops the earlier .prj.
  r.geoTransform = {0, 2, 0, 10, 0, -2};
  r.crsWkt.clear();
  EXPECT_TRUE(writeRaster("grid.asc", usableRasterDriver("AAIGrid", r.type), r).empty());
  EXPECT_EQ(entries(), (std::set<std::string>{"grid.asc", "grid.asc.aux.xml"}));
  EXPECT_TRUE(readRaster("grid.asc", "AAIGrid").raster.crsWkt.empty());
}

// Every driver the program offers either writes a file that reads back with its size,
// georeferencing, no-data value and values (to 32 bits where GDAL reads them so), or is refused
// with its reason and leaves nothing: some drivers write without complaint what they cannot hold.
TEST_F(RasterWrite, EveryUsableDriverReadsBackOrIsRefused) {
  std::set<std::string> refused;
  for (RasterType t : {RasterType::Float32, RasterType::Float64})
    for (const RasterDriver& d : usableRasterDrivers(t)) {
      SCOPED_TRACE(d.name + " " + rasterTypeName(t));
      const std::string path = std::string("grid_") + rasterTypeName(t) + "_" + d.name + "." + d.extension;
      const Raster r = sample(t);
      try {
        writeRaster(path, d, r);
      } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find(path + " could not be written: "), std::string::npos)
            << e.what();
        refused.insert(d.name);
        for (const std::string& name : entries()) EXPECT_EQ(name.find(path), std::string::npos) << name;
        continue;
      }
      const RasterFile f = readRaster(path, d.name);
      EXPECT_EQ(f.raster.cols, r.cols);
      EXPECT_EQ(f.raster.rows, r.rows);
      EXPECT_NEAR(f.raster.geoTransform[1], 13.93, 1e-9);
      EXPECT_NEAR(f.raster.geoTransform[5], -19.48, 1e-9);
      ASSERT_EQ(f.raster.values.size(), r.values.size());
      for (std::size_t k = 0; k < r.values.size(); ++k)
        EXPECT_EQ(static_cast<float>(f.raster.values[k]), static_cast<float>(r.values[k])) << k;
    }
  EXPECT_EQ(refused.count("GTiff") + refused.count("AAIGrid"), 0u);
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_NE(e.path().filename().string().front(), '.') << "temporary left: " << e.path();
}

// Nothing is written, nothing temporary remains, the previous file stays, and the message
// names the file and the reason.
TEST_F(RasterWrite, AFailedWriteLeavesNoFile) {
  const Raster r = sample(RasterType::Float64);
  const RasterDriver gtiff = usableRasterDriver("GTiff", r.type);
  try {
    writeRaster("missing/grid.tif", gtiff, r);
    ADD_FAILURE() << "written into a directory that does not exist";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("missing/grid.tif"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(entries().empty());

  fs::create_directory("grid.tif");  // a directory where the file goes
  dir_.write("grid.tif/keep", "x");
  EXPECT_THROW(writeRaster("grid.tif", gtiff, r), FileError);
  const RasterDriver ascii = usableRasterDriver("AAIGrid", r.type);
  fs::create_directory("grid.asc");
  EXPECT_THROW(writeRaster("grid.asc", ascii, r), FileError);
  EXPECT_EQ(entries(), (std::set<std::string>{"grid.tif", "grid.asc"}));  // no .prj, no .aux.xml
  EXPECT_EQ(testing::ScratchDir::read("grid.tif/keep"), "x");

  EXPECT_THROW(writeRaster("", gtiff, r), FileError);
  Raster wrong = r;
  wrong.values.pop_back();
  EXPECT_THROW(writeRaster("wrong.tif", gtiff, wrong), SettingsError);
  EXPECT_EQ(entries(), (std::set<std::string>{"grid.tif", "grid.asc"}));
}

// Rows given as they are computed make writeRaster's files byte for byte, through a driver
// that creates its files and one that copies; a writer stopped before finish() leaves the
// previous file and nothing else.
TEST_F(RasterWrite, RowsAsTheyComeWriteTheWholeRastersBytes) {
  for (const char* name : {"GTiff", "AAIGrid"})
    for (RasterType t : {RasterType::Float32, RasterType::Float64}) {
      SCOPED_TRACE(fmt::format("{} {}", name, rasterTypeName(t)));
      const testing::ScratchDir dir;
      const RasterDriver d = usableRasterDriver(name, t);
      Raster r = sample(t);
      r.crsWkt = crsWktFromUserText("EPSG:28992");
      const std::vector<std::string> warnings = writeRaster("whole." + d.extension, d, r);
      Raster frame = r;
      frame.values.clear();
      RasterRowWriter w("rows." + d.extension, d, frame);
      w.writeRows(r.values.data(), 1);
      w.writeRows(r.values.data() + 3, 1);
      EXPECT_EQ(w.finish(), warnings);
      EXPECT_EQ(testing::ScratchDir::read("rows." + d.extension),
                testing::ScratchDir::read("whole." + d.extension));
      const std::set<std::string> before = entries();
      {
        RasterRowWriter stopped("rows." + d.extension, d, frame);
        stopped.writeRows(r.values.data(), 1);
      }
      EXPECT_EQ(entries(), before);
      EXPECT_EQ(testing::ScratchDir::read("rows." + d.extension),
                testing::ScratchDir::read("whole." + d.extension));
    }
}

// A link is written through to its target, which keeps its permissions; the link stays.
// Temporary directories of ended runs of the program are removed; those of running ones stay.
TEST_F(RasterWrite, WritesThroughLinksAndRemovesTheLeftoversOfEndedRuns) {
  const Raster r = sample(RasterType::Float64);
  const RasterDriver gtiff = usableRasterDriver("GTiff", r.type);
  fs::create_directory("data");
  dir_.write("data/real.tif", "old");
  ASSERT_EQ(::chmod("data/real.tif", 0640), 0);
  fs::create_symlink("data/real.tif", "grid.tif");
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // an ended process
  const std::string dead = ".real.tif." + std::to_string(child) + ".Ab12Cd";
  const std::string live = ".real.tif." + std::to_string(::getppid()) + ".Ab12Cd";
  for (const std::string& d : {dead, live}) {
    fs::create_directory("data/" + d);
    dir_.write("data/" + d + "/real.tif", "half");
  }
  writeRaster("grid.tif", gtiff, r);
  EXPECT_EQ(fs::read_symlink("grid.tif"), "data/real.tif");
  EXPECT_EQ(readRaster("grid.tif", "GTiff").raster.values, r.values);
  struct stat st {};
  ASSERT_EQ(::stat("data/real.tif", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::set<std::string> inData;
  for (const auto& e : fs::directory_iterator("data")) inData.insert(e.path().filename().string());
  EXPECT_EQ(inData, (std::set<std::string>{"real.tif", live}));
}

struct CrsCase {
  const char* what;
  std::string text;
  const char* reason;  // part of the message
};

class CrsRefused : public ::testing::TestWithParam<CrsCase> {};

TEST_P(CrsRefused, BeforeAnythingIsRead) {
  const testing::ScratchDir dir;
  // A valid WKT in a file: GDAL would read it if it were allowed to.
  dir.write("crs.wkt", crsWktFromUserText("EPSG:28992"));
  try {
    crsWktFromUserText(GetParam().text);
    FAIL() << GetParam().text << " accepted";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CrsRefused,
    ::testing::Values(
        CrsCase{"empty", "", "not a coordinate reference system"},
        CrsCase{"words", "Dutch national grid", "not a coordinate reference system"},
        CrsCase{"unknown code", "EPSG:999999", "not a coordinate reference system"},
        CrsCase{"a file", "crs.wkt", "ALLOW_FILE_ACCESS=NO"},
        CrsCase{"an address", "http://example.invalid/crs/28992", "ALLOW_NETWORK_ACCESS=NO"},
        CrsCase{"an init file", "+init=/etc/passwd:x", "names a file"},
        CrsCase{"a grid", "+proj=longlat +ellps=GRS80 +nadgrids=/nonexistent/grid.gsb +type=crs",
                "names a file"},
        CrsCase{
            "a parameter file in WKT",
            R"(BOUNDCRS[SOURCECRS[GEOGCRS["x",DATUM["x",ELLIPSOID["GRS 1980",6378137,298.257222101]],)"
            R"(CS[ellipsoidal,2],AXIS["lon",east],AXIS["lat",north],ANGLEUNIT["degree",0.0174532925199433]]],)"
            R"(TARGETCRS[GEOGCRS["WGS 84",DATUM["WGS84",ELLIPSOID["WGS 84",6378137,298.257223563]],)"
            R"(CS[ellipsoidal,2],AXIS["lat",north],AXIS["lon",east],ANGLEUNIT["degree",0.0174532925199433]]],)"
            R"(ABRIDGEDTRANSFORMATION["t",METHOD["NTv2"],PARAMETERFILE["f","/nonexistent/grid.gsb"]]])",
            "names a file"}),
    testing::NamedByWhat());

// Only PROJ options that name files are refused: names and other texts are not looked at.
TEST(Crs, OnlyOptionsNamingFilesAreRefused) {
  const std::string merc =
      "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null "
      "+wktext +no_defs +type=crs";
  const std::string rd = crsWktFromUserText("EPSG:28992");
  const auto renamed = [&](const std::string& name) {
    std::string w = rd;
    w.replace(w.find("Amersfoort / RD New"), 19, name);
    return w;
  };
  for (const std::string& text :
       {merc, std::string("+proj=longlat +ellps=GRS80 +nadgrids=@null,null +type=crs"),
        renamed("Profile of a file"), renamed("grids=x.gsb init=y PARAMETERFILE[ in a name")})
    EXPECT_NO_THROW(crsWktFromUserText(text)) << text;
  EXPECT_NE(crsWktFromUserText(merc).find("Mercator"), std::string::npos);
  EXPECT_NE(crsWktFromUserText(renamed("Profile of a file")).find("Profile of a file"), std::string::npos);

  const struct {
    const char* text;
    const char* option;
  } refused[] = {
      {"+init=epsg:4326", "+init=epsg:4326"},
      {"+proj=longlat +nadgrids=@null,ntv2.gsb", "+nadgrids=@null,ntv2.gsb"},
      {"+proj=longlat +nadgrids=@ntv2.gsb", "+nadgrids=@ntv2.gsb"},
      {"+proj=longlat +geoidgrids=egm96.gtx", "+geoidgrids=egm96.gtx"},
      {"+proj=pipeline +step +proj=hgridshift +grids=ca.tif", "+grids=ca.tif"},
      {"+proj=vgridshift +grids=@null,g.tif", "+grids=@null,g.tif"},
      {"+proj=tinshift +file=t.json", "+file=t.json"},
      {"+proj=longlat +nadgrids=", "+nadgrids="},
      {R"(GEOGCS["x",EXTENSION["PROJ4","+proj=longlat +nadgrids=a.gsb"]])", "+nadgrids=a.gsb"},
      {R"(ABRIDGEDTRANSFORMATION["t",METHOD["NTv2"],PARAMETERFILE["f","g.gsb"]])", "PARAMETERFILE"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(crsFileOption(c.text), std::optional<std::string>(c.option)) << c.text;
  for (const char* text :
       {"+proj=merc +nadgrids=@null", "+proj=x +nadgrids=null", "+proj=x +foo=file.gsb",
        "+proj=x proj_grids=a.gsb", R"(PROJCRS["Profile",ID["file",1],REMARK["init=a nadgrids=b"]])"})
    EXPECT_EQ(crsFileOption(text), std::nullopt) << text;
}

TEST(Crs, CodesWktAndProjTextsAreRead) {
  const std::string rd = crsWktFromUserText("EPSG:28992");
  EXPECT_NE(rd.find("Amersfoort / RD New"), std::string::npos);
  EXPECT_EQ(crsWktFromUserText(rd), rd);  // its own WKT reads back as itself
  EXPECT_NE(crsWktFromUserText("urn:ogc:def:crs:EPSG::28992").find("RD New"), std::string::npos);
  EXPECT_NE(crsWktFromUserText("+proj=utm +zone=31 +datum=WGS84 +type=crs").find("UTM"), std::string::npos);
}

}  // namespace
}  // namespace tarvolin
