// The questions the Magic index builds for old cards and title reads: their rows and side facts.
#include "app/index/magic_index.h"

#include "app/diag/diag.h"
#include "app/index/magic_engine.h"
#include "app/index/magic_rows.h"
#include "app/index/magic_solver_policy.h"
#include "app/model/json/json_number.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using magic_rows::yearText;

// Builds the result that stands for a question rather than for one printing: set, set name and
// tells stay empty, and there is no image or price. The id is what ties it to the rows stored with
// the engine under that same id.
CardResult askShell(const QString &name, const QString &cn, const QString &id, const QString &matched)
{
    return CardResult(name, QString(), QString(), cn, id, QString(), matched, std::nullopt, std::nullopt);
}

}  // namespace

// Without a shade read by the camera nothing is stored. A single row gets the short camera wording
// and any other count gets the caller's sentence, since talk of folded printings has no meaning
// when one row is offered.
void MagicIndex::storeShadeHint(const QString &id, qsizetype rowCount, const QString &many)
{
    const auto &shade = ctx().borderShade;
    if (!shade)
        return;
    _engine.setPickBorderShade(id, *shade);
    _engine.setPickHint(id, rowCount == 1 ? u"camera: border looks "_s + *shade : many);
}

// Keys that resolve to no row drop out, so the wording and the count follow the rows found, not
// the keys asked. The result borrows its face from the first found row but carries the id of the
// ask, under which all rows are stored.
std::optional<CardResult> MagicIndex::titleAskResult(
    const TitleDoorAsk &ask, const QString &kind, const QString &matched)
{
    std::vector<CardResult> found;
    for (const QString &key : ask.rows)
        if (auto r = fromIndexKey(key))
            found.push_back(std::move(*r));
    if (found.empty())
        return std::nullopt;
    const auto n = static_cast<qsizetype>(found.size());
    if (const auto &shade = ctx().borderShade) {
        storeShadeHint(ask.id, n,
            u"Your card's border reads "_s + shade->toUpper()
                + u" — printings whose border disagrees are folded away."_s);
        // The border chip is locked for a veto question with at least two rows; a near-miss
        // question leaves it alone even when a shade was read.
        if (kind == u"veto"_s && n >= 2)
            _engine.frameHooks().lockChip(u"border"_s, *shade + u" border"_s);
    }
    const bool near = kind == u"near"_s;
    QString tells;
    if (n == 1)
        tells = near ? u"Closest match to a hard-to-read name — tap to check the card"_s
                     : u"1 old printing fits — tap to check the card"_s;
    else
        tells = near ? u"%1 close matches — tap the one in hand"_s.arg(n)
                     : u"%1 old printings — tap the one in hand"_s.arg(n);
    // Copied before the vector is moved into the engine; reading the front afterwards would touch
    // a moved-from vector. The count above is taken early for the same reason.
    const CardResult first = found.front();
    _engine.setPickRows(ask.id, std::move(found));
    return CardResult(
        first.name(), first.set(), first.setName(), first.cn(), ask.id, tells, matched, first.img(), std::nullopt);
}

std::optional<CardResult> MagicIndex::resolveRetro(const RetroRead &read)
{
    const auto &sets = ctx().sets;
    if (!sets.is_object())
        return std::nullopt;
    const auto meta = sets.find("meta");
    if (meta == sets.end() || !meta->is_object())
        return std::nullopt;
    QStringList window;
    QSet<QString> upperCodes;
    for (const auto &[code, entry] : meta->items()) {
        upperCodes.insert(QString::fromStdString(code).toUpper());
        const auto year = entry.is_array() && entry.size() > 2
            ? json_number::integerOf<int>(entry[1], json_number::Fraction::truncate)
            : std::nullopt;
        // A set passes if its year is at most one away from the year read: 1995 admits 1994 to
        // 1996. Widening to 64 bits keeps the subtraction of a badly misread year from overflowing
        // an int.
        if (year && std::abs(qint64(*year) - read.year) <= 1)
            window.append(QString::fromStdString(code));
    }
    QStringList numbers;
    // A candidate that is also a set code is taken for the code and dropped, whatever its case.
    // This needs the finished code table, which also holds sets outside the year window.
    for (const QString &n : QStringList {read.cn} + read.altCns)
        if (!upperCodes.contains(n.toUpper()))
            numbers.append(n);
    const QString readCredit = norm(read.artist);
    std::vector<std::pair<QString, CardResult>> kept;
    for (const QString &set : window) {
        for (const QString &number : numbers) {
            auto hit = fromIndex(set, number);
            if (!hit)
                continue;
            const QString rowArtist = artist(set, number);
            const QString rowCredit = norm(rowArtist);
            // A row without a usable credit is skipped first. Otherwise an unread artist, which
            // also normalizes to empty, would compare equal to it and count as a match.
            if (rowCredit.isEmpty())
                continue;
            if (readCredit == rowCredit || artistClose(read.artist, rowArtist))
                kept.emplace_back(set + u'/' + number, std::move(*hit));
        }
    }
    const QString numbersText = numbers.join(u"|#"_s);
    if (kept.empty()) {
        ctx().trace = u"retro %1|#%2|%3 → %4 sets, no artist match"_s.arg(
            QString::number(read.year), numbersText, read.artist, QString::number(window.size()));
        return std::nullopt;
    }
    _engine.frameHooks().lockChip(u"year"_s, u"© "_s + QString::number(read.year));
    // Number and artist chips get a value when every kept row agrees. Kept numbers 161 and 161
    // give "#161", while 161 and 208 pass no value. Credits are compared in normalized form, so
    // differences that norm removes do not split them.
    bool oneCn = true;
    bool oneCredit = true;
    const QString firstCredit = norm(artist(kept.front().second.set(), kept.front().second.cn()));
    for (const auto &[key, r] : kept) {
        oneCn = oneCn && r.cn() == kept.front().second.cn();
        oneCredit = oneCredit && norm(artist(r.set(), r.cn())) == firstCredit;
    }
    _engine.frameHooks().lockChip(
        u"total"_s, oneCn ? std::optional<QString>(u"#"_s + kept.front().second.cn()) : std::nullopt);
    _engine.frameHooks().lockChip(u"artist"_s,
        oneCredit ? std::optional<QString>(artist(kept.front().second.set(), kept.front().second.cn())) : std::nullopt);
    const QString id = u"pick:retro:%1:%2:%3"_s.arg(QString::number(read.year), read.cn, norm(read.artist));
    std::vector<CardResult> rowsOut;
    QStringList keys;
    // Each kept printing is followed at once by its List reprint and its stamped promos, so
    // versions sharing a number sit together. The trace names the kept keys alone, not these
    // siblings.
    for (const auto &[key, r] : kept) {
        keys.append(key);
        rowsOut.push_back(r);
        if (auto list = listSibling(r))
            rowsOut.push_back(std::move(*list));
        const auto stamped = stampedSiblings(r);
        rowsOut.insert(rowsOut.end(), stamped.begin(), stamped.end());
    }
    _engine.setPickRows(id, std::move(rowsOut));
    ctx().trace = u"retro %1|#%2 → %3 (ask)"_s.arg(QString::number(read.year), numbersText, keys.join(u' '));
    return askShell(kept.front().second.name(), read.cn, id, u"retro"_s);
}

// Turns keys into rows group by group. An entry without twinOf opens a group and becomes its base;
// the entries with twinOf after it add the base's List sibling. When asRead is given, the ids
// added by headline entries are inserted into it.
std::vector<CardResult> MagicIndex::askRows(const QStringList &keys, QSet<QString> *asRead) const
{
    const auto entries
        = magic_solver_policy::legacyAskRows(keys, [this](const QString &key) { return listKeyInIndex(key); });
    std::vector<CardResult> out;
    std::optional<CardResult> base;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto &entry = entries[i];
        if (!entry.twinOf)
            base = fromIndexKey(entry.key);
        // If the key that opens a group has no row, base is empty and the group's twins are
        // skipped too, since their row is derived from the base.
        if (!base)
            continue;
        std::vector<CardResult> added;
        if (!entry.twinOf)
            added.push_back(*base);
        else if (auto list = listSibling(*base))
            added.push_back(std::move(*list));
        // Stamped siblings wait for the last entry of the group, so they come after the List row
        // and are added once per group.
        const bool lastOfGroup = i + 1 == entries.size() || !entries[i + 1].twinOf;
        if (lastOfGroup) {
            const auto stamped = stampedSiblings(*base);
            added.insert(added.end(), stamped.begin(), stamped.end());
        }
        if (entry.headline && asRead)
            for (const CardResult &r : added)
                asRead->insert(r.id());
        out.insert(out.end(), added.begin(), added.end());
    }
    return out;
}

// The id is built from the first solution key, whereas name and number come from the first row
// found. The two can differ when the first key has no row.
std::optional<CardResult> MagicIndex::familyAskResult(
    const QStringList &solutionKeys, const QString &hitName, const QString &trace)
{
    auto found = askRows(solutionKeys);
    if (found.empty() || solutionKeys.isEmpty())
        return std::nullopt;
    const QString id = u"pick:mtg:family:"_s + solutionKeys.first();
    const CardResult first = found.front();
    const auto n = static_cast<qsizetype>(found.size());
    _engine.setPickRows(id, std::move(found));
    if (const auto &shade = ctx().borderShade)
        storeShadeHint(id, n,
            u"Your card's border reads "_s + shade->toUpper() + u" — the printings it rules out are folded below."_s);
    ctx().trace = trace;
    return askShell(first.name(), first.cn(), id, u"family:"_s + hitName);
}

CardResult MagicIndex::legacyAskResult(
    const LegacyVerdict &verdict, const QHash<QString, CardResult> &printings, const Corner &corner)
{
    const QString firstKey = verdict.askKeys.value(0);
    QSet<QString> cns;
    for (const QString &key : verdict.askKeys)
        cns.insert(key.mid(key.indexOf(u'/') + 1));
    // For an ask-only verdict, lea/161 with leb/161 leaves one number and gives "setamb", provided
    // the corner has no alternative pairs; lea/161 with 4ed/208 gives "peel". Any other verdict is
    // "trunc". A key without a slash counts whole, because indexOf returns -1 and mid then starts
    // at 0.
    const bool setamb = cns.size() == 1 && corner.pairAlts.isEmpty();
    const QString kind = verdict.askOnly ? (setamb ? u"setamb"_s : u"peel"_s) : u"trunc"_s;
    const QString id = u"pick:mtg:"_s + kind + u':' + firstKey;
    QSet<QString> asRead;
    _engine.setPickRows(id, askRows(verdict.askKeys, &asRead));
    _engine.setPickNamePins(id, false);
    if (!verdict.askOnly)
        _engine.setPickAsRead(id, asRead);
    // The printed total is passed on when the set alone is in doubt and the total is positive.
    if (kind == u"setamb"_s && corner.total && *corner.total > 0)
        _engine.setPickPrintedTotal(id, *corner.total);
    if (verdict.askOnly) {
        ctx().trace = u"legacy %1|%2 → ask[%3] %4"_s.arg(
            yearText(corner.year), yearText(corner.total), kind, verdict.askKeys.join(u' '));
    } else {
        ctx().trace
            = u"legacy %1 truncation-ambiguous with %2 → ask"_s.arg(firstKey, verdict.askKeys.mid(1).join(u','));
    }
    // The solver supplies the first key's printing; should it not, the index still names the card.
    QString name;
    const auto it = printings.constFind(firstKey);
    if (it != printings.constEnd())
        name = it->name();
    else if (const auto r = fromIndexKey(firstKey))
        name = r->name();
    const qsizetype slash = firstKey.indexOf(u'/');
    return askShell(name, slash < 0 ? QString() : firstKey.mid(slash + 1), id, kind);
}

// A name pins a printing when one key is left, the runner-up is at least 3 worse in distance, and
// the key's year is known. Another printing of that name within a year, or of unknown year,
// cancels it: against 1994, one from 1995 does and one from 1997 does not. The outcome is stored
// even when false.
bool MagicIndex::noteNamePins(const QString &id, const magic_solver_policy::TitleFamilySelection &selection)
{
    bool pins = false;
    if (selection.keys.size() == 1) {
        const QString &key = selection.keys.first();
        const int gap = selection.next - selection.d;
        const auto year = releaseYearOfKey(key);
        pins = gap > 2 && year.has_value();
        if (pins) {
            for (const QString &other : printingsNamed(selection.name)) {
                if (other == key)
                    continue;
                const auto y = releaseYearOfKey(other);
                if (!y || std::abs(*y - *year) <= 1) {
                    pins = false;
                    break;
                }
            }
        }
    }
    _engine.setPickNamePins(id, pins);
    return pins;
}

// Keys from legacyNames come first, in their order, then those of legacyPrintings not yet listed.
// An unknown name gives an empty list.
QStringList MagicIndex::printingsNamed(const QString &name) const
{
    QStringList out = ctx().legacyNames[name].value_or(QStringList());
    for (const QString &key : ctx().legacyPrintings[name].value_or(QStringList()))
        if (!out.contains(key))
            out.append(key);
    return out;
}

}  // namespace tandrel
