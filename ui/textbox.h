#pragma once

#include <QList>
#include <QPlainTextEdit>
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

// Edits of more lines than this are large. The box's own undo history would
// keep every line of such an edit (several times the text's size, and seconds
// to take back), so a SpeechBox keeps a large edit as one step of its own
// instead: the text before it, and after it.
inline constexpr qsizetype LargeEditLines = 10000;

QString text(const QPlainTextEdit *box);
// In place of everything, with no undo history left.
void setText(QPlainTextEdit *box, const QString &text);

// Puts the gesture characters of replaced where speech::ReplaceGestureTags()
// found the tags of raw, which must be text(box): one step of the box's undo
// history, and the caret and selection stay on their characters (one inside
// a tag goes to just before its gesture character). Up to LargeEditLines
// lines with tags it is made of edits where the tags are and nowhere else, so
// the box lays out only what it shows; above, in a SpeechBox, it is one large
// step.
void replaceTags(QPlainTextEdit *box, const QString &raw, const QString &replaced,
                 const QList<speech::ReplacedTag> &tags);

// A loaded speech in place of what the box holds, as one step of its undo
// history, so Ctrl+Z brings back what it replaced; the caret goes to the
// start. A large one in a SpeechBox drops every older step: only the last
// large load can be taken back.
void load(QPlainTextEdit *box, const QString &text);

} // namespace textbox

// The raw speech box as the user types and pastes into it. Every line break
// that comes in, by Enter, Shift+Enter or in pasted or dropped text (CR LF, a
// lone CR or LF, U+2028, U+2029), is a line break of the box, so text() gives
// CR LF for each. Tab and Shift+Tab move the focus on; a tab inside pasted
// text stays a tab. F2 to F11 type the gesture tag that the help picture
// shows beside the key, at the caret, as one undo step.
//
// Large edits (above textbox::LargeEditLines) are steps of the box's own,
// below those the document records: Ctrl+Z, Ctrl+Y and the context menu take
// back the document's steps first, then the large ones. Taking one back, or
// making one, ends the document's history before it.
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

    // after in place of everything the box holds (before, as text() gives
    // it), as one large step; the caret and selection go to anchor and
    // position. With dropOlder, no older step can be taken back afterwards.
    void largeEdit(const QString &before, const QString &after, int anchor, int position,
                   bool dropOlder);
    // Forgets the large steps, as when the box is given a new text.
    void dropLargeSteps();
    // The undo and redo of the box: its document's step, or else its own.
    void undoStep();
    void redoStep();
    bool canUndo() const;
    bool canRedo() const;

    // Sets text as the box's prompt.
    void setPrompt(const QString &text);
    // The prompt stands as it was set: nobody has edited the box since.
    bool holdsPrompt() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct LargeStep
    {
        QString before;
        QString after;
        int anchorBefore = 0;
        int positionBefore = 0;
        int anchorAfter = 0;
        int positionAfter = 0;
    };
    // text in place of everything, recorded nowhere, the caret and selection
    // to anchor and position and the view kept where it was.
    void putText(const QString &text, int anchor, int position);

    // Selects the whole prompt while it stands, so what comes next replaces it.
    void givePromptWay();

    QList<LargeStep> m_largeSteps;
    qsizetype m_largeDone = 0; // the steps made and not taken back
    bool m_putting = false;
    QString m_prompt;
};
