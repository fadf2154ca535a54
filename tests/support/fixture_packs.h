// The small installed packs of tests/fixtures/csv_lanes/packs.json (Pokémon, Japanese Pokémon,
// Yu-Gi-Oh!, One Piece, Japanese One Piece, Flesh and Blood), as the pack lanes read installed packs.
#pragma once

#include "app/binders/csv/csv_lanes.h"
#include "tests/support/json_fixture.h"

#include <QStringList>

namespace tandrel::test {

// Every fixture pack but those named in `leaveOut`.
inline binder_io::InstalledPacks fixturePacks(const QStringList &leaveOut = {})
{
    const nlohmann::ordered_json all = readJson(QStringLiteral(TANDREL_FIXTURES "/csv_lanes/packs.json"));
    binder_io::InstalledPacks packs;
    if (!all.is_object())
        return packs;
    for (const auto &[id, cards] : all.items()) {
        if (!leaveOut.contains(QString::fromStdString(id)))
            packs.insert(QString::fromStdString(id), PackedCards(PackedJsonMap::fromMap(cards)));
    }
    return packs;
}

}  // namespace tandrel::test
