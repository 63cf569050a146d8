#pragma once
// How the program reads a sample file that is a vector layer: the "Sample layer" dialog's
// layer, fields and reprojection, asked after the file is chosen.
#include <optional>
#include <string>

#include "data/samplefile.h"

namespace tarvolin::app {

// The options to read `path` with. A vector file (isVectorFile) always shows the dialog, so
// that "Reproject to..." stays reachable for a file of one layer and one field; a table needs no
// dialog and keeps only the options that are not a layer's (its system, the duplicates). Nothing
// when the user cancelled. Throws FileError when the file cannot be opened as a vector file.
std::optional<SampleOptions> askSampleOptions(const std::string& path, const SampleOptions& current);

// `options` as they apply to `path`: without the layer's choices when `path` is a table.
SampleOptions optionsFor(const std::string& path, SampleOptions options);

}  // namespace tarvolin::app
