#pragma once

#include <string>

// How velmarch-client tells what it does and what went wrong: one line on
// stderr each, through an OutputWriter, so that a console held up never holds
// the client up.
namespace velmarch::dde {

class OutputWriter;

void complain(const std::string &message);
// The writer of stderr. It lives as long as the process, so that its thread
// never outlives what it uses; main() finishes it.
OutputWriter &messages();

} // namespace velmarch::dde
