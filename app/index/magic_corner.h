// A modern Magic collector line, or an old card's number pair, as read from a frame's small print.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

struct Corner {
    QString set;  // upper case; empty when no set code was read
    QString cn;  // decimal without leading zeros, optional lower-case p or s
    bool token = false;  // rarity letter T or E
    bool helper = false;
    QString raw;  // the input text, trimmed
    std::optional<int> total;
    std::optional<int> year;
    QString artist;
    QString lang = QStringLiteral("en");
    QString rarity;
    int shapeScore = 99;  // below 5: a weak shape
    QString printedCn;  // digits as printed, O read as 0, leading zeros kept
    bool gluedPair = false;
    QStringList cnAlts;
    std::optional<int> yearMax;
    QStringList pairAlts;  // "number/total"
};

}  // namespace tandrel
