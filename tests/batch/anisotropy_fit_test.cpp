// The anisotropy fit of the fit command on fields simulated by R's gstat with a known geometric
// anisotropy (tools/reference/gstat_aniso_fields.R), and its refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "batch/batch_fixture.h"
#include "model/modelfile.h"

namespace fs = std::filesystem;
using namespace tarvolin;

namespace {

const fs::path kData = fs::path(TARVOLIN_TEST_DATA) / "aniso";

double lineValue(const std::string& out, const std::string& label) {
  const std::size_t at = out.find("\n" + label + ": ");
  if (at == std::string::npos) return std::nan("");
  return std::stod(out.substr(at + label.size() + 3));
}

using Batch = tarvolin::testing::BatchRun;

}  // namespace

TEST_F(Batch, AnisotropyFitFindsTheSimulatedEllipse) {
  struct Case {
    const char* field;
    double azimuth, factor;  // the truth; factor 1: isotropic
  };
  for (const Case& c : {Case{"az30_f05", 30, 0.5}, Case{"az120_f05", 120, 0.5}, Case{"isotropic", 0, 1}}) {
    SCOPED_TRACE(c.field);
    ASSERT_EQ(run({"fit", (kData / (std::string(c.field) + ".csv")).string(), "--anisotropy", "--save"}), 0)
        << err_.str();
    const double azimuth = lineValue(out_.str(), "Azimuth"), factor = lineValue(out_.str(), "Factor");
    const double range = lineValue(out_.str(), "Distance Range");
    EXPECT_GE(azimuth, 0.0);
    EXPECT_LT(azimuth, 180.0);
    if (c.factor == 1) {
      EXPECT_GT(factor, 0.8);
      continue;
    }
    const double off = std::fabs(azimuth - c.azimuth);
    EXPECT_LT(std::min(off, 180 - off), 10.0) << out_.str();
    EXPECT_NEAR(factor, c.factor, 0.1) << out_.str();
    // The saved range is the one across the long axis: shorter than the omnidirectional one.
    const FittedModel saved = readFittedModelFile("semivar_out.dat").value();
    EXPECT_LT(saved.range, range);
  }
}

TEST_F(Batch, AnisotropyFitRefusesTooFewDirections) {
  // Samples on one east-west line: only the directions near 90 degrees have pairs.
  {
    std::ofstream f("line.csv");
    f << "x,y,z\n";
    for (int i = 0; i < 60; ++i) f << i * 10 << ",0," << std::sin(i * 0.3) << "\n";
  }
  EXPECT_EQ(run({"fit", "line.csv", "--anisotropy"}), 1);
  EXPECT_NE(err_.str().find("directions have a semivariogram of at least 3 lags"), std::string::npos)
      << err_.str();
  EXPECT_EQ(run({"fit", "line.csv", "--anisotropy=yes"}), 1);
}
