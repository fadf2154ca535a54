// Magic cards that print a number over the set total but no copyright year and no set code: the pair,
// and the printings of that number the card's name fits.
#pragma once

#include "app/index/magic_index.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel::no_year_read {

// 0 < number < total, total at least 100.
struct NoYearPair {
    int number = 0;
    int total = 0;
};

struct NoYearVerdict {
    QStringList keys;  // "set/number"
    QString reason;
    bool mustAsk = false;

    bool commit() const { return keys.size() == 1 && !mustAsk; }
    bool none() const { return keys.isEmpty(); }
};

// The first number pair of the text when it fits; a later pair is never tried.
std::optional<NoYearPair> noYearPairOf(const QString &text);

// nameCheck: whether the name read agrees exactly or fuzzily with a card name. titleMatch: whether the
// name read matches a card name at all (the title band's matcher of the Magic solvers, handed in
// because it lives above this area).
using NameTest = std::function<bool(const QString &read, const QString &cardName)>;
NoYearVerdict noYearByName(const NameTest &nameCheck, const QString &name, const NoYearPair &pair,
    const std::vector<NoYearRow> &rows, const NameTest &titleMatch);

}  // namespace tandrel::no_year_read
