// Rows for the binder order tests: a card of any set, name, number, tells and game, with a price,
// a time, copies and an optional grade.
#pragma once

#include "app/binders/store/binders.h"
#include "tests/support/qstring_print.h"

#include <QString>

#include <memory>
#include <optional>

namespace tandrel::order_fixture {

struct RowSpec {
    QString name = QStringLiteral("Card");
    QString set = QStringLiteral("dmu");
    QString setName = QStringLiteral("Dominaria United");
    QString cn = QStringLiteral("1");
    QString game = QStringLiteral("mtg");
    std::optional<double> price;
    qint64 addedAt = 1000;
    qint64 qty = 1;
    QString tells;
    QString finish = QStringLiteral("nonfoil");
    std::optional<QString> gradeCo;
    std::optional<QString> grade;
    QString mark;
};

inline std::shared_ptr<BinderEntry> orderRow(const RowSpec &s)
{
    BinderEntryInit init;
    init.addedAt = s.addedAt;
    init.qty = s.qty;
    init.finish = s.finish;
    init.gradeCo = s.gradeCo;
    init.grade = s.grade;
    const QString id = s.set + QLatin1Char('-') + s.cn + QLatin1Char('-') + s.name;
    return std::make_shared<BinderEntry>(
        CardResult(s.name, s.set, s.setName, s.cn, id, s.tells, QStringLiteral("binder"), std::nullopt, std::nullopt,
            CardResult::defaultFinishes(), QStringLiteral("en"), s.mark),
        s.game, s.price, init);
}

// Lower-case ASCII letters and digits, every other run a single space: the shape of the program's
// search fold, enough for these tests.
inline QString orderTestFold(const QString &text)
{
    QString out;
    bool gap = false;
    for (const QChar c : text.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            if (gap && !out.isEmpty())
                out += QLatin1Char(' ');
            out += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

}  // namespace tandrel::order_fixture
