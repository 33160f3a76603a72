// A long speech spoken with "None" to the real stand-in client: every line
// arrives, in order, and speaking it again costs no memory that stays.
#include "link/clientlink.h"
#include "ui/vuderid.h"
#include "windowuser.h"
#include "worldclient.h"

#include <QElapsedTimer>
#include <QFile>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

#if defined(SOAK_UNDER_ASAN)
// AddressSanitizer's allocator holds freed blocks in quarantine, to catch
// their use after free; this empties it and returns its free pages.
extern "C" void __sanitizer_purge_allocator();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// The resident memory of this process, in KiB; -1 when unknown. The
// allocator keeps freed memory for later use; it is returned to the system
// first, so the figure is the memory still in use.
qint64 residentKiB()
{
#if defined(SOAK_UNDER_ASAN)
    __sanitizer_purge_allocator();
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            QByteArray value = line.mid(6).trimmed();
            value.chop(3); // " kB"
            bool ok = false;
            const qint64 kib = value.trimmed().toLongLong(&ok);
            return ok ? kib : -1;
        }
    }
    return -1;
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void longSpeechArrivesWholeWithoutGrowth();
};

void TestSoak::longSpeechArrivesWholeWithoutGrowth()
{
    constexpr int Lines = 100000;
    WorldClient client;
    WindowUser user;
    Vuderid window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    user.attach(&window);
    QVERIFY(user.messages().isEmpty());

    QList<QByteArray> lines;
    lines.reserve(Lines + 1);
    QString speech;
    for (int i = 0; i < Lines; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + " of the soak <wave>";
        lines.append(QByteArray(line).replace("<wave>", "\xB5"));
        speech += QString::fromLatin1(line);
        if (i + 1 < Lines)
            speech += u"\r\n"_s;
    }
    lines.append(QByteArray()); // the empty part every run ends with
    user.paste("Text1", speech);
    QVERIFY(user.chooseDelay());

    // The first run allocates what a run keeps for the next: the formatted
    // speech, the line list, the client link's buffers.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(user.speak());
    const qint64 warmUpMs = clock.elapsed();
    QCOMPARE(user.child<QObject>("List1")->property("count").toLongLong(), Lines + 1);

    const qint64 before = residentKiB();
    clock.restart();
    QVERIFY(user.speak());
    const qint64 runMs = clock.elapsed();
    const qint64 after = residentKiB();
    QVERIFY(before > 0 && after > 0);
    qInfo("%d lines: warm-up run %lld ms, measured run %lld ms", Lines + 1, warmUpMs, runMs);
    qInfo("resident memory: before %lld KiB, after %lld KiB, growth %lld KiB", before, after,
          after - before);

    QVERIFY(user.messages().isEmpty());
    QCOMPARE(window.link().LastStatus(), u"0"_s);
    // Both runs, every line once, in order.
    const QList<QByteArray> spoken = client.spokenLines();
    QCOMPARE(spoken.size(), 2 * lines.size());
    QCOMPARE(spoken.mid(0, lines.size()), lines);
    QCOMPARE(spoken.mid(lines.size()), lines);

    QVERIFY2(after - before < 16 * 1024, qPrintable(u"grew by %1 KiB"_s.arg(after - before)));
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
