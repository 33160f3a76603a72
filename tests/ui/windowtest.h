#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <optional>

// Finding and clicking the window's controls by their object names, as the
// window tests do.
namespace windowtest {

template <typename W = QWidget> W *control(QWidget *window, const QString &name)
{
    W *w = window->findChild<W *>(name);
    if (!w)
        qFatal("no control %s", qPrintable(name));
    return w;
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

} // namespace windowtest
