#pragma once
// Private: layout position specs and the builder that turns layout nodes into elements.
#include "kit/element.h"

#include <QDomElement>
#include <QRect>

namespace kit {

// One coordinate of a "pos" attribute.
struct Coord {
    enum Kind { Abs, FromEnd, Percent, PrevNear, PrevFar, Size } kind = Abs;
    double v = 0;
    int off = 0;
};
// One dimension of a "size" attribute.
struct Dim {
    enum Kind { Unset, Fixed, Wrap, Full, Percent } kind = Unset;
    double v = 0;
};

struct PosSpec {
    int count = 0; // 0, 2 or 4 coordinates
    Coord c[4];
    Dim w, h;
    double offX = 0, offY = 0;
};

bool ParseCoord(const QString& text, Coord& out);
bool ParsePos(const QString& text, PosSpec& spec);
bool ParseSize(const QString& text, PosSpec& spec);
// Evaluates a coordinate along one axis. start/len: the parent's content span; prevNear/prevFar:
// the previous sibling's far (right/bottom) and near (left/top) edges.
int EvalCoord(const Coord& c, int start, int len, int prevFar, int prevNear);
// Evaluates one dimension of a "size" attribute: natural = the element's own size, full = the
// parent's content span.
int EvalDim(const Dim& d, int natural, int full);

class LayoutBuilder {
  public:
    static Element* Create(const QDomElement& e, QWidget* parent);
    static void Apply(Element* el, const QDomElement& e);
    static void BuildChildren(Element* parent, const QDomElement& e);
    static QRect Place(Element* child, const QRect& content, const QRect& prev);
};

QDomElement ParseLayoutXml(const QByteArray& xml, QString* error = nullptr);

} // namespace kit
