#pragma once
// Ordinary kriging with a moving neighbourhood: each target is kriged from its K nearest
// samples, with one small system per target, so that large sample sets krige in memory and
// time proportional to their size.
//
// "Nearest" is measured in the model frame, after the anisotropy transform of kriging.h.
// Samples equally far from a target are taken in an order that is arbitrary but fixed for
// the same samples and target. Each target's system uses the model and the conventions of
// the global solver (OrdinaryKriging): a target at a sample's place takes that sample's value
// with variance 0 (unless another sample shares the place), and two samples at one place are
// solvable only with a nugget. With K at least the number of samples every target sees every
// sample, and the results are the global solver's to rounding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kriging/kriging.h"

namespace tarvolin {

class NeighbourhoodKriging {
 public:
  // Validates the settings as OrdinaryKriging does and indexes the samples. Throws
  // SettingsError for fewer than 1 neighbour, the causes OrdinaryKriging names for its
  // settings and samples, and more samples than the index can address.
  NeighbourhoodKriging(const KrigingConfig& config, std::int64_t neighbours);
  ~NeighbourhoodKriging();
  NeighbourhoodKriging(NeighbourhoodKriging&&) noexcept;
  NeighbourhoodKriging& operator=(NeighbourhoodKriging&&) noexcept;

  std::size_t size() const;        // samples
  std::size_t neighbours() const;  // K as given, or the number of samples when that is smaller

  // Estimates and kriging variances, as OrdinaryKriging's (grid: row = y, column = x).
  // Throw SettingsError for targets that are not finite, a grid too large to hold, samples
  // sharing a place without a nugget (as OrdinaryKriging does), and a target whose system is
  // singular or too ill-conditioned (naming the first such target). May use several threads.
  KrigingPoint estimatePoint(double x, double y) const;
  std::vector<KrigingPoint> estimatePoints(const std::vector<double>& xs,
                                           const std::vector<double>& ys) const;
  KrigingGrid estimateGrid(const std::vector<double>& xs, const std::vector<double>& ys) const;

  // Sample i predicted from its K nearest other samples, with the kriging variance: what a
  // separate NeighbourhoodKriging of the other samples gives at its place. Samples sharing a
  // place without a nugget are refused only where two of them meet in one system. Throws
  // SettingsError naming the sample when it cannot be predicted, or when there are fewer than
  // 2 samples; Error for an index out of range.
  KrigingPoint leaveOneOut(std::size_t i) const;
  // Every sample's, in sample order (several threads); the failure of the first sample that
  // cannot be predicted.
  std::vector<KrigingPoint> leaveOneOutAll() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvolin
