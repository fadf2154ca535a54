// The movers ticker record of the stage.
#include "app/stream/stage/stage_movers.h"

#include "app/binders/store/binder_io.h"
#include "app/binders/store/binders.h"
#include "app/market/prices/movers.h"
#include "app/stream/server/stream_text.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::stage_movers {
namespace {

using Json = nlohmann::ordered_json;

// Both limits are applied after sorting, so what they drop are the smallest moves.
constexpr size_t kSections = 4;
constexpr size_t kCardsPerSection = 5;

// The change as a fraction of the earlier price, without its sign: 200 to 100 and 100 to 150 both
// give 0.5. thenCents must not be 0; moversTickerJson drops such rows before any sort calls this.
double moveSize(const StageMoveRow &row)
{
    return std::abs(static_cast<double>(row.nowCents - row.thenCents)) / static_cast<double>(row.thenCents);
}

// "+50%", "-25%", "0%": the percent of the change, rounded, halves away from zero.
QString changeText(const StageMoveRow &row)
{
    const double percent
        = 100.0 * static_cast<double>(row.nowCents - row.thenCents) / static_cast<double>(row.thenCents);
    const qint64 whole = static_cast<qint64>(std::round(percent));
    // A fall brings its own minus from the number, so only a rise needs a sign added.
    return (row.nowCents > row.thenCents ? u"+"_s : QString()) + QString::number(whole) + u'%';
}

// The rows point into the list given to moversTickerJson and live no longer than that call. A
// section is created together with its first row, so it is never empty.
struct Section {
    QString game;
    std::vector<const StageMoveRow *> rows;
};

}  // namespace

Json moversTickerJson(const QList<StageMoveRow> &rows)
{
    QSet<QString> seen;
    std::vector<Section> sections;
    for (const StageMoveRow &row : rows) {
        // The price check comes first, so a row without a usable earlier price does not claim its
        // key, and a later row of the same printing can still be shown.
        if (row.thenCents < 1 || seen.contains(row.priceKey))
            continue;
        seen.insert(row.priceKey);
        auto it = std::find_if(sections.begin(), sections.end(), [&](const Section &s) { return s.game == row.game; });
        if (it == sections.end()) {
            sections.push_back(Section {row.game, {}});
            // push_back may move the sections in memory, so the iterator is taken anew.
            it = std::prev(sections.end());
        }
        it->rows.push_back(&row);
    }
    for (Section &s : sections) {
        // Stable, so moves of equal size keep the order of the incoming rows.
        std::stable_sort(s.rows.begin(), s.rows.end(),
            [](const StageMoveRow *a, const StageMoveRow *b) { return moveSize(*a) > moveSize(*b); });
    }
    // Relies on the sort above: only then is the front row the largest move of its game.
    std::stable_sort(sections.begin(), sections.end(),
        [](const Section &a, const Section &b) { return moveSize(*a.rows.front()) > moveSize(*b.rows.front()); });

    Json list = Json::array();
    for (size_t i = 0; i < sections.size() && i < kSections; ++i) {
        const Section &s = sections[i];
        Json cards = Json::array();
        for (size_t k = 0; k < s.rows.size() && k < kCardsPerSection; ++k) {
            const StageMoveRow &row = *s.rows[k];
            // An unchanged price counts as not up, just like a fall.
            cards.push_back(Json {{"name", row.name.toStdString()},
                {"price", stream_text::dollars(static_cast<double>(row.nowCents) / 100.0).toStdString()},
                {"change", changeText(row).toStdString()}, {"up", row.nowCents > row.thenCents}});
        }
        list.push_back(Json {{"game", binder_io::gameLabel(s.game).toStdString()}, {"cards", std::move(cards)}});
    }
    // With no rows left, the record is still on, with an empty list of sections.
    return Json {{"on", true}, {"sections", std::move(list)}};
}

QList<StageMoveRow> rowsOf(const QList<MoverRow> &moves)
{
    QList<StageMoveRow> rows;
    rows.reserve(moves.size());
    for (const MoverRow &move : moves) {
        // A move without a binder entry has neither game nor card name to show.
        if (!move.entry)
            continue;
        // The values go in by position, in the field order of StageMoveRow; game and name have the
        // same type, so a swap would compile unnoticed.
        rows.append(StageMoveRow {
            move.entry->game(), move.entry->card().name(), move.mover.key, move.mover.thenCents, move.mover.nowCents});
    }
    return rows;
}

StageMovers over(MoversService &service)
{
    // The hooks hold only a reference and keep no copy of the moves: each call asks the service
    // anew.
    return {.movesAtLeast = [&service](qint64 minCents,
                                double minFraction) { return rowsOf(service.movesAtLeast(minCents, minFraction)); },
        .addListener = [&service](std::function<void()> changed) { return service.addListener(std::move(changed)); },
        .removeListener = [&service](int handle) { service.removeListener(handle); }};
}

namespace {

// The one place shared by install, installed and _uninstall, created empty on first use.
std::optional<StageMovers> &slot()
{
    static std::optional<StageMovers> movers;
    return movers;
}

}  // namespace

// All three hooks are checked before the slot is touched, so a throw leaves an earlier
// installation in place; a later successful call replaces it. An empty hook would otherwise throw
// only when first called.
void install(StageMovers movers)
{
    if (!movers.movesAtLeast)
        throw std::invalid_argument("stage movers: the hook StageMovers::movesAtLeast is empty");
    if (!movers.addListener)
        throw std::invalid_argument("stage movers: the hook StageMovers::addListener is empty");
    if (!movers.removeListener)
        throw std::invalid_argument("stage movers: the hook StageMovers::removeListener is empty");
    slot() = std::move(movers);
}

// The pointer leads into the slot itself, so it must not be used after _uninstall.
const StageMovers *installed()
{
    return slot() ? &*slot() : nullptr;
}

void _uninstall()
{
    slot().reset();
}

}  // namespace tandrel::stage_movers
