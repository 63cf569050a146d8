#include <fmt/format.h>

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
#include "platform/errors.h"
#include "platform/numfmt.h"
#include "structure/lagfit.h"
#include "structure/semivariogram.h"

namespace tarvolin::batch {
namespace {

constexpr const char* kUsage =
    "tarvolin-batch fit SAMPLES [OPTIONS] [--model-name NAME] [--nugget X] [--save]";

// The arguments without the --save flag (which takes no value); the values of the other options
// are passed on untouched, even one that reads "--save".
std::vector<std::string> withoutSaveFlag(const std::vector<std::string>& args, bool& save) {
  std::vector<std::string> rest;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--save") {
      save = true;
      continue;
    }
    if (arg.rfind("--save=", 0) == 0) throw Error("option --save takes no value");
    rest.push_back(arg);
    const bool takesValue =
        arg.size() > 2 && arg.compare(0, 2, "--") == 0 && arg.find('=') == std::string::npos;
    if (takesValue && k + 1 < args.size()) rest.push_back(args[++k]);
  }
  return rest;
}

// A name matched as the model box's items are, exactly: a model's kind, or none for "All".
std::optional<ModelKind> modelChoice(const std::string& name) {
  if (name == "All") return std::nullopt;
  for (ModelKind k : {ModelKind::Spherical, ModelKind::Exponential, ModelKind::Gaussian})
    if (name == modelDisplayName(k)) return k;
  throw SettingsError(
      fmt::format("--model-name: '{}' is not a model; choose Spherical, Exponential, Gaussian or All", name));
}

std::optional<double> heldNugget(const Args& a) {
  const auto text = a.get("nugget");
  if (!text) return std::nullopt;
  double v = 0.0;
  if (!parseReal(*text, v) || !std::isfinite(v) || v < 0.0)
    throw SettingsError(fmt::format("--nugget: '{}' is not a number of 0 or more", *text));
  return v;
}

}  // namespace

int runFit(const std::vector<std::string>& args, std::ostream& out) {
  bool save = false;
  const std::vector<std::string> rest = withoutSaveFlag(args, save);
  std::vector<std::string> names = variogramOptions();
  names.insert(names.end(), {"model-name", "nugget"});
  const Args a = parseArgs(rest, names);
  const std::string& path = samplePath(a, kUsage);
  const std::optional<ModelKind> kind = modelChoice(a.get("model-name").value_or("Spherical"));
  FitSettings settings;
  settings.nugget = heldNugget(a);

  Study study;
  VariogramControls c;
  const std::vector<LagLine> lines = runVariogramFromArgs(a, path, study, c);
  settings.distmax = study.distmax;
  const std::vector<FitLag> lags = fitLags(lines);
  const ModelFit fit = kind ? fitModel(lags, *kind, settings) : fitBestModel(lags, settings);
  const std::string model(modelDisplayName(fit.kind));

  if (save) {
    // The model sliders as the window has them after this run, set to the fit.
    ModelSliderSet sliders = modelSlidersFromExtents(study.xmaxvexp, study.ymaxvexp, study.distmax);
    setFitted(sliders, fit);
    const ModelSliders m{model, sliders.nugget.read(), sliders.contribution.read(), sliders.range.read()};
    writeFileReplacing(kModelFileName, modelFileText(experimentalParams(c), m));
  }
  out << fmt::format("Model: {}\nNugget Effect: {}\nContribution: {}\nDistance Range: {}\nWeighted SSE: {}\n",
                     model, shortest(fit.nugget), shortest(fit.contribution), shortest(fit.range),
                     shortest(fit.wsse));
  return 0;
}

}  // namespace tarvolin::batch
