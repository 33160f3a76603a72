#pragma once

#include <QChar>
#include <QStringView>
#include <Qt>
#include <array>

// The gestures of the world client: the tag a speech may carry, the character
// the formatter puts in its place, and the function key a user presses in the
// world client for that gesture (shown in the help panel's picture). The order
// of the rows is the order the tags are replaced in and the order the
// picture lists them.
namespace speech {

struct Gesture
{
    QStringView tag; // "<wave>": lower case, matched exactly
    QChar character; // U+00B0 to U+00B9, the bytes 0xB0 to 0xB9 in Windows-1252
    Qt::Key key;     // Qt::Key_F2 to Qt::Key_F11
};

inline constexpr std::array<Gesture, 10> GestureTable{{
    {u"<relax>", QChar(0x00B0), Qt::Key_F2},
    {u"<grin>", QChar(0x00B3), Qt::Key_F3},
    {u"<sigh>", QChar(0x00B1), Qt::Key_F4},
    {u"<frown>", QChar(0x00B2), Qt::Key_F5},
    {u"<wave>", QChar(0x00B5), Qt::Key_F6},
    {u"<bow>", QChar(0x00B7), Qt::Key_F7},
    {u"<shrug>", QChar(0x00B8), Qt::Key_F8},
    {u"<present>", QChar(0x00B9), Qt::Key_F9},
    {u"<jump>", QChar(0x00B4), Qt::Key_F10},
    {u"<react>", QChar(0x00B6), Qt::Key_F11},
}};

} // namespace speech
