#include "ui/messages.h"

#include "ui/title.h"

#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace messages {
namespace {
Handler &handler()
{
    static Handler h;
    return h;
}
} // namespace

void setHandler(Handler h) { handler() = std::move(h); }

bool show(QWidget *parent, Kind kind, const QString &text, const QString &yesText)
{
    if (handler())
        return handler()(kind, text);

    const QString title = programTitle();
    switch (kind) {
    case Kind::Error:
        QMessageBox::critical(parent, title, text);
        return false;
    case Kind::Warning:
        QMessageBox::warning(parent, title, text);
        return false;
    case Kind::Question: {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
        QPushButton *yes = box.addButton(yesText.isEmpty() ? u"OK"_s : yesText,
                                         QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        return box.clickedButton() == yes;
    }
    }
    return false;
}

} // namespace messages
