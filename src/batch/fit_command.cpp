/*
 * Fits a semivariogram model to the samples' lags, prints it and, when asked, saves it as slider
 * settings in the model file. The options are checked before the variogram is computed, so a bad
 * one stops the run early. runVariogramFromArgs then fills the study and the controls that the
 * later steps share: the distance limit of the fit, the anisotropy fit and the extents of the
 * sliders. A single best family and a chosen sum of structures both end up as one NestedFit, so
 * saving and printing treat them alike.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "batch/commands.h"
#include "batch/options.h"
#include "batch/variogram_run.h"
#include "data/study.h"
#include "model/fit.h"
#include "model/modelfile.h"
#include "model/modelsliders.h"
#include "model/nestedfit.h"
#include "platform/errors.h"
#include "platform/numfmt.h"
#include "structure/anisotropy.h"
#include "structure/lagfit.h"
#include "structure/semivariogram.h"
#include "structure/transform.h"

namespace tarvolin::batch {
namespace {

constexpr const char* kUsage =
    "tarvolin-batch fit SAMPLES [OPTIONS] [--model-name NAME] [--nugget X] [--smoothness X] [--anisotropy] "
    "[--save]";

// The arguments without the --save and --anisotropy flags (which take no value); the values of
// the other options are passed on untouched, even one that reads "--save".
std::vector<std::string> withoutFlags(const std::vector<std::string>& args, bool& save, bool& anisotropy) {
  std::vector<std::string> rest;
  for (std::size_t k = 0; k < args.size(); ++k) {
    // Setting a flag twice is harmless. Neither flag may reach parseArgs, because runFit does not
    // list them among the option names.
    const std::string& arg = args[k];
    if (arg == "--save" || arg == "--anisotropy") {
      (arg == "--save" ? save : anisotropy) = true;
      continue;
    }
    if (arg.rfind("--save=", 0) == 0) throw Error("option --save takes no value");
    if (arg.rfind("--anisotropy=", 0) == 0) throw Error("option --anisotropy takes no value");
    rest.push_back(arg);
    // An option without "=" claims the next argument as its value, whatever that is: in "--nugget
    // --save" both go to `rest` and `save` stays false. With "--nugget=2" the next argument is
    // looked at on its own, and so it is after a bare "--".
    const bool takesValue =
        arg.size() > 2 && arg.compare(0, 2, "--") == 0 && arg.find('=') == std::string::npos;
    if (takesValue && k + 1 < args.size()) rest.push_back(args[++k]);
  }
  return rest;
}

// A name matched as the model box's items are, exactly: one family or families joined by "+",
// or none for "All".
std::optional<std::vector<ModelKind>> modelChoice(const std::string& name) {
  // No value here makes runFit call fitBestModel instead of fitNestedModel.
  if (name == "All") return std::nullopt;
  if (auto kinds = modelKindsFromName(name)) return kinds;
  throw SettingsError(fmt::format(
      "--model-name: '{}' is not a model; choose Spherical, Exponential, Gaussian, Circular, Pentaspherical, "
      "Matern, up to three of them joined by '+' (Exponential+Spherical), or All",
      name));
}

// Reads the smoothness to hold fixed. It is refused for "All" as well, since no family has been
// chosen then.
std::optional<double> heldSmoothness(const Args& a, const std::optional<std::vector<ModelKind>>& kinds) {
  const auto text = a.get("smoothness");
  if (!text) return std::nullopt;
  if (!kinds || std::find(kinds->begin(), kinds->end(), ModelKind::Matern) == kinds->end())
    throw SettingsError("--smoothness: the model has no Matern structure to hold it for");
  double v = 0.0;
  // The range test is negated as a whole so that NaN, which fails both comparisons, is rejected
  // too.
  if (!parseReal(*text, v) || !(v >= kMinSmoothness && v <= kMaxSmoothness))
    throw SettingsError(fmt::format("--smoothness: '{}' is not a number from {} to {}", *text,
                                    shortest(kMinSmoothness), shortest(kMaxSmoothness)));
  return v;
}

// The Smoothness slider's value for a kappa: one decimal, an exact half up.
Number smoothnessSlider(double kappa) { return Number{std::floor(kappa * 10.0 + 0.5) / 10.0, false}; }

// The model sliders as the window has them after this run, set to the fitted model: each
// structure's contribution and range sliders built as the first one's.
ModelSliders fittedSliders(const Study& study, const VariogramModel& m) {
  const ModelSliderSet built = modelSlidersFromExtents(study.xmaxvexp, study.ymaxvexp, study.distmax);
  ModelSliders out;
  for (std::size_t k = 0; k < m.structures.size(); ++k) {
    const Structure& st = m.structures[k];
    // A fresh copy for each structure, so that setting one to its fit does not alter the sliders
    // the next one starts from.
    ModelSliderSet sliders = built;
    setFitted(sliders, ModelFit{st.kind, m.nugget, st.contribution, st.range, 0.0});
    const std::string name(modelDisplayName(st.kind));
    std::optional<Number> smoothness;
    // A smoothness of 1.25 gives floor(12.5 + 0.5) / 10 = 1.3. Other families leave the value
    // unset.
    if (st.kind == ModelKind::Matern) smoothness = smoothnessSlider(st.smoothness);
    if (k == 0) {
      // The model has one nugget for all its structures, so it is stored with the first only; the
      // further ones carry just contribution, range and smoothness.
      out.model = name;
      out.nugget = sliders.nugget.read();
      out.contribution = sliders.contribution.read();
      out.range = sliders.range.read();
      out.smoothness = smoothness;
    } else {
      out.further.push_back(
          StructureSliders{name, sliders.contribution.read(), sliders.range.read(), smoothness});
    }
  }
  return out;
}

// Reads the nugget to hold fixed; zero is a valid choice, distinct from leaving the option out.
std::optional<double> heldNugget(const Args& a) {
  const auto text = a.get("nugget");
  if (!text) return std::nullopt;
  double v = 0.0;
  // The isfinite test is what stops NaN, as NaN < 0 is false.
  if (!parseReal(*text, v) || !std::isfinite(v) || v < 0.0)
    throw SettingsError(fmt::format("--nugget: '{}' is not a number of 0 or more", *text));
  return v;
}

}  // namespace

int runFit(const std::vector<std::string>& args, std::ostream& out) {
  bool save = false, anisotropy = false;
  const std::vector<std::string> rest = withoutFlags(args, save, anisotropy);
  std::vector<std::string> names = variogramOptions();
  names.insert(names.end(), {"model-name", "nugget", "smoothness"});
  const Args a = parseArgs(rest, names);
  const std::string& path = samplePath(a, kUsage);
  const std::optional<std::vector<ModelKind>> kinds = modelChoice(a.get("model-name").value_or("Spherical"));
  NestedFitSettings nested;
  nested.smoothness = heldSmoothness(a, kinds);
  // A reference into `nested`, so the nugget and distance limit set through it reach both
  // fitBestModel and fitNestedModel.
  FitSettings& settings = nested.base;
  settings.nugget = heldNugget(a);

  Study study;
  VariogramControls c;
  const std::vector<LagLine> lines = runVariogramFromArgs(a, path, study, c);
  // Known only once the variogram run has filled `study`, and needed before either fit below.
  settings.distmax = study.distmax;
  const std::vector<FitLag> lags = fitLags(lines);
  NestedFit fit;
  if (!kinds) {
    const ModelFit best = fitBestModel(lags, settings);
    // The winning family is wrapped as a model of one structure, with its error carried along.
    fit = NestedFit{VariogramModel{best.nugget, {Structure{best.kind, best.contribution, best.range, 0.5}}},
                    best.wsse};
  } else {
    fit = fitNestedModel(lags, *kinds, nested);
  }
  std::optional<AnisotropyFit> aniso;
  if (anisotropy) aniso = fitAnisotropy(study, c, variogramColumn(c), fit.model);

  // With an anisotropy fit, the saved sliders follow that fit's model, while the lines printed
  // below describe `fit.model`. Saving comes first, so an exception thrown here leaves no result
  // lines on `out`.
  if (save)
    writeFileReplacing(kModelFileName, modelFileText(experimentalParams(c),
                                                     fittedSliders(study, aniso ? aniso->model : fit.model)));
  out << fmt::format("Model: {}\nNugget Effect: {}\n", fit.model.name(), shortest(fit.model.nugget));
  // The contribution and range lines repeat for each structure in the model's order, with a
  // smoothness line only after a Matern one.
  for (const Structure& st : fit.model.structures) {
    out << fmt::format("Contribution: {}\nDistance Range: {}\n", shortest(st.contribution),
                       shortest(st.range));
    if (st.kind == ModelKind::Matern) out << fmt::format("Smoothness: {}\n", shortest(st.smoothness));
  }
  out << fmt::format("Weighted SSE: {}\n", shortest(fit.wsse));
  if (aniso)
    out << fmt::format("Azimuth: {}\nFactor: {}\n", shortest(aniso->azimuth), shortest(aniso->factor));
  return 0;
}

}  // namespace tarvolin::batch
