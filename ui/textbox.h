#pragma once

#include <QString>

class QPlainTextEdit;

// The one place where a speech crosses between its own form (lines separated
// by CR LF) and a text box. A box cannot hold a lone CR or LF: both become a
// line break when set. Everything else survives both ways, the no-break space
// included.
namespace textbox {

QString text(const QPlainTextEdit *box);
void setText(QPlainTextEdit *box, const QString &text);

} // namespace textbox
