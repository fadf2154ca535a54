// The Magic index's adoption of rows and sets and its per-row queries.
#include "app/index/magic_index.h"

#include "app/diag/diag.h"
#include "app/index/magic_engine.h"
#include "app/index/magic_name_indexes.h"
#include "app/index/magic_rows.h"
#include "app/index/magic_solver_policy.h"
#include "app/model/json/json_number.h"
#include "app/recognition/core/ocr_text.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// A code without a label here is shown as it is, so "de" stays "de".
QString langLabel(const QString &code)
{
    if (code == u"ja"_s)
        return u"Japanese"_s;
    if (code == u"ph"_s)
        return u"Phyrexian"_s;
    return code;
}

}  // namespace

// Stores only a reference, so the engine must outlive the index.
MagicIndex::MagicIndex(MagicEngine &engine)
    : _engine(engine)
{
}

// Const methods get a mutable context as well, because the engine is held by reference.
ScanContext &MagicIndex::ctx() const
{
    return _engine.scanContext();
}

// Needs a map in the context; adoptRows never stores a null one. Don't keep the reference across
// an adoptRows call, which replaces the map.
const JsonMap &MagicIndex::rows() const
{
    return *_engine.scanContext().index;
}

// Takes over a card pack. With prebuilt tables all name indexes are ready at once; without them
// the title index is built here, and the legacy names wait for adoptSets because they need the set
// metadata.
void MagicIndex::adoptRows(
    std::shared_ptr<const JsonMap> rowsMap, const magic_name_indexes::MagicIndexTables *tables, int version)
{
    if (!rowsMap)
        rowsMap = std::make_shared<PackedMapView>(PackedJsonMap::empty());
    // Must come before the log line and buildTitleIndex, since both read the new map through
    // rows().
    ctx().index = std::move(rowsMap);
    Diag::log(u"index loaded: %1 cards (Magic pack v%2)"_s.arg(rows().length()).arg(version));
    if (!tables) {
        _namesReady = false;
        buildTitleIndex(rows());
        return;
    }
    ctx().titleIndex = tables->title;
    ctx().lookAlikeTitles = tables->lookalike;
    // classic, modern and late go to the same three context fields that buildLegacyNameIndex
    // fills, so both paths leave the same layout.
    ctx().legacyNames = tables->classic;
    ctx().legacyPrintings = tables->modern;
    ctx().legacyVocabulary = tables->late;
    _namesReady = true;
    Diag::log(tables->titleLine);
    Diag::log(tables->legacyLine);
}

// Replaces the set data and the frame set codes taken from it. Input without a "meta" object is
// still stored, but it counts as 0 sets and leaves no codes.
void MagicIndex::adoptSets(ordered_json sets)
{
    ctx().sets = std::move(sets);
    // Cleared before the checks, so codes of the previous data don't survive when the new data has
    // no metadata.
    _frameSetCodes.clear();
    qsizetype count = 0;
    if (ctx().sets.is_object()) {
        const auto meta = ctx().sets.find("meta");
        if (meta != ctx().sets.end() && meta->is_object()) {
            for (const auto &[code, entry] : meta->items())
                _frameSetCodes.insert(QString::fromStdString(code).toUpper());
            count = static_cast<qsizetype>(meta->size());
        }
    }
    Diag::log(u"sets loaded: %1 sets"_s.arg(count));
    // Prebuilt tables already hold the legacy names; rebuilding would overwrite them.
    if (!_namesReady)
        buildLegacyNameIndex();
}

void MagicIndex::buildTitleIndex(const JsonMap &rowsMap)
{
    const auto maps = magic_name_indexes::titleMaps(rowsMap);
    ctx().titleIndex = magic_name_indexes::packNames(maps.title);
    ctx().lookAlikeTitles = magic_name_indexes::packNames(maps.lookalike);
    Diag::log(magic_name_indexes::titleIndexLine(maps.title.size(), maps.lookalike.size()));
}

// Needs both rows and set metadata. If either is missing it returns early and leaves the present
// tables as they are.
void MagicIndex::buildLegacyNameIndex()
{
    if (rows().isEmpty() || !ctx().sets.is_object())
        return;
    const auto meta = ctx().sets.find("meta");
    if (meta == ctx().sets.end() || !meta->is_object())
        return;
    const auto vocab = magic_solver_policy::legacyNameVocab(rows(), *meta);
    ctx().legacyNames = magic_name_indexes::packNames(vocab.classic);
    ctx().legacyPrintings = magic_name_indexes::packNames(vocab.modern);
    ctx().legacyVocabulary = magic_name_indexes::LateNames::fromNames(vocab.late);
    Diag::log(magic_name_indexes::legacyNameIndexLine(vocab));
}

// Looks up "set/number" with the set in lower case and returns it in upper case: "lea" and "161"
// read "lea/161" and give the set LEA. The number is used as given. Another language needs its own
// row map; without one there is no result, and no fallback to English.
std::optional<CardResult> MagicIndex::fromIndex(const QString &set, const QString &cn, const QString &lang) const
{
    // Keeps the language map alive while source points into it.
    std::shared_ptr<const JsonMap> langRows;
    const JsonMap *source = &rows();
    if (lang != u"en"_s) {
        langRows = languageRows ? languageRows(lang) : nullptr;
        if (!langRows)
            return std::nullopt;
        source = langRows.get();
    }
    const QString lower = set.toLower();
    const ordered_json row = (*source)[lower + u'/' + cn];
    // The first five cells must all be text, because they are read without further checks below. A
    // missing key fails here too.
    if (!row.is_array() || row.size() < 5)
        return std::nullopt;
    for (size_t i = 0; i < 5; ++i)
        if (!row[i].is_string())
            return std::nullopt;
    const QStringList finishes = magic_rows::finishesOf(magic_rows::rowFlags(row));
    const QString id = magic_rows::textCell(row, 0);
    return CardResult(magic_rows::textCell(row, 1), set.toUpper(), magic_rows::textCell(row, 2), cn, id,
        magic_rows::textCell(row, 3), lower + u'/' + cn + u" (local)"_s, magic_rows::imageOf(row),
        magic_rows::priceFor(price, id, magic_rows::defaultFinish(finishes)), finishes, lang);
}

// Splits at the first slash and looks only at the English rows. A key without a slash gives
// nothing.
std::optional<CardResult> MagicIndex::fromIndexKey(const QString &key) const
{
    const qsizetype slash = key.indexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    return fromIndex(key.left(slash), key.mid(slash + 1));
}

// Gives the highest purely numeric collector number of a set, or 0 when it has none, and caches
// the answer per set. The set must be written as in the row keys, since the prefix is compared as
// it stands.
int MagicIndex::maxPlainCn(const QString &set)
{
    // A changed row count marks the cached numbers as stale.
    if (rows().length() != _maxCnRows) {
        _maxCn.clear();
        _maxCnRows = rows().length();
        // No map has -1 rows, so this forces the next allSetMaxCn to make its full pass.
        _maxCnFilledRows = -1;
    }
    const auto cached = _maxCn.constFind(set);
    if (cached != _maxCn.constEnd())
        return *cached;
    // The slash belongs to the prefix; without it "m2" would also match "m20/100".
    const QString prefix = set + u'/';
    int best = 0;
    for (const QString &key : rows().keys()) {
        if (!key.startsWith(prefix))
            continue;
        if (const auto n = magic_rows::wholeNumber(QStringView(key).mid(prefix.size())))
            best = std::max(best, *n);
    }
    _maxCn.insert(set, best);
    return best;
}

// Fills the cache for all sets in one pass instead of one pass per set. The returned reference is
// to the cache itself, so a later rebuild changes what it shows.
const QHash<QString, int> &MagicIndex::allSetMaxCn()
{
    if (rows().length() != _maxCnRows) {
        _maxCn.clear();
        _maxCnRows = rows().length();
        _maxCnFilledRows = -1;
    }
    if (_maxCnFilledRows == rows().length())
        return _maxCn;
    // A full pass, so entries cached by maxPlainCn (0 for sets without a plain number) stay right.
    QHash<QString, int> all;
    for (const QString &key : rows().keys()) {
        const qsizetype slash = key.indexOf(u'/');
        // Skips keys with no slash and keys with nothing before it.
        if (slash < 1)
            continue;
        if (const auto n = magic_rows::wholeNumber(QStringView(key).mid(slash + 1))) {
            // A set seen for the first time starts at 0, so the maximum works from its first
            // number on.
            int &entry = all[key.left(slash)];
            entry = std::max(entry, *n);
        }
    }
    // A set with no plain number doesn't turn up in the pass. Its cached 0 is carried over, so
    // maxPlainCn need not scan for it again.
    for (auto it = _maxCn.cbegin(); it != _maxCn.cend(); ++it)
        if (!all.contains(it.key()))
            all.insert(it.key(), it.value());
    _maxCn = std::move(all);
    _maxCnFilledRows = rows().length();
    return _maxCn;
}

// Groups the rows of all sets by collector number: "lea/161" and "leb/161" both land under 161,
// each with its name and the highest number of its set. Built on first use and again when the row
// count changes.
const std::map<int, std::vector<NoYearRow>> &MagicIndex::noYearByNumber()
{
    if (_numbersRows == rows().length())
        return _numbers;
    const QHash<QString, int> maxes = allSetMaxCn();
    std::map<int, std::vector<NoYearRow>> numbers;
    rows().forEach([&](const QString &key, const ordered_json &row) {
        const qsizetype slash = key.indexOf(u'/');
        if (slash < 1 || !row.is_array() || row.size() < 2)
            return;
        const QStringView number = QStringView(key).mid(slash + 1);
        const auto n = magic_rows::wholeNumber(number);
        if (!n || *n < 1)
            return;
        // Strips leading zeros but keeps the last digit, so "007" becomes "7" and is filed under
        // 7.
        QStringView trimmed = number;
        while (trimmed.size() > 1 && trimmed.front() == u'0')
            trimmed = trimmed.mid(1);
        // Drops a number whose text differs from its value by more than leading zeros.
        if (trimmed != QString::number(*n))
            return;
        // A name that isn't text is kept as its JSON form, because get<std::string> would throw on
        // it.
        const QString name = row[1].is_string() ? QString::fromStdString(row[1].get<std::string>())
                                                : QString::fromStdString(row[1].dump());
        numbers[*n].push_back({key, name, maxes.value(key.left(slash), 0)});
    });
    // Stored only once complete, and the row count after it, so the early return above never
    // serves a half-built map.
    _numbers = std::move(numbers);
    _numbersRows = rows().length();
    return _numbers;
}

// Reads the year from the second cell of the set's metadata entry and cuts off any fraction. The
// code is looked up as given, without changing its case.
std::optional<int> MagicIndex::releaseYearOf(const QString &set) const
{
    if (!ctx().sets.is_object())
        return std::nullopt;
    const auto meta = ctx().sets.find("meta");
    if (meta == ctx().sets.end() || !meta->is_object())
        return std::nullopt;
    const auto entry = meta->find(set.toStdString());
    if (entry == meta->end() || !entry->is_array() || entry->size() < 2)
        return std::nullopt;
    return json_number::integerOf<int>((*entry)[1], json_number::Fraction::truncate);
}

// Accepts a full key or a bare set code: "4ed/1" and "4ed" give the same year.
std::optional<int> MagicIndex::releaseYearOfKey(const QString &key) const
{
    const qsizetype slash = key.indexOf(u'/');
    return releaseYearOf(slash < 0 ? key : key.left(slash));
}

// The credit is the seventh cell, which shorter rows don't have; those give an empty string. Only
// the English rows are searched.
QString MagicIndex::artist(const QString &set, const QString &cn) const
{
    const ordered_json row = rows()[set.toLower() + u'/' + cn];
    if (!row.is_array() || row.size() < 7)
        return QString();
    return magic_rows::textCell(row, 6);
}

QString MagicIndex::artistKey(const QString &key) const
{
    const qsizetype slash = key.indexOf(u'/');
    if (slash < 0)
        return QString();
    return artist(key.left(slash), key.mid(slash + 1));
}

// Keeps only a to z after lower-casing: "Christopher Rush" becomes "christopherrush". Accented
// letters, digits and spaces vanish, so a text made of those alone comes out empty.
QString MagicIndex::norm(const QString &text)
{
    static const QRegularExpression other(u"[^a-z]"_s);
    return text.toLower().remove(other);
}

// Compares two credits in steps: equal after norm, then surnames at most one edit apart, then the
// whole names within a small budget. An empty side never matches, so a missing credit isn't taken
// for agreement.
bool MagicIndex::artistClose(const QString &a, const QString &b)
{
    const QString la = norm(a);
    const QString lb = norm(b);
    if (la.isEmpty() || lb.isEmpty())
        return false;
    if (la == lb)
        return true;
    // Takes the last piece with more than two letters, which passes over endings such as "Jr".
    // Accented letters don't split a piece, but norm removes them before the count.
    const auto surname = [](const QString &credit) {
        static const QRegularExpression split(u"[^A-Za-z\u00C0-\u00FF]+"_s);
        QString last;
        for (const QString &piece : credit.split(split)) {
            const QString letters = norm(piece);
            if (letters.size() > 2)
                last = letters;
        }
        return last;
    };
    const QString sa = surname(a);
    const QString sb = surname(b);
    // Surnames under five letters don't qualify, since one edit there could turn one name into
    // another.
    if (sa.size() >= 5 && sb.size() >= 5 && magic_rows::levenshtein(sa, sb) <= 1)
        return true;
    // The edit distance is at least the difference in length and the budget never exceeds 3, so
    // this exit saves work without changing the answer.
    if (std::abs(la.size() - lb.size()) > 3)
        return false;
    // One edit per eight letters of the first name, from 1 to 3: 7 letters allow 1, 16 allow 2,
    // and 24 or more allow 3.
    const int allowed = std::clamp(static_cast<int>(la.size() / 8), 1, 3);
    return magic_rows::levenshtein(la, lb) <= allowed;
}

QString MagicIndex::indexNameKey(const QString &key) const
{
    const ordered_json row = rows()[key];
    if (!row.is_array() || row.size() < 2 || !row[1].is_string())
        return QString();
    return magic_solver_policy::normTitle(QString::fromStdString(row[1].get<std::string>()));
}

// The twin's key is only derived from the given one, so it counts only when the index really has
// that row.
std::optional<QString> MagicIndex::listKeyInIndex(const QString &key) const
{
    const auto twin = magic_solver_policy::listSiblingKey(key);
    if (!twin || !rows()[*twin].is_array())
        return std::nullopt;
    return twin;
}

// Returns nothing when the matched text has a prefix before a colon, as in "title:fog". A plain
// "4ed/1 (local)" passes and its row's fourth cell is read.
QString MagicIndex::promoTypesOf(const CardResult &result) const
{
    const QString &matched = result.matched();
    const qsizetype colon = matched.indexOf(u':');
    if (colon > 0)
        return QString();
    const ordered_json row = rows()[result.set().toLower() + u'/' + result.cn()];
    if (!row.is_array() || row.size() <= 3 || !row[3].is_string())
        return QString();
    return magic_rows::textCell(row, 3);
}

std::optional<CardResult> MagicIndex::listSibling(const CardResult &result) const
{
    return magic_rows::listSiblingOf(result, rows(), price);
}

std::vector<CardResult> MagicIndex::stampedSiblings(const CardResult &result) const
{
    return magic_rows::stampedSiblingsOf(result, rows(), price);
}

// Adds the List reprint and stamped promos that share the card's number. A single card becomes a
// new question with the plain printing first; a card without such twins comes back unchanged.
CardResult MagicIndex::withListCheck(const CardResult &result)
{
    const auto sibling = listSibling(result);
    const auto stamped = stampedSiblings(result);
    if (!sibling && stamped.empty())
        return result;
    std::vector<CardResult> extras;
    if (sibling)
        extras.push_back(*sibling);
    extras.insert(extras.end(), stamped.begin(), stamped.end());
    // The result is already a question, so it keeps its id and the twins join its rows.
    if (result.id().startsWith(u"pick:"_s)) {
        auto held = _engine.pickRows(result.id());
        if (held && !held->empty()) {
            // pickRows handed out a copy, so the longer list has to be stored again.
            held->insert(held->end(), extras.begin(), extras.end());
            _engine.setPickRows(result.id(), std::move(*held));
        }
        return result;
    }
    bool star = false;
    for (const CardResult &s : stamped)
        star = star || magic_rows::isStarTwin(s.set(), s.cn());
    // The plain row gets its own text only when promos are the sole twins; with a List reprint it
    // is left unset.
    std::optional<QString> plainTell;
    if (!sibling)
        plainTell = (star ? u"Plain printing · "_s : u"No stamp · "_s) + result.setName();
    std::vector<CardResult> rowsOut {magic_rows::listOriginalRow(result, price, plainTell)};
    rowsOut.insert(rowsOut.end(), extras.begin(), extras.end());
    const QString id = magic_rows::sameNumberPickId(
        result.set().toLower() + u'/' + result.cn(), sibling.has_value(), !stamped.empty(), star);
    // The rows must be stored under the same id that the returned question carries, as that id is
    // the only link to them.
    _engine.setPickRows(id, std::move(rowsOut));
    QString tells;
    if (stamped.empty())
        tells = u"List reprint exists — tap the version in hand"_s;
    else if (star)
        tells = sibling ? u"A promo and a List reprint print this same number — tap the one in hand"_s
                        : u"A promo prints this same number — tap the one in hand"_s;
    else
        tells = sibling ? u"A stamped promo and a List reprint print this same number — tap the one in hand"_s
                        : u"A stamped promo prints this same number — tap the one in hand"_s;
    return CardResult(result.name(), result.set(), result.setName(), result.cn(), id, tells, result.matched(),
        result.img(), std::nullopt);
}

// Offers printings in other languages when the recognised text contains CJK characters. The
// English row leads the question and names it, so without that row there is no question even when
// other languages match.
std::optional<CardResult> MagicIndex::langSibling(const QString &set, const QString &cn)
{
    if (!ocr_text::hasCjk(ctx().ocrText))
        return std::nullopt;
    std::vector<CardResult> hits;
    QStringList labels;
    // Without a languageCodes callback the list is empty and no question arises.
    for (const QString &code : languageCodes ? languageCodes() : QStringList()) {
        if (code == u"en"_s)
            continue;
        if (auto hit = fromIndex(set, cn, code)) {
            hits.push_back(std::move(*hit));
            labels.append(langLabel(code));
        }
    }
    if (hits.empty())
        return std::nullopt;
    const auto english = fromIndex(set, cn);
    if (!english)
        return std::nullopt;
    const QString id = u"pick:mtg:lang:"_s + set.toLower() + u'/' + cn;
    std::vector<CardResult> rowsOut {*english};
    rowsOut.insert(rowsOut.end(), hits.begin(), hits.end());
    _engine.setPickRows(id, std::move(rowsOut));
    // Adds to the trace of the lookup that found the card instead of replacing it.
    ctx().trace += u" + %1 non-EN printing(s), ask"_s.arg(hits.size());
    return CardResult(english->name(), english->set(), english->setName(), english->cn(), id,
        u"Also printed in "_s + labels.join(u", "_s) + u" — tap the one in hand"_s, english->matched(), english->img(),
        std::nullopt, CardResult::defaultFinishes(), QString());
}

}  // namespace tandrel
