#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class QLabel;
class QPushButton;

namespace speech {
struct RunReport;
}

// The status area beside the delay choice: while speeches are under way, the
// line of the innermost one, the seconds left of its pause and how many are
// under way, with the Stop button shown; afterwards, how the last one ended,
// until the next action. It stays empty until a speech was first started.
//
// It costs next to nothing during a run: line progress is shown at most
// LineUpdatesPerSecond times a second, and a pause wakes it once a second.
class SpeakStatus : public QObject
{
    Q_OBJECT
public:
    static inline constexpr int LineUpdatesPerSecond = 20;

    SpeakStatus(QLabel *label, QPushButton *stop, QObject *parent = nullptr);

    void runStarted(qsizetype count);
    void lineTaken(qsizetype taken);
    void pauseStarted(double seconds);
    void pauseEnded();
    void runEnded(const speech::RunReport &report);
    // The user chose not to speak the speech asked about.
    void notSpoken();
    // Another action of the user's: how the last run ended is forgotten.
    void clearEnding();
    // A note of what the user just did ("Saved as a.txt"), shown while no
    // speech is under way, until the next action or speech.
    void showNote(const QString &text);

    // The texts shown.
    static QString lineText(qsizetype line, qsizetype count);
    static QString endingText(const speech::RunReport &report);

signals:
    // The label's text was set (it may be the same as before).
    void textShown();

private:
    struct Run {
        qsizetype line = 0;
        qsizetype count = 0;
        qint64 pauseEndMs = -1; // on m_clock; -1 when not pausing
    };

    void show();
    void showIfDue();

    QLabel *m_label;
    QPushButton *m_stop;
    QList<Run> m_runs; // outermost first
    QString m_ending;
    QElapsedTimer m_clock;
    qint64 m_shownAtMs = -1;
    QTimer m_countdown;
};
