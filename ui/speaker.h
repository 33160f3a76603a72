#pragma once

#include "link/clientlink.h"
#include "speech/speakrun.h"
#include "ui/status.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ClientLink;
class DapiLibrary;
class HiddenLineList;
class QLineEdit;
class QRadioButton;
class QWidget;

// The speaking side of the window: the world client's library and the link
// to it, the speak runs, and what stands between a click on "Speak Text" and
// a run (a double-click taken for one click, clicks during a command put off
// until it returns, the cap on speeches under way, the question about what
// cannot be sent), with the messages about lines not spoken. The window owns
// one and wires its controls to it.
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
    // command in progress, if any).
    void closeDown();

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
    void LineTaken(qsizetype taken) override;
    void PauseStarted(double seconds) override;
    void PauseEnded() override;
    void RunEnded(const speech::RunReport &report) override;

    // What the button beside "Stop" offers now; the status is told of each
    // change.
    SpeakStatus::Offer offer() const;
    void showOffer();

    void speak();
    void startRun(const speech::Lines &lines);
    void hold(bool held);
    void startDeferredRuns();
    // Refuses a speech beyond MaxRunsUnderWay with a message.
    bool refusedOverCap();
    // What the user is asked before speaking formatted; empty when all of it
    // can be sent.
    QString unsendableWarning(const QString &formatted) const;
    void reportLineNotTaken(const speech::RunReport &report);

    Controls m_controls;
    // Where the library is looked for, at start and again before a speech
    // while it is missing.
    QString m_libraryFolder;
    QString m_libraryName;
    std::unique_ptr<DapiLibrary> m_library;
    std::unique_ptr<ClientLink> m_link;
    speech::SpeakRunner m_runner;
    double m_delay = 0.0;
    // Runs between their RunStarted and RunEnded: what the status shows as
    // under way.
    int m_runsShown = 0;
    // Since the click that last started a speech; a second click of a
    // double-click is not another speech.
    QElapsedTimer m_lastSpeakClick;
    // Since the click on "Go On", whose button then reads "Pause".
    QElapsedTimer m_goOnClick;
    // Speeches asked for while a command was in progress, started in order as
    // soon as it returns: a click (formatted then), or lines formatted
    // already (a speech the user agreed to speak, or "Go On").
    QList<std::optional<speech::Lines>> m_deferred;
    // The lines left by the speeches under way that ended early, innermost
    // first; and those of the last speeches, which "Go On" speaks.
    speech::Lines m_endedLeft;
    speech::Lines m_linesLeft;
};
