#pragma once
// Number texts of the program: the shortest decimal form, the general "{:W.P}" form of the
// semivariogram report, and fixed-point helpers that print not-a-number without a sign.
#include <string>
#include <string_view>

namespace tarvolin {

// A value as a control reports it: a real, or a whole number when it carries no decimals.
struct Number {
  double value = 0.0;
  bool whole = false;  // read without a decimal point: written without one
};

// Shortest text that reads back as the same double: positional with at least one digit after
// the point for magnitudes from 1e-4 up to below 1e16 ("0.0", "12.5"), otherwise exponent
// notation with a signed exponent of at least two digits ("1e-05", "1.5e+16"); "inf", "nan".
std::string shortest(double v);
// The shortest form of a real, or a plain whole number ("35") when the value is whole.
std::string shortest(Number n);

// General format "{:W.P}" of the report: P significant digits; fixed-point with at least one
// decimal when the rounded value is 0 or its exponent lies in [-4, P-1), exponent form without
// trailing zeros otherwise; right-aligned in W characters.
std::string general(double v, int width, int precision);

// "{:W.Df}" with a NaN of either sign printed as "nan" (the C++ default NaN carries a sign bit).
std::string fixed(double v, int decimals, int width = 0);

// Strict number readers for control and file texts: surrounding white space is ignored, the
// whole rest must be a number. Return false when it is not.
bool parseReal(std::string_view text, double& out);
bool parseWhole(std::string_view text, long long& out);

// Same, throwing NumberError naming `what` ("could not convert string to float: 'abc'").
double toReal(std::string_view text, std::string_view what);
long long toWhole(std::string_view text, std::string_view what);

}  // namespace tarvolin
