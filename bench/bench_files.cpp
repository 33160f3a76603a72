// Speech file speeds: a 10 MB speech saved (encode and write) and loaded (read,
// decode and split into lines), and a folder of 10,000 files listed.
#include "files/speechfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype SpeechSize = 10 * 1024 * 1024;

// Lines of ordinary chat with gesture characters, commas, quotes and accents.
QString largeSpeech(const QString &lineEnd = u"\r\n"_s)
{
    const QString line =
        u"Hello everyone \u00b5, welcome to \"the caf\u00e9\" \u00b0 see you soon"_s + lineEnd;
    QString speech;
    speech.reserve(SpeechSize + line.size());
    while (speech.size() < SpeechSize)
        speech += line;
    return speech;
}

void BM_SaveSpeech(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString speech = largeSpeech();
    const QString path = speechfiles::speechFilePath(dir.path(), u"speech"_s);
    for (auto _ : state) {
        const speechfiles::EncodedSpeech encoded = speechfiles::encodeSpeech(speech);
        const QString error = speechfiles::saveSpeechFile(path, encoded.bytes);
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
    state.SetBytesProcessed(state.iterations() * speech.size());
}
BENCHMARK(BM_SaveSpeech)->Unit(benchmark::kMillisecond);

// Argument 0: a file as this program saves it, CR LF line ends; 1: a file from
// an editor that ends lines with a lone LF, which every line has to be rebuilt.
void BM_LoadSpeech(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = speechfiles::speechFilePath(dir.path(), u"speech"_s);
    const QString speech = largeSpeech(state.range(0) == 0 ? u"\r\n"_s : u"\n"_s);
    speechfiles::saveSpeechFile(path, speechfiles::encodeSpeech(speech).bytes);
    for (auto _ : state) {
        const speechfiles::LoadedSpeech loaded = speechfiles::loadSpeechFile(path);
        if (!loaded.error.isEmpty())
            state.SkipWithError(qPrintable(loaded.error));
        benchmark::DoNotOptimize(loaded.text.constData());
    }
    state.SetBytesProcessed(state.iterations() * SpeechSize);
}
BENCHMARK(BM_LoadSpeech)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ListSpeechFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    // 10,000 entries: speech files in mixed case, other files, a few folders.
    for (int i = 0; i < 10000; ++i) {
        if (i % 100 == 0) {
            QDir(dir.path()).mkdir(u"folder %1.txt"_s.arg(i));
            continue;
        }
        static const QStringList suffixes{u".txt"_s, u".TXT"_s, u".txt.bak"_s, u".doc"_s};
        QFile file(dir.filePath(u"speech %1%2"_s.arg(i).arg(suffixes[i % suffixes.size()])));
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot create the folder of files");
            return;
        }
    }
    for (auto _ : state) {
        const speechfiles::SpeechList list = speechfiles::listSpeechFiles(dir.path());
        if (!list.error.isEmpty())
            state.SkipWithError(qPrintable(list.error));
        benchmark::DoNotOptimize(list.names.size());
    }
}
BENCHMARK(BM_ListSpeechFiles)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
