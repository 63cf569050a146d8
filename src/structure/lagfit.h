#pragma once
// The lag table as the automatic model fit takes it.
#include <vector>

#include "model/fit.h"
#include "structure/lagfile.h"

namespace tarvolin {

// The lags that have a semivariogram value, in table order.
std::vector<FitLag> fitLags(const std::vector<LagLine>& lines);

}  // namespace tarvolin
