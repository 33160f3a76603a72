#pragma once

#include <string>

// How velmarch-client tells what it does and what went wrong: one line on
// stderr each, through an OutputWriter, so that a terminal on hold never
// holds the client up.
namespace velmarch {

class OutputWriter;

void complain(const std::string &message);
// The chat log on stdout, and the writer of stderr, for the serving loop to
// poll and flush. When both are the same file (a terminal), they are one
// writer, so that a message never lands inside a chat line written in part.
OutputWriter &chatLog();
OutputWriter &messages();

// The text of errno.
std::string reason();

} // namespace velmarch
