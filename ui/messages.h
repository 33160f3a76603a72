#pragma once

#include <QString>
#include <functional>

class QWidget;

// Every message the window shows goes through here, so that a test can read
// and answer it instead of facing a modal box.
namespace messages {

enum class Kind { Error, Warning, Question };

// A question returns true for its affirmative button ("Save Anyway").
bool show(QWidget *parent, Kind kind, const QString &text, const QString &yesText = {});

inline void error(QWidget *parent, const QString &text) { show(parent, Kind::Error, text); }

// A test installs a handler: it receives every message instead of a box and
// returns the answer to questions. An empty handler restores the boxes.
using Handler = std::function<bool(Kind, const QString &text)>;
void setHandler(Handler handler);

} // namespace messages
