#pragma once

#include <QFont>
#include <QStringList>
#include <QRect>
#include <QString>
#include <QStringView>
#include <QWidget>

// Every control's place and size, kept in twips: left and top inside the
// parent (the window's client area or a panel), then width and height. A line
// is a rectangle of height 0 starting at its left end. At 96 DPI a pixel is
// 15 twips; on other screens Qt's high-DPI scaling does the rest.
namespace layout {

inline constexpr int TwipsPerPixel = 15;

struct Place
{
    QStringView name;
    int left;
    int top;
    int width;
    int height;
};

// The client area of the window, in twips.
inline constexpr int ClientWidthTwips = 6915;
inline constexpr int ClientHeightTwips = 5505;

// The place of a control by its object name, in pixels; asserts that the
// name is in the table.
QRect pixels(QStringView name);
QSize clientSize();

// The font of every caption: Tahoma on Windows (or, where the system lacks
// it, the face the program brings), the platform's own face elsewhere, at
// the pixel size the boxes above were measured for. Sizes are in pixels, not
// points, so that they scale with the twips on a screen of any resolution.
QFont captionFont(const QFont &platformFont);
// The program's name at the head of the About panel.
QFont titleFont(const QFont &captionFont);

// Gives widget its object name and its place from the table.
template <typename W> W *place(W *widget, const char *name)
{
    const QString objectName = QString::fromLatin1(name);
    widget->setObjectName(objectName);
    widget->setGeometry(pixels(objectName));
    return widget;
}

} // namespace layout
