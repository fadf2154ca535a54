// Spot definitions before a break: pasted names and spot CSVs read into definitions, spots made from a
// set (one group of characters or one kind per spot), the character pool offered for arranging, and the
// rules that turn a printed card name into character names for every game.
#pragma once

#include "app/stream/breaks/pack_breaks.h"
#include "app/stream/breaks/stream_break.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel {

// How generated spots divide a set.
enum class BreakSplit { character, kind };

// One character offered for arranging by hand.
struct CharacterInfo {
    QString name;
    std::optional<QString> image;
    // The best market price of a card showing the character; none when not above 0.
    std::optional<double> price;
    bool operator==(const CharacterInfo &other) const = default;
};

namespace break_spots {

// CSV rows: double quotes switch quoting wherever they stand, "" inside quotes is one quote, CR, LF and
// CR LF end a row; rows whose cells are all blank are dropped. Cells are not trimmed.
QList<QStringList> parseCsvRows(const QString &text);

// The text without its first U+FEFF.
QString withoutFirstBom(const QString &text);
// A CSV header row's cells trimmed and in lower case.
QStringList headerCells(const QStringList &row);
// The first header cell that passes `test`; -1 when none does.
qsizetype firstColumn(const QStringList &header, const std::function<bool(const QString &)> &test);
// The cell of a row at `column`; empty for a missing column or a shorter row.
QString cellAt(const QStringList &row, qsizetype column);
// The pieces of a cell split at every "|", trimmed, empty ones dropped.
QStringList splitBars(const QString &cell);

// A pasted list of names (one spot a line) or a CSV with a "spot", "spot name" or "name" column.
QList<SpotDef> parseSpotsText(const QString &text);

// The character names of a card name, folded to the game's known characters (keys) when there are any.
QStringList charactersOf(const QString &game, const QString &name, const QSet<QString> *known = nullptr);

// The known characters of a game (character keys) among its cards.
QSet<QString> characterNamesOf(const QString &game, const QList<BreakSourceCard> &cards, const BreakTables &tables);

// The kinds the game's tables give the card, at most one per table, in table order.
QStringList kindsOfCard(const BreakTables &tables, const QString &game, const std::optional<QString> &id,
    const QString &key, const QString &name);

// The set's characters, dearest first.
QList<CharacterInfo> characterPool(
    const QList<BreakSourceCard> &cards, const QString &game, const QSet<QString> &known, const BreakTables &tables);

// Spots made from a set: one per kind of the table at `tableIndex`, or the characters dealt in a snake
// into `count` spots (every character its own spot when `count` is not above 0).
QList<SpotDef> generateSpots(const QList<BreakSourceCard> &cards, const QString &game, const QSet<QString> &known,
    BreakSplit split, int count, int tableIndex, const BreakTables &tables);

// "Spot" for no names; the names joined with " / " within 40 characters; else cut to 40.
QString spotLabelFor(const QStringList &names);

// Every definition's characters folded to the known characters, each picture kept with its character.
QList<SpotDef> normalizeSpotCharacters(
    const QString &game, const QList<SpotDef> &definitions, const QSet<QString> &known);

// Definitions with characters and no pictures get the pictures of the set's dearest cards of them.
QList<SpotDef> fillPictures(const QString &game, const QList<SpotDef> &definitions, const QList<BreakSourceCard> &cards,
    const QSet<QString> &known);

}  // namespace break_spots

}  // namespace tandrel
