/*
 * Parses a command's arguments against the names it declares, then turns the texts into numbers,
 * slider positions and sample or prediction settings. parseArgs comes first: the other readers
 * work on the Args it returns, where an absent option leaves the default in place. A thread-local
 * flag, set while an OptionsProbe lives, makes parseArgs throw the declared names instead.
 */
#include "batch/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/errors.h"
#include "platform/numfmt.h"
#include "platform/vector.h"

namespace tarvolin::batch {

std::optional<std::string> Args::get(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Args::getAll(const std::string& name) const {
  auto it = repeated.find(name);
  return it == repeated.end() ? std::vector<std::string>{} : it->second;
}

void Args::applyToSlider(const std::string& name, Slider& s) const {
  if (auto text = get(name)) setSliderFromOption(name, *text, s);
}

double optionNumber(const std::string& name, const std::string& text) {
  const double v = toReal(text, "--" + name);
  // Only NaN is refused here; an infinite number passes, so a caller that needs a finite one tests
  // for it, as thresholdsOption does.
  if (std::isnan(v)) throw NumberError(fmt::format("--{}: '{}' is not a number", name, text));
  return v;
}

void setSliderFromOption(const std::string& name, const std::string& text, Slider& s) {
  const double v = optionNumber(name, text);
  s.set(v);
  // Compares the typed number, since the slider's own is already clamped by set. Rounding to a
  // step within the span therefore gives no note.
  if (v >= s.lowest() && v <= s.highest()) return;
  const int d = s.decimals();
  note(fmt::format("--{} {} is outside the slider's span {:.{}f} to {:.{}f}: {} is used", name, text,
                   s.lowest(), d, s.highest(), d, s.text()));
}

const std::string& samplePath(const Args& a, const char* usage) {
  if (a.positional.size() != 1) throw Error(fmt::format("usage: {}", usage));
  return a.positional[0];
}

PredictionSettings predictionSettings(const Args& a, const std::string& path) {
  const SampleFile samples = loadSamples(a, path, SampleUse::Distances);
  PredictionSettings s = initialPredictionSettings(samples.table, path);
  s.sampleOptions = sampleOptions(a);
  // Pairs each option with the text field it fills, unparsed; an option not given keeps the text
  // from initialPredictionSettings. A command that does not declare azimuth or factor can still
  // call this, as get then finds nothing.
  for (auto [name, text] : {std::pair{"xmin", &s.grid.xmin},
                            {"xmax", &s.grid.xmax},
                            {"ymin", &s.grid.ymin},
                            {"ymax", &s.grid.ymax},
                            {"resx", &s.grid.resx},
                            {"resy", &s.grid.resy},
                            {"npts", &s.npts},
                            {"radius", &s.radius},
                            {"azimuth", &s.azimuth},
                            {"factor", &s.factor},
                            {"mask", &s.maskPath},
                            {"mask-layer", &s.maskLayer}})
    if (auto t = a.get(name)) *text = *t;
  if (a.get("mask-layer") && !a.get("mask"))
    throw Error("--mask-layer names the layer of --mask FILE: it needs --mask");
  return s;
}

const std::vector<std::string>& sampleOptionNames() {
  static const std::vector<std::string> names = {"layer", "field", "field2", "crs", "to-crs", "duplicates"};
  return names;
}

std::vector<std::string> withSampleOptions(std::vector<std::string> names) {
  // Skips a name the list already holds, so a command may declare a sample option itself without
  // doubling it.
  for (const std::string& n : sampleOptionNames())
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  return names;
}

SampleOptions sampleOptions(const Args& a) {
  SampleOptions o;
  o.layer = a.get("layer").value_or("");
  o.field = a.get("field").value_or("");
  o.field2 = a.get("field2").value_or("");
  o.crs = a.get("crs").value_or("");
  o.toCrs = a.get("to-crs").value_or("");
  if (const auto d = a.get("duplicates")) o.duplicates = duplicatesFromName(*d);
  return o;
}

void refuseLayerOptions(const Args& a, const std::string& path) {
  // The crs, to-crs and duplicates options are not tested, so they are accepted with either kind
  // of file.
  if (!isVectorFile(path))
    for (const char* name : {"layer", "field", "field2"})
      if (a.get(name))
        throw SettingsError(fmt::format(
            "--{} chooses within a vector layer (.gpkg, .shp, .geojson, .json, .fgb): {} is read as "
            "comma-separated text",
            name, path));
}

SampleFile loadSamples(const Args& a, const std::string& path, SampleUse use) {
  const SampleOptions o = sampleOptions(a);
  refuseLayerOptions(a, path);
  SampleFile f = readSampleFile(path, o, use);
  for (const std::string& n : f.notes) note(n);
  return f;
}

namespace {
thread_local bool probing = false;
}  // namespace

OptionsProbe::OptionsProbe() { probing = true; }
OptionsProbe::~OptionsProbe() { probing = false; }

Args parseArgs(const std::vector<std::string>& argv, const std::vector<std::string>& known) {
  // Comes before any parsing, so a probed command needs no valid arguments; what it does before
  // calling parseArgs still happens.
  if (probing) throw DeclaredOptions{known};
  Args a;
  for (std::size_t k = 0; k < argv.size(); ++k) {
    const std::string& arg = argv[k];
    // A bare "--" and a text such as "-5" are positional.
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::string name = arg.substr(2);
      std::string value;
      // Only the first '=' splits: "--field=a=b" gives the name field and the value "a=b", and
      // "--field=" gives an empty value.
      const std::size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      } else {
        if (k + 1 >= argv.size()) throw Error(fmt::format("option --{} needs a value", name));
        // The next argument is the value whatever it looks like, so "--xmin -5" works, and an
        // option's name there would be swallowed too.
        value = argv[++k];
      }
      if (std::find(known.begin(), known.end(), name) == known.end())
        throw Error(fmt::format("unknown option --{}", name));
      // A repeated option keeps its last text here and all its texts in the repeated map.
      a.options[name] = value;
      a.repeated[name].push_back(value);
    } else {
      a.positional.push_back(arg);
    }
  }
  return a;
}

}  // namespace tarvolin::batch
