#include "ui/messages.h"

#include "ui/title.h"

#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <memory>

using namespace Qt::StringLiterals;

namespace messages {
namespace {

Handler &handler()
{
    static Handler h;
    return h;
}

HeldHandler &heldHandler()
{
    static HeldHandler h;
    return h;
}

class Watcher;

// One message or question not yet answered.
struct Pending
{
    Kind kind = Kind::Error;
    QString text;
    Answer answered;
    // Guarded, since the box can be destroyed with its parent while a callback still holds this
    // Pending.
    QPointer<QMessageBox> box;
    QPointer<Watcher> watcher;
    bool done = false;

    void finish(bool answer);
};

// Lives on a window while it has messages open: answers them all with false
// when the window is closed, and drops them unanswered when it is destroyed
// without a close (its handlers are then gone).
class Watcher : public QObject
{
public:
    explicit Watcher(QWidget *window)
        : QObject(window)
    {
        setObjectName(u"messages::Watcher"_s);
        window->installEventFilter(this);
    }
    ~Watcher() override
    {
        // Marking them done makes an answer that a held handler gives later do nothing.
        for (const std::shared_ptr<Pending> &p : std::as_const(m_pending)) {
            p->done = true;
            if (p->box)
                p->box->deleteLater();
        }
    }

    static Watcher *of(QWidget *window, bool create)
    {
        if (!window)
            return nullptr;
        // The class has no Q_OBJECT, so qobject_cast cannot pick it out; the object name marks it,
        // and the cast relies on no other child using that name.
        for (QObject *child : window->children()) {
            if (child->objectName() == u"messages::Watcher"_s)
                return static_cast<Watcher *>(child);
        }
        return create ? new Watcher(window) : nullptr;
    }

    void add(const std::shared_ptr<Pending> &p) { m_pending.append(p); }
    // The open message or question of that kind and text.
    std::shared_ptr<Pending> find(Kind kind, const QString &text) const
    {
        for (const std::shared_ptr<Pending> &p : m_pending) {
            if (!p->done && p->kind == kind && p->text == text)
                return p;
        }
        return nullptr;
    }
    void remove(const Pending *p)
    {
        m_pending.removeIf([p](const std::shared_ptr<Pending> &q) { return q.get() == p; });
    }
    int count() const { return int(m_pending.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Close) {
            // Each answer may open another message; those are answered too.
            while (!m_pending.isEmpty())
                m_pending.first()->finish(false);
        }
        // The close goes on to the window, which may still refuse it; the messages have been
        // answered by then either way.
        return false;
    }

private:
    QList<std::shared_ptr<Pending>> m_pending;
};

void Pending::finish(bool answer)
{
    if (done)
        return;
    // Set before the box is hidden and the answer runs, so that a call coming back here meanwhile
    // returns at once.
    done = true;
    if (watcher)
        watcher->remove(this);
    if (box) {
        box->hide();
        box->deleteLater();
    }
    if (answered)
        answered(answer);
}

QMessageBox *makeBox(QWidget *parent, Kind kind, const QString &text, const QString &yesText,
                     QPushButton **yes)
{
    const QMessageBox::Icon icon = kind == Kind::Error ? QMessageBox::Critical
                                                       : QMessageBox::Warning;
    auto *box = new QMessageBox(icon, programTitle(), shortened(text), QMessageBox::NoButton,
                                parent);
    if (kind == Kind::Question) {
        *yes = box->addButton(yesText.isEmpty() ? u"OK"_s : yesText, QMessageBox::AcceptRole);
        box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Cancel);
    } else {
        *yes = nullptr;
        box->addButton(QMessageBox::Ok);
    }
    return box;
}

} // namespace

QString shortened(const QString &text)
{
    // A path or name has no blank where a box could wrap it: it would make
    // the box as wide as itself. Its middle goes, its end (the file name)
    // stays.
    constexpr qsizetype Longest = 60;
    constexpr qsizetype Head = 20;
    constexpr qsizetype Tail = Longest - Head - 1;
    QString result;
    qsizetype from = 0;
    const auto isBreak = [](QChar c) { return c.isSpace(); };
    while (from < text.size()) {
        qsizetype end = from;
        while (end < text.size() && !isBreak(text[end]))
            ++end;
        const qsizetype length = end - from;
        if (length > Longest) {
            qsizetype headEnd = from + Head;
            qsizetype tailStart = end - Tail;
            // At a folder separator near the cut, so whole names show.
            const auto isSeparator = [](QChar c) { return c == u'/' || c == u'\\'; };
            for (qsizetype i = tailStart; i < tailStart + 12 && i < end; ++i) {
                if (isSeparator(text[i])) {
                    tailStart = i;
                    break;
                }
            }
            for (qsizetype i = headEnd; i > headEnd - 8 && i > from; --i) {
                if (isSeparator(text[i - 1])) {
                    headEnd = i;
                    break;
                }
            }
            // Never between the two halves of a surrogate pair.
            if (text[headEnd].isLowSurrogate())
                --headEnd;
            if (text[tailStart].isLowSurrogate())
                ++tailStart;
            result += QStringView(text).sliced(from, headEnd - from);
            result += u'\u2026';
            result += QStringView(text).sliced(tailStart, end - tailStart);
        } else {
            result += QStringView(text).sliced(from, length);
        }
        from = end;
        while (from < text.size() && isBreak(text[from]))
            result += text[from++];
    }
    return result;
}

void setHandler(Handler h)
{
    heldHandler() = {};
    handler() = std::move(h);
}

void setHeldHandler(HeldHandler h)
{
    // open() asks handler() first, so one left in place would keep the held form from being
    // reached.
    handler() = {};
    heldHandler() = std::move(h);
}

int openCount(const QWidget *parent)
{
    const Watcher *watcher = parent ? Watcher::of(const_cast<QWidget *>(parent)->window(), false)
                                    : nullptr;
    return watcher ? watcher->count() : 0;
}

void open(QWidget *parent, Kind kind, const QString &message, const QString &yesText,
          Answer answered)
{
    const QString &text = message;
    auto pending = std::make_shared<Pending>();
    pending->kind = kind;
    pending->text = text;
    pending->answered = std::move(answered);

    if (handler()) {
        pending->finish(handler()(kind, text));
        return;
    }
    if (Watcher *watcher = Watcher::of(parent ? parent->window() : nullptr, true)) {
        // The same message again while it is still open: the open one comes
        // to the front, and this one is dropped unanswered.
        if (const std::shared_ptr<Pending> open = watcher->find(kind, text)) {
            if (open->box) {
                open->box->raise();
                open->box->activateWindow();
            }
            return;
        }
        pending->watcher = watcher;
        watcher->add(pending);
    }
    if (heldHandler()) {
        heldHandler()(kind, text, [pending](bool answer) { pending->finish(answer); });
        return;
    }

    QPushButton *yes = nullptr;
    QMessageBox *box = makeBox(parent, kind, text, yesText, &yes);
    pending->box = box;
    // Not modal: the window goes on with its speech and still takes a close.
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QDialog::finished, box,
                     [pending, box, yes] { pending->finish(yes && box->clickedButton() == yes); });
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace messages
