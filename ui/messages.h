#pragma once

#include <QString>
#include <functional>

class QWidget;

// Every message and question the window shows goes through here, so that a
// test can read and answer it instead of facing a box.
//
// open() shows its box without a nested event loop and returns at once: a
// speech under way goes on while the user reads. The box is not modal, so
// the window stays usable and a close from the window system still reaches
// it (Qt drops closes meant for a window that a modal box blocks); the box
// lies on top of its window, takes the keyboard focus when it opens, and is
// answered with false when that window is closed.
namespace messages {

enum class Kind { Error, Warning, Question };

// Runs once with the answer: true for a question's affirmative button.
using Answer = std::function<void(bool)>;

// Shows the box and returns at once; answered runs once, later, with true for
// the affirmative button (yesText, "OK" when empty) and false for "Cancel",
// Escape, the OK of a plain message, or the window being closed. A window
// destroyed without being closed drops its open boxes unanswered.
//
// One message of a kind at a time: while the window has a box of the same
// kind and text open, that box is raised instead, and this one is dropped
// (answered never runs). In the box, words too long to wrap, such as long
// paths, are shortened in their middle (see shortened()); the test hooks get
// the whole text.
void open(QWidget *parent, Kind kind, const QString &text, const QString &yesText = {},
          Answer answered = {});

inline void error(QWidget *parent, const QString &text) { open(parent, Kind::Error, text); }

// text with every run of more than 60 characters without a blank cut in its
// middle to 60, with an ellipsis.
QString shortened(const QString &text);

// The test hooks. A handler receives every message instead of a box; the
// first form answers at once (the answer runs before open() returns), the
// second keeps the answer to give it later, or never. Answering twice does
// nothing more; a question still held when its window closes is answered
// false then, as a box would be. Setting either form replaces the other; an
// empty handler restores the boxes.
using Handler = std::function<bool(Kind, const QString &text)>;
void setHandler(Handler handler);
using HeldHandler = std::function<void(Kind, const QString &text, Answer answer)>;
void setHeldHandler(HeldHandler handler);

// The boxes and held questions of parent's window not yet answered.
int openCount(const QWidget *parent);

} // namespace messages
