/*
 * Filters drag events for the whole application and takes those that carry local files over the
 * window or a control inside it, before the control sees them. Entering and moving are accepted on
 * the same terms as the drop, so a folder or several files look welcome until they are let go, and
 * only then does a message refuse them. A single path goes to the callback given at construction.
 */
#include "ui/filedrop.h"

#include "ui/messages.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// The local files a drag carries, in the order given.
QStringList localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    // Other links are passed over, so a web link dragged along with one file still counts as one
    // file.
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

} // namespace

FileDrops::FileDrops(QWidget *window, Open open)
    : QObject(window)
    , m_window(window)
    , m_open(std::move(open))
{
    // Controls that take no drops of their own leave them to the window.
    window->setAcceptDrops(true);
    // The application sees every control's events before the control does.
    qApp->installEventFilter(this);
}

bool FileDrops::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // All three event classes derive from QDropEvent, which the cast below relies on.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != m_window && !m_window->isAncestorOf(widget)))
        return false;
    auto *dropEvent = static_cast<QDropEvent *>(event);
    if (localFiles(dropEvent->mimeData()).isEmpty())
        return false;
    if (!(dropEvent->possibleActions() & Qt::CopyAction))
        return false;
    // Set before accept(), which keeps this action; acceptProposedAction() would go back to the
    // one the source proposed, perhaps a move.
    dropEvent->setDropAction(Qt::CopyAction);
    dropEvent->accept();
    if (type == QEvent::Drop)
        drop(*dropEvent);
    return true;
}

void FileDrops::drop(const QDropEvent &event)
{
    const QStringList files = localFiles(event.mimeData());
    if (files.size() > 1) {
        messages::error(m_window, u"%1 files were dropped; a speech is loaded from one file at a "
                                  u"time. Drop a single speech file."_s.arg(files.size()));
        return;
    }
    // There is a first file, since eventFilter() lets no drop without one get here.
    const QString &path = files.front();
    if (QFileInfo(path).isDir()) {
        messages::error(m_window, u"\"%1\" is a folder. Drop a speech file to load it."_s.arg(
                                      QDir::toNativeSeparators(path)));
        return;
    }
    m_open(path);
}
