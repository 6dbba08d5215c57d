// Draws the application icon at every size it ships in: a quill over a moor at dusk, on a dark
// rounded tile with a gold rim. Each size is painted on its own (not scaled down from the largest)
// so the small ones can drop detail and thicken strokes to stay legible. No text, so the output
// does not depend on installed fonts.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRadialGradient>
#include <QTextStream>

#include <array>

namespace {

constexpr std::array<int, 8> SIZES = {1024, 512, 256, 128, 64, 48, 32, 16};
constexpr double CANVAS = 1024.0;

QPointF along(QPointF from, QPointF dir, QPointF normal, double t, double s)
{
    return from + dir * t + normal * s;
}

QImage draw(int size)
{
    const bool small = size <= 32;
    const bool tiny = size <= 16;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(size / CANVAS, size / CANVAS);

    // The tile.
    const double inset = tiny ? 24 : 62;
    const QRectF tile(inset, inset, CANVAS - 2 * inset, CANVAS - 2 * inset);
    const double radius = tile.width() * 0.22;
    QPainterPath tile_path;
    tile_path.addRoundedRect(tile, radius, radius);
    QLinearGradient sky(tile.topLeft(), tile.bottomLeft());
    sky.setColorAt(0.0, QColor(0x2a, 0x1d, 0x12));
    sky.setColorAt(1.0, QColor(0x0d, 0x08, 0x05));
    p.fillPath(tile_path, sky);

    p.save();
    p.setClipPath(tile_path);

    // A low dusk glow behind the moor.
    QRadialGradient glow(QPointF(CANVAS * 0.62, CANVAS * 0.70), CANVAS * 0.46);
    glow.setColorAt(0.0, QColor(0xde, 0xaf, 0x56, 70));
    glow.setColorAt(1.0, QColor(0xde, 0xaf, 0x56, 0));
    p.fillRect(tile, glow);

    // Two rolling hills of the moor along the bottom.
    QPainterPath far_hill;
    far_hill.moveTo(tile.left(), CANVAS * 0.76);
    far_hill.cubicTo(CANVAS * 0.30, CANVAS * 0.66, CANVAS * 0.55, CANVAS * 0.80, CANVAS * 0.95, CANVAS * 0.70);
    far_hill.lineTo(tile.right(), tile.bottom());
    far_hill.lineTo(tile.left(), tile.bottom());
    far_hill.closeSubpath();
    p.fillPath(far_hill, QColor(0x3a, 0x2b, 0x0d));

    QPainterPath near_hill;
    near_hill.moveTo(tile.left(), CANVAS * 0.86);
    near_hill.cubicTo(CANVAS * 0.35, CANVAS * 0.78, CANVAS * 0.70, CANVAS * 0.92, tile.right(), CANVAS * 0.82);
    near_hill.lineTo(tile.right(), tile.bottom());
    near_hill.lineTo(tile.left(), tile.bottom());
    near_hill.closeSubpath();
    p.fillPath(near_hill, QColor(0x1c, 0x13, 0x0a));
    p.restore();

    // The quill: a leaf-shaped vane along a spine from its base to its tip.
    const QPointF base(CANVAS * 0.33, CANVAS * 0.70);
    const QPointF tip(CANVAS * 0.80, CANVAS * 0.17);
    const QPointF dir = tip - base;
    const QPointF normal(-dir.y(), dir.x()); // the spine turned a quarter, same length
    const double wide = tiny ? 0.20 : 0.17;
    const double narrow = tiny ? 0.10 : 0.08;

    QPainterPath vane;
    vane.moveTo(base);
    vane.cubicTo(along(base, dir, normal, 0.20, -wide), along(base, dir, normal, 0.78, -wide * 0.85), tip);
    vane.cubicTo(along(base, dir, normal, 0.70, narrow), along(base, dir, normal, 0.25, narrow * 1.1), base);
    vane.closeSubpath();

    QLinearGradient feather(along(base, dir, normal, 0.0, 0.0), tip);
    feather.setColorAt(0.0, QColor(0x8a, 0x5e, 0x12));
    feather.setColorAt(0.55, QColor(0xde, 0xaf, 0x56));
    feather.setColorAt(1.0, QColor(0xf3, 0xd9, 0xa0));
    p.fillPath(vane, feather);

    // Barb cuts on the wide side, only where there are pixels enough to show them.
    if (!small) {
        QPen cut(QColor(0x2a, 0x1d, 0x12), size >= 128 ? 9 : 14, Qt::SolidLine, Qt::RoundCap);
        p.setPen(cut);
        for (const double t : {0.38, 0.55}) {
            // From near the edge back towards the spine, as a split between barbs.
            p.drawLine(along(base, dir, normal, t + 0.10, -wide * 0.70), along(base, dir, normal, t - 0.02, -0.015));
        }
    }

    // The shaft, running past the vane into the nib.
    const QPointF nib = along(base, dir, normal, -0.26, 0.0);
    const double shaft_w = tiny ? 46 : (small ? 34 : 16);
    p.setPen(QPen(QColor(0x5a, 0x3c, 0x0a), shaft_w, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(nib, along(base, dir, normal, 0.86, -0.01));
    p.setPen(QPen(QColor(0xe8, 0xbd, 0x6d), shaft_w * 0.9, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(nib, along(base, dir, normal, -0.02, 0.0));

    // A drop of ink at the nib's point.
    if (!tiny) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xde, 0xaf, 0x56, 200));
        const double r = small ? 40 : 26;
        p.drawEllipse(along(base, dir, normal, -0.33, 0.0), r, r);
    }

    // The gold rim.
    if (!small) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0xde, 0xaf, 0x56, 153), size >= 128 ? 10 : 18));
        p.drawPath(tile_path);
    }
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: quillmoor_icongen <output folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        err << "cannot create " << out.path() << "\n";
        return 1;
    }
    for (const int size : SIZES) {
        const QString path = out.filePath(QStringLiteral("icon_%1.png").arg(size));
        if (!draw(size).save(path, "PNG")) {
            err << "cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
