#pragma once

#include "ui/messages.h"
#include "ui/textbox.h"
#include "ui/vuderid.h"
#include "windowtest.h"

#include <QAnyStringView>
#include <QGuiApplication>
#include <QStyleHints>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStringList>
#include <QTest>

#include <optional>
#include <utility>

// Drives the window as a user would: clicks land on the visible control at
// its place in the window, so a control hidden or covered by a panel cannot
// be pressed. Every message the window shows is collected instead of a box,
// and questions get the answer set with setAnswer() or setAnswerTo() (no,
// unless set).
// Controls are named by their object names.
class WindowUser
{
public:
    struct Message
    {
        messages::Kind kind;
        QString text;
    };

    WindowUser() { listen(); }
    ~WindowUser() { messages::setHandler({}); }

    // Takes the messages again after a test installed a handler of its own.
    void listen()
    {
        messages::setHandler([this](messages::Kind kind, const QString &text) {
            m_told.append({kind, text});
            for (const auto &[part, answer] : m_answersTo) {
                if (text.contains(part))
                    return answer;
            }
            return m_answer;
        });
    }

    WindowUser(const WindowUser &) = delete;
    WindowUser &operator=(const WindowUser &) = delete;

    // Attaches to a window that is shown and exposed.
    void attach(Vuderid *window) { m_window = window; }

    template <typename W = QWidget> W *child(QAnyStringView name) const
    {
        return windowtest::control<W>(m_window, name.toString());
    }

    // The text of a text box; the hidden Text2 is read as the data it holds.
    QString text(QAnyStringView box) const
    {
        if (auto *edit = child<QObject>(box); qobject_cast<QPlainTextEdit *>(edit))
            return textbox::text(static_cast<QPlainTextEdit *>(edit));
        else
            return edit->property("text").toString();
    }
    // Pasted into the box, replacing what it held; Text2 is set as the
    // program sets it.
    void paste(QAnyStringView box, const QString &text) const
    {
        if (auto *edit = child<QObject>(box); qobject_cast<QPlainTextEdit *>(edit))
            textbox::setText(static_cast<QPlainTextEdit *>(edit), text);
        else
            edit->setProperty("text", text);
    }
    // The lines of the last speak run (List1).
    QStringList listedLines() const
    {
        return child<QObject>("List1")->property("lines").toStringList();
    }
    // What the status area shows.
    QString status() const { return child<QLabel>("Label12")->text(); }

    // A click stamped now, or at stamp (see windowtest::clickThrough).
    bool click(QAnyStringView name, std::optional<ulong> stamp = {}) const
    {
        return windowtest::clickThrough(m_window, name.toString(), stamp);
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

    // "Speak Text", as a second click rather than the second half of a
    // double-click, which the window takes for one with the first: stamped
    // past the double-click interval after the last, at once, however soon
    // it comes.
    bool speak() const
    {
        const ulong interval = ulong(
            qMax(0, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
        ulong stamp = windowtest::stampNow();
        // The press and the release of a click are stamped a little apart:
        // the margin is counted from the last of them.
        if (m_lastSpeak)
            stamp = qMax(stamp, *m_lastSpeak + interval + 10);
        m_lastSpeak = stamp;
        return click("Command2", stamp);
    }

    // "Save", the name typed into the emptied name box, then the button:
    // "Save Speech to File" unless another is named. A name with a character
    // no key press gives (a tab, a line feed) is pasted instead.
    bool saveAs(const QString &name, QAnyStringView button = "Command6") const
    {
        if (!click("Command10") || !click("savenamebox"))
            return false;
        auto *nameBox = child<QLineEdit>("savenamebox");
        nameBox->selectAll();
        QTest::keyClick(nameBox, Qt::Key_Delete);
        bool printable = true;
        for (QChar c : name)
            printable = printable && c.isPrint();
        if (printable)
            QTest::keyClicks(nameBox, name);
        else
            nameBox->insert(name);
        if (nameBox->text() != name) {
            qWarning("name box holds %s", qPrintable(nameBox->text()));
            return false;
        }
        return click(button);
    }

    // "Load ", a click on the entry (none when it is empty), "Load Speech
    // from File".
    bool load(const QString &entry) const
    {
        if (!click("Command11"))
            return false;
        if (!entry.isEmpty() && !select(entry))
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

    // The answer every further question gets: true for its affirmative
    // button ("Save Anyway").
    void setAnswer(bool answer) { m_answer = answer; }
    // The answer to every further question whose text contains part, over
    // setAnswer()'s.
    void setAnswerTo(const QString &part, bool answer) { m_answersTo.append({part, answer}); }
    void clearAnswers()
    {
        m_answersTo.clear();
        m_answer = false;
    }

    // From now on questions stay open, as a box the user has not answered
    // yet would, until answerQuestion(); other messages are taken as read.
    void holdQuestions()
    {
        messages::setHeldHandler(
            [this](messages::Kind kind, const QString &text, messages::Answer answer) {
                m_told.append({kind, text});
                if (kind == messages::Kind::Question)
                    m_openQuestions.append(std::move(answer));
                else
                    answer(false);
            });
    }
    qsizetype openQuestions() const { return m_openQuestions.size(); }
    // Answers the question open longest.
    void answerQuestion(bool yes)
    {
        if (m_openQuestions.isEmpty()) {
            qWarning("no question is open");
            return;
        }
        m_openQuestions.takeFirst()(yes);
    }

    // What the window told, in order, each message with its kind.
    const QList<Message> &told() const { return m_told; }
    // The texts alone.
    QStringList messages() const
    {
        QStringList texts;
        for (const Message &message : m_told)
            texts.append(message.text);
        return texts;
    }
    void clearMessages() { m_told.clear(); }
    // The texts told so far, forgotten here.
    QStringList takeMessages()
    {
        const QStringList texts = messages();
        m_told.clear();
        return texts;
    }

private:
    Vuderid *m_window = nullptr;
    mutable std::optional<ulong> m_lastSpeak; // the stamp of the last speak()
    QList<Message> m_told;
    bool m_answer = false;
    QList<std::pair<QString, bool>> m_answersTo;
    QList<messages::Answer> m_openQuestions;
};
