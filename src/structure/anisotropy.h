#pragma once
// Geometric anisotropy estimated from the samples' directional semivariograms: the azimuth of
// longest continuity and the Factor (short range / long range, at most 1), in the convention
// of the Azimuth and Factor entries: the model's range is the range across the long axis,
// along the azimuth it is range / Factor.
#include <vector>

#include "data/study.h"
#include "model/fit.h"
#include "model/vgmodel.h"
#include "structure/semivariogram.h"

namespace tarvolin {

inline constexpr int kAnisotropyDirections = 8;             // 0, 22.5, ..., 157.5 degrees
inline constexpr double kAnisotropyAngleTolerance = 11.25;  // degrees
inline constexpr int kMinAnisotropyDirections = 5;

struct DirectionalRange {
  double azimuth = 0.0;  // degrees clockwise from north
  double range = 0.0;    // the fitted range of structure 1 along it
};

struct AnisotropyFit {
  double azimuth = 0.0;  // of the long axis, in [0, 180)
  double factor = 1.0;   // in (0, 1]
  VariogramModel model;  // the omnidirectional model with every range scaled to the long axis's across
  std::vector<DirectionalRange> directions;  // those that took part
};

// The lags of the controls' run along `azimuth` within `tolerance` degrees (90: every
// direction) that have a value, as a fit takes them.
std::vector<FitLag> directionalLags(const Study& study, const VariogramControls& c, int lcol, double azimuth,
                                    double tolerance);

// From a study whose semivariogram has just been run with controls `c` (its transform and
// selector `lcol` in place): the directional semivariograms at the eight azimuths with angle
// tolerance 11.25 and the controls' lags; a direction with fewer than 3 lags with a value is
// skipped. In each, the model's ranges are fitted by one common scale with its nugget and
// contributions held (weights N/h^2); an ellipse is fitted by least squares to
// 1/r^2 = a sin^2 t + b cos^2 t + c sin t cos t. Throws SettingsError with a message for the
// user when fewer than 5 directions are left or the ranges do not describe an ellipse.
AnisotropyFit fitAnisotropy(const Study& study, const VariogramControls& c, int lcol,
                            const VariogramModel& omni);

}  // namespace tarvolin
