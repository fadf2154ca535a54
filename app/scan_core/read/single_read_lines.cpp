// Reach of the confident rule and the settings lines of the single and confident reads.
#include "app/scan_core/read/single_read_lines.h"

#include "app/scan_core/frame/crop_zones.h"

#include <QStringList>

#include <algorithm>

namespace tandrel::single_read {

using namespace Qt::Literals::StringLiterals;

namespace {

// Writes the settings lines that tell which bars, games and lanes the single and confident reads
// work with. Each line is composed by a function that takes the switches as an argument; the short
// forms at the end only pass in the built ones. Whether a game is on is asked of confidentSpecFor
// with a table made from the same switches, so a line reports the lookup's own answer. Switch
// texts that could not be parsed are gathered as notes and put in brackets after the line.
QString sortedList(const QSet<QString> &games)
{
    QStringList list(games.begin(), games.end());
    // A QSet has no fixed order; without the sort the same games could be listed differently from
    // run to run.
    std::sort(list.begin(), list.end());
    return list.isEmpty() ? u"-"_s : list.join(u',');
}

// `NAME="text" unreadable, 0.98 used` for a switch text that is set but not a bar.
void noteBar(QStringList &notes, const QString &name, const QString &text, double used)
{
    // Bars run from 0 to 1, so the fallback -1 can only mean that the parser refused the text: "0"
    // gives 0 and no note, "1.2" gives -1 and a note.
    if (text.trimmed().isEmpty() || parseConfBar(text, -1) >= 0)
        return;
    notes << name + u"=\""_s + text + u"\" unreadable, "_s + two(used) + u" used"_s;
}

QString withNotes(QString line, const QStringList &notes)
{
    if (!notes.isEmpty())
        line += u" ("_s + notes.join(u"; "_s) + u')';
    return line;
}

}  // namespace

// Only the game is lowered for the set lookup, so wholeCardGames must hold lower-case names.
bool confidentRuleReaches(const QString &game, const QSet<QString> &wholeCardGames)
{
    return crop_zones::zoneReadsName(game) || wholeCardGames.contains(game.toLower());
}

QString singleReadSettingsLineWith(const Switches &s, const QSet<QString> &wholeCardGames)
{
    QStringList notes;
    noteBar(notes, u"TANDREL_CONF_MEAN"_s, s.confMeanText, s.confMean);
    noteBar(notes, u"TANDREL_CONF_MIN"_s, s.confMinText, s.confMin);
    if (s.singleReadGames.contains(u"mtg"_s) && !confidentRuleReaches(u"mtg"_s, wholeCardGames))
        notes << u"mtg: second look, no card read reaches it"_s;
    return withNotes(u"single read: bars mean>="_s + two(s.confMean) + u" min>="_s + two(s.confMin) + u" games="_s
            + sortedList(s.singleReadGames) + u" whole-card="_s + sortedList(wholeCardGames),
        notes);
}

QString confidentReadSettingsLineWith(const Switches &s)
{
    QStringList notes;
    noteBar(notes, u"TANDREL_MTG_CONF_NUM_MEAN"_s, s.mtgNumMeanText, s.mtgNumMean);
    noteBar(notes, u"TANDREL_MTG_CONF_NAME_MEAN"_s, s.mtgNameMeanText, s.mtgNameMean);
    noteBar(notes, u"TANDREL_MTG_CONF_NUM_MIN"_s, s.mtgNumMinText, s.mtgNumMin);
    QString line;
    // The lookup keeps a pointer to this table, so the table must live until the last
    // confidentSpecFor call.
    const SpecTable table = confidentSpecsWith(s);
    SpecLookup lookup;
    lookup.off = s.confidentOff;
    lookup.only = s.confidentGames;
    lookup.table = &table;
    // Asked before the lookup so that the line can name the exact switch; an empty lookup result
    // alone does not tell which cause applied.
    if (s.mtgConfidentOff) {
        line = u"confident read: OFF (TANDREL_MTG_CONFIDENT_OFF)"_s;
    } else if (const auto spec = confidentSpecFor(u"mtg"_s, lookup); !spec) {
        line = u"confident read: OFF (the mtg spec row is off: TANDREL_CONFIDENT_OFF, TANDREL_CONFIDENT_GAMES or its "
               u"row)"_s;
    } else {
        line = u"confident read: ON (mtg) num>="_s + two(spec->numMean) + u" min>="_s + two(spec->numMin) + u" name>="_s
            + two(spec->nameMean);
    }
    // The notes follow an OFF line too, so an unreadable bar shows even while the read is off.
    return withNotes(line, notes);
}

QString confidentSpecsLineWith(const Switches &s, const QSet<QString> &wholeCardGames)
{
    QString prefix;
    // The global switch comes first: with it set, a list of games changes nothing and is not
    // shown.
    if (s.confidentOff)
        prefix = u"ALL OFF (TANDREL_CONFIDENT_OFF) "_s;
    else if (s.confidentGames)
        prefix = u"only TANDREL_CONFIDENT_GAMES="_s + sortedList(*s.confidentGames) + u' ';
    const SpecTable table = confidentSpecsWith(s);
    SpecLookup lookup;
    lookup.off = s.confidentOff;
    lookup.only = s.confidentGames;
    lookup.table = &table;
    QStringList rows;
    for (const auto &[game, row] : table) {  // the map keeps the games sorted
        const std::optional<ConfidentSpec> spec = confidentSpecFor(game, lookup);
        if (!spec) {
            // The order decides which cause is named when several hold. With the global switch
            // set, a row that is off by itself shows TANDREL_CONFIDENT_OFF and not its own reason.
            // The game list is what remains when the other three are ruled out.
            const QString why = row.killSwitch ? u"its own kill switch"_s
                : s.confidentOff               ? u"TANDREL_CONFIDENT_OFF"_s
                : !row.on                      ? row.offReason
                                               : u"not in TANDREL_CONFIDENT_GAMES"_s;
            rows << game + u" OFF ("_s + why + u')';
            continue;
        }
        QString text = game + u" ON "_s + laneName(spec->lane);
        if (spec->title1)
            text += u" title1"_s;
        if (spec->onePrinting)
            text += u" one-printing"_s;
        text += u" num>="_s + two(spec->numMean) + u" min>="_s + two(spec->numMin) + u' ';
        // The plate lane shows no name bar; its row reads "min>=0.00 plate" where others read
        // "name>=0.95".
        text += spec->lane == ConfidentLane::plate ? u"plate"_s : u"name>="_s + two(spec->nameMean);
        if (spec->digitMin)
            text += u" digit>="_s + two(*spec->digitMin);
        if (spec->clean)
            text += u" +clean"_s;
        // ON means only that the lookup gave a spec. Without a name zone or a whole-card read the
        // rule has no name to work on, so the row says so.
        if (!confidentRuleReaches(game, wholeCardGames))
            text += u" INERT (no name zone, not a whole-card game)"_s;
        rows << text;
    }
    return u"confident read specs: "_s + prefix + rows.join(u" | "_s);
}

QString singleReadSettingsLine(const QSet<QString> &wholeCardGames)
{
    return singleReadSettingsLineWith(switches(), wholeCardGames);
}

QString confidentReadSettingsLine()
{
    return confidentReadSettingsLineWith(switches());
}

// No game is read whole in this build.
QString confidentSpecsLine()
{
    return confidentSpecsLineWith(switches(), {});
}

}  // namespace tandrel::single_read
