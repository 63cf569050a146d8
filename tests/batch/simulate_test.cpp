// The batch tool's simulation: the summaries and the realisations' raster, the same bits for the
// same seed, parts of a run joined by simsummary into the whole run's files, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "platform/raster.h"

namespace tarvolin {
namespace {

// TARVOLIN_EXAMPLES is a macro that the build has to define as the path of the examples folder.
const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kMeuse = kExamples + "/meuse.csv";
// The extent is 2000 by 3000 units in steps of 100, which makes the 20 x 30 nodes that the
// expected summaries name.
const std::vector<std::string> kGrid = {"--xmin", "179000", "--xmax", "181000", "--ymin", "330000",
                                        "--ymax", "333000", "--resx", "100",    "--resy", "100"};

std::string slurp(const std::string& path) { return testing::ScratchDir::read(path); }

class BatchSimulate : public testing::BatchRun {
 protected:
  // Puts the sample file and the grid before the options of the test and returns the run's status.
  // The texts of the run stay in out_ and err_ until the next run.
  int simulate(std::vector<std::string> extra) {
    std::vector<std::string> args = {"simulate", kMeuse};
    args.insert(args.end(), kGrid.begin(), kGrid.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  // Takes the status of a run already made: the run is written as the argument, so it has finished
  // when err_ is read here. A status other than 1 fails the test without stopping it.
  std::string failure(int status) {
    EXPECT_EQ(status, 1);
    return err_.str();
  }
};

TEST_F(BatchSimulate, SplitRunsJoinIntoTheWholeRun) {
  // simulate reads the model that --save leaves in the folder, and it has to be one of normal
  // scores, so this fit comes first.
  ASSERT_EQ(run({"fit", kMeuse, "--transform", "nscore", "--save"}), 0) << err_.str();
  ASSERT_EQ(simulate({"--realisations", "5", "--seed", "9", "--exceed", "500", "--export", "GTiff"}), 0)
      << err_.str();
  EXPECT_EQ(out_.str(),
            "grid_sim_mean.grx and grid_sim_var.grx written: 5 realisations of 20 x 30 nodes\n"
            "grid_sim_prob_500.grx written\n"
            "grid_sim.tif written (GTiff, 5 realisations)\n");
  // Read while the run's folder is still the current one, since the raster's name is relative.
  const BandedRaster whole = readBandedRaster("grid_sim.tif");
  ASSERT_EQ(whole.bands.size(), 5u);
  EXPECT_EQ(whole.descriptions[4], "realisation 5");
  // Kept as texts because the last run of this test writes the same three names again.
  const std::string mean = slurp("grid_sim_mean.grx"), var = slurp("grid_sim_var.grx"),
                    prob = slurp("grid_sim_prob_500.grx");
  std::filesystem::create_directory("parts");
  // The parts work in a folder of their own so that their summaries cannot be confused with the
  // whole run's. The model is therefore named by its path one level up.
  std::filesystem::current_path("parts");
  // Three realisations from number 3 are numbers 3 to 5, the range that the raster's name carries.
  ASSERT_EQ(simulate({"--model", "../semivar_out.dat", "--realisations", "3", "--first", "3", "--seed", "9",
                      "--export", "GTiff"}),
            0)
      << err_.str();
  EXPECT_EQ(out_.str(), "grid_sim.r3-5.tif written (GTiff, 3 realisations)\n");
  // A part leaves no summaries, so those compared further down can only have come from simsummary.
  EXPECT_FALSE(std::filesystem::exists("grid_sim_mean.grx"));
  // Giving --first marks the run as a part even when it is 1: its raster is named r1-2, not plain
  // grid_sim.tif.
  ASSERT_EQ(simulate({"--model", "../semivar_out.dat", "--realisations", "2", "--seed", "9", "--first", "1",
                      "--export", "GTiff"}),
            0)
      << err_.str();
  // The parts in any order give the whole run's files, byte for byte.
  ASSERT_EQ(run({"simsummary", "grid_sim.r3-5.tif", "grid_sim.r1-2.tif", "--exceed", "500"}), 0)
      << err_.str();
  EXPECT_EQ(out_.str(),
            "grid_sim_mean.grx and grid_sim_var.grx written: 5 realisations of 20 x 30 nodes\n"
            "grid_sim_prob_500.grx written\n");
  EXPECT_EQ(slurp("grid_sim_mean.grx"), mean);
  EXPECT_EQ(slurp("grid_sim_var.grx"), var);
  EXPECT_EQ(slurp("grid_sim_prob_500.grx"), prob);
  const BandedRaster part = readBandedRaster("grid_sim.r3-5.tif");
  // Band 0 of the part is realisation 3, which is band 2 of the whole run. Equal bits mean that a
  // realisation depends on the seed and its own number, not on where its run began.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(part.bands[k], whole.bands[k + 2]) << k;
  // The whole run's raster alone gives the same files too; a gap is refused.
  ASSERT_EQ(run({"simsummary", "../grid_sim.tif", "--exceed", "500"}), 0) << err_.str();
  EXPECT_EQ(slurp("grid_sim_mean.grx"), mean);
  // Realisations 3 to 5 are in both rasters, and counting them twice would distort the mean and
  // the variance.
  EXPECT_NE(failure(run({"simsummary", "grid_sim.r3-5.tif", "../grid_sim.tif"})).find("given twice"),
            std::string::npos);
  std::filesystem::current_path("..");
  // The same seed again: the same bits.
  ASSERT_EQ(simulate({"--realisations", "5", "--seed", "9", "--exceed", "500"}), 0) << err_.str();
  EXPECT_EQ(slurp("grid_sim_mean.grx"), mean);
  EXPECT_EQ(slurp("grid_sim_var.grx"), var);
}

TEST_F(BatchSimulate, Refusals) {
  ASSERT_EQ(run({"fit", kMeuse, "--save"}), 0) << err_.str();
  // A model file is present here, but it was fitted without a transform, so the refusal concerns
  // its kind and not its absence.
  EXPECT_NE(failure(simulate({"--realisations", "2"})).find("fitted on normal scores"), std::string::npos);
  // Replaces the model with a usable one, so that the refusals below come from the options alone.
  ASSERT_EQ(run({"fit", kMeuse, "--transform", "nscore", "--save"}), 0) << err_.str();
  EXPECT_NE(failure(simulate({})).find("--realisations"), std::string::npos);
  EXPECT_NE(failure(simulate({"--realisations", "0"})).find("--realisations: '0'"), std::string::npos);
  // A part writes only its raster, so without --export there would be nothing for simsummary to
  // join.
  EXPECT_NE(failure(simulate({"--realisations", "2", "--first", "3"})).find("needs --export"),
            std::string::npos);
  EXPECT_NE(failure(simulate({"--realisations", "2", "--export", "AAIGrid"})).find("one band per file"),
            std::string::npos);
  EXPECT_NE(failure(simulate({"--realisations", "2", "--seed", "-1"})).find("--seed"), std::string::npos);
}

}  // namespace
}  // namespace tarvolin
