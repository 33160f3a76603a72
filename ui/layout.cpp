#include "ui/layout.h"

#include "res/icon.h"

#include <QFontDatabase>
#include <QtGlobal>
#include <array>

using namespace Qt::StringLiterals;

namespace layout {
namespace {

// clang-format off
constexpr std::array Places{
    // The main surface.
    Place{u"Text1",        0,    0, 6855, 2415},
    Place{u"Command2",   120, 2520, 1455,  735},
    Place{u"Command10", 2280, 2520, 1455,  735},
    Place{u"Command11", 3840, 2520, 1455,  735},
    Place{u"Label1",     360, 3480, 1935,  255},
    Place{u"Line1",      120, 3720, 2520,    0}, // 120,3720 to 2640,3720
    Place{u"Option1",    240, 3840,  975,  255},
    Place{u"Option2",   1320, 3840,  735,  255},
    Place{u"DelayInput",2040, 3810,  615,  285},
    Place{u"Label6",     240, 4320, 4815, 1095},
    Place{u"Label5",    5640, 3240,  975,  255},
    Place{u"Line2",     5400, 3480, 1440,    0}, // 5400,3480 to 6840,3480
    Place{u"Command4",  5400, 3720, 1455,  735},
    Place{u"Command8",  5400, 4560, 1455,  735},
    // The status of the speeches, in the free area 2760, 3360, 2520 x 840.
    Place{u"Label12",   2760, 3360, 1620,  840},
    Place{u"Command13", 4440, 3375,  840,  375},
    Place{u"Command14", 4440, 3810,  840,  375},
    // A working control, outside the client area and never shown.
    Place{u"Command1",  6600, 6000, 1455,  735},
    // The panels, at their places before they are first shown.
    Place{u"SaveLoadFr",6960, 5400, 6855, 5415},
    Place{u"AboutFrame",   0, 5520, 6975, 5415},
    Place{u"Frame1",    6960,    0, 6975, 5415},
    // Inside SaveLoadFr.
    Place{u"Label11",    600,  360, 5055,  255},
    Place{u"loadlistbox",600,  720, 5055, 1425},
    Place{u"Label10",    600, 2400, 5055,  255},
    Place{u"savenamebox",600, 2760, 5055,  375},
    Place{u"Label9",     600, 3360, 5055,  255},
    Place{u"Command6",   600, 3960, 1815,  855},
    Place{u"Command5",  2280, 3960, 1815,  855},
    Place{u"Command7",  3840, 3960, 1815,  855},
    Place{u"Command12",  840, 4920, 4575,  375},
    // Inside AboutFrame.
    Place{u"Label7",     360,  480, 6495,  735},
    Place{u"Label8",     360, 1320, 5895,  735},
    Place{u"Command9",  2400, 4080, 2055,  735},
    // Inside Frame1.
    Place{u"Label2",     600,  480, 1695,  495},
    Place{u"Label3",    2520,  360, 1695,  375},
    Place{u"Label4",    4800,  360, 1695,  495},
    Place{u"Image1",    1080,  840, 4725, 3600},
    Place{u"Command3",  2160, 4680, 2535,  615},
};
// clang-format on

// Measured against the tallest and longest captions (Label6, Label3), each
// in its box with a tenth of the width to spare, in DejaVu Sans, Tahoma and
// the serif faces Wine falls back to: all fit at 10 pixels, none at 11.
constexpr int CaptionPixels = 10;
constexpr int TitlePixels = 18;

#ifdef Q_OS_WIN
// Tahoma where the system has it; where it has not (a Wine prefix without
// Wine's own faces), the face the program brings, for the system's
// stand-in for a missing face is any face at all: in such a prefix Wine
// gives a mathematical serif face in which the delay box shows no digits.
QString windowsCaptionFace()
{
    static const QString face = [] {
        const QString tahoma = u"Tahoma"_s;
        if (QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive))
            return tahoma;
        const QString brought = resources::broughtFace();
        return brought.isEmpty() ? tahoma : brought;
    }();
    return face;
}
#endif

int toPixels(int twips) { return (twips + TwipsPerPixel / 2) / TwipsPerPixel; }

} // namespace

QRect pixels(QStringView name)
{
    for (const Place &p : Places) {
        if (p.name == name) {
            // A line of height 0 is drawn one pixel thick.
            return {toPixels(p.left), toPixels(p.top), toPixels(p.width),
                    qMax(1, toPixels(p.height))};
        }
    }
    Q_ASSERT_X(false, "layout::pixels", "control missing from the layout table");
    return {};
}

QSize clientSize() { return {toPixels(ClientWidthTwips), toPixels(ClientHeightTwips)}; }

QFont captionFont(const QFont &platformFont)
{
    QFont font = platformFont;
#ifdef Q_OS_WIN
    // Tahoma, the dialog face every Windows has, not the message face of
    // newer systems, whose lines are a good deal taller at the same size.
    font.setFamilies(QStringList{windowsCaptionFace()});
#endif
    font.setPixelSize(CaptionPixels);
    return font;
}

QFont titleFont(const QFont &captionFont)
{
    QFont font = captionFont;
    font.setPixelSize(TitlePixels);
    font.setBold(true);
    return font;
}

} // namespace layout
