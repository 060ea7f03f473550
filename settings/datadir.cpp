#include "settings/datadir.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "settings/ini.h"
#include "settings/privatefiles.h"

namespace {

QString ConfigPath() {
    const QString dir = DataDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("config.ini");
}

// Longest "config.ini" read: a few lines are expected; a larger file is left alone.
constexpr qint64 kMaxConfigBytes = 1 << 20;

privatefiles::ReadResult ReadConfig(QByteArray* bytes) {
    const QString path = ConfigPath();
    if (path.isEmpty())
        return privatefiles::ReadResult::Missing;
    return privatefiles::ReadFile(path, kMaxConfigBytes, bytes);
}

} // namespace

QString DataDir() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // Relative values are invalid and ignored, as the XDG base directory rules say.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) {
            if (const passwd* pw = getpwuid(getuid()))
                home = QString::fromLocal8Bit(pw->pw_dir);
        }
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return QString();
        base = home + QStringLiteral("/.local/share");
    }
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base == QLatin1String("/"))
        base.clear();
    return base + QStringLiteral("/Velmovia/");
}

bool EnsureConfigFile() {
    const QString dir = DataDir();
    if (dir.isEmpty())
        return false;
    // On a fresh account ~/.local/share may be missing too, so create the whole chain. Everything
    // in the folder is the user's own (what was watched, where): no rights for anyone else, also
    // for what older versions left readable.
    privatefiles::MakeFolder(dir);
    privatefiles::MakeFolder(dir + QStringLiteral("res"));
    privatefiles::Tighten(dir);
    const QString path = dir + QStringLiteral("config.ini");
    if (QFile::exists(path))
        return true;
    static const char kDefault[] = "[App]\r\nsid = 001\r\npid = 540\r\nfsi = 2\r\n";
    QFile f(path);
    // NewOnly: a second process starting at the same moment must not truncate the first's file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, privatefiles::kFileRights))
        return QFile::exists(path);
    const qint64 n = qint64(sizeof(kDefault) - 1);
    const bool ok = f.write(kDefault, n) == n;
    f.close();
    if (!ok)
        QFile::remove(path);
    return ok;
}

QString ReadIniString(const QString& section, const QString& key, const QString& def) {
    QByteArray bytes;
    QString value;
    if (ReadConfig(&bytes) == privatefiles::ReadResult::Read && ini::Lookup(bytes, section, key, &value))
        return value;
    return def;
}

int ReadIniInt(const QString& section, const QString& key, int def) {
    const QString s = ReadIniString(section, key, QString::number(def)).trimmed();
    int i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) {
        neg = s[i] == QLatin1Char('-');
        ++i;
    }
    qint64 v = 0;
    for (; i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'); ++i) {
        v = v * 10 + (s[i].unicode() - '0');
        if (v > qint64(INT_MAX) + 1)
            v = qint64(INT_MAX) + 1; // saturate long digit runs
    }
    if (neg)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return int(v);
}

bool WriteIniString(const QString& section, const QString& key, const QString& value) {
    const QString path = ConfigPath();
    if (path.isEmpty())
        return false;
    QByteArray bytes;
    // A file that is there but cannot be read whole (not a regular file, too large) is kept.
    if (ReadConfig(&bytes) == privatefiles::ReadResult::Refused)
        return false;
    QByteArray updated;
    if (!ini::Update(bytes, section, key, value, &updated))
        return false;
    // Written beside the old file and renamed over it: a failed write keeps the old file whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.setPermissions(privatefiles::kFileRights);
    if (out.write(updated) != updated.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
