// Small card packs for the code parser and key repair tests: every listed key holds one row; and
// held-key tests over a plain list of keys.
#pragma once

#include "app/model/json/packed_map_view.h"
#include "app/model/profiles/game_profiles.h"

#include <QStringList>

#include <memory>

namespace tandrel::test {

// One pack row: variant label, name, set, image, price, row id, artists.
inline ordered_json codeRow(const QString &set = QStringLiteral("Set"), const QString &label = QString())
{
    return ordered_json::array({label.toStdString(), "Card", set.toStdString(), "", nullptr, "id", ""});
}

// A pack whose `held` keys each hold one row and whose `empty` keys hold an empty list.
inline std::shared_ptr<const PackedMapView> codePack(const QStringList &held, const QStringList &empty = {})
{
    ordered_json map = ordered_json::object();
    for (const QString &key : held) {
        map[key.toStdString()] = ordered_json::array({codeRow()});
    }
    for (const QString &key : empty) {
        map[key.toStdString()] = ordered_json::array();
    }
    return std::make_shared<const PackedMapView>(PackedJsonMap::fromMap(map));
}

// The held-key test of a pack holding exactly `keys`.
inline game_profiles::KnownKey holds(const QStringList &keys)
{
    return [keys](const QString &key) { return keys.contains(key); };
}

}  // namespace tandrel::test
