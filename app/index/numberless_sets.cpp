// The picker sheet's predicates, copy and row folding by question kind.
#include "app/index/numberless_sets.h"

#include "app/index/magic_name_indexes.h"
#include "app/index/magic_rows.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::numberless_sets {

namespace {

// Lets a phrase written for the middle of a sentence also open one.
QString capFirst(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// A pack game's variant pick: "pick:<game>:..." with at least three parts, the game not Magic.
bool isGameVariantPick(const QString &id, const QStringList &gameIds)
{
    const QStringList parts = id.split(u':');
    if (parts.size() < 3 || parts[0] != u"pick"_s)
        return false;
    // "retro" is excluded along with "mtg", even when the list of games contains it.
    const QString &game = parts[1];
    return gameIds.contains(game) && game != u"mtg"_s && game != u"retro"_s;
}

}  // namespace

// An empty answer means the colour is not known, and partitionByBorder keeps such sets in view.
QString borderColourOf(const QString &set)
{
    const QString s = set.toLower();
    if (s == u"lea"_s || s == u"leb"_s || s == u"ced"_s || s == u"cei"_s || s == u"30a"_s)
        return u"black"_s;
    if (s == u"2ed"_s || s == u"3ed"_s || s == u"sum"_s || s == u"4ed"_s || s == u"5ed"_s)
        return u"white"_s;
    return QString();
}

bool pickNameIsTheQuestion(const QString &id)
{
    return id.startsWith(u"pick:mtg:titlenear:"_s) || id.startsWith(u"pick:mtg:family:"_s);
}

// A wider test than pickNameIsTheQuestion: the open prefix also takes in the year and artist
// variants.
bool isTitleAskPickId(const QString &id)
{
    return pickNameIsTheQuestion(id) || id.startsWith(u"pick:mtg:titleveto-"_s);
}

// A title question ends the run only when it was refused as top, any other winner ends it at once,
// and no winner never does.
bool winnerEndsStuckRun(const std::optional<QString> &winnerId, bool refusedAsTop)
{
    if (!winnerId)
        return false;
    if (isTitleAskPickId(*winnerId))
        return refusedAsTop;
    return true;
}

// A "trunc" id is enough by itself. Game variant and fuzzy picks count only when their matched
// values differ from each other; with an empty list the loop does not run, so first() is not
// reached.
bool pickIsTruncationAsk(const QString &id, const QStringList &gameIds, const QStringList &matchedValues)
{
    if (id.startsWith(u"pick:mtg:trunc:"_s))
        return true;
    if (isGameVariantPick(id, gameIds) || id.startsWith(u"pick:fuzzy:"_s)) {
        for (const QString &m : matchedValues)
            if (m != matchedValues.first())
                return true;
    }
    return false;
}

// The tests go from strongest to weakest: a doubtful name overrides everything, then a single
// shared name is used as the title. The number appears only when several names share it and no
// digit may be hidden.
QString pickerSheetTitle(
    const QString &cn, const QString &name, bool severalNames, bool nameIsTheQuestion, bool sameNumber, bool truncation)
{
    if (nameIsTheQuestion)
        return u"Which card is this?"_s;
    if (!severalNames)
        return name + u" — which one?"_s;
    if (sameNumber && !truncation)
        return cn + u" — which card?"_s;
    return u"Which card is this?"_s;
}

// The order of the branches is the rule of precedence: the first match decides. Specific ids come
// before the general flags, and the wording for plain versions is what remains at the end.
QString pickerBodyCopy(
    int n, bool differentCards, bool nameNarrowed, bool sameNumber, const QString &id, bool truncation)
{
    // Begins in lower case because one text continues after a dash; the texts that start a new
    // sentence with it pass it through capFirst.
    const QString tap = n != 1
        ? u"tap the one in hand; the set name is under each card, with the year where we have one."_s
        : u"check it against the card in your hand; the set name is under it, with the year where we have one."_s;
    if (id.startsWith(u"pick:sp"_s))
        return u"More than one card can wear that name. Tap one to see it large and check the art and badge yourself."_s;
    // Stands before the branches by id, so a truncated read gets this text whatever kind of Magic
    // question it is.
    if (truncation)
        return u"Glare can hide a digit, so "_s + QString::number(n)
            + u" cards could be this read — every one is listed. The first row is the number as it was read; the rest "
              "are longer numbers it could be hiding. Check the number on the card in your hand."_s;
    if (id.startsWith(u"pick:mtg:setamb:"_s)) {
        if (n != 1)
            return u"More than one set printed this number around that year, and the corner alone cannot say which "
                   "set this card is from. Tap one to see it large — the set name and year are under each card."_s;
        if (nameNarrowed)
            return u"That number matched several different cards, and the name across the top of your card matched "
                   "this one — check the name and the set under it against the card in your hand."_s;
        return u"The copyright date did not read cleanly, so the years around it were searched too. This is the only "
               "card that fits what the camera saw — check the set name under it against the card in your hand."_s;
    }
    if (id.startsWith(u"pick:mtg:family:"_s)) {
        if (n != 1)
            return u"The fine print did not name this card, so these are the printings of the closest match. Check "
                   "the name first, then tap the one whose set and year match your card."_s;
        return u"The fine print did not name this card, so it was looked up by name. This is the only printing that "
               "fits the year and the credit line — check the name and the set against the card in your hand."_s;
    }
    if (id.startsWith(u"pick:mtg:peel:"_s)) {
        if (n != 1)
            return u"Part of that number did not read. These cards fit what did — tap one to see it large and check "
                   "the number and name on the card in your hand."_s;
        return u"Part of that number did not read. This is the only card that fits what did — check the number and "
               "the name on the card in your hand."_s;
    }
    if (id.startsWith(u"pick:mtg:titlenear:"_s)) {
        if (n == 1)
            return u"That name did not read cleanly. This is the closest card to what the camera saw — check the name "
                   "against the card in your hand."_s;
        if (differentCards)
            return u"That name did not read cleanly, so these are the closest cards to what the camera saw. Tap one "
                   "to see it large and check the name against the card in your hand."_s;
        return u"That name did not read cleanly. These are printings of the closest match — "_s + tap;
    }
    // The year and artist forms must be tested before the bare "titleveto-" prefix, which would
    // match them too.
    if (id.startsWith(u"pick:mtg:titleveto-year:"_s))
        return u"The name matched, but the copyright year read differently from every printing of it — that line "
               "wears badly on old cards. "_s
            + capFirst(tap);
    if (id.startsWith(u"pick:mtg:titleveto-artist:"_s))
        return u"The name matched, but the artist line did not read clearly enough to point at one printing. "_s
            + capFirst(tap);
    if (id.startsWith(u"pick:mtg:titleveto-"_s))
        return u"The name matched, but the fine print under the art did not read clearly enough to point at one "
               "printing. "_s
            + capFirst(tap);
    // From here on the texts speak of printings of one card, so different cards have to leave
    // first.
    if (differentCards)
        return u"These are different cards, not versions of one. Tap one to see it large and check the name and the "
               "art yourself."_s;
    const QString promo = u"A promo prints this same number, and it can have another artist or picture than the plain "
                          "card. Tap each to see it large and compare the art and the artist name in the bottom line. "
                          "A stamp, with a date for a prerelease, also marks a promo, but many promos carry none."_s;
    // The colon at the end of each prefix keeps "promo:" and "promolist:" apart, and likewise
    // "stamp:" and "stamplist:".
    if (id.startsWith(u"pick:mtg:promolist:"_s))
        return promo + u" A planeswalker symbol in the bottom-left corner means The List."_s;
    if (id.startsWith(u"pick:mtg:promo:"_s))
        return promo;
    if (id.startsWith(u"pick:mtg:stamplist:"_s))
        return u"Two tells here, and the camera sees neither: a stamp on the card means a promo printing, and a "
               "planeswalker symbol in the bottom-left corner means The List. The scan reads the number in the corner, "
               "which is the same on all of these. A date in the stamp means prerelease."_s;
    if (id.startsWith(u"pick:mtg:stamp:"_s))
        return u"A stamp on the card is the only tell, and the camera never sees it — the scan reads the number in "
               "the corner, which is the same on all of these. A date in the stamp means prerelease."_s;
    // Small sheets are settled before the general Magic text, so that one is reached only with
    // three rows or more.
    if (n < 3 && sameNumber)
        return u"The printed number is the same on both. Only you can see which one is in your hand."_s;
    if (n < 3)
        return u"Two printings fit this read. Only you can see which one is in your hand."_s;
    if (id.startsWith(u"pick:mtg:"_s))
        return u"These printings share the art and the artist. Tap one to see it large and check the border yourself."_s;
    return u"These are versions of one card — the printing is what differs. Tap one to see it large and compare it "
           "with the card in your hand."_s;
}

// Returns text only for questions that need a warning on the confirm view. Near-title and
// title-veto picks get it at any count; the set, peel and family kinds only when a single
// candidate was found.
std::optional<QString> confirmBodyCopy(int rowCount, bool differentCards, bool nameNarrowed, bool sameNumber,
    const QString &id, std::optional<int> poolCount, bool truncation)
{
    if (id.startsWith(u"pick:mtg:titlenear:"_s) || id.startsWith(u"pick:mtg:titleveto-"_s))
        return pickerBodyCopy(rowCount, differentCards, nameNarrowed, sameNumber, id, truncation);
    if (id.startsWith(u"pick:mtg:setamb:"_s) || id.startsWith(u"pick:mtg:peel:"_s)
        || id.startsWith(u"pick:mtg:family:"_s)) {
        // The pool count, or the row count without one, only decides whether there is a text; the
        // wording itself still follows the row count.
        if (poolCount.value_or(rowCount) == 1)
            return pickerBodyCopy(rowCount, differentCards, nameNarrowed, sameNumber, id, truncation);
    }
    return std::nullopt;
}

// Both lists hold positions in the given sets, ascending, and each position lands in exactly one
// of them. With shade "white", the sets 4ed, lea and an unlisted one give shown 0 and 2, folded 1.
BorderPartition partitionByBorder(const QStringList &sets, const std::optional<QString> &shade)
{
    BorderPartition p;
    // Any other shade, or none, folds nothing.
    const bool known = shade && (*shade == u"white"_s || *shade == u"black"_s);
    for (int i = 0; i < sets.size(); ++i) {
        const QString colour = borderColourOf(sets[i]);
        if (known && !colour.isEmpty() && colour != *shade)
            p.folded.push_back(i);
        else
            p.shown.push_back(i);
    }
    return p;
}

BorderPartition partitionByPrintedTotal(const std::vector<bool> &doesNotPrint)
{
    BorderPartition p;
    for (size_t i = 0; i < doesNotPrint.size(); ++i)
        (doesNotPrint[i] ? p.folded : p.shown).push_back(static_cast<int>(i));
    // If every row were folded the sheet would open empty, so all are shown instead. The clear is
    // needed because a moved-from vector has no promised content.
    if (p.shown.empty()) {
        p.shown = std::move(p.folded);
        p.folded.clear();
    }
    return p;
}

// Names the colour opposite to the shade. Pass only "white" or "black", since anything but "white"
// is answered with "white".
QString borderExpanderLabel(const BorderPartition &partition, const QString &shade)
{
    const QString other = shade == u"white"_s ? u"black"_s : u"white"_s;
    return QString::number(partition.folded.size()) + u" more with a "_s + other + u" border"_s;
}

// One row reads "1 more that doesn't print /102", two read "2 more that don't print /102".
QString totalExpanderLabel(const BorderPartition &partition, int total)
{
    return QString::number(partition.folded.size()) + u" more that do"_s
        + (partition.folded.size() == 1 ? u"es"_s : QString()) + u"n't print /"_s + QString::number(total);
}

// Expanding appends the folded rows after the shown ones, so rows already on the sheet keep their
// places.
std::vector<int> displayedRows(const BorderPartition &partition, bool expanded)
{
    std::vector<int> out = partition.shown;
    if (expanded)
        out.insert(out.end(), partition.folded.begin(), partition.folded.end());
    return out;
}

// Chooses one way to fold: a known border shade comes first, a positive printed total second, and
// otherwise every row is shown. The label is set only when something was folded.
SheetFold sheetFold(const std::optional<QString> &shade, const QStringList &cns,
    const std::function<int(const QString &set)> &maxPlainCn, std::optional<int> printedTotal, const QStringList &sets)
{
    SheetFold fold;
    if (shade && (*shade == u"white"_s || *shade == u"black"_s)) {
        fold.partition = partitionByBorder(sets, shade);
        if (!fold.partition.folded.empty())
            fold.label = borderExpanderLabel(fold.partition, *shade);
    } else if (printedTotal && *printedTotal > 0) {
        const QStringList &pre = magic_name_indexes::pre1998Sets();
        std::vector<bool> flags;
        for (int i = 0; i < sets.size(); ++i) {
            const QString set = sets[i];
            // A list of numbers shorter than the sets gives an empty text here instead of reading
            // past the end.
            const QString cn = cns.value(i);
            // Reprints are judged by the set they come from: a stamped printing by its base set,
            // and a List number such as "DOM-130" by "DOM".
            QString base = set;
            if (const auto twin = magic_rows::stampTwinOf(set, cn))
                base = twin->baseSet;
            else if (set.compare(u"PLST"_s, Qt::CaseInsensitive) == 0 && cn.indexOf(u'-') >= 1)
                base = cn.left(cn.indexOf(u'-'));
            base = base.toLower();
            // A set counts as printing the total when its highest plain number is within 10 of it:
            // for 264, a highest number of 269 fits and 280 does not. Sets in the pre-1998 list
            // never count. Without a lookup function no row counts, and partitionByPrintedTotal
            // then shows them all.
            const bool prints = !pre.contains(base) && maxPlainCn && std::abs(maxPlainCn(base) - *printedTotal) <= 10;
            flags.push_back(!prints);
        }
        fold.partition = partitionByPrintedTotal(flags);
        if (!fold.partition.folded.empty())
            fold.label = totalExpanderLabel(fold.partition, *printedTotal);
    } else {
        for (int i = 0; i < sets.size(); ++i)
            fold.partition.shown.push_back(i);
    }
    // This is a position in the original sets, not in the shown list: with row 0 folded it can be
    // 1. It is 0 when nothing is shown.
    fold.startIndex = fold.partition.shown.empty() ? 0 : fold.partition.shown.front();
    return fold;
}

}  // namespace tandrel::numberless_sets
