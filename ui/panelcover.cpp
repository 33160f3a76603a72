#include "ui/panelcover.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

PanelCover::PanelCover(QWidget *window, QList<Panel> panels)
    : QObject(window)
    , m_window(window)
    , m_panels(std::move(panels))
{
    for (const Panel &p : m_panels) {
        Q_ASSERT(p.panel->parentWidget() == window);
        p.panel->installEventFilter(this);
    }
}

QWidget *PanelCover::topPanel() const
{
    // Children are kept in stacking order, the top one last.
    const QObjectList &children = m_window->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        for (const Panel &p : m_panels) {
            if (p.panel == *it && p.panel->isVisibleTo(m_window))
                return p.panel;
        }
    }
    return nullptr;
}

void PanelCover::update()
{
    QWidget *top = topPanel();

    // What is to be disabled now: the window's shown controls but the top
    // panel. Hidden controls take no focus anyway; only an enabled control is
    // disabled here, so only those are enabled again.
    QList<QPointer<QWidget>> covered;
    if (top) {
        for (QObject *child : m_window->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w || w == top || w->isWindow() || !w->isVisibleTo(m_window))
                continue;
            if (m_disabled.contains(w) || !w->testAttribute(Qt::WA_Disabled))
                covered.append(w);
        }
    }

    if (top && !m_covered) {
        m_covered = true;
        QWidget *focus = QApplication::focusWidget();
        m_focusBefore = focus && m_window->isAncestorOf(focus) ? focus : nullptr;
    }
    // The focus goes straight to its new place before anything is disabled
    // or enabled: a disabled focus would wander on through the controls, and
    // a screen reader would tell each.
    if (top) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || !top->isAncestorOf(focus)) {
            for (QWidget *w = top->nextInFocusChain(); w != top; w = w->nextInFocusChain()) {
                if (top->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
                    (w->focusPolicy() & Qt::TabFocus)) {
                    w->setFocus(Qt::OtherFocusReason);
                    break;
                }
            }
        }
    }

    // Each control changes once: only those whose state is to change are
    // touched, so a panel raised over another toggles nothing twice.
    for (const QPointer<QWidget> &w : std::as_const(m_disabled)) {
        if (w && !covered.contains(w))
            w->setEnabled(true);
    }
    for (const QPointer<QWidget> &w : std::as_const(covered)) {
        if (!m_disabled.contains(w))
            w->setEnabled(false);
    }
    m_disabled = covered;

    if (!top && m_covered) {
        m_covered = false;
        if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
            m_focusBefore->setFocus(Qt::OtherFocusReason);
    }
}

bool PanelCover::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        update();
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        // Escape reaches the panel when the focused control inside it has no
        // use for the key; the window's own Escape shortcut must not take it.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier ||
            watched != topPanel())
            break;
        key->accept();
        if (event->type() == QEvent::KeyPress) {
            for (const Panel &p : m_panels) {
                if (p.panel == watched)
                    p.closeButton->click();
            }
        }
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
