#pragma once
// Entry points shared by the fuzzers and by the test that replays their corpora: each takes
// arbitrary bytes, feeds them to a reader, and goes on through what the program does next
// with what was read. Typed refusals are expected; anything else (a crash, undefined
// behaviour, a result that breaks an invariant) is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/study.h"
#include "explore/statistics.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "platform/table.h"
#include "structure/lagfile.h"
#include "structure/report.h"
#include "structure/semivariogram.h"

namespace tarvolin::fuzz {

inline void check(bool ok, const char* what) {
  if (!ok) throw std::logic_error(what);
}

inline void tableTarget(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Study s;
  try {
    s.table = parseTable(text, "fuzz.csv");
  } catch (const Error&) {
    return;
  }
  for (const auto& c : s.table.columns)
    check(c.size() == s.table.rows, "column length differs from row count");
  sampleStatisticsText(s.table, "fuzz.csv");
  try {
    s.listsamp = makeSampleTable(s.table);
  } catch (const ColumnCountError&) {
    return;
  }
  if (s.listsamp.size() > 300) return;  // keep each run quick
  s.listdistang.build(s.listsamp);
  check(s.listdistang.size() == s.listsamp.size() * (s.listsamp.size() - (s.listsamp.empty() ? 0 : 1)) / 2,
        "pair count");
  s.distmax = computeDistmax(s.table);
  VariogramControls c = initialVariogramControls(s.distmax, medianZ1(s));
  c.pairsPerLag = kMaxPairsPerLag;
  try {
    const VariogramRun run = computeVariogram(s, c);
    const std::vector<LagLine> lines = parseLagFile(lagFileText(run.lags), "pts_varexp.dat");
    check(lines.size() == run.lags.size(), "lag file round trip");
    for (std::size_t k = 0; k < lines.size(); ++k) {
      check(lines[k].count == run.lags[k].count, "lag count round trip");
      check(lines[k].count <= kMaxPairsPerLag, "pair cap");
    }
    varexpReportText(s, c, lines);
    // Every pair counted: at least the first-1000 count, exactly it below the cap.
    VariogramControls every = c;
    every.pairsPerLag = kEveryPair;
    const VariogramRun all = computeVariogram(s, every);
    check(all.lags.size() == run.lags.size(), "every-pair lag count");
    for (std::size_t k = 0; k < all.lags.size(); ++k)
      check(run.lags[k].count == std::min(all.lags[k].count, kMaxPairsPerLag), "every-pair count");
  } catch (const SettingsError&) {
  }
}

inline void modelFileTarget(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    parseFittedModel(text, "semivar_out.dat");
  } catch (const Error&) {
  }
  try {
    const ModelSection m = parseModelSection(text, "semivar_out.dat");
    const std::string edited = editedModelFileText(text, "semivar_out.dat", m);
    const ModelSection again = parseModelSection(edited, "semivar_out.dat");
    check(again.model == m.model && again.nugget == m.nugget, "edit round trip");
  } catch (const Error&) {
  }
}

inline void lagFileTarget(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<LagLine> lines = parseLagFile(text, "pts_varexp.dat");
    lagExtents(lines);
  } catch (const Error&) {
  }
}

}  // namespace tarvolin::fuzz
