// The store sell files: the shared helpers and set names, the Mass Entry text, the Card Kingdom CSV
// and the Star City Games CSV.
#include "app/market/sale/storefront_export.h"

#include "app/market/sale/store_catalogue.h"

#include <QStringView>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::storefront_export {

namespace {

// The Magic set codes TCGplayer's Mass Entry knows.
constexpr QStringView kTcgSetCodes[] = {
    u"10E",
    u"2ED",
    u"2PS",
    u"2X2",
    u"2XM",
    u"30A",
    u"30A-P",
    u"3ED",
    u"40K",
    u"4ED",
    u"5DN",
    u"5ED",
    u"6ED",
    u"7ED",
    u"8ED",
    u"9ED",
    u"A25",
    u"A:DSC",
    u"AAMSH",
    u"AATDM",
    u"AC2",
    u"ACR",
    u"AER",
    u"AFC",
    u"AFR",
    u"AFR&",
    u"AKH",
    u"ALA",
    u"ALL",
    u"APAC",
    u"APC",
    u"ARB",
    u"ARC",
    u"ARENA",
    u"ARN",
    u"ASACR",
    u"ASAFR",
    u"ASBLB",
    u"ASBRO",
    u"ASCLB",
    u"ASCMM",
    u"ASDFT",
    u"ASDMU",
    u"ASDSK",
    u"ASECL",
    u"ASEOE",
    u"ASFDN",
    u"ASFIN",
    u"ASHOB",
    u"ASINR",
    u"ASK",
    u"ASKHM",
    u"ASLCI",
    u"ASLTR",
    u"ASMH1",
    u"ASMH2",
    u"ASMH3",
    u"ASMID",
    u"ASMKM",
    u"ASMOM",
    u"ASNEO",
    u"ASONE",
    u"ASOTJ",
    u"ASSNC",
    u"ASSOS",
    u"ASSPM",
    u"ASSTX",
    u"ASTLA",
    u"ASTMT",
    u"ASVOW",
    u"ASWOE",
    u"ASZNR",
    u"ATH",
    u"ATQ",
    u"AVR",
    u"BABP",
    u"BBD",
    u"BFZ",
    u"BIG",
    u"BLB",
    u"BLC",
    u"BNG",
    u"BOK",
    u"BOT",
    u"BRB",
    u"BRC",
    u"BRO",
    u"BRR",
    u"BTD",
    u"C13",
    u"C14",
    u"C15",
    u"C16",
    u"C17",
    u"C18",
    u"C19",
    u"C20",
    u"C21",
    u"CC1",
    u"CC2",
    u"CED",
    u"CHAMPS",
    u"CHK",
    u"CHR",
    u"CLB",
    u"CLU",
    u"CM1",
    u"CM2",
    u"CMA",
    u"CMB1",
    u"CMD",
    u"CMM",
    u"CMR",
    u"CN2",
    u"CNS",
    u"CON",
    u"CSP",
    u"CTD",
    u"DBL",
    u"DD2",
    u"DD3",
    u"DDC",
    u"DDD",
    u"DDE",
    u"DDF",
    u"DDG",
    u"DDH",
    u"DDI",
    u"DDJ",
    u"DDK",
    u"DDL",
    u"DDM",
    u"DDN",
    u"DDO",
    u"DDP",
    u"DDQ",
    u"DDR",
    u"DDS",
    u"DDT",
    u"DDU",
    u"DFT",
    u"DGM",
    u"DIS",
    u"DKA",
    u"DKM",
    u"DMC",
    u"DMR",
    u"DMU",
    u"DOM",
    u"DPA",
    u"DRB",
    u"DRC",
    u"DRK",
    u"DSC",
    u"DSK",
    u"DST",
    u"DTK",
    u"E02",
    u"ECC",
    u"ECL",
    u"ELD",
    u"EMA",
    u"EMN",
    u"EOC",
    u"EOE",
    u"EOS",
    u"EURO",
    u"EVE",
    u"EVG",
    u"EXO",
    u"EXP",
    u"FCA",
    u"FDC",
    u"FDN",
    u"FEM",
    u"FIC",
    u"FIN",
    u"FNM",
    u"FRA",
    u"FRF",
    u"FRF_UGIN",
    u"FUT",
    u"GAME",
    u"GBP",
    u"GK2",
    u"GN2",
    u"GN3",
    u"GNT",
    u"GPP",
    u"GPT",
    u"GR1",
    u"GRN",
    u"GRV",
    u"GS1",
    u"GTC",
    u"GUR",
    u"HERO",
    u"HML",
    u"HOB",
    u"HOC",
    u"HOP",
    u"HOU",
    u"ICE",
    u"IED",
    u"IKO",
    u"IMA",
    u"INR",
    u"INV",
    u"ISD",
    u"J22",
    u"J25",
    u"JATC",
    u"JDG",
    u"JMP",
    u"JOU",
    u"JSS",
    u"JUD",
    u"KHC",
    u"KHM",
    u"KLD",
    u"KTK",
    u"LARP",
    u"LCC",
    u"LCI",
    u"LEA",
    u"LEB",
    u"LEG",
    u"LEP",
    u"LGN",
    u"LIST",
    u"LRW",
    u"LTC",
    u"LTR",
    u"M10",
    u"M11",
    u"M12",
    u"M13",
    u"M14",
    u"M15",
    u"M19",
    u"M20",
    u"M21",
    u"M3C",
    u"MAR",
    u"MAT",
    u"MB1",
    u"MB2",
    u"MB2PC",
    u"MBC",
    u"MBS",
    u"MD1",
    u"MED",
    u"MED2",
    u"MED3",
    u"MEDIA",
    u"MFP",
    u"MH1",
    u"MH2",
    u"MH3",
    u"MIC",
    u"MID",
    u"MIR",
    u"MKC",
    u"MKM",
    u"MM2",
    u"MM3",
    u"MMA",
    u"MMQ",
    u"MOM",
    u"MOR",
    u"MPRP",
    u"MPS",
    u"MPS2",
    u"MRD",
    u"MSC",
    u"MSH",
    u"MTGA",
    u"MUL",
    u"NCC",
    u"NEC",
    u"NEO",
    u"NMS",
    u"NPH",
    u"ODY",
    u"OGW",
    u"OHP",
    u"ONC",
    u"ONE",
    u"ONS",
    u"ORI",
    u"OTC",
    u"OTJ",
    u"OTP",
    u"OVER",
    u"P02",
    u"PC2",
    u"PCA",
    u"PCY",
    u"PD2",
    u"PDS",
    u"PEP",
    u"PIP",
    u"PLAY",
    u"PLC",
    u"PLS",
    u"POR",
    u"PPAFR",
    u"PPBLB",
    u"PPBRO",
    u"PPDFT",
    u"PPDMU",
    u"PPDSK",
    u"PPECL",
    u"PPELD",
    u"PPEOE",
    u"PPIKO",
    u"PPKHM",
    u"PPLCI",
    u"PPM20",
    u"PPM21",
    u"PPMID",
    u"PPMKM",
    u"PPMOM",
    u"PPNEO",
    u"PPONE",
    u"PPOTJ",
    u"PPSNC",
    u"PPSOS",
    u"PPSTX",
    u"PPTDM",
    u"PPTHB",
    u"PPWOE",
    u"PPZNR",
    u"PRE",
    u"PREM",
    u"PS11",
    u"PSAL",
    u"PTG",
    u"PTK",
    u"PTP",
    u"PZA",
    u"Q01",
    u"RAV",
    u"REN",
    u"REX",
    u"RIX",
    u"RMB1",
    u"RNA",
    u"ROE",
    u"RQS",
    u"RTR",
    u"RVR",
    u"S00",
    u"S99",
    u"SCD",
    u"SCG",
    u"SDS",
    u"SHM",
    u"SLC",
    u"SLD",
    u"SLDC",
    u"SLDC2",
    u"SLP",
    u"SLU",
    u"SLX",
    u"SLZ",
    u"SNC",
    u"SOA",
    u"SOC",
    u"SOI",
    u"SOK",
    u"SOM",
    u"SOS",
    u"SPE",
    u"SPECIAL",
    u"SPG",
    u"SPM",
    u"SS1",
    u"SS2",
    u"SS3",
    u"SSK",
    u"SSP",
    u"STA",
    u"STH",
    u"STX",
    u"SUM",
    u"TDC",
    u"TDM",
    u"TDP",
    u"THB",
    u"THS",
    u"TLA",
    u"TLE",
    u"TMC",
    u"TMP",
    u"TMT",
    u"TOR",
    u"TRC",
    u"TRK",
    u"TSB",
    u"TSP",
    u"TSR",
    u"UDS",
    u"UGL",
    u"ULG",
    u"UMA",
    u"UMA:BT",
    u"UMP",
    u"UND",
    u"UNF",
    u"UNH",
    u"UNK",
    u"USG",
    u"UST",
    u"V09",
    u"V10",
    u"V11",
    u"V12",
    u"V13",
    u"V14",
    u"V15",
    u"V16",
    u"V17",
    u"VIS",
    u"VNG",
    u"VOC",
    u"VOW",
    u"W16",
    u"W17",
    u"WAR",
    u"WCD",
    u"WMCQ",
    u"WOC",
    u"WOE",
    u"WOT",
    u"WPN",
    u"WTH",
    u"WWK",
    u"XLN",
    u"ZEN",
    u"ZNC",
    u"ZNE",
    u"ZNR",
};

// Sets the Mass Entry text names by another code.
constexpr std::array<std::pair<QStringView, QStringView>, 8> kTcgSetAliases = {{
    {u"dd1", u"EVG"},
    {u"e01", u"AC2"},
    {u"h09", u"PDS"},
    {u"itp", u"2PS"},
    {u"nem", u"NMS"},
    {u"pd3", u"GRV"},
    {u"pgpx", u"GPP"},
    {u"ppro", u"PTP"},
}};

// Built on the first call and kept for the program's run. The codes are upper case and the look-up
// is exact, so callers must convert theirs first.
const QSet<QString> &tcgSetCodes()
{
    static const QSet<QString> codes = [] {
        QSet<QString> s;
        for (QStringView c : kTcgSetCodes)
            s.insert(c.toString());
        return s;
    }();
    return codes;
}

// Expects the code trimmed and in upper case, as setNamesInFile stores it. The pointer leads into
// the given list and is good only while that list lives unchanged; null means the code is not
// there.
const QString *inFileName(const SetNamesInFile &inFile, const QString &code)
{
    for (const auto &[c, name] : inFile) {
        if (c == code)
            return &name;
    }
    return nullptr;
}

// A game without rows gets a shared empty list, so the caller always has something to refer to.
// Otherwise the reference leads into `byGame`, which must outlive it.
const SetNamesInFile &namesOfGame(const QList<std::pair<QString, SetNamesInFile>> &byGame, const QString &game)
{
    static const SetNamesInFile none;
    for (const auto &[g, names] : byGame) {
        if (g == game)
            return names;
    }
    return none;
}

}  // namespace

// ---- shared ----

bool _foilish(const QString &finish)
{
    // An exact, case-sensitive comparison: "Foil" does not count. The stores' files know only two
    // finishes, so etched copies are sold as foil.
    return finish == u"foil"_s || finish == u"etched"_s;
}

// The inner marks are doubled before the outer ones are added, or the outer ones would be doubled
// too. The name Kongming, "Sleeping Dragon" becomes "Kongming, ""Sleeping Dragon""", and its comma
// no longer splits the field.
QString _q(const QString &text)
{
    QString inner = text;
    inner.replace(u'"', u"\"\""_s);
    return u'"' + inner + u'"';
}

// Only the set name decides, not the card's own name or type: "Dominaria Tokens" matches, "Token
// Pack" does not, and an entry without a set name is never taken for a token.
bool isTokenEntry(const ScanEntry &entry)
{
    return entry.result.setName().trimmed().toLower().endsWith(u"tokens"_s);
}

// Uses the same test by which the two CSV builders skip rows, so the entries returned are the ones
// those files lack. They come in their original order and unmerged.
QList<ScanEntry> storefrontOmitted(const QList<ScanEntry> &entries)
{
    QList<ScanEntry> out;
    for (const ScanEntry &e : entries) {
        if (isTokenEntry(e))
            out.append(e);
    }
    return out;
}

// Adds up copies, not entries: token entries of 3 and 2 copies give 5, the number omittedNote
// expects.
qint64 storefrontOmittedCards(const QList<ScanEntry> &entries)
{
    qint64 n = 0;
    for (const ScanEntry &e : entries) {
        if (isTokenEntry(e))
            n += e.qty;
    }
    return n;
}

// Both the noun and the verb follow the count: 1 gives "1 token card was trimmed", 3 gives "3
// token cards were trimmed".
std::optional<QString> omittedNote(qint64 count, const QString &storeLabel)
{
    if (count < 1)
        return std::nullopt;
    return QString::number(count) + u" token card"_s + (count == 1 ? u""_s : u"s"_s) + u' '
        + (count == 1 ? u"was"_s : u"were"_s) + u" trimmed from the list for your convenience - "_s + storeLabel
        + u" does not buy them right now."_s;
}

// ---- set names ----

SetNamesInFile setNamesInFile(const QList<ScanEntry> &entries)
{
    // Holds the first name met for each code, in order of appearance, which is also the order of
    // the result.
    QList<std::pair<QString, QString>> seen;
    // Codes that rows of the file name differently. Such a code is left out altogether, since
    // neither name can be preferred: if one row calls NEO "Neon Dynasty" and another "Kamigawa:
    // Neon Dynasty", a row without a name must look elsewhere.
    QSet<QString> twoNames;
    for (const ScanEntry &e : entries) {
        const QString code = e.result.set().trimmed().toUpper();
        const QString name = e.result.setName().trimmed();
        if (code.isEmpty() || name.isEmpty())
            continue;
        bool known = false;
        for (const auto &[c, n] : seen) {
            if (c == code) {
                known = true;
                // Comparing with the first name alone is enough, because a second spelling has to
                // differ from it. The comparison minds upper and lower case.
                if (n != name)
                    twoNames.insert(code);
                break;
            }
        }
        if (!known)
            seen.append({code, name});
    }
    SetNamesInFile out;
    for (const auto &pair : seen) {
        if (!twoNames.contains(pair.first))
            out.append(pair);
    }
    return out;
}

// Names are gathered game by game because two games may use the same set code for different sets;
// a name from one must not reach a card of the other. Groups keep the order in which the games
// first appear.
QList<std::pair<QString, SetNamesInFile>> setNamesInFileByGame(const QList<ScanEntry> &entries)
{
    QList<std::pair<QString, QList<ScanEntry>>> groups;
    for (const ScanEntry &e : entries) {
        auto it = std::find_if(groups.begin(), groups.end(), [&e](const auto &g) { return g.first == e.game; });
        if (it == groups.end())
            groups.append({e.game, {e}});
        else
            it->second.append(e);
    }
    QList<std::pair<QString, SetNamesInFile>> out;
    for (const auto &[game, rows] : groups)
        out.append({game, setNamesInFile(rows)});
    return out;
}

// Goes from the surest source to the weakest and stops at the first that has a name. The result is
// empty only when the card has neither a set name nor a set code.
QString storefrontSetName(const CardResult &card, const SetNamesInFile &inFile, const SetNameLookup &lookup)
{
    const QString own = card.setName().trimmed();
    if (!own.isEmpty())
        return own;
    const QString c = card.set().trimmed();
    if (c.isEmpty())
        return QString();
    if (const QString *named = inFileName(inFile, c.toUpper()); named && !named->isEmpty())
        return *named;
    if (lookup) {
        const QString r = lookup(c.toLower()).trimmed();
        // A lookup that does not know the set may hand the code back. That is no name, so "neo"
        // answered for "neo" falls through and comes out as "NEO".
        if (!r.isEmpty() && r.toUpper() != c.toUpper())
            return r;
    }
    return c.toUpper();
}

// ---- TCGplayer Mass Entry ----

std::optional<QString> _tcgMagicCode(const QString &setCode)
{
    // Aliases are tried first and their target is returned unchecked, so each target must itself
    // stand in kTcgSetCodes. For example "nem" gives "NMS" through the alias, "neo" gives "NEO"
    // through the set, and an unlisted code gives none.
    const QString c = setCode.trimmed().toLower();
    if (c.isEmpty())
        return std::nullopt;
    for (const auto &[from, to] : kTcgSetAliases) {
        if (from == c)
            return to.toString();
    }
    const QString upper = c.toUpper();
    if (tcgSetCodes().contains(upper))
        return upper;
    return std::nullopt;
}

// Rows are merged a second time here because a line says nothing of finish, language or condition:
// 2 foil and 1 nonfoil copies of one printing must become a single line of 3. Token entries stay
// in, unlike in the two CSV builders.
QString buildTcgMassEntryText(const QList<ScanEntry> &entries)
{
    struct MassRow {
        QString game;
        QString name;
        QString set;
        QString number;
        qint64 qty = 0;
    };
    QList<MassRow> rows;
    // Maps a printing's key to its index in `rows`. An index stays right when the list grows,
    // where a pointer or reference could be left dangling.
    QHash<QString, qsizetype> at;
    for (const ScanEntry &e : model::mergeForExport(entries)) {
        // The separator keeps neighbouring fields apart: without it set "AB" with number "1" and
        // set "A" with number "B1" would share a key.
        const QString key = e.game + u'\x1f' + e.result.set() + u'\x1f' + e.result.cn() + u'\x1f' + e.result.name();
        const auto it = at.constFind(key);
        if (it != at.constEnd()) {
            // The copies join the line where the printing first appeared, so the order of the
            // lines follows the merged entries.
            rows[*it].qty += e.qty;
            continue;
        }
        at.insert(key, rows.size());
        rows.append({e.game, e.result.name(), e.result.set(), e.result.cn(), e.qty});
    }
    QString text;
    for (const MassRow &r : rows) {
        text += QString::number(r.qty) + u' ' + r.name;
        std::optional<QString> code;
        // Only Magic codes go through the store's list, and one it lacks leaves `code` empty.
        // Other games have no such list here, so their code is used as it is, in upper case.
        if (r.game == u"mtg"_s)
            code = _tcgMagicCode(r.set);
        else if (!r.set.isEmpty())
            code = r.set.toUpper();
        // The number is written only behind a set, as it means nothing without one. Two copies of
        // Opt from "dom", number 60, give "2 Opt [DOM] 60"; from an unlisted set they give just "2
        // Opt".
        if (code) {
            text += u" ["_s + *code + u']';
            if (!r.number.isEmpty())
                text += u' ' + r.number;
        }
        text += u"\r\n"_s;
    }
    return text;
}

// ---- Card Kingdom ----

QString buildCardKingdomSellCsv(const QList<ScanEntry> &entries, const SetNameLookup &lookup)
{
    // One line of the file. Printings are merged by the title, edition and foil mark the store
    // will read, not by set and number.
    struct CkRow {
        QString title;
        QString edition;
        int foil = 0;
        qint64 qty = 0;
    };
    // Gathered from the unmerged entries before the loop, so a row without a set name can borrow
    // one from a row that comes later.
    const auto inFile = setNamesInFileByGame(entries);
    QList<CkRow> rows;
    QHash<QString, qsizetype> at;
    for (const ScanEntry &e : model::mergeForExport(entries)) {
        if (isTokenEntry(e))
            continue;
        // Kept as a number because the file's Foil column holds 0 or 1.
        const int foil = _foilish(e.finish) ? 1 : 0;
        QString edition;
        if (e.game == u"mtg"_s) {
            // The catalogue is asked for Magic only, since another game's code could match a Magic
            // set by chance. When it has no edition, the set's ordinary name stands in.
            edition = ckEditionOf(e.result.set());
            if (edition.isEmpty())
                edition = storefrontSetName(e.result, namesOfGame(inFile, e.game), lookup);
        } else {
            // The lookup knows Magic codes only, so other games get an empty one and fall back to
            // the names in the file or the bare code.
            edition = storefrontSetName(e.result, namesOfGame(inFile, e.game), {});
        }
        // The pair comes edition first, the reverse of the file's columns. The edition may differ
        // from the one passed in, so the key and the row must use `ed`.
        const auto [ed, title] = ckTitleAndEdition(e.result, edition, foil == 1, lookup);
        // Rows that read the same to the store become one line: a foil and an etched row with
        // equal title and edition both carry foil 1, so quantities 1 and 2 are written as 3.
        const QString key = title + u'\x1f' + ed + u'\x1f' + QString::number(foil);
        const auto it = at.constFind(key);
        if (it != at.constEnd()) {
            rows[*it].qty += e.qty;
            continue;
        }
        at.insert(key, rows.size());
        rows.append({title, ed, foil, e.qty});
    }
    QString text = u"\"Title\",\"Edition\",\"Foil\",\"Quantity\"\r\n"_s;
    for (const CkRow &r : rows)
        text += _q(r.title) + u',' + _q(r.edition) + u',' + QString::number(r.foil) + u',' + QString::number(r.qty)
            + u"\r\n"_s;
    return text;
}

// ---- Star City Games ----

namespace {

// Characters the store spells plainly; the marks it drops map to nothing.
const QHash<char32_t, QString> &scgFold()
{
    // Keyed by whole code points, as scgCardName walks them. The letters are single precomposed
    // characters; a plain letter followed by a combining accent matches no key and passes through
    // unchanged.
    static const QHash<char32_t, QString> fold = [] {
        QHash<char32_t, QString> f;
        // Gives every character of the first text the same replacement, which may be longer than
        // one character, as "Ae" for "Æ", or empty.
        const auto add = [&f](QStringView chars, const QString &to) {
            for (char32_t c : chars.toUcs4())
                f.insert(c, to);
        };
        add(u"áàâäãå", u"a"_s);
        add(u"ÁÀÂÄÃÅ", u"A"_s);
        add(u"éèêë", u"e"_s);
        add(u"ÉÈÊË", u"E"_s);
        add(u"íïîì", u"i"_s);
        add(u"ÍÌÎÏ", u"I"_s);
        add(u"óöōòôõø", u"o"_s);
        add(u"ÓÒÔÖÕØ", u"O"_s);
        add(u"úüûù", u"u"_s);
        add(u"ÚÙÛÜ", u"U"_s);
        add(u"ñ", u"n"_s);
        add(u"Ñ", u"N"_s);
        add(u"ç", u"c"_s);
        add(u"Ç", u"C"_s);
        add(u"š", u"s"_s);
        add(u"Š", u"S"_s);
        add(u"ýÿ", u"y"_s);
        add(u"Æ", u"Ae"_s);
        add(u"æ", u"ae"_s);
        add(u"Œ", u"Oe"_s);
        add(u"œ", u"oe"_s);
        add(u"ß", u"ss"_s);
        add(u"Þ", u"Th"_s);
        add(u"þ", u"th"_s);
        add(u"Ð", u"D"_s);
        add(u"ð", u"d"_s);
        add(u"\uA789", u":"_s);
        add(u"\u2014\u2013", u"-"_s);
        add(u"\u2019", u"'"_s);
        add(u"\u00AE\u2122\u00A9", QString());
        return f;
    }();
    return fold;
}

// An unknown set and a set listed with a null name both give the empty text, which tells
// buildScgSellCsv to fall back on storefrontSetName.
QString scgSetNameOf(const QString &code)
{
    const auto &sets = store_catalogue::current().scgSets;
    const auto it = sets.constFind(code.trimmed().toLower());
    if (it == sets.constEnd() || !*it)
        return QString();
    // The first star reaches the optional behind the iterator, the second the name inside it; the
    // check above has ruled out an empty optional.
    return **it;
}

}  // namespace

// Names in plain ASCII leave early, before the table is touched. Others are rebuilt one character
// at a time: "Juzám Djinn" becomes "Juzam Djinn", and a character the table lacks is kept.
QString scgCardName(const QString &name)
{
    bool ascii = true;
    for (QChar c : name) {
        if (c.unicode() > 127) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return name;
    const auto &fold = scgFold();
    QString out;
    out.reserve(name.size());
    // Walking code points rather than QChars keeps a character stored as a surrogate pair in one
    // piece.
    for (char32_t c : name.toUcs4()) {
        const auto it = fold.constFind(c);
        if (it != fold.constEnd())
            out += *it;
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// Each merged row gives its own line; unlike the Card Kingdom file, rows are not joined again
// after naming. Lines end in a bare line feed here, not in a carriage return and line feed.
QString buildScgSellCsv(const QList<ScanEntry> &entries, const SetNameLookup &lookup)
{
    const auto inFile = setNamesInFileByGame(entries);
    QString text = u"\"quantity\",\"productid\",\"name\",\"set_name\",\"language\",\"finish\"\n"_s;
    for (const ScanEntry &e : model::mergeForExport(entries)) {
        if (isTokenEntry(e))
            continue;
        const bool foil = _foilish(e.finish);
        const bool magic = e.game == u"mtg"_s;
        QString setName;
        if (magic) {
            // The store's own set name comes first. A Magic set without one takes the card's, the
            // file's or the lookup's name.
            setName = scgSetNameOf(e.result.set());
            if (setName.isEmpty())
                setName = storefrontSetName(e.result, namesOfGame(inFile, e.game), lookup);
        } else {
            setName = storefrontSetName(e.result, namesOfGame(inFile, e.game), {});
        }
        // The order must match the header's six columns. The product id stays empty for other
        // games and for printings scgSku has no id for; the row is still written, with its name,
        // set and finish.
        const QStringList fields = {QString::number(e.qty), magic ? scg_sku::scgSku(e.result, foil) : QString(),
            scgCardName(e.result.name()), setName, e.result.lang(), foil ? u"Foil"_s : u"Non-foil"_s};
        QStringList quoted;
        // Every field is quoted, the quantity and an empty product id included, so a row always
        // has six quoted columns.
        for (const QString &f : fields)
            quoted << _q(f);
        text += quoted.join(u',') + u'\n';
    }
    return text;
}

// Repeats the merging and token rule of buildScgSellCsv, so the total equals that file's lines
// below the header; a change to one must be made in the other. Rows are counted, not copies: of
// three rows, one from another game and one Magic row without an id, the result is (1, 3),
// whatever their quantities.
std::pair<qint64, qint64> scgNamingCounts(const QList<ScanEntry> &entries)
{
    qint64 named = 0;
    qint64 total = 0;
    for (const ScanEntry &e : model::mergeForExport(entries)) {
        if (isTokenEntry(e))
            continue;
        ++total;
        if (e.game == u"mtg"_s && !scg_sku::scgSku(e.result, _foilish(e.finish)).isEmpty())
            ++named;
    }
    return {named, total};
}

}  // namespace tandrel::storefront_export
