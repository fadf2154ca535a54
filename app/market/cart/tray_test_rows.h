// Binder rows of one Magic printing for the Tray's tests, kill child and bench.
#pragma once

#include "app/binders/store/binders.h"

#include <QString>

#include <memory>
#include <optional>

namespace tandrel::test {

// The card is the name's own printing in "m10" #1 (its id the lower-case name).
inline std::shared_ptr<BinderEntry> trayRow(const QString &name, qint64 qty = 1,
    const QString &finish = QStringLiteral("nonfoil"), std::optional<double> price = std::nullopt)
{
    const QString id = name.toLower();
    BinderEntryInit init;
    init.qty = qty;
    init.finish = finish;
    return std::make_shared<BinderEntry>(
        CardResult(name, QStringLiteral("m10"), QStringLiteral("Magic 2010"), QStringLiteral("1"), id, QString(),
            QStringLiteral("mtg:") + id, std::nullopt, std::nullopt,
            {QStringLiteral("nonfoil"), QStringLiteral("foil")}),
        QStringLiteral("mtg"), price, init);
}

}  // namespace tandrel::test
