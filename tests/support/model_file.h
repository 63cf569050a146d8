#pragma once
// A model file as "Semivar Save" writes it after the semivariogram run of the example settings
// (Traditional, 10 lags of 4 with tolerance 2, every direction), for tests and benchmarks that
// give the batch tool a model to read.
#include <filesystem>
#include <fstream>
#include <optional>

#include "model/modelfile.h"

namespace tarvolin::testing {

inline void writeModelFile(const std::filesystem::path& file, const ModelSliders& model) {
  std::ofstream(file) << modelFileText(ExperimentalParams{"Traditional",
                                                          std::nullopt,
                                                          {10, true},
                                                          {4, true},
                                                          {2, true},
                                                          {0, false},
                                                          {90, false},
                                                          {1000000, true}},
                                       model);
}

}  // namespace tarvolin::testing
