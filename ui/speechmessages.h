#pragma once

#include "link/clientlink.h"

#include <QString>

// The texts the speaking side shows in its messages and questions: how a
// line not taken went and what to do next, and what cannot be sent as typed.
namespace speechmessages {

// Whether the client may have taken a line whose command did not confirm it:
// the line went over, and then no answer came.
bool mayHaveBeenSpoken(ClientLink::Result result);

// The line a speech stopped at, as its message tells it.
struct NotTaken
{
    qsizetype line = 0;  // counted from 1
    qsizetype count = 0; // lines of its speech
    QString text;        // the line as it went to the client
    ClientLink::Result result = ClientLink::Result::NoClient;
    qint64 waitedMs = 0;        // ClientLink::lastWaitMs() of its command
    bool othersStopped = false; // speeches it was started inside were stopped too
};
QString lineNotTaken(const NotTaken &report);

// The question before a speech that holds characters the client cannot
// take, or NUL characters; empty when there are none.
QString unsendable(const QString &formatted);

// The beginning of a line as a message quotes it: its first words, with
// its gesture characters shown as their tags.
QString excerpt(const QString &line);

} // namespace speechmessages
