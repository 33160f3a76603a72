#include "ui/textbox.h"

#include "ui/helppicture.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocument>

namespace textbox {

QString text(const QPlainTextEdit *box)
{
    // toPlainText() would turn no-break spaces into blanks; the raw text keeps
    // every character and separates paragraphs with U+2029.
    QString raw = box->document()->toRawText();
    const qsizetype breaks = raw.count(QChar::ParagraphSeparator);
    if (breaks == 0)
        return raw;
    QString result;
    result.reserve(raw.size() + breaks);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = raw.indexOf(QChar::ParagraphSeparator, from);
        if (at < 0)
            break;
        result.append(QStringView(raw).sliced(from, at - from));
        result.append(u"\r\n");
        from = at + 1;
    }
    result.append(QStringView(raw).sliced(from));
    return result;
}

void setText(QPlainTextEdit *box, const QString &text)
{
    // The document takes CR LF, a lone CR and a lone LF each as one break.
    box->setPlainText(text);
}

} // namespace textbox

SpeechBox::SpeechBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

void SpeechBox::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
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
