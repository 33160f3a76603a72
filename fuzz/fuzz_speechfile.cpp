// Reading speech files: decodeSpeech on any bytes, and loadSpeechFile on a
// real file holding them. The input is the file's contents.
//
// Properties: the text equals a plain reference reader; it is empty only for
// no bytes and otherwise ends in CR LF; it holds no lone CR or LF; with line
// ends left out it is the file's characters in order; saving it and loading
// it again gives it back with one more (empty) line, as every save appends a
// line break.

#include "check.h"

#include "files/filenames.h"
#include "files/speechfiles.h"
#include "text/ansi.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString LineBreak = u"\r\n"_s;

// A line ends at CR LF, a lone CR or a lone LF; an unended last line counts.
QString referenceDecode(const QString &characters)
{
    QString text;
    bool lineOpen = false;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QChar c = characters[i];
        if (c == u'\r' || c == u'\n') {
            text += LineBreak;
            if (c == u'\r' && i + 1 < characters.size() && characters[i + 1] == u'\n')
                ++i;
            lineOpen = false;
        } else {
            text += c;
            lineOpen = true;
        }
    }
    if (lineOpen)
        text += LineBreak;
    return text;
}

QString withoutLineEnds(QString text)
{
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

bool everyLineEndIsPaired(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))
            return false;
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            return false;
    }
    return true;
}

QString scratchFile()
{
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    return folder.filePath(u"speech.txt"_s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString characters = ansi::toUnicode(bytes);
    const QString text = speechfiles::decodeSpeech(bytes);

    FUZZ_CHECK(text == referenceDecode(characters));
    FUZZ_CHECK(text.isEmpty() == bytes.isEmpty());
    if (!bytes.isEmpty())
        FUZZ_CHECK(text.endsWith(LineBreak));
    FUZZ_CHECK(everyLineEndIsPaired(text));
    FUZZ_CHECK(withoutLineEnds(text) == withoutLineEnds(characters));

    // The same bytes as a file name come back as they were.
    FUZZ_CHECK(speechfiles::filenames::toBytes(speechfiles::filenames::fromBytes(bytes)) == bytes);

    const speechfiles::EncodedSpeech saved = speechfiles::encodeSpeech(text);
    FUZZ_CHECK(saved.unconvertible == 0);
    FUZZ_CHECK(speechfiles::decodeSpeech(saved.bytes) == text + LineBreak);

    const QString path = scratchFile();
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(bytes) == bytes.size());
    }
    const speechfiles::LoadedSpeech loaded = speechfiles::loadSpeechFile(path);
    // Refused only over the limits, and then with no text.
    qsizetype longest = 0;
    for (const QStringView line : QStringView(text).split(LineBreak))
        longest = std::max(longest, line.size());
    const bool withinLimits = text.count(LineBreak) <= speechfiles::MaxLoadLines &&
                              longest <= speechfiles::MaxLineLength;
    FUZZ_CHECK(loaded.error.isEmpty() == withinLimits);
    FUZZ_CHECK(loaded.text == (withinLimits ? text : QString()));
    return 0;
}
