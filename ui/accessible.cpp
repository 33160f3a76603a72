#include "ui/accessible.h"

#include "ui/helppicture.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace accessible {
namespace {

constexpr char OutOfTree[] = "vuderidOutOfTree";
constexpr char HasChildrenOutOfTree[] = "vuderidHasChildrenOutOfTree";

// A widget whose children include some kept out of the tree: it lists the
// others only.
class ParentInterface : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return int(listed().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = listed();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children[index]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        return int(listed().indexOf(qobject_cast<QWidget *>(child->object())));
    }

private:
    // Built afresh on each call, so childCount(), child() and indexOfChild() number the children
    // alike. Layouts and other non-widgets, and child windows such as dialogs, are skipped too.
    QList<QWidget *> listed() const
    {
        QList<QWidget *> children;
        for (QObject *object : widget()->children()) {
            auto *w = qobject_cast<QWidget *>(object);
            if (w && !w->isWindow() && !w->property(OutOfTree).toBool())
                children.append(w);
        }
        return children;
    }
};

constexpr char StatusBar[] = "vuderidStatusBar";

// The status area: a status bar whose name is what it shows.
class StatusBarInterface : public QAccessibleWidget
{
public:
    explicit StatusBarInterface(QLabel *label)
        : QAccessibleWidget(label, QAccessible::StatusBar)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<QLabel *>(widget())->text();
        if (t == QAccessible::Description)
            return QString();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *statusBarFactory(const QString &, QObject *object)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (!label || !label->property(StatusBar).toBool())
        return nullptr;
    return new StatusBarInterface(label);
}

QAccessibleInterface *parentFactory(const QString &key, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w || !w->property(HasChildrenOutOfTree).toBool() ||
        key != QLatin1StringView(object->metaObject()->className()))
        return nullptr;
    // The window is a frame to a screen reader, as other programs' are.
    return new ParentInterface(w, w->isWindow() ? QAccessible::Window : QAccessible::Grouping);
}

} // namespace

void describe(QWidget *control, const QString &name, const QString &description)
{
    control->setAccessibleName(name);
    // An empty description leaves an earlier one in place.
    if (!description.isEmpty())
        control->setAccessibleDescription(description);
}

void mayKeepChildrenOutOfTree(QWidget *parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(parentFactory);
        return true;
    }();
    Q_UNUSED(installed);
    parent->setProperty(HasChildrenOutOfTree, true);
}

void makeStatusBar(QLabel *label)
{
    static const bool installed = [] {
        QAccessible::installFactory(statusBarFactory);
        return true;
    }();
    Q_UNUSED(installed);
    label->setProperty(StatusBar, true);
    // A label with no accessible name tells of every new text itself, at
    // once; the status area's changes are told by its announcer alone, a few
    // a second. The name it shows is its text all the same.
    label->setAccessibleName(u"Status"_s);
}

void keepOutOfTree(QWidget *control)
{
    // Without the parent's mark parentFactory() declines, and the control would still be listed.
    Q_ASSERT(control->parentWidget()->property(HasChildrenOutOfTree).toBool());
    control->setProperty(OutOfTree, true);
}

QString gestureTableText()
{
    QStringList rows;
    for (int key = Qt::Key_F2; key <= Qt::Key_F11; ++key) {
        const QString tag = helppicture::tagForKey(key);
        if (tag.isEmpty())
            continue;
        // The tag loses its first and last character: "<wave>" gives "wave".
        rows.append(u"F%1, %2, %3"_s.arg(key - Qt::Key_F1 + 1).arg(tag, tag.mid(1, tag.size() - 2)));
    }
    return u"Function key, text to type, and the gesture it gives: "_s + rows.join(u"; "_s) +
           u"."_s;
}

} // namespace accessible
