// The scanned entry, card keys and display lines, and the collection CSV and card-list exports.
#pragma once

#include "app/model/card/card_result.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tandrel {

// One card in hand outside the binders: a line of a scan session, review, trade, tray or export.
// Its users change the fields in place.
class ScanEntry final {
public:
    struct Named {
        // For packs that keep one row per finish: the card's rows, the non-foil row first.
        QList<CardResult> finishRows;
        QString game = QStringLiteral("mtg");
        int qty = 1;
    };

    // Takes the next sequence number and chooses the first finish.
    explicit ScanEntry(CardResult result)
        : ScanEntry(std::move(result), Named {})
    {
    }
    ScanEntry(CardResult result, Named named);

    // A copy field by field under a new sequence number (exports, sell files).
    ScanEntry copy() const;

    // Within the run; never reset.
    qint64 seq;
    CardResult result;
    QList<CardResult> finishRows;
    int finishIndex = 0;
    int qty = 1;
    QString finish;
    QString game;
    QString condition = QStringLiteral("nm");
    std::optional<QString> gradeCompany;
    std::optional<QString> grade;
    // The prices hold this very copy's price, carried over from a binder row.
    bool priceCarried = false;
    // US dollars by finish key ("usd", "usd_foil", "usd_etched"); a key with none: looked up, no price.
    QMap<QString, std::optional<double>> prices;
    bool priceFetched = false;

    // Moves to the next finish of the result's list, or to the next finish row (which drops the
    // prices, since the row and its price changed).
    void cycleFinish();
    // Sets a valid company and grade and puts the condition back to "nm"; otherwise changes nothing.
    void markGraded(const QString &company, const QString &gradeValue);

    bool isGraded() const;
    // The price under the current finish's key; none when the key is absent or holds none.
    std::optional<double> _rawPrice() const;
    // A graded copy has no price unless it was carried over with the copy.
    std::optional<double> price() const;
    bool priceSettled() const;
    bool unpriced() const;
    QString shownFinish() const;

    // The prices key of a finish: "usd_foil", "usd_etched", else "usd".
    static QString priceKeyOf(const QString &finish);
};

namespace model {

// Whether the session's newest entry (first in the list) is this card again.
bool isTopCardRescan(const QList<ScanEntry> &newestFirst, const CardResult &result);

// ---- exports ----

// Entries of the same card, finish, language, game and copy kind merged into new entries, in the
// order their keys were first met; the input is not changed.
QList<ScanEntry> mergeForExport(const QList<ScanEntry> &entries);

// The collection CSV: byte-order mark, the 15-column header, one quoted line per merged entry, CR LF.
// The time fills "Last Modified".
QString buildMoxfieldCsv(const QList<ScanEntry> &entries, const QDateTime &time);

// The pasteable card list, one LF-ended line per merged entry.
QString buildMoxfieldText(const QList<ScanEntry> &entries);

// ---- card keys ----

struct SetCn {
    // Upper case.
    QString set;
    QString cn;
    // Reprint mark: the region letters of a Yu-Gi-Oh code, else empty.
    QString mark;
};

struct HealedSetCn {
    QString cn;
    QString set;
};

// Digits followed by capital letters, nothing else.
bool isPkmDigitLedCode(const QString &text);
// Whether a Pokémon key is of the old kind (never for a Japanese read or another game).
bool packKeyIsPkmLegacy(const QString &game, const QString &key, bool jp = false);
// The set code, collector number and reprint mark of a pack key; row is the key's first row where known.
SetCn packSetCn(const QString &game, const QString &key, bool jp = false, const nlohmann::ordered_json *row = nullptr);
// The number and set of a stored row whose set field holds the whole printed code; none when there
// is nothing to heal.
std::optional<HealedSetCn> healStoredPackSetCn(
    const QString &game, const QString &printedKey, const QString &storedSet);

// Rows of one pack key, or none when the pack has no such key.
using PackRowsOf = std::function<std::optional<nlohmann::ordered_json>(const QString &key)>;
// The key's region letters when the same card also stands under the code without them; else empty.
QString reprintMarkOf(const QString &game, const QString &key, const QString &cardId, const PackRowsOf &pack);

QString printingIdentity(
    const QString &game, const QString &cn, const QString &cardId, const QString &mark, const QString &set);
// The pack a row id belongs to, by its prefix before the first ":".
std::optional<QString> packOfRowId(const QString &rowId);
std::optional<QString> langTag(const QString &lang);

// "SET  ·  #cn", or the set alone when there is no number.
QString cardSetCn(const CardResult &card);
// cardSetCn and the language's name.
QString cardMetaLine(const CardResult &card);
// The ask for which language print is in hand.
CardResult langAskShell(const CardResult &card, const QString &pickId, const QStringList &otherLabels);

}  // namespace model
}  // namespace tandrel
