// The running break of a stream sale: its format, spots and buyers, the routing of each scanned card,
// the draft pool and picks, the break file stream_break.json, its board and stage views and its CSVs.
#pragma once

#include "app/stream/server/scan_event.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

// The five formats, in the order every format list shows them.
enum class BreakFormat { randomSpots, pickYourSpot, packBreak, hitDraft, snakeDraft };

namespace break_format {

inline constexpr BreakFormat kAll[] = {BreakFormat::randomSpots, BreakFormat::pickYourSpot, BreakFormat::packBreak,
    BreakFormat::hitDraft, BreakFormat::snakeDraft};

// "random", "pick", "pack", "draft", "snake".
QString id(BreakFormat format);
QString label(BreakFormat format);
QString description(BreakFormat format);
// What a generic spot is called: "Spot", "Pack" or "Pick".
QString spotWord(BreakFormat format);
// The hit draft and the snake draft.
bool isDraft(BreakFormat format);
// The first format whose id equals the value; randomSpots for anything else (another case, a
// missing or non-text value).
BreakFormat byId(const nlohmann::ordered_json &value);

}  // namespace break_format

// A card as the break keeps it.
struct BreakCard {
    QString name;
    std::optional<QString> set;
    std::optional<QString> number;
    // A label of the printing; scans carry none, the file keeps it when present.
    std::optional<QString> label;
    // Market price in US dollars.
    std::optional<double> usd;
    // The kinds the game's break tables give the card, and the characters of its name.
    QStringList kinds;
    QStringList chars;

    // The scan's name, set, number and price, no label.
    static BreakCard fromEvent(const ScanEvent &event, QStringList characters = {}, QStringList kinds = {});
    // "name"; "set", "number", "label", "usd" when present; "kinds", "chars" when not empty.
    nlohmann::ordered_json toJson() const;
    // None unless an object with a text "name"; other members are kept only when valid.
    static std::optional<BreakCard> fromJson(const nlohmann::ordered_json &value);

    bool operator==(const BreakCard &other) const = default;
};

// One spot of the board.
struct BreakSpot {
    QString label;
    // The buyer's handle without "@", cleaned; empty while the spot is not sold.
    QString buyer;
    // What landed here, in arrival order.
    QList<BreakCard> cards;
    // Characters (at most 60) and kinds (at most 20) the spot owns; picture i belongs to character i.
    QStringList chars;
    QStringList kinds;
    QStringList images;

    // The sum of the cards' prices, a card without one counting 0.
    double marketTotal() const;
    // The dearest priced card, the first of equal ones; none when no card has a price.
    const BreakCard *topHit() const;
    // By kind first (any of the card's kinds against the spot's, by character key), then by character.
    bool owns(const BreakCard &card) const;

    bool operator==(const BreakSpot &other) const = default;
};

// A pick of a draft: the spot that picked, and where the card stood in the pool.
struct BreakPick {
    int spot = 0;
    int pool = 0;
    bool operator==(const BreakPick &other) const = default;
};

// A spot before a break exists (pasted names, a CSV, generated spots).
struct SpotDef {
    QString label;
    QString buyer;
    QStringList chars;
    QStringList kinds;
    QStringList images;
    bool operator==(const SpotDef &other) const = default;
};

// The one running break. Spots, cards and picks change only through the operations below; a refused
// operation changes nothing and answers false.
class StreamBreak {
public:
    static constexpr int kMaxSpots = 200;

    struct Options {
        bool counting = true;
        int current = 0;
        bool cycle = true;
        bool pictures = true;
        QList<BreakCard> pool;
        QList<BreakCard> unclaimed;
    };
    // An empty spot list gets one generic spot; a current index outside the spots is 0.
    StreamBreak(BreakFormat format, QList<BreakSpot> spots, QString title, Options options);
    StreamBreak(BreakFormat format, QList<BreakSpot> spots, QString title)
        : StreamBreak(format, std::move(spots), std::move(title), Options {})
    {
    }

    // With definitions, the first 200 of them become the spots (label trimmed and cut to 40, buyer
    // cleaned, at most 60 characters, 20 kinds and 60 pictures) and the count is ignored; without, the
    // count (clamped to 1..200) makes generic spots named with the format's spot word. The title is
    // trimmed and cut to 60.
    static StreamBreak create(int count, const QList<SpotDef> &definitions, BreakFormat format, const QString &title);

    BreakFormat format() const { return _format; }
    const QString &title() const { return _title; }
    const QList<BreakSpot> &spots() const { return _spots; }
    int current() const { return _current; }
    const QList<BreakCard> &pool() const { return _pool; }
    const QList<BreakPick> &picks() const { return _picks; }
    const QList<BreakCard> &unclaimed() const { return _unclaimed; }

    // Scans are routed in only while counting.
    bool counting = true;
    // The stage shows the spots' pictures, and cycles through them.
    bool pictures = true;
    bool cycle = true;

    // A spot owns characters or kinds: each card goes to the spot that owns it.
    bool routed() const;
    int soldCount() const;
    int pickNumber() const;
    int round() const;
    // The spot whose turn it is to pick; the hit draft goes 0..n−1 every round, the snake draft turns
    // back every other round.
    int onTheClock() const;

    // Where the card went: a spot index, -1 the pool (drafts), -2 unclaimed (routed breaks); none
    // when not counting, and then it is stored nowhere.
    std::optional<int> addCard(const BreakCard &card);
    // The pool card at `index` goes to the spot on the clock (drafts only).
    bool pick(int index);
    // The last pick goes back: its card to its old place in the pool (the end when the pool is shorter
    // now). A pick whose spot holds no card is dropped and nothing returns to the pool.
    bool undoPick();
    bool removeFromPool(int index);
    bool claim(int index, int spot);
    bool dropUnclaimed(int index);
    // Card `index` of `spot` goes to `target`, or leaves the break without a target (or with one that
    // is no spot); refused in drafts.
    bool moveCard(int spot, int index, std::optional<int> target);
    void previous();
    void next();
    void setCurrent(int index);
    // The text cleaned by cleanBuyer; empty makes the spot unsold again.
    void setBuyer(int spot, const QString &text);

    // The break file's object ("format", "title", "current", "counting", "pictures", "cycle", "spots",
    // "pool", "unclaimed", "picks").
    nlohmann::ordered_json toJson() const;
    // None unless an object whose "spots" list gives at least one spot; malformed spots, cards and
    // picks are skipped one by one.
    static std::optional<StreamBreak> fromJson(const nlohmann::ordered_json &value);
    // The results: "Spot,Buyer,Card,Set,Number,Finish,Market USD", one line per card (or per empty
    // spot), LF line ends.
    QString toCsv() const;
    // The spots as definitions, through spotsToCsv.
    QString spotsCsv() const;
    // The stage's record, given the money text of an amount and the stream price of an amount.
    nlohmann::ordered_json stageJson(
        const std::function<QString(double)> &money, const std::function<double(double)> &streamPrice) const;

    // The break as the file holds it; the routing table is derived and left out.
    bool operator==(const StreamBreak &other) const;

private:
    // Where a card goes: for each character key, kind key and lowered spot label the first spot that
    // has it. A spot's characters, kinds and label never change, so it is made at the first routed
    // card and copies of the break share it.
    struct Routes;

    bool _spotIndex(int index) const { return index >= 0 && index < _spots.size(); }
    std::optional<int> _spotForSet(const BreakCard &card) const;
    const Routes &_routes();

    BreakFormat _format;
    QString _title;
    QList<BreakSpot> _spots;
    int _current = 0;
    QList<BreakCard> _pool;
    QList<BreakPick> _picks;
    QList<BreakCard> _unclaimed;
    std::shared_ptr<const Routes> _routeTable;
};

namespace stream_break {

// Trimmed, lower case, every run of white space one blank: how characters and kinds compare.
QString characterKey(const QString &text);
// An http or https address with a host.
bool isPictureUrl(const QString &text);
// Trimmed, white-space runs one blank, every leading "@" dropped with the blanks after it, then at
// most 40 characters.
QString cleanBuyer(const QString &text);
// "Spot,Buyer,Characters,Type or color,Pictures", then one line per definition with the lists joined
// by " | "; CR LF line ends.
QString spotsToCsv(const QList<SpotDef> &definitions);

// The five formats in order, each {"id", "label", "description", "spotWord"}.
nlohmann::ordered_json breakFormatsJson();
// The board's message for the stage socket; {"type": "break", "on": false, "formats": ...} without a
// break.
nlohmann::ordered_json breakControlJson(const StreamBreak *streamBreak);

// carddata/stream_break.json under the data folder.
QString streamBreakFile(const QString &dataDir);
// The saved break; none when the file is missing, unreadable or holds no break (a damaged file is
// logged once and kept aside as ".corrupt").
std::optional<StreamBreak> readStreamBreak(const QString &dataDir);
// Hands the file to its writer: the break's whole text, or, without a break, the file's deletion.
// Returns at once; a failure is logged and the break in memory stays as it is.
void writeStreamBreak(const QString &dataDir, const StreamBreak *streamBreak);

}  // namespace stream_break

}  // namespace tandrel
