// Renders every picture of res/values/skin.xml and res/icons/ with QSvgRenderer (the renderer the
// kit uses) at 1x and 2x into one contact-sheet PNG, each on a dark and on a light background.
//
//   g++ -std=c++17 -fPIC res/tools/skinsheet.cpp -o /tmp/skinsheet \
//       $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
//   /tmp/skinsheet res sheet.png [scale-of-sheet]
//
// Exits non-zero when a picture is missing or QSvgRenderer cannot load it.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <cstdio>
#include <vector>

namespace {

// One picture to draw: kind is the element name from skin.xml (or "icon"), src is a path under the
// resource folder, and states is how many equal-width frames sit side by side in the picture.
struct Entry {
    QString name, kind, src;
    int states = 1;
};

// Every start element except "skin" becomes one entry, at any depth. A missing "states" gives 1;
// text that toInt cannot read gives 0. Errors only ever clear *ok, and the entries read so far are
// still returned.
std::vector<Entry> ReadTable(const QString& resDir, bool* ok) {
    std::vector<Entry> out;
    QFile f(resDir + "/values/skin.xml");
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open skin.xml\n");
        *ok = false;
        return out;
    }
    QXmlStreamReader x(&f);
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement || x.name() == QLatin1String("skin"))
            continue;
        Entry e;
        e.kind = x.name().toString();
        e.name = x.attributes().value("name").toString();
        e.src = x.attributes().value("src").toString();
        e.states = x.attributes().hasAttribute("states") ? x.attributes().value("states").toInt() : 1;
        out.push_back(e);
    }
    if (x.hasError()) {
        std::fprintf(stderr, "skin.xml: %s\n", qPrintable(x.errorString()));
        *ok = false;
    }
    return out;
}

// Fills r with 8-pixel squares in two alternating shades; intersected clips the squares at the
// right and bottom edges to r.
void Checker(QPainter& p, const QRect& r, bool light) {
    QColor a = light ? QColor("#f7f7f7") : QColor("#3a3a42");
    QColor b = light ? QColor("#ececef") : QColor("#33333a");
    for (int y = r.top(); y < r.bottom(); y += 8)
        for (int x = r.left(); x < r.right(); x += 8)
            p.fillRect(QRect(x, y, 8, 8).intersected(r),
                       ((x - r.left()) / 8 + (y - r.top()) / 8) % 2 ? a : b);
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before QGuiApplication is built so that no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: skinsheet RESDIR OUT.png\n");
        return 2;
    }
    const QString res = argv[1];
    bool ok = true;
    std::vector<Entry> entries = ReadTable(res, &ok);
    // The label is the text after the first '/', so "icons/logo_16.svg" gives "logo_16.svg".
    for (const char* icon : {"icons/logo.svg", "icons/logo_16.svg", "icons/logo_24.svg", "icons/logo_30.svg",
                             "icons/logo_32.svg", "icons/overlay_playing.svg", "icons/overlay_paused.svg"})
        entries.push_back(Entry{QString(icon).section('/', 1), "icon", icon, 1});

    // Layout: one row per entry: label | 1x dark | 1x light | 2x dark | 2x light
    const int labelW = 230, pad = 8;
    struct Row {
        Entry e;
        QSize cell;
        QSvgRenderer* r;
    };
    std::vector<Row> rows;
    int totalH = pad;
    for (const Entry& e : entries) {
        // A file that cannot load is reported and gets no row, so the sheet is still written but
        // the exit code becomes 1.
        auto* r = new QSvgRenderer(res + "/" + e.src);
        if (!r->isValid()) {
            std::fprintf(stderr, "cannot render %s (%s)\n", qPrintable(e.src), qPrintable(e.name));
            ok = false;
            continue;
        }
        QSize s = r->defaultSize();
        // For example, a width of 96 with 4 states gives 24-pixel frames; 100 with 3 is reported,
        // yet the row is still drawn.
        if (e.states > 0 && s.width() % e.states) {
            std::fprintf(stderr, "%s: width %d is not a multiple of %d states\n", qPrintable(e.name),
                         s.width(), e.states);
            ok = false;
        }
        rows.push_back({e, s, r});
        // Same height formula as the drawing loop below, so totalH matches the rows exactly: the
        // 2x height, at least 14 for the label, plus spacing.
        totalH += std::max(2 * s.height(), 14) + pad + 4;
    }
    const int colGap = 12;
    int width = labelW + pad;
    for (const Row& row : rows) {
        // Each row needs two 1x cells and two 2x cells, each followed by colGap. With w = 100 that
        // is 230 + 2*112 + 2*212 + 8 = 886.
        int w = std::min(row.cell.width(), 480);
        width = std::max(width, labelW + 2 * (w + colGap) + 2 * (2 * w + colGap) + pad);
    }
    QImage img(width, totalH, QImage::Format_ARGB32);
    img.fill(QColor("#101012"));
    QPainter p(&img);
    p.setFont(QFont("Sans", 8));
    int y = pad;
    for (const Row& row : rows) {
        QSize s = row.cell;
        int h = std::max(2 * s.height(), 14);
        p.setPen(QColor("#d0d0d0"));
        p.drawText(QRect(pad, y, labelW - pad, h), Qt::AlignVCenter | Qt::AlignLeft,
                   QString("%1 %2x%3/%4")
                       .arg(row.e.name)
                       .arg(s.width() / row.e.states)
                       .arg(s.height())
                       .arg(row.e.states));
        int x = labelW;
        for (int scale : {1, 2}) {
            for (bool light : {false, true}) {
                // The width is capped at 480 before scaling, so wider pictures are cut on the
                // right rather than shrunk.
                QSize ds(std::min(s.width(), 480) * scale, s.height() * scale);
                QRect target(x, y, ds.width(), ds.height());
                Checker(p, target.adjusted(-2, -2, 2, 2), light);
                // Render into an exact-size image first, the way the kit does (no stretching here).
                QImage pic(s * scale, QImage::Format_ARGB32_Premultiplied);
                pic.fill(Qt::transparent);
                QPainter pp(&pic);
                row.r->render(&pp);
                pp.end();
                // Only the top-left ds part of the buffer is copied, which applies the 480 cap.
                p.drawImage(target.topLeft(), pic, QRect(QPoint(0, 0), ds));
                x += ds.width() + colGap;
            }
        }
        y += h + pad + 4;
    }
    p.end();
    if (!img.save(argv[2])) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("skinsheet: %zu pictures -> %s\n", rows.size(), argv[2]);
    // The sheet is saved even after reported problems; those only change the exit code.
    return ok ? 0 : 1;
}
