#include "outputwriter.h"

#include <QElapsedTimer>
#include <QTest>

#include <windows.h>

#include <chrono>
#include <string>

using namespace Qt::StringLiterals;
using velmarch::dde::OutputWriter;

// The DDE client's outputs: a console gets every character, and an output
// nobody reads holds up neither the caller nor the end, and leaves no thread
// behind.
class TestDdeOutput : public QObject
{
    Q_OBJECT

private slots:
    void unreadPipeCostsOnlyLinesAndNoThreadIsLeft();
    void consoleShowsEveryCharacter();
};

void TestDdeOutput::unreadPipeCostsOnlyLinesAndNoThreadIsLeft()
{
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    QVERIFY(CreatePipe(&reader, &writer, nullptr, 4096));
    {
        OutputWriter output(writer, "chat line(s)", "the chat log", std::chrono::milliseconds(0));
        // 2 MB into a pipe nobody reads: the thread is held up in its first
        // write, and the lines that do not fit are dropped.
        const std::string line(2000, 'x');
        for (int i = 0; i < 1000; ++i)
            output.add(line);
        QElapsedTimer clock;
        clock.start();
        // The write under way is cancelled, and the thread ends.
        QVERIFY(output.finish(std::chrono::milliseconds(50)));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(output.lostNote(),
                 std::string("velmarch-client: 1000 chat line(s) never reached the chat log: it "
                             "was not being read"));
    }
    CloseHandle(writer);
    CloseHandle(reader);
}

// Written as UTF-16, the console shows the characters whatever its code page.
void TestDdeOutput::consoleShowsEveryCharacter()
{
    FreeConsole();
    if (!AllocConsole())
        QSKIP("no console can be made here");
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    QVERIFY(console != INVALID_HANDLE_VALUE);
    // An OEM code page in which "é" would be garbled as UTF-8 bytes.
    SetConsoleOutputCP(437);
    const COORD origin{0, 0};
    DWORD written = 0;
    const std::wstring blank(200, L' ');
    FillConsoleOutputCharacterW(console, L' ', 200, origin, &written);
    SetConsoleCursorPosition(console, origin);
    {
        OutputWriter output(console, "chat line(s)", "the chat log", std::chrono::milliseconds(0));
        output.add("[12:00:00] Vuderid: caf\xc3\xa9 \xe2\x80\x99q\xe2\x80\x99 \xe2\x82\xac");
        QVERIFY(output.finish(std::chrono::milliseconds(5000)));
        QCOMPARE(output.lostNote(), std::string());
    }
    const QString expected = u"[12:00:00] Vuderid: café ’q’ €"_s;
    std::wstring shown(std::size_t(expected.size()), L'\0');
    DWORD read = 0;
    QVERIFY(ReadConsoleOutputCharacterW(console, shown.data(), DWORD(shown.size()), origin, &read));
    QCOMPARE(QString::fromStdWString(shown.substr(0, read)), expected);
    CloseHandle(console);
    FreeConsole();
}

QTEST_APPLESS_MAIN(TestDdeOutput)
#include "tst_ddeoutput.moc"
