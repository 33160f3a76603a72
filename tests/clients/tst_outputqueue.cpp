#include "outputqueue.h"

#include <QTest>

#include <string>

using namespace Qt::StringLiterals;

// The bound-and-drop core both clients' writers share: what a reader that
// stops reading costs, and how it is told.
class TestOutputQueue : public QObject
{
    Q_OBJECT

private slots:
    void droppedLinesAreToldBeforeTheNextOnes_data();
    void droppedLinesAreToldBeforeTheNextOnes();
    void lostCountsWhatNeverWentOut();
    void failedOutputKeepsNothing();
};

void TestOutputQueue::droppedLinesAreToldBeforeTheNextOnes_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
}

void TestOutputQueue::droppedLinesAreToldBeforeTheNextOnes()
{
    QFETCH(QByteArray, lineEnd);
    const std::string end = lineEnd.toStdString();
    const std::string line(50 - end.size(), 'x');
    velmarch::OutputQueue queue(end, "chat line(s)", "the chat log", 200);
    for (int i = 0; i < 4; ++i)
        QVERIFY(queue.add(line));
    QVERIFY(!queue.add(line));
    QVERIFY(!queue.add(line));
    QCOMPARE(queue.droppedInAll(), std::size_t(2));
    QCOMPARE(queue.lost(), std::size_t(6));

    // Out goes one line: still no room for the note, so none is made yet.
    queue.written(50);
    QCOMPARE(queue.waiting().size(), std::size_t(150));
    // Out go two more: the note follows the line still waiting, and comes
    // before the next line.
    queue.written(100);
    QVERIFY(queue.add("after"));
    const std::string expected = line + end +
                                 "velmarch-client: 2 chat line(s) dropped: the chat log was "
                                 "not being read" +
                                 end + "after" + end;
    QCOMPARE(std::string(queue.waiting()), expected);
    QCOMPARE(queue.lost(), std::size_t(4)); // the line waiting, the two told of, "after"

    queue.written(queue.waiting().size());
    QVERIFY(queue.empty());
    QCOMPARE(queue.lost(), std::size_t(0));
    QCOMPARE(queue.lostNote(), std::string());
}

void TestOutputQueue::lostCountsWhatNeverWentOut()
{
    velmarch::OutputQueue queue("\n", "message(s)", "stderr", 100);
    QVERIFY(queue.add("one"));
    QVERIFY(queue.add("two"));
    QVERIFY(!queue.add(std::string(100, 'z')));
    // Part of the first line went out: it is not whole, and counts as lost.
    queue.written(2);
    QCOMPARE(queue.lost(), std::size_t(3));
    QCOMPARE(queue.lostNote(),
             std::string("velmarch-client: 3 message(s) never reached stderr: it was not being "
                         "read"));
}

void TestOutputQueue::failedOutputKeepsNothing()
{
    velmarch::OutputQueue queue("\n", "chat line(s)", "the chat log", 100);
    QVERIFY(queue.add("one"));
    queue.fail();
    QVERIFY(queue.failed());
    QVERIFY(queue.empty());
    QVERIFY(!queue.add("two"));
    QCOMPARE(queue.lost(), std::size_t(0));
}

QTEST_APPLESS_MAIN(TestOutputQueue)
#include "tst_outputqueue.moc"
