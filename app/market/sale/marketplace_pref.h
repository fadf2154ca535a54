// The user's two price choices, each one word in its own file under the data folder's carddata: where
// they sell (marketplace.txt) and the grading company whose graded prices lead (grading_company.txt).
#pragma once

#include "app/market/prices/comps.h"
#include "app/market/prices/price_proto.h"
#include "app/platform/core/notifier.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel {

class MarketplacePref final {
public:
    MarketplacePref() = delete;

    // "tcg", "ebay", "scg"; none for any other text.
    static QString idOf(CompSource source);
    static std::optional<CompSource> fromId(const QString &id);

    // The choice in memory for this run; TCGplayer until one is loaded or saved.
    static CompSource current();
    // Reads <carddata>/marketplace.txt: its trimmed text names the choice, any other text is TCGplayer;
    // a missing or unreadable file leaves the choice as it is. A save made while the file is read wins.
    // True when the file changed the choice.
    static QCoro::Task<bool> load(QString carddata);
    // The same in the application data folder's carddata.
    static QCoro::Task<void> load();
    // Sets the choice at once, then writes it (atomically). A failure is logged and the choice is kept
    // for this run; false then.
    static QCoro::Task<bool> save(QString carddata, CompSource source);
    static QCoro::Task<bool> save(CompSource source);
    static void resetForTest();
};

class GradingCompanyPref final {
public:
    GradingCompanyPref() = delete;

    // "psa" … "ace"; none for any other text (capitals included).
    static std::optional<GradingCompany> fromName(const QString &name);
    // The choice; its listeners are told of every change. PSA until one is loaded or saved.
    static Notifier<GradingCompany> &notifier();
    // Sets the choice without storing it.
    static void value(GradingCompany company);
    // Saves of this run: a load that sees the count move while it reads keeps the saved choice.
    static qint64 saveCount();
    static QCoro::Task<void> load(QString carddata);
    static QCoro::Task<void> load();
    static QCoro::Task<bool> save(QString carddata, GradingCompany company);
    static QCoro::Task<bool> save(GradingCompany company);
    static void resetForTest();
};

}  // namespace tandrel
