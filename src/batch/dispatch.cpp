/*
 * Turns a batch command line into one call of a command function and turns the outcome into an
 * exit status and messages. runBatch and runOperation both go through runCommand, which answers
 * help and version requests itself, looks other names up in the table of commands() and reports
 * exceptions as one message on the error stream. While a command runs, a scoped NotesTo object
 * points thread-local state at that stream, so that note() can be called from code that is handed
 * no stream. The same table serves commandOptions, which learns a command's options by calling it
 * under a probe and catching what it throws.
 */
#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <map>
#include <sstream>

#include "batch/commands.h"
#include "batch/options.h"
#include "batch/output.h"
#include "platform/errors.h"

namespace tarvolin::batch {
namespace {

#ifndef TARVOLIN_VERSION
#error "TARVOLIN_VERSION is set by the build from the project's version"
#endif

// Everything between the raw string's delimiters is printed as it stands, line breaks and
// indentation included, so a remark typed inside would reach the user. The text must not contain a
// closing parenthesis followed directly by a double quote, which would end the literal. It is
// streamed with << and not passed through fmt, so braces need no doubling. Nothing ties it to the
// table of commands() or to commandFlags: a new command or flag has to be described here by hand.
constexpr const char* kHelp = R"(Usage: tarvolin-batch COMMAND ARGUMENTS [OPTIONS]
  or:  tarvolin-batch --help | --version

Runs Tarvolin's operations from scripts. Files are written to the working directory under the
names the program uses; texts are printed on standard output exactly as the program shows them.
Option values are texts as a user would type or set them in the main window; an omitted option
takes the main window's initial value for the samples.

Commands:
  stats SAMPLES
      The sample statistics text of z1.
  variogram SAMPLES [--type TEXT] [--cutoff TEXT] [--lags N] [--increment X]
            [--tolerance X] [--angle X] [--angle-tolerance X] [--bandwidth X]
            [--pairs-per-lag all|N] [--transform none|log|nscore]
            [--trend none|linear|quadratic] [--drift RASTER ...]
      Runs the experimental semivariogram, writes pts_varexp.dat and prints the report.
      --transform: the semivariogram of z1 as it is (none, the default), of its natural
      logarithm (log; every value must be above 0) or of its normal scores (nscore); not
      with an indicator type. map and fit take it too; fit --save records it in the model file.
      --trend linear (drift functions 1, x, y) or quadratic (1, x, y, x^2, xy, y^2), and
      --drift RASTER (repeatable; band 1 of any raster GDAL reads, the value of the cell
      containing each sample): the semivariogram of the ordinary-least-squares residuals of z1
      (of its transform under --transform) on those drift functions, for the Traditional type.
      A sample outside a drift raster or on its no-data is refused. map and fit take them too;
      fit --save records the trend in the model file (the drift raster is given again to krige).
      --pairs-per-lag: the pairs each lag counts: all (the default) counts every pair, and
      the values do not depend on the order of the samples in the file; a whole number N
      counts at most the first N pairs in file order (1000 gives the results of the traditional rule).
  map SAMPLES --range X [the variogram options]
      Runs the semivariogram as variogram does, rebuilds the model sliders from its extents,
      sets the Range slider to X and prints the 51 x 51 semivariogram map, north row first,
      one row per line, "None" for a blank cell. Its cells count pairs as --pairs-per-lag says.
  fit SAMPLES [the variogram options] [--model-name NAME] [--nugget X] [--smoothness X]
      [--anisotropy] [--save]
      Runs the semivariogram as variogram does and fits the model NAME (Spherical, the
      default, Exponential, Gaussian, Circular, Pentaspherical, Matern, up to three of them
      joined by + for a nested model such as Exponential+Spherical, or All for the best of
      the first three) by weighted least squares (weights: pairs / distance squared), the
      nugget held at X when given, a Matern smoothness held at --smoothness (else fitted in
      0.1 to 5). Each structure's range is no shorter than the one before it. Prints the
      model, nugget effect, each structure's contribution, distance range (and smoothness),
      and the weighted sum of squares. --anisotropy also estimates the geometric anisotropy
      from directional semivariograms (every 22.5 degrees, tolerance 11.25) and prints its
      Azimuth and Factor; the saved model then has the range across the long axis.
      --save also writes semivar_out.dat as Semivar Save does with the model sliders set to
      the fit.
  idw SAMPLES [--xmin T] [--xmax T] [--ymin T] [--ymax T] [--resx T] [--resy T]
      [--npts K] [--radius R] [--export DRIVER ...] [--mask FILE [--mask-layer NAME]]
      Inverse-distance weighting on the prediction grid; writes grid_idw.grx (grid_nears.grx
      when K is 1) and prints its name, size and count of cells without an estimate.
  krige SAMPLES [--model FILE] [--xmin X --xmax X --ymin Y --ymax Y --resx X --resy Y]
        [--azimuth A] [--factor F] [--export DRIVER ...] [--neighbours K]
        [--rows FIRST:LAST] [--band-rows N] [--transform T] [--trend T] [--drift RASTER ...]
        [--mean M] [--exceed C ...] [--quantile Q ...] [--mask FILE [--mask-layer NAME]]
      Ordinary kriging of the grid with the saved model (default semivar_out.dat) and every
      sample; writes grid_ok_std.grx (kriging variances) and grid_ok_est.grx (estimates).
      The kriging follows the model file: a model fitted on log values or normal scores
      kriges them and gives the estimates back in z1's units (the variances stay those of
      the transformed values; --transform, when given, must name the file's transform); a
      model of an indicator type kriges the 0/1 indicator at its cutoff and gives the
      probability. --mean M: simple kriging with the known mean M (of the log values under
      log; under nscore the kriging is always simple with mean 0). --exceed C (repeatable)
      also writes grid_ok_prob_C.grx, the probability that z1 exceeds C; --quantile Q (0 < Q
      < 1, repeatable) grid_ok_q_Q.grx, the quantile of order Q (not for indicator models).
      A model fitted on the residuals of a trend (its file's "Trend" line) kriges with that trend:
      universal kriging with drift functions 1, x, y (linear) or also x^2, xy, y^2 (quadratic);
      --trend, when given, must name the file's trend (none without the line). --drift RASTER
      (repeatable) kriges with an external drift: band 1 of a raster GDAL reads, the value of
      the cell containing each sample and node; a sample outside the raster or on its no-data
      is refused, a node there gets no estimate (-99.9999); a raster in another coordinate
      system than the samples' is refused. Neither with --mean nor with a normal score model.
      --neighbours K krigs each node from its K nearest samples (with a trend or a drift, K
      must be larger than the number of drift functions, the constant included). --rows (with
      --export) krigs only grid rows FIRST to LAST (from the north, from 0) and writes just
      their exports, named grid_ok_est.rowsFIRST-LAST.EXT, and no grid file. The grid is
      kriged and its files written a band of rows at a time, so that memory holds the samples
      and one band: --band-rows N rows per band (global kriging rounds N up to whole blocks of
      its solver), by default as many as about 64 MB hold; the files are the same for any N.
  validate SAMPLES VALIDATION [--model FILE] [--azimuth A] [--factor F] [--csv FILE]
           [--points FILE] [--neighbours K] [--transform T] [--trend T] [--drift RASTER ...]
           [--mean M]
      Kriging at the validation points from the samples; prints the error statistics, the
      listing and the correlation. Without a model, only the first ten lines are printed.
  crossvalidate SAMPLES [--model FILE] [--azimuth A] [--factor F] [--csv FILE] [--points FILE]
                [--neighbours K] [--transform T] [--trend T] [--drift RASTER ...] [--mean M]
      Leave-one-out kriging of every sample; prints the same figures. With --neighbours K (also
      for validate) each point is kriged from its K nearest samples. Both follow the model
      file and take --transform, --trend, --drift and --mean as krige does (a validation point
      outside a drift raster or on its no-data is refused); an indicator model's figures
      compare each point's indicator (0 or 1) with its predicted probability.

  simulate SAMPLES --realisations N [--model FILE] [--xmin X --xmax X --ymin Y --ymax Y
           --resx X --resy Y] [--azimuth A] [--factor F] [--neighbours K] [--first I]
           [--seed S] [--exceed C ...] [--export DRIVER ...] [--mask FILE [--mask-layer NAME]]
      Sequential Gaussian simulation of z1 on the kriging grid's nodes with the saved model,
      which must be fitted on normal scores (fit --transform nscore --save): each realisation
      honours the samples and follows the model; nodes are simulated along a random path (the
      coarse nodes first) by simple kriging of the normal scores from the K nearest samples and
      simulated nodes (--neighbours, default 32) and a normal draw, and back-transformed. Writes
      grid_sim_mean.grx and grid_sim_var.grx (the mean and the variance, divisor N, over the N
      realisations), and for each --exceed C grid_sim_prob_C.grx (the fraction of realisations
      above C). --export DRIVER also writes the realisations as the bands of one raster,
      grid_sim.EXT, band k described "realisation K" (drivers that write one band per file are
      refused). Realisation I draws its numbers from the seed S (--seed, a whole number from 0
      to 4294967295, default 1) and I alone, so --first I (with --realisations N and --export)
      writes exactly realisations I to I+N-1 of a longer run, as grid_sim.rI-J.EXT and nothing
      else: parts of a run can be computed apart and joined by simsummary.
  simsummary RASTER ... [--exceed C ...]
      Writes simulate's summary grid files from rasters of realisation bands: the files that
      simulate --export writes (several parts of one run, in any order), or a virtual raster of
      them. Bands described "realisation N" are taken in the order of N, which must run without
      a gap; the files are then byte for byte those of one whole run.
  study SAMPLES STUDY [--validation FILE] [the options of any command above]
      Writes the study file STUDY (JSON): the sample file (relative to STUDY's folder when it
      lies below it, else absolute), the validation file, the options as given, and the text
      of the model file (--model FILE, else semivar_out.dat of the working directory, if any),
      for the program's "Open Study..." or for run.
  run STUDY OPERATION... [--samples FILE] [--validation FILE] [OPTIONS]
      Replays a study: writes semivar_out.dat from the study's model text (unless --model
      names a model file), then runs each OPERATION (stats, variogram, map, fit, idw, krige,
      validate, crossvalidate, simulate) in order on the study's files with the study's
      options that the operation takes, printing what each prints, one after another, and
      writing the files each writes: exactly what the separate commands print and write.
      Options after the operations replace the study's (a repeatable one's every value); a
      failing operation stops the run. A damaged study, or one of a newer format, is refused
      before anything is written.

Samples (every command):
  SAMPLES and VALIDATION are comma-separated tables (x, y, z1 and optionally z2), or point
  layers read through GDAL when their names end in .gpkg, .shp, .geojson, .json or .fgb.
  --layer NAME
      The layer of a file with several layers.
  --field NAME, --field2 NAME
      The layer's numeric fields taken as z1 and z2; without --field, its only numeric field;
      without --field2, z2 is z1. Null fields are blank cells.
  --crs TEXT
      The samples' coordinate reference system, as GDAL reads it without files or network:
      EPSG:28992, a WKT or a PROJ text. A layer's own system is used without it; given, it
      overrides the layer's (with a note). The grid exports and the point layers carry it.
      Samples in longitude and latitude (a geographic system, every coordinate in degree
      ranges) are refused for every command but stats.
  --to-crs TEXT
      Reprojects the samples (and the validation points and the mask) into that system before
      any computation; the results carry it. A table needs --crs for it.
  --duplicates keep|mean|first|refuse
      Samples that share a place are reported on standard error; keep (the default) keeps them
      all, mean keeps one sample at the first one's place with the mean of their values, first
      keeps the first in file order, refuse stops.

Grid exports (idw, krige, simulate):
  --export DRIVER
      Also writes each grid file as a raster file for GIS programs through the GDAL driver of
      that short name (GTiff, AAIGrid, ...; repeat the option for several), beside it under
      its name with the driver's extension (grid_ok_est.tif, grid_idw.asc, ...): the values
      as computed (inverse distance 32-bit, kriging 64-bit reals), -99.9999 as the no-data
      value, each pixel centred on the point where its value was estimated. GDAL's warnings
      are printed on standard error.
      The files carry the samples' coordinate reference system (--crs, the layer's, or
      --to-crs); without one they have none.

Masks (idw, krige, simulate):
  --mask FILE [--mask-layer NAME]
      Estimates only the grid's nodes inside the polygons of that layer (the cell centres for
      idw, the kriging nodes for krige); the others hold -99.9999 in the grid files and no data
      in the exports. A mask in another coordinate system is reprojected to the samples'.

Prediction tables (validate, crossvalidate):
  --csv FILE
      Also writes one line per point to FILE: sample,x,y,z,predicted,error,variance (the
      sample's number as the listing shows it, error = z - predicted, the kriging variance).
  --points FILE
      Also writes the same table as a point layer, GeoPackage (.gpkg) or GeoJSON (.geojson,
      .json), in the samples' coordinate reference system.
)";

using Command = int (*)(const std::vector<std::string>&, std::ostream& out, std::ostream& err);

// A command that prints no warnings.
template <int (*run)(const std::vector<std::string>&, std::ostream&)>
int withoutWarnings(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  // The third parameter has no name because these commands take no error stream. Their notes still
  // reach it, since note() writes to the stream that runCommand installed. The wrapped function is
  // a template argument, so each instantiation is a plain function whose address fits the Command
  // type.
  return run(args, out);
}

// The table is a function-local static, built at the first call and kept to the end of the
// program, so the reference and the iterators into it stay valid. Lookup is by exact name: "Fit"
// does not find "fit".
const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"stats", &withoutWarnings<runStats>},
      {"variogram", &withoutWarnings<runVariogram>},
      {"map", &withoutWarnings<runMap>},
      {"fit", &withoutWarnings<runFit>},
      {"idw", &runIdw},
      {"krige", &runKrige},
      {"validate", &withoutWarnings<runValidate>},
      {"crossvalidate", &withoutWarnings<runCrossvalidate>},
      {"simulate", &runSimulate},
      {"simsummary", &withoutWarnings<runSimsummary>},
      {"study", &withoutWarnings<runStudy>},
      {"run", &runReplay},
  };
  return table;
}

// Where notes go while a command runs, and the command's name for their prefix.
thread_local std::ostream* noteStream = nullptr;
// Both variables are per thread: a note sent from a thread that never made a NotesTo finds a null
// stream there and is dropped. This name is read only while the stream is set.
thread_local std::string noteCommand;

// Installs the notes stream and command name for one scope and puts the former pair back at its
// end, also when an exception leaves the scope. Scopes must end in the reverse order of their
// start, which local variables guarantee.
class NotesTo {
 public:
  // The initialisers save the current pair before the body replaces it. With nested runs, say
  // "fit" started while "run" is active, the inner object saves "run" and the outer command's
  // later notes carry its own name again.
  NotesTo(std::ostream& err, const std::string& command) : stream_(noteStream), command_(noteCommand) {
    // Just the address is kept, so the stream has to outlive this object. The name, in contrast,
    // is copied.
    noteStream = &err;
    noteCommand = command;
  }
  ~NotesTo() {
    // For the outermost object this puts back the null pointer, after which note() is silent
    // again.
    noteStream = stream_;
    noteCommand = command_;
  }
  // Copying is ruled out because each copy would restore the saved pair in its own destructor,
  // possibly while another command's notes are still being directed.
  NotesTo(const NotesTo&) = delete;
  NotesTo& operator=(const NotesTo&) = delete;

 private:
  std::ostream* stream_;
  std::string command_;
};

// Returns a status for what it handles, and turns exceptions derived from std::exception into a
// message and status 1; others pass through. The checks are in a fixed order: the empty test comes
// first because the lines after it read argv[0].
int runCommand(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  // No arguments at all counts as a usage error: the same text goes to the error stream with
  // status 1, whereas a request for help prints on the output with status 0.
  if (argv.empty() || argv[0] == "--help" || argv[0] == "-h" || argv[0] == "help") {
    (argv.empty() ? err : out) << kHelp;
    return argv.empty() ? 1 : 0;
  }
  if (argv[0] == "--version") {
    // The three pieces are joined by the compiler as adjacent literals, so TARVOLIN_VERSION has to
    // be defined as a quoted string and not as bare digits.
    out << "tarvolin " TARVOLIN_VERSION "\n";
    return 0;
  }
  // The name is checked before the other arguments are looked at, so an unknown command followed
  // by --help is still reported as unknown.
  auto it = commands().find(argv[0]);
  if (it == commands().end()) {
    err << fmt::format("tarvolin-batch: unknown command '{}' (see --help)\n", excerpt(argv[0]));
    return 1;
  }
  // The command receives its arguments without its own name: {"fit", "a.csv", "--save"} passes on
  // {"a.csv", "--save"}. Starting at begin() + 1 is valid because argv is not empty here.
  const std::vector<std::string> rest(argv.begin() + 1, argv.end());
  // A --help in any position wins, even where it stands as the value of another option, and the
  // command is then not started. The short -h is recognised only as the first word; here it is
  // left to the command.
  for (const std::string& a : rest)
    if (a == "--help") {
      out << kHelp;
      return 0;
    }
  // Declared before the try block so that the notes stream stays installed through the handler
  // too. The former one comes back as the function returns.
  const NotesTo notes(err, argv[0]);
  try {
    return it->second(rest, out, err);
  } catch (const std::exception& e) {
    // The text is copied because what() gives a constant string and the loop below removes
    // characters. Only leading line breaks go, so that "\nNo samples" follows the prefix on the
    // same line; those further in stay.
    std::string what = e.what();
    while (!what.empty() && what.front() == '\n') what.erase(0, 1);
    err << fmt::format("tarvolin-batch {}: {}\n", argv[0], what);
    return 1;
  }
}

}  // namespace

// Gives other sources access to runCommand, which is local to this one. Unlike runBatch it neither
// flushes nor tests the output, so a caller that starts several operations on one stream leaves
// that check to the end of the whole run.
int runOperation(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  return runCommand(argv, out, err);
}

// Names are given without their leading dashes. commandOptions appends this list to the declared
// options, so a flag missing here is missing there as well. An unknown command gives an empty
// list, the same as one without flags.
std::vector<std::string> commandFlags(const std::string& command) {
  if (command == "fit") return {"anisotropy", "save"};
  return {};
}

// Finds the options by running the command with no arguments while an OptionsProbe exists, and
// reading the names from the DeclaredOptions exception. If the command returns normally instead,
// only the flags are listed; another type of exception goes on to the caller.
std::vector<std::string> commandOptions(const std::string& command) {
  const auto it = commands().find(command);
  if (it == commands().end()) return {};
  std::vector<std::string> names;
  // Takes whatever the command prints before it throws, so that asking for its options shows
  // nothing to the user.
  std::ostringstream sink;
  try {
    const OptionsProbe probe;
    // Calls the table entry directly and not through runCommand, whose handler and notes stream
    // are not wanted here. The probe is destroyed as the exception leaves the block, before the
    // names are copied.
    it->second({}, sink, sink);
  } catch (const DeclaredOptions& declared) {
    names = declared.names;
  }
  for (const std::string& f : commandFlags(command)) names.push_back(f);
  return names;
}

// Adds the prefix and the line end itself: the text "2 samples share a place" under krige becomes
// "tarvolin-batch krige: 2 samples share a place". Without an active command it does nothing.
void note(const std::string& text) {
  if (noteStream) *noteStream << fmt::format("tarvolin-batch {}: {}\n", noteCommand, text);
}

int runBatch(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  const int status = runCommand(argv, out, err);
  // Buffered text may meet a full disk only when it is flushed, so the test of the stream has to
  // come after this. An earlier write failure is still seen, because the stream's error state
  // stays set.
  out.flush();
  if (out) return status;
  // The cast gives null when the output writes through another kind of buffer, such as a string
  // stream in a test. The message then ends without a reason, as it does when the recorded error
  // is 0.
  const auto* fd = dynamic_cast<const DescriptorOutput*>(out.rdbuf());
  err << fmt::format("tarvolin-batch{}{}: standard output could not be written{}{}\n",
                     argv.empty() ? "" : " ", argv.empty() ? "" : argv[0], fd && fd->error() ? ": " : "",
                     fd && fd->error() ? std::strerror(fd->error()) : "");
  // Replaces the command's own status: a command that returned 0 still fails if its output was
  // lost. If it had failed already, its message and this one both appear.
  return 1;
}

}  // namespace tarvolin::batch
