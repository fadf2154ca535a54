// The set-and-number and title-band lookups of Magic reads.
#include "app/index/magic_lookup.h"

#include "app/diag/diag.h"
#include "app/index/magic_engine.h"
#include "app/index/magic_rows.h"
#include "app/index/magic_solver_policy.h"
#include "app/model/json/json_number.h"
#include "app/platform/net/http_request.h"

#include <QUrl>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The second field is a null-terminated list of single replacements, not a string to insert whole:
// a z read from the card is tried as 2 and then as 3. ocrSetVariants walks it up to the
// terminator.
struct Confusion {
    char16_t read;
    const char16_t *instead;
};

// Characters the text reader mistakes for one another in a set code, in the order they are tried.
constexpr Confusion kConfusions[] = {
    {u'n', u"m"},
    {u'm', u"n"},
    {u'i', u"1"},
    {u'1', u"i"},
    {u'o', u"0"},
    {u'0', u"o"},
    {u's', u"5"},
    {u'5', u"s"},
    {u'b', u"8"},
    {u'8', u"b"},
    {u'z', u"23"},
    {u'2', u"z"},
    {u'3', u"xz"},
    {u'x', u"3"},
    {u'c', u"u"},
    {u'u', u"c"},
};

// Checks the type before the get, which would throw on a mismatch, so a key that is missing, null
// or not a string gives the fallback.
QString str(const MagicLookup::ordered_json &card, const char *key, const QString &fallback)
{
    const auto it = card.find(key);
    if (it == card.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

// The match is exact and case-sensitive. A missing key or a non-array value counts as not held,
// and elements that are not strings are skipped.
bool holds(const MagicLookup::ordered_json &card, const char *key, const char *value)
{
    const auto it = card.find(key);
    if (it == card.end() || !it->is_array())
        return false;
    for (const auto &v : *it)
        if (v.is_string() && v.get<std::string>() == value)
            return true;
    return false;
}

// Percent-encoding leaves only ASCII, so the Latin-1 conversion loses nothing. A slash inside a
// code or number becomes %2F and cannot add a level to the request path.
QString segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The small picture wins; normal is used only when small is missing or not a string.
std::optional<QString> smallOrNormal(const MagicLookup::ordered_json &uris)
{
    if (!uris.is_object())
        return std::nullopt;
    for (const char *key : {"small", "normal"}) {
        const auto it = uris.find(key);
        if (it != uris.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    }
    return std::nullopt;
}

}  // namespace

QString magicLanguageName(const QString &code)
{
    if (code == u"ja"_s)
        return u"Japanese"_s;
    if (code == u"ph"_s)
        return u"Phyrexian"_s;
    return code;
}

MagicLookup::MagicLookup(MagicEngine &engine)
    : _engine(engine)
{
}

// Changes one position at a time, so a code with two misread characters is not recovered. The
// table is lower case, which is why resolve lowers the code first. Results run by position, then
// by table order: znr gives 2nr, 3nr, zmr, while lea has no confusable character and gives an
// empty list.
QStringList MagicLookup::ocrSetVariants(const QString &code)
{
    QStringList out;
    for (qsizetype i = 0; i < code.size(); ++i) {
        for (const Confusion &c : kConfusions) {
            if (code[i] != QChar(c.read))
                continue;
            for (const char16_t *p = c.instead; *p; ++p) {
                QString variant = code;
                variant[i] = QChar(*p);
                if (!out.contains(variant))
                    out.append(variant);
            }
        }
    }
    return out;
}

// A top-level image_uris object settles the answer even when it holds neither size. Only without
// one does the first face supply the picture; later faces are not looked at.
std::optional<QString> MagicLookup::img(const ordered_json &card)
{
    const auto uris = card.find("image_uris");
    if (uris != card.end() && uris->is_object())
        return smallOrNormal(*uris);
    const auto faces = card.find("card_faces");
    if (faces != card.end() && faces->is_array() && !faces->empty() && (*faces)[0].is_object()) {
        const auto faceUris = (*faces)[0].find("image_uris");
        if (faceUris != (*faces)[0].end())
            return smallOrNormal(*faceUris);
    }
    return std::nullopt;
}

// Builds the line that tells printings apart: treatments in a fixed order, then the finishes. A
// showcase card in two finishes reads "showcase  ·  nonfoil/foil", and one with no treatment
// starts with "normal".
QString MagicLookup::tells(const ordered_json &card)
{
    QStringList treatments;
    if (holds(card, "frame_effects", "showcase"))
        treatments.append(u"showcase"_s);
    if (holds(card, "frame_effects", "extendedart"))
        treatments.append(u"extended-art"_s);
    // Either the border colour or the frame effect is enough, and testing both in one condition
    // keeps the word from appearing twice.
    if (str(card, "border_color", QString()) == u"borderless"_s || holds(card, "frame_effects", "borderless"))
        treatments.append(u"borderless"_s);
    const auto fullArt = card.find("full_art");
    if (fullArt != card.end() && fullArt->is_boolean() && fullArt->get<bool>())
        treatments.append(u"full-art"_s);
    const auto promo = card.find("promo_types");
    if (promo != card.end() && promo->is_array())
        for (const auto &p : *promo)
            if (p.is_string())
                treatments.append(QString::fromStdString(p.get<std::string>()));
    QString text = treatments.isEmpty() ? u"normal"_s : treatments.join(u", "_s);
    const auto finishes = card.find("finishes");
    if (finishes != card.end() && finishes->is_array() && !finishes->empty()) {
        QStringList names;
        for (const auto &f : *finishes)
            if (f.is_string())
                names.append(QString::fromStdString(f.get<std::string>()));
        text += u"  ·  "_s + names.join(u'/');
    }
    return text;
}

// Tries the local index first and goes to the card service only if that left the matter open and
// online is allowed. The strings are taken by value because a coroutine can outlive its caller's
// arguments once it suspends.
QCoro::Task<std::optional<CardResult>> MagicLookup::resolve(
    QString set, QString number, bool token, bool online, bool helper, QString lang)
{
    const QString code = set.toLower();
    // A whole number is written back in plain decimal so that it matches the index keys; a number
    // wholeNumber does not accept keeps its text as read.
    const auto whole = magic_rows::wholeNumber(number);
    const QString n = whole ? QString::number(*whole) : number;
    const bool tMode = token || helper;
    // A token or helper is looked up only under the code with a leading t. Any other card tries
    // the plain code first and then the t form.
    const QStringList primary = tMode ? QStringList {u"t"_s + code} : QStringList {code, u"t"_s + code};
    bool done = false;
    auto local = resolveLocal(code, n, tMode, token, helper, lang, online, done);
    if (done || !online)
        co_return local;
    // The codes as read must come before the swapped ones, because resolveOnline accepts the first
    // as soon as they answer but only collects the second.
    QStringList all = primary;
    for (const QString &v : ocrSetVariants(code))
        all.append(tMode ? u"t"_s + v : v);
    auto task = resolveOnline(code, n, primary, all, lang);
    auto answer = co_await std::move(task);
    co_return answer;
}

// Goes from the most literal reading to the most speculative and stops at the first hit. An empty
// result has two meanings, told apart by done: true makes it final, false lets resolve ask the
// card service. It starts as true, so only the last exit has to clear it.
std::optional<CardResult> MagicLookup::resolveLocal(const QString &code, const QString &n, bool tMode, bool token,
    bool helper, const QString &lang, bool online, bool &done)
{
    MagicIndex &index = _engine.magicIndex();
    QString &trace = _engine.scanContext().trace;
    done = true;
    const QStringList primary = tMode ? QStringList {u"t"_s + code} : QStringList {code, u"t"_s + code};
    for (const QString &p : primary) {
        if (const auto hit = index.fromIndex(p, n, lang)) {
            trace = p + u'/' + n + u" ("_s + lang + u", local)"_s;
            return index.withListCheck(*hit);
        }
    }
    // Some tokens and helpers are filed under the set's own code without the t. Bit 8 of the row's
    // sixth cell admits a token and bit 16 a helper, so flags of 16 pass for a helper but not for
    // a token. When both are asked for, the token bit decides.
    if (tMode && lang == u"en"_s) {
        const ordered_json row = (*_engine.scanContext().index)[code + u'/' + n];
        const auto flagsCell = row.is_array() && row.size() > 5 && row[5].is_number_integer()
            ? json_number::integerOf<int>(row[5])
            : std::nullopt;
        if (flagsCell) {
            const int flags = *flagsCell;
            const bool inline_ = token ? (flags & 8) != 0 : (flags & 16) != 0;
            if (inline_) {
                if (const auto hit = index.fromIndex(code, n)) {
                    trace = code + u'/' + n + (token ? u" (inline token, local)"_s : u" (inline helper, local)"_s);
                    return index.withListCheck(*hit);
                }
            }
        }
    }
    // Two swapped codes can lead to the same card, so hits are kept once per id; a repeat would
    // make a single answer look like a choice.
    magic_solver_policy::ResultsById hits;
    for (const QString &v : ocrSetVariants(code)) {
        const QString tried = tMode ? u"t"_s + v : v;
        if (auto hit = index.fromIndex(tried, n, lang)) {
            bool seen = false;
            for (const auto &h : hits)
                seen = seen || h.first == hit->id();
            if (!seen)
                hits.emplace_back(hit->id(), std::move(*hit));
        }
    }
    // A pick without rows is a single answer. With rows it is a question: they are handed to the
    // engine under the id of the result returned, so the caller can offer the choice.
    if (auto pick = magic_solver_policy::swapPickFrom(hits, code, n)) {
        if (!pick->rows) {
            trace = pick->result.set().toLower() + u'/' + n + u" ("_s + lang + u", local, ocr-swap)"_s;
            return index.withListCheck(pick->result);
        }
        QStringList codes;
        for (const auto &h : hits)
            codes.append(h.second.set().toLower());
        _engine.setPickRows(pick->result.id(), std::move(*pick->rows));
        trace = code + u'/' + n + u" → "_s + codes.join(u'/') + u" (ocr-swap ambiguous, ask)"_s;
        return pick->result;
    }
    // Handles a stray digit read in front of a three-digit number. If the set's highest plain
    // number is 281, a read of 1161 is beyond it and is retried as 161; 1005 would become 5. Both
    // a maximum of 0 and a remainder of 000 rule the retry out.
    const QString base = tMode ? u"t"_s + code : code;
    const int max = index.maxPlainCn(base);
    if (n.size() == 4 && max > 0 && max < magic_rows::wholeNumber(n).value_or(0)) {
        const auto d = magic_rows::wholeNumber(n.right(3));
        if (d && *d > 0) {
            if (const auto hit = index.fromIndex(base, QString::number(*d), lang)) {
                trace = base + u'/' + n + u" → "_s + base + u'/' + QString::number(*d) + u" (glued leading digit; "_s
                    + base + u" tops out at #"_s + QString::number(max) + u')';
                return index.withListCheck(*hit);
            }
        }
    }
    // Final even when online is allowed, so these numbers are never sent to the card service. An
    // exact or swapped hit in the local index has already returned by now.
    if (code == u"prm"_s) {
        trace = u"PRM promo — printed number is promo-local, not resolvable by set+number yet"_s;
        return std::nullopt;
    }
    // Without the language's pack the lookup ends here, online or not. With the pack, an offline
    // miss is explained by whether the pack lists the set, while an online one leaves body empty
    // and falls through to the card service.
    if (lang != u"en"_s) {
        const auto &packs = _engine.scanContext().langPacks;
        const QString name = magicLanguageName(lang);
        const QString key = code + u'/' + n;
        std::optional<QString> body;
        if (!packs.installed || !packs.installed(lang))
            body = u"needs the "_s + name + u" pack"_s;
        else if (!online)
            body = packs.listsSet && packs.listsSet(lang, code) ? u"— no "_s + name + u" printing on file"_s
                                                                : u"— the "_s + name + u" pack predates this set"_s;
        if (body) {
            trace = key + u' ' + *body;
            return std::nullopt;
        }
    }
    if (!online) {
        if (helper)
            trace = u"helper card (H) — t"_s + code + u'/' + n + u" not in the local index"_s;
        return std::nullopt;
    }
    done = false;
    return std::nullopt;
}

// Asks for one code at a time, in order. A card under a code as read returns at once, while cards
// under swapped codes are collected, since several may fit. A 404 moves on to the next code; no
// response, another status or an unreadable body ends the lookup without marking any code dead.
QCoro::Task<std::optional<CardResult>> MagicLookup::resolveOnline(
    QString code, QString n, QStringList primary, QStringList all, QString lang)
{
    QStringList steps;
    QString &trace = _engine.scanContext().trace;
    const QString suffix = lang == u"en"_s ? QString() : u'/' + lang;
    magic_solver_policy::ResultsById hits;
    for (const QString &c : all) {
        // A code in this set is skipped for every number and language, saving a request; nothing
        // in this class takes a code out again.
        if (_dead.contains(c)) {
            steps.append(c + u"→dead"_s);
            continue;
        }
        // English leaves the language segment off: /cards/lea/161, but /cards/lea/161/ja for
        // Japanese.
        const QString path
            = u"/cards/"_s + segment(c) + u'/' + segment(n) + (suffix.isEmpty() ? QString() : u'/' + segment(lang));
        std::optional<CardServiceResponse> response;
        if (cardService) {
            auto request = cardService(path);
            response = co_await std::move(request);
        }
        if (!response) {
            trace = steps.join(u"  "_s) + u"  "_s + c + u'/' + n + u"→NET"_s;
            co_return std::nullopt;
        }
        steps.append(c + u'/' + n + suffix + u"→"_s + QString::number(response->status));
        if (response->status == 200) {
            const std::optional<QString> text = http_request::jsonText(response->body, response->charset);
            // Parsing with exceptions off returns a discarded value for bad JSON. An undecodable
            // character set is given the same value, so one check covers both, and the trace still
            // names which it was.
            const ordered_json card = text ? ordered_json::parse(text->toStdString(), nullptr, false)
                                           : ordered_json(ordered_json::value_t::discarded);
            if (!text || card.is_discarded() || !card.is_object()) {
                const QString type = !text ? u"UnknownCharset"_s
                    : card.is_discarded()  ? u"FormatException"_s
                                           : u"TypeError"_s;
                steps.append(c + u'/' + n + u"→ERR:"_s + type);
                trace = steps.join(u"  "_s);
                co_return std::nullopt;
            }
            // The default applies only when the field is missing or not an array; an empty array
            // stays empty.
            QStringList finishes;
            const auto f = card.find("finishes");
            if (f != card.end() && f->is_array()) {
                for (const auto &x : *f)
                    if (x.is_string())
                        finishes.append(QString::fromStdString(x.get<std::string>()));
            } else {
                finishes = CardResult::defaultFinishes();
            }
            std::optional<QString> usd;
            const auto prices = card.find("prices");
            if (prices != card.end() && prices->is_object()) {
                const auto u = prices->find("usd");
                if (u != prices->end() && u->is_string())
                    usd = QString::fromStdString(u->get<std::string>());
            }
            // The language asked for stands in when the answer names none. The picture and price
            // may be absent without spoiling the result.
            CardResult result(str(card, "name", u"?"_s), str(card, "set", QString()).toUpper(),
                str(card, "set_name", QString()), str(card, "collector_number", QString()), str(card, "id", QString()),
                tells(card), c + u'/' + n, img(card), usd, finishes, str(card, "lang", lang));
            if (primary.contains(c)) {
                trace = steps.join(u"  "_s);
                co_return result;
            }
            bool seen = false;
            for (const auto &h : hits)
                seen = seen || h.first == result.id();
            if (!seen)
                hits.emplace_back(result.id(), std::move(result));
            continue;
        }
        if (response->status == 404)
            continue;
        trace = steps.join(u"  "_s) + u"  (http "_s + QString::number(response->status) + u')';
        co_return std::nullopt;
    }
    // The same rule as for local swaps, so both routes choose or ask alike. The rows must be
    // stored before returning, since the result alone does not carry the question.
    if (auto pick = magic_solver_policy::swapPickFrom(hits, code, n)) {
        const bool ask = pick->rows.has_value();
        if (ask)
            _engine.setPickRows(pick->result.id(), std::move(*pick->rows));
        trace = steps.join(u"  "_s) + (ask ? u"  (ocr-swap ambiguous, ask)"_s : u"  (ocr-swap)"_s);
        co_return pick->result;
    }
    // Codes listed in the set metadata are spared, because there the number may be what was
    // misread. The others are remembered as dead; without metadata that means every code tried.
    const auto &sets = _engine.scanContext().sets;
    const auto meta = sets.is_object() ? sets.find("meta") : sets.end();
    const bool haveMeta = sets.is_object() && meta != sets.end() && meta->is_object();
    for (const QString &c : all)
        if (!haveMeta || !meta->contains(c.toStdString()))
            _dead.insert(c);
    trace = steps.join(u"  "_s) + u"  (404-all)"_s;
    co_return std::nullopt;
}

}  // namespace tandrel
