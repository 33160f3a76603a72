#include "ui/buttonkeys.h"

#include "ui/captionbutton.h"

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

bool ButtonKeys::isInWindow(QObject *object) const
{
    auto *widget = qobject_cast<QWidget *>(object);
    return widget && (widget == m_window || m_window->isAncestorOf(widget));
}

bool ButtonKeys::clickAltKey(int key)
{
    // Only a letter or a digit is a button's key.
    if (!((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)))
        return false;
    const QChar letter = QChar(char16_t(key));
    for (CaptionButton *button : m_window->findChildren<CaptionButton *>()) {
        // A button of the surface under a panel is disabled while it is covered.
        if (button->isVisible() && button->isEnabled() && button->altKey() == letter) {
            button->click();
            return true;
        }
    }
    return false;
}

void ButtonKeys::showAltKeys(bool shown)
{
    if (shown == m_altKeysShown)
        return;
    m_altKeysShown = shown;
    for (CaptionButton *button : m_window->findChildren<CaptionButton *>())
        button->setAltKeyShown(shown);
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
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (isInWindow(watched)) {
            if (key->key() == Qt::Key_Alt) {
                showAltKeys(true);
            } else if (modifiers == Qt::AltModifier) {
                // A held key clicks once; a key of no button is the control's own.
                if (key->isAutoRepeat() ? m_lastAltKey == key->key() : clickAltKey(key->key())) {
                    m_lastAltKey = key->key();
                    return true;
                }
            }
        }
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
    case QEvent::WindowDeactivate:
        if (watched == m_window)
            showAltKeys(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
