#pragma once
// Colour texts, colour maps and font-size names as plotting tools define them.
#include <QColor>
#include <array>
#include <string>

namespace tarvolin::figure {

inline constexpr QRgb kDefaultColor = 0xff1f77b4;

// A colour text (see figure.h); empty gives the default colour. Throws Error when unknown.
QColor parseColor(const std::string& text);

// A 256-entry colour map. A value maps to entry floor(256 * (v - lo) / (hi - lo)), clamped to
// the ends (hi itself takes the last entry); lo == hi maps everything to the first entry;
// NaN is transparent.
class Colormap {
 public:
  explicit Colormap(const std::string& name);  // throws Error for an unknown name
  const std::string& name() const { return name_; }
  QRgb map(double v, double lo, double hi) const;
  const std::array<QRgb, 256>& table() const { return lut_; }

 private:
  std::string name_;
  std::array<QRgb, 256> lut_{};
};

// The smallest and largest finite value; {0, 1} when there is none.
std::pair<double, double> finiteRange(const double* v, std::size_t n);

// "small" -> 8.33 and the like (relative to a 10-point base), or a number as text.
double fontSizePoints(const std::string& text);

}  // namespace tarvolin::figure
