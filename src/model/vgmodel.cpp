/*
 * Turns family names into model kinds and back, adds up a model's sill, and supplies the numbers a
 * Matern structure needs. Those numbers come from a root search on the Matern correlation, and
 * each thread keeps its recent results, so repeated evaluations with the same kappa skip the
 * search. The shape function then evaluates the same correlation with the stored norm. A whole
 * model's name is split at plus signs and each part looked up by exact spelling, so the parser
 * reads back what name() writes.
 */
#include "model/vgmodel.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tarvolin {
namespace {

// Texts of different lengths compare unequal because both ends are passed to std::equal. The casts
// matter: std::tolower is undefined for a negative char, which a non-ASCII byte can be.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// 2^(1-k)/Gamma(k) t^k K_k(t), decreasing from 1 at t = 0 to 0.
double maternCorrelation(double t, double kappa, double norm) {
  if (t <= 0.0) return 1.0;
  if (t > 700.0) return 0.0;  // K_k(t) < e^-t underflows
  // Near t = 0, K_k(t) may overflow where t^k underflows: the correlation is 1 there.
  const double r = norm * std::pow(t, kappa) * std::cyl_bessel_k(kappa, t);
  return std::isfinite(r) ? std::min(r, 1.0) : 1.0;
}

MaternConstants computeMatern(double kappa) {
  MaternConstants c;
  c.norm = std::pow(2.0, 1.0 - kappa) / std::tgamma(kappa);
  // The root of correlation(t) = 0.05: bracketed by doubling, then regula falsi with the
  // Illinois modification (the correlation falls monotonically), bisection as the fallback.
  const auto g = [&](double t) { return maternCorrelation(t, kappa, c.norm) - 0.05; };
  double lo = 0.0, hi = 1.0;
  // For kappa 0.5 the correlation is e^-t: 0.37 at 1 and 0.14 at 2 are above 0.05, 0.018 at 4 is
  // below, so the search starts from [2, 4] and ends near 2.996.
  while (g(hi) > 0.0) {
    lo = hi;
    hi *= 2.0;
  }
  double glo = g(lo), ghi = g(hi);
  int side = 0;
  for (int k = 0; k < 200 && hi - lo > 1e-15 * hi; ++k) {
    double m = (lo * ghi - hi * glo) / (ghi - glo);
    if (!(m > lo && m < hi)) m = 0.5 * (lo + hi);
    const double gm = g(m);
    if (gm == 0.0) {
      lo = hi = m;
      break;
    }
    if (gm > 0.0) {
      lo = m;
      glo = gm;
      // When the same end moves twice running, the value kept for the other end is halved. This
      // pulls the next secant point towards that stale end, which could otherwise stay put and
      // slow the search.
      if (side == 1) ghi /= 2.0;
      side = 1;
    } else {
      hi = m;
      ghi = gm;
      if (side == -1) glo /= 2.0;
      side = -1;
    }
  }
  c.root = 0.5 * (lo + hi);
  return c;
}

}  // namespace

MaternConstants maternConstants(double kappa) {
  // The last few kappas asked on this thread (a model has at most three Matern structures).
  struct Entry {
    // NaN equals nothing, itself included, so a slot not yet filled can never match a lookup.
    double kappa = std::nan("");
    MaternConstants constants;
  };
  thread_local Entry cache[4];
  thread_local std::size_t next = 0;
  for (const Entry& e : cache)
    if (e.kappa == kappa) return e.constants;
  Entry& e = cache[next];
  next = (next + 1) % 4;
  e.constants = computeMatern(kappa);
  // The key is written after its constants, so a slot never pairs a new kappa with old numbers.
  e.kappa = kappa;
  return e.constants;
}

double maternShapeAt(double t, double kappa, const MaternConstants& c) {
  return 1.0 - maternCorrelation(t, kappa, c.norm);
}

std::optional<ModelKind> modelKindFromName(std::string_view name) {
  for (ModelKind k : kModelKinds)
    if (sameIgnoringCase(name, modelDisplayName(k))) return k;
  return std::nullopt;
}

std::optional<ModelKind> modelKindFromExactName(std::string_view name) {
  for (ModelKind k : kModelKinds)
    if (name == modelDisplayName(k)) return k;
  return std::nullopt;
}

std::string_view modelDisplayName(ModelKind kind) {
  switch (kind) {
    case ModelKind::Spherical:
      return "Spherical";
    case ModelKind::Exponential:
      return "Exponential";
    case ModelKind::Gaussian:
      return "Gaussian";
    case ModelKind::Circular:
      return "Circular";
    case ModelKind::Pentaspherical:
      return "Pentaspherical";
    case ModelKind::Matern:
      return "Matern";
  }
  return "";
}

double VariogramModel::sill() const {
  double s = nugget;
  for (const Structure& st : structures) s += st.contribution;
  return s;
}

std::string VariogramModel::name() const {
  std::string out;
  for (const Structure& s : structures) {
    if (!out.empty()) out += '+';
    out += modelDisplayName(s.kind);
  }
  return out;
}

std::optional<std::vector<ModelKind>> modelKindsFromName(std::string_view name) {
  std::vector<ModelKind> kinds;
  std::size_t pos = 0;
  while (true) {
    const std::size_t plus = name.find('+', pos);
    const std::string_view part = name.substr(pos, plus == std::string_view::npos ? name.npos : plus - pos);
    const std::optional<ModelKind> k = modelKindFromExactName(part);
    // An empty part matches no family, so "", "Spherical+" and "+Matern" are all rejected. In
    // "Spherical+Matern" the plus is at 9 and the next part starts at 10.
    if (!k) return std::nullopt;
    kinds.push_back(*k);
    if (plus == std::string_view::npos) break;
    pos = plus + 1;
  }
  if (kinds.size() > static_cast<std::size_t>(kMaxStructures)) return std::nullopt;
  return kinds;
}

}  // namespace tarvolin
