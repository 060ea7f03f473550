/*
 * Maps resource names to files under ":/res/" and keeps the look tables (strings, colours, skins,
 * style classes, default font, named ids) in one process-wide Tables value. Each public lookup
 * first makes sure Init has run, so the tables fill on first use. Init registers the compiled
 * resources and then reads "UIDEF:XML_INIT", which names the string, colour and skin files to
 * load. XML is parsed once per distinct content and kept, and SVG renderers are cached per source
 * file, so repeated layout loads and paints reuse them. Skins and icons are drawn from those SVGs,
 * with a hatched placeholder when a picture cannot be found.
 */
#include "kit/resources.h"

#include "kit/uithread.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QtGlobal>
#include <QtWidgets/qdrawutil.h>
#include <map>
#include <memory>

void velmo_res_init(); // res/ (generated resource library)

namespace kit {
namespace {

struct Tables {
    bool loaded = false;
    QHash<QString, QString> strings;
    QHash<QString, QColor> colors;
    QHash<QString, SkinInfo> skins;
    // QHash keeps no order, so skinOrder records the order in which skin names were first read.
    QStringList skinOrder;
    QHash<QString, QMap<QString, QString>> styles;
    QFont font;
    QHash<QString, int> namedIds;
    // Keyed by skin source. A null entry marks a file that failed to load, so it is not parsed
    // again on every paint.
    std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;
};

Tables& T() {
    static Tables t;
    return t;
}

// Parsed documents stay alive for the process: elements do not keep their document.
QDomElement ParseXml(const QByteArray& bytes) {
    // Keyed by the whole byte content; the QDomDocument stored here keeps returned elements valid.
    // Unparsable or empty input returns a null element and is not cached. The callers' loops over
    // its children then do nothing.
    static QHash<QByteArray, QDomDocument> docs;
    auto it = docs.find(bytes);
    if (it != docs.end())
        return it->documentElement();
    QDomDocument doc;
    if (!doc.setContent(bytes))
        return QDomElement();
    docs.insert(bytes, doc);
    return doc.documentElement();
}

void LoadStrings(const QByteArray& xml) {
    // A "value" attribute wins over the element text, and a repeated name keeps the last entry.
    for (QDomElement e = ParseXml(xml).firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        T().strings.insert(e.attribute("name"), e.hasAttribute("value") ? e.attribute("value") : e.text());
}

void LoadColors(const QByteArray& xml) {
    // A "@color/x" value resolves only against colours read earlier, so a reference to a later
    // entry gives an invalid colour.
    for (QDomElement e = ParseXml(xml).firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        T().colors.insert(e.attribute("name"),
                          ParseColor(e.hasAttribute("value") ? e.attribute("value") : e.text().trimmed()));
}

QMargins ParseMargins(const QString& s) {
    // One value sets all sides, and two mean horizontal then vertical ("4,2" gives left and right
    // 4, top and bottom 2). Four values are left, top, right, bottom. Three values or none give
    // zero margins, and non-numbers count as 0.
    const QStringList p = s.split(',', Qt::SkipEmptyParts);
    if (p.size() == 1)
        return QMargins(p[0].toInt(), p[0].toInt(), p[0].toInt(), p[0].toInt());
    if (p.size() == 2)
        return QMargins(p[0].toInt(), p[1].toInt(), p[0].toInt(), p[1].toInt());
    if (p.size() >= 4)
        return QMargins(p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt());
    return QMargins();
}

void LoadSkins(const QByteArray& xml) {
    for (QDomElement e = ParseXml(xml).firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        SkinInfo s;
        const QString tag = e.tagName().toLower();
        s.src = e.attribute("src");
        if (tag == "imglist") {
            s.kind = SkinKind::ImageList;
            // Fewer than one state is raised to one, so the state clamp in DrawSkin and RenderSkin
            // always has a valid range.
            s.states = qMax(1, e.attribute("states", "1").toInt());
            s.vertical = e.attribute("vertical", "0") == "1";
        } else if (tag == "imgframe") {
            s.kind = SkinKind::ImageFrame;
            s.margin = ParseMargins(e.attribute("margin"));
            s.states = qMax(1, e.attribute("states", "1").toInt());
        } else {
            s.kind = SkinKind::Image;
        }
        const QString name = e.attribute("name");
        // Unnamed entries are dropped. A redefined name keeps its first place in skinOrder but
        // takes the later definition.
        if (name.isEmpty())
            continue;
        if (!T().skins.contains(name))
            T().skinOrder << name;
        T().skins.insert(name, s);
    }
}

void LoadUiDef() {
    Tables& t = T();
    // The default font is set first so it stays when the definition has no font element.
    t.font = QFont("宋体");
    t.font.setPixelSize(15);
    const QDomElement root = ParseXml(LoadResource("UIDEF:XML_INIT"));
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName().toLower();
        if (tag == "font") {
            t.font = QFont(e.attribute("face", "宋体"));
            t.font.setPixelSize(e.attribute("size", "15").toInt());
        } else if (tag == "string") {
            LoadStrings(LoadResource(e.attribute("src", "values:string")));
        } else if (tag == "color") {
            LoadColors(LoadResource(e.attribute("src", "values:color")));
        } else if (tag == "skin") {
            LoadSkins(LoadResource(e.attribute("src", "values:skin")));
        } else if (tag == "style") {
            // Each child of a style element becomes a class keyed by its name attribute, holding
            // every other attribute. A later class with the same name replaces the earlier one.
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                QMap<QString, QString> attrs;
                const QDomNamedNodeMap m = c.attributes();
                for (int i = 0; i < m.count(); ++i) {
                    const QDomAttr a = m.item(i).toAttr();
                    if (a.name() != "name")
                        attrs.insert(a.name(), a.value());
                }
                t.styles.insert(c.attribute("name"), attrs);
            }
        }
    }
    // Without a UI definition still pick up the tables directly.
    if (root.isNull()) {
        LoadStrings(LoadResource("values:string"));
        LoadColors(LoadResource("values:color"));
        LoadSkins(LoadResource("values:skin"));
    }
}

void EnsureLoaded() {
    if (!T().loaded)
        Init();
}

// Returned pointers are owned by the table and live for the process.
QSvgRenderer* Renderer(const QString& src) {
    Tables& t = T();
    auto it = t.renderers.find(src);
    if (it != t.renderers.end())
        return it->second.get();
    auto r = std::make_unique<QSvgRenderer>(QString(":/res/") + src);
    QSvgRenderer* raw = r->isValid() ? r.get() : nullptr;
    t.renderers[src] = raw ? std::move(r) : nullptr;
    return raw;
}

void DrawPlaceholder(QPainter& p, const QRect& rect) {
    if (rect.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect, QColor(255, 0, 255, 70));
    p.setPen(QPen(QColor(255, 0, 255, 200), 1));
    p.setClipRect(rect);
    // Diagonal lines every 6 px start a full rect height to the left so the hatching also covers
    // the left corner. The clip keeps the lines inside and is lifted before the frame is drawn.
    for (int x = rect.left() - rect.height(); x < rect.right(); x += 6)
        p.drawLine(x, rect.bottom(), x + rect.height(), rect.top());
    p.setClipping(false);
    // Shrinking by one pixel keeps the 1 px frame inside the rect.
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    p.restore();
}

void CollectSkinNames(const QDomElement& e, QSet<QString>& out) {
    static const QStringList skinAttrs = {"skin",    "thumbSkin", "posSkin",  "sbSkin", "itemSkin",
                                          "sepSkin", "checkSkin", "iconSkin", "bkSkin"};
    for (const QString& a : skinAttrs) {
        const QString v = e.attribute(a);
        if (!v.isEmpty())
            out.insert(v);
    }
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        CollectSkinNames(c, out);
}

QStringList ResourceFiles(const QString& dir) {
    QStringList out;
    QDir d(QString(":/res/") + dir);
    for (const QString& f : d.entryList(QDir::Files, QDir::Name))
        out << f;
    return out;
}

void CollectNames(const QDomElement& e, QSet<QString>& out) {
    // Names on layout elements themselves are skipped, so only their contents get ids.
    if (e.hasAttribute("name") && e.tagName() != "layout")
        out.insert(e.attribute("name"));
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        CollectNames(c, out);
}

} // namespace

void Init() {
    AttachUiThread(); // once per application: the hand-over sees its event loop end
    Tables& t = T();
    if (t.loaded)
        return;
    velmo_res_init();
    // loaded is set before LoadUiDef because LoadUiDef calls LoadResource, which would otherwise
    // call Init again and recurse.
    t.loaded = true;
    // The layouts ask for the classic Chinese UI fonts; use the installed CJK font for both.
    const QStringList cjk = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Sans SC",
                             "Droid Sans Fallback"};
    for (const char* face : {"宋体", "微软雅黑", "SimSun", "Microsoft YaHei"})
        QFont::insertSubstitutions(QString::fromUtf8(face), cjk);
    LoadUiDef();
}

QString ResourcePath(const QString& resName) {
    const int colon = resName.indexOf(':');
    // A path already in Qt resource form passes through unchanged. A name without a colon, such as
    // a bare "menu_top", has no mapping and gives an empty path.
    if (resName.startsWith(":/"))
        return resName;
    if (colon < 0)
        return QString();
    // The type is case-insensitive while the name keeps its case, so "smenu:menu_tray" gives
    // ":/res/menu/menu_tray.xml". UIDEF names are lowercased, and XML_INIT maps to "init.xml".
    const QString type = resName.left(colon).toUpper();
    const QString name = resName.mid(colon + 1);
    if (type == "LAYOUT")
        return ":/res/layout/" + name + ".xml";
    if (type == "SMENU")
        return ":/res/menu/" + name + ".xml";
    if (type == "VALUES")
        return ":/res/values/" + name + ".xml";
    if (type == "UIDEF") {
        const QString n = name.toUpper() == "XML_INIT" ? QString("init") : name.toLower();
        return ":/res/uidef/" + n + ".xml";
    }
    return QString();
}

QByteArray LoadResource(const QString& resName) {
    if (!T().loaded)
        Init();
    QFile f(ResourcePath(resName));
    // An unmapped name gives an empty file name, which is caught here before opening.
    if (f.fileName().isEmpty() || !f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool HasResource(const QString& resName) {
    if (!T().loaded)
        Init();
    const QString p = ResourcePath(resName);
    return !p.isEmpty() && QFile::exists(p);
}

QStringList LayoutNames() {
    EnsureLoaded();
    QStringList out;
    // Only files ending in ".xml" count, so "XML_BOT.xml" becomes "LAYOUT:XML_BOT".
    for (const QString& f : ResourceFiles("layout"))
        if (f.endsWith(".xml"))
            out << "LAYOUT:" + f.left(f.size() - 4);
    return out;
}

QString String(const QString& name) {
    EnsureLoaded();
    return T().strings.value(name);
}

QColor Color(const QString& name) {
    EnsureLoaded();
    return T().colors.value(name);
}

QString ResolveText(const QString& value) {
    // Unknown names resolve to an empty string, not to the reference text.
    if (value.startsWith("@string/"))
        return String(value.mid(8));
    return value;
}

QColor ParseColor(const QString& v) {
    const QString s = v.trimmed();
    if (s.startsWith("@color/"))
        return Color(s.mid(7));
    if (s.startsWith('#')) {
        const QString hex = s.mid(1);
        bool ok = false;
        const uint n = hex.toUInt(&ok, 16);
        if (!ok)
            return QColor();
        // Each hex digit of "#rgb" is multiplied by 17 to fill a byte, so "#f80" gives 255, 136,
        // 0.
        if (hex.size() == 3)
            return QColor(((n >> 8) & 15) * 17, ((n >> 4) & 15) * 17, (n & 15) * 17);
        if (hex.size() == 6)
            return QColor((n >> 16) & 255, (n >> 8) & 255, n & 255);
        // Alpha comes last here, so "#ff000080" is half-transparent red and is not read in Qt's
        // "#aarrggbb" order. Other lengths give an invalid colour.
        if (hex.size() == 8) // #rrggbbaa
            return QColor((n >> 24) & 255, (n >> 16) & 255, (n >> 8) & 255, n & 255);
        return QColor();
    }
    static const QRegularExpression rgba(R"(rgba?\((\d+),(\d+),(\d+)(?:,(\d+))?\))");
    // Spaces are removed first, so "rgba(1, 2, 3, 4)" matches. Alpha is optional and defaults to
    // 255, so "rgb(...)" matches too.
    const auto m = rgba.match(QString(s).remove(' '));
    if (m.hasMatch())
        return QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                      m.captured(4).isEmpty() ? 255 : m.captured(4).toInt());
    // Anything else, such as a colour name, goes to QColor's own parser.
    return QColor(s);
}

QFont DefaultFont() {
    EnsureLoaded();
    return T().font;
}

QFont ParseFont(const QString& value, const QFont& base) {
    QFont f = base;
    for (const QString& part : value.split(',', Qt::SkipEmptyParts)) {
        const int c = part.indexOf(':');
        // A part without a colon is taken as a size, so "14,bold:1" sets 14 px bold. Keys other
        // than those below are ignored.
        const QString k = c < 0 ? QString("size") : part.left(c).trimmed().toLower();
        const QString v = c < 0 ? part.trimmed() : part.mid(c + 1).trimmed();
        if (k == "face")
            f.setFamily(v);
        else if (k == "size" || k == "adding")
            f.setPixelSize(qMax(1, v.toInt()));
        else if (k == "bold")
            f.setBold(v == "1");
        else if (k == "italic")
            f.setItalic(v == "1");
        else if (k == "underline")
            f.setUnderline(v == "1");
    }
    return f;
}

QMap<QString, QString> StyleClass(const QString& name) {
    EnsureLoaded();
    return T().styles.value(name);
}

int NamedId(const QString& name) {
    EnsureLoaded();
    Tables& t = T();
    // Built once. Even with no layouts the table holds the three fixed entries, so the build never
    // repeats.
    if (t.namedIds.isEmpty()) {
        QSet<QString> names;
        for (const QString& l : LayoutNames())
            CollectNames(ParseXml(LoadResource(l)), names);
        QStringList sorted(names.begin(), names.end());
        // The two dialog names are taken out of the numbering and get fixed ids 1 and 2
        // afterwards.
        sorted.removeAll("btn_dir_ok");
        sorted.removeAll("btn_dir_cancel");
        sorted << "_name_start";
        // Sorting QStrings orders them by UTF-16 code units, and ids then count up from 65536 in
        // that order. Every id therefore depends on the full set of names across all layouts and
        // shifts when a name is added or removed.
        std::sort(sorted.begin(), sorted.end());
        int id = 65536;
        for (const QString& n : sorted)
            t.namedIds.insert(n, id++);
        t.namedIds.insert("btn_dir_ok", 1);
        t.namedIds.insert("btn_dir_cancel", 2);
    }
    return t.namedIds.value(name, 0);
}

SkinInfo Skin(const QString& name) {
    EnsureLoaded();
    return T().skins.value(name);
}

bool HasSkin(const QString& name) {
    const SkinInfo s = Skin(name);
    // A known skin whose SVG file is absent counts as missing.
    return s.kind != SkinKind::None && QFile::exists(":/res/" + s.src);
}

QStringList SkinNames() {
    EnsureLoaded();
    return T().skinOrder;
}

QStringList UsedSkinNames() {
    EnsureLoaded();
    QSet<QString> names;
    for (const QString& l : LayoutNames())
        CollectSkinNames(ParseXml(LoadResource(l)), names);
    for (const QString& f : ResourceFiles("menu"))
        if (f.endsWith(".xml"))
            CollectSkinNames(ParseXml(LoadResource("SMENU:" + f.left(f.size() - 4))), names);
    QStringList out(names.begin(), names.end());
    std::sort(out.begin(), out.end());
    return out;
}

QStringList MissingSkins() {
    QStringList out;
    for (const QString& n : UsedSkinNames())
        if (!HasSkin(n))
            out << n;
    return out;
}

QSize SkinSize(const QString& name) {
    const SkinInfo s = Skin(name);
    if (s.kind == SkinKind::None)
        return QSize();
    QSvgRenderer* r = Renderer(s.src);
    if (!r)
        return QSize();
    QSize sz = r->defaultSize();
    // Integer division splits the strip along its direction, so a 90×20 horizontal list of 3
    // states gives 30×20.
    if (s.states > 1) {
        if (s.vertical)
            sz.setHeight(sz.height() / s.states);
        else
            sz.setWidth(sz.width() / s.states);
    }
    return sz;
}

void DrawSkin(QPainter& p, const QRect& rect, const QString& name, int state) {
    if (rect.isEmpty())
        return;
    const SkinInfo s = Skin(name);
    QSvgRenderer* r = s.kind == SkinKind::None ? nullptr : Renderer(s.src);
    if (!r) {
        DrawPlaceholder(p, rect);
        return;
    }
    // The state is clamped, so asking a single-state skin for hover or pushed draws state 0.
    state = qBound(0, state, s.states - 1);
    if (s.kind == SkinKind::ImageFrame && !s.margin.isNull()) {
        // Nine-patch: render the picture at its own size (times the device pixel ratio) and
        // stretch the middle parts; the corners keep their size.
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const QSize full = r->defaultSize();
        QSize one = full;
        // The frame strip is always split across its width, since vertical is set only for image
        // lists.
        if (s.states > 1)
            one.setWidth(full.width() / s.states);
        // The single state is rendered to a pixmap first. qDrawBorderPixmap then copies the
        // corners unscaled and stretches the edges and centre to fill rect.
        QPixmap pm = RenderSkin(name, one, dpr, state);
        qDrawBorderPixmap(&p, rect, s.margin, pm);
        return;
    }
    p.save();
    // IntersectClip keeps any clip the caller already set.
    p.setClipRect(rect, Qt::IntersectClip);
    QRectF strip(rect);
    // The whole strip is scaled so one cell matches rect, then shifted so the wanted cell lies on
    // rect, and the clip hides the other cells. With 3 horizontal states, a rect 30 wide at x 100
    // and state 2, the strip is 90 wide and starts at 40.
    if (s.states > 1) {
        if (s.vertical) {
            strip.setHeight(rect.height() * s.states);
            strip.moveTop(rect.top() - state * rect.height());
        } else {
            strip.setWidth(rect.width() * s.states);
            strip.moveLeft(rect.left() - state * rect.width());
        }
    }
    r->render(&p, strip);
    p.restore();
}

QPixmap RenderSkin(const QString& name, const QSize& size, qreal dpr, int state) {
    // The pixmap has size times dpr device pixels and is cleared first. An empty size therefore
    // returns it transparent, and an unknown skin leaves only the placeholder.
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    if (size.isEmpty())
        return pm;
    const SkinInfo s = Skin(name);
    QSvgRenderer* r = s.kind == SkinKind::None ? nullptr : Renderer(s.src);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect rect(QPoint(0, 0), size);
    if (!r) {
        DrawPlaceholder(p, rect);
        return pm;
    }
    state = qBound(0, state, s.states - 1);
    QRectF strip(rect);
    if (s.states > 1) {
        if (s.vertical) {
            strip.setHeight(rect.height() * s.states);
            // Same strip arithmetic as DrawSkin, but with the origin at 0,0; the pixmap bounds cut
            // off the other cells, so no clip is needed.
            strip.moveTop(-state * rect.height());
        } else {
            strip.setWidth(rect.width() * s.states);
            strip.moveLeft(-state * rect.width());
        }
    }
    r->render(&p, strip);
    return pm;
}

namespace {
QString IconFile(const QString& name, int size) {
    // Matching is by prefix, so the ":size" suffix that Icon appends does not prevent a match.
    // Unknown names give an empty path.
    QString base;
    if (name.startsWith("ICON_LOGO"))
        base = "logo";
    else if (name.startsWith("ICON:142"))
        base = "overlay_playing";
    else if (name.startsWith("ICON:144"))
        base = "overlay_paused";
    if (base.isEmpty())
        return QString();
    const QString sized = QString(":/res/icons/%1_%2.svg").arg(base).arg(size);
    // A sized SVG is preferred, then a sized PNG, then the unsized SVG. Size 0 goes straight to
    // the unsized SVG.
    if (size > 0 && QFile::exists(sized))
        return sized;
    const QString png = QString(":/res/icons/%1_%2.png").arg(base).arg(size);
    if (size > 0 && QFile::exists(png))
        return png;
    return QString(":/res/icons/%1.svg").arg(base);
}
} // namespace

QPixmap IconPixmap(const QString& name, int size, qreal dpr) {
    EnsureLoaded();
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    const QString file = IconFile(name, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (file.endsWith(".png")) {
        p.drawPixmap(QRect(0, 0, size, size), QPixmap(file));
        return pm;
    }
    QSvgRenderer r(file);
    // An unknown name or an invalid SVG leaves a hatched placeholder filling the square.
    if (file.isEmpty() || !r.isValid()) {
        DrawPlaceholder(p, QRect(0, 0, size, size));
        return pm;
    }
    r.render(&p, QRectF(0, 0, size, size));
    return pm;
}

QIcon Icon(const QString& name) {
    const int colon = name.lastIndexOf(':');
    bool ok = false;
    // A trailing ":N" selects a single size. "ICON_LOGO:24" gives base "ICON_LOGO" with only the
    // 24 px entries, while "ICON_LOGO" gives all six sizes.
    const int only = colon > 0 ? name.mid(colon + 1).toInt(&ok) : 0;
    // For "ICON:142" the number is part of the name, so it is not read as a size and all sizes are
    // built.
    if (name.startsWith("ICON:"))
        ok = false;
    const QString base = ok ? name.left(colon) : name;
    QIcon icon;
    for (int s : {16, 24, 30, 32, 48, 64}) {
        // A requested size outside the list, such as ":20", adds nothing and yields an empty icon.
        if (ok && s != only)
            continue;
        // Each size is added at 1x and 2x, so the icon carries pixmaps for both pixel ratios.
        icon.addPixmap(IconPixmap(base + ":" + QString::number(s), s, 1.0));
        icon.addPixmap(IconPixmap(base + ":" + QString::number(s), s, 2.0));
    }
    return icon;
}

} // namespace kit
