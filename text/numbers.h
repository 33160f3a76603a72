#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The number rules of the window and the client link.
namespace numbers {

// Whether the delay box accepts text as a number. Accepted: "5", " -2.5 ",
// ".5", "5.", "1e2", "1E-3". Refused: "", "abc", ".", "+", "1.2.3".
//
// Precisely: any number of U+0020 blanks, an optional '+' or '-', a mantissa
// of digits holding at least one digit and at most one '.', optionally 'e' or
// 'E' with its own optional sign and at least one digit, and trailing U+0020
// blanks. '.' is the only decimal separator in every locale; there are no
// thousands marks or currency signs.
bool isNumeric(QStringView text);

// The value of a text that isNumeric() accepts. A value too large for a double
// becomes the largest finite double of its sign; it is never infinite or NaN.
// Returns nullopt when the text is not numeric.
std::optional<double> toNumber(QStringView text);

// Reads the number a text starts with, the way the client's status is read:
// leadingValue(u"6 busy") is 6, leadingValue(u" 0 6") is 6 (every blank, tab
// and line feed is dropped before reading, wherever it stands), "&H1F" is 31,
// "&O17" is 15, and "busy", "" or "-" give 0. Reading takes a sign, digits, a
// fraction after '.' and an exponent, and stops at the first character that
// does not fit; the result is always finite.
//
// Exponents may use 'd' or 'D' as well as 'e' or 'E'; an exponent letter with
// no digit after it is not part of the number ("7e" is 7). Hexadecimal and
// octal digits accumulate into an unsigned 64-bit value that saturates at its
// maximum, so they never become negative. "&" followed by any other letter,
// and a sign in front of "&", give 0.
double leadingValue(QStringView text);

// Writes a number the way the client's status is stored: 6 as "6", -3 as "-3",
// 0.5 as "0.5", so that a status compares equal to "6" whatever its spelling.
//
// Integral values under 10^15 in magnitude print all their digits, and -0
// prints as "0". Everything else prints as the shortest text that parses back
// to the same double, choosing fixed or exponent notation by length ("0.0001"
// gives "1e-04", 10^15 gives "1e+15"). Infinity prints as the largest finite
// double with its sign, NaN as "0".
QString generalFormat(double value);

} // namespace numbers
