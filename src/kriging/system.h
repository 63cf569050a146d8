#pragma once
// Inside the kriging solver: the validated model in its frame, the covariance matrix of the
// samples and its checked Cholesky factorisation. Shared by the estimator and leave-one-out.
//
// Covariance form: C(h) = sill - gamma(h). Two distinct samples take the model value even at
// distance 0 (the nugget then separates them); a sample with itself, and a target within the
// coincidence distance of a sample, take gamma = 0, so C = sill (unless that sample has a twin
// at its place, which only a nugget allows: the target is then a third point there). Distances
// are measured in the model frame, after the anisotropy transform.
//
// The coincidence distance is relative to the data, so that results do not depend on the
// coordinate unit: kCoincidentRelative times the diagonal of the samples' bounding box (in x,
// y), or kCoincidentFixed when that diagonal is 0.
#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kriging/kriging.h"
#include "model/trend.h"
#include "model/vgmodel.h"
#include "platform/progress.h"

namespace tarvolin::kriging_detail {

inline constexpr double kCoincidentRelative = 1e-12;
inline constexpr double kCoincidentFixed = 1e-10;

// The coincidence distance of samples at x, y (equal lengths, finite values).
double coincidenceDistance(const std::vector<double>& x, const std::vector<double>& y);

// Below this reciprocal condition number the solution of a kriging system would carry fewer
// than about four correct digits: such a system is refused rather than solved.
inline constexpr double kMinReciprocalCondition = 1e-12;

// The one distance formula of the solver, so that a target at a sample's place sees exactly
// the covariances of that sample's column.
inline double frameDistance(double du, double dv) { return std::sqrt(du * du + dv * dv); }

struct Model {
  VariogramModel vgm;  // the nugget and the structures
  double sill = 0, nugget = 0;
  bool isotropic = true;
  double scaling = 1, cosT = 1, sinT = 0;
  double cx = 0, cy = 0;                 // centre of the samples, subtracted before the transform
  double coincident = kCoincidentFixed;  // coincidenceDistance of the samples

  // Covariance between two distinct places at model-frame distance h (h = 0 included).
  double covariance(double h) const { return sill - vgm.value(h); }
  // Whether a target at distance h stands on a sample: within the coincidence distance of it,
  // and the sample does not share its place with another one (the nugget then keeps the
  // target apart from both).
  bool standsOn(double h, bool twin) const { return h <= coincident && !twin; }
  // Covariance between a target and a sample: sill when the target stands on it.
  double targetCovariance(double h, bool twin) const { return standsOn(h, twin) ? sill : covariance(h); }
  // Position in the model frame.
  std::pair<double, double> frame(double x, double y) const;
};

// Checks the settings (finite numbers, range > 0, nugget and contribution not
// negative, sill > 0, scaling > 0) and the samples (present, finite, equal lengths).
// Throws SettingsError naming what is wrong.
Model validatedModel(const KrigingConfig& config);

// Sample positions in the model frame.
struct Frame {
  Eigen::VectorXd u, v;
};
Frame sampleFrame(const Model& m, const std::vector<double>& x, const std::vector<double>& y);

// For each sample, whether another sample lies within `within` of it in the frame.
std::vector<bool> coincidentSamples(const Frame& f, double within);

// The refusals of a system that cannot be solved, with the messages the user sees.
// `twinAt` is the place of two coincident samples in the system, as "(x, y)", when it has any.
[[noreturn]] void refuseDuplicatesWithoutNugget(const std::string& twinAt);
[[noreturn]] void refuseIllConditioned(const Model& m, const std::optional<std::string>& twinAt,
                                       double rcond);

// The factorised system: C = L L^T, u = C^-1 1, s = 1^T u, beta = u^T z / s (the generalised
// mean), d = C^-1 (z - beta 1). The estimate at a target with covariance column c is
// beta + d^T c; its variance sill - |L^-1 c|^2 + (u^T c - 1)^2 / s.
struct System {
  std::vector<bool> twin;  // coincidentSamples of the frame
  Eigen::MatrixXd L;       // lower triangle holds the factor; the upper part is unused
  Eigen::VectorXd u, d;
  Eigen::VectorXd z;  // the sample values
  double s = 0, beta = 0;
};

// The drift part of a universal kriging system, with p drift functions whose values at the
// samples are the rows of F: U = C^-1 F, Q = F^T C^-1 F (factorised), beta = Q^-1 U^T z (the
// generalised least-squares coefficients), and the system's d becomes C^-1 (z - F beta). A
// target with covariance column c and drift values f0 gets f0^T beta + d^T c; with
// r = f0 - U^T c, the variance sill - |L^-1 c|^2 + r^T Q^-1 r and the Lagrange term
// (KrigingPoint::lagrange) f0^T Q^-1 r. With f = 1 alone these are the ordinary system's.
struct DriftSystem {
  DriftBasis basis;
  Eigen::MatrixXd U;
  Eigen::LLT<Eigen::MatrixXd> Q;
  Eigen::VectorXd beta;
};

// The external drifts of a configuration, sample-major (drift.size() values per sample).
// Throws SettingsError for drifts of another length than the samples or a value that is not
// finite, a known mean with a trend or a drift, and no more samples than drift functions.
std::vector<double> sampleDrifts(const KrigingConfig& c);

// The drift basis fitted on the configuration's samples and its values at them (F, one row per
// sample). Throws as sampleDrifts.
struct SampleDriftRows {
  DriftBasis basis;
  Eigen::MatrixXd F;
};
SampleDriftRows sampleDriftRows(const KrigingConfig& c);

// The drift system of the factorised samples (their L, and z in s), with F the rows of the
// basis' values at the samples; replaces s.d. Throws SettingsError when the drift functions are
// not independent at the samples (Q singular or too ill-conditioned).
DriftSystem factoriseDrift(const Eigen::MatrixXd& L, const Eigen::MatrixXd& F, const Eigen::VectorXd& z,
                           Eigen::VectorXd& d, DriftBasis basis);
[[noreturn]] void refuseDependentDrifts(TrendKind trend, std::size_t external, double rcond);
// "a linear trend", "a quadratic trend and an external drift", "2 external drifts", ...
std::string driftDescription(TrendKind trend, std::size_t external);

// b := C^-1 b with C = L L^T.
template <class Rhs>
void solveWithFactor(const Eigen::MatrixXd& L, Rhs& b) {
  L.triangularView<Eigen::Lower>().solveInPlace(b);
  L.triangularView<Eigen::Lower>().transpose().solveInPlace(b);
}

// Factorises the symmetric matrix held in the lower triangle of `matrix` in place (the upper
// part is neither read nor written) exactly as Eigen's LLT does, block by block, calling
// `factorised(k)` once the first k columns are done (it may throw to stop). Returns the
// reciprocal condition number Eigen estimates, or 0 when the matrix is not positive definite.
double choleskyInPlace(Eigen::MatrixXd& matrix, const std::function<void(Eigen::Index)>& factorised);

// Builds and factorises the system of the samples, reporting the work done to `progress` as it
// goes (in blocks of columns; a throw from it stops the work). Throws SettingsError for
// coincident samples without nugget, a matrix that is not positive definite or too
// ill-conditioned, and too little memory.
System factorise(const Model& m, const Frame& f, const std::vector<double>& x, const std::vector<double>& y,
                 const std::vector<double>& z, const ProgressFn& progress = {});

// Checks single targets: as many x as y coordinates, every one finite (SettingsError otherwise).
void checkTargets(const std::vector<double>& xs, const std::vector<double>& ys);
// A grid of targets (row = y, column = x) with its result arrays allocated: checks the axes are
// finite and the grid is not too large for the memory (SettingsError).
KrigingGrid allocatedGrid(const std::vector<double>& xs, const std::vector<double>& ys);

// The fixed number of targets a worker handles at once, and the most workers: the memory
// beyond the system stays below n x kTargetBlock x kMaxWorkers reals.
inline constexpr std::size_t kTargetBlock = 256;
inline constexpr unsigned kMaxWorkers = 8;

// Runs work(begin, end) over [0, count) in blocks of `block`, on up to the available cores
// (kMaxWorkers at most).
// Rethrows the first failure of a worker after all have stopped.
template <class Work>
void parallelBlocks(std::size_t count, std::size_t block, Work&& work);
void runParallel(std::size_t count, std::size_t block, void (*fn)(void*, std::size_t, std::size_t),
                 void* ctx);

template <class Work>
void parallelBlocks(std::size_t count, std::size_t block, Work&& work) {
  runParallel(
      count, block,
      [](void* c, std::size_t b, std::size_t e) { (*static_cast<std::remove_reference_t<Work>*>(c))(b, e); },
      &work);
}

}  // namespace tarvolin::kriging_detail
