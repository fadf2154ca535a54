// Finish families of pack printings.
#include "app/readers/finish_family.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::finish_family {

namespace {

struct Vocabulary {
    QStringList words;  // empty for "pokemon": every part after the first is a finish word
    QStringList base;
};

const Vocabulary *vocabularyOf(const QString &pack)
{
    static const Vocabulary fab{{u"Rainbow Foil"_s, u"Cold Foil"_s, u"Gold Foil"_s}, {}};
    static const Vocabulary riftbound{{u"Foil"_s, u"Normal"_s}, {u"Normal"_s}};
    static const Vocabulary dbzmasters{{u"Normal"_s, u"Foil"_s}, {u"Normal"_s}};
    static const Vocabulary gundam{{u"Holofoil"_s, u"Normal"_s}, {u"Normal"_s}};
    static const Vocabulary pokemonjp{{u"Normal"_s, u"Holofoil"_s, u"1st Edition"_s, u"Unlimited"_s,
                                       u"1st Edition Holofoil"_s, u"Unlimited Holofoil"_s},
                                      {u"Normal"_s, u"Unlimited"_s, u"Unlimited Holofoil"_s}};
    static const Vocabulary pokemon{{}, {}};
    if (pack == u"fab"_s) return &fab;
    if (pack == u"riftbound"_s) return &riftbound;
    if (pack == u"dbzmasters"_s) return &dbzmasters;
    if (pack == u"gundam"_s) return &gundam;
    if (pack == u"pokemonjp"_s) return &pokemonjp;
    if (pack == u"pokemon"_s) return &pokemon;
    return nullptr;
}

}  // namespace

QString rowGameOf(const QString &matched)
{
    const qsizetype colon = matched.indexOf(u':');
    return colon > 0 ? matched.left(colon) : u"mtg"_s;
}

bool isFoilLabel(const QString &pack, const QString &label)
{
    const Vocabulary *vocabulary = vocabularyOf(pack);
    if (vocabulary == nullptr) {
        return false;
    }
    QStringList parts = label.split(u" · "_s);
    QStringList finishWords;
    if (pack == u"pokemon"_s) {
        parts.removeFirst();
        finishWords = parts;
    } else {
        for (const QString &part : parts) {
            if (vocabulary->words.contains(part)) {
                finishWords.append(part);
            }
        }
    }
    for (const QString &word : finishWords) {
        if (!vocabulary->base.contains(word)) {
            return true;
        }
    }
    return false;
}

}  // namespace tandrel::finish_family

namespace tandrel {

void FinishFamilyCache::adopt(const std::vector<CardResult> &rows)
{
    for (const CardResult &row : rows) {
        if (!_rows.contains(row.id()))
            _order.push_back(row.id());
        _rows.insert(row.id(), rows);
    }
    if (_order.size() > 64) {
        const std::vector<QString> dropped(_order.begin(), _order.end() - 32);
        for (const QString &id : dropped)
            _rows.remove(id);
        _order.erase(_order.begin(), _order.end() - 32);
    }
}

std::optional<std::vector<CardResult>> FinishFamilyCache::operator[](const QString &id) const
{
    const auto it = _rows.constFind(id);
    if (it == _rows.constEnd())
        return std::nullopt;
    return *it;
}

}  // namespace tandrel
