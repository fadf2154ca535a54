// The Stats tab: what the binders hold and are worth, a row per game and per binder, the most valuable
// card, the scans per day, the current rip, and the switch of the scanner's cards-per-minute chip.
#pragma once

#include "app/market/prices/collection_stats.h"
#include "app/session/scan_calendar.h"

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tandrel {

class BinderStore;
class PacePref;
class RipSession;
class StatsScreen;
class StatsTallyList;
class TdToggle;
struct CardDetailRequest;
struct RipGameStats;

// One tally row of a game or a binder.
struct StatsRow {
    QString title;
    QString subtitle;
    QString money;
    // Dearest first; may be empty.
    collection_stats::TopList tops;
    // The rounded top of the first row and the rounded bottom of the last.
    bool first = false;
    bool last = false;
};

// The three texts of the most-valuable-card line.
struct BestCardCopy {
    QString title;
    QString subtitle;
    QString price;
};

// The texts of the scan history section.
struct ScanHistoryCopy {
    QString headline;
    QString subline;
    QString note;
};

namespace stats_screen {

// "1 card", "0 cards", "12 cards"; `packs` likewise with " pack".
QString cards(qint64 n);
QString packs(qint64 n);
// The height of a tally row: 36 scaled by the text scale, plus 19.
int statsRowExtent(double textScale);
// The best card's decode width: a quarter of the screen's width on a screen of `devicePixelRatio`.
int statsArtDecodePx(double devicePixelRatio, double screenWidth);
BestCardCopy bestCardCopy(const std::optional<collection_stats::BestCard> &best);
// "<title>, <binder>, <subtitle>, <price>. Opens the card": what the best-card button is announced as.
QString bestCardLabel(const collection_stats::BestCard &best);
ScanHistoryCopy scanHistoryCopy(qint64 activeDays, const std::optional<ScanCalendar::Day> &busiest, qint64 total);
// "2026-03-05" → "5 Mar"; a key not of that form (or with no such month) comes back as given.
QString pretty(const QString &dayKey);

// The collection's head: the money line with its badge, counts and floor note; or, with no cards, the
// one line by the number of binders.
struct Head {
    bool anyCards = false;
    QString money;
    bool badge = false;
    QString counts;
    std::optional<QString> note;
    QString empty;
};
Head head(const CollectionStats &stats);
// One row per game and one per binder, in the statistics' order; empty without cards.
std::vector<StatsRow> gameRows(const CollectionStats &stats);
std::vector<StatsRow> binderRows(const CollectionStats &stats);

// One bar of the 30-day strip, 34 high: a scanned day 6 + 28 × c ÷ max high at 0.45 + 0.55 × c ÷ max,
// a day without scans 2 high in the faint tone.
struct ScanBar {
    double height = 2;
    double opacity = 1;
    bool scanned = false;
};
std::vector<ScanBar> scanBars(const std::vector<ScanCalendar::Day> &recent);

// The rip session section's texts.
struct RipGameCopy {
    QString title;
    QString money;
    QString line;
    std::optional<QString> best;
};
struct RipCopy {
    // Without packs only `empty` is shown.
    bool anyPacks = false;
    QString empty;
    QString money;
    QString counts;
    QString note;
    std::vector<RipGameCopy> games;
    std::optional<QString> mixedNote;
};
RipCopy ripCopy(const RipSession &rip);
// "2 packs here hold more than one game and are counted under each — so these pack counts can add up to
// more than 5."
QString mixedPacksNote(qint64 mixed, qint64 packsInView);

// What the tab is given. Every one is required: the builder throws naming one that is missing.
struct Services {
    BinderStore *store = nullptr;
    RipSession *rip = nullptr;
    ScanCalendar *calendar = nullptr;
    PacePref *pace = nullptr;
    // The data folder the pace switch's file lives in.
    QString dataDir;
    // Pushes a card's page (the binder tiles' opener) and completes when it closed.
    std::function<QCoro::Task<void>(CardDetailRequest)> openCard;
};
// Throws std::invalid_argument naming a missing service.
void require(const Services &services);
// The tab for the shell; checks `services` at once.
std::function<QWidget *()> tabBuilder(Services services);

}  // namespace stats_screen

// The tab's state, testable without painting: the statistics of the store's live list, the rip's
// listener and the pace switch.
class StatsScreenState final {
public:
    // `changed` runs on every change of the rip and once the calendar has loaded, while shown.
    StatsScreenState(stats_screen::Services services, std::function<void()> changed);
    ~StatsScreenState();
    Q_DISABLE_COPY_MOVE(StatsScreenState)

    const stats_screen::Services &services() const { return _services; }
    // Folded again only when a binder or a price changed.
    std::shared_ptr<const CollectionStats> stats() const;
    ScanHistoryCopy history() const;
    std::vector<ScanCalendar::Day> recent() const;

    void initState();
    void dispose();
    bool mounted() const { return _mounted; }

    // Pushes the card page of `row` of `binder` over `context`: that row alone, from its start; once the
    // page has closed the view is told, as on a change.
    QCoro::Task<void> _open(QWidget *context, std::shared_ptr<Binder> binder, std::shared_ptr<BinderEntry> row);

private:
    void _onChanged();

    stats_screen::Services _services;
    std::function<void()> _changed;
    int _ripListener = 0;
    bool _mounted = false;
    // The calendar's load answers through it: gone with the state.
    QObject _context;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

// The "Cards per minute" row of the top bar (key "pace-switch"): the whole row takes the tap.
class PaceSwitch final : public QAbstractButton {
public:
    PaceSwitch(PacePref &pace, QString dataDir, QWidget *parent = nullptr);
    ~PaceSwitch() override;
    TdToggle *toggle() const { return _toggle; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void nextCheckState() override { }

private:
    void _sync();

    PacePref &_pace;
    QString _dataDir;
    QLabel *_label;
    TdToggle *_toggle;
    int _listener = 0;
};

// The tab's view. Rebuilds when it shows, on rip changes and after the calendar loaded; a section whose
// figures are the same object as last time is kept as it is.
class StatsScreen final : public QWidget {
public:
    explicit StatsScreen(stats_screen::Services services, QWidget *parent = nullptr);
    ~StatsScreen() override;

    StatsScreenState &state() { return *_state; }
    QScrollArea *scroll() const { return _scroll; }
    PaceSwitch *paceSwitch() const { return _pace; }
    // The tally lists (games, binders); null while there are no cards.
    StatsTallyList *gameList() const;
    StatsTallyList *binderList() const;
    void rebuild();
    // Whether the collection's statistics are being folded, a slice of about 8 ms per turn of the event
    // loop, or their section is being built from them, a few steps per turn; meanwhile the section shows
    // the figures before (or, the first time, "stats-loading").
    bool folding() const { return _fold != nullptr || _buildDue || _pending != nullptr; }
    // Whether the section of figures already folded is being built (part of `folding`).
    bool building() const { return _pending != nullptr; }
    // Tests: the fold's stopwatch in milliseconds (unset: a steady clock).
    static std::function<qint64()> &sliceClockForTest();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The statistics of the store's list: kept ones, else a slice of their fold (null until it ends).
    // `continuing`: the queued slice of the fold under way runs (else that fold is left to its queue).
    std::shared_ptr<const CollectionStats> _foldedStats(bool continuing = false);
    void _foldOn(int generation);
    void _buildLoading();
    // The collection's section of `stats`, built hidden a step at a time and put in place once whole.
    struct PendingCollection;
    void _beginCollection(std::shared_ptr<const CollectionStats> stats);
    // Runs steps of the pending build for about a slice; queues the next turn when it is not whole.
    void _buildOn(int generation);
    // One step; true once the section is in place.
    bool _collectionStep(PendingCollection &build);
    void _dropPending();
    QWidget *_buildBest(const CollectionStats &stats, QWidget *parent);
    void _buildHistory();
    void _buildRip();
    void _fillVisible();
    // The part of the content (in its coordinates) whose rows are made: the view, a screen above and below.
    QRect _nearView() const;

    std::unique_ptr<StatsScreenState> _state;
    PaceSwitch *_pace = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_collection = nullptr;
    QWidget *_history = nullptr;
    QWidget *_rip = nullptr;
    QPointer<StatsTallyList> _games;
    QPointer<StatsTallyList> _binders;
    std::unique_ptr<CollectionStats::Fold> _fold;
    // Bumped with each fold begun or dropped: a queued slice of an older one does nothing.
    int _foldGeneration = 0;
    // The fold has ended: the sections are built from it at the next turn.
    bool _buildDue = false;
    std::unique_ptr<PendingCollection> _pending;
    // Bumped with each build begun or dropped: a queued step of an older one does nothing.
    int _buildGeneration = 0;
    // What the sections were last built from.
    std::shared_ptr<const CollectionStats> _builtStats;
    QStringList _historyKey;
    QStringList _ripKey;
};

}  // namespace tandrel
