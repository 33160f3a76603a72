#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;
class QWidget;

// What a screen reader learns of the window beyond what the controls say
// themselves.
namespace accessible {

// Gives a control its accessible name and, when not empty, a description.
void describe(QWidget *control, const QString &name, const QString &description = {});

// Readies parent to leave some of its children out of its accessibility tree.
// Called before anything asks for the parent's accessible interface, as
// early as its constructor.
void mayKeepChildrenOutOfTree(QWidget *parent);
// Leaves a control out of its parent's accessibility tree: a working control
// the user never sees. Its parent was readied for it.
void keepOutOfTree(QWidget *control);

// The help picture's table as text: each function key with its gesture tag
// and the gesture it gives.
QString gestureTableText();

} // namespace accessible

// Tells a screen reader of each change of a status label's text as it
// happens, but at most MaxPerSecond times a second: a change within the
// interval is told when it ends, with the text shown then, so the last text
// always reaches the reader.
class StatusAnnouncer : public QObject
{
    Q_OBJECT
public:
    static inline constexpr int MaxPerSecond = 3;

    explicit StatusAnnouncer(QLabel *label);

    // The label's text has changed.
    void changed();

signals:
    // After each event sent, with the text it told.
    void announced(const QString &text);

private:
    void announce();

    QPointer<QLabel> m_label;
    QString m_told;
    QElapsedTimer m_since; // the last announcement
    QTimer m_later;
};
