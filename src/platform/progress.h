#pragma once
// How long operations report their progress: `progress(done, total)` says `done` of `total`
// units of the work are done (rows of a grid, points, samples). It may throw to stop the work;
// the exception passes out of the operation, which then has changed nothing.
#include <functional>

namespace tarvolin {

using ProgressFn = std::function<void(long long done, long long total)>;

}  // namespace tarvolin
