// The GIS module's one exported function: its table of operations (platform/gis_module.h).
#include "platform/gis/gdal_ops.h"

namespace tarvolin::gis {
namespace {

// Designated initializers have to follow the declaration order of Operations. Version and size let
// the core reject a table of another layout before it calls through it.
const Operations kOperations{
    .version = kOperationsVersion,
    .size = sizeof(Operations),
    .crsIsGeographic = &crsIsGeographic,
    .crsLabel = &crsLabel,
    .sameCrs = &sameCrs,
    .reprojectPoints = &reprojectPoints,
    .usableRasterDrivers = &usableRasterDrivers,
    .usableRasterDriver = &usableRasterDriver,
    .crsWktFromUserText = &crsWktFromUserText,
    .writeRaster = &writeRaster,
    .openRowWriter = &openRowWriter,
    .readRaster = &readRaster,
    .driverWritesBands = &driverWritesBands,
    .writeBandedRaster = &writeBandedRaster,
    .readBandedRaster = &readBandedRaster,
    .vectorLayers = &vectorLayers,
    .readPointLayer = &readPointLayer,
    .readPolygonLayer = &readPolygonLayer,
    .writePointLayer = &writePointLayer,
};

}  // namespace
}  // namespace tarvolin::gis

// C linkage keeps the name unmangled, so dlsym can find it; default visibility exports it even
// where the build hides symbols. The returned table is static, and the caller must not free it.
extern "C" __attribute__((visibility("default"))) const tarvolin::gis::Operations* tarvolin_gis_operations() {
  return &tarvolin::gis::kOperations;
}
