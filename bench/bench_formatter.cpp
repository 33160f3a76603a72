// Format Text over speeches from 1 KB to 10 MB. Sizes count characters, which
// is also the size of the speech as a file; bytes processed are reported in
// the same unit.

#include "speech/formatter.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>

namespace {

// A speech like a user's, only longer: words of 1 to 12 letters, a gesture tag
// now and then, lines of a few words to a few hundred characters (one in five
// over the chat line limit), CR LF line ends. The same size always gives the
// same text.
QString makeSpeech(qsizetype size)
{
    std::mt19937 random(1234567);
    std::uniform_int_distribution<int> wordLength(1, 12);
    std::uniform_int_distribution<int> letter(0, 25);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> shortLine(10, 200);
    std::uniform_int_distribution<int> longLine(255, 1200);
    std::uniform_int_distribution<int> gesture(0, int(speech::GestureTable.size()) - 1);

    QString text;
    text.reserve(size + 1300);
    while (text.size() < size) {
        const qsizetype lineEnd = text.size() +
                                  (percent(random) < 20 ? longLine(random) : shortLine(random));
        while (text.size() < lineEnd) {
            if (percent(random) < 3) {
                text += speech::GestureTable[std::size_t(gesture(random))].tag;
            } else {
                const int n = wordLength(random);
                for (int i = 0; i < n; ++i)
                    text += QChar(u'a' + letter(random));
            }
            text += QChar(u' ');
        }
        text.chop(1);
        text += QStringLiteral("\r\n");
    }
    text.truncate(size);
    return text;
}

const QString &speechOfSize(qsizetype size)
{
    static std::map<qsizetype, QString> speeches;
    auto it = speeches.find(size);
    if (it == speeches.end())
        it = speeches.emplace(size, makeSpeech(size)).first;
    return it->second;
}

void finish(benchmark::State &state, qsizetype size)
{
    state.SetBytesProcessed(state.iterations() * size);
    state.SetComplexityN(size);
}

void BM_FormatByLength(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    const QString replaced = speech::ReplaceGestureTags(speechOfSize(size));
    for (auto _ : state) {
        QString formatted = speech::FormatByLength(replaced, speech::ChatLineLength);
        benchmark::DoNotOptimize(formatted.data());
    }
    finish(state, size);
}

// The same amount of text made of words too long for a chat line (links of
// 300 to 700 characters, a few a line), which are cut into pieces: beside
// BM_FormatByLength of the same size, it shows the cutting costs no more.
void BM_FormatByLengthLongWords(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    std::mt19937 random(7654321);
    std::uniform_int_distribution<int> wordLength(300, 700);
    std::uniform_int_distribution<int> wordsALine(1, 4);
    QString text;
    text.reserve(size + 3000);
    while (text.size() < size) {
        for (int words = wordsALine(random); words > 0; --words) {
            text += QString(wordLength(random), QChar(u'a' + int(text.size() % 26)));
            text += QChar(u' ');
        }
        text.chop(1);
        text += QStringLiteral("\r\n");
    }
    text.truncate(size);
    for (auto _ : state) {
        QString formatted = speech::FormatByLength(text, speech::ChatLineLength);
        benchmark::DoNotOptimize(formatted.data());
    }
    finish(state, size);
}

void BM_ReplaceGestureTags(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    const QString &raw = speechOfSize(size);
    for (auto _ : state) {
        QString replaced = speech::ReplaceGestureTags(raw);
        benchmark::DoNotOptimize(replaced.data());
    }
    finish(state, size);
}

void BM_FormatText(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    const QString &raw = speechOfSize(size);
    for (auto _ : state) {
        speech::Formatted result = speech::FormatText(raw);
        benchmark::DoNotOptimize(result.formatted.data());
    }
    finish(state, size);
}

constexpr int64_t Smallest = 1 << 10;
constexpr int64_t Largest = 10 << 20;

} // namespace

BENCHMARK(BM_FormatByLength)
    ->RangeMultiplier(8)
    ->Range(Smallest, Largest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_FormatByLengthLongWords)->Arg(Largest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceGestureTags)
    ->RangeMultiplier(8)
    ->Range(Smallest, Largest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_FormatText)
    ->RangeMultiplier(8)
    ->Range(Smallest, Largest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
