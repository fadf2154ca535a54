// The scan core's view of the Magic card index and the small records its lookups pass around.
#pragma once

#include "app/index/magic_corner.h"
#include "app/index/magic_legacy_records.h"
#include "app/model/card/card_result.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class JsonMap;
class MagicEngine;
struct ScanContext;

namespace magic_name_indexes {
struct MagicIndexTables;
}
namespace magic_solver_policy {
struct TitleFamilySelection;
}

// One row of the numbers table: a printing under a plain collector number.
struct NoYearRow {
    QString key;
    QString name;
    int setMax = 0;
};

// A question opened by the near-miss or veto title rules: its id, the keys it offers, its trace tag.
struct TitleDoorAsk {
    QString id;
    QStringList rows;
    QString trace;
};

// The scan core's view of the Magic card index: adopts rows and set table, builds the name tables
// and answers the per-row questions of the lookups. Lives in the scan core's thread.
class MagicIndex final {
public:
    using ordered_json = nlohmann::ordered_json;
    using LangRowsHook = std::function<std::shared_ptr<const JsonMap>(const QString &lang)>;
    using LangCodesHook = std::function<QStringList()>;
    using PriceHook = std::function<std::optional<ordered_json>(const QString &id)>;

    explicit MagicIndex(MagicEngine &engine);

    LangRowsHook languageRows = [](const QString &) { return std::shared_ptr<const JsonMap>(); };
    LangCodesHook languageCodes = [] { return QStringList(); };
    PriceHook price = [](const QString &) { return std::optional<ordered_json>(); };

    // Adoption.
    void adoptRows(
        std::shared_ptr<const JsonMap> rows, const magic_name_indexes::MagicIndexTables *tables, int version);
    void adoptSets(ordered_json sets);
    void buildTitleIndex(const JsonMap &rows);
    void buildLegacyNameIndex();
    bool namesReady() const { return _namesReady; }
    // The set codes (upper case) the corner reader may accept.
    const QSet<QString> &frameSetCodes() const { return _frameSetCodes; }

    // Row queries.
    std::optional<CardResult> fromIndex(
        const QString &set, const QString &cn, const QString &lang = QStringLiteral("en")) const;
    std::optional<CardResult> fromIndexKey(const QString &key) const;
    int maxPlainCn(const QString &set);
    const QHash<QString, int> &allSetMaxCn();
    const std::map<int, std::vector<NoYearRow>> &noYearByNumber();
    std::optional<int> releaseYearOf(const QString &set) const;
    std::optional<int> releaseYearOfKey(const QString &key) const;
    QString artist(const QString &set, const QString &cn) const;
    QString artistKey(const QString &key) const;
    static bool artistClose(const QString &a, const QString &b);
    QString indexNameKey(const QString &key) const;
    std::optional<QString> listKeyInIndex(const QString &key) const;
    QString promoTypesOf(const CardResult &result) const;
    static QString norm(const QString &text);

    // Siblings that print the same number.
    std::optional<CardResult> listSibling(const CardResult &result) const;
    std::vector<CardResult> stampedSiblings(const CardResult &result) const;
    CardResult withListCheck(const CardResult &result);
    std::optional<CardResult> langSibling(const QString &set, const QString &cn);

    // Title and old-card questions.
    std::optional<CardResult> titleAskResult(const TitleDoorAsk &ask, const QString &kind, const QString &matched);
    std::optional<CardResult> resolveRetro(const RetroRead &read);
    std::vector<CardResult> askRows(const QStringList &keys, QSet<QString> *asRead = nullptr) const;
    std::optional<CardResult> familyAskResult(
        const QStringList &solutionKeys, const QString &hitName, const QString &trace);
    CardResult legacyAskResult(
        const LegacyVerdict &verdict, const QHash<QString, CardResult> &printings, const Corner &corner);
    bool noteNamePins(const QString &id, const magic_solver_policy::TitleFamilySelection &selection);
    QStringList printingsNamed(const QString &name) const;

private:
    ScanContext &ctx() const;
    const JsonMap &rows() const;
    void storeShadeHint(const QString &id, qsizetype rowCount, const QString &many);

    MagicEngine &_engine;
    bool _namesReady = false;
    QSet<QString> _frameSetCodes;
    QHash<QString, int> _maxCn;
    qsizetype _maxCnRows = -1;
    qsizetype _maxCnFilledRows = -1;
    std::map<int, std::vector<NoYearRow>> _numbers;
    qsizetype _numbersRows = -1;
};

}  // namespace tandrel
