// Master Sets' first pages: the games on this computer, one game's sets with their progress measured a
// slice at a time, and the opener the Collection tab's Master Sets tile calls.
#pragma once

#include "app/market/collector/collector_data.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;

namespace tandrel {

class BinderStore;

namespace collector_frame {
class CollectorScaffold;
class LazyColumn;
}  // namespace collector_frame

enum class SetFilter { all, started, complete };
QString toString(SetFilter filter);

// The games list asked once, when the root is first shown.
class CollectorRootState final : public std::enable_shared_from_this<CollectorRootState> {
public:
    enum class Phase { idle, waiting, ready, failed };
    // Asks CollectorSources::games once; later calls do nothing.
    void ask();
    Phase phase() const { return _phase; }
    const QStringList &games() const { return _games; }
    // Called after the answer came, while the state lives.
    std::function<void()> changed;

private:
    Phase _phase = Phase::idle;
    QStringList _games;
};

// One game's sets: the index asked, the query and filter, and the progress of each set, measured on
// the UI thread in slices of about 8 ms. Lives in a shared pointer: a running measurement holds it
// weakly and ends quietly once it is gone or has moved on.
class CollectorSetsScreenState final : public std::enable_shared_from_this<CollectorSetsScreenState> {
public:
    enum class Phase { idle, waiting, ready, failed };
    static constexpr qint64 kSliceMs = 8;

    explicit CollectorSetsScreenState(QString game);
    ~CollectorSetsScreenState();

    const QString game;

    // Asks CollectorSources::index for the game (the first time and on "Try again").
    void askIndex();
    Phase phase() const { return _phase; }
    // The index when ready, the failure's text when failed.
    const std::shared_ptr<CollectorGameIndex> &index() const { return _index; }
    const QString &error() const { return _error; }
    bool magicNotDownloaded() const;

    // Starts a new measurement when the index or the book is another than the last measured.
    void ensureProgress(const std::shared_ptr<CollectorGameIndex> &index, const std::shared_ptr<CollectorBook> &book);
    // Stops any running measurement and takes no more answers; what the page's close does.
    void dispose();
    bool mounted() const { return _mounted; }

    QString query;
    SetFilter filter = SetFilter::all;

    const QHash<const CollectorSet *, CollectorProgress> &progress() const { return _progress; }
    bool measured() const { return _measured; }
    int generation() const { return _generation; }

    // Sets measured with a copy held / complete (a total of at least one, all of it held).
    int started() const;
    int complete() const;
    bool passes(const CollectorSet &set, SetFilter filter) const;
    // The index's sets that pass the filter and the query, in index order.
    std::vector<CollectorSet *> shownSets() const;
    // "12 sets", and " · 3 started · 1 complete" once measured.
    QString subtitle() const;
    // "All", "Started" / "Started 3", "Complete" / "Complete 1".
    QString chipLabel(SetFilter chip) const;

    // What a set's row shows.
    struct Row {
        QString count;  // "3 / 300" or "– / 300"
        bool complete = false;
        double fraction = 0;
        QString yearCode;  // "2019 · ELD", "—"
    };
    Row rowOf(const CollectorSet &set) const;

    // Asked after each change the page shows (an answer, a slice of progress, the end of measuring).
    std::function<void()> changed;

    // Tests: the measurement's stopwatch in milliseconds (unset: a steady clock).
    static std::function<qint64()> &sliceClockForTest();

private:
    QCoro::Task<void> _measure(std::shared_ptr<CollectorGameIndex> index, std::shared_ptr<CollectorBook> book, int g);
    void _changed();

    Phase _phase = Phase::idle;
    std::shared_ptr<CollectorGameIndex> _index;
    QString _error;
    quint64 _ask = 0;
    QHash<const CollectorSet *, CollectorProgress> _progress;
    bool _measured = false;
    std::weak_ptr<CollectorGameIndex> _measuredIndex;
    std::weak_ptr<CollectorBook> _measuredBook;
    int _generation = 0;
    bool _mounted = true;
};

// One game's sets page (also the root's only game).
class CollectorSetsScreen final : public QWidget {
public:
    CollectorSetsScreen(BinderStore &store, QString game, QWidget *parent = nullptr);
    ~CollectorSetsScreen() override;

    CollectorSetsScreenState &state() { return *_state; }
    collector_frame::CollectorScaffold *frame() const { return _frame; }
    collector_frame::LazyColumn *list() const { return _list; }
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_makeHeader();
    void _fillChips();
    QWidget *_row(CollectorSet *set);
    void _open(CollectorSet *set);

    BinderStore &_store;
    std::shared_ptr<CollectorSetsScreenState> _state;
    collector_frame::CollectorScaffold *_frame = nullptr;
    QWidget *_chips = nullptr;
    QLineEdit *_search = nullptr;
    collector_frame::LazyColumn *_list = nullptr;
    QWidget *_none = nullptr;
    std::vector<CollectorSet *> _shown;
    enum class Body { none, loading, failed, list } _body = Body::none;
};

// The games to pick from.
class CollectorGamesScreen final : public QWidget {
public:
    CollectorGamesScreen(BinderStore &store, QStringList games, QWidget *parent = nullptr);

    // "N card(s) in your binders" or "Nothing filed yet" for the binders of exactly that game.
    static QString filedLine(qint64 cards);
    static qint64 cardsOf(const BinderList &binders, const QString &game);

private:
    BinderStore &_store;
    QStringList _games;
};

// The page Master Sets opens on: the games, or the one game's sets directly.
class CollectorRoot final : public QWidget {
public:
    explicit CollectorRoot(BinderStore &store, QWidget *parent = nullptr);

    CollectorRootState &state() { return *_state; }
    QWidget *content() const { return _content; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _show();

    BinderStore &_store;
    std::shared_ptr<CollectorRootState> _state;
    QWidget *_content = nullptr;
};

namespace collector_screen {

// Pushes a page holding CollectorRoot over the store onto the window of `context`; completes when the
// page has left.
QCoro::Task<void> openCollector(QWidget *context, BinderStore &store);

// Gives the Collection tab's Master Sets tile its opener (openCollector over the tab's store).
void installTile();

// Pushes `page` as a full page over the window of `context` without waiting for it.
void pushPage(QWidget *context, QWidget *page);

}  // namespace collector_screen
}  // namespace tandrel
