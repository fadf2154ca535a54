// The break's file JSON and its reading, the board and stage views, the two CSVs and the break file.
#include "app/stream/breaks/stream_break.h"

#include "app/stream/server/stream_files.h"
#include "app/stream/server/stream_text.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using Json = nlohmann::ordered_json;

// nlohmann::json holds its strings as UTF-8 std::string, and toStdString() gives exactly that, so
// a QString has to pass through here before it becomes a Json value.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// An absent text becomes an explicit null, so the key stays in the object. The file form does the
// opposite and leaves the key out.
Json optionalText(const std::optional<QString> &text)
{
    return text ? Json(utf8(*text)) : Json(nullptr);
}

// The first `limit` items of a list; texts that are not blank, trimmed.
QStringList strings(const Json *v, qsizetype limit)
{
    QStringList out;
    // `v` may be null, so callers can pass what stream_json::member() returned without testing it.
    // A missing key and a value that is not a list both give an empty list.
    if (!v || !v->is_array())
        return out;
    // Counts the items looked at, not the ones kept. With a limit of 8 and ten items whose first
    // two are blank, six texts come back, not eight.
    qsizetype looked = 0;
    for (const Json &item : *v) {
        if (looked++ >= limit)
            break;
        // get<std::string>() throws on any other JSON type, so the type is tested first and a
        // stray number or null is passed over.
        if (!item.is_string())
            continue;
        const QString text = stream_text::trimmed(QString::fromStdString(item.get<std::string>()));
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

Json stringList(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(utf8(s));
    return out;
}

// Reads leniently: an entry that BreakCard::fromJson() refuses is dropped and the others keep
// their order, so one bad card does not cost the whole list. Null or a value that is not a list
// gives no cards.
QList<BreakCard> cardsOf(const Json *v)
{
    QList<BreakCard> out;
    if (!v || !v->is_array())
        return out;
    for (const Json &item : *v) {
        if (auto card = BreakCard::fromJson(item))
            out.append(std::move(*card));
    }
    return out;
}

// The file form of a list, which cardsOf() reads back. cardEntries() is the display form and must
// not be used for saving.
Json cardList(const QList<BreakCard> &cards)
{
    Json out = Json::array();
    for (const BreakCard &card : cards)
        out.push_back(card.toJson());
    return out;
}

// The test is on the optional, not on the amount: a card priced at 0 gets a dollar text, and the
// dash is kept for a card with no price.
QString priceText(const std::optional<double> &usd)
{
    return usd ? stream_text::dollars(*usd) : u"—"_s;
}

// The board's form of a card: the market price, not the stream price.
Json cardEntry(const BreakCard &card)
{
    // All four keys are written for every card, with null for an absent set or number. The price
    // is display text under a key that BreakCard::fromJson() does not read, so this form cannot be
    // loaded back.
    Json out = Json::object();
    out["name"] = utf8(card.name);
    out["set"] = optionalText(card.set);
    out["number"] = optionalText(card.number);
    out["price"] = utf8(priceText(card.usd));
    return out;
}

Json cardEntries(const QList<BreakCard> &cards)
{
    Json out = Json::array();
    for (const BreakCard &card : cards)
        out.push_back(cardEntry(card));
    return out;
}

QString twoDecimals(double usd)
{
    return QString::number(std::round(usd * 100.0) / 100.0, 'f', 2);
}

}  // namespace

// ---------------------------------------------------------------- file JSON

Json BreakCard::toJson() const
{
    // Only the name is written unconditionally. What is absent or empty gets no key, and
    // fromJson() reads a missing key as absent, so the two forms match. fromJson() looks at no
    // more than 8 kinds and 60 chars, so longer lists come back shortened.
    Json out = Json::object();
    out["name"] = utf8(name);
    if (set)
        out["set"] = utf8(*set);
    if (number)
        out["number"] = utf8(*number);
    if (label)
        out["label"] = utf8(*label);
    if (usd)
        out["usd"] = *usd;
    if (!kinds.isEmpty())
        out["kinds"] = stringList(kinds);
    if (!chars.isEmpty())
        out["chars"] = stringList(chars);
    return out;
}

std::optional<BreakCard> BreakCard::fromJson(const Json &v)
{
    // The name is the one field a card cannot do without. Any other field that is missing or
    // unusable is left unset and the card is kept.
    const auto name = stream_json::text(stream_json::member(v, "name"));
    if (!name)
        return std::nullopt;
    BreakCard card;
    card.name = *name;
    card.set = stream_json::text(stream_json::member(v, "set"));
    card.number = stream_json::text(stream_json::member(v, "number"));
    card.label = stream_json::text(stream_json::member(v, "label"));
    // A price that is not a number, not finite or below zero leaves `usd` unset, so the card
    // counts as unpriced instead of pulling a total down. Zero is accepted.
    if (const Json *usd = stream_json::member(v, "usd"); usd && usd->is_number()) {
        const double value = usd->get<double>();
        if (std::isfinite(value) && value >= 0.0)
            card.usd = value;
    }
    // Accepts a list under "kinds" or a single text under "kind"; toJson() writes only the list.
    // The list wins whenever it is an array, so an empty "kinds" also keeps "kind" from being
    // read.
    if (const Json *kinds = stream_json::member(v, "kinds"); kinds && kinds->is_array())
        card.kinds = strings(kinds, 8);
    else if (const auto kind = stream_json::text(stream_json::member(v, "kind")))
        card.kinds = {*kind};
    card.chars = strings(stream_json::member(v, "chars"), 60);
    return card;
}

// Writes the whole break in the form fromJson() reads. Each spot has label, buyer and cards even
// when they are empty, while its three text lists appear only when they hold something.
Json StreamBreak::toJson() const
{
    Json spots = Json::array();
    for (const BreakSpot &spot : _spots) {
        Json s = Json::object();
        s["label"] = utf8(spot.label);
        s["buyer"] = utf8(spot.buyer);
        s["cards"] = cardList(spot.cards);
        if (!spot.chars.isEmpty())
            s["chars"] = stringList(spot.chars);
        if (!spot.kinds.isEmpty())
            s["kinds"] = stringList(spot.kinds);
        if (!spot.images.isEmpty())
            s["images"] = stringList(spot.images);
        spots.push_back(std::move(s));
    }
    Json picks = Json::array();
    for (const BreakPick &pick : _picks)
        picks.push_back(Json {{"spot", pick.spot}, {"pool", pick.pool}});
    Json out = Json::object();
    out["format"] = utf8(break_format::id(_format));
    out["title"] = utf8(_title);
    out["current"] = _current;
    // The three switches are written whatever their value, because fromJson() takes a missing one
    // as on: a switch that is off survives a reload only through its explicit false.
    out["counting"] = counting;
    out["pictures"] = pictures;
    out["cycle"] = cycle;
    out["spots"] = std::move(spots);
    out["pool"] = cardList(_pool);
    out["unclaimed"] = cardList(_unclaimed);
    out["picks"] = std::move(picks);
    return out;
}

// Gives nothing only when no usable spot remains. Everything else in the record has a fallback or
// is skipped entry by entry, so a partly damaged file still yields a break.
std::optional<StreamBreak> StreamBreak::fromJson(const Json &v)
{
    const Json *list = stream_json::member(v, "spots");
    if (!list || !list->is_array())
        return std::nullopt;
    QList<BreakSpot> spots;
    // As in strings(), skipped entries use up the limit too, which bounds the work on an overlong
    // list.
    qsizetype looked = 0;
    for (const Json &entry : *list) {
        if (looked++ >= kMaxSpots)
            break;
        const auto label = stream_json::text(stream_json::member(entry, "label"));
        if (!entry.is_object() || !label)
            continue;
        BreakSpot spot;
        spot.label = *label;
        // A missing buyer is treated as empty text, and whatever the file holds goes through
        // cleanBuyer() before it is stored.
        spot.buyer
            = stream_break::cleanBuyer(stream_json::text(stream_json::member(entry, "buyer")).value_or(QString()));
        spot.cards = cardsOf(stream_json::member(entry, "cards"));
        spot.chars = strings(stream_json::member(entry, "chars"), 60);
        spot.kinds = strings(stream_json::member(entry, "kinds"), 20);
        // The limit of 60 applies before the URL check, so refused addresses count towards it.
        for (const QString &image : strings(stream_json::member(entry, "images"), 60)) {
            if (stream_break::isPictureUrl(image))
                spot.images.append(image);
        }
        spots.append(std::move(spot));
    }
    // A break needs at least one spot: stageJson() indexes the spot list by the current spot or
    // the one on the clock without testing for an empty list.
    if (spots.isEmpty())
        return std::nullopt;

    // Only a real boolean false turns a switch off. A missing key, null, 0 or the text "false" all
    // leave it on.
    const auto onUnlessFalse = [&v](const char *key) {
        const Json *flag = stream_json::member(v, key);
        return !(flag && flag->is_boolean() && !flag->get<bool>());
    };
    Options options;
    options.current = stream_json::integer(stream_json::member(v, "current")).value_or(0);
    options.counting = onUnlessFalse("counting");
    options.pictures = onUnlessFalse("pictures");
    options.cycle = onUnlessFalse("cycle");
    options.pool = cardsOf(stream_json::member(v, "pool"));
    options.unclaimed = cardsOf(stream_json::member(v, "unclaimed"));
    const Json *format = stream_json::member(v, "format");
    // The spots and options are moved in here, so the local ones must not be used below. A record
    // without "format" is taken as randomSpots.
    StreamBreak out(format ? break_format::byId(*format) : BreakFormat::randomSpots, std::move(spots),
        stream_json::text(stream_json::member(v, "title")).value_or(QString()), std::move(options));
    // Picks are added after construction because _spotIndex() has to look at the finished break's
    // own spots.
    if (const Json *picks = stream_json::member(v, "picks"); picks && picks->is_array()) {
        for (const Json &entry : *picks) {
            const auto spot = stream_json::integer(stream_json::member(entry, "spot"));
            const auto pool = stream_json::integer(stream_json::member(entry, "pool"));
            // The order of the tests matters: `spot` and `pool` are dereferenced only once they
            // are known to hold a number. A pick that fails any test is dropped alone.
            if (entry.is_object() && spot && out._spotIndex(*spot) && pool && *pool >= 0)
                out._picks.append(BreakPick {*spot, *pool});
        }
    }
    return out;
}

// ---------------------------------------------------------------- CSV

QString StreamBreak::toCsv() const
{
    const auto cell = [](const QString &text) { return stream_text::csvCell(text, false); };
    // An absent text gives an empty cell here, not the dash the views show.
    const auto optionalCell = [&cell](const std::optional<QString> &text) { return text ? cell(*text) : QString(); };
    // One row per card, with the spot and buyer repeated on each, so a spot with three cards takes
    // three rows.
    QString out = u"Spot,Buyer,Card,Set,Number,Finish,Market USD\n"_s;
    for (const BreakSpot &spot : _spots) {
        const QString head = cell(spot.label) + u',' + cell(spot.buyer);
        if (spot.cards.isEmpty()) {
            // A spot without cards still gets a row. The head fills two columns and each of the
            // five commas opens one more empty one, which makes the seven of the header line.
            out += head + u",,,,,\n"_s;
            continue;
        }
        for (const BreakCard &card : spot.cards) {
            // The Finish column is filled from the card's `label`. The price goes out as a bare
            // number without a currency sign, and stays empty when unknown.
            out += head + u',' + cell(card.name) + u',' + optionalCell(card.set) + u',' + optionalCell(card.number)
                + u',' + optionalCell(card.label) + u',' + (card.usd ? twoDecimals(*card.usd) : QString()) + u'\n';
        }
    }
    return out;
}

QString StreamBreak::spotsCsv() const
{
    QList<SpotDef> definitions;
    // The initializers go by position. Several neighbours are text lists, so swapping two of them
    // would still compile and put the values under the wrong headings. The cards are left out.
    for (const BreakSpot &spot : _spots)
        definitions.append(SpotDef {spot.label, spot.buyer, spot.chars, spot.kinds, spot.images});
    return stream_break::spotsToCsv(definitions);
}

// ---------------------------------------------------------------- stage record

Json StreamBreak::stageJson(
    const std::function<QString(double)> &money, const std::function<double(double)> &streamPrice) const
{
    // Prices take two steps that the caller supplies: `streamPrice` turns a market price into the
    // amount for the stream, then `money` turns that amount into text. The board's record shows
    // plain market prices instead.
    const bool draft = break_format::isDraft(_format);
    const bool isRouted = routed();
    const int clock = onTheClock();
    Json out = Json::object();
    out["on"] = true;
    out["title"] = utf8(_title);
    out["format"] = utf8(break_format::label(_format));
    out["draft"] = draft;
    out["sold"] = soldCount();
    out["total"] = _spots.size();
    // Both arms are wrapped in Json because nullptr and a string have no common type for the
    // conditional. No single spot is being opened in a draft or a routed break, hence the null.
    out["opening"] = draft || isRouted ? Json(nullptr) : Json(utf8(_spots[_current].label));
    out["cycle"] = cycle;
    if (draft) {
        // In a draft `clock` is used as an index with no range test, so onTheClock() must name an
        // existing spot then. Other formats send null under the same key.
        Json c = Json::object();
        c["pick"] = pickNumber();
        c["round"] = round();
        c["label"] = utf8(_spots[clock].label);
        c["buyer"] = utf8(_spots[clock].buyer);
        out["clock"] = std::move(c);
    } else {
        out["clock"] = nullptr;
    }
    Json pool = Json::array();
    for (const BreakCard &card : _pool) {
        Json entry = Json::object();
        entry["name"] = utf8(card.name);
        entry["price"] = utf8(card.usd ? money(streamPrice(*card.usd)) : u"—"_s);
        pool.push_back(std::move(entry));
    }
    out["pool"] = std::move(pool);
    Json spots = Json::array();
    for (qsizetype i = 0; i < _spots.size(); ++i) {
        const BreakSpot &spot = _spots[i];
        Json s = Json::object();
        s["label"] = utf8(spot.label);
        s["buyer"] = utf8(spot.buyer);
        s["cards"] = spot.cards.size();
        // Tells "nothing priced" apart from a sum that happens to be 0. Each price is converted
        // before it is added: with stream prices of 4, none and 6 the sum is 10, and the unpriced
        // card adds nothing.
        bool anyPriced = false;
        double sum = 0.0;
        for (const BreakCard &card : spot.cards) {
            if (card.usd) {
                anyPriced = true;
                sum += streamPrice(*card.usd);
            }
        }
        // Three cases: null for a spot without cards, a dash when it has cards but none is priced,
        // and the sum as soon as one is.
        s["value"] = spot.cards.isEmpty() ? Json(nullptr) : Json(utf8(anyPriced ? money(sum) : u"—"_s));
        const BreakCard *top = spot.topHit();
        s["top"] = top ? Json(utf8(top->name)) : Json(nullptr);
        // Marks the spot on the clock in a draft and the current spot otherwise. A routed break
        // that is not a draft marks none.
        s["now"] = draft ? i == clock : !isRouted && i == _current;
        // With pictures off, or none for this spot, the key is left out rather than sent empty.
        // Names belong to the pictures by position: three pictures and five characters send the
        // first three names, while two characters send none.
        if (pictures && !spot.images.isEmpty()) {
            s["images"] = stringList(spot.images);
            // Names only when every picture has its character.
            if (spot.chars.size() >= spot.images.size())
                s["names"] = stringList(spot.chars.mid(0, spot.images.size()));
        }
        spots.push_back(std::move(s));
    }
    out["spots"] = std::move(spots);
    return out;
}

// ---------------------------------------------------------------- free functions

namespace stream_break {

// Each list shares one cell, joined by a bar: "A" and "B" become "A | B", and an empty list an
// empty cell. Lines end in CR LF here, unlike in toCsv().
QString spotsToCsv(const QList<SpotDef> &definitions)
{
    const auto cell = [](const QString &text) { return stream_text::csvCell(text, true); };
    const QString bar = u" | "_s;
    QString out = u"Spot,Buyer,Characters,Type or color,Pictures\r\n"_s;
    for (const SpotDef &d : definitions) {
        out += cell(d.label) + u',' + cell(d.buyer) + u',' + cell(d.chars.join(bar)) + u',' + cell(d.kinds.join(bar))
            + u',' + cell(d.images.join(bar)) + u"\r\n"_s;
    }
    return out;
}

// Built from kAll, so a format added there shows up here without further work, in the same order.
Json breakFormatsJson()
{
    Json out = Json::array();
    for (const BreakFormat format : break_format::kAll) {
        Json entry = Json::object();
        entry["id"] = utf8(break_format::id(format));
        entry["label"] = utf8(break_format::label(format));
        entry["description"] = utf8(break_format::description(format));
        entry["spotWord"] = utf8(break_format::spotWord(format));
        out.push_back(std::move(entry));
    }
    return out;
}

// `b` may be null, meaning no break is running: the record then ends after "type", "on" and the
// formats, so a reader must test "on" before using the other keys.
Json breakControlJson(const StreamBreak *b)
{
    Json out = Json::object();
    out["type"] = "break";
    out["on"] = b != nullptr;
    out["formats"] = breakFormatsJson();
    if (!b)
        return out;
    const bool draft = break_format::isDraft(b->format());
    out["format"] = utf8(break_format::id(b->format()));
    out["formatLabel"] = utf8(break_format::label(b->format()));
    out["draft"] = draft;
    out["title"] = utf8(b->title());
    out["counting"] = b->counting;
    out["current"] = b->current();
    // Null outside a draft, though the pick and round numbers below are sent for every format.
    out["clock"] = draft ? Json(b->onTheClock()) : Json(nullptr);
    out["pick"] = b->pickNumber();
    out["round"] = b->round();
    out["picks"] = b->picks().size();
    out["sold"] = b->soldCount();
    out["total"] = b->spots().size();
    out["routed"] = b->routed();
    out["pictures"] = b->pictures;
    out["cycle"] = b->cycle;
    Json spots = Json::array();
    for (const BreakSpot &spot : b->spots()) {
        // The lambda returns the optional itself, which counts as true when it holds a value, so a
        // price of 0 makes the spot priced.
        const bool priced = std::any_of(spot.cards.begin(), spot.cards.end(), [](const BreakCard &c) { return c.usd; });
        Json s = Json::object();
        s["label"] = utf8(spot.label);
        s["buyer"] = utf8(spot.buyer);
        s["cards"] = cardEntries(spot.cards);
        // Null covers both an empty spot and one whose cards have no price; stageJson() keeps
        // those two apart.
        s["value"] = priced ? Json(utf8(stream_text::dollars(spot.marketTotal()))) : Json(nullptr);
        // Kinds come first, then characters: kind "Fire" with characters "A" and "B" reads "Fire,
        // A, B".
        s["owns"] = utf8((spot.kinds + spot.chars).join(u", "_s));
        // Only the number of pictures goes out here, and the cards as a full list. The stage
        // record does the reverse, with picture addresses and a card count.
        s["images"] = spot.images.size();
        spots.push_back(std::move(s));
    }
    out["spots"] = std::move(spots);
    out["pool"] = cardEntries(b->pool());
    out["unclaimed"] = cardEntries(b->unclaimed());
    return out;
}

// Reading and writing both take the path from here, so they cannot drift apart.
QString streamBreakFile(const QString &dataDir)
{
    return stream_files::carddataFile(dataDir, u"stream_break.json"_s);
}

std::optional<StreamBreak> readStreamBreak(const QString &dataDir)
{
    return stream_files::readRecord<StreamBreak>(streamBreakFile(dataDir), u"no break"_s);
}

void writeStreamBreak(const QString &dataDir, const StreamBreak *streamBreak)
{
    stream_files::writeRecord(streamBreakFile(dataDir), streamBreak);
}

}  // namespace stream_break

}  // namespace tandrel
