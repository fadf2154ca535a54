// The scanned entry, card keys and display lines, and the collection exports.
#include "app/model/card/model.h"

#include "app/model/card/copy_kind.h"
#include "app/model/card/finish_truth.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The first number is 1. The atomic counter keeps numbers distinct even when entries are made on
// several threads.
qint64 nextSeq()
{
    static std::atomic<qint64> counter {0};
    return ++counter;
}

}  // namespace

// ---------------------------------------------------------------- scanned entry

ScanEntry::ScanEntry(CardResult r, Named named)
    : seq(nextSeq())
    , result(std::move(r))
    , finishRows(std::move(named.finishRows))
    , qty(named.qty)
    , game(std::move(named.game))
{
    // Reads the member, not the parameter r, which has already been moved from.
    const QStringList &finishes = result.finishes();
    // Plain is preferred whenever the card has it or lists nothing; a card that lists only
    // "etched" starts as etched.
    finish = finishes.isEmpty() || finishes.contains(u"nonfoil"_s) ? u"nonfoil"_s : finishes.first();
    // In a family of two or more rows the position outranks the finish chosen above: row 0 is the
    // plain one, a later row is foil. If no row has the result's id, index and finish stay as they
    // are.
    if (finishRows.size() > 1) {
        for (int i = 0; i < finishRows.size(); ++i) {
            if (finishRows.at(i).id() == result.id()) {
                if (i > 0) {
                    finishIndex = i;
                    finish = u"foil"_s;
                }
                break;
            }
        }
    }
}

// Goes through the constructor, so the copy gets its own seq, and finishIndex is found again from
// the result's id.
ScanEntry ScanEntry::copy() const
{
    ScanEntry c(result, Named {.finishRows = finishRows, .game = game, .qty = qty});
    // Must follow the construction, which picks a starting finish of its own and would lose the
    // one the user had cycled to.
    c.finish = finish;
    c.condition = condition;
    c.gradeCompany = gradeCompany;
    c.grade = grade;
    c.priceCarried = priceCarried;
    c.prices = prices;
    c.priceFetched = priceFetched;
    return c;
}

// Works in two ways. Without a family it steps through the finishes of the one result and keeps
// the prices, which are keyed by finish; with a family it swaps the result for the next row.
void ScanEntry::cycleFinish()
{
    if (finishRows.size() < 2) {
        QStringList list = result.finishes();
        if (list.isEmpty()) {
            // Keeps the list from being empty, since the remainder below would otherwise divide by
            // zero.
            list = {u"nonfoil"_s};
        }
        const qsizetype i = list.indexOf(finish);
        // Wraps at the end. A finish not in the list has index -1, so the step lands on entry 0.
        finish = list.at((i + 1) % list.size());
        return;
    }
    finishIndex = (finishIndex + 1) % static_cast<int>(finishRows.size());
    result = finishRows.at(finishIndex);
    finish = finishIndex != 0 ? u"foil"_s : u"nonfoil"_s;
    // The prices belonged to the row just left. The flag must fall with them, or priceSettled
    // would report the new row as done before its prices arrive.
    prices.clear();
    priceFetched = false;
}

// An invalid pair of company and grade changes nothing, so an earlier valid grade survives a bad
// call.
void ScanEntry::markGraded(const QString &company, const QString &gradeValue)
{
    if (!copy_kind::validGrade(company, gradeValue)) {
        return;
    }
    gradeCompany = company;
    grade = gradeValue;
    condition = u"nm"_s;
}

// Worked out from the two fields each time; there is no separate flag to keep in step.
bool ScanEntry::isGraded() const
{
    return copy_kind::validGrade(gradeCompany, grade);
}

QString ScanEntry::priceKeyOf(const QString &finish)
{
    if (finish == u"foil"_s) {
        return u"usd_foil"_s;
    }
    if (finish == u"etched"_s) {
        return u"usd_etched"_s;
    }
    // A finish other than foil or etched is priced as plain.
    return u"usd"_s;
}

// A missing key and a key held without a value both read as no price.
std::optional<double> ScanEntry::_rawPrice() const
{
    const auto it = prices.constFind(priceKeyOf(finish));
    return it == prices.constEnd() ? std::nullopt : *it;
}

// A graded entry hides the price found for its finish unless priceCarried is set, even though
// prices may still hold one.
std::optional<double> ScanEntry::price() const
{
    if (!isGraded() || priceCarried) {
        return _rawPrice();
    }
    return std::nullopt;
}

// Also true when a fetch ended without a price, so settled does not mean that there is one.
bool ScanEntry::priceSettled() const
{
    return priceFetched || price().has_value();
}

// A price of exactly zero counts as no price.
bool ScanEntry::unpriced() const
{
    const auto p = price();
    return !p || *p == 0.0;
}

QString ScanEntry::shownFinish() const
{
    const QString &matched = result.matched();
    const qsizetype colon = matched.indexOf(u':');
    // The text before the colon in matched outranks the entry's own game. With no colon, or one at
    // the very start, game is used. FinishTruth may still prefer the prefix of the row id.
    const QString entryGame = colon > 0 ? matched.left(colon) : game;
    return FinishTruth::shownFinish(finish, entryGame, isGraded(), result.id(), result.tells());
}

namespace model {

// Compares with the first entry only, so the list must be newest first; the same card further down
// does not count.
bool isTopCardRescan(const QList<ScanEntry> &newestFirst, const CardResult &result)
{
    if (newestFirst.isEmpty()) {
        return false;
    }
    const ScanEntry &top = newestFirst.first();
    if (top.result.id() == result.id()) {
        return true;
    }
    // A sibling row of the family is the same card too. This matters after cycleFinish, which may
    // have moved the top entry to another row than the one scanned.
    return std::any_of(
        top.finishRows.begin(), top.finishRows.end(), [&](const CardResult &row) { return row.id() == result.id(); });
}

// ---------------------------------------------------------------- exports

namespace {

// The two Chinese codes keep separate names here. Both exports write a code that is not listed as
// it stands.
const QHash<QString, QString> &exportLanguageNames()
{
    static const QHash<QString, QString> names {
        {u"en"_s, u"English"_s},
        {u"ja"_s, u"Japanese"_s},
        {u"de"_s, u"German"_s},
        {u"fr"_s, u"French"_s},
        {u"it"_s, u"Italian"_s},
        {u"es"_s, u"Spanish"_s},
        {u"pt"_s, u"Portuguese"_s},
        {u"ko"_s, u"Korean"_s},
        {u"ru"_s, u"Russian"_s},
        {u"zhs"_s, u"Chinese Simplified"_s},
        {u"zht"_s, u"Chinese Traditional"_s},
        {u"ph"_s, u"Phyrexian"_s},
    };
    return names;
}

QString conditionName(const QString &code)
{
    static const QHash<QString, QString> names {
        {u"nm"_s, u"Near Mint"_s},
        {u"lp"_s, u"Lightly Played"_s},
        {u"mp"_s, u"Moderately Played"_s},
        {u"hp"_s, u"Heavily Played"_s},
        {u"dmg"_s, u"Damaged"_s},
    };
    // An unknown or empty code is exported as Near Mint.
    return names.value(code, u"Near Mint"_s);
}

QString pad2(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

// Put together from plain numbers, so the locale has no say in it. Month 3 becomes "03"; the year
// is not padded.
QString timeStamp(const QDateTime &t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    return QString::number(d.year()) + u'-' + pad2(d.month()) + u'-' + pad2(d.day()) + u' ' + pad2(tm.hour()) + u':'
        + pad2(tm.minute()) + u':' + pad2(tm.second());
}

// Two decimals, rounded half away from zero on the exact value; past 1e21 the shortest general form.
QString priceText(double v)
{
    if (std::isnan(v)) {
        return u"NaN"_s;
    }
    if (std::isinf(v)) {
        return v > 0 ? u"Infinity"_s : u"-Infinity"_s;
    }
    if (std::fabs(v) >= 1e21) {
        return QString::number(v, 'g', QLocale::FloatingPointShortest);
    }
    return QString::number(v, 'f', 2);
}

// Each field is quoted, needed or not, so commas and line breaks in a name cannot split a row.
// Quotes inside are doubled: a"b becomes "a""b".
QString csvField(const QString &value)
{
    QString out = value;
    out.replace(u'"', u"\"\""_s);
    return u'"' + out + u'"';
}

}  // namespace

// Joins entries that agree in every part of the key, in order of first appearance. The first entry
// supplies price and result; later ones add only their quantity.
QList<ScanEntry> mergeForExport(const QList<ScanEntry> &entries)
{
    QList<ScanEntry> merged;
    // Holds positions, not pointers, because an append may move the entries of merged.
    QHash<QString, qsizetype> byKey;
    for (const ScanEntry &e : entries) {
        // Finish, language and kind of copy are part of the key, so a foil and a plain copy of one
        // card remain two rows.
        const QString key = QStringList {e.result.id(), e.result.set(), e.result.cn(), e.finish, e.result.lang(),
            e.game, copy_kind::copyKindKey(e.condition, e.gradeCompany, e.grade)}
                                .join(u'|');
        if (const auto it = byKey.constFind(key); it != byKey.constEnd()) {
            // Held at the int range: rows of one print, apart only by their reprint mark, may each
            // hold that many.
            int &qty = merged[*it].qty;
            // Summed in 64 bits before clamping, as an int sum could overflow: 2147483647 plus 1
            // stays 2147483647.
            qty = static_cast<int>(std::clamp<qint64>(
                qint64 {qty} + e.qty, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
            continue;
        }
        ScanEntry n(e.result, ScanEntry::Named {.finishRows = {}, .game = e.game, .qty = e.qty});
        // Set after construction, because the constructor chooses a finish from the result alone.
        n.finish = e.finish;
        n.condition = e.condition;
        n.gradeCompany = e.gradeCompany;
        n.grade = e.grade;
        n.priceCarried = e.priceCarried;
        n.prices = e.prices;
        n.priceFetched = e.priceFetched;
        // Must come before the append: the size at this moment is the position the new entry will
        // take.
        byKey.insert(key, merged.size());
        merged.append(std::move(n));
    }
    return merged;
}

QString buildMoxfieldCsv(const QList<ScanEntry> &entries, const QDateTime &time)
{
    static const QStringList header {u"Count"_s, u"Tradelist Count"_s, u"Name"_s, u"Edition"_s, u"Condition"_s,
        u"Language"_s, u"Foil"_s, u"Tags"_s, u"Last Modified"_s, u"Collector Number"_s, u"Tandrel Price"_s,
        u"Tandrel Id"_s, u"Tandrel Condition"_s, u"Tandrel Grade Company"_s, u"Tandrel Grade"_s};
    // Taken once, so each row of the export carries the same time.
    const QString stamp = timeStamp(time);
    const auto line = [](const QStringList &fields) {
        QStringList quoted;
        quoted.reserve(fields.size());
        for (const QString &f : fields) {
            quoted.append(csvField(f));
        }
        return quoted.join(u',') + u"\r\n"_s;
    };
    // Starts with the byte order mark, by which spreadsheet programs recognise Unicode text.
    QString out = QString(QChar(0xFEFF)) + line(header);
    for (const ScanEntry &e : mergeForExport(entries)) {
        const bool graded = e.isGraded();
        QString price;
        // The same condition as in price(): a graded copy leaves the column empty unless its price
        // was carried.
        if (!graded || e.priceCarried) {
            if (const auto p = e._rawPrice()) {
                price = priceText(*p);
            }
        }
        // The values stand in the order of the header's fifteen names; change both together. The
        // dereferences of company and grade rely on isGraded() having answered true.
        out += line({
            QString::number(e.qty),
            u"0"_s,
            e.result.name(),
            e.result.set().toLower(),
            graded ? u"Near Mint"_s : conditionName(e.condition),
            exportLanguageNames().value(e.result.lang(), e.result.lang()),
            e.finish == u"nonfoil"_s ? QString() : e.finish,
            graded ? copy_kind::gradeLabel(*e.gradeCompany, *e.grade) : QString(),
            stamp,
            e.result.cn(),
            price,
            e.result.id(),
            e.condition,
            e.gradeCompany.value_or(QString()),
            e.grade.value_or(QString()),
        });
    }
    return out;
}

// A line reads like "2 Name (SET) 12 *F* #Japanese". Condition and grade separate entries in the
// merge but are not written, so two lines can look alike.
QString buildMoxfieldText(const QList<ScanEntry> &entries)
{
    QString out;
    for (const ScanEntry &e : mergeForExport(entries)) {
        out += QString::number(e.qty) + u' ' + e.result.name() + u" ("_s + e.result.set().toUpper() + u") "_s
            + e.result.cn();
        if (e.finish == u"foil"_s) {
            out += u" *F*"_s;
        } else if (e.finish == u"etched"_s) {
            out += u" *E*"_s;
        }
        if (e.result.lang() != u"en"_s) {
            const auto it = exportLanguageNames().constFind(e.result.lang());
            // Spaces are removed to keep the tag one word: "Chinese Simplified" becomes
            // "#ChineseSimplified".
            out += u" #"_s + (it != exportLanguageNames().constEnd() ? QString(*it).remove(u' ') : e.result.lang());
        }
        out += u'\n';
    }
    return out;
}

// ---------------------------------------------------------------- card keys

namespace {

// The first "/" (or other separator) at position 1 or later; -1 when there is none.
qsizetype separatorAfterFirst(const QString &key, QChar sep)
{
    return key.indexOf(sep, 1);
}

// Counts the ASCII digits only, not the digits of other scripts.
bool hasDigit(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// The whole text must be digits followed by capitals: "12AB" passes, "12" and "A12" do not.
bool isPkmDigitLedCode(const QString &text)
{
    static const QRegularExpression re(u"^[0-9]+[A-Z]+$"_s);
    return re.match(text).hasMatch();
}

bool packKeyIsPkmLegacy(const QString &game, const QString &key, bool jp)
{
    if (game != u"pokemon"_s || jp) {
        return false;
    }
    // A key without a slash is legacy only if one of these prefixes is followed at once by a
    // digit: "SWSH12" is, "SWSH" is not.
    if (separatorAfterFirst(key, u'/') < 0) {
        static const QRegularExpression oldPromo(u"^(SWSH|HGSS|XY|SM|BW|DP)\\d"_s);
        return oldPromo.match(key).hasMatch();
    }
    const QString p = key.left(key.indexOf(u'/'));
    // Any digit before the slash makes the key legacy, except in the digit-led form: "A1/20" is,
    // "12AB/20" and "AB/20" are not.
    return hasDigit(p) && !isPkmDigitLedCode(p);
}

// Tries the rules from the most specific to the most general and returns at the first that fits,
// so their order matters. The set is put in capitals, while the number keeps the case of the key.
SetCn packSetCn(const QString &game, const QString &key, bool jp, const nlohmann::ordered_json *row)
{
    // Here the row's label gives the set and the key's front part the number: key "A1/20" with the
    // label "Base · Rare" gives set "BASE" and number "A1". Without a row the same key falls to
    // the slash rule and gives "A1" and "20".
    if (row && packKeyIsPkmLegacy(game, key, jp) && row->is_array() && !row->empty() && (*row)[0].is_string()) {
        const QString label = QString::fromStdString((*row)[0].get<std::string>());
        const qsizetype dot = label.indexOf(u" · "_s);
        const qsizetype slash = key.indexOf(u'/');
        return {(dot < 0 ? label : label.left(dot)).toUpper(), slash <= 0 ? key : key.left(slash), {}};
    }
    if (row && game == u"fab"_s && row->is_array() && row->size() > 2 && (*row)[2].is_string()) {
        const QString s = QString::fromStdString((*row)[2].get<std::string>()).toUpper();
        const QString upper = key.toUpper();
        // The key must be longer than the set, or no number would be left. Key "ABC12" with "abc"
        // in the row gives "ABC" and "12".
        if (!s.isEmpty() && upper.startsWith(s) && upper.size() > s.size()) {
            return {s, key.mid(s.size()), {}};
        }
    }
    if (const qsizetype slash = separatorAfterFirst(key, u'/'); slash > 0) {
        return {key.left(slash).toUpper(), key.mid(slash + 1), {}};
    }
    if (const qsizetype dash = separatorAfterFirst(key, u'-'); dash > 0) {
        const QString set = key.left(dash).toUpper();
        const QString rest = key.mid(dash + 1);
        // More than two characters are needed so that a number remains once the region is cut off.
        // "LOB-EN001" gives set "LOB", number "001" and mark "EN"; "LOB-001" has no region and no
        // mark.
        if (game == u"yugioh"_s && rest.size() > 2) {
            static const QStringList regions {
                u"EN"_s, u"PT"_s, u"FR"_s, u"DE"_s, u"IT"_s, u"SP"_s, u"JP"_s, u"KR"_s, u"AE"_s, u"EU"_s};
            const QString head = rest.left(2).toUpper();
            for (const QString &region : regions) {
                if (head == region) {
                    return {set, rest.mid(2), region};
                }
            }
        }
        return {set, rest, {}};
    }
    // Splits a key without separator after the last letter that stands before the final digits;
    // one letter may follow them. "ABC12a" gives "ABC" and "12a".
    static const QRegularExpression tail(u"^(.*[A-Za-z])([0-9]+[A-Za-z]?)$"_s);
    if (const auto m = tail.match(key); m.hasMatch()) {
        return {m.captured(1).toUpper(), m.captured(2), {}};
    }
    // Nothing could be split: the whole key becomes the set and the number is empty, which callers
    // must expect.
    return {key.toUpper(), {}, {}};
}

std::optional<HealedSetCn> healStoredPackSetCn(const QString &game, const QString &printedKey, const QString &storedSet)
{
    static const QStringList healed {
        u"dbzmasters"_s, u"yugioh"_s, u"fab"_s, u"onepiece"_s, u"fusionworld"_s, u"gundam"_s};
    // Acts only when the whole printed key was stored as the set, compared without case. Any other
    // stored set is taken as already split and left alone.
    if (!healed.contains(game) || printedKey.isEmpty() || printedKey.toUpper() != storedSet.toUpper()) {
        return std::nullopt;
    }
    const SetCn parts = packSetCn(game, printedKey);
    // Gives nothing rather than half a result when the key cannot be split into two different
    // parts.
    if (parts.set.isEmpty() || parts.cn.isEmpty() || parts.set == parts.cn) {
        return std::nullopt;
    }
    // The number comes first here, the reverse of the order in SetCn.
    return HealedSetCn {parts.cn, parts.set};
}

QString reprintMarkOf(const QString &game, const QString &key, const QString &cardId, const PackRowsOf &pack)
{
    if (cardId.isEmpty()) {
        return {};
    }
    const SetCn parts = packSetCn(game, key);
    // Only the yugioh region rule of packSetCn yields a mark, so other games end here without a
    // lookup.
    if (parts.mark.isEmpty() || !pack) {
        return {};
    }
    // Asks for the same print without its region: "LOB-EN001" looks up "LOB-001". The mark is
    // returned only if a row there carries the same card id, that is, when the shorter key alone
    // would not tell the two prints apart.
    const auto rows = pack(parts.set + u'-' + parts.cn);
    if (!rows || !rows->is_array()) {
        return {};
    }
    const std::string id = cardId.toStdString();
    for (const auto &row : *rows) {
        // Type and length are checked before the sixth field is read, so rows of another shape are
        // passed over.
        if (row.is_array() && row.size() > 5 && row[5].is_string() && row[5].get<std::string>() == id) {
            return parts.mark;
        }
    }
    return {};
}

QString printingIdentity(
    const QString &game, const QString &cn, const QString &cardId, const QString &mark, const QString &set)
{
    // In these two games the card id is joined with set and number: id "x", set "lob", number
    // "001" and mark "EN" give "x|LOB|001|EN". An empty mark adds no trailing bar.
    if (game == u"yugioh"_s || game == u"onepiece"_s) {
        QString identity = cardId + u'|' + set.toUpper() + u'|' + cn.toUpper();
        if (!mark.isEmpty()) {
            identity += u'|' + mark;
        }
        return identity;
    }
    // For the other games the id is enough, and set, number and mark are ignored.
    if (!cardId.isEmpty()) {
        return cardId;
    }
    return u"set|"_s + set.toUpper() + u'|' + cn.toUpper();
}

// The prefix is matched with case and must not be empty: "ygo:LOB-001" gives "yugioh", while ":x",
// an id without a colon and an unlisted prefix give none. FinishTruth::shownFinish then falls back
// to the entry's game.
std::optional<QString> packOfRowId(const QString &rowId)
{
    static const QHash<QString, QString> prefixes {
        {u"ptcg"_s, u"pokemon"_s},
        {u"pkmjp"_s, u"pokemonjp"_s},
        {u"ygo"_s, u"yugioh"_s},
        {u"op"_s, u"onepiece"_s},
        {u"lorcana"_s, u"lorcana"_s},
        {u"fab"_s, u"fab"_s},
        {u"gd"_s, u"gundam"_s},
        {u"rb"_s, u"riftbound"_s},
        {u"dbzmasters"_s, u"dbzmasters"_s},
        {u"fusionworld"_s, u"fusionworld"_s},
    };
    const qsizetype colon = rowId.indexOf(u':');
    if (colon <= 0) {
        return std::nullopt;
    }
    const auto it = prefixes.constFind(rowId.left(colon));
    if (it == prefixes.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// Languages outside this table, English among them, have no tag.
std::optional<QString> langTag(const QString &lang)
{
    static const QHash<QString, QString> tags {{u"ja"_s, u"JP"_s}, {u"ph"_s, u"PH"_s}, {u"pt"_s, u"PT"_s},
        {u"fr"_s, u"FR"_s}, {u"de"_s, u"DE"_s}, {u"it"_s, u"IT"_s}, {u"es"_s, u"ES"_s}};
    const auto it = tags.constFind(lang);
    if (it == tags.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QString cardSetCn(const CardResult &card)
{
    QString line = card.set().toUpper();
    // A card without a number shows the set alone, with no dangling separator.
    if (!card.cn().isEmpty()) {
        line += u"  ·  #"_s + card.cn();
    }
    return line;
}

QString cardMetaLine(const CardResult &card)
{
    // The detail lines name both Chinese prints alike, unlike the exports.
    static const QHash<QString, QString> names {
        {u"en"_s, u"English"_s},
        {u"ja"_s, u"Japanese"_s},
        {u"ph"_s, u"Phyrexian"_s},
        {u"ko"_s, u"Korean"_s},
        {u"de"_s, u"German"_s},
        {u"it"_s, u"Italian"_s},
        {u"es"_s, u"Spanish"_s},
        {u"fr"_s, u"French"_s},
        {u"pt"_s, u"Portuguese"_s},
        {u"ru"_s, u"Russian"_s},
        {u"zhs"_s, u"Chinese"_s},
        {u"zht"_s, u"Chinese"_s},
        {u"id"_s, u"Indonesian"_s},
        {u"th"_s, u"Thai"_s},
        {u"nl"_s, u"Dutch"_s},
        {u"pl"_s, u"Polish"_s},
    };
    QString line = cardSetCn(card);
    if (!card.lang().isEmpty()) {
        // A code without a name here is shown as it stands; an empty language adds nothing.
        line += u"  ·  "_s + names.value(card.lang(), card.lang());
    }
    return line;
}

// Keeps the card's names and image but takes pickId as its id and puts a question in the text: the
// labels "Japanese" and "German" give "Also printed in Japanese, German — tap the one in hand".
CardResult langAskShell(const CardResult &card, const QString &pickId, const QStringList &otherLabels)
{
    return CardResult(card.name(), card.set(), card.setName(), card.cn(), pickId,
        u"Also printed in "_s + otherLabels.join(u", "_s) + u" — tap the one in hand"_s, card.matched(), card.img(),
        std::nullopt, {u"nonfoil"_s}, QString(), QString());
}

}  // namespace model
}  // namespace tandrel
