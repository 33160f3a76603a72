// The window carries the program's icon, drawn for each size the systems ask
// for rather than scaled from another one.
#include "ui/messages.h"
#include "ui/vuderid.h"

#include <QIcon>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

class TestIcon : public QObject
{
    Q_OBJECT

private slots:
    void windowHasTheIcon_data();
    void windowHasTheIcon();
};

void TestIcon::windowHasTheIcon_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 24, 32, 48, 256})
        QTest::addRow("%d px", size) << size;
}

void TestIcon::windowHasTheIcon()
{
    QFETCH(int, size);
    messages::setHandler([](messages::Kind, const QString &) { return false; });
    const Vuderid window(QCoreApplication::applicationDirPath(), u"no-such-library"_s);
    messages::setHandler({});

    const QIcon icon = window.windowIcon();
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    // The mark is seen: the blue tile in the corner's inner part, the white
    // bubble in the middle, and next to nothing beyond the tile's rounded corner.
    QVERIFY(qAlpha(image.pixel(0, 0)) < 32);
    const QColor tile = image.pixelColor(size / 8, size - 1 - size / 8);
    QVERIFY2(tile.blue() > 150 && tile.red() < 80, qPrintable(tile.name()));
    const QColor bubble = image.pixelColor(size * 12 / 16, size * 9 / 16);
    QCOMPARE(bubble, QColor(Qt::white));
}

QTEST_MAIN(TestIcon)
#include "tst_icon.moc"
