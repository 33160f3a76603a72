// Every caption of the window shows whole in the box the layout gives it, in
// each face the window may be given: the platform's own, the face the
// program brings, and the other dialog faces found on this system. A face
// that is wider than the ones measured here (another system's) still fits:
// single lines keep a tenth of their width spare, and wrapped texts fit their
// height when wrapped in nine tenths of their width.
#include "res/icon.h"
#include "ui/messages.h"
#include "ui/vuderid.h"
#include "windowtest.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Width a caption may take of its box, leaving room for wider faces.
constexpr double WidthShare = 0.9;

// Faces a system may give the window besides the one it shows here:
// Linux's usual face, Wine's own dialog face, and the faces Wine falls back
// to on this system when it has none (in a prefix without Wine's own faces,
// Qt is given DejaVu Math TeX Gyre for Tahoma). The window does not take
// such a fallback on Windows, but another system's Qt may give it one.
const QStringList OtherFaces{u"DejaVu Sans"_s, u"Tahoma"_s, u"DejaVu Serif"_s,
                             u"DejaVu Math TeX Gyre"_s};

// Set where the test runs in a Wine prefix without Wine's own faces.
bool inPlainPrefix() { return qEnvironmentVariableIsSet("VUDERID_PLAIN_PREFIX"); }

// The font of a control with another face; the empty face leaves it as
// shown.
QFont inFace(QFont font, const QString &face)
{
    if (!face.isEmpty())
        font.setFamilies(QStringList{face});
    return font;
}

} // namespace

class TestCaptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void windowFace();
    void captionFitsItsBox_data();
    void captionFitsItsBox();

private:
    std::unique_ptr<Vuderid> m_window;
};

void TestCaptions::initTestCase()
{
    // The window's library is missing here: its message is not the subject.
    messages::setHandler([](messages::Kind, const QString &) { return false; });
    m_window = std::make_unique<Vuderid>(QCoreApplication::applicationDirPath(),
                                         u"no-such-library"_s);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    qInfo("shown in %s, %g device pixels a pixel", qPrintable(QFontInfo(m_window->font()).family()),
          m_window->devicePixelRatioF());
}

void TestCaptions::cleanupTestCase()
{
    m_window.reset();
    messages::setHandler({});
}

// On Windows the window is in Tahoma where the system has it, and in the face
// the program brings where it has not, never in whatever face the system
// would put in Tahoma's place.
void TestCaptions::windowFace()
{
    const QString shown = QFontInfo(m_window->font()).family();
#ifdef Q_OS_WIN
    const bool hasTahoma = QFontDatabase::families().contains(u"Tahoma"_s, Qt::CaseInsensitive);
    if (inPlainPrefix())
        QVERIFY2(!hasTahoma, "the plain prefix has Tahoma: the test would not see the fallback");
    QCOMPARE(shown, hasTahoma ? u"Tahoma"_s : resources::broughtFace());
#else
    Q_UNUSED(shown);
    QSKIP("elsewhere the window is in the platform's own face");
#endif
}

void TestCaptions::captionFitsItsBox_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("control");

    QStringList faces{QString()};
    const QString shown = QFontInfo(m_window->font()).family();
    QStringList others = OtherFaces;
    if (!resources::broughtFace().isEmpty() && !others.contains(resources::broughtFace()))
        others.prepend(resources::broughtFace());
    for (const QString &face : others) {
        // Only faces that are really there: another would be replaced by one
        // of those already measured.
        if (face != shown && QFontInfo(QFont(face)).family() == face)
            faces.append(face);
    }
    const QStringList controls{// The main surface ("Stop" and the status beside it show texts of
                               // their own, tested with the speeches).
                               u"Command2"_s, u"Command10"_s, u"Command11"_s, u"Label1"_s,
                               u"Option1"_s, u"Option2"_s, u"Label6"_s, u"Label5"_s, u"Command4"_s,
                               u"Command8"_s,
                               // The Save / Load panel.
                               u"SaveLoadFr"_s, u"Label11"_s, u"Label10"_s, u"Label9"_s,
                               u"Command6"_s, u"Command5"_s, u"Command7"_s, u"Command12"_s,
                               // About.
                               u"AboutFrame"_s, u"Label7"_s, u"Label8"_s, u"Command9"_s,
                               // The function-key help.
                               u"Frame1"_s, u"Label2"_s, u"Label3"_s, u"Label4"_s, u"Command3"_s};
    for (const QString &face : faces)
        for (const QString &control : controls)
            QTest::addRow("%s: %s", face.isEmpty() ? "as shown" : qPrintable(face),
                          qPrintable(control))
                << face << control;
}

void TestCaptions::captionFitsItsBox()
{
    QFETCH(QString, face);
    QFETCH(QString, control);
    QWidget *widget = windowtest::control(m_window.get(), control);
    const QFont font = inFace(widget->font(), face);
    const QFontMetrics metrics(font);

    QString text;
    QRect box; // where the caption is drawn
    bool wraps = false;
    int alignment = Qt::AlignLeft | Qt::AlignTop;
    QStyleOptionButton option;
    option.initFrom(widget);
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        text = label->text();
        box = label->contentsRect();
        wraps = label->wordWrap();
        alignment = int(label->alignment());
    } else if (auto *radio = qobject_cast<QRadioButton *>(widget)) {
        text = radio->text();
        option.text = text;
        box = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
        text = button->text();
        option.text = text;
        box = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // Captions that do not fit on one line wrap (ui/captionbutton.cpp),
        // two pixels in from either side.
        wraps = button->inherits("CaptionButton");
        if (wraps)
            box.adjust(2, 0, -2, 0);
        alignment = Qt::AlignCenter;
    } else if (auto *panel = qobject_cast<QGroupBox *>(widget)) {
        text = panel->title();
        // The title stands inside the frame's corners.
        box = QRect(0, 0, panel->width() - 2 * metrics.averageCharWidth(), metrics.height());
    } else {
        QFAIL("a control of a kind this test does not know");
    }
    QVERIFY(!text.trimmed().isEmpty());
    const auto describe = [&](const QRect &needed) {
        return qPrintable(
            u"\"%1\" in %2 %3 px: needs %4 x %5 of %6 x %7"_s.arg(text, QFontInfo(font).family())
                .arg(font.pixelSize())
                .arg(needed.width())
                .arg(needed.height())
                .arg(box.width())
                .arg(box.height()));
    };

    const int width = int(box.width() * WidthShare);
    if (!wraps) {
        const QRect needed(0, 0, metrics.horizontalAdvance(text), metrics.height());
        QVERIFY2(needed.width() <= width && needed.height() <= box.height(), describe(needed));
        return;
    }
    // No word is wider than a line: a wrapped caption breaks between words
    // only.
    for (const QString &word : text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts)) {
        const QRect needed(0, 0, metrics.horizontalAdvance(word), metrics.height());
        QVERIFY2(needed.width() <= width, describe(needed));
    }
    const QRect needed = metrics.boundingRect(QRect(0, 0, width, 100000),
                                              alignment | Qt::TextWordWrap, text);
    QVERIFY2(needed.height() <= box.height(), describe(needed));
}

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
