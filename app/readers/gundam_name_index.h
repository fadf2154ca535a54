// The Gundam pack's card names: each name printed on the pack's rows with the codes that carry it.
#pragma once

#include "app/identify/pack_clues.h"

#include <QString>
#include <QStringList>

namespace tandrel {

class JsonMap;

class GundamNameIndex final {
public:
    // Cell 1 of every row that is a list of at least 2 cells, cut before a glued set or token code
    // and before a glued printing word, trimmed; each code at most once per name, in pack order.
    static GundamNameIndex build(const JsonMap &cards);

    // Name -> the codes whose rows carry it, in first-seen order.
    const ClueMap<QStringList> &names() const { return _names; }
    // The number of names.
    qsizetype length() const { return _names.size(); }

private:
    ClueMap<QStringList> _names;
};

}  // namespace tandrel
