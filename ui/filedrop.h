#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QDropEvent;
class QWidget;

// Files dropped onto a window, from a file manager or the desktop: a drop of
// one file anywhere on the window (its text boxes included) opens that file;
// a drop of a folder, or of several files, is refused with a message. Drops
// that carry no local file (text, a link to a web page) go on to the control
// under them as before, so text dropped onto a text box is inserted there.
//
// The drop is taken as a copy, whatever the source offers: a file manager
// that offers a move must never delete the dropped file.
class FileDrops : public QObject
{
    Q_OBJECT
public:
    using Open = std::function<void(const QString &path)>;

    // Watches every control of window, those added later included.
    FileDrops(QWidget *window, Open open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drop(const QDropEvent &event);

    QWidget *m_window;
    Open m_open;
};
