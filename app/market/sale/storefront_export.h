// The three store sell files built from scan entries: TCGplayer's Mass Entry text, Card Kingdom's
// sell CSV with its titles and editions, and Star City Games' sell CSV with its product ids; the set
// names and the token rule they share.
#pragma once

#include "app/model/card/model.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tandrel {

// Lower-case Magic set code -> the set's full name (the upper-case code or empty when it knows none).
using SetNameLookup = std::function<QString(const QString &code)>;
// Upper-case set code -> set name, in order of first appearance.
using SetNamesInFile = QList<std::pair<QString, QString>>;

namespace storefront_export {

// ---- shared ----
// "foil" or "etched".
bool _foilish(const QString &finish);
// In quotation marks, inner quotation marks doubled.
QString _q(const QString &text);
// The card's set name, trimmed and lower-cased, ends with "tokens".
bool isTokenEntry(const ScanEntry &entry);
QList<ScanEntry> storefrontOmitted(const QList<ScanEntry> &entries);
qint64 storefrontOmittedCards(const QList<ScanEntry> &entries);
// None below 1; else "<n> token card(s) was/were trimmed from the list ... - <store> does not buy them right now."
std::optional<QString> omittedNote(qint64 count, const QString &storeLabel);

// ---- set names ----
SetNamesInFile setNamesInFile(const QList<ScanEntry> &entries);
QList<std::pair<QString, SetNamesInFile>> setNamesInFileByGame(const QList<ScanEntry> &entries);
// The card's set name, another row's name for the code, the lookup's, else the code in upper case.
QString storefrontSetName(const CardResult &card, const SetNamesInFile &inFile, const SetNameLookup &lookup);

// ---- TCGplayer Mass Entry ----
// One line per printing ("<qty> <name> [<SET>] <number>\r\n"); no header.
QString buildTcgMassEntryText(const QList<ScanEntry> &entries);
// The code the Mass Entry text names a Magic set by; none when it knows none.
std::optional<QString> _tcgMagicCode(const QString &setCode);

// ---- Card Kingdom ----
// The store's edition name of a Magic set code (trimmed, lower-cased); empty when the catalogue has none.
QString ckEditionOf(const QString &setCode);
QString buildCardKingdomSellCsv(const QList<ScanEntry> &entries, const SetNameLookup &lookup);
// (edition, title) as the store's catalogue spells them.
std::pair<QString, QString> ckTitleAndEdition(
    const CardResult &card, const QString &edition, bool foil, const SetNameLookup &lookup);
QString ckFrontFace(const QString &name);
QStringList _ckNames(const QString &name);
std::optional<qint64> _ckNumber(const CardResult &card);
QHash<QString, QString> _ckPackedRows(const std::optional<QString> &text);
const QHash<QString, QString> &_ckRows(const QString &edition);
const QHash<QString, QString> &_ckVariantRows(const QString &edition);
std::optional<QString> _ckPickFinish(const std::optional<QString> &rest, bool foil);
const QHash<QString, QSet<qint64>> &_ckBareRows(const QString &edition);
bool _ckBareRefused(const QString &edition, const QString &name, std::optional<qint64> number);
bool _ckSpellsBothFaces(const QString &edition, const QString &whole);
std::optional<QString> _ckListTitle(const CardResult &card, bool foil, const SetNameLookup &lookup);

// ---- Star City Games ----
QString buildScgSellCsv(const QList<ScanEntry> &entries, const SetNameLookup &lookup);
// Accents and marks folded to the store's plain spelling; a pure-ASCII name as it is.
QString scgCardName(const QString &name);
// (rows with a product id, rows) over the merged non-token rows.
std::pair<qint64, qint64> scgNamingCounts(const QList<ScanEntry> &entries);

}  // namespace storefront_export

namespace scg_sku {

// The store's product id of an English Magic printing, or the empty text.
QString scgSku(const CardResult &card, bool foil);
// "SGL-MTG-<set>-<number>-EN<f>1".
QString _sku(const QString &skuSet, const QString &skuNumber, const QString &finish);

}  // namespace scg_sku
}  // namespace tandrel
