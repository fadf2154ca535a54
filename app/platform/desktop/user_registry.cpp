// The per-user key-value store that stands in for the current user's registry: binary values under
// named keys ("Software\Tandrel" / "WindowPlacement"), kept in one text file of the user's config folder.
#include "app/platform/desktop/user_registry.h"

#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <map>

namespace tandrel::user_registry {

namespace {

// Lines "[<key>]" then "<value>=hex:<bytes>"; a key or value name holds no line break, "]" or "=".
using Store = std::map<QString, std::map<QString, QByteArray>>;

// Parses the whole file afresh at each call, so nothing is cached between reads and writes. A line
// that does not parse is skipped alone and the lines after it still count.
Store readStore()
{
    Store store;
    QFile file(storePath());
    if (!file.open(QIODevice::ReadOnly)) {
        // A store that does not exist yet reads as empty, which lets the first write start from
        // nothing.
        return store;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    QString key;
    bool inKey = false;
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            key = line.mid(1, line.size() - 2);
            inKey = true;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // An index of -1 means no "=" and 0 an empty name; both are dropped, as is a value that
        // comes before the first key line.
        if (!inKey || eq <= 0 || !line.mid(eq + 1).startsWith(u"hex:")) {
            continue;
        }
        // The 5 steps over "=hex:": in "A=hex:2c" the "=" is at 1 and the digits begin at 6.
        const QByteArray hex = line.mid(eq + 5).toLatin1();
        if (hex.size() % 2 != 0) {
            continue;
        }
        const QByteArray bytes = QByteArray::fromHex(hex);
        // fromHex skips characters that are not hex digits instead of failing, so the bytes are
        // encoded again and compared: "zz" decodes to nothing, and "" differs from "zz".
        if (bytes.toHex() != hex.toLower()) {
            continue;
        }
        store[key][line.left(eq)] = bytes;
    }
    return store;
}

// Refuses the characters the line format itself uses: a value named "a=b" would be read back as
// "a", cut at its first "=".
bool safeName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'\n') && !name.contains(u'\r') && !name.contains(u']')
        && !name.contains(u'=') && !name.startsWith(u'[');
}

}  // namespace

QString storePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tandrel/registry");
}

std::optional<QByteArray> readBinary(const QString &key, const QString &value)
{
    const Store store = readStore();
    const auto k = store.find(key);
    if (k == store.end()) {
        return std::nullopt;
    }
    const auto v = k->second.find(value);
    if (v == k->second.end()) {
        return std::nullopt;
    }
    return v->second;
}

bool writeBinary(const QString &key, const QString &value, const QByteArray &bytes)
{
    if (!safeName(key) || !safeName(value)) {
        return false;
    }
    // The file is written anew as a whole, so the other values must be read first or they would be
    // lost.
    Store store = readStore();
    store[key][value] = bytes;
    QByteArray out;
    // The maps are sorted, so keys and names come out in the same order whatever the order of the
    // writes.
    for (const auto &[k, values] : store) {
        out += '[' + k.toUtf8() + "]\n";
        for (const auto &[name, data] : values) {
            out += name.toUtf8() + "=hex:" + data.toHex() + '\n';
        }
    }
    const QString path = storePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    return atomic_write::writeFile(path, out);
}

}  // namespace tandrel::user_registry
