// The retro solver: old Magic cards without a set code, solved from number and printed total,
// copyright year, artist credit and the title band, into one printing, a question or nothing.
#pragma once

#include "app/index/magic_corner.h"
#include "app/index/magic_legacy_records.h"
#include "app/index/magic_solver_policy.h"
#include "app/model/card/card_result.h"
#include "app/readers/lines/line_conf.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class MagicIndex;
class PackedNameIndex;
class ReadEvidence;

namespace magic_name_indexes {
class LateNames;
}

// The title band as the engine holds it when a solve starts.
struct RetroBand {
    // The kept frame carries an image.
    bool image = false;
    // The frame read has a zone read.
    bool zone = false;
    // The top zone's lines with their confidences.
    std::vector<LineConf> topLines;
    // Title-shaped lines of the top zone's text; none when the zone read holds no top text.
    std::optional<QStringList> titleLines;
};

// The name as the frame read holds it, for cards that print no year.
struct RetroNameRead {
    // The name zone's joined lines, trimmed; without a zone read the title pass's text.
    QString name;
    // The name zone's lines; none without a zone read.
    std::optional<std::vector<LineConf>> lines;
};

// The era name tables of the index: classic and modern names, and the classic names printed only
// from 2004.
struct RetroNames {
    const PackedNameIndex *classic = nullptr;
    const PackedNameIndex *modern = nullptr;
    const magic_name_indexes::LateNames *late = nullptr;
};

// What the solver reads and writes of the engine that owns it. The engine fills every member; the
// solver never outlives it.
struct RetroHost {
    using ordered_json = nlohmann::ordered_json;

    // Expires with the engine.
    std::weak_ptr<const int> life;
    // The engine is open (not disposed).
    std::function<bool()> open = [] { return false; };
    // The serial of the card under the camera; it moves on when the card or the game changes.
    std::function<qint64()> cardSerial = [] { return qint64(0); };
    std::function<MagicIndex &()> index;
    std::function<ReadEvidence &()> evidence;
    // The set data (entry "meta": set code -> [name, release year, kind]).
    std::function<const ordered_json &()> sets;
    // The card-row map holds the key "set/number".
    std::function<bool(const QString &key)> hasRow = [](const QString &) { return false; };
    std::function<RetroNames()> names = [] { return RetroNames {}; };
    std::function<void(const QString &trace)> setTrace = [](const QString &) {};
    // The frame's joined text.
    std::function<QString()> ocrText = [] { return QString(); };
    // The title band; the one wait of a solve.
    std::function<QCoro::Task<RetroBand>()> band;
    std::function<RetroNameRead()> nameRead = [] { return RetroNameRead {}; };
    // Holds the frame with a hint to the user, or (empty hint) lets it go.
    std::function<void(bool held, const QString &hint)> hold = [](bool, const QString &) {};
    // Stores a question's rows under its id.
    std::function<void(const QString &id, std::vector<CardResult> rows)> storeAsk
        = [](const QString &, std::vector<CardResult>) {};
    // Marks a question as narrowed by the title band.
    std::function<void(const QString &id)> markTitleNarrowed = [](const QString &) {};
    std::function<void(const QString &line)> log;
};

// The title band of one solve: its folded reads and, worked out on first use, the era name they
// spell with that name's printings near the year.
class RetroTitle final {
public:
    struct Vocab {
        std::optional<magic_solver_policy::TitleVocabHit> hit;
        QStringList keys;
    };

    // No reads; never confident.
    RetroTitle() = default;
    static RetroTitle none() { return {}; }
    RetroTitle(QStringList reads, std::function<Vocab()> vocab);

    const QStringList &reads() const { return _reads; }
    const std::optional<magic_solver_policy::TitleVocabHit> &hit() const { return vocab().hit; }
    const QStringList &keys() const { return vocab().keys; }
    // A name was spelled and it has printings near the year.
    bool confident() const { return hit().has_value() && !keys().isEmpty(); }
    bool isNone() const { return _reads.isEmpty() && !_lazy; }

private:
    struct Lazy {
        std::function<Vocab()> make;
        std::optional<Vocab> value;
    };
    const Vocab &vocab() const;

    QStringList _reads;
    std::shared_ptr<Lazy> _lazy;
};

class RetroSolver final {
public:
    explicit RetroSolver(RetroHost host);
    RetroSolver(const RetroSolver &) = delete;
    RetroSolver &operator=(const RetroSolver &) = delete;

    // Kept for tests that script the title band or the engine around a solve.
    RetroHost host;
    // Both are scoped to one solve and reset on every exit.
    RetroTitle title;
    bool contradicted = false;

    // One solve: the title band first (the only wait), then the legacy tier, and the vocabulary tier
    // when the number channel fails or the title contradicts it. None when nothing fits, or when the
    // engine closed or moved to another card during the wait. Solves must not overlap.
    QCoro::Task<std::optional<CardResult>> retroSolve(
        std::optional<Corner> corner, QString label, QString artist = {}, std::optional<int> year = std::nullopt);
    // A number pair without a copyright year, decided by the name read.
    std::optional<CardResult> resolveNoYearByName();

    // The title band's reads for the corner's year (else `year`); `RetroTitle::none` when there is no
    // frame, no top zone, no line or no usable read.
    QCoro::Task<RetroTitle> retroTitleRead(std::optional<Corner> corner, std::optional<int> year);
    // The classic names are loaded and the year lies in 1993..2035.
    bool titleFirstAdmits(std::optional<int> year) const;
    // The printings of the name the title spells, solved against year, credit and total, offered as
    // a family question; never a commit.
    std::optional<CardResult> retroVocabSolve(
        const QString &credit, const std::optional<Corner> &corner, const QString &label, std::optional<int> year);

    std::optional<CardResult> resolveLegacy(const Corner &corner);
    std::optional<CardResult> resolveLegacyAskOnly(const Corner &corner, const nlohmann::ordered_json &setTable);

    // The candidate printings tried, in the order they were tried.
    struct Candidates {
        QStringList keys;
        QHash<QString, CardResult> cards;
        void put(const QString &key, CardResult card);
    };
    std::optional<CardResult> retroIntersect(const LegacyVerdict &verdict, const Candidates &candidates,
        const Corner &corner, bool askOnly, const std::function<bool(const QString &key)> &totalCheck);

private:
    void log(const QString &line) const;
    MagicIndex &index() const { return host.index(); }
    std::optional<int> setYearIn(const nlohmann::ordered_json &entry) const;
    CardResult committed(const QString &key, const CardResult &card);
};

}  // namespace tandrel
