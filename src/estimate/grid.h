#pragma once
// The prediction grid: its geometry from the settings' texts, and the text grid file.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tarvolin {

// The settings' texts as the user typed them; the grid file copies four of them unchanged.
struct GridTexts {
  std::string xmin, xmax, ymin, ymax, resx, resy;
};

struct GridGeometry {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0, resx = 1, resy = 1;
  long long ncols = 0;  // trunc((xmax - xmin) / resx + 0.5)
  long long nlins = 0;  // trunc((ymax - ymin) / resy + 0.5)
  // Cell centres: row 0 is the northern row, column 0 the western column.
  double centreX(long long c) const { return xmin + static_cast<double>(c) * resx + resx / 2; }
  double centreY(long long l) const { return ymax - static_cast<double>(l) * resy - resy / 2; }
};

// Reads the texts (NumberError for one that is not a number) and derives the counts.
// Throws SettingsError for a resolution that is 0, negative or not finite, for bounds that
// are not finite, for a grid without cells, and for one too large to hold in memory with
// `bytesPerCell` bytes per cell.
GridGeometry gridGeometry(const GridTexts& t, std::size_t bytesPerCell = 16);

// A count of cells or nodes in a message: a whole number, or the shortest form from 1e15 on
// ("1e+300", not 301 digits).
std::string countText(double count);

// A grid of values, row-major, row 0 north; NaN is a missing value.
struct Grid {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> values;
  double at(std::size_t r, std::size_t c) const { return values[r * cols + c]; }
};

inline constexpr const char* kNoDataText = "-99.9999";
inline constexpr double kNoDataValue = -99.9999;

// The grid file text: header with the counts and the texts of xmin, ymax, resx and resy, then
// the first nlins rows and ncols columns of `grid`, north first, each value "{:10.4f} ", a
// missing value (or a cell outside a smaller array) as -99.9999, then "END".
std::string gridFileText(const GridTexts& t, const GridGeometry& g, const Grid& grid);
// Writes the text through writeFileReplacing (platform/files.h): a failed write keeps the
// previous file. Throws FileWriteError naming the file and the reason.
void writeGridFile(const std::string& path, const std::string& text);

// The grid file written as its rows are computed, through a ReplacingFile (platform/files.h):
// the same bytes as writeGridFile(path, gridFileText(t, g, grid)) of the whole grid. The
// constructor writes the header; append() takes the grid's next rows (`rows` holds them, its
// `cols` columns each; rows beyond nlins are left out); commit() fills the rows never appended
// with -99.9999, writes "END" and puts the file in place. Without a commit the previous file
// stays. Throws FileWriteError as writeGridFile does.
class GridFileWriter {
 public:
  GridFileWriter(const std::string& path, const GridTexts& t, const GridGeometry& g);
  ~GridFileWriter();
  void append(const Grid& rows);
  void commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvolin
