// The three overlay panels: what each button shows and hides, their places,
// their stacking, and the picture of the help panel. Every click goes to the
// window at the control's place, as a user's would, so a control covered by a
// panel cannot be clicked.
#include "ui/captionbutton.h"
#include "ui/layout.h"
#include "ui/messages.h"
#include "ui/textbox.h"
#include "ui/vuderid.h"
#include "windowtest.h"
#include "worldclient.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

class TestPanels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Save / Load panel
    void saveShowsOnlyTheSaveControls();
    void cancelThenLoadShowsOnlyTheLoadControlsAndAFreshList();
    void nameBoxKeepsItsTextAcrossCancel();

    // Help and About
    void helpPanelClosesAndOpensAgain();
    void aboutPanelShowsNameAndVersion();

    // Keyboard
    void panelTakesTheKeyboard_data();
    void panelTakesTheKeyboard();
    void enterInTheNameBoxSavesAsTyped();
    void listedFileLoadsByEnterOrDoubleClick_data();
    void listedFileLoadsByEnterOrDoubleClick();

    // All three
    void panelsStartOutOfViewWithTheirCaptions_data();
    void panelsStartOutOfViewWithTheirCaptions();
    void panelChildrenSitInTheirPanel_data();
    void panelChildrenSitInTheirPanel();

    // The function-key picture
    void helpPictureHasTenShadedRowsAndGridLines();

    // Alt keys
    void everyButtonHasAnAltKeyUniqueInItsView_data();
    void everyButtonHasAnAltKeyUniqueInItsView();
    void altKeyClicksItsButton_data();
    void altKeyClicksItsButton();
    void altKeysOfTheSpeakingButtonsFollowTheirCaption();
    void altKeyIsUnderlinedOnlyOnceAltIsPressed();

private:
    template <typename W = QWidget> W *child(const QString &name)
    {
        return windowtest::control<W>(m_window, name);
    }
    bool click(const QString &name) { return windowtest::clickThrough(m_window, name); }
    void press(const QString &name);
    // Opens a view of the window: "surface", "save", "load", "about", "help".
    bool openView(const QString &view);
    // Alt and key, where the keyboard focus is, as a user presses them.
    void pressAlt(Qt::Key key);
    QWidget *panelOnTopAt(QPoint point) const;
    static QRect twips(int left, int top, int width, int height);

    QTemporaryDir m_folder;
    Vuderid *m_window = nullptr;
    QStringList m_messages;
};

void TestPanels::init()
{
    QVERIFY(m_folder.isValid());
    m_messages.clear();
    messages::setHandler([this](messages::Kind, const QString &text) {
        m_messages.append(text);
        return false;
    });
    m_window = new Vuderid;
    m_window->setProgramFolder(m_folder.path());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Whatever the window said about the world client while opening is not
    // what these tests look at.
    m_messages.clear();
}

void TestPanels::cleanup()
{
    delete m_window;
    m_window = nullptr;
    messages::setHandler({});
    for (const QString &name : QDir(m_folder.path()).entryList(QDir::Files))
        QFile::remove(m_folder.filePath(name));
}

// Presses the named button with the space bar, as a user who tabbed to it
// would; a control that cannot take the focus is not pressed.
void TestPanels::press(const QString &name)
{
    auto *button = child<QPushButton>(name);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
}

// The panel (a direct child of the window) that a click at point would reach,
// or the window's surface control there.
QWidget *TestPanels::panelOnTopAt(QPoint point) const
{
    QWidget *w = m_window->childAt(point);
    while (w && w->parentWidget() != m_window)
        w = w->parentWidget();
    return w;
}

QRect TestPanels::twips(int left, int top, int width, int height)
{
    const int t = layout::TwipsPerPixel;
    return {left / t, top / t, width / t, height / t};
}

// ---- Save / Load panel -----------------------------------------------------

void TestPanels::saveShowsOnlyTheSaveControls()
{
    QVERIFY(click(u"Command10"_s));
    auto *panel = child(u"SaveLoadFr"_s);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->pos(), QPoint(0, 0));
    for (const QString &name : {u"Label10"_s, u"savenamebox"_s, u"Command6"_s, u"Command7"_s,
                                u"Label9"_s, u"Command12"_s})
        QVERIFY2(child(name)->isVisible(), qPrintable(name));
    for (const QString &name : {u"Label11"_s, u"loadlistbox"_s, u"Command5"_s})
        QVERIFY2(!child(name)->isVisible(), qPrintable(name));
    QCOMPARE(child<QLabel>(u"Label9"_s)->text(), u"Saving "_s);

    QVERIFY(click(u"Command12"_s));
    QVERIFY(!panel->isVisible());
    QCOMPARE(panel->pos(), QPoint(0, 0)); // hiding leaves the place alone
    QVERIFY(m_messages.isEmpty());
}

void TestPanels::cancelThenLoadShowsOnlyTheLoadControlsAndAFreshList()
{
    auto *list = child<QListWidget>(u"loadlistbox"_s);
    QFile first(m_folder.filePath(u"first.txt"_s));
    QVERIFY(first.open(QIODevice::WriteOnly));
    first.close();

    QVERIFY(click(u"Command10"_s));
    QVERIFY(click(u"Command12"_s));
    QVERIFY(click(u"Command11"_s));
    QVERIFY(child(u"SaveLoadFr"_s)->isVisible());
    QCOMPARE(child(u"SaveLoadFr"_s)->pos(), QPoint(0, 0));
    for (const QString &name :
         {u"Label11"_s, u"loadlistbox"_s, u"Command5"_s, u"Label9"_s, u"Command12"_s})
        QVERIFY2(child(name)->isVisible(), qPrintable(name));
    for (const QString &name : {u"Label10"_s, u"savenamebox"_s, u"Command6"_s, u"Command7"_s})
        QVERIFY2(!child(name)->isVisible(), qPrintable(name));
    QCOMPARE(child<QLabel>(u"Label9"_s)->text(), u"Loading "_s);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), u"first.txt"_s);

    // A file saved meanwhile shows at the next opening; one removed is gone.
    QVERIFY(click(u"Command12"_s));
    QVERIFY(QFile::remove(first.fileName()));
    QFile second(m_folder.filePath(u"second.txt"_s));
    QVERIFY(second.open(QIODevice::WriteOnly));
    second.close();
    QVERIFY(click(u"Command11"_s));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), u"second.txt"_s);

    // A save opening keeps the list as it was.
    QVERIFY(click(u"Command12"_s));
    QVERIFY(click(u"Command10"_s));
    QCOMPARE(list->count(), 1);
    QVERIFY(m_messages.isEmpty());
}

void TestPanels::nameBoxKeepsItsTextAcrossCancel()
{
    auto *name = child<QLineEdit>(u"savenamebox"_s);
    QVERIFY(click(u"Command10"_s));
    QVERIFY(click(u"savenamebox"_s));
    QTest::keyClicks(name, u"my speech"_s);
    QVERIFY(click(u"Command12"_s));

    // A load opening in between does not touch it either.
    QVERIFY(click(u"Command11"_s));
    QVERIFY(click(u"Command12"_s));

    QVERIFY(click(u"Command10"_s));
    QVERIFY(name->isVisible());
    QCOMPARE(name->text(), u"my speech"_s);
}

// ---- Help and About --------------------------------------------------------

void TestPanels::helpPanelClosesAndOpensAgain()
{
    auto *help = child(u"Frame1"_s);
    auto *option1 = child<QRadioButton>(u"Option1"_s);

    QVERIFY(click(u"Command4"_s));
    QVERIFY(help->isVisible());
    QCOMPARE(help->pos(), QPoint(0, 0));
    // The panel covers the surface: "None" cannot be reached under it.
    const QPoint optionAt = option1->geometry().center();
    QCOMPARE(panelOnTopAt(optionAt), help);

    QVERIFY(click(u"Command3"_s));
    QVERIFY(!help->isVisible());
    QVERIFY(click(u"Option1"_s));
    QVERIFY(option1->isChecked());

    QVERIFY(click(u"Command4"_s));
    QCOMPARE(child(u"Frame1"_s), help);
    QVERIFY(help->isVisible());
    QCOMPARE(help->pos(), QPoint(0, 0));
    QCOMPARE(panelOnTopAt(optionAt), help);
    QVERIFY(child(u"Image1"_s)->isVisible());
}

void TestPanels::aboutPanelShowsNameAndVersion()
{
    auto *about = child(u"AboutFrame"_s);
    QVERIFY(click(u"Command8"_s));
    QVERIFY(about->isVisible());
    QCOMPARE(about->pos(), QPoint(0, 0));
    QCOMPARE(child<QLabel>(u"Label7"_s)->text(), u"Orlivox 1.1"_s);
    QVERIFY(!child<QLabel>(u"Label8"_s)->text().trimmed().isEmpty());
    QVERIFY(child(u"Label7"_s)->isVisible());
    QVERIFY(child(u"Label8"_s)->isVisible());

    QVERIFY(click(u"Command9"_s));
    QVERIFY(!about->isVisible());
    // The surface is reachable again.
    QCOMPARE(panelOnTopAt(child(u"Command8"_s)->geometry().center()), child(u"Command8"_s));
}

// ---- All three -------------------------------------------------------------

void TestPanels::panelTakesTheKeyboard_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("focused"); // where the focus goes when it opens

    QTest::newRow("Save") << u"Command10"_s << u"SaveLoadFr"_s << u"savenamebox"_s;
    QTest::newRow("Load") << u"Command11"_s << u"SaveLoadFr"_s << u"loadlistbox"_s;
    QTest::newRow("help") << u"Command4"_s << u"Frame1"_s << u"Command3"_s;
    QTest::newRow("About") << u"Command8"_s << u"AboutFrame"_s << u"Command9"_s;
}

void TestPanels::panelTakesTheKeyboard()
{
    QFETCH(QString, opener);
    QFETCH(QString, panel);
    QFETCH(QString, focused);

    QFile listed(m_folder.filePath(u"listed.txt"_s));
    QVERIFY(listed.open(QIODevice::WriteOnly));
    listed.close();
    auto *text1 = child<QPlainTextEdit>(u"Text1"_s);
    const QString speech = text1->toPlainText();
    QVERIFY(click(u"Text1"_s));
    QCOMPARE(QApplication::focusWidget(), text1);

    // The click puts the focus on the button first, as a click does.
    QVERIFY(click(opener));
    QWidget *box = child(panel);
    QCOMPARE(QApplication::focusWidget(), child(focused));

    // Tab and Shift+Tab go round the panel's own controls; nothing typed
    // lands in a control behind it.
    for (const Qt::KeyboardModifier direction : {Qt::NoModifier, Qt::ShiftModifier}) {
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, direction);
            QWidget *now = QApplication::focusWidget();
            QVERIFY2(now && box->isAncestorOf(now),
                     qPrintable(now ? now->objectName() : u"no focus"_s));
        }
    }
    QTest::keyClicks(QApplication::focusWidget(), u"typed"_s);
    QCOMPARE(text1->toPlainText(), speech);

    // The buttons behind the panel cannot be pressed from the keyboard
    // either: no other panel opens.
    for (const QString &covered : {u"Command4"_s, u"Command8"_s, u"Command10"_s}) {
        if (covered != opener)
            press(covered);
    }
    for (const QString &other : {u"SaveLoadFr"_s, u"AboutFrame"_s, u"Frame1"_s}) {
        if (other != panel)
            QVERIFY2(!child(other)->isVisible(), qPrintable(other));
    }
    QVERIFY(box->isVisible());

    // Escape closes it as its Cancel or OK does, and the surface is back
    // with the focus on the button that opened the panel.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!box->isVisible());
    QCOMPARE(QApplication::focusWidget(), child(opener));
    QVERIFY(click(u"Text1"_s));
    QTest::keyClicks(QApplication::focusWidget(), u"x"_s);
    // Typed in place of the opening prompt, which stood untouched.
    QCOMPARE(text1->toPlainText(), u"x"_s);
    QVERIFY(click(u"Option1"_s));
    QVERIFY(child<QRadioButton>(u"Option1"_s)->isChecked());
    QVERIFY(m_messages.isEmpty());
}

void TestPanels::enterInTheNameBoxSavesAsTyped()
{
    auto *text1 = child<QPlainTextEdit>(u"Text1"_s);
    text1->setPlainText(u"by Enter <wave>"_s);
    QVERIFY(click(u"Command10"_s));
    QTest::keyClicks(QApplication::focusWidget(), u"entered"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QVERIFY(!child(u"SaveLoadFr"_s)->isVisible());
    QFile saved(m_folder.filePath(u"entered.txt"_s));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("by Enter <wave>\r\n")); // as typed, not formatted
    QVERIFY(m_messages.isEmpty());
}

void TestPanels::listedFileLoadsByEnterOrDoubleClick_data()
{
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("Enter") << true;
    QTest::newRow("double-click") << false;
}

void TestPanels::listedFileLoadsByEnterOrDoubleClick()
{
    QFETCH(bool, byEnter);
    for (const char *name : {"a", "b", "c"}) {
        QFile f(m_folder.filePath(QString::fromLatin1(name) + u".txt"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("speech ") + name + "\r\n");
    }

    QVERIFY(click(u"Command11"_s));
    auto *list = child<QListWidget>(u"loadlistbox"_s);
    QCOMPARE(list->count(), 3);
    const QList<QListWidgetItem *> found = list->findItems(u"b.txt"_s, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    if (byEnter) {
        // From the top of the list down to the entry, then Enter.
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < list->row(found.first()); ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    } else {
        // Through the window, as the system delivers a user's double-click.
        const QPoint at = list->viewport()->mapTo(m_window,
                                                  list->visualItemRect(found.first()).center());
        QTest::mouseDClick(m_window->windowHandle(), Qt::LeftButton, {}, at);
    }

    QVERIFY(!child(u"SaveLoadFr"_s)->isVisible());
    QCOMPARE(child<QPlainTextEdit>(u"Text1"_s)->toPlainText(), u"speech b\n"_s);
    QVERIFY(m_messages.isEmpty());
}

void TestPanels::panelsStartOutOfViewWithTheirCaptions_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("opener");
    QTest::newRow("SaveLoadFr") << u"SaveLoadFr"_s << u"Save / Load"_s
                                << twips(6960, 5400, 6855, 5415) << u"Command10"_s;
    QTest::newRow("AboutFrame") << u"AboutFrame"_s << u"About..."_s << twips(0, 5520, 6975, 5415)
                                << u"Command8"_s;
    QTest::newRow("Frame1") << u"Frame1"_s
                            << u"How do I add in things like smiles and waves? (F keys)"_s
                            << twips(6960, 0, 6975, 5415) << u"Command4"_s;
}

void TestPanels::panelsStartOutOfViewWithTheirCaptions()
{
    QFETCH(QString, panel);
    QFETCH(QString, caption);
    QFETCH(QRect, place);
    QFETCH(QString, opener);

    auto *box = child<QGroupBox>(panel);
    QCOMPARE(box->parentWidget(), m_window);
    QCOMPARE(box->title(), caption);
    QCOMPARE(box->geometry(), place);
    QVERIFY(!box->isVisible());
    QVERIFY(!m_window->rect().intersects(box->geometry()));

    // Shown: moved to the corner, size unchanged.
    QVERIFY(click(opener));
    QCOMPARE(box->geometry(), QRect(QPoint(0, 0), place.size()));
}

void TestPanels::panelChildrenSitInTheirPanel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("place");

    const QString saveLoad = u"SaveLoadFr"_s, about = u"AboutFrame"_s, help = u"Frame1"_s;
    // clang-format off
    QTest::newRow("Label11") << u"Label11"_s << saveLoad << u"Select a text file to load as speech:"_s << twips(600, 360, 5055, 255);
    QTest::newRow("loadlistbox") << u"loadlistbox"_s << saveLoad << QString() << twips(600, 720, 5055, 1425);
    QTest::newRow("Label10") << u"Label10"_s << saveLoad << u"Enter a file name to save as:"_s << twips(600, 2400, 5055, 255);
    QTest::newRow("savenamebox") << u"savenamebox"_s << saveLoad << QString() << twips(600, 2760, 5055, 375);
    QTest::newRow("Label9") << u"Label9"_s << saveLoad << u"Saving/Loading <FILE>"_s << twips(600, 3360, 5055, 255);
    QTest::newRow("Command6") << u"Command6"_s << saveLoad << u"Save Speech to File"_s << twips(600, 3960, 1815, 855);
    QTest::newRow("Command5") << u"Command5"_s << saveLoad << u"Load Speech from File"_s << twips(2280, 3960, 1815, 855);
    QTest::newRow("Command7") << u"Command7"_s << saveLoad << u"Save Formatted Speech to File."_s << twips(3840, 3960, 1815, 855);
    QTest::newRow("Command12") << u"Command12"_s << saveLoad << u"Cancel"_s << twips(840, 4920, 4575, 375);
    QTest::newRow("Label7") << u"Label7"_s << about << u"Orlivox 1.1"_s << twips(360, 480, 6495, 735);
    QTest::newRow("Label8") << u"Label8"_s << about << QString() << twips(360, 1320, 5895, 735);
    QTest::newRow("Command9") << u"Command9"_s << about << u"OK"_s << twips(2400, 4080, 2055, 735);
    QTest::newRow("Label2") << u"Label2"_s << help << u"For this key"_s << twips(600, 480, 1695, 495);
    QTest::newRow("Label3") << u"Label3"_s << help << u"Use this text (must be lowercase)"_s << twips(2520, 360, 1695, 375);
    QTest::newRow("Label4") << u"Label4"_s << help << u"And this will be the result."_s << twips(4800, 360, 1695, 495);
    QTest::newRow("Image1") << u"Image1"_s << help << QString() << twips(1080, 840, 4725, 3600);
    QTest::newRow("Command3") << u"Command3"_s << help << u"OK"_s << twips(2160, 4680, 2535, 615);
    // clang-format on
}

void TestPanels::panelChildrenSitInTheirPanel()
{
    QFETCH(QString, name);
    QFETCH(QString, panel);
    QFETCH(QString, caption);
    QFETCH(QRect, place);

    QWidget *w = child(name);
    QCOMPARE(w->parentWidget(), child(panel));
    QCOMPARE(w->geometry(), place);
    if (caption.isNull())
        return;
    if (auto *label = qobject_cast<QLabel *>(w))
        QCOMPARE(label->text(), caption);
    else
        QCOMPARE(qobject_cast<QPushButton *>(w)->text(), caption);
}

// ---- The function-key picture ----------------------------------------------

void TestPanels::helpPictureHasTenShadedRowsAndGridLines()
{
    QVERIFY(click(u"Command4"_s));
    auto *help = child(u"Frame1"_s);
    const QPixmap shot = help->grab();
    const QString file = m_folder.filePath(u"help-panel.png"_s);
    QVERIFY(shot.save(file));
    const QImage panel(file);
    QVERIFY(!panel.isNull());

    // The picture as it appears in the panel, in the image's own pixels.
    const qreal scale = shot.devicePixelRatio();
    QWidget *image1 = child(u"Image1"_s);
    QCOMPARE(image1->size(), QSize(315, 240));
    const QPoint origin = image1->pos();
    const auto pixel = [&](int x, int y) {
        return panel.pixel(qRound((origin.x() + x) * scale), qRound((origin.y() + y) * scale));
    };
    const auto isWhite = [](QRgb c) { return (c & 0xffffff) == 0xffffff; };
    const auto isPaleBlue = [](QRgb c) {
        return qRed(c) > 180 && qGreen(c) > 180 && qBlue(c) > qRed(c) + 16;
    };
    const auto isBlack = [](QRgb c) { return qGray(c) < 64; };

    const int rowHeight = 240 / 10;
    for (int row = 0; row < 10; ++row) {
        const int top = row * rowHeight;
        const QRgb background = pixel(4, top + rowHeight / 2); // left of the key, clear of text
        if (row % 2 == 0)
            QVERIFY2(isPaleBlue(background),
                     qPrintable(
                         u"row %1: %2"_s.arg(row + 1).arg(uint(background), 8, 16, QChar(u'0'))));
        else
            QVERIFY2(isWhite(background),
                     qPrintable(
                         u"row %1: %2"_s.arg(row + 1).arg(uint(background), 8, 16, QChar(u'0'))));
        // Key, tag and pictogram: dark pixels in each third of the row, not
        // counting the column rules (dark at both ends of the row).
        for (const auto &[from, to] :
             {std::pair{0, 105}, std::pair{105, 210}, std::pair{210, 315}}) {
            int dark = 0;
            for (int x = from + 2; x < to - 2; ++x) {
                if (isBlack(pixel(x, top + 2)) && isBlack(pixel(x, top + rowHeight - 2)))
                    continue;
                for (int y = top + 2; y < top + rowHeight - 1; ++y)
                    dark += qGray(pixel(x, y)) < 128;
            }
            QVERIFY2(dark >= 10, qPrintable(u"row %1, columns %2-%3: %4 dark pixels"_s.arg(row + 1)
                                                .arg(from)
                                                .arg(to)
                                                .arg(dark)));
        }
        // A black rule at each row boundary, across the whole width.
        if (row > 0) {
            for (int x : {2, 60, 150, 280, 312})
                QVERIFY2(isBlack(pixel(x, top)),
                         qPrintable(u"rule above row %1 at x %2"_s.arg(row + 1).arg(x)));
        }
    }
    // The outer frame.
    QVERIFY(isBlack(pixel(150, 0)));
    QVERIFY(isBlack(pixel(150, 239)));
    QVERIFY(isBlack(pixel(0, 120 + 12)));
    QVERIFY(isBlack(pixel(314, 120 + 12)));
}

// ---- Alt keys --------------------------------------------------------------

bool TestPanels::openView(const QString &view)
{
    if (view == u"save"_s)
        return click(u"Command10"_s);
    if (view == u"load"_s)
        return click(u"Command11"_s);
    if (view == u"about"_s)
        return click(u"Command8"_s);
    if (view == u"help"_s)
        return click(u"Command4"_s);
    return view == u"surface"_s;
}

void TestPanels::pressAlt(Qt::Key key)
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : m_window, key, Qt::AltModifier);
}

void TestPanels::everyButtonHasAnAltKeyUniqueInItsView_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QStringList>("buttons"); // shown there, or shown there at times
    QTest::newRow("surface") << u"surface"_s
                             << QStringList{u"Command2"_s, u"Command10"_s, u"Command11"_s,
                                            u"Command4"_s, u"Command8"_s,  u"Command13"_s,
                                            u"Command14"_s};
    QTest::newRow("save") << u"save"_s << QStringList{u"Command6"_s, u"Command7"_s, u"Command12"_s};
    QTest::newRow("load") << u"load"_s << QStringList{u"Command5"_s, u"Command12"_s};
    QTest::newRow("about") << u"about"_s << QStringList{u"Command9"_s};
    QTest::newRow("help") << u"help"_s << QStringList{u"Command3"_s};
}

// Every push button the user can see has a key, no two buttons that can be
// in view at once share one, and the captions and accessible names carry no
// mark.
void TestPanels::everyButtonHasAnAltKeyUniqueInItsView()
{
    QFETCH(QString, view);
    QFETCH(QStringList, buttons);

    QVERIFY(openView(view));
    QStringList usable; // the buttons a click could reach now
    for (QPushButton *button : m_window->findChildren<QPushButton *>()) {
        if (button->objectName() == u"Command1"_s) // Format Text, never shown
            continue;
        QVERIFY2(qobject_cast<CaptionButton *>(button), qPrintable(button->objectName()));
        QVERIFY2(!button->text().contains(u'&'), qPrintable(button->text()));
        QVERIFY2(!button->accessibleName().contains(u'&'), qPrintable(button->accessibleName()));
        if (button->isVisible() && button->isEnabled())
            usable.append(button->objectName());
    }
    for (const QString &name : usable)
        QVERIFY2(buttons.contains(name), qPrintable(name));

    QList<QChar> keys;
    for (const QString &name : buttons) {
        const QList<QChar> own = child<CaptionButton>(name)->altKeys();
        QVERIFY2(!own.isEmpty(), qPrintable(name));
        for (const QChar key : own) {
            QVERIFY2(!keys.contains(key), qPrintable(name + u": "_s + key));
            keys.append(key);
        }
    }
}

void TestPanels::altKeyClicksItsButton_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");

    QTest::newRow("Speak Text") << u"surface"_s << int(Qt::Key_S) << u"Command2"_s
                                << u"Speak Text"_s;
    QTest::newRow("Save") << u"surface"_s << int(Qt::Key_V) << u"Command10"_s << u"Save"_s;
    QTest::newRow("Load") << u"surface"_s << int(Qt::Key_L) << u"Command11"_s << u"Load "_s;
    QTest::newRow("help") << u"surface"_s << int(Qt::Key_H) << u"Command4"_s
                          << u"How To Use Function Keys?"_s;
    QTest::newRow("About") << u"surface"_s << int(Qt::Key_A) << u"Command8"_s
                           << u"About This Program."_s;
    QTest::newRow("Save Speech to File")
        << u"save"_s << int(Qt::Key_S) << u"Command6"_s << u"Save Speech to File"_s;
    QTest::newRow("Save Formatted Speech to File.")
        << u"save"_s << int(Qt::Key_F) << u"Command7"_s << u"Save Formatted Speech to File."_s;
    QTest::newRow("Cancel of saving")
        << u"save"_s << int(Qt::Key_C) << u"Command12"_s << u"Cancel"_s;
    QTest::newRow("Load Speech from File")
        << u"load"_s << int(Qt::Key_L) << u"Command5"_s << u"Load Speech from File"_s;
    QTest::newRow("Cancel of loading")
        << u"load"_s << int(Qt::Key_C) << u"Command12"_s << u"Cancel"_s;
    QTest::newRow("OK of About") << u"about"_s << int(Qt::Key_O) << u"Command9"_s << u"OK"_s;
    QTest::newRow("OK of help") << u"help"_s << int(Qt::Key_O) << u"Command3"_s << u"OK"_s;
}

// The key clicks the button of the view shown, and nothing else: a key of the
// surface does nothing while a panel covers it, and neither does a key of no
// button.
void TestPanels::altKeyClicksItsButton()
{
    QFETCH(QString, view);
    QFETCH(int, key);
    QFETCH(QString, button);
    QFETCH(QString, caption);

    QVERIFY(openView(view));
    auto *target = child<QPushButton>(button);
    QCOMPARE(target->text(), caption);
    QList<QPushButton *> others = m_window->findChildren<QPushButton *>();
    others.removeOne(target);
    QList<std::shared_ptr<QSignalSpy>> otherClicks;
    for (QPushButton *other : others)
        otherClicks.append(std::make_shared<QSignalSpy>(other, &QAbstractButton::clicked));
    QSignalSpy clicks(target, &QAbstractButton::clicked);

    pressAlt(Qt::Key_Z); // no button's
    if (view != u"surface"_s) {
        pressAlt(Qt::Key_H); // the surface's help, under the panel
        QVERIFY(child(view == u"about"_s  ? u"AboutFrame"_s
                      : view == u"help"_s ? u"Frame1"_s
                                          : u"SaveLoadFr"_s)
                    ->isVisible());
    }
    QCOMPARE(clicks.size(), 0);
    pressAlt(Qt::Key(key));
    QCOMPARE(clicks.size(), 1);
    for (const auto &spy : otherClicks)
        QCOMPARE(spy->size(), 0);
}

// Stop, Pause, Resume and Go On share one place and change with the speech:
// each caption's key works while it is shown. The speech is spoken to a
// stand-in client, and the keys are pressed during its pause.
void TestPanels::altKeysOfTheSpeakingButtonsFollowTheirCaption()
{
    WorldClient client;
    QVERIFY(client.answers());
    delete m_window;
    m_window = new Vuderid;
    m_window->setProgramFolder(m_folder.path());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTRY_COMPARE(client.operations(), QStringList{u"REGISTER"_s});
    m_messages.clear();

    auto *speechBox = child<QPlainTextEdit>(u"Text1"_s);
    textbox::setText(speechBox, u"first\r\nsecond"_s);
    auto *delay = child<QLineEdit>(u"DelayInput"_s);
    delay->setText(u"30"_s);
    auto *pause = child<QPushButton>(u"Command14"_s);
    QStringList captions;
    bool held = false;
    QTimer::singleShot(0, m_window, [&] {
        // Inside the speech's pause after its first line.
        QTRY_COMPARE(client.spokenLines().size(), 1);
        QTRY_VERIFY(pause->isVisible());
        captions << pause->text();
        pressAlt(Qt::Key_P);
        captions << pause->text();
        held = true;
        pressAlt(Qt::Key_R);
        captions << pause->text();
        pressAlt(Qt::Key_T); // Stop
    });
    QVERIFY(click(u"Command2"_s));
    QVERIFY(held);
    QCOMPARE(captions, (QStringList{u"Pause"_s, u"Resume"_s, u"Pause"_s}));
    QTRY_COMPARE(pause->text(), u"Go On"_s);
    QCOMPARE(client.spokenLines().size(), 1);

    QVERIFY(click(u"Option1"_s)); // no pause for what is left
    pressAlt(Qt::Key_G);
    QTRY_COMPARE(client.spokenLines(), (QList<QByteArray>{"first", "second", ""}));
    QCOMPARE(m_messages, QStringList());
}

// Without Alt the captions look as they always did; Alt underlines the
// letters, until the window is no longer the active one. (The pictures are
// compared where the offscreen platform draws text: on Windows it has no
// fonts.)
void TestPanels::altKeyIsUnderlinedOnlyOnceAltIsPressed()
{
    auto *speak = child<CaptionButton>(u"Command2"_s);
    QVERIFY(!speak->altKeyShown());
#ifndef Q_OS_WIN
    constexpr bool comparePictures = true;
#else
    constexpr bool comparePictures = false;
#endif
    const auto image = [](QWidget *w) {
        return w->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage before = image(speak);

    // The same button without a key, drawn as the caption always was.
    CaptionButton plain(u"Speak Text"_s, m_window);
    plain.setGeometry(speak->geometry());
    plain.lower();
    plain.show();
    if (comparePictures)
        QCOMPARE(image(&plain), before);

    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt);
    QVERIFY(speak->altKeyShown());
    QVERIFY(child<CaptionButton>(u"Command9"_s)->altKeyShown());
    if (comparePictures)
        QVERIFY(image(speak) != before);

    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(m_window, &deactivate);
    QVERIFY(!speak->altKeyShown());
    if (comparePictures)
        QCOMPARE(image(speak), before);
}

QTEST_MAIN(TestPanels)
#include "tst_panels.moc"
