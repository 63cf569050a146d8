#pragma once
// Command-line options of the batch tool: "--name VALUE" or "--name=VALUE", and positional
// arguments. Every option a command accepts is declared; others are refused.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/samplefile.h"
#include "estimate/settings.h"
#include "platform/scale.h"

namespace tarvolin::batch {

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;                // name without dashes -> text
  std::map<std::string, std::vector<std::string>> repeated;  // name -> every text given, in order

  std::optional<std::string> get(const std::string& name) const;
  std::vector<std::string> getAll(const std::string& name) const;
  // Sets the slider from the option's text, if given: read by optionNumber, then set by
  // setSliderFromOption.
  void applyToSlider(const std::string& name, Slider& s) const;
};

// The option's text as a number. Throws NumberError for a text that is not one, "nan" included
// ("--lags: 'nan' is not a number").
double optionNumber(const std::string& name, const std::string& text);
// Sets the slider to the option's number by the slider's rules (rounded to its step, clamped
// into its span). A number outside the span is clamped as the window's slider would, with a
// note on standard error saying which value is used. Throws as optionNumber.
void setSliderFromOption(const std::string& name, const std::string& text, Slider& s);

// Notes on standard error while a command runs ("tarvolin-batch map: --range 1e9 is outside the
// slider's span 0.0 to 10.0: 10.0 is used"). runBatch directs them to its error stream.
void note(const std::string& text);

// The one positional argument, the sample file; throws tarvolin::Error showing `usage` when
// there is not exactly one.
const std::string& samplePath(const Args& a, const char* usage);

// The prediction entries as the main window starts them for the sample file, with the options
// --xmin .. --resy, --npts, --radius, --azimuth and --factor applied as typed texts and the
// samples read as the sample options say (loadSamples: their notes printed).
PredictionSettings predictionSettings(const Args& a, const std::string& path);

// The options that say how every command reads its samples: --layer, --field, --field2, --crs,
// --to-crs, --duplicates.
const std::vector<std::string>& sampleOptionNames();
// `names` followed by the sample options.
std::vector<std::string> withSampleOptions(std::vector<std::string> names);
// Those options read. Throws SettingsError for a --duplicates that is none of its words.
SampleOptions sampleOptions(const Args& a);
// Throws SettingsError for --layer, --field or --field2 with a file read as comma-separated text.
void refuseLayerOptions(const Args& a, const std::string& path);
// Reads the sample file as the options say, printing its notes on standard error. Throws
// SettingsError for --layer, --field or --field2 with a file read as comma-separated text.
SampleFile loadSamples(const Args& a, const std::string& path, SampleUse use);

// Parses argv[first..]. Throws tarvolin::Error for an unknown option or a missing value.
// While an OptionsProbe lives on this thread, throws the probe's DeclaredOptions instead.
Args parseArgs(const std::vector<std::string>& argv, const std::vector<std::string>& known);

// The options a command declares, as its parseArgs was given them.
struct DeclaredOptions {
  std::vector<std::string> names;
};
// While one lives, parseArgs throws DeclaredOptions (not a std::exception) without parsing, so
// that running a command tells which options it takes.
class OptionsProbe {
 public:
  OptionsProbe();
  ~OptionsProbe();
  OptionsProbe(const OptionsProbe&) = delete;
  OptionsProbe& operator=(const OptionsProbe&) = delete;
};

}  // namespace tarvolin::batch
