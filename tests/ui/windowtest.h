#pragma once

#include "speech/pause.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

// Finding and clicking the window's controls by their object names, and
// acting at the moment a test waits for, as the window tests do.
namespace windowtest {

template <typename W = QWidget> W *control(QWidget *window, const QString &name)
{
    W *w = window->findChild<W *>(name);
    if (!w)
        qFatal("no control %s", qPrintable(name));
    return w;
}

// Shows the window and waits until it is the active one: the keys a user
// presses go to the active window, and the window's Escape and F12 act only
// there. (Exposed is not enough: a loaded system may activate it later.)
inline bool showActive(QWidget *window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// The stamp a window system gives its input now: a real clock. (QTest's own
// stamps stand still while a click's handler runs, and a speech may run
// inside it, and jump ahead after each click.)
inline ulong stampNow()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return ulong(clock.elapsed()) + 1000;
}

// Clicks the middle of the named control through the window, so the click
// lands on whatever lies on top there, as a user's would. Fails when the
// control is hidden or covered. The click is stamped now, or at stamp: two
// clicks stamped apart are as far apart for the window as their stamps say,
// however long a loaded machine takes between them.
inline bool clickThrough(QWidget *window, const QString &name, std::optional<ulong> stamp = {})
{
    QWidget *target = control(window, name);
    if (!target->isVisible()) {
        qWarning("%s is not visible", qPrintable(name));
        return false;
    }
    const QPoint at = target->mapTo(window, target->rect().center());
    QWidget *hit = window->childAt(at);
    if (hit != target && !target->isAncestorOf(hit)) {
        qWarning("%s is covered by %s", qPrintable(name),
                 hit ? qPrintable(hit->objectName()) : "nothing");
        return false;
    }
    QTest::lastMouseTimestamp = int(stamp.value_or(stampNow()));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    return true;
}

// Runs action once, from the event loop, the first time condition holds when
// asked, every intervalMs. Asking stops before the action runs: an action that
// runs an event loop of its own (a click that speaks) is not entered again
// from it. One made with new goes with context; one on the stack asks until
// it goes out of scope or stop().
class When : public QObject
{
public:
    When(QObject *context, std::function<bool()> condition, std::function<void()> action,
         int intervalMs = 5)
        : QObject(context)
        , m_condition(std::move(condition))
        , m_action(std::move(action))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (m_done || !m_condition())
                return;
            m_done = true;
            m_poll.stop();
            m_action();
        });
        m_poll.start(intervalMs);
    }

    // Whether the action has been started.
    bool done() const { return m_done; }
    void stop() { m_poll.stop(); }

private:
    std::function<bool()> m_condition;
    std::function<void()> m_action;
    QTimer m_poll;
    bool m_done = false;
};

// Ends a test function that runs far longer than any of its steps may take,
// and says what the window was doing, in place of CTest's time limit, which
// ends the whole program without a word: the pauses under way are ended, so
// that the speech returns and the test fails at its checks. Made in init(),
// checked by fired() in cleanup().
class Watchdog : public QObject
{
public:
    explicit Watchdog(std::function<QString()> status, int ms = 60000)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this, status = std::move(status), ms] {
            m_fired = true;
            QWidget *active = QApplication::activeWindow();
            QWindow *focus = QGuiApplication::focusWindow();
            qWarning("still running after %d ms: pauses under way %d, active window %s, "
                     "focus window \"%s\", status \"%s\"",
                     ms, speech::PausesUnderWay(),
                     active ? active->metaObject()->className() : "none",
                     focus ? qPrintable(focus->title()) : "none", qPrintable(status()));
            speech::StopAllPauses();
        });
        m_timer.start(ms);
    }
    bool fired() const { return m_fired; }

private:
    QTimer m_timer;
    bool m_fired = false;
};

} // namespace windowtest
