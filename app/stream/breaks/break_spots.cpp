// Spot definitions, spot generation and the character-name rules.
#include "app/stream/breaks/break_spots.h"

#include "app/model/profiles/game_profiles.h"
#include "app/stream/server/stream_text.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::break_spots {

namespace {

using stream_break::characterKey;
using stream_text::trimmed;

// The patterns read text whose Unicode spaces were made U+0020 first, so their ASCII classes see them.
const QRegularExpression &re(int which)
{
    // Built once, on the first call, and shared afterwards. The order has to match the Pattern
    // enum below, because its values index this array directly, so a new pattern needs its enum
    // name at the same position.
    static const QRegularExpression patterns[] = {
        QRegularExpression(uR"(\s*\[[^\]]*\]\s*$)"_s),
        QRegularExpression(uR"(\s*\([^)]*\)\s*$)"_s),
        QRegularExpression(uR"(\s+-\s*(?:[A-Za-z0-9]*\d[\w/-]*)?$)"_s),
        QRegularExpression(
            uR"(\s+(?:Super Alternate Art|Alternate Art|Alt Art|Parallel|[A-Z]{0,2}plus(?:plus)?|SP|SPR|SLR|SCR|Link Rare|Premium Edition|Revision|Release Event|Event Pack \d+|Box Topper|Token|T \d+ Token)$)"_s),
        QRegularExpression(uR"(\s+[A-Z]{1,4}\d{0,3}[ -]\d{2,3}[A-Za-z]?$)"_s),
        QRegularExpression(uR"(\s+[A-Z]{0,2}plus(?:plus)?(?=\s))"_s),
        QRegularExpression(uR"(\s+(?:[\w-]+ Mode|Repair(?: I{1,3})?)$)"_s),
        QRegularExpression(
            uR"(^(?:SS[1-4BG]?|SSB|SSG|SSGSS|SS Rose|Rose|Super Saiyan(?: God| Blue| [1-4])?|Kaio Ken|Full Power|Golden|Hyper Evolution|Ultra Instinct|Ultra Instinct Sign|Dark)\s+)"_s),
        QRegularExpression(
            uR"(\s+(?:Childhood|Youth|Adolescence|Teen|Kid|Young|Mini|BR|GT|Xeno|DAIMA|Great Ape)$|(?<=^Majin Buu)\s+(?:Good|Evil|Pure|Super)$)"_s),
        QRegularExpression(uR"(\s+(?:Childhood|Youth|Adolescence|Teen)(?=\s))"_s),
        QRegularExpression(uR"(^.+?'s\s+(?=\S))"_s),
        QRegularExpression(
            u"(?:\\s*-?\\s*(?:ex|EX|GX|V|VMAX|VSTAR|V-UNION|BREAK|LV\\.X|Lv\\.X|LEGEND|Prime|Star|[\u2605\u2606\u03b4\u25c7]|\u03b4 Delta Species|C|G|GL|FB|4|E4))+$"_s),
        QRegularExpression(uR"(\s+\S+\s+Form$)"_s),
    };
    return patterns[which];
}

// Each value is the index of its expression in re(). Reordering or inserting here without the same
// change there makes the rules run the wrong expression without any error.
enum Pattern {
    bracket,
    paren,
    code,
    variantTail,
    numberTail,
    plusWord,
    gundamMode,
    dbFormHead,
    dbAgeTail,
    dbAgeWord,
    pkmOwner,
    pkmSuffix,
    pkmForm
};

// Takes out only the leftmost match. Most rules are anchored to the start or the end of the text,
// so one call peels one layer; callers loop when several layers can stand on top of each other.
QString removeFirst(const QString &text, Pattern pattern)
{
    const QRegularExpressionMatch m = re(pattern).match(text);
    if (!m.hasMatch())
        return text;
    QString out = text;
    return out.remove(m.capturedStart(), m.capturedLength());
}

// Used with the patterns that match a word in mid-name. They look ahead to the following blank
// without consuming it, so the neighbouring words stay apart and two such words in a row are both
// found.
QString removeAll(const QString &text, Pattern pattern)
{
    QString out = text;
    return out.remove(re(pattern));
}

bool isDragonBall(const QString &game)
{
    return game == u"fusionworld"_s || game == u"dbzmasters"_s;
}
bool isPokemon(const QString &game)
{
    return game == u"pokemon"_s || game == u"pokemonjp"_s;
}

// Compares exact spellings, not character keys, so two spellings that share a key both stay. Empty
// names are dropped and the first position is kept.
void addDistinct(QStringList &names, const QString &name)
{
    if (!name.isEmpty() && !names.contains(name))
        names.append(name);
}

QString dbForm(QString text)
{
    // Repeats until a pass changes nothing, because removing one form can uncover another: "Full
    // Power SS Broly" becomes "SS Broly", then "Broly", and the third pass returns it. The
    // patterns need a blank beside the form word, so a name that is only "Golden" survives.
    for (;;) {
        QString next = removeFirst(text, dbFormHead);
        next = removeFirst(next, dbAgeTail);
        next = trimmed(removeAll(next, dbAgeWord));
        if (next == text)
            return text;
        text = next;
    }
}

QString pokemonPart(QString part)
{
    static const QString heads[] = {u"Radiant "_s, u"Shining "_s, u"Dark "_s, u"Light "_s, u"Mega "_s, u"M "_s,
        u"Primal "_s, u"Alolan "_s, u"Galarian "_s, u"Hisuian "_s, u"Paldean "_s};
    // The owner goes first, since the heads below are only recognised at the very start of the
    // text.
    part = removeFirst(trimmed(part), pkmOwner);
    // One pass tests the heads in array order, so a head uncovered late may have been tested
    // already. With "Mega " in front of "Dark ", the first pass removes "Mega " after "Dark " was
    // tried, and the second pass removes "Dark ".
    for (bool removed = true; removed;) {
        removed = false;
        for (const QString &head : heads) {
            if (part.startsWith(head) && part.size() > head.size()) {
                part = part.mid(head.size());
                removed = true;
            }
        }
    }
    // The suffix has to go before the form, whose pattern wants "Form" at the very end: "Castform
    // Sunny Form ex" loses " ex" here and " Sunny Form" in the next step.
    part = removeFirst(part, pkmSuffix);
    return trimmed(removeFirst(part, pkmForm));
}

// The character names of a card name, without folding.
QStringList rawCharactersOf(const QString &game, const QString &cardName)
{
    // This game skips all the tail and split rules: brackets, commas and "&" stay part of the one
    // name.
    if (game == u"mtg"_s)
        return {trimmed(cardName)};
    QString name = trimmed(game_profiles::parserText(cardName));
    // The tails can follow each other in different orders, so the three removals repeat until the
    // name settles. "Luffy (Alt) - 025" loses " - 025" in the first pass, which puts "(Alt)" at
    // the end for the second.
    for (QString before; before != name;) {
        before = name;
        name = trimmed(removeFirst(removeFirst(removeFirst(name, bracket), paren), code));
    }
    // Same scheme for variant words and card numbers: in "Luffy Alt Art OP01-025" the number goes
    // in the first pass and " Alt Art" in the second. An empty name skips both loops, as a null
    // QString equals an empty one.
    for (QString before; before != name;) {
        before = name;
        name = trimmed(removeFirst(removeFirst(name, variantTail), numberTail));
    }
    // A plus word at the end was already removed as a variant tail; this takes those in the
    // middle, then the mode at the end.
    if (game == u"gundam"_s)
        name = trimmed(removeFirst(removeAll(name, plusWord), gundamMode));
    if (game == u"lorcana"_s) {
        // Searching from index 1 means the part kept is never empty. "Elsa - Snow Queen" gives
        // "Elsa".
        const qsizetype at = name.indexOf(u" - "_s, 1);
        if (at > 0)
            name = trimmed(name.left(at));
    }
    if (game == u"riftbound"_s || game == u"fab"_s || game == u"yugioh"_s) {
        // The same cut at the first comma followed by a blank, so "Jinx, Loose Cannon" gives
        // "Jinx".
        const qsizetype at = name.indexOf(u", "_s, 1);
        if (at > 0)
            name = trimmed(name.left(at));
    }
    static const QRegularExpression ampersand(u" & "_s);
    static const QRegularExpression ampersandOrAnd(u" & | and "_s);
    // In the other games " and " is left alone as part of the name. Both separators need their
    // blanks, so "A&B" is not split.
    const bool byAnd = isDragonBall(game) || game == u"gundam"_s;
    QStringList parts;
    for (const QString &piece : name.split(byAnd ? ampersandOrAnd : ampersand)) {
        const QString part = trimmed(piece);
        if (!part.isEmpty())
            parts.append(part);
    }
    QStringList names;
    if (isDragonBall(game)) {
        for (const QString &part : parts)
            addDistinct(names, dbForm(part));
        return names;
    }
    if (isPokemon(game)) {
        for (const QString &part : parts)
            addDistinct(names, pokemonPart(part));
        // The suffix rule can eat a whole name, such as a bare "V". If that leaves no names, the
        // unsplit name is returned instead of an empty list.
        return names.isEmpty() ? QStringList {name} : names;
    }
    // Reached with an empty name, which yields a list holding one empty string. The Dragon Ball
    // branch above returns an empty list in that case, so callers must cope with both.
    if (parts.isEmpty())
        return {name};
    for (const QString &part : parts)
        addDistinct(names, part);
    return names;
}

QStringList wordsOf(const QString &text)
{
    return stream_text::oneBlank(text).split(u' ', Qt::SkipEmptyParts);
}

// The pieces keep the order in which they were found, without repeats. The flag is true only when
// the known names used up every word, so pieces can be present while it is false.
struct Run {
    QStringList pieces;
    bool covered = false;
};

// Pieces of known names from the first word on, the longest first; stops at a word no run covers.
Run knownRun(const QString &text, const QSet<QString> &known)
{
    const QStringList words = wordsOf(text);
    Run run;
    qsizetype i = 0;
    while (i < words.size()) {
        // Greedy, with no stepping back: once the longest known run at a position is taken, the
        // search goes on behind it. With "Son Goku" and "Son Gohan" known, "Son Goku Son Gohan"
        // tries four words, three, then two, and starts again at the third word.
        qsizetype end = words.size();
        for (; end > i; --end) {
            const QString piece = words.mid(i, end - i).join(u' ');
            if (known.contains(characterKey(piece))) {
                addDistinct(run.pieces, piece);
                break;
            }
        }
        if (end == i)
            break;
        i = end;
    }
    run.covered = i == words.size();
    return run;
}

QString foldTail(const QString &name, const QSet<QString> &known)
{
    const QStringList words = wordsOf(name);
    // Starts one word short of the full name, so a shorter known tail wins even when the full name
    // is known too. With "Luffy" known, "Monkey D. Luffy" tries "D. Luffy", then returns "Luffy".
    // A one-word name skips the loop.
    for (qsizetype n = words.size() - 1; n >= 1; --n) {
        const QString tail = words.mid(words.size() - n).join(u' ');
        if (known.contains(characterKey(tail)))
            return tail;
    }
    return name;
}

QString foldCharacter(const QString &name, const QSet<QString> &known)
{
    const QStringList words = wordsOf(name);
    const qsizetype count = words.size();
    for (qsizetype n = count - 1; n >= 1; --n) {
        // Among runs of equal length the one at the end is preferred, then the one at the start,
        // then the middle ones from left to right. For four words and a run of two, the starts are
        // 2, 0, 1.
        QList<qsizetype> starts {count - n};
        if (count - n != 0)
            starts.append(0);
        for (qsizetype s = 1; s < count - n; ++s)
            starts.append(s);
        for (const qsizetype s : starts) {
            const QString runText = words.mid(s, n).join(u' ');
            if (known.contains(characterKey(runText)))
                return runText;
        }
    }
    return name;
}

bool countsAsCharacterCard(const QString &game, const BreakSourceCard &card, const QList<BreakTable> &tables)
{
    // Every table has to accept the card; one refusal is enough to reject it. A game without
    // tables accepts all cards here.
    for (const BreakTable &table : tables) {
        if (!table.isCharacter(card.id.value_or(QString()), card.key, card.name))
            return false;
    }
    if (game == u"riftbound"_s) {
        const QString type = card.type.value_or(QString());
        return type == u"Champion Unit"_s || type == u"Legend"_s;
    }
    return true;
}

// The -1 marks "no card seen yet" and lies below the 0 used for a missing price, so even an
// unpriced first card registers. The solo fields come only from cards that name this character
// alone.
struct Char {
    QString name;
    double best = -1;
    std::optional<QString> image;
    double soloBest = -1;
    std::optional<QString> soloImage;
};

QList<Char> gatherCharacters(
    const QString &game, const QList<BreakSourceCard> &cards, const BreakTables &tables, const QSet<QString> &known)
{
    const QList<BreakTable> gameTables = tables.of(game);
    QList<Char> chars;
    // Maps a character key to an index in the list. Indices stay valid when the list grows, which
    // pointers or references would not. The first spelling met becomes the displayed name.
    QHash<QString, qsizetype> at;
    for (const BreakSourceCard &card : cards) {
        if (!countsAsCharacterCard(game, card, gameTables))
            continue;
        const QStringList names = charactersOf(game, card.name, &known);
        const double price = card.usd.value_or(0.0);
        for (const QString &name : names) {
            const QString key = characterKey(name);
            auto found = at.constFind(key);
            if (found == at.constEnd()) {
                found = at.insert(key, chars.size());
                chars.append(Char {name, -1, std::nullopt, -1, std::nullopt});
            }
            Char &c = chars[*found];
            if (price > c.best) {
                c.best = price;
                // A dearer card without a picture raises the price but leaves the earlier picture:
                // after a 5 with a picture and a 9 without one, the best is 9 and the picture is
                // still that of the 5.
                if (card.image)
                    c.image = card.image;
            } else if (!c.image) {
                c.image = card.image;
            }
            if (names.size() == 1 && card.image) {
                if (price > c.soloBest) {
                    c.soloBest = price;
                    c.soloImage = card.image;
                } else if (!c.soloImage) {
                    c.soloImage = card.image;
                }
            }
        }
    }
    // Dearest first, with equal prices ordered by name, so the result does not hinge on the order
    // of the cards.
    std::stable_sort(chars.begin(), chars.end(),
        [](const Char &a, const Char &b) { return a.best != b.best ? a.best > b.best : a.name < b.name; });
    return chars;
}

}  // namespace

QList<QStringList> parseCsvRows(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoting = false;
    const auto endRow = [&] {
        row.append(cell);
        cell.clear();
        // Blankness can only be judged once the last cell is in, hence the append first. A row of
        // bare commas counts as blank.
        const bool blank = std::all_of(row.cbegin(), row.cend(), [](const QString &c) { return trimmed(c).isEmpty(); });
        if (!blank)
            rows.append(row);
        row.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoting) {
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoting = false;
                }
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoting = true;
        } else if (c == u',') {
            row.append(cell);
            cell.clear();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            endRow();
        } else {
            cell += c;
        }
    }
    // Ends a last row that has no line break after it. An unclosed quote also ends up here, with
    // all the remaining text, line breaks included, in one cell.
    if (!cell.isEmpty() || !row.isEmpty())
        endRow();
    return rows;
}

QString withoutFirstBom(const QString &text)
{
    QString out = text;
    const qsizetype bom = out.indexOf(QChar(0xFEFF));
    if (bom >= 0)
        out.remove(bom, 1);
    return out;
}

QStringList headerCells(const QStringList &row)
{
    QStringList header;
    for (const QString &cell : row)
        header.append(trimmed(cell).toLower());
    return header;
}

qsizetype firstColumn(const QStringList &header, const std::function<bool(const QString &)> &test)
{
    const auto it = std::find_if(header.cbegin(), header.cend(), test);
    return it == header.cend() ? -1 : it - header.cbegin();
}

QString cellAt(const QStringList &row, qsizetype column)
{
    return column >= 0 && column < row.size() ? row[column] : QString();
}

QStringList splitBars(const QString &cell)
{
    QStringList out;
    for (const QString &piece : cell.split(u'|')) {
        const QString item = trimmed(piece);
        if (!item.isEmpty())
            out.append(item);
    }
    return out;
}

QList<SpotDef> parseSpotsText(const QString &input)
{
    // The mark is removed before both readings below, since the label header is compared exactly
    // and the plain list is cut from this same text.
    const QString text = withoutFirstBom(input);
    const QList<QStringList> rows = parseCsvRows(text);
    if (rows.isEmpty())
        return {};
    const QStringList header = headerCells(rows.front());
    const auto column
        = [&header](const std::function<bool(const QString &)> &test) { return firstColumn(header, test); };
    const qsizetype labelColumn
        = column([](const QString &h) { return h == u"spot"_s || h == u"spot name"_s || h == u"name"_s; });
    QList<SpotDef> out;
    // Without a label column the raw text is read line by line instead of using the parsed rows,
    // so commas and quotes inside names survive. The first line is then a spot as well, not a
    // header.
    if (labelColumn < 0) {
        for (const QString &line : text.split(u'\n')) {
            const QString label = trimmed(line.endsWith(u'\r') ? line.chopped(1) : line);
            if (!label.isEmpty())
                out.append(SpotDef {label, {}, {}, {}, {}});
        }
        return out;
    }
    // The returned test holds an initializer_list, which does not own its words. They live only
    // until the end of the full expression, so use the test within the same statement, as below,
    // and never store it.
    const auto startsWithAny = [](std::initializer_list<QString> words) {
        return [words](const QString &h) {
            return std::any_of(words.begin(), words.end(), [&h](const QString &w) { return h.startsWith(w); });
        };
    };
    // These columns match by prefix, so "Characters" works as well as "Character", and the
    // leftmost match wins. The label column needs an exact name.
    const qsizetype buyerColumn = column(startsWithAny({u"buyer"_s}));
    const qsizetype charsColumn = column(startsWithAny({u"character"_s}));
    const qsizetype kindsColumn = column(startsWithAny({u"type"_s, u"color"_s, u"colour"_s, u"ink"_s, u"kind"_s}));
    const qsizetype picturesColumn = column(startsWithAny({u"picture"_s, u"image"_s}));
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        const QString label = trimmed(cellAt(row, labelColumn));
        if (label.isEmpty())
            continue;
        SpotDef def {label, trimmed(cellAt(row, buyerColumn)), splitBars(cellAt(row, charsColumn)),
            splitBars(cellAt(row, kindsColumn)), {}};
        for (const QString &picture : splitBars(cellAt(row, picturesColumn))) {
            if (stream_break::isPictureUrl(picture))
                def.images.append(picture);
        }
        out.append(def);
    }
    return out;
}

QStringList charactersOf(const QString &game, const QString &name, const QSet<QString> *known)
{
    const QStringList names = rawCharactersOf(game, name);
    // With no known names there is nothing to fold to. characterNamesOf builds that set from the
    // raw names, so it does not depend on folding itself.
    if (!known || known->isEmpty())
        return names;
    QStringList out;
    if (isDragonBall(game)) {
        for (const QString &n : names) {
            const Run run = knownRun(n, *known);
            // One printed name can yield several characters here. If its first word starts no
            // known run, the whole name stays; otherwise the words after the last run are dropped.
            if (run.pieces.isEmpty()) {
                addDistinct(out, n);
            } else {
                for (const QString &piece : run.pieces)
                    addDistinct(out, piece);
            }
        }
        return out;
    }
    if (game == u"onepiece"_s) {
        for (const QString &n : names)
            addDistinct(out, foldTail(n, *known));
        return out;
    }
    if (isPokemon(game)) {
        // Distinct by character key here, not by spelling as in addDistinct, so the first spelling
        // of a character stands for all others with the same key.
        QSet<QString> keys;
        for (const QString &n : names) {
            const QString folded = foldCharacter(n, *known);
            if (!keys.contains(characterKey(folded))) {
                keys.insert(characterKey(folded));
                out.append(folded);
            }
        }
        return out;
    }
    return names;
}

QSet<QString> characterNamesOf(const QString &game, const QList<BreakSourceCard> &cards, const BreakTables &tables)
{
    const QList<BreakTable> gameTables = tables.of(game);
    QSet<QString> known;
    for (const BreakSourceCard &card : cards) {
        if (!countsAsCharacterCard(game, card, gameTables))
            continue;
        for (const QString &name : rawCharactersOf(game, card.name))
            known.insert(characterKey(name));
    }
    known.remove(QString());
    // Drops names that are just other known names in a row: "son goku son gohan" goes when both
    // halves are known. Each name is tested against the full set, not the shrinking copy, so the
    // set's unspecified iteration order cannot change the result.
    if (isDragonBall(game)) {
        QSet<QString> kept = known;
        for (const QString &name : std::as_const(known)) {
            QSet<QString> others = known;
            others.remove(name);
            if (knownRun(name, others).covered)
                kept.remove(name);
        }
        return kept;
    }
    return known;
}

QStringList kindsOfCard(const BreakTables &tables, const QString &game, const std::optional<QString> &id,
    const QString &key, const QString &name)
{
    QStringList kinds;
    for (const BreakTable &table : tables.of(game)) {
        // The key comes before the id here, while isCharacter takes the id first. Both are
        // strings, so swapped arguments would still compile.
        const std::optional<int> index = table.indexOf(key, id.value_or(QString()), name);
        if (index)
            kinds.append(table.kinds().at(*index));
    }
    return kinds;
}

QList<CharacterInfo> characterPool(
    const QList<BreakSourceCard> &cards, const QString &game, const QSet<QString> &known, const BreakTables &tables)
{
    QList<CharacterInfo> pool;
    for (const Char &c : gatherCharacters(game, cards, tables, known)) {
        // A picture from a card showing the character alone is preferred, even if a shared card is
        // dearer.
        pool.append(CharacterInfo {
            c.name, c.soloImage ? c.soloImage : c.image, c.best > 0 ? std::optional<double>(c.best) : std::nullopt});
    }
    return pool;
}

QList<SpotDef> generateSpots(const QList<BreakSourceCard> &cards, const QString &game, const QSet<QString> &known,
    BreakSplit split, int count, int tableIndex, const BreakTables &tables)
{
    QList<SpotDef> out;
    if (split == BreakSplit::kind) {
        const QList<BreakTable> gameTables = tables.of(game);
        if (tableIndex < 0 || tableIndex >= gameTables.size())
            return out;
        const BreakTable &table = gameTables[tableIndex];
        QSet<int> given;
        for (const BreakSourceCard &card : cards) {
            if (const auto index = table.indexOf(card.key, card.id.value_or(QString()), card.name))
                given.insert(*index);
        }
        // Walking the table's own list puts the spots in table order and leaves out kinds that no
        // card of the set has. The count plays no part in this split.
        for (qsizetype i = 0; i < table.kinds().size(); ++i) {
            if (given.contains(int(i)))
                out.append(SpotDef {table.kinds()[i], {}, {}, {table.kinds()[i]}, {}});
        }
        return out;
    }
    const QList<Char> chars = gatherCharacters(game, cards, tables, known);
    if (chars.isEmpty())
        return out;
    const qsizetype wanted = count > 0 ? count : chars.size();
    // The number of spots is held between 1 and both the limit and the number of characters, so no
    // spot is empty and the division below cannot be by zero.
    const qsizetype spots = std::min<qsizetype>(std::clamp<qsizetype>(wanted, 1, StreamBreak::kMaxSpots), chars.size());
    // Holds pointers into the character list, which must therefore stay unchanged until the spots
    // are built.
    QList<QList<const Char *>> dealt(spots);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const qsizetype round = i / spots;
        const qsizetype pos = i % spots;
        // Odd rounds run backwards to even out the values. With 7 characters and 3 spots, numbers
        // 0, 1, 2 go to spots 0, 1, 2, then 3, 4, 5 to spots 2, 1, 0, and 6 to spot 0, which holds
        // 0, 5 and 6.
        dealt[round % 2 == 0 ? pos : spots - 1 - pos].append(&chars[i]);
    }
    for (const QList<const Char *> &spot : std::as_const(dealt)) {
        SpotDef def;
        QStringList names;
        QStringList without;
        for (const Char *c : spot) {
            names.append(c->name);
            const std::optional<QString> picture = c->soloImage ? c->soloImage : c->image;
            // Characters with a picture come first, so the picture at each index belongs to the
            // character at the same index. The label still uses the dealt order, dearest first.
            if (picture) {
                def.chars.append(c->name);
                def.images.append(*picture);
            } else {
                without.append(c->name);
            }
        }
        def.label = spotLabelFor(names);
        def.chars += without;
        out.append(def);
    }
    return out;
}

QString spotLabelFor(const QStringList &names)
{
    constexpr qsizetype kMax = 40;
    if (names.isEmpty())
        return u"Spot"_s;
    const QString joined = names.join(u" / "_s);
    if (joined.size() <= kMax)
        return joined;
    if (names.size() == 1) {
        QString cutName = stream_text::cut(names.front(), kMax);
        while (!cutName.isEmpty() && cutName.back().isSpace())
            cutName.chop(1);
        return cutName;
    }
    // The count of the remaining names is reserved before cutting: for three names " +2" takes 3
    // of the 40 characters and leaves 37 for the first name.
    const QString more = u" +"_s + QString::number(names.size() - 1);
    return stream_text::cut(names.front(), kMax - more.size()) + more;
}

QList<SpotDef> normalizeSpotCharacters(
    const QString &game, const QList<SpotDef> &definitions, const QSet<QString> &known)
{
    QList<SpotDef> out;
    for (const SpotDef &def : definitions) {
        if (def.chars.isEmpty()) {
            out.append(def);
            continue;
        }
        struct Pair {
            QString name;
            std::optional<QString> picture;
        };
        QList<Pair> pairs;
        QSet<QString> keys;
        for (qsizetype i = 0; i < def.chars.size(); ++i) {
            const QStringList folded = charactersOf(game, def.chars[i], &known);
            for (qsizetype f = 0; f < folded.size(); ++f) {
                const QString key = characterKey(folded[f]);
                if (keys.contains(key))
                    continue;
                keys.insert(key);
                std::optional<QString> picture;
                // Pictures are matched by the index of the original entry. If an entry folds into
                // several names, only the first gets its picture. A repeated character keeps its
                // first entry, and the later picture goes with the dropped one.
                if (f == 0 && i < def.images.size())
                    picture = def.images[i];
                pairs.append(Pair {folded[f], picture});
            }
        }
        SpotDef next {def.label, def.buyer, {}, def.kinds, {}};
        QStringList without;
        // Rebuilds the lists so that they line up again. If the first entry splits into X and Y
        // and the second is Z, each with a picture, the characters become X, Z, Y and the two
        // pictures belong to X and Z.
        for (const Pair &pair : pairs) {
            if (pair.picture) {
                next.chars.append(pair.name);
                next.images.append(*pair.picture);
            } else {
                without.append(pair.name);
            }
        }
        next.chars += without;
        out.append(next);
    }
    return out;
}

QList<SpotDef> fillPictures(const QString &game, const QList<SpotDef> &definitions, const QList<BreakSourceCard> &cards,
    const QSet<QString> &known)
{
    const bool wanted = std::any_of(definitions.cbegin(), definitions.cend(),
        [](const SpotDef &d) { return !d.chars.isEmpty() && d.images.isEmpty(); });
    // Skips folding every card name when no definition needs a picture or there is no card to take
    // one from.
    if (cards.isEmpty() || !wanted)
        return definitions;
    struct Best {
        double price = 0;
        QString picture;
    };
    QHash<QString, Best> best;
    for (const BreakSourceCard &card : cards) {
        if (!card.image)
            continue;
        const double price = card.usd.value_or(0.0);
        for (const QString &name : charactersOf(game, card.name, &known)) {
            const QString key = characterKey(name);
            const auto it = best.constFind(key);
            // At equal prices the first card stays, and an unpriced card counts as 0 but can still
            // supply a picture. Shared cards compete on equal terms here, unlike in
            // gatherCharacters.
            if (it == best.constEnd() || price > it->price)
                best.insert(key, Best {price, *card.image});
        }
    }
    QList<SpotDef> out;
    for (const SpotDef &def : definitions) {
        // One picture is enough to leave a definition untouched, even when it has more characters
        // than pictures.
        if (def.chars.isEmpty() || !def.images.isEmpty()) {
            out.append(def);
            continue;
        }
        SpotDef next {def.label, def.buyer, {}, def.kinds, {}};
        QStringList without;
        for (const QString &c : def.chars) {
            // The name is looked up as it stands, without folding, while the map holds folded
            // names. Definitions should have been through normalizeSpotCharacters with the same
            // known set, or a longer spelling may find no picture.
            const auto it = best.constFind(characterKey(c));
            if (it != best.constEnd()) {
                next.chars.append(c);
                next.images.append(it->picture);
            } else {
                without.append(c);
            }
        }
        next.chars += without;
        out.append(next);
    }
    return out;
}

}  // namespace tandrel::break_spots
