#pragma once

#include "ui/speaker.h"

#include <QWidget>

class ClientLink;

class HiddenLineList;
class SaveLoadPanel;
class HiddenTextBox;
class SpeakStatus;
class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The program's only window. Each control has a fixed object name (Text1,
// Command2, SaveLoadFr, ...) that the handlers and the tests refer to. The speech lives in the controls: the raw speech in the box
// Text1, its wrapped form in Text2 and the lines of the most recent run in
// List1; the last two are never shown and hold plain data
// (ui/hiddencontrols.h).
class Vuderid : public QWidget
{
    Q_OBJECT
public:
    // Loads the world client library velmarchdapi from the program folder (or
    // the system's search path) and registers with the client before the
    // window is first shown.
    explicit Vuderid(QWidget *parent = nullptr);
    // The same with another library, for tests.
    Vuderid(const QString &libraryFolder, const QString &libraryName, QWidget *parent = nullptr);
    ~Vuderid() override;

    // Format Text: gesture tags in Text1 become gesture characters, and Text2
    // receives Text1 wrapped into chat lines.
    void FormatText();

    // The folder where speeches are saved and loaded: the program's own, unless
    // a test has set another.
    QString programFolder() const;
    void setProgramFolder(const QString &folder);

    // Seconds the speak run is pausing (or last paused) after its line.
    double Delay() const;

    // A speech file was loaded into the speech box: the lines stopped
    // speeches left for "Go On" are dropped.
    void speechFileLoaded();

    // The link to the world client, for its last status and text.
    const ClientLink &link() const;

    // Speeches under way at once, nested ones included; a click on "Speak
    // Text" beyond them is refused.
    static inline constexpr int MaxRunsUnderWay = Speaker::MaxRunsUnderWay;

signals:
    // The window was closed and every speech under way has returned since:
    // the program may end.
    void closedDown();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void startLink(const QString &libraryFolder, const QString &libraryName);
    void createSurface();
    void createHiddenControls();
    void createAboutPanel();
    void createHelpPanel();

    template <typename W> W *place(W *widget, const char *name);
    void showPanel(QGroupBox *panel);

    // Handlers; the control's object name follows each.
    void onFormatClicked();    // Command1, hidden
    void onSpeakClicked();     // Command2, "Speak Text"
    void onPauseClicked();     // Command14, "Pause", "Resume" or "Go On"
    void onHelpOkClicked();    // Command3, "OK" of the help panel
    void onHelpClicked();      // Command4, "How To Use Function Keys?"
    void onAboutClicked();     // Command8, "About This Program."
    void onAboutOkClicked();   // Command9, "OK" of the About panel
    void onSaveClicked();      // Command10, "Save"
    void onLoadClicked();      // Command11, "Load "
    void onDelayTextChanged(); // DelayInput

    // Escape and "Stop": every speech under way ends after the line being
    // sent, and a busy client's back-off is cut short.
    void stopSpeaking();
    // Keys and focus of the panels: Escape, and the focus kept inside the
    // top one.
    void connectPanelKeys();
    // A speech read from a file replaces the one in the box.
    void setLoadedSpeech(const QString &fileName, const QString &text);
    // "Saved as %1" with the file name, made to fit the status area.
    QString fileNote(const QString &format, const QString &fileName) const;

    // The controls, each with its object name.
    QPlainTextEdit *m_speechBox = nullptr;   // Text1
    HiddenTextBox *m_formattedBox = nullptr; // Text2
    HiddenLineList *m_lineList = nullptr;    // List1
    QPushButton *m_formatButton = nullptr;   // Command1, "Format Text", hidden
    QPushButton *m_speakButton = nullptr;    // Command2, "Speak Text"
    QRadioButton *m_noDelayOption = nullptr; // Option1, "None"
    QRadioButton *m_secondsOption = nullptr; // Option2, "Sec:"
    QButtonGroup *m_delayChoice = nullptr;
    QLineEdit *m_delayInput = nullptr;    // DelayInput
    QLabel *m_statusLabel = nullptr;      // Label12, the status of the speeches
    QPushButton *m_stopButton = nullptr;  // Command13, "Stop"
    QPushButton *m_pauseButton = nullptr; // Command14, "Pause", "Resume" or "Go On"
    SpeakStatus *m_status = nullptr;

    SaveLoadPanel *m_saveLoadPanel = nullptr; // SaveLoadFr

    QGroupBox *m_aboutPanel = nullptr; // AboutFrame
    QGroupBox *m_helpPanel = nullptr;  // Frame1

    Speaker *m_speaker = nullptr;
};
