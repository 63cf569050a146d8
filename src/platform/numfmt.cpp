/*
 * Turns doubles into text and text into numbers. Both shortest and general get their digits and
 * decimal exponent from scientific, then choose between positional and exponent form by that
 * exponent, while fixed leaves the layout to fmt. In the other direction parseReal and parseWhole
 * trim the text, return false on failure and leave the output untouched; toReal and toWhole turn
 * that false into a NumberError. No state is kept between calls.
 */
#include "platform/numfmt.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/errors.h"

namespace tarvolin {
namespace {

// Decimal digits and exponent of v in scientific form: v = d1.d2d3... x 10^exponent.
struct Scientific {
  bool negative = false;
  std::string digits;  // no leading zeros, at least one digit
  int exponent = 0;
};

// `precision` < 0 asks for the shortest round-trip digits, otherwise precision + 1
// correctly rounded significant digits.
Scientific scientific(double v, int precision) {
  char buf[64];
  std::to_chars_result r =
      precision < 0 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                    : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  Scientific out;
  if (!s.empty() && s.front() == '-') {
    out.negative = true;
    s.remove_prefix(1);
  }
  // The text must hold an 'e' to split at, so callers rule out infinities and NaN first.
  std::size_t e = s.find('e');
  for (char c : s.substr(0, e))
    if (c != '.') out.digits.push_back(c);
  // from_chars accepts a minus sign but not a plus, so the '+' of "1.5e+16" is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), out.exponent);
  return out;
}

std::string exponentText(int exponent) {
  return fmt::format("e{}{:02d}", exponent < 0 ? '-' : '+', std::abs(exponent));
}

// Call only for a non-finite value: whatever is not NaN comes out as an infinity. Testing NaN
// first drops its sign.
std::string nonFinite(double v) {
  if (std::isnan(v)) return "nan";
  return v < 0 ? "-inf" : "inf";
}

std::string_view trim(std::string_view t) {
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
  while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
  return t;
}

// Only `a` is lowered, so `b` must already be in lower case.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

std::string shortest(double v) {
  if (!std::isfinite(v)) return nonFinite(v);
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  Scientific s = scientific(v, -1);
  std::string out = s.negative ? "-" : "";
  const int n = static_cast<int>(s.digits.size());
  if (s.exponent < -4 || s.exponent >= 16) {
    out += s.digits.front();
    if (n > 1) {
      out += '.';
      out.append(s.digits, 1);
    }
    return out + exponentText(s.exponent);
  }
  // The point stands before all the digits: 0.00012 has digits "12" and exponent -4, so three
  // zeros follow "0.".
  if (s.exponent < 0)
    return out + "0." + std::string(static_cast<std::size_t>(-s.exponent - 1), '0') + s.digits;
  // Digits that belong before the point: 1500 has digits "15" and exponent 3, so intDigits is 4,
  // two zeros are appended and the result is "1500.0"; 12.5 has intDigits 2 and is split after
  // "12".
  const int intDigits = s.exponent + 1;
  if (n <= intDigits)
    return out + s.digits + std::string(static_cast<std::size_t>(intDigits - n), '0') + ".0";
  return out + s.digits.substr(0, static_cast<std::size_t>(intDigits)) + "." +
         s.digits.substr(static_cast<std::size_t>(intDigits));
}

// A whole value is written in full at any size, without an exponent; infinities and NaN take the
// path of the reals.
std::string shortest(Number n) {
  if (n.whole && std::isfinite(n.value)) return fmt::format("{:.0f}", n.value);
  return shortest(n.value);
}

std::string general(double v, int width, int precision) {
  if (precision <= 0) precision = 1;
  std::string body;
  if (!std::isfinite(v)) {
    body = nonFinite(v);
  } else {
    // The exponent is taken after rounding to the requested digits, because rounding can raise it:
    // 99.96 at precision 3 becomes 1.00e+02, and exponent 2 selects the exponent form, giving
    // "1e+02".
    Scientific s = scientific(v, precision - 1);
    const bool zero = v == 0.0;
    const int exponent = zero ? 0 : s.exponent;
    if (exponent >= -4 && exponent < precision - 1) {
      // This many decimals keep `precision` significant digits: 12.3456 at precision 4 has
      // exponent 1, so two decimals give "12.35".
      body = fmt::format("{:.{}f}", v, std::max(precision - 1 - exponent, 0));
      if (body.find('.') != std::string::npos) {
        // Trailing zeros go, but one decimal stays: "2.500" becomes "2.5", and "3.000" passes
        // through "3." to "3.0".
        body.erase(body.find_last_not_of('0') + 1);
        if (body.back() == '.') body += '0';
      } else {
        body += ".0";
      }
    } else {
      std::string mantissa = s.digits.substr(0, 1);
      std::string rest = s.digits.substr(1);
      rest.erase(rest.find_last_not_of('0') + 1);  // all zeros: npos + 1 == 0 clears it
      if (!rest.empty()) mantissa += "." + rest;
      body = (s.negative ? "-" : "") + mantissa + exponentText(exponent);
    }
  }
  // The width is a minimum: longer text is not cut.
  return fmt::format("{:>{}}", body, width);
}

std::string fixed(double v, int decimals, int width) {
  // Non-finite values are written by hand: fmt 9 pads them on the wrong side.
  if (!std::isfinite(v)) return fmt::format("{:>{}}", nonFinite(v), width);
  return fmt::format("{:{}.{}f}", v, width, decimals);
}

bool parseReal(std::string_view text, double& out) {
  std::string_view t = trim(text);
  if (t.empty()) return false;
  bool negative = false;
  std::string_view body = t;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return false;
  if (equalsNoCase(body, "inf") || equalsNoCase(body, "infinity")) {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (equalsNoCase(body, "nan")) {
    // The sign is dropped, so "-nan" reads like "nan".
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Only decimal digits, one point and an exponent: from_chars alone would take "infinity"
  // prefixes and hexadecimal forms we do not want.
  const char first = body.front();
  // One sign has already been removed, so a second one, as in "+-5", is refused here.
  if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '.')) return false;
  double value = 0.0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as a decimal reader rounds them.
    std::string copy(body);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

bool parseWhole(std::string_view text, long long& out) {
  std::string_view t = trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return false;
  long long value = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  // A value beyond the range of long long fails like malformed text, and "12.0" fails because
  // reading stops at the point.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  out = value;
  return true;
}

double toReal(std::string_view text, std::string_view what) {
  double v = 0.0;
  if (!parseReal(text, v)) throw NumberError(fmt::format("{}: '{}' is not a number", what, excerpt(text)));
  return v;
}

// An integer too large for long long gets this same message, since parseWhole does not tell the
// two cases apart.
long long toWhole(std::string_view text, std::string_view what) {
  long long v = 0;
  if (!parseWhole(text, v))
    throw NumberError(fmt::format("{}: '{}' is not a whole number", what, excerpt(text)));
  return v;
}

}  // namespace tarvolin
