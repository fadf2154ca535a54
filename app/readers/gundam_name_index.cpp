// Building the Gundam name index from the pack's rows.
#include "app/readers/gundam_name_index.h"

#include "app/model/packed_map_view.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A set or token code glued to a name.
const QRegularExpression &codeToken()
{
    static const QRegularExpression re(u"\\s+(?:ST\\d{2}|GD\\d{2}|EB\\d{2}|EXR[P]?|EXB[P]?|T \\d{3}|RP? \\d{3})\\b"_s);
    return re;
}

// A printing or rarity word glued to a name.
const QRegularExpression &suffixWord()
{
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

}  // namespace

GundamNameIndex GundamNameIndex::build(const JsonMap &cards)
{
    GundamNameIndex index;
    cards.forEach([&](const QString &code, const ordered_json &rows) {
        if (!rows.is_array() || rows.empty()) {
            return;
        }
        for (const ordered_json &row : rows) {
            if (!row.is_array() || row.size() < 2 || !row[1].is_string()) {
                continue;
            }
            const QString cell = QString::fromStdString(row[1].get<std::string>());
            const QString name = cutBefore(cutBefore(cell, codeToken()), suffixWord()).trimmed();
            if (name.isEmpty()) {
                continue;
            }
            auto it = index._codes.find(name);
            if (it == index._codes.end()) {
                index._names.append(name);
                it = index._codes.insert(name, {});
            }
            if (!it->contains(code)) {
                it->append(code);
            }
        }
    });
    return index;
}

}  // namespace tandrel
