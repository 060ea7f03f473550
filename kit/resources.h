#pragma once
// The program's resources and the look tables.
//
// Resource names map to files compiled into the program (see kit/README.md):
//   "LAYOUT:XML_BOT"   -> res/layout/XML_BOT.xml        "SMENU:menu_tray" -> res/menu/menu_tray.xml
//   "values:string"    -> res/values/string.xml         "values:color"    -> res/values/color.xml
//   "values:skin"      -> res/values/skin.xml           "UIDEF:XML_INIT"  -> res/uidef/init.xml
//   "ICON_LOGO:24"     -> the logo icon at 24 px        "ICON:142" / "ICON:144" -> overlay icons
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;

namespace kit {

// Initialises the kit once per process (after QApplication exists): registers the compiled
// resources, maps the fonts "宋体" and "微软雅黑" to the installed CJK font and loads
// "UIDEF:XML_INIT" (strings, colours, skins, styles, default font). Safe to call again.
void Init();

// Qt resource path (":/res/...") of a resource name; empty when the name has no mapping.
QString ResourcePath(const QString& resName);
QByteArray LoadResource(const QString& resName);  // empty when missing
bool HasResource(const QString& resName);
QStringList LayoutNames();  // every "LAYOUT:..." the program carries

// Named values. "@string/title" / "@color/red" references in layouts resolve through these.
QString String(const QString& name);           // empty when unknown
QColor Color(const QString& name);             // invalid when unknown
QString ResolveText(const QString& value);     // "@string/x" -> value, else the text itself
QColor ParseColor(const QString& value);       // "#rgb", "#rrggbb", "#rrggbbaa", "@color/x", "rgba(r,g,b,a)"

// Named-ID table: every element name of the layouts, sorted, numbered from 65536 (the first
// entry is "_name_start"); "btn_dir_ok" = 1 and "btn_dir_cancel" = 2 act as a dialog's OK and
// Cancel. 0 for unknown names.
int NamedId(const QString& name);

// Default font of the UI definition, and font attributes like "face:微软雅黑,size:14,bold:1".
QFont DefaultFont();
QFont ParseFont(const QString& value, const QFont& base);

// Style classes of the UI definition ("normalbtn", "cls_btn_weblink"): attribute -> value.
QMap<QString, QString> StyleClass(const QString& name);

// ---- skins ("values:skin") ----
enum class SkinKind { None, Image, ImageList, ImageFrame };
struct SkinInfo {
    SkinKind kind = SkinKind::None;
    QString src;       // relative to res/
    int states = 1;    // image lists: number of states in the horizontal strip
    QMargins margin;   // image frames: nine-patch margins at 1x
    bool vertical = false;
};
SkinInfo Skin(const QString& name);  // kind None when the table does not know the name
bool HasSkin(const QString& name);   // known and its picture exists
QStringList SkinNames();
// Skin names used by every layout and menu resource that are missing from the table or whose
// picture is missing.
QStringList MissingSkins();
QStringList UsedSkinNames();  // every skin name the layouts and menus use

// Natural size of one state at 1x (SVG default size / states); invalid size when unknown.
QSize SkinSize(const QString& name);
// Draws state `state` (0 normal, 1 hover, 2 pushed, 3 disabled; clamped to the skin's states)
// of a skin into `rect` at the painter's device pixel ratio. An unknown skin draws a visible
// placeholder (hatched magenta frame) so missing pictures are easy to spot.
void DrawSkin(QPainter& p, const QRect& rect, const QString& name, int state = 0);
// Renders a skin state to a pixmap of `size` (logical) at device pixel ratio `dpr`.
QPixmap RenderSkin(const QString& name, const QSize& size, qreal dpr, int state = 0);

// Icons: "ICON_LOGO" (all sizes), "ICON_LOGO:16/24/30/32", "ICON:142" (playing overlay),
// "ICON:144" (paused overlay).
QIcon Icon(const QString& name);
QPixmap IconPixmap(const QString& name, int size, qreal dpr);

} // namespace kit
