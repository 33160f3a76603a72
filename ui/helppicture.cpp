/*
 * Renders the rows of speech::GestureTable into one image, each with its key name, tag and
 * pictogram. For each row draw() turns the gesture's character into a Figure with figureOf(), and
 * isFace() decides whether drawFace() or drawStickFigure() paints it. The grid is drawn last, so
 * the row backgrounds cannot cover it. tagForKey() looks a key up in the same table, so its answer
 * matches what the picture shows.
 */
#include "ui/helppicture.h"

#include "speech/gestures.h"
#include "ui/layout.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <array>

using namespace Qt::StringLiterals;

namespace helppicture {
namespace {

// draw() indexes the table up to Rows, and RowHeight is derived from Rows, so a gesture added to
// the table stops the build until the constant follows.
static_assert(Rows == speech::GestureTable.size());

enum class Figure { Relax, Grin, Sigh, Frown, Wave, Bow, Shrug, Present, Jump, React };

// The pictogram of a gesture, by the character it becomes.
Figure figureOf(QChar character)
{
    switch (character.unicode()) {
    case 0x00B0:
        return Figure::Relax;
    case 0x00B1:
        return Figure::Sigh;
    case 0x00B2:
        return Figure::Frown;
    case 0x00B3:
        return Figure::Grin;
    case 0x00B4:
        return Figure::Jump;
    case 0x00B5:
        return Figure::Wave;
    case 0x00B6:
        return Figure::React;
    case 0x00B7:
        return Figure::Bow;
    case 0x00B8:
        return Figure::Shrug;
    // A character without a case of its own gets this figure silently, so a new gesture needs a
    // case above to look different.
    default:
        return Figure::Present;
    }
}

bool isFace(Figure f)
{
    return f == Figure::Relax || f == Figure::Grin || f == Figure::Sigh || f == Figure::Frown;
}

// Relies on Qt numbering the function keys consecutively: Qt::Key_F2 - Qt::Key_F1 + 1 is 2, which
// gives "F2".
QString keyName(Qt::Key key) { return u"F%1"_s.arg(key - Qt::Key_F1 + 1); }

constexpr int KeyColumn = 85;  // right edge of the key column
constexpr int TagColumn = 235; // right edge of the tag column

// A face of radius 8 around c.
void drawFace(QPainter &p, QPointF c, Figure f)
{
    p.drawEllipse(c, 8.0, 8.0);
    const QPointF le = c + QPointF(-3, -2.5), re = c + QPointF(3, -2.5);
    if (f == Figure::Relax || f == Figure::Sigh) {
        // Closed eyes.
        p.drawLine(le - QPointF(1.5, 0), le + QPointF(1.5, 0));
        p.drawLine(re - QPointF(1.5, 0), re + QPointF(1.5, 0));
    } else {
        // The black brush is for the pupils only; without the restore the mouth below would be
        // filled too.
        p.save();
        p.setBrush(Qt::black);
        p.drawEllipse(le, 1.0, 1.0);
        p.drawEllipse(re, 1.0, 1.0);
        p.restore();
    }
    QPainterPath mouth;
    switch (f) {
    case Figure::Relax:
        mouth.moveTo(c + QPointF(-3, 3));
        mouth.quadTo(c + QPointF(0, 5), c + QPointF(3, 3));
        break;
    case Figure::Grin:
        mouth.moveTo(c + QPointF(-5, 2));
        mouth.quadTo(c + QPointF(0, 9), c + QPointF(5, 2));
        // Closing the path adds the straight upper edge, which makes the curve an open, laughing
        // mouth.
        mouth.closeSubpath();
        break;
    case Figure::Sigh:
        mouth.addEllipse(c + QPointF(0, 4), 1.8, 1.4);
        break;
    default: // Frown
        mouth.moveTo(c + QPointF(-4, 5.5));
        mouth.quadTo(c + QPointF(0, 1), c + QPointF(4, 5.5));
        break;
    }
    p.drawPath(mouth);
}

// A stick figure standing in a box of about 20 x 22 pixels centred on c.
void drawStickFigure(QPainter &p, QPointF c, Figure f)
{
    const QPointF head = c + QPointF(0, -7);
    QPointF neck = c + QPointF(0, -3.5), hip = c + QPointF(0, 4);
    QPointF lHand, rHand, lFoot = hip + QPointF(-4, 6), rFoot = hip + QPointF(4, 6);
    QPointF headAt = head;
    const QPointF shoulder = neck + QPointF(0, 1.5);
    switch (f) {
    case Figure::Wave:
        lHand = shoulder + QPointF(-5, 5);
        rHand = shoulder + QPointF(6, -7);
        // Qt takes arc angles in sixteenths of a degree, counterclockwise from three o'clock, so
        // this runs from 30 to 150 degrees, an arch above the raised hand.
        p.drawArc(QRectF(rHand + QPointF(-1, -4), QSizeF(6, 6)), 30 * 16, 120 * 16);
        break;
    case Figure::Bow:
        // Upper body bent forward at the hip.
        neck = hip + QPointF(6, -4);
        headAt = neck + QPointF(3, -1);
        lHand = rHand = neck + QPointF(1, 6);
        p.drawLine(hip, neck);
        p.drawEllipse(headAt, 2.8, 2.8);
        p.drawLine(neck, lHand);
        p.drawLine(hip, lFoot + QPointF(2, 0));
        p.drawLine(hip, rFoot - QPointF(2, 0));
        // The bow is complete here. The shared strokes below start from shoulder, which was
        // computed from the upright neck, and would add a second, straight body.
        return;
    case Figure::Shrug:
        lHand = shoulder + QPointF(-7, -3);
        rHand = shoulder + QPointF(7, -3);
        p.drawLine(shoulder, shoulder + QPointF(-4, 2));
        p.drawLine(shoulder + QPointF(-4, 2), lHand);
        p.drawLine(shoulder, shoulder + QPointF(4, 2));
        p.drawLine(shoulder + QPointF(4, 2), rHand);
        // With both hands at the shoulder, the shared arm strokes below shrink to a point.
        lHand = rHand = shoulder; // arms already drawn
        break;
    case Figure::Present:
        lHand = shoulder + QPointF(-8, 1);
        rHand = shoulder + QPointF(8, 1);
        break;
    case Figure::Jump:
        c += QPointF(0, -2);
        lHand = shoulder + QPointF(-6, -6);
        rHand = shoulder + QPointF(6, -6);
        lFoot = hip + QPointF(-6, 4);
        rFoot = hip + QPointF(6, 4);
        break;
    default: // React: arms thrown up, a mark of surprise beside the head
        lHand = shoulder + QPointF(-4, -8);
        rHand = shoulder + QPointF(4, -8);
        p.drawLine(head + QPointF(7, -4), head + QPointF(7, 0));
        p.drawPoint(head + QPointF(7, 2));
        break;
    }
    p.drawEllipse(headAt, 3.0, 3.0);
    p.drawLine(neck, hip);
    p.drawLine(shoulder, lHand);
    p.drawLine(shoulder, rHand);
    p.drawLine(hip, lFoot);
    p.drawLine(hip, rFoot);
}

} // namespace

QImage draw(qreal devicePixelRatio)
{
    // The image is sized in device pixels, while the painter keeps working in 315 x 240 units: at
    // a ratio of 2 it holds 630 x 480 pixels and the coordinates below stay the same.
    QImage image(QSize(Width, Height) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::white);

    QPainter p(&image);
    // The captions' face, a little larger.
    QFont font = layout::captionFont(QFont());
    font.setPixelSize(12);
    p.setFont(font);

    for (int i = 0; i < Rows; ++i) {
        const QRect row(0, i * RowHeight, Width, RowHeight);
        if (i % 2 == 0) // first, third, ...: the odd rows counted from one
            p.fillRect(row, QColor::fromRgb(PaleBlue));
        p.setPen(Qt::black);
        const speech::Gesture &gesture = speech::GestureTable[std::size_t(i)];
        p.drawText(QRect(0, row.top(), KeyColumn, RowHeight), Qt::AlignCenter, keyName(gesture.key));
        p.drawText(QRect(KeyColumn, row.top(), TagColumn - KeyColumn, RowHeight), Qt::AlignCenter,
                   gesture.tag.toString());

        // Antialiasing, pen and transform apply to the pictogram only; the restore below gives the
        // next row's text and the grid plain coordinates again.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::black, 1.3);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // The middle of the third column: for the first row x is (235 + 315) / 2 = 275 and y is 0
        // + 24 / 2 = 12.
        const QPointF centre((TagColumn + Width) / 2.0, row.top() + RowHeight / 2.0);
        const Figure figure = figureOf(gesture.character);
        if (isFace(figure)) {
            drawFace(p, centre, figure);
        } else {
            // Drawn on a 20-pixel grid around the cell centre.
            p.translate(centre);
            p.scale(1.05, 1.05);
            // The scale widens the pen as well, so 1.1 comes out at about 1.16 pixels.
            pen.setWidthF(1.1);
            p.setPen(pen);
            drawStickFigure(p, QPointF(0, 0), figure);
        }
        p.restore();
    }

    // Grid: outer frame, row and column rules, crisp on the pixel grid.
    p.setPen(QPen(Qt::black, 1));
    // Starts at 1 because the frame below already draws the top edge of the first row.
    for (int i = 1; i < Rows; ++i)
        p.drawLine(0, i * RowHeight, Width - 1, i * RowHeight);
    p.drawLine(KeyColumn, 0, KeyColumn, Height - 1);
    p.drawLine(TagColumn, 0, TagColumn, Height - 1);
    // A one-pixel outline reaches one pixel beyond the given size, so Width - 1 and Height - 1
    // keep the right and bottom edges inside the image.
    p.drawRect(0, 0, Width - 1, Height - 1);
    return image;
}

QString tagForKey(int key)
{
    for (const speech::Gesture &gesture : speech::GestureTable) {
        if (gesture.key == key)
            return gesture.tag.toString();
    }
    return {};
}

} // namespace helppicture
