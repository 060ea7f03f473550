// Draws rough mock-ups of the control bar, title bar, list panel, centre play button and the
// message dialog from the skin table, at 1x or 2x, to judge the pictures in context (sizes and
// places follow the layouts; the real windows are the kit's work).
//
//   g++ -std=c++17 -fPIC res/tools/skinmock.cpp -o /tmp/skinmock \
//       $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
//   /tmp/skinmock res mock.png [scale]
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <cstdio>

namespace {

// One skin.xml element: its element name as kind (only "imgframe" is drawn as a nine-patch), the
// SVG path under the resource folder, how many equal-width state cells lie side by side in it, and
// the four frame margins in logical pixels.
struct Skin {
    QString kind, src;
    int states = 1;
    int l = 0, t = 0, r = 0, b = 0;
};

// Keyed by the "name" attribute; a later element with the same name replaces the earlier one.
QMap<QString, Skin> g_skins;
// The resource folder from argv[1]; g_scale comes from argv[3] and multiplies every logical
// coordinate the helpers draw at.
QString g_res;
qreal g_scale = 1;

void Load() {
    QFile f(g_res + "/values/skin.xml");
    f.open(QIODevice::ReadOnly);
    QXmlStreamReader x(&f);
    while (!x.atEnd()) {
        // Every start element except the root "skin" becomes an entry, at whatever depth it
        // stands.
        if (x.readNext() != QXmlStreamReader::StartElement || x.name() == QLatin1String("skin"))
            continue;
        Skin s;
        s.kind = x.name().toString();
        s.src = x.attributes().value("src").toString();
        // Without "states" there is one cell. "margin" needs exactly four comma-separated numbers,
        // or all four margins stay 0.
        s.states = x.attributes().hasAttribute("states") ? x.attributes().value("states").toInt() : 1;
        const QStringList m = x.attributes().value("margin").toString().split(',');
        if (m.size() == 4) {
            s.l = m[0].toInt();
            s.t = m[1].toInt();
            s.r = m[2].toInt();
            s.b = m[3].toInt();
        }
        g_skins[x.attributes().value("name").toString()] = s;
    }
}

// Renders one state of a skin into the logical rectangle r (nine-patch for frames).
void Draw(QPainter& p, const QString& name, QRectF r, int state = 0) {
    if (!g_skins.contains(name)) {
        // A missing name paints magenta and is reported on stderr, so gaps stand out while the run
        // goes on.
        p.fillRect(r, Qt::magenta);
        std::fprintf(stderr, "mock: no skin %s\n", qPrintable(name));
        return;
    }
    const Skin& s = g_skins[name];
    QSvgRenderer svg(g_res + "/" + s.src);
    QSize full = svg.defaultSize();
    // A 120x30 strip with 4 states gives 30x30 cells, and state 3 starts at x 90.
    int cw = full.width() / s.states, ch = full.height();
    // Render the whole strip at device scale, then cut the state cell out of it.
    QImage strip(full * g_scale, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter sp(&strip);
    svg.render(&sp);
    sp.end();
    // At 2x the same strip renders to 240x60, and state 1 is copied from device x 60 to 120.
    QImage cell = strip.copy(QRect(int(state * cw * g_scale), 0, int(cw * g_scale), int(ch * g_scale)));
    QRectF dst(r.topLeft() * g_scale, r.size() * g_scale);
    if (s.kind != "imgframe") {
        // Frames aside, the whole cell is stretched into the destination.
        p.drawImage(dst, cell);
        return;
    }
    const qreal k = g_scale;
    // Source and destination cut lines in device pixels: the corners keep their size, the edge
    // pieces stretch one way and the centre both ways.
    qreal sx[4] = {0, s.l * k, (cw - s.r) * k, cw * k};
    qreal sy[4] = {0, s.t * k, (ch - s.b) * k, ch * k};
    qreal dx[4] = {dst.left(), dst.left() + s.l * k, dst.right() + 1 - s.r * k, dst.right() + 1};
    qreal dy[4] = {dst.top(), dst.top() + s.t * k, dst.bottom() + 1 - s.b * k, dst.bottom() + 1};
    // The far cut lines come from left plus width and top plus height. With margins of 5 at 1x
    // into a 376-wide rectangle at x 40, dx becomes 40, 45, 411, 416.
    dx[3] = dst.left() + dst.width();
    dx[2] = dx[3] - s.r * k;
    dy[3] = dst.top() + dst.height();
    dy[2] = dy[3] - s.b * k;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            QRectF so(sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]);
            QRectF de(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
            // Empty pieces are skipped, such as a side with margin 0 or a destination narrower
            // than its two margins.
            if (so.width() > 0 && so.height() > 0 && de.width() > 0 && de.height() > 0)
                p.drawImage(de, cell, so);
        }
}

// The logical size of one state cell: the SVG's default width divided by the state count, and its
// full height.
QSizeF CellSize(const QString& name) {
    const Skin& s = g_skins[name];
    QSvgRenderer svg(g_res + "/" + s.src);
    return QSizeF(svg.defaultSize().width() / s.states, svg.defaultSize().height());
}

void Btn(QPainter& p, const QString& name, qreal x, qreal y, int state = 0) {
    // Draws a cell at its natural size with its top-left corner at (x, y).
    Draw(p, name, QRectF(QPointF(x, y), CellSize(name)), state);
}

void Text(QPainter& p, const QString& t, QRectF r, QColor c, int px,
          int align = Qt::AlignVCenter | Qt::AlignLeft) {
    QFont f("WenQuanYi Micro Hei");
    // Sizes and rectangles are given in logical pixels and scaled here, like every other helper.
    f.setPixelSize(int(px * g_scale));
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRectF(r.topLeft() * g_scale, r.size() * g_scale), align, t);
}

void Fill(QPainter& p, QRectF r, QColor c) {
    p.fillRect(QRectF(r.topLeft() * g_scale, r.size() * g_scale), c);
}

// A fake video frame: dusk gradient with a few shapes.
void Video(QPainter& p, QRectF r) {
    // A sun of radius 40 logical pixels, and a dark band over the lower 38% of the frame.
    QRectF d(r.topLeft() * g_scale, r.size() * g_scale);
    QLinearGradient lg(d.topLeft(), d.bottomLeft());
    lg.setColorAt(0, QColor("#2f4f6f"));
    lg.setColorAt(0.6, QColor("#c9835a"));
    lg.setColorAt(1, QColor("#3b2a22"));
    p.fillRect(d, lg);
    p.setBrush(QColor("#f2d39a"));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(d.left() + d.width() * 0.3, d.top() + d.height() * 0.55), 40 * g_scale,
                  40 * g_scale);
    p.setBrush(QColor("#1d1a1f"));
    p.drawRect(QRectF(d.left(), d.top() + d.height() * 0.62, d.width(), d.height() * 0.38));
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform needs no display; it has to be set before QGuiApplication is made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Needs the resource folder and the output path; an optional argv[3] gives the scale, and
    // argv[4] "idle" picks the idle mock-up.
    if (argc < 3)
        return 2;
    g_res = argv[1];
    if (argc > 3)
        g_scale = QString(argv[3]).toDouble();
    Load();
    const int W = 1100, H = 700;
    // 1100x700 logical pixels; at scale 2 the image is 2200x1400.
    QImage img(QSize(W, H) * g_scale, QImage::Format_ARGB32);
    img.fill(QColor("#101012"));
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const bool idle = argc > 4 && QString(argv[4]) == "idle";
    if (idle) {
        // idle mode: opaque main window with its caption, the open panel and the control bar
        Draw(p, "_skin.main.bg", QRectF(0, 0, W, H));
        Btn(p, "logo", 15, 12);
        Text(p, "Velmo影音", QRectF(47, 5, 100, 40), Qt::white, 12);
        const char* icaps[] = {"_skin.btn.close", "_skin.btn.maximize", "_skin.btn.minimize",
                               "_skin.btn.menu", "_skin.btn.more"};
        for (int i = 0; i < 5; ++i)
            Btn(p, icaps[i], W - 5 - 40 * (i + 1), 5, i == 0 ? 1 : 0);
        Text(p, "更多", QRectF(W - 5 - 200 + 16, 5, 24, 40), QColor("#c4c4ca"), 10);
        // The open panel sits at 40% and 45% of the inner area: fx 441, fy 315.5.
        qreal fx = 5 + (W - 10) * 0.40, fy = 5 + (H - 10) * 0.45;
        Btn(p, "_skin.btn.openfile", fx, fy);
        Text(p, "打开文件", QRectF(fx + 30, fy, 58, 30), Qt::white, 14, Qt::AlignCenter);
        Btn(p, "_skin.btn.addfolder", fx + 90, fy, 1);
        Text(p, "拖拽文件至此处进行播放", QRectF(fx - 100, fy + 70, 320, 24), Qt::white, 17, Qt::AlignCenter);
        qreal by = H - 5 - 65;
        Draw(p, "_skin.bot.bg", QRectF(5, by, W - 10, 65));
        // 43% of the inner width after the 5 px margin, so px is about 473.7.
        qreal px = 5 + (W - 10) * 0.43;
        Btn(p, "_skin.btn.play", px, by + 25);
        Btn(p, "_skin.btn.last", px - 45, by + 30, 3);
        Btn(p, "_skin.btn.quit", px - 90, by + 30, 3);
        Btn(p, "_skin.btn.next", px + 60, by + 30, 3);
        Btn(p, "_skin.btn.volume0", px + 110, by + 33);
        Draw(p, "_skin.slider.bkgnd", QRectF(px + 132, by + 35, 80, 10));
        Btn(p, "_skin.btn.slider", px + 132, by + 35);
        Btn(p, "_skin.btn.fullsc", W - 42, by + 32, 3);
        Btn(p, "_skin.btn.clearbs", W - 77, by + 32, 3);
        Btn(p, "_skin.btn.batch", W - 167, by + 32);
        Text(p, "批量处理", QRectF(W - 167 + 22, by + 32, 56, 16), Qt::white, 12);
        Btn(p, "_skin.btn.file", W - 257, by + 32);
        Text(p, "打开文件", QRectF(W - 257 + 22, by + 32, 56, 16), Qt::white, 12);
        Btn(p, "_skin.btn.listshow", W - 264, 0.4 * H);
        p.end();
        // Idle mode stops here; the media mock-up below is not drawn.
        img.save(argv[2]);
        return 0;
    }
    // media mode: video behind title bar and control bar, list panel open at the right
    Video(p, QRectF(0, 0, W, H));
    // title bar
    Draw(p, "_skin.bot.bg", QRectF(0, 0, W, 40));
    Btn(p, "logo", 10, 7);
    Text(p, "Velmo影音", QRectF(42, 0, 100, 40), Qt::white, 12);
    Text(p, "夏日傍晚的海边.mp4", QRectF(130, 0, 250, 40), Qt::white, 12);
    const char* caps[] = {"_skin.btn.close_play", "_skin.btn.maximize_play", "_skin.btn.minimize_play",
                          "_skin.btn.menu_play", "_skin.btn.more_play"};
    for (int i = 0; i < 5; ++i)
        Btn(p, caps[i], W - 40 * (i + 1), 0, i == 2 ? 1 : 0);
    Text(p, "更多", QRectF(W - 200 + 16, 0, 24, 40), Qt::white, 10);

    // list panel: from (right-240, 40) to (right, bottom-70)
    QRectF lp(W - 240, 40, 240, H - 110);
    // The panel is 240x590 at (860, 40), ending 70 px above the bottom for the control bar.
    Draw(p, "_skin.list.bg", lp);
    Btn(p, "_skin.btn.listhide", lp.left() - 24, 0.4 * H);
    Btn(p, "_skin.btn.addfile", lp.left() + 15, lp.top() + 14);
    Fill(p, QRectF(lp.left() + 29, lp.top() + 10, 180, 20), QColor(255, 255, 255, 18));
    Text(p, "播放列表", QRectF(lp.left() + 32, lp.top() + 10, 170, 20), QColor("#9a9aa0"), 14);
    Btn(p, "_skin.btn.search", lp.right() - 33, lp.top() + 14);
    Btn(p, "_skin.line_list", lp.left() + 15, lp.top() + 44);
    struct RowDef {
        int level;
        bool group, expanded, current, invalid, hover;
        const char* name;
    };
    // One row for each look a list row can take: an expanded group, the current file, a hovered
    // file, a collapsed group, an invalid file and a plain one.
    RowDef rows[] = {{1, true, true, false, false, false, "旅行视频"},
                     {2, false, false, true, false, false, "夏日傍晚的海边.mp4"},
                     {2, false, false, false, false, true, "山间小路.mkv"},
                     {1, true, false, false, false, false, "课程录像"},
                     {1, false, false, false, true, false, "损坏的文件.avi"},
                     {1, false, false, false, false, false, "晚会现场.mp3"}};
    qreal ry = lp.top() + 55;
    for (const RowDef& r : rows) {
        if (r.hover)
            Fill(p, QRectF(lp.left(), ry, 232, 31), QColor("#616161"));
        if (r.current)
            Btn(p, "_skin.btn.fileplay", lp.left() + 4 + 20 * (r.level - 1), ry + 10);
        // Each level indents 20 px: top-level rows start at left+20, files in a group at left+40.
        qreal x = lp.left() + 20 * r.level;
        if (r.group) {
            Btn(p, r.expanded ? "_skin.btn.fileexpand1" : "_skin.btn.fileexpand0", x, ry + 10);
            // Past the arrow, the text moves 16 px when expanded and 18 px when collapsed.
            x += 12 + (r.expanded ? 4 : 6);
        }
        if (r.invalid) {
            Text(p, "[失效]", QRectF(x, ry, 40, 31), QColor("#9a9aa0"), 13);
            // The invalid prefix pushes the name 38 px right.
            x += 38;
        }
        Text(p, r.name, QRectF(x, ry, 180, 31), r.current ? QColor("#008bec") : Qt::white, 13);
        if (r.hover)
            Btn(p, "_skin.btn.fileclose", lp.right() - 30, ry + 10, 1);
        // Rows are 31 px tall, starting 55 px below the panel top.
        ry += 31;
    }
    Draw(p, "_skin.scrollbar", QRectF(lp.right() - 8, lp.top() + 55, 8, 120), 1);

    // control bar (media mode, 70 px)
    qreal by = H - 70;
    Draw(p, "_skin.bot.bg", QRectF(0, by, W, 70));
    Btn(p, "_skin.btn.back", 20, by + 8);
    qreal sl = 30, sr = W - 30;
    Draw(p, "_skin.slider.bkgnd_play", QRectF(sl, by + 8, sr - sl, 8));
    // The progress runs 37% of the bar: pos is 30 + 1040 × 0.37 = 414.8.
    qreal pos = sl + (sr - sl) * 0.37;
    Draw(p, "_skin.slider.pos_play", QRectF(sl, by + 8, pos - sl, 8));
    Btn(p, "_skin.btn.slider_play", pos - 4, by + 8);
    Btn(p, "_skin.btn.front", W - 28, by + 8);
    Text(p, "00:13:05 / 00:35:20", QRectF(20, by + 26, 160, 30), Qt::white, 12);
    qreal px = W * 0.43;
    Btn(p, "_skin.btn.play", px, by + 25);
    Btn(p, "_skin.btn.last", px - 45, by + 30);
    Btn(p, "_skin.btn.quit", px - 90, by + 30);
    Btn(p, "_skin.btn.next", px + 30 + 30, by + 30);
    qreal vx = px + 60 + 20 + 30;
    Btn(p, "_skin.btn.volume1", vx, by + 33);
    Draw(p, "_skin.slider.bkgnd", QRectF(vx + 22, by + 35, 80, 10));
    // A volume of 60 out of 128 fills 80 × 60 / 128 = 37 px in integer arithmetic, and the thumb
    // sits 5 px back from that end.
    Draw(p, "_skin.slider.pos", QRectF(vx + 22, by + 35, 80 * 60 / 128, 10));
    Btn(p, "_skin.btn.slider", vx + 22 + 80 * 60 / 128 - 5, by + 35);
    Btn(p, "_skin.btn.fullsc", W - 37, by + 32);
    Btn(p, "_skin.btn.clearbs", W - 72, by + 32);
    Btn(p, "_skin.btn.batch", W - 162, by + 32);
    Text(p, "批量处理", QRectF(W - 162 + 22, by + 32, 56, 16), Qt::white, 12);
    Btn(p, "_skin.btn.file", W - 252, by + 32, 1);
    Text(p, "打开文件", QRectF(W - 252 + 22, by + 32, 56, 16), Qt::white, 12);

    // centre play button
    Btn(p, "_skin.dlg.btn_play", (W - 240) / 2 - 50, H / 2 - 50);

    // tip dialog (376 x 240 with 5 px margin) at the left
    QRectF dr(40, 120, 376, 240);
    Draw(p, "_skin.shadow", dr);
    // The content lies 5 px inside the shadow frame: 366x230 at (45, 125).
    QRectF in = dr.adjusted(5, 5, -5, -5);
    Fill(p, in, QColor("#F7F7F7"));
    Fill(p, QRectF(in.left(), in.top(), in.width(), 30), QColor("#FFFFFF"));
    {
        QSvgRenderer logo(g_res + "/icons/logo_24.svg");
        // Rendered from its SVG at 24x24 logical, scaled here by hand because it does not go
        // through Draw.
        logo.render(&p, QRectF(QPointF(in.left() + 8, in.top() + 3) * g_scale, QSizeF(24, 24) * g_scale));
    }
    Text(p, "提示", QRectF(in.left() + 38, in.top() + 5, 100, 20), QColor("#333333"), 14);
    Btn(p, "_skin.btn.DlgClose", in.right() - 30, in.top(), 1);
    Draw(p, "_skin.hLine", QRectF(in.left(), in.top() + 30, in.width(), 1));
    Text(p, "所选项中没有一个支持文件", QRectF(in.left(), in.top() + 80, in.width(), 30), QColor("#333333"),
         13, Qt::AlignCenter);
    Draw(p, "_skin.btn.strong", QRectF(in.left() + 70, in.bottom() - 40, 100, 30), 0);
    Text(p, "确定", QRectF(in.left() + 70, in.bottom() - 40, 100, 30), Qt::white, 14, Qt::AlignCenter);
    Draw(p, "_skin.btn.normal", QRectF(in.left() + 196, in.bottom() - 40, 100, 30), 1);
    Text(p, "取消", QRectF(in.left() + 196, in.bottom() - 40, 100, 30), QColor("#333333"), 14,
         Qt::AlignCenter);

    // a menu under the dialog
    QRectF mr(60, 400, 135, 4 * 30 + 2);
    Draw(p, "_skin.menu.bg", mr);
    const char* items[] = {"去除视频黑边", "不去除视频黑边", "检查更新", "关于我们"};
    for (int i = 0; i < 4; ++i) {
        QRectF ir(mr.left() + 1, mr.top() + 1 + 30 * i, mr.width() - 2, 30);
        // The second item is drawn in state 1, with white text and its check box in state 1.
        Draw(p, "_skin.menu_top", ir, i == 1 ? 1 : 0);
        if (i == 0 || i == 1)
            Btn(p, "_skin.menu_check", ir.left() + 4, ir.top() + 7, i == 1 ? 1 : 0);
        Text(p, items[i], ir.adjusted(28, 0, 0, 0), i == 1 ? Qt::white : QColor("#e6e6e6"), 14);
    }
    p.end();
    img.save(argv[2]);
    return 0;
}
