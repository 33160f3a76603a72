#pragma once

#include "link/clientlink.h"
#include "speech/speakrun.h"
#include "ui/status.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ClientLink;
class DapiLibrary;
class HiddenLineList;
class QAbstractButton;
class QLineEdit;
class QRadioButton;
class QWidget;

// The speaking side of the window: the world client's library and the link
// to it, the speak runs, and what stands between a click on "Speak Text" and
// a run (a double-click taken for one click, clicks during a hand-over put off
// until it returns, the cap on speeches under way, the question about what
// cannot be sent), with the messages about lines not spoken. It owns whether
// the speeches are held and the lines left for "Go On", and so what the button
// beside "Stop" offers, and tells the status of each change. The window owns
// one and wires its controls to it.
//
// A click or key that comes while a line is being handed over (during a busy
// client's back-off, inside a library call that dispatches window messages,
// or queued by the window system while the call held the thread) is judged
// on the window as the user saw it then: what the window shows is painted
// before each hand-over, and input queued during the call is taken in before
// anything in the window changes. A click that starts a speech is put off
// until the hand-over has returned, and carried out only if its button still
// shows the same caption, enabled and not covered.
class Speaker
    : public QObject
    , private speech::SpeakHost
{
    Q_OBJECT
public:
    // Speeches under way at once, nested ones included; a click on "Speak
    // Text" beyond them is refused.
    static inline constexpr int MaxRunsUnderWay = 16;

    // The window's controls a speech reads and fills.
    struct Controls
    {
        QWidget *window = nullptr; // parent of the messages
        // Runs Format Text and returns the formatted speech (Text2).
        std::function<QString()> formatText;
        HiddenLineList *lineList = nullptr;  // List1
        QRadioButton *pauseChoice = nullptr; // "Sec:" (Option2)
        QLineEdit *delayInput = nullptr;
        SpeakStatus *status = nullptr;
        QAbstractButton *speakButton = nullptr; // "Speak Text" (Command2)
        QAbstractButton *pauseButton = nullptr; // "Pause", "Resume" or "Go On" (Command14)
    };

    // Loads the library and registers with the client (a message tells, once
    // the window is up, when the library cannot be loaded).
    Speaker(const Controls &controls, const QString &libraryFolder, const QString &libraryName,
            QObject *parent = nullptr);
    // Leaves the client if the window never closed.
    ~Speaker() override;

    const ClientLink &link() const { return *m_link; }
    // Seconds the speak run is pausing (or last paused) after its line.
    double Delay() const { return m_delay; }

    // "Speak Text".
    void speakClicked();
    // The button beside "Stop", as it reads: "Pause" holds every speech
    // under way after the line being handed over, "Resume" lets them go on
    // where they were held, "Go On" speaks the lines that speeches stopped
    // early left unspoken.
    void pauseButtonClicked();
    // F12 and the Pause key: "Pause" or "Resume" while speeches are under way.
    void toggleHold();
    // A speech file was loaded: the lines left for "Go On" are dropped.
    void dropLinesLeft();
    // Escape and "Stop": every speech under way ends after the line being
    // sent, and a busy client's back-off is cut short.
    void stop();
    // The window closes: every speech ends, and the link is ended (after the
    // command in progress, if any). closed() follows once the last speech
    // under way has returned, at once when none is.
    void closeDown();

signals:
    // The window has closed and no speech is under way any more: nothing of
    // the program's is left running, and it may end.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // speech::SpeakHost
    QString FormatText() override;
    void SetLineList(const QString &formatted, qsizetype count) override;
    bool PauseSelected() const override;
    QString DelayText() const override;
    void SetDelay(double seconds) override;
    ClientLink::Result SpeakLine(QString &line) override;
    bool Pause(double seconds) override;
    bool WaitWhileHeld() override;
    void ProcessEvents() override;
    void RunStarted(qsizetype count) override;
    void LineInHand(qsizetype line) override;
    void LineTaken(qsizetype taken) override;
    void PauseStarted(double seconds) override;
    void PauseEnded() override;
    void RunEnded(const speech::RunReport &report) override;

    // What the button beside "Stop" offers now; the status is told of each
    // change.
    SpeakStatus::Offer offer() const;
    void showOffer();

    // A button as the user saw it when clicking it.
    struct Seen
    {
        QPointer<QAbstractButton> button;
        QString caption;
        // Whether it still shows the same caption, enabled and not covered.
        bool stillSo() const;
    };
    static Seen seen(QAbstractButton *button);
    // Something asked for during a hand-over, carried out once it has
    // returned: a click on "Speak Text" (formatted then) or on "Go On", or
    // lines formatted already (a speech the user agreed to speak).
    struct PutOff
    {
        enum class Kind { Speak, GoOn, Lines } kind;
        Seen clicked;        // no button for Lines
        speech::Lines lines; // for Lines
    };
    // Clicks following each other within the double-click interval, as the
    // window system stamped them: the first stands for them all.
    struct ClickChain
    {
        bool open = false;
        quint64 lastStamp = 0;
    };
    // Whether a click stamped so belongs to chain's clicks; it is then
    // the chain's last one.
    static bool continues(ClickChain &chain, std::optional<quint64> stamp);
    // The window system's time stamp of the input that clicked button, once.
    std::optional<quint64> takeStamp(QAbstractButton *button);

    bool handingOver() const;
    void showOnScreen();
    void goOn();
    void speak();
    void startRun(const speech::Lines &lines);
    void endedWhenClosed();
    void hold(bool held);
    void startDeferredRuns();
    // Refuses a speech beyond MaxRunsUnderWay with a message.
    bool refusedOverCap();
    // What the user is asked before speaking formatted; empty when all of it
    // can be sent.
    QString unsendableWarning(const QString &formatted) const;
    void reportLineNotTaken(const speech::RunReport &report);

    Controls m_controls;
    std::unique_ptr<DapiLibrary> m_library;
    std::unique_ptr<ClientLink> m_link;
    speech::SpeakRunner m_runner;
    double m_delay = 0.0;
    // Runs between their RunStarted and RunEnded: what the status shows as
    // under way.
    int m_runsShown = 0;
    // From just before a line's library call until the input queued during
    // it has been taken in.
    bool m_handingOver = false;
    bool m_closed = false;
    bool m_closedTold = false;
    // The clicks on "Speak Text"; those on the button beside "Stop" from a
    // click on "Go On" on, whose button then reads "Pause".
    ClickChain m_speakClicks;
    ClickChain m_goOnClicks;
    // The stamp of the last input on each of those two buttons, until a
    // click takes it.
    std::optional<quint64> m_speakStamp;
    std::optional<quint64> m_pauseStamp;
    // In the order asked for.
    QList<PutOff> m_deferred;
    // The lines left by the speeches under way that ended early, innermost
    // first; and those of the last speeches, which "Go On" speaks.
    speech::Lines m_endedLeft;
    speech::Lines m_linesLeft;
};
