// Positions: the "pos" / "size" expression language, and where it places an element in its parent.
#include "kit/layout_p.h"

namespace kit {

// Empty or blank text fails, while a lone "[", "]" or "@" parses as 0. The prefixes are tested
// first, then "%", then a leading "-", so "-50%" is a negative percentage, not a distance from the
// end.
bool ParseCoord(const QString& text, Coord& out) {
    QString t = text.trimmed();
    out = Coord();
    bool ok = true;
    if (t.isEmpty())
        return false;
    if (t[0] == '[' || t[0] == ']' || t[0] == '@') {
        out.kind = t[0] == '[' ? Coord::PrevNear : t[0] == ']' ? Coord::PrevFar : Coord::Size;
        const QString rest = t.mid(1);
        out.v = rest.isEmpty() ? 0 : rest.toDouble(&ok);
        return ok;
    }
    // "50%-10" gives Percent with v 50 and off -10. Text after the "%" must be an integer, and
    // "50%" alone leaves off as Coord() set it.
    const int pc = t.indexOf('%');
    if (pc >= 0) {
        out.kind = Coord::Percent;
        out.v = t.left(pc).toDouble(&ok);
        const QString rest = t.mid(pc + 1).trimmed();
        if (ok && !rest.isEmpty())
            out.off = rest.toInt(&ok);
        return ok;
    }
    // "-10" means 10 back from the far edge. A lone "-" fails because the empty rest does not
    // parse.
    if (t[0] == '-') {
        out.kind = Coord::FromEnd;
        out.v = t.mid(1).toDouble(&ok);
        return ok;
    }
    // A plain number keeps the kind that Coord() set.
    out.v = t.toDouble(&ok);
    return ok;
}

// Two parts give a point and four give two corners. spec.count is written only on success, but
// earlier coordinates may already be overwritten when a later one fails.
bool ParsePos(const QString& text, PosSpec& spec) {
    const QStringList parts = text.split(',');
    if (parts.size() != 2 && parts.size() != 4)
        return false;
    for (int i = 0; i < parts.size(); ++i)
        if (!ParseCoord(parts[i], spec.c[i]))
            return false;
    spec.count = parts.size();
    return true;
}

static bool ParseDim(const QString& text, Dim& d) {
    const QString t = text.trimmed();
    bool ok = true;
    // These words and numbers are matched before the numeric case, so "-1" and "-2" never become
    // fixed sizes.
    if (t == "-1" || t == "wrap") {
        d.kind = Dim::Wrap;
    } else if (t == "full" || t == "-2") {
        d.kind = Dim::Full;
    } else if (t.endsWith('%')) {
        d.kind = Dim::Percent;
        d.v = t.left(t.size() - 1).toDouble(&ok);
    } else {
        d.kind = Dim::Fixed;
        d.v = t.toDouble(&ok);
    }
    return ok;
}

bool ParseSize(const QString& text, PosSpec& spec) {
    const QStringList parts = text.split(',');
    if (parts.size() != 2)
        return false;
    return ParseDim(parts[0], spec.w) && ParseDim(parts[1], spec.h);
}

// With start 0 and len 200, "-10" gives 190 and "50%-10" gives 90; percentages truncate through
// int(). PrevNear adds to prevFar and PrevFar adds to prevNear. With Place's arguments, "[5"
// therefore lands 5 past the previous sibling's right or bottom edge, and "]5" lands 5 past its
// left or top edge.
int EvalCoord(const Coord& c, int start, int len, int prevFar, int prevNear) {
    switch (c.kind) {
    case Coord::Abs:
        return start + int(c.v);
    case Coord::FromEnd:
        return start + len - int(c.v);
    case Coord::Percent:
        return start + int(len * c.v / 100.0) + c.off;
    case Coord::PrevNear:
        return prevFar + int(c.v);
    case Coord::PrevFar:
        return prevNear + int(c.v);
    case Coord::Size:
        return start + int(c.v);
    }
    return start;
}

int EvalDim(const Dim& d, int natural, int full) {
    switch (d.kind) {
    case Dim::Fixed:
        return int(d.v);
    case Dim::Full:
        return full;
    case Dim::Percent:
        return int(full * d.v / 100.0);
    case Dim::Wrap:
    case Dim::Unset:
        return natural;
    }
    return natural;
}

QRect LayoutBuilder::Place(Element* child, const QRect& R, const QRect& prev) {
    const PosSpec* s = child->pos_.get();
    PosSpec none;
    if (!s)
        s = &none;
    const QSize nat = child->NaturalSize();
    // Without a previous sibling, all four previous edges fall back to the parent's left and top,
    // so "[" and "]" then count from the parent's start.
    const int prevRight = prev.isNull() ? R.left() : prev.x() + prev.width();
    const int prevBottom = prev.isNull() ? R.top() : prev.y() + prev.height();
    const int prevLeft = prev.isNull() ? R.left() : prev.x();
    const int prevTop = prev.isNull() ? R.top() : prev.y();
    if (s->count == 4) {
        const int x1 = EvalCoord(s->c[0], R.left(), R.width(), prevRight, prevLeft);
        const int y1 = EvalCoord(s->c[1], R.top(), R.height(), prevBottom, prevTop);
        // An "@" third or fourth coordinate is a width or height measured from x1 or y1. For
        // example, "10,10,@80,@20" in R at (0,0) gives QRect(10,10,80,20). Reversed corners clamp
        // to zero size.
        const int x2 = s->c[2].kind == Coord::Size
                           ? x1 + int(s->c[2].v)
                           : EvalCoord(s->c[2], R.left(), R.width(), prevRight, prevLeft);
        const int y2 = s->c[3].kind == Coord::Size
                           ? y1 + int(s->c[3].v)
                           : EvalCoord(s->c[3], R.top(), R.height(), prevBottom, prevTop);
        return QRect(x1, y1, qMax(0, x2 - x1), qMax(0, y2 - y1));
    }
    if (s->count == 2) {
        const int w = EvalDim(s->w, nat.width(), R.width());
        const int h = EvalDim(s->h, nat.height(), R.height());
        int x = EvalCoord(s->c[0], R.left(), R.width(), prevRight, prevLeft);
        int y = EvalCoord(s->c[1], R.top(), R.height(), prevBottom, prevTop);
        // offX and offY shift the element by a fraction of its own size. An offX of -0.5 with w 40
        // moves x left by 20, which centres the element on its x coordinate.
        x += int(s->offX * w);
        y += int(s->offY * h);
        return QRect(x, y, qMax(0, w), qMax(0, h));
    }
    // No position: fill the parent, or take the given size at the top-left.
    if (s->w.kind == Dim::Unset && s->h.kind == Dim::Unset)
        return R;
    return QRect(R.topLeft(),
                 QSize(EvalDim(s->w, nat.width(), R.width()), EvalDim(s->h, nat.height(), R.height())));
}

} // namespace kit
