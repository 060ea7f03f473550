// Draws the player's background picture and writes it as a 690x690, 24-bit uncompressed BMP
// (1429734 bytes): the logo (a rounded square in the accent colour with a white play triangle)
// and the name "Velmo影音" under it, on a dark background.
//
//   gen_imgbg OUT.bmp [FONT_FILE]
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

void Put16(QByteArray& b, int v) {
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}
void Put32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

QByteArray ToBmp24(const QImage& src) {
    const QImage img = src.convertToFormat(QImage::Format_RGB888);
    const int w = img.width(), h = img.height();
    const int stride = (w * 3 + 3) & ~3;
    const quint32 pixels = quint32(stride) * h;
    QByteArray b;
    b.reserve(54 + int(pixels));
    b.append("BM");
    Put32(b, 54 + pixels); // file size
    Put32(b, 0);           // reserved
    Put32(b, 54);          // offset of the pixels
    Put32(b, 40);          // BITMAPINFOHEADER
    Put32(b, quint32(w));
    Put32(b, quint32(h)); // positive: rows bottom-up
    Put16(b, 1);          // planes
    Put16(b, 24);         // bits per pixel
    Put32(b, 0);          // BI_RGB, uncompressed
    Put32(b, pixels);
    Put32(b, 2835); // 72 dpi
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    for (int y = h - 1; y >= 0; --y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            b.append(char(row[3 * x + 2])); // blue
            b.append(char(row[3 * x + 1])); // green
            b.append(char(row[3 * x + 0])); // red
        }
        for (int p = w * 3; p < stride; ++p)
            b.append('\0');
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_imgbg OUT.bmp [FONT_FILE]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString fontFile = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                      : QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
    const int id = QFontDatabase::addApplicationFont(fontFile);
    if (id < 0) {
        std::fprintf(stderr, "gen_imgbg: cannot load font %s\n", qPrintable(fontFile));
        return 1;
    }
    const QString family = QFontDatabase::applicationFontFamilies(id).value(0);

    const int size = 690;
    QImage img(size, size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Dark background with a faint glow behind the logo.
    QLinearGradient bg(0, 0, 0, size);
    bg.setColorAt(0, QColor(0x1c, 0x1d, 0x22));
    bg.setColorAt(1, QColor(0x0e, 0x0e, 0x11));
    p.fillRect(img.rect(), bg);
    QRadialGradient glow(QPointF(size / 2.0, 290), 260);
    glow.setColorAt(0, QColor(0xdd, 0x24, 0x21, 46));
    glow.setColorAt(1, QColor(0xdd, 0x24, 0x21, 0));
    p.fillRect(img.rect(), glow);

    // The logo: rounded square in the accent colour with a white play triangle.
    const QRectF logo(size / 2.0 - 100, 190, 200, 200);
    QLinearGradient face(logo.topLeft(), logo.bottomLeft());
    face.setColorAt(0, QColor(0xe8, 0x3a, 0x36));
    face.setColorAt(1, QColor(0xdd, 0x24, 0x21));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRoundedRect(logo.translated(0, 8), 46, 46); // soft shadow
    p.setBrush(face);
    p.drawRoundedRect(logo, 46, 46);
    QPainterPath tri;
    const QPointF c = logo.center();
    tri.moveTo(c.x() - 34, c.y() - 52);
    tri.lineTo(c.x() + 58, c.y());
    tri.lineTo(c.x() - 34, c.y() + 52);
    tri.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(tri);

    // The name under the logo.
    QFont f(family);
    f.setPixelSize(64);
    p.setFont(f);
    p.setPen(QColor(0xf2, 0xf2, 0xf4));
    p.drawText(QRectF(0, 420, size, 90), Qt::AlignCenter, QStringLiteral("Velmo影音"));
    p.end();

    const QByteArray bmp = ToBmp24(img);
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bmp) != bmp.size()) {
        std::fprintf(stderr, "gen_imgbg: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %lld bytes\n", argv[1], static_cast<long long>(bmp.size()));
    return 0;
}
