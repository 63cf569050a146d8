/*
 * Narrows a bracket around a minimum by parabolic steps where they behave and golden-section steps
 * otherwise, calling the function once per iteration, for at most 200 iterations.
 */
#pragma once
// One-dimensional minimisation for the model fits.
#include <cmath>

namespace tarvolin {

// Brent's minimisation without derivatives on [a, b] from x0 (value fx0); returns the best point
// found, never worse than x0.
template <class F>
double brentMinimum(F& f, double a, double b, double x0, double fx0) {
  const double golden = 0.5 * (3.0 - std::sqrt(5.0));
  const double relTol = 1e-10, absTol = 1e-13 * b;
  double x = x0, w = x0, v = x0, fx = fx0, fw = fx0, fv = fx0, d = 0.0, e = 0.0;
  for (int iter = 0; iter < 200; ++iter) {
    const double m = 0.5 * (a + b), tol = relTol * std::fabs(x) + absTol, t2 = 2.0 * tol;
    if (std::fabs(x - m) <= t2 - 0.5 * (b - a)) break;
    double pp = 0.0, q = 0.0, r = 0.0;
    if (std::fabs(e) > tol) {
      r = (x - w) * (fx - fv);
      q = (x - v) * (fx - fw);
      pp = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0)
        pp = -pp;
      else
        q = -q;
      r = e;
      e = d;
    }
    // r now holds the step before last. The parabola is used only if its step is under half of
    // that and lands inside (a, b), which keeps the steps shrinking.
    if (std::fabs(pp) < std::fabs(0.5 * q * r) && pp > q * (a - x) && pp < q * (b - x)) {
      d = pp / q;
      const double u = x + d;
      if (u - a < t2 || b - u < t2) d = x < m ? tol : -tol;
    } else {
      e = x < m ? b - x : a - x;
      d = golden * e;
    }
    // Points closer than tol to x would differ from it by little more than rounding, so a shorter
    // step is lengthened to tol.
    const double u = x + (std::fabs(d) >= tol ? d : (d > 0.0 ? tol : -tol));
    const double fu = f(u);
    if (fu <= fx) {
      (u < x ? b : a) = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      (u < x ? a : b) = u;
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  return x;
}

}  // namespace tarvolin
