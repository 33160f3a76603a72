#pragma once

#include <QIcon>
#include <QString>

// What the program takes from its own resources: its icon, and on Windows a
// face for its captions where the system lacks the one the layout is made for.
namespace resources {

// The program's icon at each size it is drawn in (res/icon/).
QIcon programIcon();

// The family of the face the program brings, registered with Qt on the first
// call; empty where it brings none (everywhere but Windows).
QString broughtFace();

} // namespace resources
