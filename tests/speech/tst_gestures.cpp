#include "chatlog.h"
#include "speech/gestures.h"

#include <QTest>

#include <string>

using namespace Qt::StringLiterals;

// The program's gesture table held against the stand-in client's own, which
// is written apart on purpose: the client shows each gesture character it
// receives by the name the world client gives it.
class TestGestures : public QObject
{
    Q_OBJECT

private slots:
    void eachCharacterIsTheClientsGesture_data();
    void eachCharacterIsTheClientsGesture();
};

void TestGestures::eachCharacterIsTheClientsGesture_data()
{
    QTest::addColumn<int>("byte");
    for (int byte = 0xB0; byte <= 0xB9; ++byte)
        QTest::addRow("0x%X", byte) << byte;
}

void TestGestures::eachCharacterIsTheClientsGesture()
{
    QFETCH(int, byte);
    const QString shown = QString::fromStdString(velmarch::chatText(std::string(1, char(byte))));
    qsizetype rows = 0;
    for (const speech::Gesture &gesture : speech::GestureTable) {
        if (gesture.character == QChar(byte)) {
            ++rows;
            QCOMPARE(gesture.tag, shown);
        }
    }
    // Ten characters, one row each: the table has no gesture twice.
    QCOMPARE(rows, 1);
    QCOMPARE(speech::GestureTable.size(), std::size_t(10));
}

QTEST_APPLESS_MAIN(TestGestures)
#include "tst_gestures.moc"
