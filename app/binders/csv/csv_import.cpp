// The streamed CSV import: bytes to strict UTF-8 lines, lines to staged binder rows, the staged rows
// into the target (made ready in slices, joined in one step), then the group cells.
#include "app/binders/csv/csv_import.h"

#include "app/binders/csv/csv_lanes.h"
#include "app/binders/store/binder_files.h"
#include "app/binders/store/binder_io.h"
#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/model/card/copy_kind.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Reads a collection CSV as a stream and adds its rows to a binder. Byte blocks go through
// LineCutter, which yields decoded lines; the session turns each into a staged row, a refusal or
// nothing, and notes the groups it asks for. The target stays unchanged until the input has ended
// and the staging binder is joined to it. Groups come last, because their asks find rows in the
// target by key. The stream loop hands control back to the event loop between lines, so a long
// file does not block it.
constexpr qint64 kYieldEvery = 1000;
// The bytes read before the staging binder makes room for the rows the file will give, and the most
// rows it makes room for ahead.
constexpr qint64 kReserveAfterBytes = 256 * 1024;
constexpr double kMostReserved = 4'000'000;
// The longest the import keeps the event loop waiting between two turns.
constexpr qint64 kSliceMs = 4;
constexpr qint64 kChunkBytes = 64 * 1024;
// A wholly unreadable file would otherwise build up one message per line; refusals past these are
// still counted.
constexpr int kKeptRefusals = 4;
// The longest line an import reads: far beyond any row of a collection file, short enough that one
// damaged or hostile line cannot hold the import's memory or write a row no later start can read.
constexpr qsizetype kCsvMaxLine = 1024 * 1024;

// An optional sign, then decimal digits, or hexadecimal digits after "0x"; none for anything else or
// a number past 64 bits.
std::optional<qint64> wholeNumber(const QString &text)
{
    QStringView s(text);
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'+' || s.front() == u'-')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    // The prefix needs at least one character after it: "0x1F" gives 31 and "-0x10" gives -16,
    // while a bare "0x" stays decimal and fails on the x.
    if (s.size() > 2 && s.front() == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return std::nullopt;
    // The digits are checked here because the sign is already taken: "--5" or "+ 5" must not reach
    // the parser, which may accept more than this format allows.
    for (const QChar c : s) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool hex = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!(digit || (base == 16 && hex)))
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = s.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    constexpr qulonglong kMax = static_cast<qulonglong>(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > kMax + 1)
            return std::nullopt;
        // The lowest 64-bit value has no positive counterpart, so its magnitude, 2^63, cannot be
        // cast and negated like the others and is returned directly.
        return magnitude == kMax + 1 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
    }
    if (magnitude > kMax)
        return std::nullopt;
    return static_cast<qint64>(magnitude);
}

// A price in dollars: a number that parses, is finite and not negative.
std::optional<double> priceOf(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0)
        return std::nullopt;
    return v;
}

// Maps the spellings in the table, in any case, to three finishes. An empty cell means nonfoil; an
// unknown word gives none, and readPrinting then refuses the row rather than guess a finish.
std::optional<QString> finishOf(const QString &cell)
{
    static const QHash<QString, QString> table = {
        {QString(), u"nonfoil"_s},
        {u"false"_s, u"nonfoil"_s},
        {u"no"_s, u"nonfoil"_s},
        {u"normal"_s, u"nonfoil"_s},
        {u"nonfoil"_s, u"nonfoil"_s},
        {u"non-foil"_s, u"nonfoil"_s},
        {u"foil"_s, u"foil"_s},
        {u"true"_s, u"foil"_s},
        {u"yes"_s, u"foil"_s},
        {u"etched"_s, u"etched"_s},
    };
    const auto it = table.constFind(cell.toLower());
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

// The finish a printing comes in when nothing else is said.
QString plainFinish(const QStringList &finishes)
{
    // Foil goes before etched when there is no nonfoil: {etched, foil} gives foil. An empty list
    // gives nonfoil.
    if (!finishes.contains(u"nonfoil"_s)) {
        if (finishes.contains(u"foil"_s))
            return u"foil"_s;
        if (finishes.contains(u"etched"_s))
            return u"etched"_s;
    }
    return u"nonfoil"_s;
}

// Reads the price under the key of the row's own finish. If that key is missing the answer is
// none, so a foil is not given the nonfoil price. The value may be stored as a number or as text.
std::optional<double> sheetValue(const nlohmann::ordered_json &entry, const QString &finish)
{
    const char *key = finish == u"etched"_s ? "usd_etched" : finish == u"foil"_s ? "usd_foil" : "usd";
    if (!entry.is_object())
        return std::nullopt;
    const auto it = entry.find(key);
    if (it == entry.end())
        return std::nullopt;
    if (it->is_number()) {
        const double v = it->get<double>();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    if (it->is_string())
        return priceOf(QString::fromStdString(it->get<std::string>()));
    return std::nullopt;
}

// Only web addresses are kept for a picture: a file of unknown origin must not point the thumbnail
// cache at local files or other schemes.
std::optional<QString> webImage(const QString &cell)
{
    if (cell.startsWith(u"https://"_s, Qt::CaseInsensitive) || cell.startsWith(u"http://"_s, Qt::CaseInsensitive))
        return cell;
    return std::nullopt;
}

QString foreignText(const QString &label, const QString &game, const QString &targetGame)
{
    return label + u": a "_s + binder_io::gameLabel(game) + u" card — this is a "_s + binder_io::gameLabel(targetGame)
        + u" binder"_s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Cells, languages, names and group cells

namespace binder_io {

// Splits one line at commas outside quotes; inside quotes a doubled quote stands for one. The line
// "a,""b""",c gives two cells: a,"b" and c. An unclosed quote takes the rest of the line into its
// cell, and an empty line gives one empty cell.
QStringList _splitCsv(const QString &line)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && line[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            cells.append(std::exchange(cell, QString()));
        } else {
            cell += c;
        }
    }
    cells.append(cell);
    return cells;
}

QString _langCode(const QString &text)
{
    static const QHash<QString, QString> table = {
        {u"english"_s, u"en"_s},
        {u"en"_s, u"en"_s},
        {u"japanese"_s, u"ja"_s},
        {u"ja"_s, u"ja"_s},
        {u"jp"_s, u"ja"_s},
        {u"german"_s, u"de"_s},
        {u"french"_s, u"fr"_s},
        {u"italian"_s, u"it"_s},
        {u"spanish"_s, u"es"_s},
        {u"portuguese"_s, u"pt"_s},
        {u"korean"_s, u"ko"_s},
        {u"russian"_s, u"ru"_s},
        {u"chinese"_s, u"zhs"_s},
        {u"chinese simplified"_s, u"zhs"_s},
        {u"chinese traditional"_s, u"zht"_s},
        {u"phyrexian"_s, u"ph"_s},
        {QString(), u"en"_s},
    };
    const QString key = text.toLower().trimmed();
    // A language missing from the table is passed on in lower case and trimmed instead of being
    // refused; an empty cell counts as English.
    return table.value(key, key);
}

}  // namespace binder_io

namespace tandrel_export {

std::vector<std::pair<QString, qint64>> decodeGroupCell(const QString &cell)
{
    std::vector<std::pair<QString, qint64>> out;
    if (cell.trimmed().isEmpty())
        return out;
    for (const QString &entry : cell.split(u'|')) {
        // The last colon splits name from count. A colon at the start or none at all means there
        // is no name or no count, and that entry is skipped while the others are still read.
        const qsizetype colon = entry.lastIndexOf(u':');
        if (colon <= 0)
            continue;
        const auto count = wholeNumber(entry.mid(colon + 1).trimmed());
        if (!count || *count <= 0)
            continue;
        QString name = entry.left(colon);
        // The percent sign is decoded last. A name that really contains "%3A" is written as
        // "%253A"; decoding "%25" first would turn it into "%3A" and then wrongly into a colon. As
        // it stands, "Trade%3A A:2" gives the name "Trade: A" with 2 copies.
        name.replace(u"%3A"_s, u":"_s);
        name.replace(u"%7C"_s, u"|"_s);
        name.replace(u"%25"_s, u"%"_s);
        out.emplace_back(name, *count);
    }
    return out;
}

}  // namespace tandrel_export

// ---------------------------------------------------------------------------------------------------
// The row reader

struct CsvImportSession::Row {
    // The line's number in the file counted from 1, with the header and blank lines included, so
    // that messages point to the line the user sees.
    qint64 n = 0;
    QString label;
    QString name;
    QString rowGame;
    QString language;
    QString finish;
    QString edition;
    QString number;
    QString id;
    QString mark;
    // The price written in the file; when present, feed uses it ahead of the card data.
    std::optional<double> price;
};

// The session writes its rows into the staging binder through one batch. A null ask list is
// replaced by an empty one, so feed can add to it without a check; the caller passes its own list
// when it wants to read the asks afterwards.
CsvImportSession::CsvImportSession(Binder &staging, std::shared_ptr<ImportGroupAsks> asks, ImportPriceLookup priceFor,
    ImportMagicResolver mtgResolve, CsvImportPacks packs)
    : _staging(staging)
    , _batch(std::make_unique<BinderBatch>(staging.batch()))
    , _asks(asks ? std::move(asks) : std::make_shared<ImportGroupAsks>())
    , _priceFor(std::move(priceFor))
    , _mtgResolve(std::move(mtgResolve))
    , _packs(std::move(packs))
{
}

CsvImportSession::~CsvImportSession() = default;

QString CsvImportSession::at(const QStringList &cells, const QString &column, int fallback) const
{
    // A column that the header did not name is read at the fallback position; -1 means it has no
    // usual place. A position outside this line, as in a short row, gives an empty string, so
    // callers need no bounds check.
    const int pos = _columns.value(column, fallback);
    if (pos < 0 || pos >= cells.size())
        return QString();
    return cells[pos].trimmed();
}

void CsvImportSession::refuse(const QString &text)
{
    ++_skipped;
    if (_refusals.size() < kKeptRefusals)
        _refusals.append(text);
}

ImportResult CsvImportSession::result() const
{
    ImportResult r;
    r.rows = _rows;
    r.cards = _cards;
    r.skipped = _skipped;
    r.refusals = _refusals;
    return r;
}

// Looks the printing up in the card data. Slabs are not looked up. Magic goes through its own
// resolver; other games go through a lane chosen by language. viaLane tells priceOfRow where the
// card came from, and it is set even when the lane finds nothing.
std::optional<CardResult> CsvImportSession::resolve(const Row &row, bool &viaLane)
{
    viaLane = false;
    const QString &target = _staging.game();
    if (row.rowGame == u"slab"_s || target == u"slab"_s)
        return std::nullopt;
    if (target == u"mtg"_s) {
        if (!_mtgResolve)
            return std::nullopt;
        return _mtgResolve(row.edition, row.number, row.language);
    }
    auto it = _lanes.find(row.language);
    if (it == _lanes.end()) {
        std::optional<CsvLaneResolve> lane;
        if (_packs.laneFor)
            lane = _packs.laneFor(target, row.language);
        // A missing lane is stored too, so each language is asked for once per import and not
        // again on every row.
        it = _lanes.insert(row.language, lane);
    }
    if (!it->has_value() || !**it)
        return std::nullopt;
    viaLane = true;
    const CsvLaneQuery query {row.number, row.finish, row.language, row.name, row.price, row.id, row.edition, row.mark};
    return (**it)(query);
}

// Called after resolve found nothing, to tell a card of another game from one that is just
// unknown. For a target other than Magic, a matching set and number is not enough, since games can
// share them: the names must agree as well, and a row without a name skips this test.
std::optional<QString> CsvImportSession::foreignGame(const Row &row)
{
    const QString &target = _staging.game();
    if (target != u"mtg"_s && _mtgResolve && !row.name.isEmpty()) {
        const auto card = _mtgResolve(row.edition, row.number, row.language);
        if (card && binder_io::_normName(card->name()) == binder_io::_normName(row.name))
            return u"mtg"_s;
    }
    if (_packs.foreignPackGame)
        return _packs.foreignPackGame(target, row.edition, row.number, row.name);
    return std::nullopt;
}

bool CsvImportSession::readHeader(QString &line)
{
    // The byte order mark is removed from the caller's line, so a first line that turns out to be
    // data also starts clean. Left in, it would stick to the first cell and hide its column name
    // or its count.
    if (line.startsWith(QChar(0xFEFF)))
        line.remove(0, 1);
    const QStringList cells = binder_io::_splitCsv(line);
    const bool header = std::any_of(cells.begin(), cells.end(), [](const QString &c) {
        const QString lower = c.toLower();
        return lower == u"count"_s || lower == u"name"_s;
    });
    if (!header)
        return false;
    _header = true;
    // Names are stored in lower case and trimmed, as at() asks for them. If a name appears twice,
    // the later column wins.
    for (int i = 0; i < cells.size(); ++i)
        _columns.insert(cells[i].toLower().trimmed(), i);
    return true;
}

// With a header that has no count column, each row is one copy. Otherwise the cell must be a whole
// number of at least 1: "2.5", an empty cell and "0" are all refused, with the row number in the
// message.
std::optional<qint64> CsvImportSession::countOf(const QStringList &cells, const Row &row)
{
    if (_header && !_columns.contains(u"count"_s))
        return 1;
    const QString nLabel = QString::number(row.n);
    const QString cell = at(cells, u"count"_s, 0);
    const auto parsed = wholeNumber(cell);
    if (!parsed) {
        refuse(row.label + u": Count \""_s + cell + u"\" is not a whole number (row "_s + nLabel + u")"_s);
        return std::nullopt;
    }
    if (*parsed < 1) {
        refuse(row.label + u": Count "_s + QString::number(*parsed) + u" refused (row "_s + nLabel + u")"_s);
        return std::nullopt;
    }
    return parsed;
}

// Fills the row's game, language, finish and printing, and stops at the first cell that rules the
// row out, so a refused line is counted once. A false result means the refusal has already been
// recorded; the caller just drops the row.
bool CsvImportSession::readPrinting(const QStringList &cells, Row &row)
{
    const QString &target = _staging.game();
    const QString gameCell = at(cells, u"tandrel game"_s, -1).toLower();
    // A slab row is accepted in a binder of any game; another game's row is refused here, before
    // any lookup.
    if (!gameCell.isEmpty() && gameCell != u"slab"_s && gameCell != target) {
        refuse(foreignText(row.label, gameCell, target));
        return false;
    }
    row.rowGame = gameCell.isEmpty() ? target : gameCell;

    const QString languageCell = at(cells, u"language"_s, 5);
    // A slab with no language keeps it empty, while for other rows an empty cell becomes "en".
    row.language = row.rowGame == u"slab"_s && languageCell.isEmpty() ? QString() : binder_io::_langCode(languageCell);

    const QString foilCell = at(cells, u"foil"_s, 6);
    const auto finish = finishOf(foilCell);
    if (!finish) {
        refuse(row.label + u": Foil \""_s + foilCell + u"\" not recognised (row "_s + QString::number(row.n) + u")"_s);
        return false;
    }
    row.finish = *finish;

    if (at(cells, u"proxy"_s, -1).toLower() == u"true"_s) {
        refuse(row.name + u": proxy"_s);
        return false;
    }

    row.edition = at(cells, u"edition"_s, 3).toLower();
    row.number = at(cells, u"collector number"_s, 9);
    if (row.edition.isEmpty() || row.number.isEmpty()) {
        refuse(row.label + u": no set/number"_s);
        return false;
    }
    row.id = at(cells, u"tandrel id"_s, -1);
    row.mark = at(cells, u"tandrel printed"_s, -1).toUpper();
    row.price = priceOf(at(cells, u"tandrel price"_s, -1));
    return true;
}

// Builds a card from the file alone for a printing the card data does not know, so the row is kept
// and not lost. Missing parts come from the set and number: with edition m10 and number 146 the id
// is "m10/146" and the name "m10 146".
CardResult CsvImportSession::cardOfCells(const QStringList &cells, const Row &row) const
{
    QStringList finishes = at(cells, u"tandrel finishes"_s, -1).split(u'|', Qt::SkipEmptyParts);
    if (finishes.isEmpty())
        finishes = {u"nonfoil"_s, u"foil"_s};
    const QString id = row.id.isEmpty() ? row.edition + u"/"_s + row.number : row.id;
    return CardResult(row.name.isEmpty() ? row.edition + u" "_s + row.number : row.name, row.edition.toUpper(),
        at(cells, u"tandrel set name"_s, -1), row.number, id, at(cells, u"tandrel tells"_s, -1), u"import"_s,
        webImage(at(cells, u"tandrel image"_s, -1)), std::nullopt, finishes, row.language, row.mark);
}

std::optional<double> CsvImportSession::priceOfRow(const Row &row, const CardResult &card, bool viaLane) const
{
    // A lane was given the row's finish in its query, so its card price is used directly, without
    // the finish checks that follow.
    if (viaLane)
        return card.price() ? priceOf(*card.price()) : std::nullopt;
    // Once the sheet has an entry for the card, its answer is final, even when it has no price for
    // this finish.
    if (_priceFor) {
        if (const auto entry = _priceFor(card.id()))
            return sheetValue(*entry, row.finish);
    }
    // The card's own price goes with its plain finish. With finishes nonfoil and foil, a foil row
    // that reaches this point stays without a price.
    if (card.price() && row.finish == plainFinish(card.finishes()))
        return priceOf(*card.price());
    return std::nullopt;
}

// Takes one line through the whole path: header, count, printing, card lookup, price, then the
// staged row and its group asks. Every early return leaves the staging binder as it was.
void CsvImportSession::feed(const QString &rawLine)
{
    // Raised before anything can return, so blank and refused lines still move the numbering.
    ++_index;
    QString line = rawLine;
    if (_index == 0 && readHeader(line))
        return;
    line = line.trimmed();
    if (line.isEmpty())
        return;
    const QStringList cells = binder_io::_splitCsv(line);
    Row row;
    row.n = _index + 1;
    row.name = at(cells, u"name"_s, 2);
    row.label = row.name.isEmpty() ? u"row "_s + QString::number(row.n) : row.name;
    const std::optional<qint64> qty = countOf(cells, row);
    if (!qty || !readPrinting(cells, row))
        return;

    const QString cond = at(cells, u"tandrel condition"_s, -1).toLower();
    const QString company = at(cells, u"tandrel grade company"_s, -1).toLower();
    const QString grade = at(cells, u"tandrel grade"_s, -1).toLower();
    const std::optional<QString> companyOpt = company.isEmpty() ? std::nullopt : std::optional<QString>(company);
    const std::optional<QString> gradeOpt = grade.isEmpty() ? std::nullopt : std::optional<QString>(grade);
    // An empty key stands for an ordinary copy. Graded or otherwise different copies are worth
    // something else, so for them just a price from the file is used.
    const bool plainNm = copy_kind::copyKindKey(cond, companyOpt, gradeOpt).isEmpty();

    const QString &target = _staging.game();
    bool viaLane = false;
    std::optional<CardResult> card = resolve(row, viaLane);
    // A row is refused when it proves to belong to another game. A card that is merely unknown
    // goes on and is built from its cells.
    if (!card && target != u"slab"_s && row.rowGame != u"slab"_s) {
        if (const auto other = foreignGame(row)) {
            refuse(foreignText(row.label, *other, target));
            return;
        }
    }
    // Only a printing found in the card data is priced from it; a copy of another kind never is.
    std::optional<double> price = row.price;
    if (!price && plainNm && card)
        price = priceOfRow(row, *card, viaLane);
    if (!card)
        card = cardOfCells(cells, row);

    BinderEntryInit init;
    init.qty = *qty;
    init.finish = row.finish;
    // A missing, malformed or non-positive time leaves the added time at the init's default.
    if (const auto added = wholeNumber(at(cells, u"tandrel added"_s, -1)); added && *added >= 1)
        init.addedAt = *added;
    init.cond = cond;
    init.gradeCo = companyOpt;
    init.grade = gradeOpt;
    auto entry = std::make_shared<BinderEntry>(*card, row.rowGame, price, init);
    // Group asks name the row by key, not by pointer, because they are carried out on the target
    // after the join, where the copies may sit in another row object.
    const QString key = binders::entryKey(*entry);
    _batch->add(entry);
    ++_rows;
    _cards = binders::clampedSum(_cards, *qty);
    for (const auto &[name, count] : tandrel_export::decodeGroupCell(at(cells, u"tandrel groups"_s, -1)))
        _asks->push_back({key, name, count});
}

// Counts and refuses a line that was dropped for its length. It moves the index as feed does, so
// later row numbers still match the file; an overlong first line also uses up the header's place.
void CsvImportSession::feedOverlong()
{
    ++_index;
    const QString n = QString::number(_index + 1);
    Diag::log(u"csv import: line "_s + n + u" is longer than 1 MB — refused"_s);
    refuse(u"row "_s + n + u": longer than 1 MB — refused"_s);
}

// ---------------------------------------------------------------------------------------------------
// Groups

qint64 applyImportGroups(Binder &binder, const ImportGroupAsks &asks)
{
    qint64 misses = 0;
    for (const ImportGroupAsk &ask : asks) {
        // A name that cannot be cleaned gives no group, and all the copies it asked for count as
        // misses.
        const auto name = binders::cleanGroupName(ask.group);
        std::shared_ptr<BinderEntry> row = binder.entryFor(ask.key);
        std::optional<BinderGroup> group;
        if (name) {
            for (const BinderGroup &g : binder.groups()) {
                if (g.name == *name) {
                    group = g;
                    break;
                }
            }
            // An existing group of the same name is reused, so several rows asking for one group
            // share it, and a second import does not add a duplicate.
            if (!group)
                group = binder.createGroup(*name);
        }
        if (!row || !group) {
            misses = binders::clampedSum(misses, ask.count);
            continue;
        }
        // Copies already in a group are not taken out of it. A row of 5 with 3 grouped has 2
        // loose: an ask for 4 places 2 and adds 2 misses.
        const qint64 loose = std::max<qint64>(0, row->qty() - row->groupedCopies());
        qint64 placed = std::min(ask.count, loose);
        // The binder may still refuse the copies; then none were placed and the whole ask is a
        // miss.
        if (placed > 0 && !binder.addCopies(*group, {{row, placed}}))
            placed = 0;
        misses = binders::clampedSum(misses, ask.count - placed);
    }
    return misses;
}

// ---------------------------------------------------------------------------------------------------
// Streaming

ImportChunks fileChunks(const QString &path)
{
    // The file is shared because the returned function must be copyable and QFile is not; it
    // closes when the last copy of the function goes. A file that cannot be opened throws at once,
    // while a read error surfaces when the block is awaited.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error((path + u": "_s + file->errorString()).toStdString());
    return [file, path]() -> QCoro::Task<std::optional<QByteArray>> {
        if (file->atEnd())
            co_return std::nullopt;
        QByteArray block = file->read(kChunkBytes);
        // An empty block can mean an error or the end. They are told apart here, as a failed read
        // taken for the end would import part of a file as if it were whole.
        if (block.isEmpty() && file->error() != QFileDevice::NoError)
            throw std::runtime_error((path + u": "_s + file->errorString()).toStdString());
        if (block.isEmpty())
            co_return std::nullopt;
        co_return block;
    };
}

namespace {

// A line that is not well-formed UTF-8.
struct NotText { };

// One line cut from the input: its text, or none for a line past the cap (not held, not decoded).
struct CutLine {
    std::optional<QString> text;
};

// Cuts bytes into lines at LF, CR LF or CR, each checked as strict UTF-8 before it is decoded, in time
// linear in the input: a line that spans many blocks is scanned once. A line longer than
// kCsvMaxLine is dropped as it arrives, so memory stays within the cap and a block.
class LineCutter {
public:
    void push(const QByteArray &bytes)
    {
        // The bytes already scanned hold no line end and can go, which keeps the buffer small
        // however long the line is.
        if (_skipping) {
            // Only the line end matters of a line past the cap (a CR last may be half of one).
            _buffer.remove(0, _scan);
            _pos = 0;
            _scan = 0;
        }
        _buffer.append(bytes);
    }
    // The next whole line; at the end of the input (`last`) the rest is a line too. Throws NotText.
    std::optional<CutLine> next(bool last)
    {
        const qsizetype n = _buffer.size();
        const char *data = _buffer.constData();
        // Scanning resumes where the last call stopped, not at the line's start, so a line spread
        // over many blocks is not read again with each one.
        qsizetype i = std::max(_scan, _pos);
        while (i < n && data[i] != '\n' && data[i] != '\r')
            ++i;
        if (i < n) {
            // At the end of the input nothing can follow, so a final CR ends its line at once.
            if (data[i] == '\r' && i + 1 == n && !last) {
                _scan = i;
                return std::nullopt;  // a CR LF may be cut between two blocks
            }
            // The length is counted in bytes without the line end: exactly 1,048,576 is still
            // accepted. An overlong line is not decoded, so bad UTF-8 inside it does not end the
            // import.
            const bool overlong = _skipping || i - _pos > kCsvMaxLine;
            CutLine line;
            if (!overlong)
                line.text = decode(QByteArrayView(_buffer).sliced(_pos, i - _pos));
            // Steps over the line end, CR LF as one. For "ab\r\ncd" the CR is at 2, so the next
            // line starts at 4; counting the LF separately would add a blank line and shift the
            // row numbers.
            _pos = i + 1 + (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n' ? 1 : 0);
            _scan = _pos;
            _skipping = false;
            return line;
        }
        _scan = n;
        // The line has passed the cap with no end in sight. Skip mode lets push drop its bytes. If
        // the input ends here, the line is still reported, without text, and the state is cleared
        // so the next call returns none.
        if (_skipping || n - _pos > kCsvMaxLine) {
            _skipping = true;
            if (last) {
                _skipping = false;
                _buffer.clear();
                _pos = _scan = 0;
                return CutLine {};
            }
            return std::nullopt;
        }
        // The last line may lack a line end. Moving _pos to the end makes the next call return
        // none, which ends the caller's loop.
        if (last && _pos < n) {
            CutLine line {decode(QByteArrayView(_buffer).sliced(_pos))};
            _pos = n;
            _scan = n;
            return line;
        }
        // The used bytes are removed once the whole lines are gone, not after each line; moving
        // the rest of the buffer for every line would cost far more on large blocks.
        compact();
        return std::nullopt;
    }

private:
    static QString decode(QByteArrayView bytes)
    {
        if (!binders::validUtf8(bytes))
            throw NotText {};
        return QString::fromUtf8(bytes);
    }
    void compact()
    {
        if (_pos > 0) {
            _buffer.remove(0, _pos);
            _scan -= _pos;
            _pos = 0;
        }
    }
    QByteArray _buffer;
    qsizetype _pos = 0;
    qsizetype _scan = 0;  // the bytes from _pos up to here hold no line end
    bool _skipping = false;  // inside a line past the cap
};

}  // namespace

// Runs the import as a coroutine on the event loop. Input that is not UTF-8 comes back as a result
// with a failure text; a null target or a failed read throws. In all these cases the target is
// untouched, since rows wait in the local staging binder until the end.
QCoro::Task<ImportResult> importCsvStream(ImportChunks chunks, qint64 totalBytes, std::shared_ptr<Binder> target,
    ImportPriceLookup priceFor, ImportMagicResolver mtgResolve, ImportProgress onProgress, CsvImportPacks packs)
{
    if (!target)
        throw std::invalid_argument("importCsvStream: no target binder");
    BinderInit init;
    init.game = target->game();
    Binder staging(u"import-staging"_s, target->name(), std::move(init));
    auto asks = std::make_shared<ImportGroupAsks>();
    CsvImportSession session(staging, asks, std::move(priceFor), std::move(mtgResolve), std::move(packs));
    LineCutter cutter;
    QElapsedTimer slice;
    slice.start();
    qint64 bytes = 0;
    bool reserved = false;
    bool notText = false;
    bool end = false;
    while (!end && !notText) {
        auto reading = chunks();
        const std::optional<QByteArray> block = co_await reading;
        if (block) {
            bytes += block->size();
            cutter.push(*block);
        } else {
            end = true;
        }
        // Uses up every whole line of the block before the next is read. After the last block the
        // same loop also takes the unfinished rest.
        while (true) {
            std::optional<CutLine> line;
            try {
                line = cutter.next(end);
            } catch (const NotText &) {
                notText = true;
                break;
            }
            if (!line)
                break;
            if (line->text)
                session.feed(*line->text);
            else
                session.feedOverlong();
            if (session.lines() % kYieldEvery == 0) {
                if (onProgress) {
                    const double fraction
                        = totalBytes <= 0 ? 0.0 : std::clamp(static_cast<double>(bytes) / totalBytes, 0.0, 1.0);
                    // The fraction follows the bytes read, held between 0 and 1 in case the file
                    // grew since it was measured. An unknown size reports 0 until the end.
                    onProgress(fraction, session.lines());
                }
                co_await binders::yieldToLoop();
                slice.restart();
            } else if (slice.elapsed() >= kSliceMs) {
                // A thousand lines take longer than a frame on a busy machine.
                co_await binders::yieldToLoop();
                slice.restart();
            }
        }
        // Once the first blocks tell the lines' length, the staging binder makes room for the whole
        // file's rows (with a margin), so its list and index are not regrown near the end.
        if (!reserved && (bytes >= kReserveAfterBytes || bytes >= totalBytes) && session.lines() > 0) {
            reserved = true;
            // The line length so far predicts the rest. After 262,144 bytes and 2,048 lines a line
            // averages 128 bytes, so a file of 12,800,000 bytes should give 100,000 rows, and room
            // is made for 125,016. The cap keeps a file of very short lines from claiming huge
            // memory, and an unknown size of 0 asks for 16.
            const double perLine = static_cast<double>(bytes) / static_cast<double>(session.lines());
            const double expected = static_cast<double>(totalBytes) / std::max(perLine, 1.0);
            staging._reserveRows(static_cast<qsizetype>(std::min(expected * 1.25, kMostReserved)) + 16);
        }
    }
    // Returning here drops the staging binder with the rows read so far, so a damaged file does
    // not leave half of itself in the target.
    if (notText) {
        ImportResult failed;
        failed.failure = u"the file stops being text after line "_s + QString::number(session.lines())
            + u" -- nothing was imported"_s;
        co_return failed;
    }
    if (onProgress)
        onProgress(1.0, session.lines());
    ImportResult result = session.result();
    // Made ready a slice at a time; the target changes in one last step, so a save asked meanwhile
    // writes it as it was, and nothing turns the loop between that step and the caller's next line.
    auto joining = target->absorbInSlices(staging);
    co_await std::move(joining);
    // The groups wait for the join, because the asks look up rows in the target by key and need
    // the newly added copies to be there. No await separates the two, so the loop does not turn
    // between them.
    if (!asks->empty())
        result.groupMisses = applyImportGroups(*target, *asks);
    co_return result;
}

}  // namespace tandrel
