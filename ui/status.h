#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLabel;
class QPushButton;

namespace speech {
struct RunReport;
}

// The status area beside the delay choice. While speeches are under way: the
// line of the innermost one, the seconds left of its pause, whether they are
// held and how many are under way, with "Stop" and "Pause" (or "Resume")
// shown. When the last of them has ended: how it went for all of them
// together, the lines spoken in all, and the lines left for "Go On", which
// the same button then offers. How they ended stays until the next action.
// Empty until a speech first started.
//
// It only shows: what the second button offers, and so whether the speeches
// are held, and the lines left are the speaking side's, which sets them here
// whenever they change.
//
// Each row of the label is one short phrase, three rows at most; where a
// figure makes a row too wide for the label, a shorter form of it is shown,
// so nothing wraps or is cut off in any face.
//
// It costs next to nothing during a run: line progress is shown at most
// LineUpdatesPerSecond times a second, and a pause wakes it once a second.
class SpeakStatus : public QObject
{
    Q_OBJECT
public:
    static inline constexpr int LineUpdatesPerSecond = 20;

    // What the second button does when clicked.
    enum class Offer { Nothing, Pause, Resume, GoOn };

    SpeakStatus(QLabel *label, QPushButton *stop, QPushButton *pauseButton,
                QObject *parent = nullptr);

    void runStarted(qsizetype count);
    // The line of the innermost run about to be handed over: shown before
    // the call, which may hold the window for as long as it waits.
    void lineInHand(qsizetype line);
    void lineTaken(qsizetype taken);
    void pauseStarted(double seconds);
    void pauseEnded();
    void runEnded(const speech::RunReport &report);
    // What the second button offers (Resume while the speeches are held),
    // and the lines "Go On" would speak, 0 when there are none.
    void setOffer(Offer offer, qsizetype linesLeft);
    // The user chose not to speak the speech asked about.
    void notSpoken();
    // Another action of the user's: how the last speeches ended is forgotten.
    void clearEnding();
    // A note of what the user just did ("Saved as a.txt"), shown while no
    // speech is under way, until the next action or speech.
    void showNote(const QString &text);

    // Each row the status may show, every shorter form of it after the
    // first: the row shown is the first form that fits the label.
    using Row = QStringList;
    static Row lineRow(qsizetype line, qsizetype count);
    static Row pauseRow(qint64 seconds, bool held = false);
    static Row heldRow();
    static Row underWayRow(qsizetype runs);
    static Row spokenRow(qsizetype lines);
    static Row stoppedRow();
    static Row failedRow(qsizetype line, qsizetype count);
    // A line the client may have taken without confirming it.
    static Row unconfirmedRow(qsizetype line, qsizetype count);
    static Row linesLeftRow(qsizetype lines);
    static Row notSpokenRow();

signals:
    // The label's text was set (it may be the same as before).
    void textShown();
    // After textShown(), when the text tells of a moment a screen reader
    // should speak at once: a speech starting, held, going on again, ending
    // (however it ended), or a note such as "Saved as a.txt".
    void milestone();

private:
    struct Run
    {
        qsizetype line = 0;
        qsizetype count = 0;
        qint64 pauseEndMs = -1; // on the pauses' clock; -1 when not pausing
        qint64 heldLeftMs = -1; // the rest of the pause, while held
    };

    void show();
    void showIfDue();
    // The second button's caption and tool tip for its offer.
    void offerOnButton();
    QString fitting(const Row &row) const;

    QLabel *m_label;
    QPushButton *m_stop;
    QPushButton *m_pauseButton;
    bool held() const { return m_offer == Offer::Resume; }

    QList<Run> m_runs; // outermost first
    Offer m_offer = Offer::Nothing;
    // Of the speeches under way or last ended together: the lines spoken
    // in all, whether one was stopped, and the first line not taken.
    qsizetype m_spokenInAll = 0;
    bool m_stopped = false;
    qsizetype m_failedLine = 0; // 0: none
    qsizetype m_failedCount = 0;
    bool m_failedUnconfirmed = false; // it may have been spoken
    bool m_milestone = false;         // the next text shown is one
    QList<Row> m_ending;
    QString m_note;
    qsizetype m_linesLeft = 0;
    QElapsedTimer m_clock;
    qint64 m_shownAtMs = -1;
    // Wakes the countdown on the pauses' own clock, so it counts as they do.
    std::unique_ptr<QObject> m_countdown;
    bool m_pauseShown = false; // a pause row is on show
};
