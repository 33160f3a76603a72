// Paints the program's icon, a white speech bubble holding lines of text on a
// blue rounded tile, at the sizes Windows asks for, and writes one PNG a size
// and the multi-size vuderid.ico that the Windows resources take.
//
//   vuderid_makeicon <folder>          writes the files into folder
//   vuderid_makeicon --check <folder>  fails unless the files there are what
//                                      this program paints now
//
// The mark is drawn on a grid of 16 units, each edge moved to the nearest
// whole pixel so that no size is blurred; sizes below 32 px get two lines of text, larger ones three
// thinner ones. Up to 48 px an icon entry is a 32-bit bitmap with its mask, as
// every Windows reads; at 256 px it is the PNG itself.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr std::array Sizes{16, 24, 32, 48, 256};

const QColor Tile(0x1f, 0x5f, 0xae);
const QColor TileEdge(0x17, 0x48, 0x86);
const QColor Bubble(Qt::white);

QImage paint(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    // Units of the grid to pixels, every edge on a whole pixel.
    const double unit = size / 16.0;
    const auto at = [unit](double v) { return std::round(v * unit); };
    const auto box = [&](double left, double top, double width, double height) {
        return QRectF(QPointF(at(left), at(top)), QPointF(at(left + width), at(top + height)));
    };

    // The tile, with a darker rim from 32 px on, where it can be seen.
    if (size >= 32) {
        p.setBrush(TileEdge);
        p.drawRoundedRect(box(0, 0, 16, 16), 3.2 * unit, 3.2 * unit);
        const double rim = std::max(1.0, at(0.5));
        p.setBrush(Tile);
        p.drawRoundedRect(box(0, 0, 16, 16).adjusted(rim, rim, -rim, -rim), 3.2 * unit - rim,
                          3.2 * unit - rim);
    } else {
        p.setBrush(Tile);
        p.drawRoundedRect(box(0, 0, 16, 16), 3 * unit, 3 * unit);
    }

    // The bubble and its tail, pointing down to the left.
    p.setBrush(Bubble);
    p.drawRoundedRect(box(2, 3, 12, 8), 2 * unit, 2 * unit);
    const QPointF tail[] = {{at(4), at(10)}, {at(4), at(14)}, {at(8), at(10)}};
    p.drawPolygon(tail, 3);

    // The lines of the speech, each shorter than the one above and all of
    // one thickness.
    p.setBrush(Tile);
    const double thickness = std::max(1.0, at(1));
    const auto bar = [&](double left, double top, double width) {
        return QRectF(at(left), at(top), at(left + width) - at(left), thickness);
    };
    if (size < 32) {
        p.drawRect(bar(4, 5, 8));
        p.drawRect(bar(4, 8, 5));
    } else {
        const double round = thickness / 2;
        p.drawRoundedRect(bar(4, 4.75, 8), round, round);
        p.drawRoundedRect(bar(4, 6.5, 7), round, round);
        p.drawRoundedRect(bar(4, 8.25, 4.5), round, round);
    }
    p.end();
    return image;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void put16(QByteArray &out, quint16 v)
{
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 2);
}

void put32(QByteArray &out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// A 32-bit bitmap entry: the header (of twice the height, for the mask), the
// colours bottom row first, then the mask, where transparent pixels are set.
QByteArray bitmapEntry(const QImage &image)
{
    const int size = image.width();
    const int maskRow = ((size + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, quint32(size));
    put32(out, quint32(2 * size));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0); // uncompressed
    put32(out, quint32(size * size * 4 + maskRow * size));
    for (int i = 0; i < 4; ++i)
        put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x)
            put32(out, row[x]); // ARGB32 in a little-endian word is B, G, R, A
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray mask(maskRow, '\0');
        for (int x = 0; x < size; ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(mask);
    }
    return out;
}

// The .ico: its directory, then each entry's data.
QByteArray icoOf(const std::array<QImage, Sizes.size()> &images, const QByteArray &png256)
{
    std::array<QByteArray, Sizes.size()> entries;
    for (size_t i = 0; i < Sizes.size(); ++i)
        entries[i] = Sizes[i] == 256 ? png256 : bitmapEntry(images[i]);
    QByteArray out;
    put16(out, 0);
    put16(out, 1); // icons
    put16(out, quint16(Sizes.size()));
    quint32 offset = 6 + 16 * quint32(Sizes.size());
    for (size_t i = 0; i < Sizes.size(); ++i) {
        const int size = Sizes[i];
        out.append(char(size == 256 ? 0 : size));
        out.append(char(size == 256 ? 0 : size));
        out.append('\0'); // no palette
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, quint32(entries[i].size()));
        put32(out, offset);
        offset += quint32(entries[i].size());
    }
    for (const QByteArray &entry : entries)
        out.append(entry);
    return out;
}

QString pngName(int size) { return u"vuderid-%1.png"_s.arg(size); }

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "vuderid_makeicon: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool check = args.value(0) == u"--check"_s;
    if (args.size() != (check ? 2 : 1)) {
        std::fprintf(stderr, "usage: vuderid_makeicon [--check] <folder>\n");
        return 2;
    }
    const QDir folder(args.last());

    std::array<QImage, Sizes.size()> images;
    for (size_t i = 0; i < Sizes.size(); ++i)
        images[i] = paint(Sizes[i]);

    if (!check) {
        QByteArray png256;
        for (size_t i = 0; i < Sizes.size(); ++i) {
            const QByteArray png = pngOf(images[i]);
            if (!writeFile(folder.filePath(pngName(Sizes[i])), png))
                return 1;
            if (Sizes[i] == 256)
                png256 = png;
        }
        return writeFile(folder.filePath(u"vuderid.ico"_s), icoOf(images, png256)) ? 0 : 1;
    }

    // The PNGs are compared by their pixels (another zlib may pack them
    // otherwise), the .ico byte for byte, with the 256 px PNG as it stands.
    int failures = 0;
    for (size_t i = 0; i < Sizes.size(); ++i) {
        const QString path = folder.filePath(pngName(Sizes[i]));
        const QImage stored = QImage(path).convertToFormat(QImage::Format_ARGB32);
        if (stored != images[i]) {
            std::fprintf(stderr, "%s is not what vuderid_makeicon paints now\n", qPrintable(path));
            ++failures;
        }
    }
    const QString ico = folder.filePath(u"vuderid.ico"_s);
    if (readFile(ico) != icoOf(images, readFile(folder.filePath(pngName(256))))) {
        std::fprintf(stderr, "%s is not what vuderid_makeicon makes now\n", qPrintable(ico));
        ++failures;
    }
    if (failures) {
        std::fprintf(stderr, "run: ninja -C build icon\n");
        return 1;
    }
    std::printf("the icon files in %s are current\n", qPrintable(folder.path()));
    return 0;
}
