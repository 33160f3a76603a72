#pragma once

#include <QImage>
#include <QString>

// The function-key table of the help panel: 315 x 240 pixels, ten rows of key,
// gesture tag and a small pictogram of the gesture, odd rows pale blue. Drawn
// at the given device pixel ratio, so it stays crisp on any screen.
namespace helppicture {

inline constexpr int Width = 315;
inline constexpr int Height = 240;
inline constexpr int Rows = 10; // one for each gesture
inline constexpr int RowHeight = Height / Rows;
inline constexpr QRgb PaleBlue = 0xffd8e8f8;

QImage draw(qreal devicePixelRatio = 1.0);

// The gesture tag the picture shows beside a function key (Qt::Key_F2 gives
// "<relax>"), or the empty text for a key not in the picture.
QString tagForKey(int key);

} // namespace helppicture
