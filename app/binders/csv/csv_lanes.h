// Pack lanes: the printing that one row of a collection file names, found in the installed card-data
// pack of a pack game (every game but Magic) from its edition, number and the row's other cells.
#pragma once

#include "app/model/card/card_result.h"
#include "app/model/json/packed_map_view.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <utility>

namespace tandrel {

// A pack key and one of its rows.
using LaneRow = std::pair<QString, nlohmann::ordered_json>;

// One game and language of an import. It answers one printing or nothing: several rows that stay
// possible after narrowing give no answer, so the caller never gets a guess.
class PackCsvLane final {
public:
    PackCsvLane(QString game, std::shared_ptr<const JsonMap> pack, std::shared_ptr<const JsonMap> sharedRowPack = {});

    // The pack id: the game id, or "pokemonjp", which has printed keys of its own.
    QString game;

    // Whether the pack is a Japanese pack with keys of its own (only "pokemonjp").
    bool jp() const;
    // The game of the pack ("pokemon" for "pokemonjp").
    QString packGame() const;

    // An empty name, id or mark counts as not given; the price is in US dollars.
    std::optional<CardResult> resolve(const QString &number, const QString &finish, const QString &language,
        const QString &name, std::optional<double> priceUsd, const QString &id, const QString &edition,
        const QString &mark = {});

    // The rows under the key shapes packs use for an edition and number, each row once.
    QList<LaneRow> directRows(const QString &edition, const QString &number) const;
    // The direct rows and, for an English Pokémon lane, the old-style "number/total" rows of that set.
    QList<LaneRow> rowsFor(const QString &edition, const QString &number);
    // The rows of a Yu-Gi-Oh! reprint code whose reprint mark is `mark`.
    QList<LaneRow> _markedRows(const QString &edition, const QString &number, const QString &mark) const;

private:
    void _buildPairKeys();
    CardResult _card(
        const QString &key, const nlohmann::ordered_json &row, const QString &finish, const QString &language) const;

    std::shared_ptr<const JsonMap> _pack;
    // For a Japanese card of a game whose Japanese pack shares the English keys: that pack (prices only).
    std::shared_ptr<const JsonMap> _sharedRowPack;
    // Set code + "|" + number -> old-style Pokémon keys; built on the first lookup that needs it.
    std::optional<QHash<QString, QStringList>> _pairKeys;
};

namespace binder_io {

// The installed packs by pack id (the game packs' loaded tables).
using InstalledPacks = QMap<QString, PackedCards>;

// The lane of a pack game for a language code ("en", "ja"...); none for Magic, for a language the
// game has no cards of, or when the pack it needs is not installed. An empty code counts as "en".
std::optional<PackCsvLane> csvLaneFor(const QString &game, const QString &language, const InstalledPacks &packs);

// Lower case, every run of white space one space, trimmed: the form names are compared in.
QString _normName(const QString &text);

}  // namespace binder_io

}  // namespace tandrel
