#pragma once

#include <QString>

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
