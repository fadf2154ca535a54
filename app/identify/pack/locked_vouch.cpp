// Yu-Gi-Oh rarity families and the locked-field vouch.
#include "app/identify/pack/locked_vouch.h"

#include "app/model/layouts/clue_verify_names.h"
#include "app/readers/lines/year_window.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// The silent case shares the final return, which also gives the function a result for a value
// outside the enumerators.
QString toString(LockedVouch vouch)
{
    switch (vouch) {
    case LockedVouch::agrees:
        return u"LockedVouch.agrees"_s;
    case LockedVouch::disagrees:
        return u"LockedVouch.disagrees"_s;
    case LockedVouch::silent:
        break;
    }
    return u"LockedVouch.silent"_s;
}

namespace locked_vouch {
namespace {

// Both fields are views into string literals, which live as long as the program, so the table can
// be constexpr and owns no text.
struct Rarity {
    QStringView label;
    QStringView help;
};

// In rank order: a rarity's rank is its place here.
constexpr Rarity kRarities[] = {
    {u"Common", u"No foil anywhere. Plain black name, flat artwork, matte card."},
    {u"Short Print",
        u"Looks exactly like a Common — nothing on the card distinguishes it, and the price we show is the same either "
        u"way. Only the print run was smaller. Pick it only if you already know this card is one."},
    {u"Super Short Print",
        u"Identical to a Common by eye too, and priced the same. Scarcer print run than a Short Print — same caveat: "
        u"there is no tell on the card."},
    {u"Starfoil", u"Same as Starfoil Rare — scattered stars in the foil, plain name."},
    {u"Starfoil Rare",
        u"Small star shapes scattered in the foil across the whole card. The stars are the tell; the name is plain."},
    {u"Shatterfoil Rare",
        u"A cracked-glass pattern across the whole card. Looks like the foil is shattered, which is where the name "
        u"comes "
        u"from."},
    {u"Mosaic Rare", u"A fine pebbled or tiled texture over the whole card — subtler than Shatterfoil, no cracks."},
    {u"Rare",
        u"The NAME is silver foil; the artwork is flat. Tilt it under a light — if only the letters flash, it is a "
        u"Rare."},
    {u"Super Rare",
        u"The ARTWORK is holographic; the name is plain black or white. If the picture shines and the name does not, "
        u"this is it."},
    {u"Ultra Rare",
        u"Holographic artwork AND a GOLD name. The gold lettering is the whole difference from a Super Rare."},
    {u"Premium Gold Rare", u"Like a Gold Rare but the whole card is gold-toned with a pebbled texture across the art."},
    {u"Gold Rare",
        u"Gold name, gold border and gold frame. The BORDER being gold is what separates it from an Ultra Rare."},
    {u"Gold Secret Rare", u"Gold frame with a rainbow-holographic name — Gold Rare and Secret Rare at once."},
    {u"Platinum Rare", u"Silver-white foil over the whole card with an embossed frame."},
    {u"Platinum Secret Rare",
        u"Bright silver-white name and a colder, glassier shine than a Secret Rare. Genuinely hard to separate from "
        u"Quarter Century by eye."},
    {u"Prismatic Secret Rare",
        u"A Secret Rare whose name reads SILVER rather than rainbow, with a finer sparkle across the card. Easy to "
        u"confuse with Secret Rare."},
    {u"Secret Rare",
        u"The name is RAINBOW holographic and the artwork has a diagonal criss-cross shimmer. The rainbow name is the "
        u"tell."},
    {u"Duel Terminal Normal Parallel Rare",
        u"A vertical-line shimmer across the whole card, with a plain black name and flat artwork. From the Duel "
        u"Terminal arcade machines."},
    {u"Duel Terminal Rare Parallel Rare",
        u"The Duel Terminal shimmer across the card, plus a SILVER name — that is what separates it from the Normal "
        u"Parallel."},
    {u"Duel Terminal Super Parallel Rare", u"Duel Terminal shimmer with HOLOGRAPHIC artwork and a plain name."},
    {u"Duel Terminal Ultra Parallel Rare", u"Duel Terminal shimmer with holographic artwork AND a gold name."},
    {u"Normal Parallel Rare",
        u"A vertical-line shimmer over the whole card with a plain black name — a Common wearing a parallel foil."},
    {u"Super Parallel Rare", u"Parallel shimmer over the whole card plus holographic artwork; the name stays plain."},
    {u"Ultra Parallel Rare",
        u"Parallel shimmer, holographic artwork AND a gold name. Easy to mistake for a plain Ultra Rare — look for the "
        u"shimmer over the BORDER."},
    {u"Collector's Rare",
        u"The whole card, borders included, has a fine metallic sheen, and the art often looks textured or etched."},
    {u"Quarter Century Secret Rare",
        u"Look for the \"25th Quarter Century\" logo watermarked in the text box — that mark is the only reliable "
        u"difference from Platinum Secret."},
    {u"Ultimate Rare",
        u"Gold name like an Ultra Rare, but the artwork is EMBOSSED — physically raised. Run a fingernail across the "
        u"picture; if you feel texture, it is Ultimate."},
    {u"Starlight Rare",
        u"Unmistakable once seen: a coarse, faceted sparkle across the ENTIRE card including the border. Nothing else "
        u"looks like it."},
    {u"Grand Master Rare", u"A dark, deeply etched foil across the full card with visible relief."},
    {u"Ghost Rare",
        u"The artwork looks pale and three-dimensional, almost embossed in relief, with muted colour. Rare and "
        u"valuable "
        u"— check carefully."},
    {u"Ghost/Gold Rare",
        u"A Ghost Rare with a gold frame — pale relief artwork AND gold borders together. Scarce; check the set before "
        u"choosing it."},
    {u"Ultra Rare (Pharaoh's Rare)",
        u"An Ultra Rare with an additional glossy overlay across the card. A rare promo treatment — check the set "
        u"before "
        u"choosing it."},
    {u"10000 Secret Rare",
        u"A red-tinted Secret Rare. Extremely scarce; do not pick it unless you know that is what you have."},
};

// Shown for any label that has no row in kRarities, so ygoRarityHelp never returns an empty text.
constexpr QStringView kDefaultHelp
    = u"A foil treatment this guide does not describe yet — compare the card against the other options and pick what "
      u"matches.";

// Labels that can stand where a rarity is expected but name none. A single one of them makes
// rarityFamily refuse the whole list. They are compared exactly, case included.
constexpr QStringView kNotRarities[] = {
    u"New",
    u"Reprint",
    u"New artwork",
    u"2",
    u"3",
    u"European & Oceanian debut",
    u"European debut",
    u"Oceanian debut",
    u"force-SMW",
    u"Cr",
};

// Words a printed name may have beyond the locked title without counting as a different card. They
// are kept in lower case because wordsOf lowers the text before it is compared with them.
constexpr QStringView kFormWords[] = {
    u"mega",
    u"m",
    u"ex",
    u"v",
    u"vmax",
    u"vstar",
    u"gx",
    u"break",
    u"tag",
    u"team",
    u"prime",
    u"lv",
    u"x",
    u"star",
};

// Matches the label exactly, case included. The pointer leads into kRarities itself, which lets
// ygoRarityRank work out the rank by subtracting the start of the array.
const Rarity *rarityRow(const QString &label)
{
    for (const Rarity &row : kRarities) {
        if (row.label == label) {
            return &row;
        }
    }
    return nullptr;
}

// The passcode of a Yu-Gi-Oh row id, padded to eight digits; empty when there is none.
QString passcodeOfId(const QString &rowId)
{
    static const QRegularExpression kRowId(u"^ygo:(\\d+):"_s);
    const QRegularExpressionMatch m = kRowId.match(rowId);
    if (!m.hasMatch()) {
        return {};
    }
    const QString digits = m.captured(1);
    // "ygo:5318:" gives "00005318", so ids with and without leading zeros compare as equal. Nine
    // or more digits cannot be an eight-digit passcode and count as none.
    return digits.size() >= 9 ? QString() : digits.rightJustified(8, u'0');
}

// Lowering has to come before the split: the pattern keeps only lower-case letters, digits and the
// range from U+00C0 to U+00FF, so a capital A to Z would act as a separator. "Charizard-EX" splits
// into "charizard" and "ex". Pieces that fold to nothing are dropped, which covers the empty ones
// at either end.
QStringList wordsOf(const QString &text)
{
    static const QRegularExpression kSeparators(u"[^a-z0-9\\x{00c0}-\\x{00ff}]+"_s);
    QStringList words;
    for (const QString &piece : text.toLower().split(kSeparators)) {
        QString folded = clue_verify::foldName(piece);
        if (!folded.isEmpty()) {
            words.append(std::move(folded));
        }
    }
    return words;
}

bool isFormWord(const QString &word)
{
    return std::ranges::any_of(kFormWords, [&](QStringView form) { return form == word; });
}

// The locked title's words stand in the name, every other word of the name a form word.
bool wordsStandIn(const QStringList &title, const QStringList &name)
{
    // An empty title proves nothing, and a title with as many words as the name leaves no room for
    // a form word. Full equality is tested by the caller before this.
    if (title.isEmpty() || title.size() >= name.size()) {
        return false;
    }
    // Tries the title at each position as one unbroken run. For the title "charizard" and the name
    // "m charizard ex", start 0 fails on "m"; start 1 fits, since "m" and "ex" are form words.
    // "dark charizard" fails at both positions because "dark" is not one.
    for (qsizetype start = 0; start + title.size() <= name.size(); ++start) {
        bool fits = true;
        for (qsizetype i = 0; i < name.size() && fits; ++i) {
            if (i >= start && i < start + title.size()) {
                fits = name[i] == title[i - start];
            } else {
                fits = isFormWord(name[i]);
            }
        }
        if (fits) {
            return true;
        }
    }
    return false;
}

}  // namespace

int ygoRarityRank(const QString &label)
{
    const Rarity *row = rarityRow(label);
    // The table order is the rank: Common is 0 and Short Print is 1. An unknown label gets 900,
    // which places it behind every listed rarity.
    return row ? int(row - std::begin(kRarities)) : 900;
}

QString ygoRarityHelp(const QString &label)
{
    const Rarity *row = rarityRow(label);
    return (row ? row->help : kDefaultHelp).toString();
}

// Returns the row indexes in display order, or nullopt when the rows are not plainly one card in
// several rarities. That takes the yugioh game, at least two labels, one row id for each label,
// distinct labels that can be rarities, and the same passcode throughout.
std::optional<QList<qsizetype>> rarityFamily(const QString &game, const QStringList &labels, const QStringList &rowIds,
    const QList<std::optional<qint64>> &cents)
{
    if (game != u"yugioh"_s || labels.size() < 2 || rowIds.size() != labels.size()) {
        return std::nullopt;
    }
    QString passcode;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString &label = labels[i];
        // The indexOf test finds an earlier copy of the same label; two rows with one label could
        // not be told apart in a choice.
        if (label.isEmpty() || std::ranges::any_of(kNotRarities, [&](QStringView word) { return word == label; })
            || labels.indexOf(label) < i) {
            return std::nullopt;
        }
        const QString code = passcodeOfId(rowIds[i]);
        // The first row sets the passcode and the later ones must repeat it. A row without a
        // passcode ends the attempt even if all the others agree.
        if (code.isEmpty() || (i > 0 && code != passcode)) {
            return std::nullopt;
        }
        passcode = code;
    }
    // The cents list may be shorter than the labels; a row past its end, a missing price and a
    // price below 1 all count as unpriced.
    const auto priced = [&](qsizetype i) -> std::optional<qint64> {
        if (i >= cents.size() || !cents[i] || *cents[i] < 1) {
            return std::nullopt;
        }
        return cents[i];
    };
    QList<qsizetype> order;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        order.append(i);
    }
    std::ranges::stable_sort(order, [&](qsizetype a, qsizetype b) {
        const int rankA = ygoRarityRank(labels[a]);
        const int rankB = ygoRarityRank(labels[b]);
        // Listed rarities have distinct ranks and duplicates were refused above, so the price and
        // label rules below matter only among unlisted labels, which share rank 900.
        if (rankA != rankB) {
            return rankA < rankB;
        }
        const std::optional<qint64> priceA = priced(a);
        const std::optional<qint64> priceB = priced(b);
        // Among rows of equal rank, priced ones come before unpriced ones, then the cheaper, then
        // the label in string order.
        if (priceA.has_value() != priceB.has_value()) {
            return priceA.has_value();
        }
        if (priceA && *priceA != *priceB) {
            return *priceA < *priceB;
        }
        return labels[a] < labels[b];
    });
    return order;
}

// Weighs the locked title and year against one candidate. The title can agree or disagree; the
// year can only object. A year that fits therefore leaves the answer at silent when no title
// agreed, and a year that does not fit overrules a title that did.
LockedVouch lockedFieldsVouch(const QString &name, const QString &setName, std::optional<int> setYear,
    const std::optional<QString> &lockedTitle, const std::optional<QString> &lockedYear,
    std::optional<int> earliestYear, double slack)
{
    const QString title = lockedTitle.value_or(QString()).trimmed();
    const QString year = lockedYear.value_or(QString()).trimmed();
    bool titleAgrees = false;
    if (!title.isEmpty()) {
        const QString printed = clue_verify::packPrintedName(name);
        // Folded equality is the only way to agree. A name that holds the title plus form words
        // passes without agreeing, and any other name disagrees at once, before the year is looked
        // at.
        if (clue_verify::foldName(printed) == clue_verify::foldName(title)) {
            titleAgrees = true;
        } else if (!wordsStandIn(wordsOf(title), wordsOf(printed))) {
            return LockedVouch::disagrees;
        }
    }
    bool ok = false;
    // Text that is no whole number leaves ok false, and the year is then ignored just like a
    // missing one.
    const int y = year.toInt(&ok);
    if (!year.isEmpty() && setYear && ok) {
        // A year before earliestYear is dropped as evidence and not held against the candidate:
        // with 1999 as the earliest, a read of 1989 leaves the title alone to decide.
        if (earliestYear && y < *earliestYear) {
            return titleAgrees ? LockedVouch::agrees : LockedVouch::silent;
        }
        if (!year_window::yearFits(y, *setYear, setName, slack)) {
            return LockedVouch::disagrees;
        }
    }
    return titleAgrees ? LockedVouch::agrees : LockedVouch::silent;
}

// One agreeing candidate settles the question and ends the loop. The answer is disagrees only if
// there are candidates and every one of them disagrees; a single silent one, or an empty list,
// gives silent.
LockedVouch lockedFieldsVouchAny(const QList<VouchCandidate> &candidates, const std::optional<QString> &lockedTitle,
    const std::optional<QString> &lockedYear, std::optional<int> earliestYear, double slack)
{
    bool anySilent = false;
    for (const VouchCandidate &candidate : candidates) {
        const LockedVouch vouch = lockedFieldsVouch(
            candidate.name, candidate.setName, candidate.setYear, lockedTitle, lockedYear, earliestYear, slack);
        if (vouch == LockedVouch::agrees) {
            return vouch;
        }
        anySilent = anySilent || vouch == LockedVouch::silent;
    }
    return candidates.isEmpty() || anySilent ? LockedVouch::silent : LockedVouch::disagrees;
}

}  // namespace locked_vouch
}  // namespace tandrel
