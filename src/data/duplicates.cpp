/*
 * Finds samples that lie at practically one place and reduces each such group as the chosen mode
 * says. The tolerance scales with the extent of the points, and the groups are lists of row
 * indices that both the report and the resolution read. Those indices refer to the table as it was
 * when grouped, so duplicatesText has to run before resolveDuplicates, which moves rows and
 * shrinks the table. No row is in two groups, since grouping is a union-find.
 */
#include "data/duplicates.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "data/samples.h"
#include "platform/errors.h"

namespace tarvolin {

const char* duplicatesName(Duplicates d) {
  switch (d) {
    case Duplicates::Mean:
      return "mean";
    case Duplicates::First:
      return "first";
    case Duplicates::Refuse:
      return "refuse";
    case Duplicates::Keep:
      break;
  }
  return "keep";
}

Duplicates duplicatesFromName(const std::string& text) {
  // Compares with duplicatesName, so the spellings live in one place; a new mode must join this
  // list too, or its name is refused.
  for (Duplicates d : {Duplicates::Keep, Duplicates::Mean, Duplicates::First, Duplicates::Refuse})
    if (text == duplicatesName(d)) return d;
  throw SettingsError(fmt::format("--duplicates: '{}' is not keep, mean, first or refuse", excerpt(text)));
}

double duplicateDistance(const std::vector<double>& x, const std::vector<double>& y) {
  double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    xmin = std::min(xmin, x[i]);
    xmax = std::max(xmax, x[i]);
    ymin = std::min(ymin, y[i]);
    ymax = std::max(ymax, y[i]);
  }
  // xmin stays above xmax when no point is finite, which gives 0 and so the fixed fallback. An
  // extent of 3000 by 4000 has the diagonal 5000 and the distance 5e-9.
  const double diagonal = xmin <= xmax ? std::hypot(xmax - xmin, ymax - ymin) : 0.0;
  return diagonal > 0 ? 1e-12 * diagonal : 1e-10;
}

std::vector<std::vector<std::size_t>> duplicateGroups(const std::vector<double>& x,
                                                      const std::vector<double>& y, double within) {
  std::vector<std::size_t> order;
  // A NaN x would break the ordering that std::sort relies on.
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::isfinite(x[i]) && std::isfinite(y[i])) order.push_back(i);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return x[a] < x[b] || (x[a] == x[b] && a < b); });
  // Points within reach of each other join one group, whose root is its earliest point in file
  // order; points are compared only with those whose x lies within reach.
  std::vector<std::size_t> root(x.size());
  std::iota(root.begin(), root.end(), std::size_t{0});
  // Follows the links to the root, shortening the path on the way so that later searches take
  // fewer steps.
  auto find = [&](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    for (std::size_t m = k + 1; m < order.size() && x[order[m]] - x[i] <= within; ++m) {
      const std::size_t j = order[m];
      if (std::hypot(x[j] - x[i], y[j] - y[i]) > within) continue;
      const std::size_t a = find(i), b = find(j);
      // Joining is transitive: with `within` 1, points at x = 0, 0.8 and 1.6 on one y form one
      // group although the ends are 1.6 apart.
      root[std::max(a, b)] = std::min(a, b);
    }
  }
  std::vector<std::vector<std::size_t>> groups(x.size());
  for (std::size_t i : order) groups[find(i)].push_back(i);
  std::vector<std::vector<std::size_t>> out;
  // Each group sits at the index of its root, its smallest member, so this walk yields the groups
  // ordered by first point.
  for (auto& g : groups)
    if (g.size() > 1) {
      // Members arrived in x order; file order puts the row to keep at g[0].
      std::sort(g.begin(), g.end());
      out.push_back(std::move(g));
    }
  return out;
}

namespace {

std::string firstGroup(const std::vector<std::vector<std::size_t>>& groups, const Table& table,
                       const char* unit) {
  const auto& g = groups.front();
  return fmt::format("first at {} {} and {}", unit, table.lines[g[0]], table.lines[g[1]]);
}

}  // namespace

std::string duplicatesText(const std::vector<std::vector<std::size_t>>& groups, const Table& table,
                           const char* unit, Duplicates mode) {
  if (groups.empty()) return "";
  std::string text = fmt::format("Duplicates: {} location{} hold{} more than one sample ({})", groups.size(),
                                 groups.size() == 1 ? "" : "s", groups.size() == 1 ? "s" : "",
                                 firstGroup(groups, table, unit));
  switch (mode) {
    case Duplicates::Keep:
      return text +
             "; all are kept: the kriging takes them as separate samples at one place, which needs a nugget "
             "effect (without one it refuses them); --duplicates mean or first keeps one sample per place";
    case Duplicates::Mean:
      return text + "; each location keeps one sample with the mean of their values";
    case Duplicates::First:
      return text + "; each location keeps its first sample in file order";
    case Duplicates::Refuse:
      break;
  }
  return text;
}

void resolveDuplicates(Table& table, const std::vector<std::vector<std::size_t>>& groups, const char* unit,
                       Duplicates mode) {
  if (groups.empty() || mode == Duplicates::Keep) return;
  if (mode == Duplicates::Refuse)
    throw SettingsError(fmt::format(
        "Duplicates: {} location{} hold{} more than one sample ({}): choose what to keep with --duplicates "
        "mean or first, or remove them from the file",
        groups.size(), groups.size() == 1 ? "" : "s", groups.size() == 1 ? "s" : "",
        firstGroup(groups, table, unit)));
  std::vector<bool> drop(table.rows, false);
  for (const auto& g : groups) {
    for (std::size_t k = 1; k < g.size(); ++k) drop[g[k]] = true;
    if (mode != Duplicates::Mean) continue;
    // Columns 0 and 1 are x and y, which stay those of the first row.
    for (std::size_t c = 2; c < table.cols(); ++c) {
      double sum = 0;
      std::size_t n = 0;
      for (std::size_t r : g)
        if (!std::isnan(table.columns[c][r])) {
          sum += table.columns[c][r];
          ++n;
        }
      // Written once the whole group has been read, g[0] included. Values 2, NaN and 4 give 3.
      table.columns[c][g[0]] = n ? sum / static_cast<double>(n) : std::nan("");
    }
  }
  std::size_t kept = 0;
  // Compacts in place: kept never exceeds r, so no row is overwritten before it has been read.
  for (std::size_t r = 0; r < table.rows; ++r) {
    if (drop[r]) continue;
    for (auto& col : table.columns) col[kept] = col[r];
    table.lines[kept] = table.lines[r];
    ++kept;
  }
  for (auto& col : table.columns) col.resize(kept);
  table.lines.resize(kept);
  table.rows = kept;
}

}  // namespace tarvolin
