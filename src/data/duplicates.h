#pragma once
// Samples that share a location: found to the coincidence distance the kriging uses, reported
// in one line, and kept, merged into their mean, reduced to the first, or refused.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/table.h"

namespace tarvolin {

enum class Duplicates { Keep, Mean, First, Refuse };
// "keep", "mean", "first", "refuse". The reading throws SettingsError for another text.
const char* duplicatesName(Duplicates d);
Duplicates duplicatesFromName(const std::string& text);

// The coincidence distance of the kriging (kriging/system.h): 1e-12 times the diagonal of the
// bounding box of the finite points, 1e-10 when that diagonal is 0.
double duplicateDistance(const std::vector<double>& x, const std::vector<double>& y);

// The groups of two or more points joined by distances of `within` at most, each in file
// order, the groups ordered by their first point. Points with a coordinate that is not finite
// are in none.
std::vector<std::vector<std::size_t>> duplicateGroups(const std::vector<double>& x,
                                                      const std::vector<double>& y, double within);

// The report line: "Duplicates: N locations hold more than one sample (first at lines A and B)"
// (`unit` is "lines" for a table, "features" for a layer), with what `mode` makes of them.
std::string duplicatesText(const std::vector<std::vector<std::size_t>>& groups, const Table& table,
                           const char* unit, Duplicates mode);

// The table with the groups resolved as `mode` says: Keep leaves it; First keeps each group's
// first row; Mean keeps the first row with each column other than x and y the mean of the
// group's values present (NaN when none is); Refuse throws SettingsError naming the first group.
void resolveDuplicates(Table& table, const std::vector<std::vector<std::size_t>>& groups, const char* unit,
                       Duplicates mode);

}  // namespace tarvolin
