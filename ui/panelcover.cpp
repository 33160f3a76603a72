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

    // Enable first what the last cover disabled, then disable afresh, so a
    // panel that has come to the top is usable and the one it covers is not.
    const QList<QPointer<QWidget>> disabled = std::exchange(m_disabled, {});
    for (const QPointer<QWidget> &w : disabled) {
        if (w)
            w->setEnabled(true);
    }
    if (!top) {
        if (m_covered) {
            m_covered = false;
            if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
                m_focusBefore->setFocus(Qt::OtherFocusReason);
        }
        return;
    }

    if (!m_covered) {
        m_covered = true;
        QWidget *focus = QApplication::focusWidget();
        m_focusBefore = focus && m_window->isAncestorOf(focus) ? focus : nullptr;
    }
    for (QObject *child : m_window->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // Hidden controls take no focus anyway; only an enabled control is
        // disabled here, so only those are enabled again.
        if (!w || w == top || w->isWindow() || !w->isVisibleTo(m_window) ||
            w->testAttribute(Qt::WA_Disabled))
            continue;
        w->setEnabled(false);
        m_disabled.append(w);
    }
    QWidget *focus = QApplication::focusWidget();
    if (focus && top->isAncestorOf(focus))
        return;
    for (QWidget *w = top->nextInFocusChain(); w != top; w = w->nextInFocusChain()) {
        if (top->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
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
