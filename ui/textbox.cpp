#include "ui/textbox.h"

#include "speech/formatter.h"
#include "ui/helppicture.h"

#include <QAction>
#include <algorithm>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

// Whether more than limit lines of raw hold one of tags.
bool moreLinesWithTags(QStringView raw, const QList<speech::ReplacedTag> &tags, qsizetype limit)
{
    qsizetype lines = 0;
    qsizetype lineEnd = -1; // of the line of the tag before
    for (const speech::ReplacedTag &tag : tags) {
        if (tag.at < lineEnd)
            continue;
        if (++lines > limit)
            return true;
        lineEnd = raw.indexOf(u'\n', tag.at);
        if (lineEnd < 0)
            return false;
    }
    return false;
}

// Where a position of the box lies in text, the box's text as
// textbox::text() gives it, which has CR LF for each break of the box.
qsizetype textPositionOf(QStringView text, qsizetype boxPosition)
{
    qsizetype breaks = 0;
    for (qsizetype from = 0, at; (at = text.indexOf(u'\n', from)) >= 0; from = at + 1) {
        // The break whose LF is at `at` is one character of the box, at
        // at - 1 - breaks.
        if (at - 1 - breaks >= boxPosition)
            break;
        ++breaks;
    }
    return boxPosition + breaks;
}

// Where a position of the box holding raw lies once the tags are replaced:
// one before a tag stays before its character, one after it comes after
// it, one inside goes before it.
qsizetype afterReplacing(QStringView raw, const QList<speech::ReplacedTag> &tags,
                         qsizetype boxPosition)
{
    const qsizetype at = textPositionOf(raw, boxPosition);
    qsizetype shrunk = 0;
    for (const speech::ReplacedTag &tag : tags) {
        if (tag.at >= at)
            break;
        if (tag.at + tag.length > at)
            return boxPosition - shrunk - (at - tag.at);
        shrunk += tag.length - 1;
    }
    return boxPosition - shrunk;
}

} // namespace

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
    if (auto *speechBox = qobject_cast<SpeechBox *>(box))
        speechBox->dropLargeSteps();
}

void load(QPlainTextEdit *box, const QString &text)
{
    auto *speechBox = qobject_cast<SpeechBox *>(box);
    const qsizetype lines = std::max(text.count(u'\n'), text.count(u'\r'));
    if (speechBox && box->document()->blockCount() + lines > LargeEditLines) {
        speechBox->largeEdit(textbox::text(box), text, 0, 0, true);
    } else {
        // A QTextCursor reads CR LF, a lone CR and a lone LF each as one
        // break, as setText() does.
        QTextCursor cursor(box->document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
        cursor.endEditBlock();
    }
    box->moveCursor(QTextCursor::Start);
}

void replaceTags(QPlainTextEdit *box, const QString &raw, const QString &replaced,
                 const QList<speech::ReplacedTag> &tags)
{
    // A million edits would take the box seconds, and its history several
    // times the text: above LargeEditLines the whole text goes in at once,
    // the caret and selection carried over by their offsets.
    if (auto *speechBox = qobject_cast<SpeechBox *>(box);
        speechBox && moreLinesWithTags(raw, tags, LargeEditLines)) {
        const QTextCursor caret = box->textCursor();
        speechBox->largeEdit(raw, replaced, int(afterReplacing(raw, tags, caret.anchor())),
                             int(afterReplacing(raw, tags, caret.position())), false);
        return;
    }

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
        breaks += QStringView(raw).sliced(counted, start - counted).count(u'\n');
        counted = start;
        const qsizetype boxStart = start - breaks; // in the box before any edit

        qsizetype end = start + tags[first].length;
        qsizetype groupShrinks = tags[first].length - 1;
        qsizetype next = first + 1;
        for (; next < tags.size(); ++next) {
            const qsizetype nextEnd = tags[next].at + tags[next].length;
            const QStringView between = QStringView(raw).sliced(end, tags[next].at - end);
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
        const QStringView piece = QStringView(replaced).sliced(start - shrunk,
                                                               end - start - groupShrinks);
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
    // An edit the document records ends what was taken back of the large
    // steps, as it ends the document's own redo.
    connect(document(), &QTextDocument::undoCommandAdded, this, [this] {
        if (!m_putting)
            m_largeSteps.resize(m_largeDone);
    });
}

void SpeechBox::largeEdit(const QString &before, const QString &after, int anchor, int position,
                          bool dropOlder)
{
    // The document's history ends here; large steps below an edit it
    // recorded could then no longer be reached.
    if (dropOlder || document()->isUndoAvailable())
        m_largeDone = 0;
    m_largeSteps.resize(m_largeDone);
    LargeStep step;
    // The text a step left is often the next one's start: kept once.
    step.before = !m_largeSteps.isEmpty() && m_largeSteps.last().after == before
                      ? m_largeSteps.last().after
                      : before;
    step.after = after;
    const QTextCursor caret = textCursor();
    step.anchorBefore = caret.anchor();
    step.positionBefore = caret.position();
    step.anchorAfter = anchor;
    step.positionAfter = position;
    putText(after, anchor, position);
    m_largeSteps.append(step);
    m_largeDone = m_largeSteps.size();
}

void SpeechBox::dropLargeSteps()
{
    m_largeSteps.clear();
    m_largeDone = 0;
}

bool SpeechBox::canUndo() const { return document()->isUndoAvailable() || m_largeDone > 0; }

bool SpeechBox::canRedo() const
{
    return document()->isRedoAvailable() || m_largeDone < m_largeSteps.size();
}

void SpeechBox::undoStep()
{
    if (document()->isUndoAvailable()) {
        undo();
        return;
    }
    if (m_largeDone == 0)
        return;
    const LargeStep &step = m_largeSteps.at(--m_largeDone);
    putText(step.before, step.anchorBefore, step.positionBefore);
    ensureCursorVisible();
}

void SpeechBox::redoStep()
{
    if (document()->isRedoAvailable()) {
        redo();
        return;
    }
    if (m_largeDone == m_largeSteps.size())
        return;
    const LargeStep &step = m_largeSteps.at(m_largeDone++);
    putText(step.after, step.anchorAfter, step.positionAfter);
    ensureCursorVisible();
}

void SpeechBox::putText(const QString &text, int anchor, int position)
{
    const int across = horizontalScrollBar()->value();
    const int down = verticalScrollBar()->value();
    // Recorded nowhere, and nothing of the text before kept: the document
    // starts afresh, its own history gone. Through the document, not the
    // box, which would lay out every line at once.
    QTextDocument *doc = document();
    m_putting = true;
    doc->setPlainText(text);
    m_putting = false;

    const int last = doc->characterCount() - 1;
    QTextCursor caret(doc);
    caret.setPosition(std::clamp(anchor, 0, last));
    caret.setPosition(std::clamp(position, 0, last), QTextCursor::KeepAnchor);
    setTextCursor(caret);
    horizontalScrollBar()->setValue(across);
    verticalScrollBar()->setValue(down);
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
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        if (event->matches(QKeySequence::Undo))
            undoStep();
        else
            redoStep();
        event->accept();
        return;
    }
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

void SpeechBox::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu's Undo and Redo reach the large steps too.
    QMenu *menu = createStandardContextMenu(event->pos());
    for (QAction *action : menu->actions()) {
        const bool undo = action->objectName() == u"edit-undo"_s;
        if (!undo && action->objectName() != u"edit-redo"_s)
            continue;
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        action->setEnabled(undo ? canUndo() : canRedo());
        connect(action, &QAction::triggered, this,
                undo ? &SpeechBox::undoStep : &SpeechBox::redoStep);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
