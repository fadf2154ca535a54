// The stamp template file, the stamp mode switch and its settings line, and the stamp proof's calls.
#include "app/readers/stamp/stamp_match.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QSet>

#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#ifndef TANDREL_STAMP_MATCH
// A build may define its own value, which must be a string literal because parseStampMode hands it
// to QString::fromUtf8.
#define TANDREL_STAMP_MATCH "yes"
#endif

namespace tandrel {

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace {

// The data file must describe each of these, and the settings line lists them in this order.
// readTemplate tests the same names in its own condition, so a new kind has to be added in both
// places.
const char *const kKinds[] = {"list", "promo", "prerelease"};
// A template must fill in all of these; only the source is also compared with a fixed text.
const char *const kProvenanceKeys[] = {"source", "picture", "scryfall_id", "scryfall_image", "card", "cut"};
// Compared to the letter, so a template with any other wording makes the whole file refused.
const QString kProvenanceSource = u"Scryfall image; owner rule 2026-11-08"_s;
// Positions and sizes beyond this are no picture of a card; keeps every box sum inside an int.
constexpr double kMaxCoordinate = 1 << 24;

// Thrown by the read functions below and caught only in StampData::fromJson, which turns the
// message into the caller's error text. Those functions must therefore run beneath it.
struct Refused {
    QString message;
};

QString fromStd(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A value read as text: a string as it is, anything else as its JSON text (7 -> "7").
QString textOf(const ordered_json &v)
{
    if (v.is_string())
        return fromStd(v.get_ref<const std::string &>());
    return fromStd(v.dump());
}

// Gives null for a missing key, while a key holding JSON null gives a valid pointer, so callers
// that treat the two alike must test both. The pointer reaches into the object and lives no longer
// than it does.
const ordered_json *member(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

double numberAt(const ordered_json &object, const char *key, const QString &what)
{
    const ordered_json *v = member(object, key);
    // JSON text cannot spell infinity or NaN, but fromJson also takes values built in memory,
    // which can hold them.
    if (!v || !v->is_number() || !std::isfinite(v->get<double>()))
        throw Refused {what + u' ' + QString::fromLatin1(key) + u" is not a number"_s};
    return v->get<double>();
}

int coordinate(double v, const QString &what)
{
    // Written as a negated "less than" so that NaN fails too. The check must come before the cast,
    // because converting a double that does not fit an int is undefined.
    if (!(std::abs(v) < kMaxCoordinate))
        throw Refused {what + u" is out of range"_s};
    // Cuts toward zero: 12.9 becomes 12 and -0.5 becomes 0.
    return int(std::trunc(v));
}

int countAt(const ordered_json &object, const char *key, const QString &what)
{
    const ordered_json *v = member(object, key);
    // The library keeps 2 and 2.0 as different types, so a count written as 2.0 is refused.
    if (!v || !v->is_number_integer())
        throw Refused {what + u' ' + QString::fromLatin1(key) + u" is not a whole number"_s};
    // Read in 64 bits first, so that 3000000000 is refused instead of being cut down to some other
    // int.
    const auto n = v->get<qint64>();
    if (n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min())
        throw Refused {what + u' ' + QString::fromLatin1(key) + u" is out of range"_s};
    return int(n);
}

std::pair<int, int> pairAt(const ordered_json &window, const char *key, const QString &what)
{
    const ordered_json *v = member(window, key);
    const QString name = what + u" window "_s + QString::fromLatin1(key);
    // Only the first two entries are looked at: [10.7, 20, 5] gives 10 and 20.
    if (!v || !v->is_array() || v->size() < 2 || !(*v)[0].is_number() || !(*v)[1].is_number())
        throw Refused {name + u" is not a list of two numbers"_s};
    return {coordinate((*v)[0].get<double>(), name), coordinate((*v)[1].get<double>(), name)};
}

// Blank text and an empty list count as absent. Numbers, booleans and objects count as present
// whatever they hold, so 0 and false pass.
bool present(const ordered_json *v)
{
    if (!v || v->is_null())
        return false;
    if (v->is_string())
        return !fromStd(v->get_ref<const std::string &>()).trimmed().isEmpty();
    if (v->is_array())
        return !v->empty();
    return true;
}

StampKindSpec readKind(const ordered_json &kinds, const QString &kind)
{
    const ordered_json *entry = member(kinds, kind.toUtf8().constData());
    if (!entry || !entry->is_object())
        throw Refused {u"stamp data: kind "_s + kind + u" missing"_s};
    const ordered_json *bars = member(*entry, "bars");
    if (!bars || !bars->is_object())
        throw Refused {u"stamp data: kind "_s + kind + u" has no bars"_s};
    const ordered_json *method = member(*entry, "method");
    // The text "null" stands for a missing method only so that the message below can name it.
    const QString methodText = method ? textOf(*method) : u"null"_s;
    if (!method || !method->is_string() || (methodText != u"zncc"_s && methodText != u"gradz"_s))
        throw Refused {u"stamp data: kind "_s + kind + u" method "_s + methodText};
    const QString what = u"stamp data: kind "_s + kind + u" bar"_s;
    StampKindSpec spec;
    spec.method = methodText;
    const ordered_json *narrows = member(*entry, "narrows");
    // A missing value, or one that is not a boolean, reads as false and is not refused.
    spec.narrows = narrows && narrows->is_boolean() && narrows->get<bool>();
    spec.bars.yes = numberAt(*bars, "yes", what);
    spec.bars.no = numberAt(*bars, "no", what);
    spec.bars.margin = numberAt(*bars, "margin", what);
    spec.bars.glareMax = numberAt(*bars, "glare_max", what);
    // This bar is optional: missing or null leaves the field at its default, but any other value
    // must be a number.
    if (const ordered_json *noMargin = member(*bars, "no_margin"); noMargin && !noMargin->is_null())
        spec.bars.noMargin = numberAt(*bars, "no_margin", what);
    spec.bars.needYes = countAt(*bars, "need_yes", what);
    spec.bars.needNo = countAt(*bars, "need_no", what);
    // The counts must be at least 1 because StampProof::call compares with "at least": a needYes
    // of 0 would answer yes before a single look.
    if (!(spec.bars.yes > spec.bars.no) || spec.bars.needYes < 1 || spec.bars.needNo < 1)
        throw Refused {u"stamp data: kind "_s + kind + u" bars out of order"_s};
    return spec;
}

// Checks one template in full before it is built; the first broken rule throws and so ends the
// whole load. ids is shared by all templates of a file and is how a repeated id is found.
StampTemplate readTemplate(const ordered_json &t, QSet<QString> &ids)
{
    if (!t.is_object())
        throw Refused {u"stamp data: a template is not an object"_s};
    const ordered_json *idValue = member(t, "id");
    // Ids are compared as text, so 7 and "7" clash. A missing id reads as "null", which means at
    // most one template can go without.
    const QString id = idValue ? textOf(*idValue) : u"null"_s;
    if (ids.contains(id))
        throw Refused {u"stamp data: template "_s + id + u" twice"_s};
    ids.insert(id);
    const QString what = u"stamp template "_s + id;
    const ordered_json *kindValue = member(t, "kind");
    const QString kind = kindValue ? textOf(*kindValue) : u"null"_s;
    if (!kindValue || !kindValue->is_string() || (kind != u"list"_s && kind != u"promo"_s && kind != u"prerelease"_s))
        throw Refused {what + u": kind "_s + kind};
    const ordered_json *provenance = member(t, "provenance");
    if (!provenance || !provenance->is_object())
        throw Refused {what + u": no provenance"_s};
    for (const char *key : kProvenanceKeys) {
        if (!present(member(*provenance, key)))
            throw Refused {what + u": provenance lacks "_s + QString::fromLatin1(key)};
    }
    // Indexing a const object with a missing key is undefined in the JSON library; the loop above
    // has already proved that the key is there.
    const ordered_json &source = (*provenance)["source"];
    if (!source.is_string() || textOf(source) != kProvenanceSource)
        throw Refused {what + u": provenance source "_s + textOf(source)};
    const ordered_json *window = member(t, "window");
    if (!window || !window->is_object())
        throw Refused {what + u": no window"_s};

    StampTemplate out;
    out.kind = kind;
    const ordered_json *family = member(t, "family");
    out.family = family ? textOf(*family) : u"null"_s;
    const ordered_json *look = member(t, "look");
    out.look = look ? textOf(*look) : u"null"_s;
    std::tie(out.homeX, out.homeY) = pairAt(*window, "home", what);
    std::tie(out.searchX, out.searchY) = pairAt(*window, "search", what);
    // Optional, and anything but a string is passed over. Without it the template can never be
    // found by StampData::prerelease.
    if (const ordered_json *set = member(*window, "set"); set && set->is_string())
        out.set = textOf(*set);
    // Negative reaches and empty sizes would turn the search box inside out.
    if (out.searchX < 0 || out.searchY < 0)
        throw Refused {what + u": search "_s + QString::number(out.searchX) + u", "_s + QString::number(out.searchY)
            + u" is negative"_s};
    // The fraction is cut before the size is tested, so a width of 0.5 becomes 0 and is refused
    // below.
    out.width = coordinate(numberAt(t, "w", what + u':'), what + u": w"_s);
    out.height = coordinate(numberAt(t, "h", what + u':'), what + u": h"_s);
    if (out.width < 1 || out.height < 1)
        throw Refused {
            what + u": size "_s + QString::number(out.width) + u" x "_s + QString::number(out.height) + u" is empty"_s};
    const ordered_json *pixels = member(t, "pixels");
    if (!pixels || !pixels->is_string())
        throw Refused {what + u": pixels are not Base64"_s};
    const std::string &encoded = pixels->get_ref<const std::string &>();
    // By default Qt skips characters that are not Base64; the abort option makes them an error
    // instead.
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(encoded.data(), qsizetype(encoded.size())), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw Refused {what + u": pixels are not Base64"_s};
    // Each side may be close to 2^24, so the product needs 64 bits.
    const qint64 want = qint64(out.width) * qint64(out.height);
    if (qint64(decoded.decoded.size()) != want)
        throw Refused {what + u": "_s + QString::number(decoded.decoded.size()) + u" pixels for "_s
            + QString::number(out.width) + u" x "_s + QString::number(out.height)};
    out.pixels = std::move(decoded.decoded);
    // The derived fields are filled in by make, so it has to come after the pixels are set.
    return StampTemplate::make(std::move(out));
}

StampData readData(const ordered_json &value)
{
    if (!value.is_object())
        throw Refused {u"stamp data: not an object"_s};
    const ordered_json *schema = member(value, "schema");
    // Compared as a number, so both 1 and 1.0 pass.
    if (!schema || !schema->is_number() || schema->get<double>() != 1.0)
        throw Refused {u"stamp data: schema "_s + (schema ? textOf(*schema) : u"null"_s) + u" unknown"_s};
    const ordered_json *ref = member(value, "ref");
    // Template positions are given in this reference size, so a file made for another size is
    // refused and not rescaled.
    if (!ref || !ref->is_array() || ref->size() != 2 || !(*ref)[0].is_number() || !(*ref)[1].is_number()
        || (*ref)[0].get<double>() != kStampRefWidth || (*ref)[1].get<double>() != kStampRefHeight)
        throw Refused {u"stamp data: reference "_s + (ref ? textOf(*ref) : u"null"_s) + u" is not "_s
            + QString::number(kStampRefWidth) + u" x "_s + QString::number(kStampRefHeight)};
    const ordered_json *channel = member(value, "channel");
    if (!channel || !channel->is_string() || textOf(*channel) != u"value"_s)
        throw Refused {u"stamp data: channel "_s + (channel ? textOf(*channel) : u"null"_s) + u" is not value"_s};
    const ordered_json *kinds = member(value, "kinds");
    if (!kinds || !kinds->is_object())
        throw Refused {u"stamp data: no kinds"_s};
    StampData data;
    // All three kinds are required, even one that no template uses.
    for (const char *kind : kKinds)
        data.kinds[QString::fromLatin1(kind)] = readKind(*kinds, QString::fromLatin1(kind));
    const ordered_json *templates = member(value, "templates");
    if (!templates || !templates->is_array() || templates->empty())
        throw Refused {u"stamp data: no templates"_s};
    QSet<QString> ids;
    for (const ordered_json &t : *templates)
        data.templates.push_back(readTemplate(t, ids));
    // Optional: missing or null keeps the default, and a fraction is cut off.
    if (const ordered_json *version = member(value, "version"); version && !version->is_null())
        data.version = coordinate(numberAt(value, "version", u"stamp data:"_s), u"stamp data: version"_s);
    return data;
}

}  // namespace

QString stampName(StampVerdict v)
{
    // There is no default label, so a compiler can warn when a new verdict is not handled; a value
    // outside the list falls through to unsure.
    switch (v) {
    case StampVerdict::yes:
        return u"yes"_s;
    case StampVerdict::no:
        return u"no"_s;
    case StampVerdict::unsure:
        break;
    }
    return u"unsure"_s;
}

QString stampName(StampCall c)
{
    switch (c) {
    case StampCall::yes:
        return u"yes"_s;
    case StampCall::no:
        return u"no"_s;
    case StampCall::unsure:
        return u"unsure"_s;
    case StampCall::pending:
        break;
    }
    return u"pending"_s;
}

QString stampName(StampMode m)
{
    switch (m) {
    case StampMode::yes:
        return u"yes"_s;
    case StampMode::all:
        return u"all"_s;
    case StampMode::off:
        break;
    }
    return u"off"_s;
}

QString stampName(StampAnchor a)
{
    return a == StampAnchor::setLine ? u"setLine"_s : u"bottomLine"_s;
}

// Fills in what can be worked out once from the pixels: each value less the mean, and the length
// of that list. Pixels 10, 20 and 30 have mean 20, so zeroMean is -10, 0, 10 and norm is the root
// of 200, about 14.14. A change of the pixels afterwards leaves both out of date.
StampTemplate StampTemplate::make(StampTemplate t)
{
    const auto n = t.pixels.size();
    double sum = 0;
    // char may be signed, in which case a pixel of 200 would be added as -56 without the cast.
    for (const char c : std::as_const(t.pixels))
        sum += double(static_cast<unsigned char>(c));
    // The floor of 1 keeps an empty picture from dividing by zero.
    const double mean = sum / double(std::max<qsizetype>(1, n));
    t.zeroMean.resize(size_t(n));
    double squares = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const float v = float(double(static_cast<unsigned char>(t.pixels[i])) - mean);
        t.zeroMean[size_t(i)] = v;
        squares += double(v) * double(v);
    }
    // A picture of a single grey gives 0, so code that divides by norm has to check it first.
    t.norm = std::sqrt(squares);
    return t;
}

std::optional<StampData> StampData::parse(const QString &text, QString *error)
{
    const QByteArray utf8 = text.toUtf8();
    // With exceptions turned off, broken text comes back as a discarded value, which the next line
    // tests.
    const ordered_json value = ordered_json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (value.is_discarded()) {
        if (error)
            *error = u"stamp data: not JSON"_s;
        return std::nullopt;
    }
    return fromJson(value, error);
}

// Either the whole value is accepted or none is returned; a single bad template does not leave a
// partial set. The error text is written only on failure, so an old message stays in place after a
// success.
std::optional<StampData> StampData::fromJson(const ordered_json &value, QString *error)
{
    try {
        return readData(value);
    } catch (const Refused &refused) {
        if (error)
            *error = refused.message;
    } catch (const std::exception &e) {
        // Catches what the JSON library or the standard library throws, so that these failures
        // also end as an error text.
        if (error)
            *error = u"stamp data: "_s + QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

const StampTemplate *StampData::prerelease(const QString &setCode) const
{
    // Only the asked code is lowered, not the template's, so a set must be in lower case in the
    // file to be found. The first match wins, and the pointer holds only while the templates stay
    // unchanged.
    const QString code = setCode.toLower();
    for (const StampTemplate &t : templates) {
        if (t.kind == u"prerelease"_s && t.set && *t.set == code)
            return &t;
    }
    return nullptr;
}

const StampTemplate *StampData::listTemplate(const QString &family, const QString &look) const
{
    for (const StampTemplate &t : templates) {
        // All three are compared exactly, case included, and the first match wins.
        if (t.kind == u"list"_s && t.family == family && t.look == look)
            return &t;
    }
    return nullptr;
}

const StampKindSpec *StampData::kind(const QString &name) const
{
    const auto it = kinds.find(name);
    return it == kinds.end() ? nullptr : &it->second;
}

// Ties the looks to one pair of numbers: when either changes, what was gathered before no longer
// counts. It has to be called before the looks for the new pair are added, or they would be
// cleared with the old ones.
void StampProof::see(qint64 commits, qint64 changes)
{
    const std::pair<qint64, qint64> now {commits, changes};
    if (key == now)
        return;
    reset();
    key = now;
}

// Leaves key as it is, so a later see with the same numbers does not clear the looks added in
// between.
void StampProof::reset()
{
    looks.clear();
    calls.clear();
}

// Works from the looks stored for this kind; unsure looks add to the total but to neither side.
// With needYes 2, yes and unsure is pending, a further unsure makes it unsure, and a second yes
// after that makes it yes.
StampCall StampProof::call(const QString &kind, const StampBars &bars) const
{
    const QList<StampVerdict> seen = looks.value(kind);
    const auto yes = seen.count(StampVerdict::yes);
    const auto no = seen.count(StampVerdict::no);
    // Tested before the bars, so a single contrary look outweighs any number of others.
    if (yes >= 1 && no >= 1)
        return StampCall::unsure;
    if (yes >= bars.needYes)
        return StampCall::yes;
    if (no >= bars.needNo)
        return StampCall::no;
    if (seen.size() < 3)
        return StampCall::pending;
    return StampCall::unsure;
}

namespace stamp_match {

StampMode parseStampMode(const QString &text)
{
    const QString mode = text.trimmed().toLower();
    if (mode == u"yes"_s)
        return StampMode::yes;
    if (mode == u"all"_s)
        return StampMode::all;
    // Blank or misspelt text ends here as well, so a wrong setting turns matching off.
    return StampMode::off;
}

StampMode parseStampMode()
{
    return parseStampMode(QString::fromUtf8(TANDREL_STAMP_MATCH));
}

// Set once at start-up, before main. The order across source files is not fixed, so another file's
// static initialiser must not rely on stampMatchOn.
const StampMode kStampMode = parseStampMode();

bool stampMatchOn()
{
    return kStampMode != StampMode::off;
}

// With data it reads, for example, "stamp match: yes (TANDREL_STAMP_MATCH) templates v1 n=2
// list=narrows promo=order-only prerelease=order-only patches=off". Null data gives "templates not
// loaded" in place of the counts.
QString stampSettingsLine(StampMode mode, const StampData *data)
{
    QString part;
    if (data) {
        part = u"templates v"_s + QString::number(data->version) + u" n="_s + QString::number(data->templates.size());
        for (const char *kind : kKinds) {
            const StampKindSpec *spec = data->kind(QString::fromLatin1(kind));
            part += u' ' + QString::fromLatin1(kind) + u'=' + (spec && spec->narrows ? u"narrows"_s : u"order-only"_s);
        }
    } else {
        part = u"templates not loaded"_s;
    }
    return u"stamp match: "_s + stampName(mode) + u" (TANDREL_STAMP_MATCH) "_s + part + u" patches=off"_s;
}

// Does not throw for an unreadable or refused file: data stays empty and the reason is added to
// the line. The mode only shapes that line; the file is read even when it is off.
StampLoad loadStampTemplates(const QString &path, StampMode mode)
{
    QString error;
    std::optional<StampData> data;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = u"stamp data: "_s + path + u" cannot be read: "_s + file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        data = StampData::parse(QString::fromUtf8(bytes), &error);
    }
    StampLoad load;
    // Must come before data is moved into the result below, since it reads the version and counts
    // from it.
    load.line = stampSettingsLine(mode, data ? &*data : nullptr);
    if (!data)
        load.line += u" -- templates refused: "_s + error;
    load.data = std::move(data);
    return load;
}

}  // namespace stamp_match

}  // namespace tandrel
