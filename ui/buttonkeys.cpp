#include "ui/buttonkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

ButtonKeys::ButtonKeys(QWidget *window, QWidget *home)
    : QObject(window)
    , m_window(window)
    , m_home(home)
{
    // The application sees every button's events, also of buttons created
    // after this.
    qApp->installEventFilter(this);
    // A disabled button has lost the focus by the time it hears of it: the
    // focus has gone on already and is taken back from there.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *) {
        if (isOwnButton(old) && old->testAttribute(Qt::WA_Disabled))
            goHome();
    });
}

bool ButtonKeys::isOwnButton(QObject *object) const
{
    auto *button = qobject_cast<QPushButton *>(object);
    return button && m_window->isAncestorOf(button);
}

void ButtonKeys::handOver(QWidget *from, QWidget *to)
{
    m_handOverFrom = from;
    m_handOverTo = to;
}

void ButtonKeys::goHome(QObject *from)
{
    if (from && from == m_handOverFrom && m_handOverTo && m_handOverTo->isVisible() &&
        m_handOverTo->isEnabled()) {
        m_handOverTo->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_home && m_home->isVisible() && m_home->isEnabled())
        m_home->setFocus(Qt::OtherFocusReason);
}

bool ButtonKeys::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !isOwnButton(watched))
            break;
        auto *button = static_cast<QPushButton *>(watched);
        if (!key->isAutoRepeat() && button->isEnabled())
            button->click();
        return true;
    }
    case QEvent::Hide:
        // Sent before the focus moves on: taken here, it never lands on the
        // next button. A button hidden with its panel is the panel's affair.
        if (isOwnButton(watched) && static_cast<QWidget *>(watched)->hasFocus() &&
            static_cast<QWidget *>(watched)->isHidden())
            goHome(watched);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
