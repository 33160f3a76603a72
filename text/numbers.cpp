#include "text/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

// Both readers accept '.' as the only decimal separator, whatever the locale,
// so a delay typed on one machine means the same on every other.

namespace numbers {

namespace {

constexpr double Largest = std::numeric_limits<double>::max();

inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A decimal number in plain ASCII, as collected by the readers below: an
// optional '-', a mantissa with at least one digit and at most one '.', and
// optionally 'e', an optional sign and at least one digit.
//
// Returns its value; a magnitude beyond the range of double becomes the
// largest finite double of its sign, one too small becomes zero.
double decimalValue(const std::string &number)
{
    const char *first = number.data();
    const char *last = first + number.size();
    const bool negative = first != last && *first == '-';
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc()) {
        if (std::isinf(value))
            return negative ? -Largest : Largest;
        return value;
    }
    if (error != std::errc::result_out_of_range)
        return 0.0;

    // Out of range: tell overflow from underflow by the decimal exponent of
    // the first significant digit. Saturating sums keep this safe for
    // exponents of any length.
    const char *p = first + (negative ? 1 : 0);
    bool seenPoint = false;
    bool seenSignificant = false;
    long long integerDigits = 0;
    long long leadingFractionZeros = 0;
    for (; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            seenPoint = true;
            continue;
        }
        if (*p != '0' && !seenSignificant)
            seenSignificant = true;
        if (!seenPoint && seenSignificant)
            ++integerDigits;
        else if (seenPoint && !seenSignificant)
            ++leadingFractionZeros;
    }
    if (!seenSignificant)
        return negative ? -0.0 : 0.0;
    // The first significant digit stands for 10^(position - 1).
    const long long position = integerDigits > 0 ? integerDigits : -leadingFractionZeros;

    long long exponent = 0;
    if (p != last) {
        ++p; // 'e'
        bool negativeExponent = false;
        if (p != last && (*p == '+' || *p == '-'))
            negativeExponent = *p++ == '-';
        constexpr long long Cap = 1'000'000'000'000LL;
        for (; p != last; ++p) {
            exponent = exponent * 10 + (*p - '0');
            if (exponent > Cap) {
                exponent = Cap;
                break;
            }
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (position + exponent > 0)
        return negative ? -Largest : Largest;
    return negative ? -0.0 : 0.0;
}

// Appends c, which the caller has checked is ASCII.
inline void put(std::string &out, char16_t c) { out.push_back(char(c)); }

} // namespace

std::optional<double> toNumber(QStringView text)
{
    const auto *p = reinterpret_cast<const char16_t *>(text.utf16());
    qsizetype i = 0;
    qsizetype n = text.size();
    while (i < n && p[i] == u' ')
        ++i;
    while (n > i && p[n - 1] == u' ')
        --n;

    std::string number;
    number.reserve(std::size_t(n - i));
    if (i < n && (p[i] == u'+' || p[i] == u'-')) {
        if (p[i] == u'-')
            number.push_back('-');
        ++i;
    }
    qsizetype digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (isDigit(c)) {
            ++digits;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
        put(number, c);
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (p[i] == u'e' || p[i] == u'E')) {
        number.push_back('e');
        ++i;
        if (i < n && (p[i] == u'+' || p[i] == u'-'))
            put(number, p[i++]);
        qsizetype exponentDigits = 0;
        for (; i < n && isDigit(p[i]); ++i, ++exponentDigits)
            put(number, p[i]);
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    return decimalValue(number);
}

bool isNumeric(QStringView text) { return toNumber(text).has_value(); }

double leadingValue(QStringView text)
{
    const auto *p = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = 0;

    // The reader sees the text as if every blank, tab and line feed had been
    // removed from it beforehand.
    auto skip = [&] {
        while (i < n && (p[i] == u' ' || p[i] == u'\t' || p[i] == u'\n'))
            ++i;
    };
    auto peek = [&]() -> char16_t {
        skip();
        return i < n ? p[i] : u'\0';
    };

    if (peek() == u'&') {
        ++i;
        const char16_t kind = peek();
        unsigned base = 0;
        if (kind == u'h' || kind == u'H')
            base = 16;
        else if (kind == u'o' || kind == u'O')
            base = 8;
        else
            return 0.0;
        ++i;
        // Read as an unsigned 64-bit number, held at its largest value once it
        // would overflow; no wrap into negative values.
        constexpr quint64 Max = std::numeric_limits<quint64>::max();
        quint64 value = 0;
        for (;;) {
            const char16_t c = peek();
            unsigned digit = 0;
            if (c >= u'0' && c <= u'9')
                digit = unsigned(c - u'0');
            else if (base == 16 && c >= u'a' && c <= u'f')
                digit = unsigned(c - u'a' + 10);
            else if (base == 16 && c >= u'A' && c <= u'F')
                digit = unsigned(c - u'A' + 10);
            else
                break;
            if (digit >= base)
                break;
            if (value > (Max - digit) / base)
                value = Max;
            else
                value = value * base + digit;
            ++i;
        }
        return double(value);
    }

    std::string number;
    const char16_t sign = peek();
    if (sign == u'+' || sign == u'-') {
        if (sign == u'-')
            number.push_back('-');
        ++i;
    }
    qsizetype digits = 0;
    while (isDigit(peek())) {
        put(number, p[i++]);
        ++digits;
    }
    if (peek() == u'.') {
        ++i;
        number.push_back('.');
        while (isDigit(peek())) {
            put(number, p[i++]);
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    const char16_t e = peek();
    if (e == u'e' || e == u'E' || e == u'd' || e == u'D') {
        const std::size_t mantissaLength = number.size();
        ++i;
        number.push_back('e');
        const char16_t exponentSign = peek();
        if (exponentSign == u'+' || exponentSign == u'-') {
            put(number, exponentSign);
            ++i;
        }
        qsizetype exponentDigits = 0;
        while (isDigit(peek())) {
            put(number, p[i++]);
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            number.resize(mantissaLength);
    }
    return decimalValue(number);
}

QString generalFormat(double value)
{
    if (!std::isfinite(value))
        value = std::isnan(value) ? 0.0 : (value < 0 ? -Largest : Largest);
    // Whole numbers below 10^15 are written out in full digits; beyond that,
    // and for every fraction, the shortest text that reads back as the same
    // double, in fixed or exponent form ("1e+300"), whichever is shorter.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        const long long whole = static_cast<long long>(value); // -0.0 becomes 0
        return QString::number(whole);
    }
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return QString::number(value, 'g', 17);
    return QString::fromLatin1(buffer, end - buffer);
}

} // namespace numbers
