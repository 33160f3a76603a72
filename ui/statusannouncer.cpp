/*
 * Passes a label's text changes on as accessibility events, held to a minimum spacing. changed()
 * either calls announce() directly or starts the timer for the rest of the interval. announce()
 * skips text equal to m_told and restarts the clock, while milestone() leaves both alone.
 */
#include "ui/statusannouncer.h"

#include "ui/accessible.h"

#include <QAccessible>
#include <QLabel>

StatusAnnouncer::StatusAnnouncer(QLabel *label)
    : QObject(label)
    , m_label(label)
{
    m_later.setSingleShot(true);
    connect(&m_later, &QTimer::timeout, this, &StatusAnnouncer::announce);
}

void StatusAnnouncer::changed()
{
    // Whole-number division gives 333 ms: a change 100 ms after the last event waits 233.
    constexpr qint64 IntervalMs = 1000 / MaxPerSecond;
    if (m_later.isActive())
        return; // told when the interval ends, with the text shown then
    if (!m_since.isValid() || m_since.elapsed() >= IntervalMs)
        announce();
    else
        m_later.start(int(IntervalMs - m_since.elapsed()));
}

void StatusAnnouncer::milestone()
{
    if (!m_label || m_label->text().isEmpty())
        return;
    // Its rows as one phrase each.
    QString text = m_label->text();
    text.replace(u'\n', QStringLiteral(", "));
    emit spoken(text, accessible::announce(m_label.data(), text));
}

void StatusAnnouncer::announce()
{
    if (!m_label || m_label->text() == m_told)
        return;
    m_told = m_label->text();
    m_since.start();
    QAccessibleEvent event(m_label.data(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    emit announced(m_told);
}
