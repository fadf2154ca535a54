// What the scanner page's game switch and card data reach outside the page: the pack stores, the
// questions and dialogs the screen shows, and the neighbours a switch resets. Each has a least
// behaviour until its owner fills it in.
#pragma once

#include "app/search/card_data_gate.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace tandrel {

class CardDataUpdates;
class GamePacks;
class LangPacks;

// The advertised download size of a game's card data as its chip shows it ("0.9 MB"); none for
// Magic, which ships with the program, and for ids outside the table.
std::optional<QString> gameChipSize(const QString &game);

// The game the last run left in carddata/active_game.txt, for the page to open on: a game of the table
// other than Magic; none without the file, for an empty or unreadable one, "mtg", "none", a companion
// pack or a stray word.
std::optional<QString> storedActiveGame(const QString &dataDir);
// carddata/active_game.txt in the data folder.
QString activeGameFile(const QString &dataDir);

struct GameDataHooks {
    // The game-pack store; none: only Magic is ready and nothing installs.
    GamePacks *gamePacks = nullptr;
    // The Magic language packs; none: their nudges cannot install.
    LangPacks *langPacks = nullptr;
    // The card-data updater; none: no persisted delta and no update check.
    CardDataUpdates *updates = nullptr;

    // The persisted delta rows and the update check (new cards, new delta rows); empty: those of
    // `updates`.
    std::function<QCoro::Task<nlohmann::ordered_json>()> loadPersisted;
    std::function<QCoro::Task<std::pair<int, nlohmann::ordered_json>>()> checkUpdates;
    // Completes when the game-pack store has loaded its installed packs; empty: at once.
    std::function<QCoro::Task<void>()> packsLoaded;
    // The download question of a game's card data; true for "Download". Empty: declined.
    std::function<QCoro::Task<bool>(QString game)> confirmDownload;
    // Installs a game's card data with a progress callback; empty: the pack installer over gamePacks.
    std::function<QCoro::Task<bool>(QString game, std::function<void(double)> onProgress)> installPack;
    // Installs a Magic language pack; empty: langPacks->install.
    std::function<QCoro::Task<bool>(QString code)> installLangPack;
    // A nudge's dialog with "Not now" and "Download"; true for "Download". Empty: "Not now".
    std::function<QCoro::Task<bool>(QString title, QString text)> askNudge;
    // The learning note of a game or pack (shown once per game by its owner); empty: none.
    std::function<QCoro::Task<void>(QString key, QString label, bool sendingFlags)> learningNote;
    // The game sheet: the chosen game id, or none when it closed otherwise. Empty: none.
    std::function<QCoro::Task<std::optional<QString>>()> openGameSheet;
    // The card-data gate dialog over the page, reading the status on its own. Empty: completes at once.
    std::function<QCoro::Task<void>(std::function<CardDataStatus()> status)> showCardDataGate;
    // The new-cards banner changed (shown or hidden); the page redraws.
    std::function<void()> bannerChanged;
    // A toast over the page; empty: the page state's toast.
    std::function<void(const QString &)> toast;
    // The coach line (an idle line, with or without its popup) and its clearing; empty: the page
    // state's own coach text.
    std::function<void(const QString &text, bool popup)> coachLine;
    std::function<void()> clearCoach;
    std::function<void()> resetBorder;
    std::function<void()> resetFoilFlow;
    // Forgets the engine's read snapshot together with the committed one.
    std::function<void()> clearReadSnapshot;
    // Whether misread flags are being sent (the learning note says so).
    std::function<bool()> flagSending;
    // Runs after the frame on screen; empty: on the next turn of the event loop.
    std::function<void(std::function<void()>)> afterFrame;
};

}  // namespace tandrel
