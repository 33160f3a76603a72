#pragma once

#include "ui/messages.h"
#include "ui/textbox.h"
#include "ui/vuderid.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// Drives the window as a user would: clicks land on the visible control at
// its place in the window, so a control hidden or covered by a panel cannot
// be pressed. Every message the window shows is collected instead of a box.
class WindowUser
{
public:
    WindowUser()
    {
        messages::setHandler([this](messages::Kind, const QString &text) {
            m_messages.append(text);
            return false;
        });
    }
    ~WindowUser() { messages::setHandler({}); }

    WindowUser(const WindowUser &) = delete;
    WindowUser &operator=(const WindowUser &) = delete;

    // Attaches to a window that is shown and exposed.
    void attach(Vuderid *window) { m_window = window; }

    template <typename W = QWidget> W *child(const char *name) const
    {
        W *w = m_window->findChild<W *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }

    QString text(const char *box) const { return textbox::text(child<QPlainTextEdit>(box)); }
    // Pasted into the box, replacing what it held.
    void paste(const char *box, const QString &text) const
    {
        textbox::setText(child<QPlainTextEdit>(box), text);
    }

    bool click(const char *name) const
    {
        QWidget *target = child(name);
        if (!target->isVisible()) {
            qWarning("%s is not visible", name);
            return false;
        }
        const QPoint at = target->mapTo(m_window, target->rect().center());
        QWidget *hit = m_window->childAt(at);
        if (hit != target && !target->isAncestorOf(hit)) {
            qWarning("%s is covered", name);
            return false;
        }
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, at);
        return true;
    }

    // "None", or "Sec:" with the delay typed into the delay box.
    bool chooseDelay(const QString &seconds = {}) const
    {
        if (seconds.isEmpty())
            return click("Option1") && child<QRadioButton>("Option1")->isChecked();
        if (!click("Option2") || !click("DelayInput"))
            return false;
        auto *box = child<QLineEdit>("DelayInput");
        box->selectAll();
        QTest::keyClicks(box, seconds);
        return box->text() == seconds;
    }

    bool speak() const { return click("Command2"); }

    // "Save", the name typed into the emptied name box, "Save Speech to File".
    bool saveAs(const QString &name) const
    {
        if (!click("Command10") || !click("savenamebox"))
            return false;
        auto *nameBox = child<QLineEdit>("savenamebox");
        nameBox->selectAll();
        QTest::keyClick(nameBox, Qt::Key_Delete);
        QTest::keyClicks(nameBox, name);
        return nameBox->text() == name && click("Command6");
    }

    // "Load ", the entry clicked, "Load Speech from File".
    bool load(const QString &entry) const
    {
        if (!click("Command11"))
            return false;
        if (!select(entry))
            return false;
        return click("Command5");
    }

    // Clicks entry in the open load list.
    bool select(const QString &entry) const
    {
        auto *list = child<QListWidget>("loadlistbox");
        const QList<QListWidgetItem *> found = list->findItems(entry, Qt::MatchExactly);
        if (found.size() != 1) {
            qWarning("%s is not listed once", qPrintable(entry));
            return false;
        }
        list->scrollToItem(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found.first()).center());
        return found.first()->isSelected();
    }

    bool panelOpen() const { return child("SaveLoadFr")->isVisible(); }

    QStringList &messages() { return m_messages; }

private:
    Vuderid *m_window = nullptr;
    QStringList m_messages;
};
