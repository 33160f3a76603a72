// The number rules: the delay box's numeric test and value (isNumeric,
// toNumber), the value-of-text reader (leadingValue) and the general number
// format (generalFormat). Input: one mode byte (bit 0: the text is UTF-16
// code units, else one character a byte), eight bytes of a double, then the
// text.
//
// Properties: isNumeric agrees with the documented grammar and with toNumber;
// an accepted text has the value the C library reads from it, with overflow
// held at the largest finite double; leadingValue is finite and ignores
// blanks, tabs and line feeds anywhere; generalFormat of any double reads back
// as the same double (infinities as the largest finite double).

#include "check.h"
#include "input.h"

#include "text/numbers.h"

#include <QRegularExpression>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

const QRegularExpression &numericGrammar()
{
    static const QRegularExpression grammar(
        u"\\A *[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)? *\\z"_s);
    return grammar;
}

bool sameDouble(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

// The value strtod() reads from an accepted text, infinities held at the
// largest finite double.
double referenceValue(const QString &numeric)
{
    QString trimmed = numeric;
    while (trimmed.startsWith(u' '))
        trimmed.remove(0, 1);
    while (trimmed.endsWith(u' '))
        trimmed.chop(1);
    const QByteArray ascii = trimmed.toLatin1();
    const double value = std::strtod(ascii.constData(), nullptr);
    if (std::isinf(value))
        return value < 0 ? -DBL_MAX : DBL_MAX;
    return value;
}

QString withoutBlanksTabsLineFeeds(const QString &text)
{
    QString stripped;
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n')
            stripped += c;
    }
    return stripped;
}

void checkGeneralFormat(double value)
{
    const QString written = numbers::generalFormat(value);
    const std::optional<double> read = numbers::toNumber(written);
    FUZZ_CHECK(read.has_value());
    if (std::isnan(value)) {
        FUZZ_CHECK(written == u"0"_s);
    } else if (std::isinf(value)) {
        FUZZ_CHECK(*read == (value < 0 ? -DBL_MAX : DBL_MAX));
    } else {
        FUZZ_CHECK(*read == value);
        if (value == std::trunc(value) && std::fabs(value) < 1e15)
            FUZZ_CHECK(!written.contains(u'.') && !written.contains(u'e'));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const bool utf16 = (input.byte() & 1) != 0;
    double bits = 0.0;
    const std::string_view raw = input.bytes(sizeof bits);
    if (!raw.empty())
        std::memcpy(&bits, raw.data(), raw.size());
    const QString text = input.restAsText(utf16);

    const std::optional<double> number = numbers::toNumber(text);
    FUZZ_CHECK(numbers::isNumeric(text) == number.has_value());
    FUZZ_CHECK(number.has_value() == numericGrammar().match(text).hasMatch());
    if (number) {
        FUZZ_CHECK(std::isfinite(*number));
        FUZZ_CHECK(sameDouble(*number, referenceValue(text)));
        checkGeneralFormat(*number);
    }

    const double leading = numbers::leadingValue(text);
    FUZZ_CHECK(std::isfinite(leading));
    const QString stripped = withoutBlanksTabsLineFeeds(text);
    FUZZ_CHECK(sameDouble(leading, numbers::leadingValue(stripped)));
    if (const std::optional<double> whole = numbers::toNumber(stripped))
        FUZZ_CHECK(sameDouble(leading, *whole));
    if (stripped.startsWith(u'&'))
        FUZZ_CHECK(leading >= 0);
    checkGeneralFormat(leading);

    checkGeneralFormat(bits);
    return 0;
}
