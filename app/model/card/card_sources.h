// Where the card pictures and card data come from, and the credit line that says so.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel::card_sources {

struct CardSource {
    QString name;
    // Game or companion-pack ids whose pictures and data it gives, in display order.
    QStringList games;
    // Picture hosts it serves from.
    QStringList hosts;
};

// How games are named: the game table's display name of a game id, and the language label of a
// companion-language pack id; none for ids they do not know.
struct GameNames {
    std::function<std::optional<QString>(const QString &gameId)> displayName;
    std::function<std::optional<QString>(const QString &packId)> companionLabel;
};

// The One Piece card API is shown under the host it is configured with (read once).
QString defaultOnePieceHost();

// The eight sources, in credit order.
QList<CardSource> cardSources(const QString &onePieceHost = defaultOnePieceHost());

// A companion pack's language label, a game's display name, else the id itself.
QString cardSourceGameLabel(const QString &id, const GameNames &names);

// "Card pictures and card data come from … — all given away free, …" and a line on who makes the program.
QString cardDataCredit(const GameNames &names, const QString &onePieceHost = defaultOnePieceHost());

}  // namespace tandrel::card_sources
