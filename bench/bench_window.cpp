// The window's file actions and Format Text at full size, measured through the
// window's own buttons and boxes, so the text box updates are counted: a 10 MB
// speech loaded and saved, Format Text on a 1 MB speech, a folder of 10,000
// speech files listed by the load opening.
#include "speech/formatter.h"
#include "ui/messages.h"
#include "ui/textbox.h"
#include "ui/vuderid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Ordinary chat: words of 1 to 12 letters, now and then a gesture tag or a
// comma, lines of a few words to several hundred characters (about one line
// in eight is longer than a chat line), CR LF line breaks.
QString realisticSpeech(qsizetype size)
{
    static constexpr std::array<QStringView, 10> Tags{
        u"<relax>", u"<grin>", u"<sigh>", u"<frown>", u"<wave>",
        u"<bow>",   u"<shrug>", u"<present>", u"<jump>", u"<react>"};
    std::mt19937 random(20240611);
    const auto below = [&random](int n) { return int(random() % unsigned(n)); };

    QString speech;
    speech.reserve(size + 700);
    while (speech.size() < size) {
        const int lineLength = below(8) == 0 ? 255 + below(400) : 5 + below(120);
        const qsizetype lineStart = speech.size();
        while (speech.size() - lineStart < lineLength) {
            if (speech.size() > lineStart)
                speech += u' ';
            if (below(15) == 0) {
                speech += Tags[below(int(Tags.size()))];
                continue;
            }
            const int letters = 1 + below(12);
            for (int i = 0; i < letters; ++i)
                speech += QChar(u'a' + below(26));
            if (below(12) == 0)
                speech += u',';
        }
        speech += u"\r\n";
    }
    return speech;
}

// A shown window whose program folder is a temporary folder; any message it
// shows after opening stops the benchmark.
class Window
{
public:
    Window()
    {
        // What the window says about the world client while opening is not
        // what is measured; it must not open a box, though.
        messages::setHandler([](messages::Kind, const QString &) { return false; });
        m_window = std::make_unique<Vuderid>();
        m_window->setProgramFolder(m_folder.path());
        m_window->show();
        QCoreApplication::processEvents();
        messages::setHandler([this](messages::Kind, const QString &text) {
            m_message = text;
            return true;
        });
    }
    ~Window() { messages::setHandler({}); }

    template <typename W = QWidget> W *child(const QString &name) const
    {
        return m_window->findChild<W *>(name);
    }
    void click(const QString &name) const { child<QPushButton>(name)->click(); }
    QPlainTextEdit *text1() const { return child<QPlainTextEdit>(u"Text1"_s); }
    Vuderid &window() const { return *m_window; }
    QString folder() const { return m_folder.path(); }

    // Stops the benchmark with the message the window showed, if any.
    bool failed(benchmark::State &state)
    {
        if (m_message.isEmpty())
            return false;
        state.SkipWithError(qPrintable(m_message));
        return true;
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<Vuderid> m_window;
    QString m_message;
};

constexpr qsizetype TenMegabytes = 10 * 1024 * 1024;

void writeSpeechFile(const QString &path, const QString &speech)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(speech.toLatin1());
}

// "Load Speech from File" with a 10 MB file selected: read, decode, fill Text1.
void BM_LoadTenMegabytes(benchmark::State &state)
{
    Window w;
    const QString speech = realisticSpeech(TenMegabytes);
    writeSpeechFile(QDir(w.folder()).filePath(u"speech.txt"_s), speech);
    auto *list = w.child<QListWidget>(u"loadlistbox"_s);
    for (auto _ : state) {
        state.PauseTiming();
        textbox::setText(w.text1(), u"before"_s);
        w.click(u"Command11"_s);
        list->setCurrentRow(0);
        state.ResumeTiming();
        w.click(u"Command5"_s);
        QCoreApplication::processEvents();
    }
    if (!w.failed(state) && textbox::text(w.text1()).size() != speech.size())
        state.SkipWithError("the loaded speech differs from the file");
    state.SetBytesProcessed(state.iterations() * speech.size());
}
BENCHMARK(BM_LoadTenMegabytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// "Save Speech to File" with 10 MB in Text1: read the box, encode, write.
void BM_SaveTenMegabytes(benchmark::State &state)
{
    Window w;
    const QString speech = realisticSpeech(TenMegabytes);
    textbox::setText(w.text1(), speech);
    w.child<QLineEdit>(u"savenamebox"_s)->setText(u"speech"_s);
    const QString path = QDir(w.folder()).filePath(u"speech.txt"_s);
    for (auto _ : state) {
        state.PauseTiming();
        w.click(u"Command10"_s);
        state.ResumeTiming();
        w.click(u"Command6"_s);
        QCoreApplication::processEvents();
        if (w.failed(state))
            break;
    }
    if (QFile(path).size() != speech.size() + 2)
        state.SkipWithError("the saved file has the wrong size");
    state.SetBytesProcessed(state.iterations() * speech.size());
}
BENCHMARK(BM_SaveTenMegabytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Format Text on 1 MB of raw speech: tags replaced in Text1, Text2 filled.
void BM_FormatTextOneMegabyte(benchmark::State &state)
{
    Window w;
    const QString speech = realisticSpeech(1024 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        textbox::setText(w.text1(), speech);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        w.window().FormatText();
        QCoreApplication::processEvents();
    }
    if (textbox::text(w.text1()).contains(u"<wave>"_s))
        state.SkipWithError("Format Text left tags in the raw speech");
    state.SetBytesProcessed(state.iterations() * speech.size());
}
BENCHMARK(BM_FormatTextOneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Milliseconds taken by work.
template <typename Work> double msOf(Work &&work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

// Format Text on a 10 MB speech through the window (read Text1, format,
// write Text1 back as one undo step where a tag was replaced, keep Text2)
// beside the formatter alone on the same text, measured in turns. Argument
// 1: the speech has gesture tags, so Text1 is rewritten; 0: it has none.
void BM_FormatTextTenMegabytes(benchmark::State &state)
{
    Window w;
    QString speech = realisticSpeech(TenMegabytes);
    if (state.range(0) == 0)
        speech = speech::ReplaceGestureTags(speech);
    double windowMs = 0;
    double formatterMs = 0;
    for (auto _ : state) {
        textbox::setText(w.text1(), speech);
        QCoreApplication::processEvents();
        const double window = msOf([&] {
            w.click(u"Command1"_s);
            QCoreApplication::processEvents();
        });
        formatterMs += msOf([&] { benchmark::DoNotOptimize(speech::FormatText(speech)); });
        windowMs += window;
        state.SetIterationTime(window / 1000);
    }
    if (textbox::text(w.text1()).contains(u"<wave>"_s))
        state.SkipWithError("Format Text left tags in the raw speech");
    const double n = double(state.iterations());
    state.counters["formatter_ms"] = formatterMs / n;
    state.counters["window_ms"] = windowMs / n;
    state.counters["x_formatter"] = windowMs / formatterMs;
}
BENCHMARK(BM_FormatTextTenMegabytes)
        ->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(2.0);

// "Load " with 10,000 speech files in the program folder: list and fill the box.
void BM_ListTenThousandFiles(benchmark::State &state)
{
    Window w;
    const QDir folder(w.folder());
    for (int i = 0; i < 10000; ++i)
        writeSpeechFile(folder.filePath(u"speech %1.txt"_s.arg(i)), u"hi\r\n"_s);
    auto *list = w.child<QListWidget>(u"loadlistbox"_s);
    for (auto _ : state) {
        w.click(u"Command11"_s);
        QCoreApplication::processEvents();
        state.PauseTiming();
        w.click(u"Command12"_s);
        state.ResumeTiming();
    }
    if (!w.failed(state) && list->count() != 10000)
        state.SkipWithError("not every file was listed");
}
BENCHMARK(BM_ListTenThousandFiles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
