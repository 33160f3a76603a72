#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What velmarch-client prints of the requests it receives, as the world
// client's chat window would show them. All results are UTF-8.
namespace velmarch {

// A text as received (Windows-1252 bytes), for display: each gesture
// character 0xB0..0xB9 is shown as its tag ("<wave>"), control characters as
// \xNN so that one request stays one line of the log.
std::string chatText(std::string_view ansiBytes);

// "hh:mm:ss" of the local time now.
std::string clockTime();

std::string joinedLine(std::string_view app);
std::string leftLine(std::string_view app);
// The line for COMMUNICATE: code 0 is a chat line (text2, the line spoken),
// other codes show both texts with their code. busy: answered with status 6.
std::string communicateLine(std::string_view app, std::int16_t code, std::string_view text1,
                            std::string_view text2, bool busy);

} // namespace velmarch
