#pragma once
// Inside the GIS module (its raster.cpp, vector.cpp, crs.cpp): GDAL registered once with PROJ kept
// off the network, and GDAL's messages collected on the calling thread instead of printed.
// Only the module's own sources include this file.
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_srs_api.h>

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

namespace tarvolin::gdal_detail {

// Every driver registered once; PROJ never goes to the network, whatever its environment says.
inline void initGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALAllRegister();
    OSRSetPROJEnableNetwork(FALSE);
  });
}

// GDAL's messages on this thread while it lives, instead of GDAL's printing them.
class GdalMessages {
 public:
  GdalMessages() { CPLPushErrorHandlerEx(&GdalMessages::collect, this); }
  ~GdalMessages() { CPLPopErrorHandler(); }
  GdalMessages(const GdalMessages&) = delete;
  GdalMessages& operator=(const GdalMessages&) = delete;

  std::vector<std::string> warnings, failures;

  // The failures joined, or `fallback` when GDAL gave none.
  std::string reason(const char* fallback) const {
    if (failures.empty()) return fallback;
    std::string out;
    for (const std::string& f : failures) out += (out.empty() ? "" : "; ") + f;
    return out;
  }

 private:
  static void CPL_STDCALL collect(CPLErr level, CPLErrorNum, const char* message) {
    auto* self = static_cast<GdalMessages*>(CPLGetErrorHandlerUserData());
    std::string m = message ? message : "";
    while (!m.empty() && std::isspace(static_cast<unsigned char>(m.back()))) m.pop_back();
    if (level == CE_Warning)
      self->warnings.push_back(std::move(m));
    else if (level == CE_Failure || level == CE_Fatal)
      self->failures.push_back(std::move(m));
  }
};

}  // namespace tarvolin::gdal_detail
