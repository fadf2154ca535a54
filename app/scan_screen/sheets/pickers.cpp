/*
 * Asks which printing a scan is when the candidates need a decision, and applies the answer. A
 * request enters openVariantPicker(), which shows a confirm for one row or a sheet for several
 * through hooks, then cleans up the engine, starts a cooldown and either adds a card or changes
 * the finish of a session row. The art pick compares a camera picture with a family's reference
 * pictures and, when unsure, sends its own question down the same path. pickState.open holds back
 * a second question while one is up. Coroutines hold a weak token and check it after a wait before
 * they touch the picker again.
 */
#include "app/scan_screen/sheets/pickers.h"

#include "app/diag/diag.h"
#include "app/index/card_lookup.h"
#include "app/model/card/card_languages.h"
#include "app/model/card/card_rows.h"
#include "app/model/card/entry_versions.h"
#include "app/readers/vision/vision_stats.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/flags/flag_snapshot.h"
#include "app/scan_screen/layout/compact_layout.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/session/session_options.h"

#include <QCoro/QCoroFuture>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tandrel {

using namespace numberless_sets;
using card_languages::sharesEnglishRow;
using card_rows::idsOf;
using card_rows::keysOf;
using card_rows::namesOf;

namespace {

// While a cooldown runs, openVariantPicker() ignores the same pick id. A dismissed question may
// return after 5 seconds, an answered one after 12.
constexpr auto kChoiceCooldown = std::chrono::seconds(12);
constexpr auto kDismissCooldown = std::chrono::seconds(5);

const QSet<QString> &gameIds()
{
    static const QSet<QString> ids {u"mtg"_s, u"lorcana"_s, u"yugioh"_s, u"pokemon"_s, u"onepiece"_s, u"gundam"_s,
        u"fab"_s, u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    return ids;
}

QStringList gameIdList()
{
    // A QSet has no fixed order, so the ids are sorted to give the same list on each run.
    QStringList ids = gameIds().values();
    ids.sort();
    return ids;
}

bool oneValue(const QStringList &values)
{
    // An empty list counts as one value: the lambda never runs, so front() is not called on it.
    return std::all_of(values.begin(), values.end(), [&](const QString &v) { return v == values.front(); });
}

bool sameNumber(const std::vector<CardResult> &rows)
{
    QStringList cns;
    for (const CardResult &row : rows)
        cns.append(row.cn());
    return oneValue(cns);
}

int positionOf(const std::vector<CardResult> &rows, const QString &id)
{
    // The first match wins when an id occurs twice; -1 means not found, which the callers pass on
    // as "no position".
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id() == id)
            return static_cast<int>(i);
    return -1;
}

// The game of a matched key: its text before the first ":", "mtg" when it has none.
QString gameOfKey(const QString &matched)
{
    // A key that starts with ":" also counts as having no game, so ":12" gives "mtg" and not an
    // empty string.
    const qsizetype colon = matched.indexOf(u':');
    return colon <= 0 ? u"mtg"_s : matched.left(colon);
}

QString languageName(const QString &code)
{
    static const QHash<QString, QString> names {{u"en"_s, u"English"_s}, {u"ja"_s, u"Japanese"_s},
        {u"ph"_s, u"Phyrexian"_s}, {u"ko"_s, u"Korean"_s}, {u"de"_s, u"German"_s}, {u"it"_s, u"Italian"_s},
        {u"es"_s, u"Spanish"_s}, {u"fr"_s, u"French"_s}, {u"pt"_s, u"Portuguese"_s}, {u"ru"_s, u"Russian"_s},
        {u"zhs"_s, u"Chinese"_s}, {u"zht"_s, u"Chinese"_s}, {u"id"_s, u"Indonesian"_s}, {u"th"_s, u"Thai"_s},
        {u"nl"_s, u"Dutch"_s}, {u"pl"_s, u"Polish"_s}};
    // A code missing from the table is shown as it is.
    return names.value(code, code);
}

}  // namespace

QString pickOutcomeText(PickOutcome outcome)
{
    return outcome == PickOutcome::chose ? u"PickOutcome.chose"_s : u"PickOutcome.dismissed"_s;
}

// ---------------------------------------------------------------- the log lines

QString pick_log::shown(const QString &pickId, const std::vector<CardResult> &rows)
{
    QStringList pairs;
    // Only 12 pairs are listed, while n= gives the full count: 15 rows print 12 pairs and " +3
    // more".
    for (size_t i = 0; i < rows.size() && i < 12; ++i)
        pairs.append(rows[i].set() + u'/' + rows[i].cn());
    QString line = u"pick shown: "_s + pickId + u" n="_s + QString::number(rows.size()) + u" ["_s + pairs.join(u", "_s);
    if (rows.size() > 12)
        line += u" +"_s + QString::number(rows.size() - 12) + u" more"_s;
    return line + u']';
}

QString pick_log::dismissed(const QString &pickId, const std::vector<CardResult> &rows)
{
    QString line = u"pick dismissed: "_s + pickId + u" offered="_s + QString::number(rows.size());
    // A lone candidate's line ends at "offered=1"; the ids are added when there were several.
    if (rows.size() == 1)
        return line;
    QStringList ids;
    for (const CardResult &row : rows)
        ids.append(row.id());
    return line + u" ["_s + ids.join(u',') + u']';
}

QString pick_log::chose(const QString &pickId, const QString &chosenId, std::optional<bool> visionAgree, int row)
{
    QString line = u"pick: "_s + pickId + u" chose="_s + chosenId;
    // Left out when nothing was suggested, so a missing visionAgree is not the same as a false
    // one.
    if (visionAgree)
        line += u" visionAgree="_s + (*visionAgree ? u"true"_s : u"false"_s);
    return line + u" row="_s + QString::number(row);
}

// ---------------------------------------------------------------- rules and texts

bool oneRowAutoCommits(const QString &pickId)
{
    static const QStringList prefixes;  // deliberately empty: a lone candidate is always asked
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &p) { return pickId.startsWith(p); });
}

bool oneRowAutoCommitNow(const QString &pickId, bool topAgain, bool nameAgreed, bool namePins, bool settledNewCard)
{
    // With the empty prefix list the first test fails for any pick id, so the other facts count
    // only once a prefix is listed. Then the card must not already be on top, and the other three
    // must all hold.
    return oneRowAutoCommits(pickId) && !topAgain && settledNewCard && nameAgreed && namePins;
}

std::optional<QString> rowConfirmBody(const QString &pickId, const std::vector<CardResult> &rows, bool nameNarrowed,
    bool truncation, std::optional<int> poolCount)
{
    return confirmBodyCopy(static_cast<int>(rows.size()),
        variant_vision::pickShowsDifferentCards(pickId, namesOf(rows)), nameNarrowed, sameNumber(rows), pickId,
        poolCount, truncation);
}

std::optional<QString> pickerLangNote(const std::vector<CardResult> &rows)
{
    // The first row whose pictures come from the English card decides the language named, even
    // when later rows have another one.
    for (const CardResult &row : rows) {
        if (sharesEnglishRow(gameOfKey(row.matched()), row.lang()))
            return languageName(row.lang()) + u" printing: the pictures show the English card"_s;
    }
    return std::nullopt;
}

QString pickerPriceText(std::optional<double> price)
{
    return price ? u"$"_s + QString::number(*price, 'f', 2) : u"—"_s;
}

QString pickerUnpricedReason(const CardResult &card)
{
    const CardLookup::PriceRowHook &sheet = CardLookup::priceFor();
    // Without a price hook there is no record, and the reason is worked out from that and the
    // card's default finish.
    const std::optional<nlohmann::ordered_json> record = sheet ? sheet(card.id()) : std::nullopt;
    return card_lookup::unpricedReason(record, card_lookup::defaultPrintingFinish(card.finishes()));
}

bool artMatchIsClear(std::optional<double> distance, std::optional<double> margin)
{
    // Compared in thousandths, as logged, so that 0.5 and 0.15 are not lost to binary fractions.
    if (!distance || !margin)
        return false;
    // Both limits are inclusive: a distance of 0.5 becomes 500 and a margin of 0.15 becomes 150,
    // which is clear. A distance of 0.3 with a margin of 0.1 is not, since the runner-up is too
    // near. A missing value is never clear.
    return std::llround(*distance * 1000) <= 500 && std::llround(*margin * 1000) >= 150;
}

// ---------------------------------------------------------------- the sheet

PickerSheetModel::PickerSheetModel(Inputs inputs)
    : _in(std::move(inputs))
{
    // The facts about the rows are worked out once here, since title(), body() and
    // tappedConfirmBody() all use them. They read _in, as the parameter has already been moved
    // from.
    const QStringList names = namesOf(_in.rows);
    _severalNames = QSet<QString>(names.begin(), names.end()).size() > 1;
    _oneNumber = sameNumber(_in.rows);
    _truncation = pickIsTruncationAsk(_in.pickId, gameIdList(), keysOf(_in.rows));
    _nameQuestion = pickNameIsTheQuestion(_in.pickId);
    _differentCards = variant_vision::pickShowsDifferentCards(_in.pickId, names);
    QStringList cns;
    QStringList sets;
    for (const CardResult &row : _in.rows) {
        cns.append(row.cn());
        sets.append(row.set());
    }
    // Without a lookup each set reports 0 as its highest plain number.
    const auto maxPlain = _in.maxPlainCn ? _in.maxPlainCn : [](const QString &) { return 0; };
    _fold = sheetFold(_in.borderShade, cns, maxPlain, _in.printedTotal, sets);
    // A fold that shows nothing would leave an empty sheet, so all rows are shown in their given
    // order. The folded list is cleared too, or those rows would appear twice after expand().
    if (_fold.partition.shown.empty()) {
        _fold.partition.folded.clear();
        for (int i = 0; i < static_cast<int>(_in.rows.size()); ++i)
            _fold.partition.shown.push_back(i);
    }
    // title() indexes the rows with this value, so it must lie inside them. The rows must not be
    // empty, which openVariantPicker() checks before a sheet is made.
    if (_fold.startIndex < 0 || _fold.startIndex >= static_cast<int>(_in.rows.size()))
        _fold.startIndex = 0;
}

QString PickerSheetModel::title() const
{
    const CardResult &lead = _in.rows[static_cast<size_t>(_fold.startIndex)];
    return pickerSheetTitle(lead.cn(), lead.name(), _severalNames, _nameQuestion, _oneNumber, _truncation);
}

QString PickerSheetModel::body() const
{
    return pickerBodyCopy(
        static_cast<int>(_in.rows.size()), _differentCards, _in.nameNarrowed, _oneNumber, _in.pickId, _truncation);
}

std::vector<int> PickerSheetModel::visibleRows() const
{
    // The numbers are indexes into the input rows, not places on screen. With 0 and 2 shown and 1
    // and 3 folded, the expanded order is 0, 2, 1, 3.
    std::vector<int> out = _fold.partition.shown;
    if (_expanded)
        out.insert(out.end(), _fold.partition.folded.begin(), _fold.partition.folded.end());
    return out;
}

std::optional<QString> PickerSheetModel::expanderLabel() const
{
    if (_expanded || _fold.partition.folded.empty())
        return std::nullopt;
    return _fold.label;
}

void PickerSheetModel::expand()
{
    // Expanding goes one way and happens once, so changed is not called again on a second tap or
    // when nothing is folded.
    if (_expanded || _fold.partition.folded.empty())
        return;
    _expanded = true;
    if (changed)
        changed();
}

std::optional<int> PickerSheetModel::readingPosition(int index) const
{
    // Turns a row index into its place in the reading order. An index that is not in that order,
    // such as the -1 of a missing choice, gives no position.
    const std::vector<int> order = readingOrder();
    const auto it = std::find(order.begin(), order.end(), index);
    return it == order.end() ? std::nullopt : std::optional<int>(static_cast<int>(it - order.begin()));
}

std::optional<QString> PickerSheetModel::tappedConfirmBody() const
{
    // Passes the size of the whole sheet as the pool count, so the text for a tapped row can take
    // account of the others offered.
    return rowConfirmBody(_in.pickId, _in.rows, _in.nameNarrowed, _truncation, static_cast<int>(_in.rows.size()));
}

// ---------------------------------------------------------------- the picker

VariantPicker::VariantPicker(ScannerPageState &page, ScanEngine &engine)
    : _page(page)
    , _engine(engine)
{
    // The art pick compares the camera's picture of now with the family's reference pictures.
    hooks.grabFrame = [&engine] { return flag_snapshot::livePicture(engine); };
    // The hook captures the page by reference, so the page must outlive it.
    hooks.references = [&page](std::vector<CardResult> rows) { return page.cardData.visionRefs(std::move(rows)); };
}

VariantPicker::~VariantPicker() = default;

void VariantPicker::install(PickSettler &settler)
{
    // A picker or art pick the owner put in already stays.
    _ownsOpen = !settler.hooks.openPicker;
    // Remembered so that uninstall() removes just the hooks that were set here.
    _ownsArt = !settler.hooks.artPick;
    if (_ownsOpen)
        settler.hooks.openPicker = [this](PickerRequest request) { return openVariantPicker(std::move(request)); };
    if (_ownsArt)
        settler.hooks.artPick
            = [this](const ScanEntry &entry) { QCoro::connect(artPickInFamily(entry), &_context, [] {}); };
    // The settler's camera and reference hooks are read when the art pick runs, so hooks filled in
    // after this call are used too.
    _settler = &settler;
    // Stats already set on the picker are kept; the settler's are a fallback.
    if (!visionStats)
        visionStats = settler.visionStats;
}

void VariantPicker::uninstall(PickSettler &settler)
{
    // The hooks capture this picker, so they have to be removed before it is destroyed if the
    // settler lives on.
    if (_ownsOpen)
        settler.hooks.openPicker = nullptr;
    if (_ownsArt)
        settler.hooks.artPick = nullptr;
    _ownsOpen = _ownsArt = false;
    _settler = nullptr;
}

bool VariantPicker::_shown() const
{
    // The hook replaces the page's own state when it is set.
    return hooks.shown ? hooks.shown() : _page.mounted();
}

void VariantPicker::_log(const QString &line) const
{
    if (hooks.log)
        hooks.log(line);
    else
        Diag::log(line);
}

int VariantPicker::_generation() const
{
    // Joins two counters into one value that changes when either goes up: 2 game switches and 3
    // camera releases give 2003. The art pick compares it before and after a wait to notice that
    // the scene has changed.
    return _page.gameSwitch.switchSeq() * 1000 + _page.camera.releaseCount();
}

ScanEntry *VariantPicker::_row(qint64 seq)
{
    // Rows are found again by seq because the list can change during a wait, and a pointer kept
    // from before could then dangle. Null means the row is gone.
    for (ScanEntry &entry : _page.sessionRows)
        if (entry.seq == seq)
            return &entry;
    return nullptr;
}

QList<VariantOption> VariantPicker::_options(
    const std::vector<CardResult> &rows, const std::optional<QString> &hint) const
{
    if (hooks.options)
        return hooks.options(rows, hint);
    return _page._optionsFor(rows, hint);
}

QCoro::Task<void> VariantPicker::openVariantPicker(PickerRequest request)
{
    // The request carries only the id; the candidates are held by the engine and must be stored
    // there first, as askArtPick() does.
    const std::optional<std::vector<CardResult>> rows = _engine.pickRows(request.pickId);
    if (!rows || rows->empty())
        co_return;
    // Dropped without a queue or a log line when a question is up or this id is cooling down.
    if (_page.pickState.open || _page.pickState.cooldowns.active(request.pickId))
        co_return;
    // A lone candidate would only commit by itself for a listed prefix; there are none.
    if (rows->size() == 1) {
        // The same card already at the front of the session blocks an automatic commit, so one
        // card is not added twice in a row that way.
        const bool top = !_page.sessionRows.isEmpty() && _page.sessionRows.front().result.id() == rows->front().id();
        if (oneRowAutoCommitNow(request.pickId, top, request.namesAgreed, _engine.pickNamePinsOf(request.pickId),
                request.settledNewCard)) {
            _page._addCard(rows->front(), false, true, true);
            co_return;
        }
    }
    // Set before the first wait, so that a request arriving while the screen is up is turned away.
    _page.pickState.open = true;
    _engine.resetEvidence();
    if (rows->size() == 1) {
        QCoro::Task<void> one = _confirmOne(request, *rows);
        co_await std::move(one);
    } else {
        QCoro::Task<void> many = _sheetMany(request, *rows);
        co_await std::move(many);
    }
}

void VariantPicker::_afterShowing(bool chose)
{
    // Shared by both kinds of question. It reopens the way for the next one and clears what the
    // engine gathered for this one; the evidence itself is dropped only after a dismissal.
    _page.pickState.open = false;
    _engine.clearBallots();
    _engine.clearBorderShade();
    _engine.profileHygiene(chose);
    _engine.resetTitleWait();
    if (!chose)
        _engine.resetEvidence();
}

void VariantPicker::_afterChoice(const PickerRequest &request, const CardResult &chosen, int row)
{
    _page.pickState.answers.insert(request.pickId, chosen.id());
    // Stays empty when nothing was suggested, so such picks count neither as agreeing nor as
    // disagreeing.
    std::optional<bool> agree;
    if (request.suggestedId)
        agree = chosen.id() == *request.suggestedId;
    _log(pick_log::chose(request.pickId, chosen.id(), agree, row));
    if (request.suggestedId && visionStats) {
        const QString family = PickSettler::pickGame(request.pickId);
        visionStats->bump(family, u"suggest"_s);
        visionStats->bump(family, *agree ? u"agree"_s : u"disagree"_s);
        // Counted on top of "disagree". If A was suggested with suggestedCommit and B is chosen,
        // "suggest", "disagree" and "disagreeCommit" each go up by one and the pair is noted.
        if (!*agree && request.suggestedCommit) {
            visionStats->bump(family, u"disagreeCommit"_s);
            visionStats->note(u"disagreeCommit"_s, family, request.pickId, request.suggestedId, chosen.id());
        }
    }
    // An art pick changes the finish of a row already in the session. An ordinary pick gets false
    // here and is added; so is an art pick whose row is gone or no longer holds the chosen card.
    if (!answerArtPick(request.pickId, chosen))
        _page._addCard(chosen, false, true, true);
}

QCoro::Task<void> VariantPicker::_confirmOne(PickerRequest request, std::vector<CardResult> rows)
{
    // Held weakly, so it expires with the picker and doesn't keep it alive.
    const std::weak_ptr<int> alive = _alive;
    const QString id = request.pickId;
    _log(pick_log::shown(id, rows));
    const bool truncation = pickIsTruncationAsk(id, gameIdList(), keysOf(rows));
    const std::optional<QString> hint = _engine.pickHint(id);
    VariantConfirmState state(_options(rows, hint), 0, truncation, pickNameIsTheQuestion(id),
        rowConfirmBody(id, rows, _engine.pickNameNarrowedOf(id), truncation));
    std::optional<int> answer;
    // A screen that fails counts as a dismissal, so the question never stays open for good.
    try {
        // Without a confirm hook the answer stays empty and is handled as a dismissal.
        if (hooks.confirm) {
            QCoro::Task<std::optional<int>> asked = hooks.confirm(std::move(state));
            answer = co_await std::move(asked);
        }
    } catch (...) {
        answer.reset();
    }
    // The picker may have been destroyed during the wait, so this check must come before any
    // member is used.
    if (alive.expired())
        co_return;
    // There is one row, so any index from 0 up means yes; a negative one counts as a dismissal.
    const bool chose = answer && *answer >= 0;
    if (!chose)
        _log(pick_log::dismissed(id, rows));
    if (telemetry.record) {
        std::optional<int> suggested;
        // A suggestion for some other card has no position among the offered rows and is recorded
        // as none.
        if (request.suggestedId && rows.front().id() == *request.suggestedId)
            suggested = 0;
        telemetry.record(chose ? std::optional<int>(0) : std::nullopt, 1,
            chose ? PickOutcome::chose : PickOutcome::dismissed, id, suggested);
    }
    _afterShowing(chose);
    // The cooldown starts even if the page has gone meanwhile; only the choice itself needs the
    // page to be shown.
    if (chose)
        _page.pickState.cooldowns.start(id, kChoiceCooldown, rows.front().id());
    else
        _page.pickState.cooldowns.start(id, kDismissCooldown, std::nullopt);
    if (chose && _shown())
        _afterChoice(request, rows.front(), 0);
}

QCoro::Task<void> VariantPicker::_sheetMany(PickerRequest request, std::vector<CardResult> rows)
{
    const std::weak_ptr<int> alive = _alive;
    const QString id = request.pickId;
    PickerSheetModel::Inputs in;
    in.pickId = id;
    // Copied, because the sheet model takes over its inputs while the rows are still needed below
    // for positions, logs and the sticky check.
    in.rows = rows;
    in.nameNarrowed = _engine.pickNameNarrowedOf(id);
    in.borderShade = _engine.pickBorderShadeOf(id);
    in.printedTotal = _engine.pickPrintedTotalOf(id);
    in.maxPlainCn
        = hooks.maxPlainCn ? hooks.maxPlainCn : [this](const QString &set) { return _engine.maxPlainCn(set); };
    in.hint = _engine.pickHint(id);
    in.asRead = _engine.pickAsReadOf(id);
    in.suggestedId = request.suggestedId;
    in.rememberedId = request.rememberedId;
    // Shared with the screen, since the reading order is still asked for here after the sheet has
    // answered.
    auto sheet = std::make_shared<PickerSheetModel>(std::move(in));
    _log(pick_log::shown(id, rows));
    std::optional<CardResult> chosen;
    try {
        if (hooks.sheet) {
            QCoro::Task<std::optional<CardResult>> asked = hooks.sheet(sheet);
            chosen = co_await std::move(asked);
        }
    } catch (...) {
        chosen.reset();
    }
    if (alive.expired())
        co_return;
    _page.pickState.open = false;
    // The answer is a card, so it is mapped back to its index by id; -1 stands for no choice.
    const int chosenIndex = chosen ? positionOf(rows, chosen->id()) : -1;
    const int suggestedIndex = request.suggestedId ? positionOf(rows, *request.suggestedId) : -1;
    if (!chosen)
        _log(pick_log::dismissed(id, rows));
    // Records places in reading order instead of row indexes, because folding can put the rows in
    // another order.
    if (telemetry.record)
        telemetry.record(sheet->readingPosition(chosenIndex), static_cast<int>(rows.size()),
            chosen ? PickOutcome::chose : PickOutcome::dismissed, id, sheet->readingPosition(suggestedIndex));
    _afterShowing(chosen.has_value());
    _page.pickState.cooldowns.start(
        id, chosen ? kChoiceCooldown : kDismissCooldown, chosen ? std::optional<QString>(chosen->id()) : std::nullopt);
    if (!chosen || !_shown())
        co_return;
    _page.pickState.answers.insert(id, chosen->id());
    const QStringList names = namesOf(rows);
    // The choice is made sticky only if the id is a game variant pick, the keys pass the same-key
    // test and the names belong to one card family. Otherwise just the plain answer is remembered.
    if (variant_vision::isGameVariantPick(id, gameIds()) && variant_vision::stickySameKey(id, keysOf(rows))
        && variant_vision::sameCardFamily(names))
        _page.pickState.sticky.insert(id, chosen->id());
    // Logs the place in reading order, or the row index if the card has no such place.
    _afterChoice(request, *chosen, sheet->readingPosition(chosenIndex).value_or(chosenIndex));
}

// ---------------------------------------------------------------- a candidate row

VariantRowText variantRowText(const CardResult &row, const VariantRowFacts &facts)
{
    VariantRowText text;
    QStringList parts;
    // Empty parts are skipped, so no stray separators appear. A row with number 12, no tells, a
    // set name and a known year reads as "#12", the set name and the year.
    if (!row.cn().isEmpty())
        parts.append(u"#"_s + row.cn());
    if (!row.tells().isEmpty())
        parts.append(row.tells());
    // The set name is left out when the tells already contain it.
    if (!row.setName().isEmpty() && !row.tells().contains(row.setName()))
        parts.append(row.setName());
    if (facts.sets) {
        if (const std::optional<QString> year = session_options::setYear(row.set(), *facts.sets))
            parts.append(*year);
    }
    text.caption = parts.join(u"  ·  "_s);
    if (const std::optional<QString> legacy = oldSetNote(row.set()))
        text.notes.append(*legacy);
    if (facts.hiddenFinishNote)
        text.notes.append(*facts.hiddenFinishNote);
    if (facts.numberVariants)
        text.numberLine
            = facts.asRead ? u"the number as the camera read it"_s : u"the same number with one more digit"_s;
    // Both can be true for one row, and then they share one line; the remembered pick is named
    // first.
    const bool remembered = facts.rememberedId && *facts.rememberedId == row.id();
    const bool suggested = facts.suggestedId && *facts.suggestedId == row.id();
    if (remembered)
        text.pickLine = suggested ? u"your pick last time · camera agrees"_s : u"your pick last time"_s;
    else if (suggested)
        text.pickLine = u"camera thinks it's this one"_s;
    return text;
}

// ---------------------------------------------------------------- the art pick

QCoro::Task<void> VariantPicker::artPickInFamily(ScanEntry entry)
{
    const std::weak_ptr<int> alive = _alive;
    const QList<CardResult> family = entry.finishRows;
    const QString cardId = entry.result.id();
    const qint64 seq = entry.seq;
    // A family of one leaves nothing to choose, and without both hooks there is nothing to
    // compare.
    if (family.size() < 2 || !hooks.grabFrame || !hooks.references)
        co_return;
    QCoro::Task<std::optional<QImage>> grab = hooks.grabFrame();
    const std::optional<QImage> picture = co_await std::move(grab);
    if (alive.expired() || !picture || picture->isNull())
        co_return;
    // Taken after the picture is in hand, so a game switch or camera release during the two waits
    // below makes the result stale.
    const int generation = _generation();
    std::vector<CardResult> familyRows(family.begin(), family.end());
    QCoro::Task<QList<std::optional<VariantSig>>> fetch = hooks.references(familyRows);
    const QList<std::optional<VariantSig>> refs = co_await std::move(fetch);
    if (alive.expired() || !_shown() || _generation() != generation)
        co_return;
    GuideJob job {*picture, refs};
    std::optional<VisionMatch> match;
    if (hooks.match) {
        QCoro::Task<std::optional<VisionMatch>> run = hooks.match(std::move(job));
        match = co_await std::move(run);
    } else {
        QFuture<std::optional<VisionMatch>> run = variant_vision::searchGuideInWorker(std::move(job));
        match = co_await run;
    }
    // The index is used on the family, so it must lie inside it; this relies on the references
    // being in the same order as the rows.
    if (alive.expired() || !_shown() || _generation() != generation || !match || match->index < 0
        || match->index >= family.size())
        co_return;
    const bool clear = artMatchIsClear(match->distance, match->margin);
    const QString bestId = family[match->index].id();
    _log(u"art pick: "_s + entry.result.matched() + u" family="_s + QString::number(family.size()) + u" best="_s
        + bestId + u" d="_s + QString::number(match->distance, 'f', 3) + u" margin="_s
        + QString::number(match->margin, 'f', 3) + u' ' + (clear ? u"clear"_s : u"not clear -- kept "_s + cardId));
    ScanEntry *row = _row(seq);
    // The row may have been changed by hand during the search. The match is used only if the row
    // still has the same family and still shows the card it started with.
    if (!row || idsOf(row->finishRows) != idsOf(family) || row->result.id() != cardId)
        co_return;
    if (clear) {
        if (match->index == row->finishIndex)
            co_return;
        // The finish moves one step at a time through cycleFinish(). The count limit ends the loop
        // even if the wanted index is never reached.
        for (int i = 0; i < family.size() && row->finishIndex != match->index; ++i)
            row->cycleFinish();
        _page.coach.set(row->result.name() + u" — printing matched by its picture. Foil switches it."_s);
        if (_page.hooks.fetchPrice)
            _page.hooks.fetchPrice(*row);
        co_return;
    }
    // When the references show fewer than two different pictures, the question could not be
    // settled by looking, so the row is left as it is.
    if (variant_vision::distinctPictures(refs) >= 2)
        askArtPick(*row, family, bestId);
}

void VariantPicker::askArtPick(const ScanEntry &entry, const QList<CardResult> &family, const QString &bestId)
{
    // The row's seq makes the id its own, so answers and cooldowns for two rows don't mix.
    const QString pickId = u"pick:fwart:"_s + QString::number(entry.seq);
    std::vector<CardResult> rows;
    // Puts the best match first and keeps the order of the rest: A, B, C with C as best becomes C,
    // A, B.
    for (const CardResult &row : family)
        if (row.id() == bestId)
            rows.push_back(row);
    for (const CardResult &row : family)
        if (row.id() != bestId)
            rows.push_back(row);
    // Both must be stored before the picker opens: it reads the rows back by id, and the answer
    // finds its session row through artPicks.
    _engine.setPickRows(pickId, rows);
    artPicks.insert(pickId, entry.seq);
    _log(u"art pick: not sure -- asking "_s + pickId + u" ("_s + QString::number(rows.size()) + u" printings)"_s);
    PickerRequest request;
    request.pickId = pickId;
    request.suggestedId = bestId;
    // Started without waiting for it, so the art pick can end while the question is still up.
    QCoro::connect(openVariantPicker(std::move(request)), &_context, [] {});
}

bool VariantPicker::answerArtPick(const QString &pickId, const CardResult &chosen)
{
    const auto it = artPicks.constFind(pickId);
    if (it == artPicks.constEnd())
        return false;
    // Copied out first, because removing the entry invalidates the iterator. The entry goes even
    // if the row turns out to be missing, so it is used at most once.
    const qint64 seq = *it;
    artPicks.remove(pickId);
    ScanEntry *row = _row(seq);
    if (!row)
        return false;
    int target = -1;
    for (int i = 0; i < row->finishRows.size(); ++i)
        if (row->finishRows[i].id() == chosen.id()) {
            target = i;
            break;
        }
    // False hands the card back to _afterChoice(), which then adds it as an ordinary pick.
    if (target < 0)
        return false;
    // Choosing the printing already shown changes nothing and fetches no price, but still returns
    // true so that no second card is added.
    if (target != row->finishIndex) {
        for (int i = 0; i < row->finishRows.size() && row->finishIndex != target; ++i)
            row->cycleFinish();
        if (_page.hooks.fetchPrice)
            _page.hooks.fetchPrice(*row);
    }
    _page.coach.set(row->result.name() + u" — printing set. Foil switches it."_s);
    return true;
}

// ---------------------------------------------------------------- the version switch

void VariantPicker::switchVersion(qint64 seq, const nlohmann::ordered_json &versionRow)
{
    ScanEntry *row = _row(seq);
    if (!row)
        return;
    const CardResult version = entry_versions::versionCard(row->result, versionRow);
    // Picking the current version again leaves the finish and the prices untouched.
    if (version.id() == row->result.id())
        return;
    int target = -1;
    for (int i = 0; i < row->finishRows.size(); ++i)
        if (row->finishRows[i].id() == version.id()) {
            target = i;
            break;
        }
    // A version that is among the finish rows is reached by cycling, which keeps the family in
    // place.
    if (target >= 0) {
        for (int i = 0; i < row->finishRows.size() && row->finishIndex != target; ++i)
            row->cycleFinish();
    } else {
        // A version outside the family replaces the card. The finish rows, finish and prices
        // belonged to the old card, so they are reset before a new price is asked for.
        row->result = version;
        row->finishRows.clear();
        row->finishIndex = 0;
        row->finish = u"nonfoil"_s;
        row->prices.clear();
        row->priceFetched = false;
    }
    _log(u"version: "_s + row->result.name() + u" ("_s + row->result.tells() + u')');
    if (_page.hooks.fetchPrice)
        _page.hooks.fetchPrice(*row);
    // The rebuild hook takes the place of onRebuild; the two are not both called.
    if (_page.hooks.rebuild)
        _page.hooks.rebuild();
    else if (_page.onRebuild)
        _page.onRebuild();
}

}  // namespace tandrel
