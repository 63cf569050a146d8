// The semivariogram of the residuals of a trend or a drift: variogram, map and fit with
// --trend and --drift give what the same commands give on a file whose z1 is the
// least-squares residuals (computed here on their own), the report names them, and fit --save
// records the trend in the model file.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "platform/raster.h"
#include "platform/table.h"

namespace tarvolin {
namespace {

const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kMeuse = kExamples + "/meuse.csv";
const std::string kDrift = std::string(TARVOLIN_TEST_DATA) + "/trend/drift.tif";

// Least squares by the normal equations in long double on centred coordinates (columns f(i)).
std::vector<double> residuals(const std::vector<std::vector<long double>>& f, const std::vector<double>& z) {
  // One row of f per sample and one column per drift function. There must be at least one row, as
  // the first gives the number of columns.
  const std::size_t n = z.size(), p = f.front().size();
  // The normal equations as an augmented matrix: columns 0 to p - 1 hold the sums of products of
  // the functions, column p their products with z. With the constant function alone this is n and
  // the sum of z, so b is the mean.
  std::vector<std::vector<long double>> a(p, std::vector<long double>(p + 1, 0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t r = 0; r < p; ++r) {
      for (std::size_t c = 0; c < p; ++c) a[r][c] += f[i][r] * f[i][c];
      a[r][p] += f[i][r] * z[i];
    }
  // Elimination without exchanging rows. That works because the matrix is symmetric and positive
  // definite as long as the functions are linearly independent over the samples; a dependent
  // column would bring a zero or meaningless pivot.
  for (std::size_t k = 0; k < p; ++k) {
    for (std::size_t r = k + 1; r < p; ++r) {
      // The factor is taken before the row is changed, since the first step of the inner loop
      // overwrites a[r][k].
      const long double m = a[r][k] / a[k][k];
      for (std::size_t c = k; c <= p; ++c) a[r][c] -= m * a[k][c];
    }
  }
  std::vector<long double> b(p);
  // Back substitution from the last unknown up. The test comes before the decrement, so the
  // unsigned k runs p - 1 to 0 and stops without wrapping round.
  for (std::size_t k = p; k-- > 0;) {
    long double s = a[k][p];
    for (std::size_t c = k + 1; c < p; ++c) s -= a[k][c] * b[c];
    b[k] = s / a[k][k];
  }
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    long double fit = 0;
    for (std::size_t c = 0; c < p; ++c) fit += f[i][c] * b[c];
    // Rounded to double only here, after the subtraction in long double.
    out[i] = static_cast<double>(z[i] - fit);
  }
  return out;
}

// The numbers of a text, "None" as NaN, other words skipped.
std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> out;
  for (std::string w; in >> w;) {
    // A missing value keeps its place as NaN, so that the values after it still line up in the two
    // texts.
    if (w == "None") {
      out.push_back(std::nan(""));
      continue;
    }
    try {
      std::size_t used = 0;
      // stod accepts a number followed by other characters, so a word counts only if all of it was
      // used. A word that does not start as a number throws and is skipped.
      const double v = std::stod(w, &used);
      if (used == w.size()) out.push_back(v);
    } catch (const std::exception&) {
    }
  }
  return out;
}

// Compares two outputs by their numbers alone, so differing words such as the file name or the
// type line do not matter. The ASSERT leaves only this function; the calling test goes on.
void expectSameNumbers(const std::string& got, const std::string& want) {
  const std::vector<double> a = numbers(got), b = numbers(want);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    // NaN equals nothing, itself included, so a missing value is matched by kind before any
    // difference is taken.
    if (std::isnan(b[k])) {
      EXPECT_TRUE(std::isnan(a[k])) << k;
      continue;
    }
    // A relative tolerance: for an expected 500 the difference may be 5e-7. The tiny floor means
    // that an expected 0 is matched by practically nothing but 0.
    EXPECT_LE(std::abs(a[k] - b[k]), 1e-9 * std::max(std::abs(b[k]), 1e-300))
        << k << ": " << a[k] << " " << b[k];
  }
}

class BatchResiduals : public testing::BatchRun {
 protected:
  // meuse.csv with z1 replaced by the residuals of the drift functions f.
  std::string residualFile(const std::string& name,
                           const std::function<std::vector<long double>(double, double)>& f) {
    // The columns are x, y, z1 and z2 in that order; only z1 is replaced, z2 is carried over
    // unchanged.
    const Table t = readTable(kMeuse);
    const std::vector<double>&x = t.columns[0], &y = t.columns[1];
    std::vector<std::vector<long double>> rows;
    for (std::size_t i = 0; i < t.rows; ++i) rows.push_back(f(x[i], y[i]));
    const std::vector<double> r = residuals(rows, t.columns[2]);
    // Numbers are written in their shortest form that reads back as the same double, so the file
    // adds no rounding. The stream closes on return, before a command opens the file.
    std::ofstream out(name);
    out << "x,y,z1,z2\n";
    for (std::size_t i = 0; i < t.rows; ++i)
      out << fmt::format("{},{},{},{}\n", x[i], y[i], r[i], t.columns[3][i]);
    return name;
  }
  // The lag file has one fixed name and each variogram run replaces it, so a text needed later
  // must be kept before the next run.
  std::string lagFile() { return testing::ScratchDir::read("pts_varexp.dat"); }
  std::string failure(const std::vector<std::string>& args) {
    EXPECT_EQ(run(args), 1) << out_.str();
    return err_.str();
  }
};

// The drift raster's value in the cell containing (x, y).
double driftAt(const Raster& r, double x, double y) {
  // The step in y is negative in a north-up raster, so the quotient is positive below the top
  // edge: with the top at 100 and a step of -10, y = 75 falls in row 2. The rotation terms are not
  // used, and the point must lie inside the raster, as the index is not checked.
  const auto c = static_cast<std::size_t>(std::floor((x - r.geoTransform[0]) / r.geoTransform[1]));
  const auto l = static_cast<std::size_t>(std::floor((y - r.geoTransform[3]) / r.geoTransform[5]));
  return r.values[l * r.cols + c];
}

TEST_F(BatchResiduals, EqualTodaysRunOnTheResiduals) {
  const Raster drift = readRaster(kDrift).raster;
  struct Case {
    std::vector<std::string> options;
    std::function<std::vector<long double>(double, double)> f;
    const char* typeLine;
  };
  // Moving the origin leaves the space the functions span unchanged, for the quadratic too since
  // it has all its second-order terms, and so leaves the residuals unchanged. It keeps the squares
  // and products of coordinates around 180000 and 331000 from swamping the sums.
  const long double cx = 180000, cy = 331000;
  for (const Case& k :
       {Case{{"--trend", "linear"},
             [&](double x, double y) {
               return std::vector<long double>{1, x - cx, y - cy};
             },
             "Semivariogram Type: Traditional (residuals of a linear trend)\n"},
        Case{{"--trend", "quadratic"},
             [&](double x, double y) {
               const long double u = x - cx, v = y - cy;
               return std::vector<long double>{1, u, v, u * u, u * v, v * v};
             },
             "Semivariogram Type: Traditional (residuals of a quadratic trend)\n"},
        Case{{"--drift", kDrift},
             [&](double x, double y) {
               return std::vector<long double>{1, driftAt(drift, x, y)};
             },
             "Semivariogram Type: Traditional (residuals of the drift)\n"},
        Case{{"--trend", "linear", "--drift", kDrift},
             [&](double x, double y) {
               return std::vector<long double>{1, x - cx, y - cy, driftAt(drift, x, y)};
             },
             "Semivariogram Type: Traditional (residuals of a linear trend and the drift)\n"}}) {
    SCOPED_TRACE(k.typeLine);
    const std::string file = residualFile("residuals.csv", k.f);
    // The reference run: no trend or drift option, on a file whose z1 already is the residuals.
    // Its lag file and report are copied now because the next run overwrites both.
    ASSERT_EQ(run({"variogram", file}), 0) << err_.str();
    const std::string wantLags = lagFile(), wantReport = out_.str();
    std::vector<std::string> args = {"variogram", kMeuse};
    args.insert(args.end(), k.options.begin(), k.options.end());
    ASSERT_EQ(run(args), 0) << err_.str();
    expectSameNumbers(lagFile(), wantLags);
    EXPECT_NE(out_.str().find(k.typeLine), std::string::npos) << out_.str();
    // The report's figures are the residuals'.
    expectSameNumbers(out_.str(), wantReport);

    ASSERT_EQ(run({"map", file, "--range", "1200"}), 0) << err_.str();
    const std::string wantMap = out_.str();
    // The same options are used again with the command's name replaced; --range is added because
    // map requires it, with the value of the reference run.
    args[0] = "map";
    args.insert(args.end(), {"--range", "1200"});
    ASSERT_EQ(run(args), 0) << err_.str();
    expectSameNumbers(out_.str(), wantMap);
  }
}

TEST_F(BatchResiduals, FitSavesTheTrendAndKrigingFollowsIt) {
  ASSERT_EQ(run({"fit", kMeuse, "--trend", "linear", "--transform", "log", "--save"}), 0) << err_.str();
  const std::string model = testing::ScratchDir::read("semivar_out.dat");
  // The trend is the last line of the model file and has no line break after it.
  EXPECT_TRUE(model.ends_with("\n  Attribute Transform: Logarithmic\n  Trend: Linear")) << model;
  // With no --trend option the cross-validation takes the trend from the saved model; asking for
  // none contradicts the file and is refused with the trend named.
  ASSERT_EQ(run({"crossvalidate", kMeuse}), 0) << err_.str();
  EXPECT_NE(failure({"crossvalidate", kMeuse, "--trend", "none"}).find("the trend Linear"),
            std::string::npos);
  // Saving a fit without a trend must leave no Trend line from the earlier model, or later kriging
  // would still follow it.
  ASSERT_EQ(run({"fit", kMeuse, "--save"}), 0) << err_.str();
  EXPECT_EQ(testing::ScratchDir::read("semivar_out.dat").find("Trend"), std::string::npos);
}

TEST_F(BatchResiduals, Refusals) {
  // The first pair is spelled out in full to give the list its element type; the others can then
  // be plain braces. The cases cover a type that residuals do not allow, an unknown trend, an
  // unreadable raster, and a sample outside the drift, reported with its line in the file.
  for (const auto& [args, message] :
       {std::pair<std::vector<std::string>, std::string>{
            {"variogram", kMeuse, "--trend", "linear", "--type", "Indicator Continuous", "--cutoff", "500"},
            "choose the Traditional type"},
        {{"variogram", kMeuse, "--trend", "cubic"}, "--trend: 'cubic' is not none, linear or quadratic"},
        {{"variogram", kMeuse, "--drift", "missing.tif"}, "missing.tif could not be read as a raster"},
        {{"variogram", kExamples + "/jura_pred.csv", "--drift", kDrift},
         "jura_pred.csv: line 2: the sample at (2.386, 3.077) lies outside the drift raster"}})
    EXPECT_NE(failure(args).find(message), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace tarvolin
