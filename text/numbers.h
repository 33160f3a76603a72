#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The number rules of the window and the client link.
namespace numbers {

// The delay box's numeric test: optional blanks, an optional sign, digits with
// at most one decimal point (".5" and "5." included), an optional exponent
// ("1e2", "1E-3"), optional blanks. The empty text, letters, a lone "." and a
// lone sign are not numbers.
//
// The grammar, exactly: blanks (U+0020 only), then [+-]? then digits with at
// most one '.' and at least one digit, then optionally [eE] [+-]? digits, then
// blanks. The decimal separator is '.' whatever the locale; thousands marks
// and currency signs are not accepted.
bool isNumeric(QStringView text);

// The value of a text that isNumeric() accepts. A value too large for a double
// becomes the largest finite double of its sign; it is never infinite or NaN.
// Returns nullopt when the text is not numeric.
std::optional<double> toNumber(QStringView text);

// The value of the leading number of any text, as a value-of-text function
// reads it: blanks, tabs and line feeds are removed from the whole text first;
// then an optional sign, digits, an optional "." with digits and an optional
// exponent are read up to the first character that cannot continue the
// number. "&H" and "&O" introduce hexadecimal and octal numbers. A text with
// no leading number has the value 0. The result is always finite.
//
// The exponent may also be written with 'd' or 'D'; an exponent letter that
// no digit follows ends the number before it ("7e" is 7). Hexadecimal and
// octal digits are read as an unsigned 64-bit number that stays at its largest
// value on overflow; they never turn negative. "&" followed by anything else
// has the value 0, and so does a sign before "&".
double leadingValue(QStringView text);

// A number in the general number format: a whole number without a decimal
// point ("6", "-3"), other numbers in their shortest decimal form ("0.5").
//
// Whole numbers below 10^15 in magnitude are written in full digits, -0 as
// "0". Any other value is written as the shortest text that reads back as the
// same double, in fixed or exponent form, whichever is shorter ("0.0001" is
// "1e-04", 10^15 is "1e+15"). Infinities are written as the largest finite
// double of their sign and NaN as "0".
QString generalFormat(double value);

} // namespace numbers
