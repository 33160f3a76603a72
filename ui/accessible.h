#pragma once

#include <QString>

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

// Makes label a status bar to assistive technology, named by its text, which
// it tells of itself (see StatusAnnouncer): the label's own event on each
// change of text is silenced.
void makeStatusBar(QLabel *label);

// Raises text from source as an announcement, which screen readers speak
// without the focus: on AT-SPI the Announcement event, on Windows the UI
// Automation notification. Returns whether the platform took it (false with
// no reader listening, or no such event).
bool announce(QWidget *source, const QString &text);

} // namespace accessible
