// Rows for the binder grid tests: a card with a picture address, a finish it offers, a price, copies
// and an optional grade.
#pragma once

#include "app/binders/store/binders.h"
#include "tests/support/qstring_print.h"

#include <QString>

#include <memory>
#include <optional>

namespace tandrel::grid_fixture {

struct GridRowSpec {
    QString name = QStringLiteral("Card");
    QString set = QStringLiteral("dmu");
    QString setName = QStringLiteral("Dominaria United");
    QString cn = QStringLiteral("1");
    std::optional<QString> img;
    std::optional<double> price;
    qint64 qty = 1;
    QString finish = QStringLiteral("nonfoil");
    std::optional<QString> gradeCo;
    std::optional<QString> grade;
    qint64 addedAt = 1000;
};

inline std::shared_ptr<BinderEntry> gridRow(const GridRowSpec &s)
{
    BinderEntryInit init;
    init.addedAt = s.addedAt;
    init.qty = s.qty;
    init.finish = s.finish;
    init.gradeCo = s.gradeCo;
    init.grade = s.grade;
    const QString id = s.set + QLatin1Char('-') + s.cn + QLatin1Char('-') + s.name;
    return std::make_shared<BinderEntry>(
        CardResult(s.name, s.set, s.setName, s.cn, id, QString(), QStringLiteral("binder"), s.img, std::nullopt,
            {QStringLiteral("nonfoil"), QStringLiteral("foil")}, QStringLiteral("en"), QString()),
        QStringLiteral("mtg"), s.price, init);
}

}  // namespace tandrel::grid_fixture
