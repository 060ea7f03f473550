#include "settings/ini.h"

#include <vector>

namespace ini {
namespace {

struct Line {
    int begin = 0; // offset of the first byte
    int end = 0;   // offset past the last byte, before the line break
    int next = 0;  // offset of the next line
};

std::vector<Line> SplitLines(const QByteArray& text) {
    std::vector<Line> lines;
    int pos = 0;
    const int n = text.size();
    // A UTF-8 byte order mark does not belong to the first line.
    if (n >= 3 && text.startsWith("\xEF\xBB\xBF"))
        pos = 3;
    while (pos < n) {
        int nl = text.indexOf('\n', pos);
        Line l;
        l.begin = pos;
        if (nl < 0) {
            l.end = n;
            l.next = n;
        } else {
            l.end = nl;
            l.next = nl + 1;
        }
        if (l.end > l.begin && text[l.end - 1] == '\r')
            --l.end;
        lines.push_back(l);
        pos = l.next;
    }
    return lines;
}

enum class Kind { Blank, Section, Entry };

struct Parsed {
    Kind kind = Kind::Blank;
    QString name;  // section name or key, trimmed
    QString value; // trimmed value of an entry
};

Parsed Parse(const QByteArray& text, const Line& l) {
    Parsed p;
    const QString s = QString::fromUtf8(text.constData() + l.begin, l.end - l.begin).trimmed();
    if (s.isEmpty())
        return p;
    if (s.startsWith(QLatin1Char('['))) {
        int close = s.indexOf(QLatin1Char(']'), 1);
        p.kind = Kind::Section;
        p.name = (close < 0 ? s.mid(1) : s.mid(1, close - 1)).trimmed();
        return p;
    }
    p.kind = Kind::Entry;
    int eq = s.indexOf(QLatin1Char('='));
    if (eq < 0) {
        p.name = s;
    } else {
        p.name = s.left(eq).trimmed();
        p.value = s.mid(eq + 1).trimmed();
    }
    return p;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString Unquote(QString v) {
    if (v.size() >= 2) {
        QChar q = v.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q)
            v = v.mid(1, v.size() - 2);
    }
    return v;
}

bool HasLineBreak(const QString& s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

} // namespace

bool Lookup(const QByteArray& text, const QString& section, const QString& key, QString* value) {
    const QString sec = section.trimmed();
    const QString k = key.trimmed();
    bool inSection = false;
    for (const Line& l : SplitLines(text)) {
        Parsed p = Parse(text, l);
        if (p.kind == Kind::Section) {
            inSection = SameName(p.name, sec);
        } else if (p.kind == Kind::Entry && inSection && SameName(p.name, k)) {
            QString v = Unquote(p.value);
            if (v.size() > kMaxValueUnits)
                v.truncate(kMaxValueUnits);
            if (value)
                *value = v;
            return true;
        }
    }
    return false;
}

bool Update(const QByteArray& text, const QString& section, const QString& key, const QString& value,
            QByteArray* out) {
    const QString sec = section.trimmed();
    const QString k = key.trimmed();
    if (sec.isEmpty() || k.isEmpty() || HasLineBreak(sec) || HasLineBreak(k) || HasLineBreak(value) ||
        sec.contains(QLatin1Char(']')) || k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char('[')))
        return false;

    const std::vector<Line> lines = SplitLines(text);
    // New lines use the break the file already uses (CRLF for a new or single-line file).
    QByteArray eol = "\r\n";
    if (!lines.empty()) {
        const Line& f = lines.front();
        if (f.next > 0 && text[f.next - 1] == '\n' && f.end == f.next - 1)
            eol = "\n";
    }
    const QByteArray entry = k.toUtf8() + '=' + value.toUtf8();

    int firstSection = -1;  // index of the first matching section header
    int insertAfter = -1;   // last non-blank line of that section
    bool inSection = false; // inside any section of the name
    bool inFirst = false;   // inside the first section of the name
    for (int i = 0; i < int(lines.size()); ++i) {
        Parsed p = Parse(text, lines[i]);
        if (p.kind == Kind::Section) {
            inSection = SameName(p.name, sec);
            inFirst = inSection && firstSection < 0;
            if (inFirst) {
                firstSection = i;
                insertAfter = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (p.kind == Kind::Entry && SameName(p.name, k)) {
            QByteArray r = text.left(lines[i].begin);
            r += entry;
            r += text.mid(lines[i].end);
            *out = r;
            return true;
        }
        if (inFirst && p.kind != Kind::Blank)
            insertAfter = i;
    }

    if (firstSection >= 0) {
        const Line& l = lines[insertAfter];
        // Keep the line and its own break, then add the entry with a break of the file's kind.
        QByteArray r = text.left(l.next);
        if (l.next == 0 || text[l.next - 1] != '\n')
            r += eol; // last line without a line feed
        r += entry + eol;
        r += text.mid(l.next);
        *out = r;
        return true;
    }

    QByteArray r = text;
    if (!r.isEmpty() && !r.endsWith('\n'))
        r += eol;
    r += '[' + sec.toUtf8() + ']' + eol + entry + eol;
    *out = r;
    return true;
}

} // namespace ini
