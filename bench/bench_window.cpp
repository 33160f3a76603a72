// The window's file actions and Format Text at full size, measured through the
// window's own buttons and boxes, so the text box updates are counted: a 10 MB
// speech loaded and saved, Format Text on a 1 MB speech, the worst files a
// load accepts, a folder of 10,000 speech files listed by the load opening.
#include "goals.h"

#include "files/speechfiles.h"
#include "speech/formatter.h"
#include "ui/messages.h"
#include "ui/textbox.h"
#include "ui/vuderid.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRadioButton>
#include <QStyleHints>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Ordinary chat: words of 1 to 12 letters, now and then a gesture tag or a
// comma, lines of a few words to several hundred characters (about one line
// in eight is longer than a chat line), CR LF line breaks.
QString realisticSpeech(qsizetype size)
{
    static constexpr std::array<QStringView, 10> Tags{u"<relax>", u"<grin>",    u"<sigh>",
                                                      u"<frown>", u"<wave>",    u"<bow>",
                                                      u"<shrug>", u"<present>", u"<jump>",
                                                      u"<react>"};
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

// A shown window whose program folder is a temporary folder; an error or a
// warning it shows after opening stops the benchmark.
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
        // Questions ("Replace", "Save Anyway") are answered yes; an error
        // or a warning ends the benchmark.
        messages::setHandler([this](messages::Kind kind, const QString &text) {
            if (kind != messages::Kind::Question)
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

// Milliseconds from the start of work to the first time the window sees its
// events again: a posted call runs at the first processing of events inside
// work (a speak run's, after its first line), or, when work returns without
// processing any (a speech of one line), at the processing right after it.
// then() runs at that moment, inside work when it is still under way. -1
// when the timer never ran.
template <typename Work, typename Then>
double msToEvents(QObject *context, Work &&work, Then &&then)
{
    double took = -1;
    QElapsedTimer clock;
    // A call posted to an object owned here, so it can never run after this
    // returns; posted events come first when events are processed.
    QObject guard(context);
    QMetaObject::invokeMethod(
        &guard,
        [&] {
            took = double(clock.nsecsElapsed()) / 1e6;
            then();
        },
        Qt::QueuedConnection);
    clock.start();
    work();
    if (took < 0)
        QCoreApplication::processEvents();
    return took;
}

// Format Text on a 10 MB speech through the window (read Text1, format,
// write Text1 back as one undo step where a tag was replaced, keep Text2)
// beside the formatter alone on the same text, measured in turns. Argument
// 1: the speech has gesture tags, so the visible Text1 must change; beside
// it then also what putting the formatted text once into a bare, shown
// QPlainTextEdit costs. 0: it has no tags, and Text1 is left as it is.
void BM_FormatTextTenMegabytes(benchmark::State &state)
{
    Window w;
    QString speech = realisticSpeech(TenMegabytes);
    if (state.range(0) == 0)
        speech = speech::ReplaceGestureTags(speech);
    QPlainTextEdit bare;
    bare.setLineWrapMode(QPlainTextEdit::NoWrap);
    bare.resize(w.text1()->size());
    bare.show();
    const QString replaced = speech::ReplaceGestureTags(speech);
    double windowMs = 0;
    double formatterMs = 0;
    double boxMs = 0;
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
        if (state.range(0) == 1) {
            bare.setPlainText(u"before"_s);
            QCoreApplication::processEvents();
            boxMs += msOf([&] {
                bare.setPlainText(replaced);
                QCoreApplication::processEvents();
            });
        }
    }
    if (textbox::text(w.text1()) != replaced)
        state.SkipWithError("Format Text left the raw speech wrong");
    const double n = double(state.iterations());
    state.counters["formatter_ms"] = formatterMs / n;
    state.counters["window_ms"] = windowMs / n;
    state.counters["x_formatter"] = windowMs / formatterMs;
    if (state.range(0) == 1)
        state.counters["bare_box_ms"] = boxMs / n;
}
BENCHMARK(BM_FormatTextTenMegabytes)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

// ---- Speaking big speeches -------------------------------------------------

// This process's resident memory and its peak since the last resetPeak(), KiB.
struct Memory
{
    qint64 residentKiB = -1;
    qint64 peakKiB = -1;
};

Memory memory()
{
    Memory m;
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto value = [&line] {
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
        };
        if (line.startsWith("VmRSS:"))
            m.residentKiB = value();
        else if (line.startsWith("VmHWM:"))
            m.peakKiB = value();
    }
    return m;
}

// Starts the peak anew from the memory in use now (Linux 4.0 and later).
void resetPeak()
{
    QFile refs(u"/proc/self/clear_refs"_s);
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// How far the peak rose above the memory in use at the start of work, MiB.
// Memory freed before is first given back, so it is not counted as in use.
template <typename Work> double peakMiBOf(Work &&work)
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    resetPeak();
    const qint64 before = memory().residentKiB;
    work();
    return double(memory().peakKiB - before) / 1024;
}

// The short-lines speech: "hi" and CR LF, lines times.
QString shortLines(qsizetype lines) { return u"hi\r\n"_s.repeated(lines); }

// From the click on "Load Speech from File" to the moment the window first
// sees its events again after the client took the first line: load, Format
// Text, the line list, the check of the characters and the first line. The
// run processes events within 8 ms of its first line, so the figure is at
// most that much above the time to the first line. Beside it, the floor:
// the same text put once into a bare, shown QPlainTextEdit with setPlainText.
// For the big speech, the peak memory of both too.
void BM_LoadToFirstLine(benchmark::State &state)
{
    const qsizetype lines = state.range(0);
    Window w;
    const QString speech = shortLines(lines);
    writeSpeechFile(QDir(w.folder()).filePath(u"speech.txt"_s), speech);
    w.child<QRadioButton>(u"Option1"_s)->click(); // "None"
    auto *list = w.child<QListWidget>(u"loadlistbox"_s);
    QPlainTextEdit bare;
    bare.setLineWrapMode(QPlainTextEdit::NoWrap);
    bare.resize(w.text1()->size());
    bare.show();

    double windowMs = 0;
    double floorMs = 0;
    double windowPeakMiB = 0;
    double floorPeakMiB = 0;
    qsizetype firstLines = 0;
    for (auto _ : state) {
        textbox::setText(w.text1(), u"before"_s);
        w.click(u"Command11"_s);
        list->setCurrentRow(0);
        QCoreApplication::processEvents();

        double took = 0;
        windowPeakMiB = std::max(windowPeakMiB, peakMiBOf([&] {
                                     took = msToEvents(
                                         &w.window(),
                                         [&] {
                                             w.click(u"Command5"_s);
                                             w.click(u"Command2"_s);
                                         },
                                         [&] { w.click(u"Command13"_s); }); // "Stop"
                                 }));
        if (took < 0) {
            state.SkipWithError("the window never saw its events again");
            break;
        }
        firstLines = w.window().findChild<QObject *>(u"List1"_s)->property("count").toLongLong();
        windowMs += took;
        state.SetIterationTime(took / 1000);

        bare.setPlainText(u"before"_s);
        QCoreApplication::processEvents();
        floorPeakMiB = std::max(floorPeakMiB, peakMiBOf([&] {
                                    floorMs += msOf([&] {
                                        bare.setPlainText(speech);
                                        QCoreApplication::processEvents();
                                    });
                                }));
        if (w.failed(state))
            break;
    }
    if (firstLines !=
        lines + 2) // the empty line after the last break, and the one every run ends with
        state.SkipWithError("the speak run did not list every line");
    const double n = double(state.iterations());
    state.counters["window_ms"] = windowMs / n;
    state.counters["floor_ms"] = floorMs / n;
    state.counters["over_floor_ms"] = (windowMs - floorMs) / n;
    state.counters["window_peak_MiB"] = windowPeakMiB;
    state.counters["floor_peak_MiB"] = floorPeakMiB;
    // Four times the text in UTF-16.
    goals::hold(state, "BM_LoadToFirstLine/" + std::to_string(lines), "peak_over_floor_MiB",
                windowPeakMiB - floorPeakMiB, "peak_allowance_MiB",
                double(speech.size()) * 2 * 4 / (1024 * 1024));
}
BENCHMARK(BM_LoadToFirstLine)
    ->Arg(speechfiles::MaxLoadLines) // 4 MB, the most lines a load takes
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

// The worst files a load accepts, through the window, beside a bare, shown
// QPlainTextEdit given the same text once with setPlainText (the floor).
// Argument 0: the most lines a load takes, each with a gesture tag; 1: the
// largest file a load takes in lines of the longest length, full of words
// and tags; 2: one such line alone. For each, the longest the window goes without its
// events: "Load Speech from File", "Speak Text" (to the first line, as
// BM_LoadToFirstLine) and Ctrl+Z after it, which brings the tags back; and
// the most that is above the floor. The peak memory of the window's load and
// speech beside the floor's.
void BM_WorstAcceptedFile(benchmark::State &state)
{
    QByteArray bytes;
    if (state.range(0) == 0) {
        for (qsizetype i = 0; i < speechfiles::MaxLoadLines; ++i)
            bytes += "line " + QByteArray::number(i).rightJustified(7, '0') + " <wave> hello\r\n";
    } else {
        QByteArray line;
        for (int i = 0; line.size() < speechfiles::MaxLineLength; ++i)
            line += i % 7 == 0 ? "<grin> " : "words ";
        line.truncate(speechfiles::MaxLineLength);
        line += "\r\n";
        const qsizetype lines = state.range(0) == 1 ? speechfiles::MaxLoadBytes / line.size() : 1;
        bytes = line.repeated(lines);
    }
    Window w;
    writeSpeechFile(QDir(w.folder()).filePath(u"speech.txt"_s), QString::fromLatin1(bytes));
    const QString speech = speechfiles::decodeSpeech(bytes).text;
    w.child<QRadioButton>(u"Option1"_s)->click(); // "None"
    auto *list = w.child<QListWidget>(u"loadlistbox"_s);
    QPlainTextEdit bare;
    bare.setLineWrapMode(QPlainTextEdit::NoWrap);
    bare.resize(w.text1()->size());
    bare.show();

    // The least of the turns: on a shared machine the other work only adds.
    constexpr double Unset = 1e12;
    double loadMs = Unset;
    double speakMs = Unset;
    double undoMs = Unset;
    double floorMs = Unset;
    double windowPeakMiB = 0;
    double floorPeakMiB = 0;
    bool right = true;
    bool answered = true;
    for (auto _ : state) {
        // Not the second click of a double-click on "Speak Text".
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        textbox::setText(w.text1(), u"before"_s);
        w.click(u"Command11"_s);
        list->setCurrentRow(0);
        QCoreApplication::processEvents();

        double load = 0;
        double speak = 0;
        windowPeakMiB = std::max(windowPeakMiB, peakMiBOf([&] {
                                     load = msOf([&] {
                                         w.click(u"Command5"_s);
                                         QCoreApplication::processEvents();
                                     });
                                     speak = msToEvents(
                                         &w.window(), [&] { w.click(u"Command2"_s); },
                                         [&] { w.click(u"Command13"_s); }); // "Stop"
                                 }));
        answered = answered && speak >= 0;
        right = right && textbox::text(w.text1()) == speech::ReplaceGestureTags(speech);
        w.text1()->setFocus();
        const double undo = msOf([&] {
            QTest::keyClick(w.text1(), Qt::Key_Z, Qt::ControlModifier);
            QCoreApplication::processEvents();
        });
        right = right && textbox::text(w.text1()) == speech;

        bare.setPlainText(u"before"_s);
        QCoreApplication::processEvents();
        double floor = 0;
        floorPeakMiB = std::max(floorPeakMiB, peakMiBOf([&] {
                                    floor = msOf([&] {
                                        bare.setPlainText(speech);
                                        QCoreApplication::processEvents();
                                    });
                                }));
        loadMs = std::min(loadMs, load);
        speakMs = std::min(speakMs, speak);
        undoMs = std::min(undoMs, undo);
        floorMs = std::min(floorMs, floor);
        state.SetIterationTime(std::max({load, speak, undo}) / 1000);
        if (w.failed(state))
            break;
    }
    if (!answered)
        state.SkipWithError("the window never saw its events again after Speak Text");
    else if (!right)
        state.SkipWithError("the speech box did not hold the speech, formatted and undone");
    state.counters["lines"] = double(speech.count(u'\n'));
    state.counters["load_ms"] = loadMs;
    state.counters["speak_ms"] = speakMs;
    state.counters["undo_ms"] = undoMs;
    state.counters["floor_ms"] = floorMs;
    goals::hold(state, "BM_WorstAcceptedFile/" + std::to_string(state.range(0)),
                "worst_over_floor_ms", std::max({loadMs, speakMs, undoMs}) - floorMs,
                "goal_over_floor_ms", 1000);
    state.counters["window_peak_MiB"] = windowPeakMiB;
    state.counters["floor_peak_MiB"] = floorPeakMiB;
}
BENCHMARK(BM_WorstAcceptedFile)
    ->ArgName("lines0_longest1_oneline2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The biggest speech a load accepts: the most lines, each with a gesture tag
// (27 MB), as a file in the window's folder, and the text Format Text makes
// of it.
struct BiggestSpeech
{
    QString speech;
    QString replaced;
};

BiggestSpeech writeBiggestSpeech(const QString &folder)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < speechfiles::MaxLoadLines; ++i)
        bytes += "line " + QByteArray::number(i).rightJustified(7, '0') + " <wave> hello\r\n";
    writeSpeechFile(QDir(folder).filePath(u"speech.txt"_s), QString::fromLatin1(bytes));
    BiggestSpeech biggest;
    biggest.speech = speechfiles::decodeSpeech(bytes).text;
    biggest.replaced = speech::ReplaceGestureTags(biggest.speech);
    return biggest;
}

// "Load Speech from File" of the only file in the window's folder.
void loadTheFile(Window &w)
{
    w.click(u"Command11"_s);
    w.child<QListWidget>(u"loadlistbox"_s)->setCurrentRow(0);
    w.click(u"Command5"_s);
    QCoreApplication::processEvents();
}

// Ctrl+Z in box, to the next events.
double undoMs(QPlainTextEdit *box)
{
    box->setFocus();
    return msOf([&] {
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
    });
}

// Speak Text on the biggest speech, loaded into the window, each figure the
// least of the turns beside its floor in the same run:
// - speak_ms, from the click to the window's next events (the first line is
//   out by then), against floor_ms, one setPlainText of the formatted text
//   into a bare, shown QPlainTextEdit: at most 300 ms over;
// - undo_ms, Ctrl+Z of the formatting, against undo_floor_ms, Ctrl+Z in the
//   bare box holding the speech of one insert of the formatted text over all
//   of it: at most 1.1 times. Beside them plain_insert_undo_ms, Ctrl+Z in the
//   bare box of one insert of the speech into it empty, which takes out the
//   text and puts nothing back.
void BM_BiggestSpeech(benchmark::State &state)
{
    Window w;
    const BiggestSpeech biggest = writeBiggestSpeech(w.folder());
    w.child<QRadioButton>(u"Option1"_s)->click(); // "None"
    QPlainTextEdit bare;
    bare.setLineWrapMode(QPlainTextEdit::NoWrap);
    bare.resize(w.text1()->size());
    bare.show();

    constexpr double Unset = 1e12;
    double speakMs = Unset;
    double floorMs = Unset;
    double undo = Unset;
    double undoFloorMs = Unset;
    double plainUndoMs = Unset;
    bool right = true;
    for (auto _ : state) {
        // Not the second click of a double-click on "Speak Text".
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        textbox::setText(w.text1(), u"before"_s);
        loadTheFile(w);
        const double speak = msToEvents(
            &w.window(), [&] { w.click(u"Command2"_s); },
            [&] { w.click(u"Command13"_s); }); // "Stop"
        right = right && speak >= 0 && textbox::text(w.text1()) == biggest.replaced;
        const double windowUndo = undoMs(w.text1());
        right = right && textbox::text(w.text1()) == biggest.speech;

        bare.setPlainText(u"before"_s);
        QCoreApplication::processEvents();
        const double floor = msOf([&] {
            bare.setPlainText(biggest.replaced);
            QCoreApplication::processEvents();
        });
        bare.setPlainText(biggest.speech);
        QTextCursor all(bare.document());
        all.select(QTextCursor::Document);
        all.insertText(biggest.replaced);
        QCoreApplication::processEvents();
        const double undoFloor = undoMs(&bare);
        bare.setPlainText(QString());
        QTextCursor(bare.document()).insertText(biggest.speech);
        QCoreApplication::processEvents();
        const double plainUndo = undoMs(&bare);

        speakMs = std::min(speakMs, speak);
        floorMs = std::min(floorMs, floor);
        undo = std::min(undo, windowUndo);
        undoFloorMs = std::min(undoFloorMs, undoFloor);
        plainUndoMs = std::min(plainUndoMs, plainUndo);
        state.SetIterationTime(speak / 1000);
        if (w.failed(state))
            break;
    }
    if (!right)
        state.SkipWithError("the speech box did not hold the speech, formatted and undone");
    const std::string row = "BM_BiggestSpeech";
    state.counters["speak_ms"] = speakMs;
    state.counters["floor_ms"] = floorMs;
    goals::hold(state, row, "speak_over_floor_ms", speakMs - floorMs, "goal_over_floor_ms", 300);
    state.counters["undo_ms"] = undo;
    state.counters["undo_floor_ms"] = undoFloorMs;
    goals::hold(state, row, "undo_x_floor", undo / undoFloorMs, "goal_x_floor", 1.1);
    state.counters["plain_insert_undo_ms"] = plainUndoMs;
    state.counters["undo_x_plain_insert"] = undo / plainUndoMs;
}
BENCHMARK(BM_BiggestSpeech)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// This process's resident memory at the start, before any window, MiB.
double s_startMiB = 0;

double residentMiB()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return double(memory().residentKiB) / 1024;
}

// The resident memory of the program after four loads of the biggest speech
// and Speak Text on it, against a bare, shown QPlainTextEdit holding the
// formatted text (put in once with setPlainText), each as this process
// would hold it from its start: at most 1.2 times. The window is measured
// first and gone before the bare box, so memory it leaves in the process
// can only count against it.
void BM_BiggestSpeechMemory(benchmark::State &state)
{
    QString replaced;
    double afterLoadsMiB = 0;
    double windowMiB = 0;
    double bareMiB = 0;
    for (auto _ : state) {
        {
            Window w;
            replaced = writeBiggestSpeech(w.folder()).replaced;
            w.child<QRadioButton>(u"Option1"_s)->click(); // "None"
            const double before = residentMiB();
            for (int i = 0; i < 4; ++i)
                loadTheFile(w);
            afterLoadsMiB = residentMiB() - before;
            msToEvents(
                &w.window(), [&] { w.click(u"Command2"_s); },
                [&] { w.click(u"Command13"_s); }); // "Stop"
            QCoreApplication::processEvents();
            windowMiB = residentMiB() - before;
            if (textbox::text(w.text1()) != replaced)
                state.SkipWithError("the speech box did not hold the formatted speech");
        }
        QCoreApplication::processEvents();
        const double before = residentMiB();
        {
            QPlainTextEdit bare;
            bare.setLineWrapMode(QPlainTextEdit::NoWrap);
            bare.show();
            bare.setPlainText(replaced);
            QCoreApplication::processEvents();
            bareMiB = residentMiB() - before;
        }
    }
    state.counters["start_MiB"] = s_startMiB;
    state.counters["after_loads_MiB"] = s_startMiB + afterLoadsMiB;
    state.counters["window_MiB"] = s_startMiB + windowMiB;
    state.counters["bare_box_MiB"] = s_startMiB + bareMiB;
    goals::hold(state, "BM_BiggestSpeechMemory", "window_x_bare_box",
                (s_startMiB + windowMiB) / (s_startMiB + bareMiB), "goal_x_bare_box", 1.2);
}
BENCHMARK(BM_BiggestSpeechMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// A speech of 262,000 lines spoken with "None" to a real client. Argument
// 0: spoken to its end while a timer asks for the window's attention every
// 5 ms; the figure is the longest the window went without its events.
// Argument 1 and 2: Escape, or the close box, half a second into the run;
// the figure is the time from that moment to the end of the run.
void BM_RespondDuringALongRun(benchmark::State &state)
{
    constexpr int Lines = 262000;
    const int how = int(state.range(0));
    QString speech;
    for (int i = 0; i < Lines; ++i)
        speech += u"line %1\r\n"_s.arg(i);
    double worstMs = 0;
    double runMs = 0;
    for (auto _ : state) {
        Window w;
        w.child<QRadioButton>(u"Option1"_s)->click();
        textbox::setText(w.text1(), speech);
        QCoreApplication::processEvents();

        QElapsedTimer clock;
        qint64 lastNs = 0;
        double stopAtMs = -1;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (how == 0)
                worstMs = std::max(worstMs, double(now - lastNs) / 1e6);
            lastNs = now;
            if (how != 0 && stopAtMs < 0 && now >= 500'000'000) {
                // The moment a user's key or click would have come.
                stopAtMs = 500;
                if (how == 1)
                    QTest::keyClick(w.text1(), Qt::Key_Escape);
                else
                    w.window().close();
            }
        });
        clock.start();
        probe.start();
        w.click(u"Command2"_s);
        const double endMs = double(clock.nsecsElapsed()) / 1e6;
        probe.stop();
        runMs += endMs;
        if (how != 0)
            worstMs = std::max(worstMs, stopAtMs < 0 ? endMs : endMs - stopAtMs);
        if (w.failed(state))
            break;
    }
    goals::hold(state, "BM_RespondDuringALongRun/" + std::to_string(how), "worst_ms", worstMs,
                "goal_ms", 100);
    state.counters["run_ms"] = runMs / double(state.iterations());
}
BENCHMARK(BM_RespondDuringALongRun)
    ->ArgName("escape1_close2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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
    s_startMiB = residentMiB();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The speaking benchmarks speak to a client of their own; it writes no
    // log, so its speed is the link's.
    QTemporaryDir folder;
    const QString socket = folder.filePath(u"client.sock"_s);
    qputenv("VELMARCH_SOCKET", QFile::encodeName(socket));
    QProcess client;
    client.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(u"velmarch-client"_s));
    client.setArguments({u"--socket"_s, socket});
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start();
    const QDeadlineTimer deadline(5000);
    while (!QFileInfo::exists(socket) && !deadline.hasExpired())
        QThread::msleep(5);
    if (!QFileInfo::exists(socket)) {
        std::fprintf(stderr, "velmarch-client did not start: %s\n",
                     qPrintable(client.errorString()));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    client.terminate();
    client.waitForFinished(5000);
    return 0;
}
