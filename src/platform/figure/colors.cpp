/*
 * Turns style texts into colours and font sizes, and data values into pixels. A Colormap fills its
 * 256-entry table once, in its constructor, by sampling piecewise linear channels or formulas at i
 * / 255; after that, map() only scales a value and picks an entry. finiteRange gives the limits a
 * caller can pass to map() so that NaN and infinite data do not distort the scale. Unknown colour,
 * map and size texts end in an Error.
 */
#include "platform/figure/colors.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace tarvolin::figure {
namespace {

struct Stop {
  double x, v;
};
using Channel = std::vector<Stop>;

double interpolate(const Channel& c, double x) {
  for (std::size_t i = 1; i < c.size(); ++i)
    if (x <= c[i].x) return c[i - 1].v + (x - c[i - 1].x) / (c[i].x - c[i - 1].x) * (c[i].v - c[i - 1].v);
  return c.back().v;
}

// Channel intensities 0..1 become bytes by truncation, as plotting tools do.
QRgb fromUnit(double r, double g, double b) {
  auto byte = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0); };
  return qRgb(byte(r), byte(g), byte(b));
}

std::array<QRgb, 256> segmented(const Channel& r, const Channel& g, const Channel& b) {
  std::array<QRgb, 256> lut{};
  for (int i = 0; i < 256; ++i) {
    const double x = i / 255.0;
    lut[static_cast<std::size_t>(i)] = fromUnit(interpolate(r, x), interpolate(g, x), interpolate(b, x));
  }
  return lut;
}

std::array<QRgb, 256> jet() {
  return segmented({{0, 0}, {0.35, 0}, {0.66, 1}, {0.89, 1}, {1, 0.5}},
                   {{0, 0}, {0.125, 0}, {0.375, 1}, {0.64, 1}, {0.91, 0}, {1, 0}},
                   {{0, 0.5}, {0.11, 1}, {0.34, 1}, {0.65, 0}, {1, 0}});
}

std::array<QRgb, 256> blues() {
  static const double colours[9][3] = {{0.96862745098039216, 0.98431372549019602, 1.0},
                                       {0.87058823529411766, 0.92156862745098034, 0.96862745098039216},
                                       {0.77647058823529413, 0.85882352941176465, 0.93725490196078431},
                                       {0.61960784313725492, 0.792156862745098, 0.88235294117647056},
                                       {0.41960784313725491, 0.68235294117647061, 0.83921568627450982},
                                       {0.25882352941176473, 0.5725490196078431, 0.77647058823529413},
                                       {0.12941176470588237, 0.44313725490196076, 0.70980392156862748},
                                       {0.03137254901960784, 0.31764705882352939, 0.61176470588235299},
                                       {0.03137254901960784, 0.18823529411764706, 0.41960784313725491}};
  Channel ch[3];
  // The nine colours become stops at 0, 1/8, ... 1, one channel per column, so the first and last
  // rows are exactly the ends of the map.
  for (int i = 0; i < 9; ++i)
    for (int k = 0; k < 3; ++k) ch[k].push_back({i / 8.0, colours[i][k]});
  return segmented(ch[0], ch[1], ch[2]);
}

std::array<QRgb, 256> rainbow() {
  std::array<QRgb, 256> lut{};
  for (int i = 0; i < 256; ++i) {
    const double x = i / 255.0;
    lut[static_cast<std::size_t>(i)] =
        fromUnit(std::abs(2 * x - 0.5), std::sin(x * std::numbers::pi), std::cos(x * std::numbers::pi / 2));
  }
  return lut;
}

}  // namespace

QColor parseColor(const std::string& text) {
  if (text.empty()) return QColor::fromRgb(kDefaultColor);
  static const std::pair<char, QRgb> letters[] = {
      {'r', qRgb(255, 0, 0)},   {'g', qRgb(0, 128, 0)},   {'b', qRgb(0, 0, 255)}, {'c', qRgb(0, 191, 191)},
      {'m', qRgb(191, 0, 191)}, {'y', qRgb(191, 191, 0)}, {'k', qRgb(0, 0, 0)},   {'w', qRgb(255, 255, 255)}};
  // Single letters are tried before the names and have their own shades: "g" is (0, 128, 0) and
  // "c" is (0, 191, 191), not the full-intensity colours.
  for (const auto& [letter, rgb] : letters)
    if (text.size() == 1 && text[0] == letter) return QColor::fromRgb(rgb);
  const QString name = QString::fromStdString(text);
  // "#rrggbb" and the SVG/CSS names; Qt would also take "#rgb" and "transparent".
  if (QColor::isValidColorName(name)) return QColor::fromString(name);
  throw Error("unknown colour '" + text + "'");
}

// Names are matched with their case, so "blues" is unknown. A throw here means no Colormap exists,
// so map() always has a filled table.
Colormap::Colormap(const std::string& name) : name_(name) {
  if (name == "jet")
    lut_ = jet();
  else if (name == "Blues")
    lut_ = blues();
  else if (name == "rainbow")
    lut_ = rainbow();
  else
    throw Error("unknown colour map '" + name + "' (known: rainbow, Blues, jet)");
}

QRgb Colormap::map(double v, double lo, double hi) const {
  if (std::isnan(v)) return qRgba(0, 0, 0, 0);
  if (!(hi > lo)) return lut_[0];
  const double t = (v - lo) / (hi - lo) * 256.0;
  // Written as a negation so that a NaN quotient also lands here, before the cast to an index.
  // With the test below, infinities go to the end entries and the index stays within 0 to 254. For
  // limits 0 and 10, the value 5 gives t = 128 and entry 128.
  if (!(t > 0)) return lut_[0];
  if (t >= 255) return lut_[255];
  return lut_[static_cast<std::size_t>(t)];
}

std::pair<double, double> finiteRange(const double* v, std::size_t n) {
  double lo = 0, hi = 0;
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) continue;
    // The flag makes the first finite value set both ends; without it the initial zeros would
    // count as data.
    if (!any || v[i] < lo) lo = v[i];
    if (!any || v[i] > hi) hi = v[i];
    any = true;
  }
  return any ? std::pair{lo, hi} : std::pair{0.0, 1.0};
}

double fontSizePoints(const std::string& text) {
  static const std::pair<const char*, double> names[] = {
      {"xx-small", 0.579}, {"x-small", 0.694}, {"small", 0.833},   {"medium", 1.0},
      {"large", 1.2},      {"x-large", 1.44},  {"xx-large", 1.728}};
  for (const auto& [n, f] : names)
    if (text == n) return 10.0 * f;
  try {
    std::size_t used = 0;
    const double v = std::stod(text, &used);
    // std::stod stops at the first character it cannot use, so the length test is what rejects
    // "12pt". Its own exceptions are swallowed below so that every bad text gives the same Error.
    // "large" never gets here: it is 10 * 1.2 = 12 points.
    if (used == text.size() && v > 0 && std::isfinite(v)) return v;
  } catch (const std::exception&) {
  }
  throw Error("unknown font size '" + text + "'");
}

}  // namespace tarvolin::figure
