#pragma once

#include <QPlainTextEdit>
#include <QList>
#include <QString>
#include <QStringView>

namespace speech {
struct ReplacedTag;
}

// The one place where a speech crosses between its own form (lines separated
// by CR LF) and a text box. A box cannot hold a lone CR or LF: both become a
// line break when set. Everything else survives both ways, the no-break space
// included.
namespace textbox {

QString text(const QPlainTextEdit *box);
void setText(QPlainTextEdit *box, const QString &text);

// Puts the gesture characters of replaced where speech::ReplaceGestureTags()
// found the tags of raw, which must be text(box): one step of the box's undo
// history, made of edits where the tags are and nowhere else, so the box lays
// out only what it shows and the caret and selection stay where they were
// (one inside a tag goes to just before its gesture character).
void replaceTags(QPlainTextEdit *box, QStringView raw, QStringView replaced,
                 const QList<speech::ReplacedTag> &tags);

} // namespace textbox

// The raw speech box as the user types and pastes into it. Every line break
// that comes in, by Enter, Shift+Enter or in pasted or dropped text (CR LF, a
// lone CR or LF, U+2028, U+2029), is a line break of the box, so text() gives
// CR LF for each. Tab and Shift+Tab move the focus on; a tab inside pasted
// text stays a tab. F2 to F11 type the gesture tag that the help picture
// shows beside the key, at the caret, as one undo step.
//
// The box may open with a prompt. While the prompt stands as it was set, it
// is selected whenever the box takes the focus, and the first typing, paste,
// drop or gesture key replaces all of it; it is still the box's text, so a
// speech started at once speaks it.
class SpeechBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit SpeechBox(QWidget *parent = nullptr);

    // Sets text as the box's prompt.
    void setPrompt(const QString &text);
    // The prompt stands as it was set: nobody has edited the box since.
    bool holdsPrompt() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void focusInEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Selects the whole prompt while it stands, so what comes next replaces it.
    void givePromptWay();

    QString m_prompt;
};
