#include "ui/textbox.h"

#include "speech/formatter.h"
#include "ui/helppicture.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace textbox {

QString text(const QPlainTextEdit *box)
{
    // toPlainText() would turn no-break spaces into blanks; the raw text keeps
    // every character and separates paragraphs with U+2029: as many as there
    // are blocks less one, so the result's size is known before a pass.
    const QString raw = box->document()->toRawText();
    const qsizetype breaks = box->document()->blockCount() - 1;
    if (breaks <= 0 && !raw.contains(QChar::ParagraphSeparator))
        return raw;
    QString result;
    result.reserve(raw.size() + breaks);
    const QStringView rest(raw);
    qsizetype from = 0;
    for (qsizetype at; (at = rest.indexOf(QChar::ParagraphSeparator, from)) >= 0; from = at + 1) {
        result.append(rest.sliced(from, at - from));
        result.append(u"\r\n");
    }
    result.append(rest.sliced(from));
    return result;
}

void setText(QPlainTextEdit *box, const QString &text)
{
    // The document takes CR LF, a lone CR and a lone LF each as one break.
    box->setPlainText(text);
}

void replaceTags(QPlainTextEdit *box, QStringView raw, QStringView replaced,
                 const QList<speech::ReplacedTag> &tags)
{
    // Positions in the box count a line break as one character, the texts as
    // two: text() gives CR LF for every break and holds no other CR or LF, so
    // each LF stands for one break.
    //
    // Tags on one line are replaced in one edit from the first to the last,
    // the text between them put back as it was: a line full of tags costs
    // the box one edit, not hundreds. Such an edit takes in no caret or
    // selection end but one inside its first tag.
    const QTextCursor caret = box->textCursor();
    // Where the caret and the selection's other end were, and are to be.
    qsizetype ends[2] = {caret.anchor(), caret.position()};
    qsizetype endsAfter[2] = {ends[0], ends[1]};
    const auto holdsAnEnd = [&ends](qsizetype from, qsizetype to) {
        return (ends[0] >= from && ends[0] <= to) || (ends[1] >= from && ends[1] <= to);
    };

    QTextCursor cursor(box->document());
    cursor.beginEditBlock();
    qsizetype breaks = 0; // line breaks in raw before `counted`
    qsizetype counted = 0;
    qsizetype shrunk = 0; // characters the edits so far took out
    for (qsizetype first = 0; first < tags.size();) {
        const qsizetype start = tags[first].at;
        breaks += raw.sliced(counted, start - counted).count(u'\n');
        counted = start;
        const qsizetype boxStart = start - breaks; // in the box before any edit

        qsizetype end = start + tags[first].length;
        qsizetype groupShrinks = tags[first].length - 1;
        qsizetype next = first + 1;
        for (; next < tags.size(); ++next) {
            const qsizetype nextEnd = tags[next].at + tags[next].length;
            const QStringView between = raw.sliced(end, tags[next].at - end);
            if (between.contains(u'\n') || holdsAnEnd(end - breaks, nextEnd - breaks))
                break;
            end = nextEnd;
            groupShrinks += tags[next].length - 1;
        }
        const qsizetype boxEnd = end - breaks;

        // In replaced, a place of raw outside the tags lies as far before as
        // the tags before it took out.
        cursor.setPosition(int(boxStart - shrunk));
        cursor.setPosition(int(boxEnd - shrunk), QTextCursor::KeepAnchor);
        // Copied by the box at once, so a string over replaced's own
        // characters does: no allocation for each of a million lines.
        const QStringView piece = replaced.sliced(start - shrunk, end - start - groupShrinks);
        cursor.insertText(QString::fromRawData(piece.data(), piece.size()));
        // An end before the tag stays before its character, one after it
        // comes after it, one inside goes before it.
        for (int i = 0; i < 2; ++i) {
            if (ends[i] >= boxEnd)
                endsAfter[i] -= groupShrinks;
            else if (ends[i] > boxStart)
                endsAfter[i] = boxStart - shrunk;
        }
        shrunk += groupShrinks;
        first = next;
    }
    cursor.endEditBlock();

    // The box moves its caret along with each edit, but puts one that stood
    // right before a tag after the gesture character. Setting it back keeps
    // the view where it was.
    if (box->textCursor().anchor() != endsAfter[0] || box->textCursor().position() != endsAfter[1]) {
        const int across = box->horizontalScrollBar()->value();
        const int down = box->verticalScrollBar()->value();
        QTextCursor moved = box->textCursor();
        moved.setPosition(int(endsAfter[0]));
        moved.setPosition(int(endsAfter[1]), QTextCursor::KeepAnchor);
        box->setTextCursor(moved);
        box->horizontalScrollBar()->setValue(across);
        box->verticalScrollBar()->setValue(down);
    }
}

} // namespace textbox

SpeechBox::SpeechBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

void SpeechBox::setPrompt(const QString &text)
{
    textbox::setText(this, text);
    m_prompt = text;
}

bool SpeechBox::holdsPrompt() const
{
    // A user's edit marks the document modified; setting a text anew does
    // not, so the text itself is compared too (cheap: only while unmodified).
    return !m_prompt.isEmpty() && !document()->isModified() && textbox::text(this) == m_prompt;
}

void SpeechBox::givePromptWay()
{
    if (holdsPrompt() && !isReadOnly())
        selectAll();
}

void SpeechBox::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    givePromptWay();
}

void SpeechBox::mouseReleaseEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    // A click puts the caret into the prompt; a drag selects part of it,
    // which the user chose.
    if (!textCursor().hasSelection())
        givePromptWay();
}

void SpeechBox::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Anything that writes into the box replaces the prompt: a printable
    // key, Enter, Backspace, Delete, a gesture key. Moving the caret and
    // shortcuts (Ctrl+C) leave it.
    if (holdsPrompt()) {
        const bool typing = !(modifiers &
                              (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                            !event->text().isEmpty() && event->text().front().isPrint();
        const int key = event->key();
        if (typing || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Backspace ||
            key == Qt::Key_Delete ||
            (modifiers == Qt::NoModifier && !helppicture::tagForKey(key).isEmpty()))
            givePromptWay();
    }
    if (modifiers == Qt::NoModifier) {
        if (const QString tag = helppicture::tagForKey(event->key()); !tag.isEmpty()) {
            insertPlainText(tag);
            event->accept();
            return;
        }
    }
    // Shift+Enter would put U+2028 into the text: a break on screen that is
    // no line break of the speech. It gets the plain Enter instead.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        modifiers == Qt::ShiftModifier) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & Qt::KeypadModifier,
                        event->text(), event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void SpeechBox::insertFromMimeData(const QMimeData *source)
{
    // A paste or drop takes the prompt's place, wherever it lands.
    givePromptWay();
    // The box makes a line break of CR LF, CR, LF and U+2029 on its own, but
    // keeps U+2028 as a character of its line.
    if (source->hasText() && source->text().contains(QChar::LineSeparator)) {
        QMimeData lines;
        lines.setText(source->text().replace(QChar::LineSeparator, u'\n'));
        QPlainTextEdit::insertFromMimeData(&lines);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}
