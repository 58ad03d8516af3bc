// Makes the menu icons from the program's emblem at build time:
//   make_icons EMBLEM.rgb OUTPUT_FOLDER
// writes OUTPUT_FOLDER/NxN/vespra.png (the editions) and NxN/vespra-results.png (the results
// window: the emblem with a small bar chart) for every size the menus use.
//
// The emblem is a round seal on a plain field; the icon is the seal alone, on a transparent
// square, so that it looks right on any panel colour.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidth = 216;
constexpr int kHeight = 145;
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

int difference(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The square around the seal: every pixel that clearly differs from the field.
QRect sealBounds(const QImage &emblem)
{
    const QRgb field = emblem.pixel(0, 0);
    QRect box;
    for (int y = 0; y < emblem.height(); ++y)
        for (int x = 0; x < emblem.width(); ++x)
            if (difference(emblem.pixel(x, y), field) > 96)
                box |= QRect(x, y, 1, 1);
    const int side = std::max(box.width(), box.height());
    return QRect(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

QImage seal(const QImage &square, int size)
{
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(square.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    p.drawEllipse(QRectF(0, 0, size, size));
    return out;
}

// The results window's icon: three bars on a white card in the lower right quarter.
QImage withChart(const QImage &icon)
{
    QImage out = icon;
    const qreal s = out.width();
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(s * 0.46, s * 0.46, s * 0.54, s * 0.54);
    p.setPen(QPen(QColor(0x1c, 0x2a, 0x6e), std::max<qreal>(1.0, s / 48)));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, s * 0.08, s * 0.08);
    p.setPen(Qt::NoPen);
    const QColor colours[] = {QColor(0xe8, 0xa0, 0x20), QColor(0x1c, 0x2a, 0x9e), QColor(0xe8, 0xa0, 0x20)};
    const qreal heights[] = {0.45, 0.75, 0.3};
    const qreal barWidth = card.width() * 0.2;
    const qreal base = card.bottom() - card.height() * 0.15;
    for (int i = 0; i < 3; ++i) {
        const qreal h = card.height() * 0.7 * heights[i];
        p.setBrush(colours[i]);
        p.drawRect(QRectF(card.left() + card.width() * (0.14 + 0.26 * i), base - h, barWidth, h));
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icons EMBLEM.rgb OUTPUT_FOLDER\n");
        return 2;
    }
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_icons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray rgb = file.readAll();
    if (rgb.size() != kWidth * kHeight * 3) {
        std::fprintf(stderr, "make_icons: %s is not a %d x %d RGB picture\n", argv[1], kWidth, kHeight);
        return 1;
    }
    const QImage emblem =
        QImage(reinterpret_cast<const uchar *>(rgb.constData()), kWidth, kHeight, kWidth * 3, QImage::Format_RGB888)
            .convertToFormat(QImage::Format_RGB32);
    const QImage square = emblem.copy(sealBounds(emblem));

    const QDir out(QFile::decodeName(argv[2]));
    for (int size : kSizes) {
        const QString folder = QStringLiteral("%1x%1").arg(size);
        if (!out.mkpath(folder)) {
            std::fprintf(stderr, "make_icons: cannot make %s\n", qPrintable(out.filePath(folder)));
            return 1;
        }
        const QImage icon = seal(square, size);
        if (!icon.save(out.filePath(folder + QStringLiteral("/vespra.png")))
            || !withChart(icon).save(out.filePath(folder + QStringLiteral("/vespra-results.png")))) {
            std::fprintf(stderr, "make_icons: cannot write the icons of %d pixels\n", size);
            return 1;
        }
    }
    return 0;
}
