// Scan entries for the store-file tests: one printing in one finish, copy kind and quantity.
#pragma once

#include "app/model/card/model.h"

#include <QString>

#include <optional>

namespace tandrel::test {

// An aggregate whose name, set and cn come first, so a test gives those three and overrides only
// the fields its case turns on.
struct EntrySpec {
    QString name;
    QString set;
    QString cn;
    QString finish = QStringLiteral("nonfoil");
    int qty = 1;
    QString game = QStringLiteral("mtg");
    QString setName = QString();
    QString lang = QStringLiteral("en");
    QString id = QString();
    QString condition = QStringLiteral("nm");
    std::optional<QString> gradeCompany = std::nullopt;
    std::optional<QString> grade = std::nullopt;
};

inline ScanEntry entry(const EntrySpec &s)
{
    // Without an id one is composed: set "neo", cn "12" and name "Opt" give "neo-12-Opt". The set
    // is trimmed for the id only; the card keeps it as given.
    const QString id = s.id.isEmpty() ? s.set.trimmed() + QLatin1Char('-') + s.cn + QLatin1Char('-') + s.name : s.id;
    // The three finishes are the same whatever the spec says; the copy's own finish goes on the
    // entry below.
    CardResult card(s.name, s.set, s.setName, s.cn, id, QString(), s.game + QStringLiteral(":") + id, std::nullopt,
        std::nullopt, {QStringLiteral("nonfoil"), QStringLiteral("foil"), QStringLiteral("etched")}, s.lang);
    ScanEntry e(std::move(card), ScanEntry::Named {{}, s.game, s.qty});
    e.finish = s.finish;
    e.condition = s.condition;
    e.gradeCompany = s.gradeCompany;
    e.grade = s.grade;
    return e;
}

}  // namespace tandrel::test
