#pragma once

#include <string>

// How velmarch-client tells what it does and what went wrong: one line on
// stderr each, through an OutputWriter, so that a console held up never holds
// the client up.
namespace velmarch::dde {

class OutputWriter;

void complain(const std::string &message);
// The chat log on stdout and the writer of stderr; one writer when both are
// the console, so that a message never lands inside a chat line. They live as
// long as the process, so that their threads never outlive what they use;
// main() finishes them.
OutputWriter &chatLog();
OutputWriter &messages();

} // namespace velmarch::dde
