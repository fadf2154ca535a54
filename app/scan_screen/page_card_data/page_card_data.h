// The scanner page's card data: the shipped Magic index and set list, the card-data updates with
// the new-cards banner, the gate that asks the user to wait, the language and Japanese pack offers,
// and the page's card-data object (reference pictures, rarity).
#pragma once

#include "app/model/card/card_result.h"
#include "app/search/card_data_gate.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

class Clock;
class MtgFamilies;
class ScanCardData;
class ScanEngine;
class Timers;
struct GameDataHooks;
struct VariantSig;

// UI thread only. Owned by its page; a step still running when the page goes ends with it.
class PageCardData final {
public:
    // What the card data stands on, all required (the page fills them): the data folder (as the page
    // learns it at start), whether the page runs, its redraw, log line, timers and after-frame step,
    // its question gate (true: shut), its status line, and the game-pack install of a game switch.
    struct Host {
        std::function<QString()> dataDir;
        std::function<bool()> mounted;
        std::function<void()> rebuild;
        std::function<void(const QString &)> log;
        std::function<Timers &()> timers;
        std::function<void(std::function<void()>)> afterFrame;
        std::function<bool &()> frameGate;
        std::function<void(const QString &)> setStatus;
        std::function<QCoro::Task<bool>(QString key)> installGamePack;
    };
    // The engine, the page's game-data hooks and the clock outlive the card data.
    PageCardData(ScanEngine &engine, GameDataHooks &gameData, Clock &clock, Host host);
    ~PageCardData();
    Q_DISABLE_COPY_MOVE(PageCardData)

    // The shipped index is in (or its load failed).
    bool indexLoaded = false;
    // The new-cards banner at the top of the page; none when hidden.
    std::optional<QString> banner;

    // The card index the build ships (assets/index.json, assets/sets.json).
    QCoro::Task<bool> loadIndex(QString assetsDir);
    CardDataStatus status() const;
    // The gate that asks the user to wait when the card data is not in 1500 ms after start.
    void armGate();
    // The persisted and the newly fetched card-data updates, and the banner of new Magic cards.
    QCoro::Task<void> init();
    // Hides the banner ("nice").
    void hideBanner();
    // The offers of a language's or the Japanese game's card data, each once (again after a failed
    // download).
    void nudgeLangPack(const QString &code);
    void nudgeJpPack(const QString &game);
    // The reference pictures' signatures of candidate cards, and a printing's rarity from the index.
    QCoro::Task<QList<std::optional<VariantSig>>> visionRefs(std::vector<CardResult> candidates);
    std::optional<QString> rarityFromIndex(const QString &set, const QString &number);
    // A Magic printing's marketplace product number from the index; none before it is in.
    std::optional<qint64> tcgplayerIdFromIndex(const QString &set, const QString &number, const QString &finish);
    // The index keys of every Magic printing with that name; empty before the index is in.
    QStringList familyKeys(const QString &name);
    // The keys of the adopted index's packed base.
    const std::optional<QSet<QString>> &baseKeys() const { return _baseKeys; }

private:
    // The number of new cards and the new delta rows.
    QCoro::Task<std::pair<int, nlohmann::ordered_json>> _checkUpdates();
    void _adoptDelta(const nlohmann::ordered_json &delta);
    void _showBanner(const QString &line);
    // A pack offer's question with the question gate shut: none when the card data went meanwhile,
    // else whether to download (the gate open again, the wait's ballots cleared, and the download
    // line shown on a running page).
    QCoro::Task<std::optional<bool>> _askNudge(QString label, std::function<QString()> text);
    QCoro::Task<void> _langPackNudged(QString code, QString label);
    QCoro::Task<void> _jpPackNudged(QString key, QString label);
    // The page's one card-data object, made on first use.
    ScanCardData &_data();

    ScanEngine &_engine;
    GameDataHooks &_gameData;
    Clock &_clock;
    Host _host;
    QSet<QString> _nudgedLangPacks;
    bool _companionOfferMade = false;
    std::optional<QSet<QString>> _baseKeys;
    std::shared_ptr<ScanCardData> _scanCardData;
    std::shared_ptr<MtgFamilies> _families;
    int _bannerSeq = 0;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    QObject _context;
};

}  // namespace tandrel
