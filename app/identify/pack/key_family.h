// Key families: the rows one printed code stands for in the games that print one code on a card's base
// print and its variants. Whether they are one card's family, which row leads, and the member labels.
#pragma once

#include "app/readers/lines/key_family_labels.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

namespace tandrel {

struct KeyFamilyRow {
    QString label;
    QString name;
    std::optional<qint64> cents;
    QString trt;
};

enum class KeyFamilyRefusal { none, single, notOneCard, unnamedSibling, duplicateName };
// "KeyFamilyRefusal.notOneCard" and so on.
QString keyFamilyRefusalText(KeyFamilyRefusal refusal);

struct KeyFamilyVerdict {
    std::optional<QList<qsizetype>> order;  // lead first; none when refused
    KeyFamilyRefusal refusal = KeyFamilyRefusal::none;
};

namespace key_family {

KeyFamilyVerdict keyFamilyJudge(const QList<KeyFamilyRow> &rows, const std::optional<QString> &homeGroup);
bool keyFamilySameCard(const QStringList &names);

using BadgeOf = std::function<std::optional<QString>(qsizetype index)>;
// The leading row index and why ("star", "badge <badge>", or empty for the family's own lead).
std::pair<qsizetype, QString> keyFamilyLead(const QList<KeyFamilyRow> &rows, const QList<qsizetype> &order,
    const std::optional<QString> &readBadge, const BadgeOf &badgeOf, const std::optional<QString> &starWord,
    bool readStar);
// The label with the "trt" text worked in as a part before its last one.
QString keyFamilyTells(const QString &label, const QString &trt);

}  // namespace key_family
}  // namespace tandrel
