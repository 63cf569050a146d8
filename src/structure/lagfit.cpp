/*
 * Converts parsed lag rows to the fit's records, unwrapping gamma only once it is known to be set.
 */
#include "structure/lagfit.h"

namespace tarvolin {

std::vector<FitLag> fitLags(const std::vector<LagLine>& lines) {
  std::vector<FitLag> lags;
  for (const LagLine& l : lines)
    if (l.gamma) lags.push_back({l.lag, l.count, l.meanDistance, *l.gamma});
  return lags;
}

}  // namespace tarvolin
