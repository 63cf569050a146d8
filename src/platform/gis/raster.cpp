/*
 * Reads and writes raster files through GDAL and checks each write by reading the result back. A
 * write goes into a temporary directory beside the target, is compared with the source values, and
 * then moves into place by renaming, so a failure up to that point leaves an existing file as it
 * was. Rasters held in memory take the path through writeBands; GdalRowWriter instead collects
 * rows in a values file and maps it, which keeps large rasters out of memory. Both share the
 * checks, the driver lookup and placeWritten. GDAL's messages are collected per step and become
 * the warnings returned or the reasons in the exceptions.
 */
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/gis/gdal_ops.h"
#include "platform/gis/gdal_session.h"
#include "platform/memory.h"

namespace tarvolin::gis {
namespace {

namespace fs = std::filesystem;
using gdal_detail::GdalMessages;
using gdal_detail::initGdal;

GDALDataType gdalType(RasterType t) { return t == RasterType::Float32 ? GDT_Float32 : GDT_Float64; }

// The driver's list is text with names separated by spaces, compared name by name, so "CFloat32"
// does not count as "Float32". A driver without a list supports no type here.
bool listsType(GDALDriver& d, RasterType t) {
  const CPLStringList types(CSLTokenizeString(d.GetMetadataItem(GDAL_DMD_CREATIONDATATYPES)));
  return types.FindString(rasterTypeName(t)) >= 0;
}

// Takes a driver that handles rasters, can create files, has a file extension and lists the type.
// Create alone is enough, since GDAL's CreateCopy falls back on it.
std::optional<RasterDriver> usableDriver(GDALDriver& d, RasterType t) {
  const std::string name = d.GetDescription();
  const char* ext = d.GetMetadataItem(GDAL_DMD_EXTENSION);
  const bool writes = d.GetMetadataItem(GDAL_DCAP_CREATE) || d.GetMetadataItem(GDAL_DCAP_CREATECOPY);
  // VRT is left out because its files refer to other files for their values.
  if (!d.GetMetadataItem(GDAL_DCAP_RASTER) || !writes || !ext || !*ext || name == "VRT") return std::nullopt;
  // AAIGrid passes for 64-bit values even when its list lacks them; the comparison after writing
  // then goes by the type the file reads back as.
  if (!listsType(d, t) && !(t == RasterType::Float64 && name == "AAIGrid")) return std::nullopt;
  const char* longName = d.GetMetadataItem(GDAL_DMD_LONGNAME);
  return RasterDriver{name, ext, longName ? longName : ""};
}

// A new directory beside `target` for the files of one write, named as the temporary files of
// the text writers (".NAME.PID.XXXXXX", platform/files.h), removed with whatever it holds.
// Those that earlier runs of the program left behind when they were killed are removed first.
class TempDir {
 public:
  explicit TempDir(const fs::path& target) {
    removeDeadTemporaries(target.string(), true);
    // mkdtemp replaces the trailing X's in this very string, so afterwards it holds the real name.
    std::string name = temporaryPattern(target.string());
    if (!mkdtemp(name.data()))
      throw FileError(
          fmt::format("{} could not be written: no temporary directory could be created beside it: {}",
                      target.string(), std::strerror(errno)));
    path_ = name;
  }
  // Runs on success and on exceptions alike. After a success the finished files have already been
  // renamed out; errors are swallowed because a destructor must not throw.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would remove the directory while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The files of a raster `driver` wrote at `target` before, beside it and named after it, other
// than `target` itself (GDAL's file list, read with that driver only).
std::vector<fs::path> previousSideFiles(const fs::path& target, const RasterDriver& driver) {
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) return {};
  const GdalMessages ignored;
  // A previous file in another format does not open with this driver, and its side files are then
  // left alone.
  const char* const allowed[] = {driver.name.c_str(), nullptr};
  const GDALDatasetUniquePtr old(
      GDALDataset::Open(target.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, allowed, nullptr, nullptr));
  if (!old) return {};
  // TRUE hands the list to the object, which frees it.
  const CPLStringList files(old->GetFileList(), TRUE);
  // For "dem.tif" the stem is "dem.", which matches "dem.tfw" and "dem.tif.aux.xml" but not
  // "dem2.tfw".
  const std::string stem = target.stem().string() + ".";
  std::vector<fs::path> out;
  for (int k = 0; k < files.size(); ++k) {
    const fs::path f(files[k]);
    const std::string name = f.filename().string();
    // placeWritten may delete what is returned here, so files in other directories or with
    // unrelated names are kept out even when GDAL lists them.
    if (f.parent_path() == target.parent_path() && name != target.filename() && name.rfind(stem, 0) == 0)
      out.push_back(f);
  }
  return out;
}

// Gives `src` the georeferencing and CRS of `r`; the step that failed, or nullptr.
const char* describeSource(GDALDataset& src, const Raster& r) {
  // A copy, because the setter takes a pointer to non-const values.
  std::array<double, 6> gt = r.geoTransform;
  if (src.SetGeoTransform(gt.data()) != CE_None) return "the georeferencing could not be set";
  // An empty WKT leaves the dataset without a system, and that is no failure.
  if (!r.crsWkt.empty()) {
    OGRSpatialReference srs;
    if (srs.importFromWkt(r.crsWkt.c_str()) != OGRERR_NONE)
      return "the coordinate reference system could not be read back";
    // Keeps x as the first axis, in line with the georeferencing, also for systems that define
    // latitude first.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (src.SetSpatialRef(&srs) != CE_None) return "the coordinate reference system could not be set";
  }
  return nullptr;
}

// Writes the bands of `r` as `file` through `d` via an in-memory dataset (band k's values from
// bands[k], its description from descriptions[k] when there is one). Returns the step that failed
// (GDAL reports why to the caller's GdalMessages), or nullptr.
const char* copyThroughDriver(GDALDriver& d, const std::string& file, const Raster& r,
                              const std::vector<const std::vector<double>*>& bands,
                              const std::vector<std::string>& descriptions,
                              const std::vector<std::pair<std::string, std::string>>& metadata) {
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  if (!mem) return "GDAL has no MEM driver";
  // GDAL counts in int; writeBands has checked the sizes with checkRasterSize before this cast.
  const auto cols = static_cast<int>(r.cols), rows = static_cast<int>(r.rows);
  const GDALDatasetUniquePtr src(
      mem->Create("", cols, rows, static_cast<int>(bands.size()), gdalType(r.type), nullptr));
  if (!src) return "the in-memory dataset could not be created";
  for (std::size_t k = 0; k < bands.size(); ++k) {
    GDALRasterBand* band = src->GetRasterBand(static_cast<int>(k + 1));
    // GDAL converts the doubles to the band's type here. The const_cast is needed only for the
    // signature: GF_Write reads the buffer.
    if (band->RasterIO(GF_Write, 0, 0, cols, rows, const_cast<double*>(bands[k]->data()), cols, rows,
                       GDT_Float64, 0, 0, nullptr) != CE_None)
      return "the values could not be stored";
    if (r.noData && band->SetNoDataValue(*r.noData) != CE_None) return "the no-data value could not be set";
    if (k < descriptions.size()) band->SetDescription(descriptions[k].c_str());
  }
  for (const auto& [key, value] : metadata)
    if (src->SetMetadataItem(key.c_str(), value.c_str()) != CE_None) return "the metadata could not be set";
  if (const char* failed = describeSource(*src, r)) return failed;
  // FALSE means not strict: the driver may drop or convert what its format cannot hold instead of
  // failing. The comparison after the write depends on catching that.
  GDALDatasetUniquePtr out(d.CreateCopy(file.c_str(), src.get(), FALSE, nullptr, nullptr, nullptr));
  if (!out) return "the driver could not write it";
  out.reset();  // closing writes what the driver keeps until then
  return nullptr;
}

// Syncs a file or a directory to disk; the system's reason when that fails, or 0.
int syncToDisk(const fs::path& path) {
  // Reading access is enough for fsync, and it is the only way to open a directory.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  // errno is taken before close, which could overwrite it.
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err == EINVAL ? 0 : err;  // a file system that cannot sync a directory
}

// Gives the written file the mode and, where allowed, the owner of the file it replaces.
void keepPermissions(const fs::path& written, const fs::path& replaced) {
  struct stat st {};
  // With nothing to replace, the new file keeps the mode it was created with.
  if (::stat(replaced.c_str(), &st) != 0) return;
  // The owner comes first because chown can clear the set-user and set-group bits that chmod then
  // restores.
  static_cast<void>(::chown(written.c_str(), st.st_uid, st.st_gid));  // allowed to root only, mostly
  static_cast<void>(::chmod(written.c_str(), st.st_mode & 07777));
}

// NaN equals NaN here, unlike in C++. Without `exact` both sides are rounded to 32 bits: 0.1 and
// the 0.10000000149011612 that a 32-bit file gives back count as equal.
bool sameValue(double written, double read, bool exact) {
  if (std::isnan(written) || std::isnan(read)) return std::isnan(written) && std::isnan(read);
  return exact ? written == read : static_cast<float>(written) == static_cast<float>(read);
}

// What `back`, read from the file written from `r`, does not hold of it: empty when it holds
// everything, 64-bit values exactly when it reads them back as such, others to 32 bits.
// What `back` does not hold of `r` but the values: its size, georeferencing, no-data value.
std::string frameDifferences(const Raster& r, const Raster& back) {
  if (back.cols != r.cols || back.rows != r.rows)
    return fmt::format("its size ({} x {} cells read back as {} x {})", r.cols, r.rows, back.cols, back.rows);
  // The tolerance is relative with a floor of 1e-9: an origin of 200000 may be off by 0.0002, a
  // cell size of 0.5 by 0.000000001.
  for (std::size_t k = 0; k < 6; ++k)
    if (std::abs(back.geoTransform[k] - r.geoTransform[k]) >
        1e-9 * std::max(1.0, std::abs(r.geoTransform[k])))
      return "its georeferencing";
  // A no-data value that appears only in the file is not reported. The comparison is at 32 bits,
  // since the band may hold no more.
  if (r.noData && !(back.noData && sameValue(*r.noData, *back.noData, false))) return "its no-data value";
  return {};
}

// The frame is compared first, so equal sizes are certain before the values of `back` are indexed.
std::string differences(const Raster& r, const Raster& back) {
  if (std::string lost = frameDifferences(r, back); !lost.empty()) return lost;
  const bool exact = back.type == RasterType::Float64 && r.type == RasterType::Float64;
  // Cells run row by row: with 4 columns, k = 6 is reported as row 2, column 3, both counted from
  // 1.
  for (std::size_t k = 0; k < r.values.size(); ++k)
    if (!sameValue(r.values[k], back.values[k], exact))
      return fmt::format("its values (row {}, column {}: {} read back as {})", k / r.cols + 1, k % r.cols + 1,
                         r.values[k], back.values[k]);
  return {};
}

}  // namespace

std::vector<RasterDriver> usableRasterDrivers(RasterType type) {
  initGdal();
  GDALDriverManager* m = GetGDALDriverManager();
  std::vector<RasterDriver> out;
  // The result keeps the order in which GDAL registered the drivers.
  for (int k = 0; k < m->GetDriverCount(); ++k)
    if (auto d = usableDriver(*m->GetDriver(k), type)) out.push_back(std::move(*d));
  return out;
}

// An empty or unknown name and a driver that cannot write the type end in the same error, which
// lists the usable ones.
RasterDriver usableRasterDriver(const std::string& name, RasterType type) {
  initGdal();
  GDALDriver* d = name.empty() ? nullptr : GetGDALDriverManager()->GetDriverByName(name.c_str());
  if (d)
    if (auto usable = usableDriver(*d, type)) return *usable;
  throw SettingsError(
      fmt::format("'{}' is not a GDAL driver that writes a file of {} values; usable drivers: {}", name,
                  rasterTypeName(type), rasterDriverList(gis::usableRasterDrivers(type))));
}

std::string crsWktFromUserText(const std::string& text) {
  // Checked before GDAL sees the text, so a definition that names a file is refused without the
  // file being opened.
  if (const std::optional<std::string> option = crsFileOption(text))
    throw SettingsError(
        fmt::format("The coordinate reference system '{}' names a file to read ('{}'): give it by its code "
                    "(EPSG:28992) or as a WKT or PROJ text without init files or grid files",
                    text, *option));
  initGdal();
  GdalMessages messages;
  OGRSpatialReference srs;
  // The limitations passed here keep GDAL from treating the text as a file name or a web address
  // to fetch.
  if (text.empty() ||
      srs.SetFromUserInput(text.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) !=
          OGRERR_NONE)
    throw SettingsError(fmt::format("'{}' is not a coordinate reference system GDAL can read: {}", text,
                                    messages.reason("not recognised")));
  char* wkt = nullptr;
  const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
  const OGRErr err = srs.exportToWkt(&wkt, options);
  const std::string out = wkt ? wkt : "";
  // GDAL allocated this text. It is copied and freed before the check below, so the throw does not
  // leak it.
  CPLFree(wkt);
  if (err != OGRERR_NONE || out.empty())
    throw SettingsError(fmt::format("The coordinate reference system '{}' has no WKT form: {}", text,
                                    messages.reason("GDAL gave no reason")));
  return out;
}

namespace {

// The file a raster write of `path` replaces (a symbolic link followed); FileError for a path
// that names no file.
fs::path rasterTarget(const std::string& path) {
  // "out/" has an empty file name, and "." and ".." are directories.
  if (const fs::path named(path);
      named.filename().empty() || named.filename() == "." || named.filename() == "..")
    throw FileError(fmt::format("'{}' names no file to write", path));
  // A symbolic link is written through to its final target, as the text files are.
  const fs::path target(replacedFile(path));
  // Checked again because following a link can end at a path without a file name.
  if (target.filename().empty() || target.filename() == "." || target.filename() == "..")
    throw FileError(fmt::format("'{}' names no file to write", path));
  return target;
}

// Uses division and remainder instead of a product that could overflow: for 3 x 2 cells, 6 values
// give 6 / 3 = 2 and remainder 0, while 7 values leave 1 and are refused. The zero tests come
// first and guard the division.
void checkRasterSize(const std::string& path, const Raster& raster, std::size_t values) {
  if (raster.cols == 0 || raster.rows == 0 || raster.cols > INT_MAX || raster.rows > INT_MAX ||
      values / raster.cols != raster.rows || values % raster.cols != 0)
    throw SettingsError(fmt::format("{} could not be written: a raster of {} x {} cells with {} values", path,
                                    raster.cols, raster.rows, values));
}

// The driver belongs to GDAL's manager; the caller must not delete it.
GDALDriver& rasterDriver(const std::string& path, const RasterDriver& driver) {
  GDALDriver* d = GetGDALDriverManager()->GetDriverByName(driver.name.c_str());
  if (!d)
    throw SettingsError(fmt::format("{} could not be written: GDAL has no driver {}", path, driver.name));
  return *d;
}

// GDAL takes paths under /vsi... for its virtual file systems (memory, archives, network).
void refuseVirtualPath(const std::string& path, const fs::path& written) {
  // A test for the beginning of the path, so a real directory whose absolute path starts with /vsi
  // is refused too.
  if (written.string().rfind("/vsi", 0) == 0)
    throw FileError(
        fmt::format("{} could not be written: GDAL reads it as a virtual file system path", path));
}

// The driver's step that failed, with GDAL's reasons: FileError. Otherwise the warnings.
std::vector<std::string> checkDriverWrite(const std::string& path, const char* failed,
                                          const GdalMessages& messages, const fs::path& written) {
  std::error_code ec;
  // A driver can hand back a dataset and still have reported a failure, also while closing the
  // file; that counts as failed.
  if (!failed && !messages.failures.empty()) failed = "the driver failed";
  if (!failed && !fs::is_regular_file(written, ec)) failed = "the driver wrote no file";
  if (failed)
    throw FileError(fmt::format("{} could not be written: {}{}", path, failed,
                                messages.failures.empty() ? "" : ": " + messages.reason("")));
  return messages.warnings;
}

// The files the driver wrote into `temp` beside the main file, other than `skip`.
std::vector<fs::path> sideFilesOf(const std::string& path, const TempDir& temp, const fs::path& target,
                                  const std::string& skip = {}) {
  std::vector<fs::path> sideFiles;
  std::error_code ec;
  // Bare names are collected, because placeWritten joins them to the temporary directory and then
  // to the target's.
  for (const fs::directory_entry& e : fs::directory_iterator(temp.path(), ec))
    if (e.path().filename() != target.filename() && e.path().filename() != skip)
      sideFiles.push_back(e.path().filename());
  if (ec) throw FileError(fmt::format("{} could not be written: {}", path, ec.message()));
  return sideFiles;
}

// Puts the written file and its side files in place of `target`'s, removing side files of a
// previous write that this one does not have.
void placeWritten(const std::string& path, const fs::path& target, const RasterDriver& driver,
                  const TempDir& temp, const fs::path& written, const std::vector<fs::path>& sideFiles,
                  std::vector<std::string>& warnings) {
  // Listed before the rename: afterwards the target is the new file, and the old one's side files
  // could no longer be told from it.
  const std::vector<fs::path> previous = previousSideFiles(target, driver);
  std::error_code ec;
  // Set before the rename, so the file appears under its final name with the right mode.
  keepPermissions(written, target);
  // Contents reach the disk before any name changes; otherwise a crash could leave the target's
  // name on a file without its data.
  for (const fs::path& f : sideFiles)
    if (const int err = syncToDisk(temp.path() / f))
      throw FileError(fmt::format("{} could not be written: {}", path, std::strerror(err)));
  if (const int err = syncToDisk(written))
    throw FileError(fmt::format("{} could not be written: {}", path, std::strerror(err)));
  // The temporary directory lies beside the target, so this is a rename within one directory tree
  // that replaces the old file in one step. Up to here the old raster is untouched.
  fs::rename(written, target, ec);
  if (ec) throw FileError(fmt::format("{} could not be written: {}", path, ec.message()));
  // Follows the main file, so a failure from here on leaves the new raster in place, and the
  // message says so.
  for (const fs::path& name : sideFiles) {
    fs::rename(temp.path() / name, target.parent_path() / name, ec);
    if (ec)
      throw FileError(fmt::format("{} was written but its side file {} could not be put beside it: {}", path,
                                  (target.parent_path() / name).string(), ec.message()));
  }
  // If the previous write left "dem.tfw" and this one has none, the old one is removed; readers
  // could otherwise apply its georeferencing to the new raster.
  for (const fs::path& old : previous) {
    if (std::find(sideFiles.begin(), sideFiles.end(), old.filename()) != sideFiles.end()) continue;
    // A file that is already gone makes remove return false without an error, and gives no
    // warning.
    if (!fs::remove(old, ec) && ec)
      warnings.push_back(
          fmt::format("{} of the previous {} could not be removed: {}", old.string(), path, ec.message()));
  }
  // Makes the renames themselves durable. A plain file name has no parent path, so the current
  // directory is synced. The files are already in place, hence a warning and no exception.
  if (const int err = syncToDisk(target.has_parent_path() ? target.parent_path() : fs::path(".")))
    warnings.push_back(
        fmt::format("the directory of {} could not be synced to disk: {}", path, std::strerror(err)));
}

// Runs the whole write for one or more bands: checks, copy into the temporary directory, reading
// back, comparison, then placement. `raster` supplies the size, type, georeferencing and system;
// the values come from `bands`.
std::vector<std::string> writeBands(const std::string& path, const RasterDriver& driver, const Raster& raster,
                                    const std::vector<const std::vector<double>*>& bands,
                                    const std::vector<std::string>& descriptions,
                                    const std::vector<std::pair<std::string, std::string>>& metadata) {
  initGdal();
  const fs::path target = rasterTarget(path);
  if (bands.empty() || bands.size() > INT_MAX)
    throw SettingsError(fmt::format("{} could not be written: a raster of {} bands", path, bands.size()));
  // Each band must fill the grid, because the copy passes GDAL bare pointers without their
  // lengths.
  for (const std::vector<double>* b : bands) checkRasterSize(path, raster, b->size());
  GDALDriver& d = rasterDriver(path, driver);
  // The in-memory dataset and the values read back.
  const std::size_t bytes =
      bands.size() * bands.front()->size() * (raster.type == RasterType::Float32 ? 12 : 16);
  // Per cell, 4 bytes in a 32-bit dataset or 8 in a 64-bit one, plus 8 for the double read back:
  // 12 or 16. One 32-bit band of 1000 x 1000 cells asks for 12 MB. Asked before anything is
  // created on disk.
  requireMemory(bytes, fmt::format("Writing {}", path).c_str());

  // Lives until the function returns, so each exception below also removes the unfinished files.
  const TempDir temp(target);
  // Carries the final name already, because drivers derive the names of side files from it.
  const fs::path written = temp.path() / target.filename();
  refuseVirtualPath(path, written);
  std::vector<std::string> warnings;
  {
    // The scope ends the collecting before the file is read back, so messages of the reading do
    // not mix with the driver's.
    GdalMessages messages;
    const char* failed = copyThroughDriver(d, written.string(), raster, bands, descriptions, metadata);
    warnings = checkDriverWrite(path, failed, messages, written);
  }

  const std::vector<fs::path> sideFiles = sideFilesOf(path, temp, target);
  // Some drivers write without complaint what they cannot hold (another type, no georeferencing).
  RasterFile back;
  BandedRaster backBands;
  try {
    if (bands.size() == 1)
      back = readRaster(written.string(), driver.name);
    else
      backBands = readBandedRaster(written.string(), driver.name);
  } catch (const FileError&) {
    // Replaces the reader's error, which would name the temporary path, with one that names the
    // caller's.
    throw FileError(
        fmt::format("{} could not be written: the {} file does not read back", path, driver.name));
  }
  if (bands.size() > 1) {
    // Checked before the loop below, which takes one read band for each written one.
    if (backBands.bands.size() != bands.size())
      throw FileError(fmt::format("{} could not be written: the {} file does not keep its {} bands", path,
                                  driver.name, bands.size()));
    // Only the system of this grid is used later, for the warning.
    back.raster = backBands.grid;
    for (std::size_t k = 0; k < bands.size(); ++k) {
      Raster one = raster, oneBack = backBands.grid;
      one.values = *bands[k];
      // Moved, so the values read back are not held twice and each band is freed after its
      // comparison.
      oneBack.values = std::move(backBands.bands[k]);
      if (const std::string lost = differences(one, oneBack); !lost.empty())
        throw FileError(fmt::format("{} could not be written: the {} file does not keep {} of band {}", path,
                                    driver.name, lost, k + 1));
    }
  } else if (const std::string lost = differences(raster, back.raster); !lost.empty()) {
    throw FileError(
        fmt::format("{} could not be written: the {} file does not keep {}", path, driver.name, lost));
  }
  // Lost values are an error, but a lost system is a warning: the raster itself is still complete.
  if (!raster.crsWkt.empty() && back.raster.crsWkt.empty())
    warnings.push_back(fmt::format("the {} file holds no coordinate reference system", driver.name));
  placeWritten(path, target, driver, temp, written, sideFiles, warnings);
  return warnings;
}

// Adds the dataset's metadata items (of the default domain) to `metadata`.
void addMetadata(GDALDataset& ds, std::vector<std::pair<std::string, std::string>>& metadata) {
  // The dataset owns its own list, so a duplicate is handed over to be freed.
  const CPLStringList items(CSLDuplicate(ds.GetMetadata()), TRUE);
  for (int k = 0; k < items.size(); ++k) {
    char* key = nullptr;
    // "AREA_OR_POINT=Area" gives a newly allocated key "AREA_OR_POINT", to be freed here, and a
    // value that points into the item. An item that does not split is skipped.
    const char* value = CPLParseNameValue(items[k], &key);
    if (key && value) metadata.emplace_back(key, value);
    CPLFree(key);
  }
}

}  // namespace

std::vector<std::string> writeRaster(const std::string& path, const RasterDriver& driver,
                                     const Raster& raster) {
  return writeBands(path, driver, raster, {&raster.values}, {}, {});
}

std::vector<std::string> writeBandedRaster(const std::string& path, const RasterDriver& driver,
                                           const BandedRaster& raster) {
  // Pointers spare a copy of the values; they stay valid because `raster` outlives the call.
  std::vector<const std::vector<double>*> bands;
  for (const std::vector<double>& b : raster.bands) bands.push_back(&b);
  return writeBands(path, driver, raster.grid, bands, raster.descriptions, raster.metadata);
}

// Writes a raster of 2 x 2 cells with two bands through the driver into GDAL's memory file system
// and opens it again. The answer is true when both the written dataset and the reopened file have
// two bands; a failure along the way gives false, and its messages are dropped.
bool driverWritesBands(const RasterDriver& driver) {
  initGdal();
  GDALDriver* d = GetGDALDriverManager()->GetDriverByName(driver.name.c_str());
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  if (!d || !mem) return false;
  const GdalMessages ignored;
  const GDALDatasetUniquePtr src(mem->Create("", 2, 2, 2, GDT_Float64, nullptr));
  if (!src) return false;
  // The upper left corner lies at (0, 2) with cells of 1 by 1 and y falling per row, so the grid
  // covers 0 to 2 on both axes.
  std::array<double, 6> gt{0, 1, 0, 2, 0, -1};
  src->SetGeoTransform(gt.data());
  const std::string file = fmt::format("/vsimem/tarvolin_bands_probe.{}", driver.extension);
  bool ok = false;
  {
    // The inner scope closes the file before it is reopened, since a driver may write its data
    // only at closing.
    GDALDatasetUniquePtr out(d->CreateCopy(file.c_str(), src.get(), FALSE, nullptr, nullptr, nullptr));
    ok = out && out->GetRasterCount() == 2;
  }
  if (ok) {
    const GDALDatasetUniquePtr back(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ok = back && back->GetRasterCount() == 2;
    if (back) {
      const CPLStringList files(back->GetFileList(), TRUE);
      // Memory files last until they are unlinked, so the side files are removed along with the
      // main one.
      for (int k = 0; k < files.size(); ++k) VSIUnlink(files[k]);
    }
  }
  // Also covers a probe that was written but could not be reopened.
  VSIUnlink(file.c_str());
  return ok;
}

namespace {

// The raster file at `path`, read-only, through `driver` only when one is named; FileError when
// GDAL cannot open it or it has no band.
GDALDatasetUniquePtr openRasterFile(const std::string& path, const std::string& driver,
                                    const GdalMessages& messages) {
  // The list ends with a null pointer. For an empty name no list is passed, and GDAL tries its
  // drivers in turn.
  const char* const allowed[] = {driver.c_str(), nullptr};
  GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                            driver.empty() ? nullptr : allowed, nullptr, nullptr));
  if (!ds || ds->GetRasterCount() < 1)
    throw FileError(fmt::format("{} could not be read as a raster: {}", path, messages.reason("no band")));
  return ds;
}

}  // namespace

// Reads the bands as doubles, whatever their type in the file. Type and no-data value are those of
// the first band and stand for the whole raster.
BandedRaster readBandedRaster(const std::string& path, const std::string& driver) {
  initGdal();
  const GdalMessages messages;
  const GDALDatasetUniquePtr ds = openRasterFile(path, driver, messages);
  BandedRaster b;
  Raster& r = b.grid;
  r.cols = static_cast<std::size_t>(ds->GetRasterXSize());
  r.rows = static_cast<std::size_t>(ds->GetRasterYSize());
  const std::size_t count = static_cast<std::size_t>(ds->GetRasterCount());
  // Three bands of 1000 x 1000 cells ask for 24 MB, before the first band is allocated.
  requireMemory(count * r.cols * r.rows * sizeof(double), fmt::format("Reading {}", path).c_str());
  for (std::size_t k = 0; k < count; ++k) {
    GDALRasterBand* band = ds->GetRasterBand(static_cast<int>(k + 1));
    std::vector<double> values(r.cols * r.rows);
    if (band->RasterIO(GF_Read, 0, 0, ds->GetRasterXSize(), ds->GetRasterYSize(), values.data(),
                       ds->GetRasterXSize(), ds->GetRasterYSize(), GDT_Float64, 0, 0, nullptr) != CE_None)
      throw FileError(fmt::format("{} could not be read: {}", path, messages.reason("read failed")));
    b.bands.push_back(std::move(values));
    b.descriptions.emplace_back(band->GetDescription());
    if (k == 0) {
      const GDALDataType type = band->GetRasterDataType();
      // Types other than Float32 are recorded as Float64, integer bands included.
      r.type = type == GDT_Float32 ? RasterType::Float32 : RasterType::Float64;
      int hasNoData = 0;
      const double noData = band->GetNoDataValue(&hasNoData);
      if (hasNoData) r.noData = noData;
    }
  }
  // Without georeferencing, x is the column and y the row, increasing downwards.
  if (ds->GetGeoTransform(r.geoTransform.data()) != CE_None) r.geoTransform = {0, 1, 0, 0, 0, 1};
  if (const OGRSpatialReference* srs = ds->GetSpatialRef()) {
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    if (srs->exportToWkt(&wkt, options) == OGRERR_NONE && wkt) r.crsWkt = wkt;
    CPLFree(wkt);
  }
  addMetadata(*ds, b.metadata);
  // A virtual raster of other files: their metadata where it has none of its own.
  if (b.metadata.empty() && ds->GetDriver() && std::string(ds->GetDriver()->GetDescription()) == "VRT") {
    const CPLStringList files(ds->GetFileList(), TRUE);
    // Entry 0 is the virtual raster itself. The search stops at the first source that has
    // metadata, and sources that do not open are passed over.
    for (int k = 1; k < files.size() && b.metadata.empty(); ++k) {
      const GDALDatasetUniquePtr source(
          GDALDataset::Open(files[k], GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
      if (!source) continue;
      addMetadata(*source, b.metadata);
    }
  }
  return b;
}

// Reads band 1 only, as doubles; further bands are ignored. Also returns what the caller may want
// to know of the file: the band's type, the code of its system and the files it consists of.
RasterFile readRaster(const std::string& path, const std::string& driver) {
  initGdal();
  const GdalMessages messages;
  const GDALDatasetUniquePtr ds = openRasterFile(path, driver, messages);
  GDALRasterBand* band = ds->GetRasterBand(1);
  RasterFile f;
  Raster& r = f.raster;
  r.cols = static_cast<std::size_t>(ds->GetRasterXSize());
  r.rows = static_cast<std::size_t>(ds->GetRasterYSize());
  r.values.resize(r.cols * r.rows);
  const GDALDataType type = band->GetRasterDataType();
  r.type = type == GDT_Float32 ? RasterType::Float32 : RasterType::Float64;
  // Keeps the file's own type name, such as "Int16", which `r.type` cannot express.
  f.bandType = GDALGetDataTypeName(type);
  if (band->RasterIO(GF_Read, 0, 0, ds->GetRasterXSize(), ds->GetRasterYSize(), r.values.data(),
                     ds->GetRasterXSize(), ds->GetRasterYSize(), GDT_Float64, 0, 0, nullptr) != CE_None)
    throw FileError(fmt::format("{} could not be read: {}", path, messages.reason("read failed")));
  if (ds->GetGeoTransform(r.geoTransform.data()) != CE_None) r.geoTransform = {0, 1, 0, 0, 0, 1};
  int hasNoData = 0;
  const double noData = band->GetNoDataValue(&hasNoData);
  if (hasNoData) r.noData = noData;
  if (const OGRSpatialReference* srs = ds->GetSpatialRef()) {
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    if (srs->exportToWkt(&wkt, options) == OGRERR_NONE && wkt) r.crsWkt = wkt;
    CPLFree(wkt);
    const char* authority = srs->GetAuthorityName(nullptr);
    const char* code = srs->GetAuthorityCode(nullptr);
    // Set only when the file's system carries a code; no attempt is made to identify one, unlike
    // in crsLabel.
    if (authority && code) f.crsCode = fmt::format("{}:{}", authority, code);
  }
  const CPLStringList files(ds->GetFileList(), TRUE);
  for (int k = 0; k < files.size(); ++k) f.files.emplace_back(files[k]);
  return f;
}

namespace {

// The file of a streamed raster's values in its temporary directory; no driver writes a side
// file of that name (they name theirs after the raster).
constexpr const char* kValuesFile = ".values";
// What the GDAL cache may hold of a streamed raster while the driver copies it.
constexpr std::int64_t kStreamCacheBytes = std::int64_t{64} << 20;

// The values file mapped for reading; pages already read are handed back as the copy goes on.
class MappedValues {
 public:
  // The descriptor stays the caller's. A failed mapping leaves data() null, and errno then tells
  // the reason.
  MappedValues(int fd, std::size_t bytes, std::size_t rowBytes) : bytes_(bytes), rowBytes_(rowBytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
  }
  ~MappedValues() {
    if (base_) ::munmap(base_, bytes_);
  }
  MappedValues(const MappedValues&) = delete;
  MappedValues& operator=(const MappedValues&) = delete;
  const unsigned char* data() const { return base_; }
  // The pages before row `row` leave the process's memory (they are read again from the file if
  // they are needed again).
  void release(std::size_t row) {
    // Rounded down to whole pages, so the page in which row `row` begins is kept. With rows of
    // 3000 bytes and pages of 4096, row 3 starts at byte 9000 and the pages up to 8192 are
    // released.
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t end = std::min(bytes_, row * rowBytes_) / page * page;
    // `released_` only grows within a pass, so the same pages are not handed back twice.
    if (base_ && end > released_) {
      static_cast<void>(::madvise(base_ + released_, end - released_, MADV_DONTNEED));
      released_ = end;
    }
  }
  std::size_t rows() const { return bytes_ / rowBytes_; }
  // For a second pass over the values (the pages are read in again).
  void restart() { released_ = 0; }

 private:
  unsigned char* base_ = nullptr;
  std::size_t bytes_, rowBytes_, released_ = 0;
};

// CreateCopy's progress: the source pages copied are released, and the blocks GDAL keeps of
// the written file beyond a modest cache are written out.
int copyProgress(double done, const char*, void* arg) {
  // `arg` is the MappedValues that finish() passes to CreateCopy.
  auto& values = *static_cast<MappedValues*>(arg);
  // Converted to a whole row downwards: half of 9 rows releases 4, so the row being copied stays.
  const double rows = static_cast<double>(values.rows()) * std::clamp(done, 0.0, 1.0);
  values.release(static_cast<std::size_t>(rows));
  // Ends at the limit, or when GDAL has no more blocks to flush.
  while (GDALGetCacheUsed64() > kStreamCacheBytes && GDALFlushCacheBlock()) {
  }
  // FALSE would cancel the copy.
  return TRUE;
}

// GDAL_SWATH_SIZE set for this thread while it lives.
class SwathSize {
 public:
  // The old value is copied, because the pointer may not survive the change that follows.
  explicit SwathSize(const char* bytes) {
    if (const char* v = CPLGetThreadLocalConfigOption("GDAL_SWATH_SIZE", nullptr)) previous_ = v;
    CPLSetThreadLocalConfigOption("GDAL_SWATH_SIZE", bytes);
  }
  // A null pointer removes the setting again when there was none before.
  ~SwathSize() { CPLSetThreadLocalConfigOption("GDAL_SWATH_SIZE", previous_ ? previous_->c_str() : nullptr); }
  SwathSize(const SwathSize&) = delete;
  SwathSize& operator=(const SwathSize&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace

// What a streamed write keeps between its calls. The target is worked out in the constructor, so a
// path that names no file throws before anything is created.
struct RowWriterState {
  RowWriterState(const std::string& p, const RasterDriver& d, const Raster& f)
      : path(p), driver(d), frame(f), target(rasterTarget(p)) {}
  // Covers a writer dropped before finish(). The descriptor is closed before `temp`, destroyed
  // after this body, removes the directory.
  ~RowWriterState() {
    if (fd >= 0) ::close(fd);
  }
  // The size of a cell in the values file, which has the raster's own type and not always doubles.
  std::size_t cellBytes() const { return frame.type == RasterType::Float32 ? sizeof(float) : sizeof(double); }
  std::string path;
  RasterDriver driver;
  Raster frame;
  fs::path target;
  std::unique_ptr<TempDir> temp;
  fs::path written;
  int fd = -1;
  std::size_t rows = 0;  // written so far
  std::vector<unsigned char> buffer;
};

// RasterRowWriter's work (platform/raster.h).
class GdalRowWriter final : public RowWriter {
 public:
  GdalRowWriter(const std::string& path, const RasterDriver& driver, const Raster& frame);
  void writeRows(const double* values, std::size_t rows) override;
  std::vector<std::string> finish() override;

 private:
  std::unique_ptr<RowWriterState> impl_;
};

// Size and driver are checked before the temporary directory is made, so a refused request leaves
// nothing on disk and fails before any row is computed.
GdalRowWriter::GdalRowWriter(const std::string& path, const RasterDriver& driver, const Raster& frame) {
  initGdal();
  impl_ = std::make_unique<RowWriterState>(path, driver, frame);
  RowWriterState& w = *impl_;
  // The frame serves as a description only; its values come through writeRows.
  w.frame.values.clear();
  checkRasterSize(path, w.frame, w.frame.cols * w.frame.rows);
  // Looked up for its exception alone; finish() looks the driver up again.
  static_cast<void>(rasterDriver(path, driver));
  w.temp = std::make_unique<TempDir>(w.target);
  w.written = w.temp->path() / w.target.filename();
  refuseVirtualPath(path, w.written);
  const fs::path values = w.temp->path() / kValuesFile;
  // Opened for reading too, since finish() maps the file through this same descriptor.
  w.fd = ::open(values.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (w.fd < 0) throw FileError(fmt::format("{} could not be written: {}", path, std::strerror(errno)));
}

// Appends `rows` full rows from `values` below those written so far, converted to the raster's
// type. A failed write closes the file, and later calls then throw.
void GdalRowWriter::writeRows(const double* values, std::size_t rows) {
  RowWriterState& w = *impl_;
  if (w.fd < 0) throw FileError(fmt::format("{} could not be written", w.path));
  // The subtraction cannot wrap, because w.rows never exceeds the frame's rows, whereas adding a
  // huge `rows` could.
  if (rows > w.frame.rows - w.rows)
    throw FileError(fmt::format("{} could not be written: more than its {} rows", w.path, w.frame.rows));
  const std::size_t cells = rows * w.frame.cols, size = w.cellBytes();
  w.buffer.resize(cells * size);
  if (w.frame.type == RasterType::Float32) {
    // As GDAL stores a 64-bit real in a 32-bit band: beyond the 32-bit range, its largest value.
    constexpr double top = std::numeric_limits<float>::max();
    // 1e39 becomes about 3.4028235e38, and -1e39 its negative. Infinities and NaN are converted as
    // they are. Finite values beyond the range are clamped first because C++ leaves their direct
    // conversion undefined.
    for (std::size_t k = 0; k < cells; ++k) {
      const double v = values[k];
      const float f = std::isfinite(v) && std::abs(v) > top ? static_cast<float>(v > 0 ? top : -top)
                                                            : static_cast<float>(v);
      std::memcpy(w.buffer.data() + k * size, &f, size);
    }
  } else {
    std::memcpy(w.buffer.data(), values, cells * size);
  }
  // After 100 rows of 2000 32-bit cells the next block starts at byte 100 * 2000 * 4 = 800000.
  auto offset = static_cast<off_t>(w.rows * w.frame.cols * size);
  // pwrite may take fewer bytes than offered, so the rest is offered again from where it stopped.
  for (std::size_t done = 0; done < w.buffer.size();) {
    const ssize_t n = ::pwrite(w.fd, w.buffer.data() + done, w.buffer.size() - done, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno and is reported as a full disk. The reason is saved
      // before close can change it.
      const int err = n < 0 ? errno : ENOSPC;
      ::close(w.fd);
      w.fd = -1;
      throw FileError(fmt::format("{} could not be written: {}", w.path, std::strerror(err)));
    }
    done += static_cast<std::size_t>(n);
    offset += static_cast<off_t>(n);
  }
  // Counted only once the whole block is in the file, so finish() does not accept a half-written
  // one.
  w.rows += rows;
  w.buffer.clear();
  // Gives the memory back, since the caller may compute for a long time before the next block.
  w.buffer.shrink_to_fit();
}

// Copies the values file through the driver, compares the result with it block by block and puts
// the files in place. Needs exactly the announced number of rows, and works once.
std::vector<std::string> GdalRowWriter::finish() {
  RowWriterState& w = *impl_;
  const std::string& path = w.path;
  if (w.fd < 0 || w.rows != w.frame.rows)
    throw FileError(
        fmt::format("{} could not be written: {} of its {} rows were computed", path, w.rows, w.frame.rows));
  const std::size_t cols = w.frame.cols, size = w.cellBytes();
  // Declared before the datasets that read from it, so it is unmapped after they are closed.
  MappedValues values(w.fd, cols * w.frame.rows * size, cols * size);
  if (!values.data()) throw FileError(fmt::format("{} could not be written: {}", path, std::strerror(errno)));
  std::vector<std::string> warnings;
  {
    GdalMessages messages;
    const char* failed = nullptr;
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    const GDALDataType type = gdalType(w.frame.type);
    // Created with 0 bands, so GDAL allocates no cells; the band added below reads straight from
    // the mapping.
    GDALDatasetUniquePtr src(
        mem ? mem->Create("", static_cast<int>(cols), static_cast<int>(w.frame.rows), 0, type, nullptr)
            : nullptr);
    const std::string pointer = fmt::format("DATAPOINTER={}", static_cast<const void*>(values.data()));
    const char* const options[] = {pointer.c_str(), nullptr};
    if (!mem)
      failed = "GDAL has no MEM driver";
    else if (!src || src->AddBand(type, const_cast<char**>(options)) != CE_None)
      failed = "the dataset over its values could not be created";
    else if (w.frame.noData && src->GetRasterBand(1)->SetNoDataValue(*w.frame.noData) != CE_None)
      failed = "the no-data value could not be set";
    else
      failed = describeSource(*src, w.frame);
    if (!failed) {
      // GDAL copies in swaths of a quarter of its cache (hundreds of MB on a large machine) and
      // keeps the written blocks in the cache: a few MB at a time here.
      const SwathSize swath("8388608");
      GDALDatasetUniquePtr out(
          rasterDriver(path, w.driver)
              .CreateCopy(w.written.c_str(), src.get(), FALSE, nullptr, copyProgress, &values));
      if (!out) failed = "the driver could not write it";
      // Closing may write the last data and report failures, so it happens while `messages` still
      // collects and before checkDriverWrite judges.
      out.reset();
    }
    src.reset();
    warnings = checkDriverWrite(path, failed, messages, w.written);
  }
  // The values file is in the same directory but is not part of the raster, so it is skipped and
  // goes with the directory.
  const std::vector<fs::path> sideFiles = sideFilesOf(path, *w.temp, w.target, kValuesFile);

  // Read back a block of rows at a time against the values.
  const auto doesNotKeep = [&](const std::string& lost) {
    return FileError(
        fmt::format("{} could not be written: the {} file does not keep {}", path, w.driver.name, lost));
  };
  const auto noReadBack = [&] {
    return FileError(
        fmt::format("{} could not be written: the {} file does not read back", path, w.driver.name));
  };
  bool crsKept = false;
  {
    const GdalMessages ignored;
    const char* const allowed[] = {w.driver.name.c_str(), nullptr};
    const GDALDatasetUniquePtr ds(
        GDALDataset::Open(w.written.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, allowed, nullptr, nullptr));
    if (!ds || ds->GetRasterCount() < 1) throw noReadBack();
    GDALRasterBand* band = ds->GetRasterBand(1);
    Raster back;
    back.cols = static_cast<std::size_t>(ds->GetRasterXSize());
    back.rows = static_cast<std::size_t>(ds->GetRasterYSize());
    back.type = band->GetRasterDataType() == GDT_Float32 ? RasterType::Float32 : RasterType::Float64;
    if (ds->GetGeoTransform(back.geoTransform.data()) != CE_None) back.geoTransform = {0, 1, 0, 0, 0, 1};
    int hasNoData = 0;
    const double noData = band->GetNoDataValue(&hasNoData);
    if (hasNoData) back.noData = noData;
    // Equal sizes are settled here, before the loop asks for rows and columns by the frame's
    // numbers.
    if (const std::string lost = frameDifferences(w.frame, back); !lost.empty()) throw doesNotKeep(lost);
    const bool exact = back.type == RasterType::Float64 && w.frame.type == RasterType::Float64;
    // About a million cells at a time: 1048576 / 2000 columns gives 524 rows. A row wider than
    // that is still read whole, one at a time.
    const std::size_t block = std::max<std::size_t>(1, (std::size_t{1} << 20) / cols);
    std::vector<double> read;
    // The copy has moved the release mark towards the end; without resetting it, release() would
    // do nothing and the pages read again would pile up.
    values.restart();
    for (std::size_t first = 0; first < w.frame.rows; first += block) {
      const std::size_t n = std::min(block, w.frame.rows - first);
      read.resize(n * cols);
      if (band->RasterIO(GF_Read, 0, static_cast<int>(first), static_cast<int>(cols), static_cast<int>(n),
                         read.data(), static_cast<int>(cols), static_cast<int>(n), GDT_Float64, 0, 0,
                         nullptr) != CE_None)
        throw noReadBack();
      for (std::size_t k = 0; k < read.size(); ++k) {
        // The cell's place in the values file, counted from the first row of the raster. The bytes
        // are copied out with memcpy in the stored type.
        const unsigned char* at = values.data() + (first * cols + k) * size;
        double v = 0;
        if (w.frame.type == RasterType::Float32) {
          float f = 0;
          std::memcpy(&f, at, sizeof f);
          v = f;
        } else {
          std::memcpy(&v, at, sizeof v);
        }
        if (!sameValue(v, read[k], exact))
          throw doesNotKeep(fmt::format("its values (row {}, column {}: {} read back as {})",
                                        first + k / cols + 1, k % cols + 1, v, read[k]));
      }
      // Drops the blocks GDAL cached for this band, so memory use stays near one block of rows.
      band->FlushCache(false);
      values.release(first + n);
    }
    // Tests only that the file has a system, not that it is the same one.
    crsKept = ds->GetSpatialRef() != nullptr;
  }
  if (!w.frame.crsWkt.empty() && !crsKept)
    warnings.push_back(fmt::format("the {} file holds no coordinate reference system", w.driver.name));
  // Last, once the file has passed its checks; exceptions before this leave the target as it was.
  placeWritten(path, w.target, w.driver, *w.temp, w.written, sideFiles, warnings);
  ::close(w.fd);
  // Keeps the destructor from closing the descriptor again, and makes a second finish() or a later
  // writeRows() throw.
  w.fd = -1;
  return warnings;
}

std::unique_ptr<RowWriter> openRowWriter(const std::string& path, const RasterDriver& driver,
                                         const Raster& frame) {
  return std::make_unique<GdalRowWriter>(path, driver, frame);
}

}  // namespace tarvolin::gis
