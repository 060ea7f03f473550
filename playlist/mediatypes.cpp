/*
 * Decides by file name alone whether the play list takes a file. A fixed table of extensions, each
 * flagged recognised or not, feeds a set built once from the recognised rows. IsSupportedMedia
 * checks an upper-cased extension against that set. RecognisedMediaExtensions lists the same
 * recognised names in table order, and PathFits checks only length and zero units, independent of
 * the table.
 */
#include "playlist/mediatypes.h"

#include <algorithm>
#include <set>

namespace {

// One table row; rows flagged false stay in the table but are never matched by IsSupportedMedia
// nor returned by RecognisedMediaExtensions.
struct MediaType {
    const char* name; // the extension in upper case
    bool recognised;
};

// 32 video container formats, then 20 audio formats.
constexpr MediaType kMediaTypeTable[] = {
    {"MP4", true},  {"AVI", true}, {"MKV", true},  {"WMV", true},  {"FLV", true},  {"F4V", true},
    {"SWF", false}, {"GIF", true}, {"OGV", true},  {"MOV", true},  {"M4V", true},  {"ASF", true},
    {"VOB", true},  {"MXF", true}, {"WEBM", true}, {"MPG", true},  {"WTV", true},  {"MPEG", true},
    {"TS", true},   {"MTS", true}, {"M2T", true},  {"M2TS", true}, {"3GP", true},  {"3GPP", true},
    {"PPT", false}, {"DV", true},  {"RMVB", true}, {"RM", true},   {"M2V", false}, {"QLV", false},
    {"QSV", true},  {"KUX", true}, {"MP3", true},  {"WAV", true},  {"OGG", true},  {"FLAC", true},
    {"MP2", true},  {"M4A", true}, {"M4R", true},  {"AC3", true},  {"AMR", true},  {"WMA", true},
    {"AIFF", true}, {"CAF", true}, {"AAC", true},  {"APE", true},  {"MMF", true},  {"WV", true},
    {"AU", true},   {"VOC", true}, {"AIFC", true}, {"MKA", true},
};
static_assert(sizeof(kMediaTypeTable) / sizeof(kMediaTypeTable[0]) == 52, "52 formats");

// Built on the first call from the rows flagged true, as a function-local static; SWF, PPT, M2V
// and QLV are left out.
const std::set<QString>& RecognisedSet() {
    static const std::set<QString> set = [] {
        std::set<QString> s;
        for (const MediaType& t : kMediaTypeTable)
            if (t.recognised)
                s.insert(QString::fromLatin1(t.name));
        return s;
    }();
    return set;
}

} // namespace

bool PathFits(const QString& path) {
    // A path of exactly 259 units fits and one of 260 does not; a zero unit anywhere is refused,
    // since the history's text fields end at a zero.
    return path.size() <= kMaxPathUnits && !path.contains(QChar(0));
}

QString FileExtension(const QString& path) {
    // The search runs over the whole path, so "/dir.v2/file" gives "v2/file", which is longer than
    // four units and fails IsSupportedMedia.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1);
}

bool IsSupportedMedia(const QString& path) {
    QString ext = FileExtension(path);
    if (ext.isEmpty() || ext.size() > 4)
        return false; // every known name has 2 to 4 letters
    // Only the letters a to z change case.
    for (QChar& c : ext)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    // For example "clip.mkv" gives "MKV", which is in the set; "a.tar.gz" gives "GZ", which is not
    // in the table, so the result is false.
    return RecognisedSet().count(ext) != 0;
}

QStringList RecognisedMediaExtensions() {
    QStringList out;
    for (const MediaType& t : kMediaTypeTable)
        if (t.recognised)
            out << QString::fromLatin1(t.name);
    return out;
}
