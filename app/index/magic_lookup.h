// Turning a Magic set code and collector number as read, or a title band, into a card or a question.
#pragma once

#include "app/index/magic_index.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

class MagicEngine;

// One answer of the public card service.
struct CardServiceResponse {
    int status = 0;
    QByteArray body;
    // The declared character set of the body; empty means UTF-8.
    QByteArray charset;
};

// GET of a path under the card service's API base address, through the shared request queue.
// None on a network error (no response at all).
using CardServiceGet = std::function<QCoro::Task<std::optional<CardServiceResponse>>(const QString &path)>;

class MagicLookup final {
public:
    using ordered_json = nlohmann::ordered_json;
    // The near-miss door: (credit, bareProven, folded title, year) -> door ask or none.
    using NearDoor = std::function<std::optional<TitleDoorAsk>(
        const QString &artist, bool bareProven, const QString &title, std::optional<int> year)>;
    // The veto door: (credit, bareProven, keys, matched name, look-alike keys, year) -> door ask or none.
    using VetoDoor = std::function<std::optional<TitleDoorAsk>(const QString &artist, bool bareProven,
        const QStringList &keys, const QString &name, const QStringList &lookalikes, std::optional<int> year)>;

    explicit MagicLookup(MagicEngine &engine);

    // Without it, online lookups answer none with the network-failure trace.
    CardServiceGet cardService;
    NearDoor nearDoor;
    VetoDoor vetoDoor;

    QCoro::Task<std::optional<CardResult>> resolve(
        QString set, QString number, bool token, bool online, bool helper, QString lang = QStringLiteral("en"));

    QCoro::Task<std::optional<CardResult>> titlePass(QString artist, std::optional<int> year, bool bareProven = false);
    std::optional<CardResult> resolveByTitle(
        const QString &title, const QString &artist, std::optional<int> year, bool bareProven);
    QCoro::Task<std::optional<CardResult>> confirmRetroByTitle(CardResult ask);

    static QStringList ocrSetVariants(const QString &code);
    static std::optional<QString> img(const ordered_json &card);
    static QString tells(const ordered_json &card);

    int unreadableTitleCount() const { return _unreadableTitles; }
    // Entering a game starts the unreadable-title count afresh.
    void resetTitlePassCount() { _unreadableTitles = 0; }
    const QSet<QString> &deadCodes() const { return _dead; }

private:
    std::optional<CardResult> resolveLocal(const QString &code, const QString &n, bool tMode, bool token, bool helper,
        const QString &lang, bool online, bool &done);
    QCoro::Task<std::optional<CardResult>> resolveOnline(
        QString code, QString n, QStringList primary, QStringList all, QString lang);
    std::optional<CardResult> titleFromBand(
        const std::optional<QStringList> &lines, const QString &artist, std::optional<int> year, bool bareProven);
    // Whether the title band could choose among the question's rows.
    bool titleCanChoose(const CardResult &ask) const;
    std::optional<CardResult> confirmRetroFromBand(const CardResult &ask, const std::optional<QStringList> &lines);

    MagicEngine &_engine;
    int _unreadableTitles = 0;
    QSet<QString> _dead;
};

// "Japanese" for ja, "Phyrexian" for ph, else the code itself.
QString magicLanguageName(const QString &code);

}  // namespace tandrel
