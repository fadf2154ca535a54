// Single-read decision, confidence gate, frame confirmation and confident-read table.
#include "app/identify/solver/single_read.h"

#include "app/model/layouts/clue_specs.h"

#include <cmath>

#ifndef TANDREL_CONF_MEAN
// A build may define these macros itself, and the guards keep its values. Each has to be a string
// literal, numbers included, because switches() passes it through QString::fromUtf8 and parses it
// at run time.
#define TANDREL_CONF_MEAN ""
#endif
#ifndef TANDREL_CONF_MIN
#define TANDREL_CONF_MIN ""
#endif
#ifndef TANDREL_CONFIDENT_OFF
#define TANDREL_CONFIDENT_OFF ""
#endif
#ifndef TANDREL_CONFIDENT_GAMES
#define TANDREL_CONFIDENT_GAMES ""
#endif
#ifndef TANDREL_MTG_CONFIDENT_OFF
#define TANDREL_MTG_CONFIDENT_OFF ""
#endif
#ifndef TANDREL_MTG_CONF_NUM_MEAN
#define TANDREL_MTG_CONF_NUM_MEAN ""
#endif
#ifndef TANDREL_MTG_CONF_NUM_MIN
#define TANDREL_MTG_CONF_NUM_MIN ""
#endif
#ifndef TANDREL_MTG_CONF_NAME_MEAN
#define TANDREL_MTG_CONF_NAME_MEAN ""
#endif

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

// laneName cuts the "ConfidentLane." prefix off these texts by length, so a new lane's text must
// start with it too.
QString describe(ConfidentLane lane)
{
    switch (lane) {
    case ConfidentLane::exact:
        return u"ConfidentLane.exact"_s;
    case ConfidentLane::contained:
        return u"ConfidentLane.contained"_s;
    case ConfidentLane::plate:
        return u"ConfidentLane.plate"_s;
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new lane is left out of the switch.
    return {};
}

namespace single_read {

namespace {

// The games that may commit on one frame.
constexpr char16_t kSingleReadGames[] = u"pokemon,mtg,gundam,lorcana";

// Turns NaN and infinities into "no value". NaN compares false with everything, so it would
// otherwise slip past the "less than the bar" tests in the gate.
std::optional<double> finite(std::optional<double> v)
{
    if (v && !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// Fills a table row from positional arguments. The number minimum is set to 0, meaning no bar, and
// the kill switch stays off; a game that needs either sets it on the returned row, as the mtg row
// does.
ConfidentSpec row(bool on, const QString &offReason, ConfidentLane lane, bool title1, bool onePrinting, double numMean,
    double nameMean, std::optional<double> digitMin, bool clean)
{
    ConfidentSpec s;
    s.on = on;
    s.offReason = offReason;
    s.lane = lane;
    s.title1 = title1;
    s.onePrinting = onePrinting;
    s.numMean = numMean;
    s.numMin = 0;
    s.nameMean = nameMean;
    s.digitMin = digitMin;
    s.clean = clean;
    return s;
}

}  // namespace

double parseConfBar(const QString &text, double fallback)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0 || v > 1)
        return fallback;
    return v;
}

bool parseConfidentOff(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return t == u"1"_s || t == u"true"_s;
}

QSet<QString> parseSingleReadGames(const QString &text)
{
    QSet<QString> games;
    for (const QString &piece : text.split(u',')) {
        const QString g = piece.trimmed().toLower();
        if (!g.isEmpty())
            games.insert(g);
    }
    return games;
}

// An empty set becomes none, because confidentSpecFor would read an empty set as a list that
// admits no game, while none leaves every game open.
std::optional<QSet<QString>> parseConfidentGames(const QString &text)
{
    QSet<QString> games = parseSingleReadGames(text);
    if (games.isEmpty())
        return std::nullopt;
    return games;
}

// Built once, on first use, and then shared. The raw texts are stored before the bars are parsed
// from them, so that order has to stay.
const Switches &switches()
{
    static const Switches s = [] {
        Switches w;
        w.confMeanText = QString::fromUtf8(TANDREL_CONF_MEAN);
        w.confMinText = QString::fromUtf8(TANDREL_CONF_MIN);
        w.mtgNumMeanText = QString::fromUtf8(TANDREL_MTG_CONF_NUM_MEAN);
        w.mtgNumMinText = QString::fromUtf8(TANDREL_MTG_CONF_NUM_MIN);
        w.mtgNameMeanText = QString::fromUtf8(TANDREL_MTG_CONF_NAME_MEAN);
        w.confMean = parseConfBar(w.confMeanText, 0.98);
        w.confMin = parseConfBar(w.confMinText, 0.70);
        w.mtgNumMean = parseConfBar(w.mtgNumMeanText, 0.95);
        w.mtgNumMin = parseConfBar(w.mtgNumMinText, 0);
        w.mtgNameMean = parseConfBar(w.mtgNameMeanText, 0.95);
        w.confidentOff = parseConfidentOff(QString::fromUtf8(TANDREL_CONFIDENT_OFF));
        w.mtgConfidentOff = parseConfidentOff(QString::fromUtf8(TANDREL_MTG_CONFIDENT_OFF));
        w.confidentGames = parseConfidentGames(QString::fromUtf8(TANDREL_CONFIDENT_GAMES));
        // Unlike the confident games, this list is a constant in the source and has no build
        // macro.
        w.singleReadGames = parseSingleReadGames(QString::fromUtf16(kSingleReadGames));
        return w;
    }();
    return s;
}

double confMean()
{
    return switches().confMean;
}
double confMin()
{
    return switches().confMin;
}

// Works from the given switches alone and not from switches(), so a table can be built for other
// values. Keys must be lower case, since confidentSpecFor lower-cases the game before looking it
// up.
SpecTable confidentSpecsWith(const Switches &s)
{
    using L = ConfidentLane;
    SpecTable t;
    ConfidentSpec mtg = row(true, {}, L::exact, false, false, s.mtgNumMean, s.mtgNameMean, std::nullopt, false);
    mtg.numMin = s.mtgNumMin;
    mtg.killSwitch = s.mtgConfidentOff;
    t.emplace(u"mtg"_s, mtg);
    t.emplace(u"pokemon"_s, row(true, {}, L::exact, true, false, 0.95, 0.95, std::nullopt, false));
    // Rows that are off stay in the table to carry their reason; the lookup treats them like a
    // game that has no row.
    t.emplace(u"pokemonjp"_s,
        row(false, u"no clean bench folder: layout lines with confidences are not logged"_s, L::exact, true, false,
            0.98, 0.98, std::nullopt, false));
    t.emplace(u"lorcana"_s, row(true, {}, L::contained, false, false, 0.95, 0.95, std::nullopt, false));
    // The plate lane has no name line to measure, hence a name bar of 0.
    t.emplace(u"gundam"_s, row(true, {}, L::plate, false, true, 0.95, 0, std::nullopt, false));
    t.emplace(u"yugioh"_s, row(true, {}, L::contained, false, true, 0.95, 0.95, std::nullopt, true));
    t.emplace(u"onepiece"_s, row(true, {}, L::contained, true, false, 0.95, 0.95, std::nullopt, true));
    t.emplace(u"fab"_s, row(true, {}, L::contained, false, false, 0.95, 0.95, 0.95, true));
    t.emplace(u"riftbound"_s,
        row(false, u"no name is read (one code zone): the clean code decides, see the clean code line"_s, L::contained,
            false, false, 0.98, 0.98, 0.95, true));
    t.emplace(u"dbzmasters"_s, row(true, {}, L::contained, true, false, 0.95, 0.95, 0.9, true));
    t.emplace(u"fusionworld"_s, row(true, {}, L::contained, true, false, 0.95, 0.95, 0.9, true));
    return t;
}

const SpecTable &confidentSpecs()
{
    static const SpecTable table = confidentSpecsWith(switches());
    return table;
}

bool singleReadGameOn(const QString &game)
{
    return switches().singleReadGames.contains(game.toLower());
}

QString two(double v)
{
    return QString::number(v, 'f', 2);
}

QString laneName(ConfidentLane lane)
{
    return describe(lane).mid(QStringLiteral("ConfidentLane.").size());
}

// The first failing check supplies the reason: number confidences present, mean, minimum, repairs,
// then a second field. A value equal to its bar passes. With bars 0.98 and 0.70, a number at
// 0.99/0.80 confirmed by "year" passes with "number 0.99/0.80, year confirms".
ConfGate confidenceGateWith(double meanBar, double minBar, const QString &confirmedLanes, bool titleExact,
    std::optional<double> titleMean, std::optional<double> numberMean, std::optional<double> numberMin,
    const QStringList &repaired)
{
    numberMean = finite(numberMean);
    numberMin = finite(numberMin);
    titleMean = finite(titleMean);
    if (!numberMean || !numberMin)
        return {false, u"no number confidence"_s};
    if (*numberMean < meanBar)
        return {false, u"number mean "_s + two(*numberMean) + u" < "_s + two(meanBar)};
    if (*numberMin < minBar)
        return {false, u"number min "_s + two(*numberMin) + u" < "_s + two(minBar)};
    QStringList fields;
    for (const QString &f : repaired) {
        // A repaired title does not block here, because the title has to earn its place as second
        // field below. Any other repaired field ends the check.
        if (f != u"title"_s)
            fields << f;
    }
    if (!fields.isEmpty())
        return {false, u"repaired "_s + fields.join(u',')};
    // Split into whole names first, so that a lane is matched by its full name and not as part of
    // a longer one. Artist or year is enough alone; a title must be exact or reach the mean bar.
    // With a bar of 0.98, an inexact title at 0.96 does not confirm, but "title+year" does.
    const QStringList lanes = confirmedLanes.split(u'+');
    const bool confirmed = lanes.contains(u"artist"_s) || lanes.contains(u"year"_s)
        || (lanes.contains(u"title"_s) && (titleExact || (titleMean && *titleMean >= meanBar)));
    if (!confirmed)
        return {false, u"no confident second field"_s};
    return {true, u"number "_s + two(*numberMean) + u'/' + two(*numberMin) + u", "_s + confirmedLanes + u" confirms"_s};
}

ConfGate confidenceGate(const QString &confirmedLanes, bool titleExact, std::optional<double> titleMean,
    std::optional<double> numberMean, std::optional<double> numberMin, const QStringList &repaired)
{
    return confidenceGateWith(
        confMean(), confMin(), confirmedLanes, titleExact, titleMean, numberMean, numberMin, repaired);
}

// The conditions on the scene come before the gate, so their reasons hide the gate's own. Once
// they hold, the gate's result and reason pass through unchanged.
SingleReadDecision singleReadDecision(
    bool oneCard, const ConfGate &gate, bool secondClue, bool freshSettledCard, bool gameListed)
{
    if (!oneCard)
        return {false, u"not one card"_s};
    if (!gameListed)
        return {false, u"game not listed"_s};
    if (!secondClue)
        return {false, u"no second clue"_s};
    if (!freshSettledCard)
        return {false, u"not a fresh settled card"_s};
    return {gate.pass, gate.reason};
}

namespace {

// Only these fields count as a second clue; a pass on any other lane is no confirmation. The names
// match the ones confidenceGateWith looks for.
bool confirmingField(const QString &field)
{
    return field == u"title"_s || field == u"artist"_s || field == u"year"_s;
}

bool inside(const ClueVerification &v, int i)
{
    return i >= 0 && std::size_t(i) < v.verdicts.size();
}

}  // namespace

// Several lanes may check the same field, so a field is named once, at its first pass. Title and
// year passing gives "title+year", the form that confidenceGateWith splits again.
QString frameConfirmedBy(const ClueVerification &verification, int i)
{
    if (!inside(verification, i))
        return {};
    QStringList names;
    for (const VerifierSpec &lane : verification.spoke) {
        if (confirmingField(lane.field) && !names.contains(lane.field)
            && verification.verdict(i, lane) == Verdict::pass)
            names << lane.field;
    }
    return names.join(u'+');
}

bool frameConfirmsCandidate(const ClueVerification &verification, int i)
{
    // The range check must come first, so that failed() is not asked about an index outside the
    // candidates. One failed lane outweighs any passes.
    if (!inside(verification, i) || verification.failed(i))
        return false;
    return !frameConfirmedBy(verification, i).isEmpty();
}

// Returns a copy of the game's row, or none when the master switch, a missing row, the row's kill
// switch, its off state or the game list rules it out. An override replaces the built value
// completely: off set to false enables the lookup even if the build switched it off.
std::optional<ConfidentSpec> confidentSpecFor(const QString &game, const SpecLookup &lookup)
{
    if (lookup.off.value_or(switches().confidentOff))
        return std::nullopt;
    const QString key = game.toLower();
    const SpecTable &table = lookup.table ? *lookup.table : confidentSpecs();
    const auto it = table.find(key);
    if (it == table.end() || it->second.killSwitch || !it->second.on)
        return std::nullopt;
    // Two levels of optional: an unset override takes the built list, while an override that is
    // set but holds none lifts the restriction. The names in the set must be lower case to match
    // the key.
    const std::optional<QSet<QString>> only = lookup.only ? *lookup.only : switches().confidentGames;
    if (only && !only->contains(key))
        return std::nullopt;
    return it->second;
}

}  // namespace single_read

}  // namespace tandrel
