/*
 * Checks how the processor of a Windows library is read from its PE header, first on headers made
 * in memory and then on files. image() builds a sound header, and the rows cut it short or spoil
 * one field, so that a bad case fails for a single reason. Bad or absent input is expected to give
 * pe::Machine::None, while a sound header for an unlisted processor gives Other.
 */
#include "link/pemachine.h"

#include <QBuffer>
#include <QDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(pe::Machine)

namespace {

// The start of an image: a DOS header whose offset field points at peOffset,
// where the PE signature and the machine field follow.
QByteArray image(quint16 machine, quint32 peOffset = 0x80)
{
    // At least 64 bytes, because the offset field fills 0x3c to 0x3f. With the default offset the
    // size is 0x80 + 24 = 152.
    QByteArray bytes(qMax<qsizetype>(peOffset + 24, 64), '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    qToLittleEndian<quint32>(peOffset, bytes.data() + 0x3c);
    if (peOffset + 6 <= quint32(bytes.size())) {
        bytes.replace(peOffset, 4, QByteArray("PE\0\0", 4));
        qToLittleEndian<quint16>(machine, bytes.data() + peOffset + 4);
    }
    return bytes;
}

} // namespace

class TestPeMachine : public QObject
{
    Q_OBJECT

private slots:
    void machineOfHeader_data();
    void machineOfHeader();
    void machineOfFile_data();
    void machineOfFile();
};

void TestPeMachine::machineOfHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<pe::Machine>("machine");

    QTest::newRow("32-bit x86") << image(0x014c) << pe::Machine::X86;
    QTest::newRow("64-bit x86") << image(0x8664) << pe::Machine::X86_64;
    QTest::newRow("ARM64") << image(0xaa64) << pe::Machine::Arm64;
    QTest::newRow("another processor") << image(0x0200) << pe::Machine::Other;
    QTest::newRow("PE header far into the file") << image(0x014c, 0x4000) << pe::Machine::X86;

    QTest::newRow("empty") << QByteArray() << pe::Machine::None;
    // The literal is split because E is a hex digit and would be read as part of \x7f. Padding to
    // 64 bytes makes the row fail on the missing MZ, not on its length.
    QTest::newRow("an ELF library") << QByteArray("\x7f"
                                                  "ELF\x02\x01\x01")
                                           .leftJustified(64, '\0')
                                    << pe::Machine::None;
    // 62 bytes, so the offset field is cut after two of its four bytes.
    QTest::newRow("DOS header cut short") << image(0x8664).left(0x3e) << pe::Machine::None;
    QTest::newRow("offset into the DOS header") << image(0x8664, 0x20) << pe::Machine::None;
    QByteArray pastTheEnd = image(0x8664);
    // As a signed number this is -16, and adding 24 to it in 32 bits wraps round to 8; neither may
    // be mistaken for a place in the file.
    qToLittleEndian<quint32>(0xfffffff0u, pastTheEnd.data() + 0x3c);
    QTest::newRow("offset past the end") << pastTheEnd << pe::Machine::None;
    QByteArray noSignature = image(0x8664);
    noSignature[0x80] = 'N';
    QTest::newRow("no PE signature") << noSignature << pe::Machine::None;
    // The signature takes 0x80 to 0x83; of the machine field at 0x84 only the low byte is left.
    QTest::newRow("machine field cut off") << image(0x8664).left(0x85) << pe::Machine::None;
}

void TestPeMachine::machineOfHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(pe::Machine, machine);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(pe::machineOf(buffer), machine);
}

void TestPeMachine::machineOfFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<pe::Machine>("machine");

    QTest::newRow("no such file") << u"/nonexistent/velmarchdapi.dll"_s << pe::Machine::None;
#ifdef Q_OS_WIN
    // Real DLLs, built by the compilers of both architectures.
    const pe::Machine other = pe::thisMachine() == pe::Machine::X86 ? pe::Machine::X86_64
                                                                    : pe::Machine::X86;
    QTest::newRow("this build's library")
        << QDir(QString::fromUtf8(TESTDAPI_FOLDER)).filePath(u"complete/velmarchdapi.dll"_s)
        << pe::thisMachine();
    QTest::newRow("the other architecture's library")
        << QDir(QString::fromUtf8(TESTDAPI_FOLDER)).filePath(u"otherarch/velmarchdapi.dll"_s)
        << other;
#endif
}

void TestPeMachine::machineOfFile()
{
    QFETCH(QString, path);
    QFETCH(pe::Machine, machine);
    QCOMPARE(pe::machineOfFile(path), machine);
}

QTEST_GUILESS_MAIN(TestPeMachine)
#include "tst_pemachine.moc"
