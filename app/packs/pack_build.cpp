// Cache keys and cache file names of built game packs.
#include "app/packs/pack_build.h"

#include "app/model/pack_cache.h"
#include "app/packs/card_languages.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel::pack_build {

QString fnv(const QString &text)
{
    // An empty text skips the loop and returns this start value unchanged. The product below wraps
    // modulo 2^32 in quint32, and the hash relies on that.
    quint32 hash = 0x811C9DC5u;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        // Where char is signed, a byte of 0x80 or more would widen to a negative int and flip the
        // upper 24 bits too; the cast confines the XOR to the low 8 bits.
        hash ^= static_cast<quint8>(c);
        hash *= 16777619u;
    }
    // number() drops leading zeros, so 0x1a2b is padded to "00001a2b" and the text keeps its fixed
    // width.
    return QString::number(hash, 16).rightJustified(8, u'0');
}

QString fileStamp(const std::optional<QString> &file)
{
    if (!file) {
        return u"-"_s;
    }
    const QFileInfo info(*file);
    if (!info.exists()) {
        return u"-"_s;
    }
    return QString::number(info.size()) + u'@' + QString::number(info.lastModified().toMSecsSinceEpoch());
}

QString floorsStamp(const QString &game, const Json &snapshot)
{
    const QStringList packs = card_languages::idPacksOf(game);
    Json stamp = Json::object();
    // Tables and packs are walked in fixed order, so their order in the snapshot does not reach
    // the hash.
    for (const char *table : {"bundled", "device", "pruned"}) {
        const auto it = snapshot.is_object() ? snapshot.find(table) : snapshot.end();
        if (it == snapshot.end() || !it->is_object()) {
            // A missing table is stamped null, while an object without entries for this game is
            // stamped {}, so the two differ.
            stamp[table] = nullptr;
            continue;
        }
        Json part = Json::object();
        for (const QString &pack : packs) {
            const auto entry = it->find(pack.toStdString());
            // A null entry counts as absent and leaves the stamp as if the pack were not listed.
            if (entry != it->end() && !entry->is_null()) {
                part[pack.toStdString()] = *entry;
            }
        }
        stamp[table] = std::move(part);
    }
    return fnv(QString::fromStdString(stamp.dump()));
}

QString packCacheKey(const QString &game, const QString &packFile, const std::optional<QString> &sheetFile,
                     const QString &floors)
{
    return QStringList{u"f1"_s,
                       u"s2"_s,
                       game,
                       fileStamp(packFile),
                       fileStamp(sheetFile),
                       fileStamp(pack_cache::appBuildStampFile()),
                       floors}
        .join(u'|');
}

QString cachePathFor(const QString &gamesFolder, const QString &game, const QString &key)
{
    return QDir(gamesFolder).filePath(u"mapped/"_s + game + u'.' + fnv(key) + u".tdpk"_s);
}

}  // namespace tandrel::pack_build
