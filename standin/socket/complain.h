#pragma once

#include <string>

// How velmarch-client tells what it does and what went wrong: one line on
// stderr each, through an OutputWriter, so that a terminal on hold never
// holds the client up.
namespace velmarch {

class OutputWriter;

void complain(const std::string &message);
// The writer of stderr, for the serving loop to poll and flush.
OutputWriter &messages();

// The text of errno.
std::string reason();

} // namespace velmarch
