// The pack-game candidate resolver's records: what it is built with and what a resolution leaves for
// the scan engine to apply (trace, folded families, asks, notes, the vouch of a single answer).
#pragma once

#include "app/identify/clue/clue_verify_lanes.h"
#include "app/identify/clue/pack_name_index.h"
#include "app/identify/narrow/narrow.h"
#include "app/identify/pack/pack_read_prep.h"
#include "app/model/card/card_result.h"
#include "app/packs/build/pack_clues.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

class JsonMap;

class PackCandidateResolver final {
public:
    // The ask chip text for a number of offered rows; the scan engine hands it in.
    using AskText = std::function<QString(int count)>;

    // The answer of a resolution (a card, an ask or none) and the read's matched text.
    using Answer = std::pair<std::optional<CardResult>, QString>;

    PackCandidateResolver(QSet<QString> disabledLanes, ReadClues readClues, QString heldTitle,
        std::shared_ptr<const JsonMap> companionPack, std::shared_ptr<const PackNameIndex> nameIndex,
        PackClues packClues, AskText askText = {});

    const QSet<QString> &disabledLanes() const { return _disabledLanes; }
    const ReadClues &readClues() const { return _readClues; }
    const QString &heldTitle() const { return _heldTitle; }
    const std::shared_ptr<const JsonMap> &companionPack() const { return _companionPack; }
    const std::shared_ptr<const PackNameIndex> &nameIndex() const { return _nameIndex; }
    const PackClues &packClues() const { return _packClues; }
    // The ask chip text for `count` offered rows.
    QString askText(int count) const { return _askText ? _askText(count) : QString(); }

    // Resolves the plan's key into one card, an ask over its printings or none, and fills the results.
    // `accumulated` is the clue set of a read assembled over frames; `assemblyMayCommit` whether such a
    // read may commit at all. Call once per resolver.
    Answer resolve(const PackReadPlan &plan, const QString &ocrText,
        const std::optional<ReadClues> &accumulated = std::nullopt, bool assemblyMayCommit = false);

    // The candidate of a row of `key` for a read of `game`: card facts, tells, price (from the
    // companion pack when the read's language shares the English rows) and language.
    CardResult rowResult(
        const QString &game, const GameRead &read, const nlohmann::ordered_json &row, const QString &key) const;
    // A row the resolver reads: a list of more than 6 cells whose label, name, set name, image and id
    // (cells 0, 1, 2, 3 and 5) are texts.
    static bool readableRow(const nlohmann::ordered_json &row);

    // The printed rarity badge of a row: its rarity word (cell 0 up to the first " · ") in the game's
    // table; none for another game, an unknown word or a row that is not a list.
    static std::optional<QString> rowBadge(const QString &game, const nlohmann::ordered_json &row);
    // The ask offering `offered` (not empty) under `pickId`: the first offer's card facts, the chip text
    // for their number, game + ":" + key as matched key and no price.
    static CardResult askResult(const QString &pickId, const QString &game, const QString &key,
        const std::vector<CardResult> &offered, const AskText &askText);

    // Moves the candidates whose index passes `test` to the front, each group in its old order; false
    // (and nothing moved) when none or all pass.
    static bool floatFirst(std::vector<CardResult> &candidates, const std::function<bool(qsizetype)> &test);

    // Results: start empty; a resolution writes them.
    QString trace;
    QList<std::vector<CardResult>> finishFamilies;
    QHash<QString, std::vector<CardResult>> asks;
    QHash<QString, QSet<QString>> asReadIds;
    QStringList notes;
    QHash<QString, QString> survivorIds;
    QString confirmedId;
    QString confirmedBy;
    std::optional<FrameVouch> vouch;
    QStringList repairedFields;
    bool titleWanted = false;

private:
    QSet<QString> _disabledLanes;
    ReadClues _readClues;
    QString _heldTitle;
    std::shared_ptr<const JsonMap> _companionPack;
    std::shared_ptr<const PackNameIndex> _nameIndex;
    PackClues _packClues;
    AskText _askText;
};

}  // namespace tandrel
