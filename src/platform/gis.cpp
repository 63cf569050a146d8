// The seams of platform/crs.h, platform/raster.h and platform/vector.h in the core: each call
// goes through the table of the GIS module (platform/gis_module.h), loaded on first use.
#include <dlfcn.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "platform/errors.h"
#include "platform/gis_module.h"

namespace tarvolin {
namespace gis {

// Loads the module at `path` and returns its table by reference, which stays valid because the
// module is not unloaded. A missing library, a missing entry function and a table that does not
// match all end in a FileError with the same opening text and a different reason.
const Operations& loadModule(const std::string& path) {
  const auto fail = [&](const std::string& reason) {
    return FileError(fmt::format(
        "The GIS module {} could not be loaded: {}. Raster and vector files and coordinate reference systems "
        "cannot be used; everything else can",
        path, reason));
  };
  // Clears an error left by an earlier call, so that the text read after a failure belongs to this
  // dlopen.
  dlerror();
  // RTLD_NOW resolves the module's functions at once: an unresolved symbol fails here with a
  // message, not in the middle of a later call. RTLD_LOCAL keeps its symbols from serving
  // libraries loaded later.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* reason = dlerror();
    throw fail(reason ? reason : "unknown reason");
  }
  // The module stays loaded for the life of the process: its code and GDAL's are in use.
  dlerror();
  void* entry = dlsym(module, kGisEntry);
  if (!entry) {
    const char* reason = dlerror();
    throw fail(reason ? reason : fmt::format("it has no function {}", kGisEntry));
  }
  const Operations* ops = reinterpret_cast<OperationsEntry>(entry)();
  // Version and size are compared before any pointer of the table is called; with another layout a
  // call would land in the wrong function.
  if (!ops || ops->version != kOperationsVersion || ops->size != sizeof(Operations))
    throw fail("it was built for another version of the program");
  return *ops;
}

// Looks beside the executable first, then in kGisModuleDir relative to it. The second path is
// returned unchecked, so a missing module shows up in loadModule. When the executable's folder is
// unknown the result is the bare file name, which operations() recognises by its lack of a slash.
std::string modulePath() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path dir = ec ? std::filesystem::path() : exe.parent_path();
  if (dir.empty()) return kGisModuleFile;
  const std::filesystem::path beside = dir / kGisModuleFile;
  if (std::filesystem::exists(beside, ec)) return beside.string();
  return (dir / kGisModuleDir / kGisModuleFile).lexically_normal().string();
}

// The first call loads the module; later calls reuse the table or throw the same stored failure
// again, without another attempt at loading.
const Operations& operations() {
  static std::once_flag once;
  static const Operations* ops = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    const std::string path = modulePath();
    try {
      // dlopen would search the system's library folders for a name without a slash, so a bare
      // name is refused here.
      if (path.find('/') == std::string::npos)
        throw FileError(
            fmt::format("The GIS module {} could not be found: the program's own folder is unknown "
                        "(/proc is not mounted). Raster and vector files and coordinate reference "
                        "systems cannot be used; everything else can",
                        path));
      ops = &loadModule(path);
    } catch (const FileError& e) {
      // Caught inside the lambda because an exception leaving call_once would keep the flag unset
      // and repeat the load at the next call.
      failure = e.what();
    }
  });
  if (!ops) throw FileError(failure);
  return *ops;
}

}  // namespace gis

// An empty WKT is answered here, so data without a system does not need the module.
bool crsIsGeographic(const std::string& wkt) {
  return !wkt.empty() && gis::operations().crsIsGeographic(wkt);
}

std::string crsLabel(const std::string& wkt) { return wkt.empty() ? "" : gis::operations().crsLabel(wkt); }

// Two empty texts count as the same system, an empty and a filled one as different; neither case
// loads the module.
bool sameCrs(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return gis::operations().sameCrs(a, b);
}

// The coordinates are replaced in place.
void reprojectPoints(const std::string& from, const std::string& to, std::vector<double>& x,
                     std::vector<double>& y) {
  gis::operations().reprojectPoints(from, to, x, y);
}

std::vector<RasterDriver> usableRasterDrivers(RasterType type) {
  return gis::operations().usableRasterDrivers(type);
}

RasterDriver usableRasterDriver(const std::string& name, RasterType type) {
  return gis::operations().usableRasterDriver(name, type);
}

std::string crsWktFromUserText(const std::string& text) { return gis::operations().crsWktFromUserText(text); }

std::vector<std::string> writeRaster(const std::string& path, const RasterDriver& driver,
                                     const Raster& raster) {
  return gis::operations().writeRaster(path, driver, raster);
}

struct RasterRowWriter::Impl {
  std::unique_ptr<gis::RowWriter> writer;
};

RasterRowWriter::RasterRowWriter(const std::string& path, const RasterDriver& driver, const Raster& frame)
    : impl_(std::make_unique<Impl>(Impl{gis::operations().openRowWriter(path, driver, frame)})) {}

// Defined here because Impl must be a complete type where its owner deletes it.
RasterRowWriter::~RasterRowWriter() = default;

void RasterRowWriter::writeRows(const double* values, std::size_t rows) {
  impl_->writer->writeRows(values, rows);
}

std::vector<std::string> RasterRowWriter::finish() { return impl_->writer->finish(); }

RasterFile readRaster(const std::string& path, const std::string& driver) {
  return gis::operations().readRaster(path, driver);
}

bool driverWritesBands(const RasterDriver& driver) { return gis::operations().driverWritesBands(driver); }

std::vector<std::string> writeBandedRaster(const std::string& path, const RasterDriver& driver,
                                           const BandedRaster& raster) {
  return gis::operations().writeBandedRaster(path, driver, raster);
}

BandedRaster readBandedRaster(const std::string& path, const std::string& driver) {
  return gis::operations().readBandedRaster(path, driver);
}

std::vector<VectorLayerInfo> vectorLayers(const std::string& path) {
  return gis::operations().vectorLayers(path);
}

PointLayer readPointLayer(const std::string& path, const std::string& layer,
                          const std::vector<std::string>& fields) {
  return gis::operations().readPointLayer(path, layer, fields);
}

PolygonLayer readPolygonLayer(const std::string& path, const std::string& layer) {
  return gis::operations().readPolygonLayer(path, layer);
}

void writePointLayer(const std::string& path, const std::vector<double>& x, const std::vector<double>& y,
                     const PointFields& fields, const std::string& crsWkt) {
  gis::operations().writePointLayer(path, x, y, fields, crsWkt);
}

}  // namespace tarvolin
