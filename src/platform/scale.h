#pragma once
// The value a slider holds: two ends (in either order), a step, a count of shown significant
// digits, and the rules by which the value is set, shown and read.
#include <string>

#include "platform/numfmt.h"

namespace tarvolin {

struct Slider {
  double from = 0.0;  // first end (the top of a "largest at the top" vertical slider)
  double to = 1.0;    // second end
  double step = 1.0;  // values are multiples of it; 1 for whole-number sliders
  int digits = 0;     // shown significant digits; 0 when not set
  double value = 0.0;
  // The value was put there by the program (a fit, an edit, a value kept across new ends) and is
  // held, read and shown exactly, with the decimals it needs beyond the slider's own; a move by
  // set() (the mouse, the keys, a drag on the chart) goes back to the slider's steps.
  bool exact = false;

  double lowest() const;
  double highest() const;
  // Decimals shown: digits - (p + 1), p = floor(log10 m), m the larger magnitude of the ends
  // (1 when both are 0), never below 0; with no digits set, the decimals the step needs.
  int decimals() const;
  // Rounds to the nearest multiple of the step (an exact half goes up), then clamps into the
  // span between the ends.
  void set(double v);
  // Holds `v` exactly (a finite value; anything else changes nothing), moving the nearer end
  // out to it where it lies beyond the ends.
  void hold(double v);
  // The value as the program reads it: rounded to the shown decimals; whole when none. A held
  // value reads as it is (whole when it is whole and the slider shows no decimals).
  Number read() const;
  double real() const { return read().value; }
  // The value as shown: fixed-point with the shown decimals, or for a held value with as many
  // as it needs where that is more.
  std::string text() const;
};

Slider makeSlider(double from, double to, double step, int digits, double initial);

// The distance unit of the sliders that hold distances (increment, tolerance, range): 1 where
// distmax/20 >= 2 (or distmax is 0 or not finite), else the double nearest 10^k,
// k = floor(log10(distmax/20)) - 1, so that samples with small coordinates still get usable lags.
double distanceUnit(double distmax);
// The Range slider's step: a tenth of the distance unit (the double nearest to it).
double rangeStep(double distmax);

}  // namespace tarvolin
