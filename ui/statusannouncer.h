#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;

// Tells a screen reader of each change of a status label's text as it
// happens, but at most MaxPerSecond times a second: a change within the
// interval is told when it ends, with the text shown then, so the last text
// always reaches the reader.
class StatusAnnouncer : public QObject
{
    Q_OBJECT
public:
    static inline constexpr int MaxPerSecond = 3;

    explicit StatusAnnouncer(QLabel *label);

    // The label's text has changed.
    void changed();
    // The label's text tells of a moment to be spoken at once: raised as an
    // announcement too, whatever the interval.
    void milestone();

signals:
    // After each event sent, with the text it told.
    void announced(const QString &text);
    // After each announcement, with its text and whether the platform took it.
    void spoken(const QString &text, bool raised);

private:
    void announce();

    QPointer<QLabel> m_label;
    QString m_told;
    QElapsedTimer m_since; // the last announcement
    QTimer m_later;
};
