#include "ui/textbox.h"

#include <QPlainTextEdit>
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
