// Building the Gundam name index from the pack's rows.
#include "app/readers/gundam/gundam_name_index.h"

#include "app/model/json/packed_map_view.h"
#include "app/model/layouts/clue_verify_names.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A set or token code glued to a name.
const QRegularExpression &codeToken()
{
    // Blanks are required before the code, so a name that begins with one stays whole. The match
    // is case-sensitive.
    static const QRegularExpression re(u"\\s+(?:ST\\d{2}|GD\\d{2}|EB\\d{2}|EXR[P]?|EXB[P]?|T \\d{3}|RP? \\d{3})\\b"_s);
    return re;
}

// A printing or rarity word glued to a name.
const QRegularExpression &suffixWord()
{
    // These words match anywhere after leading blanks, not just at the end, and cutBefore drops
    // all that follows: "Foo World Bar" becomes "Foo".
    static const QRegularExpression re(
        u"\\s+(?:Promotional|Participation|Participant|Tournament|Championship|Launch|Store|Release|Edition|"
        "Cplus|Official|GAMA|WCS\\d*|World|Sleeves|Token|SP|Rplus|LRplus|LRplusplus|Uplus|Cplusplus|"
        "Premium Card Collection|Regional|Newtype Challenge|Judge Pack|Event Pack|Boost Kit|1st Anniversary)\\b"_s);
    return re;
}

QString cutBefore(const QString &text, const QRegularExpression &re)
{
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? text.left(m.capturedStart()) : text;
}

qsizetype textBytes(const QString &s)
{
    // A QString holds UTF-16, two bytes per unit; capacity counts reserved room as well as used.
    return qsizetype(sizeof(QString)) + s.capacity() * 2;
}

}  // namespace

// The first pass gathers names, codes and kinds row by row. Unique folds, pilot-only names and
// prefix names are worked out afterwards, since a later row can still change each of them.
GundamNameIndex GundamNameIndex::build(const JsonMap &cards)
{
    GundamNameIndex index;
    QSet<QString> otherKinds;  // names carried by a row that is no Pilot
    cards.forEach([&](const QString &code, const ordered_json &rows) {
        if (!rows.is_array() || rows.empty()) {
            return;
        }
        for (const ordered_json &row : rows) {
            // A malformed row is passed over and the other rows of its code still count.
            if (!row.is_array() || row.size() < 2 || !row[1].is_string()) {
                continue;
            }
            const QString cell = QString::fromStdString(row[1].get<std::string>());
            const QString name = cutBefore(cutBefore(cell, codeToken()), suffixWord()).trimmed();
            if (name.isEmpty()) {
                continue;
            }
            const QString fold = clue_verify::foldName(name);
            if (fold.isEmpty()) {
                continue;
            }
            auto it = index._codes.find(name);
            if (it == index._codes.end()) {
                // The three lists grow together, so one position means the same name in each.
                // Scoring relies on this when it pairs names().at(i) with foldAt(i) and
                // bigramsAt(i).
                index._names.append(name);
                index._folds.push_back(fold);
                index._bigrams.push_back(clue_verify::bigramsOf(fold));
                it = index._codes.insert(name, {});
            }
            // A code with several rows of the same name is listed once, so the limit of 8 in
            // GundamNameRead::filters counts distinct codes.
            if (!it->contains(code)) {
                it->append(code);
            }
            // A row with fewer than 8 cells has no kind and counts as not Pilot, which keeps its
            // name out of the pilot-only set.
            if (row.size() >= 8 && row[7].is_string() && row[7].get<std::string>() == "Pilot") {
                index._pilotFolds.insert(fold);
            } else {
                otherKinds.insert(name);
            }
        }
    });

    QSet<QString> shared;
    for (qsizetype i = 0; i < index._names.size(); ++i) {
        const QString &fold = index._folds[size_t(i)];
        if (index._foldNames.contains(fold)) {
            shared.insert(fold);
        } else {
            index._foldNames.insert(fold, index._names.at(i));
        }
        if (index._pilotFolds.contains(fold) && !otherKinds.contains(index._names.at(i))) {
            index._pilotOnlyNames.insert(index._names.at(i));
        }
    }
    // Shared folds are removed only after the loop. Removed at once, a third name with the same
    // fold would be entered again as if it were unique.
    for (const QString &fold : std::as_const(shared)) {
        index._foldNames.remove(fold);
    }

    static const QRegularExpression kSpaces(u"\\s+"_s);
    for (const QString &name : std::as_const(index._names)) {
        const QStringList words = name.split(kSpaces, Qt::SkipEmptyParts);
        // Stops one word short, so a name is not its own prefix. "A B C" tests "A" and "A B", and
        // each is recorded only if it is itself a card name.
        for (qsizetype k = 1; k < words.size(); ++k) {
            const QString head = words.first(k).join(u' ');
            if (index._codes.contains(head)) {
                index._prefixNames.insert(head);
            }
        }
    }
    return index;
}

qsizetype GundamNameIndex::bytes() const
{
    qsizetype n = qsizetype(sizeof(*this));
    for (qsizetype i = 0; i < _names.size(); ++i) {
        // The name (its text shared by the list and the key), its codes, its fold and its bigrams.
        n += textBytes(_names.at(i)) + qsizetype(sizeof(QString) + sizeof(QStringList)) + textBytes(_folds[size_t(i)]);
        n += qsizetype(_bigrams[size_t(i)]->capacity() * sizeof(quint32)) + 32;
        for (const QString &code : _codes.value(_names.at(i))) {
            n += textBytes(code);
        }
    }
    for (auto it = _foldNames.cbegin(); it != _foldNames.cend(); ++it) {
        n += 2 * qsizetype(sizeof(QString));  // both texts are shared with the names and folds
    }
    // Texts are counted in full here, though the pilot-only names share theirs with _names through
    // Qt's implicit sharing. The total is an estimate, not an exact size.
    for (const QSet<QString> *set : {&_pilotFolds, &_pilotOnlyNames, &_prefixNames}) {
        for (const QString &s : *set) {
            n += textBytes(s);
        }
    }
    return n;
}

}  // namespace tandrel
