/*
 * Turns candidate cards into confirm-screen options, one per card and in the order given.
 * _optionsFor asks the engine for the set list and card index once, then gives each card a
 * caption, a note joined from whichever lines apply, and a price. Missing or malformed set data
 * costs only the year and a missing index only the stamp note, so the option itself still comes
 * out.
 */
#include "app/scan_screen/session/session_options.h"

#include "app/index/card_lookup.h"
#include "app/readers/stamp/finish_family.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/layout/compact_layout.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/session/session_rows.h"
#include "app/scan_screen/sheets/variant_confirm_state.h"

#include <QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tandrel {

namespace session_options {

std::optional<QString> setYear(const QString &setCode, const nlohmann::ordered_json &sets)
{
    if (!sets.is_object())
        return std::nullopt;
    const auto meta = sets.find("meta");
    if (meta == sets.end() || !meta->is_object())
        return std::nullopt;
    const auto entry = meta->find(setCode.toLower().toStdString());
    if (entry == meta->end() || !entry->is_array() || entry->size() < 2)
        return std::nullopt;
    const nlohmann::ordered_json &year = (*entry)[1];
    if (year.is_string())
        return QString::fromStdString(year.get<std::string>());
    // Unsigned is tested before signed because is_number_integer is true for both; read as qint64,
    // 18446744073709551615 would come out as -1.
    if (year.is_number_unsigned())
        return QString::number(year.get<quint64>());
    if (year.is_number_integer())
        return QString::number(year.get<qint64>());
    if (year.is_number())
        return QString::number(year.get<double>());
    return std::nullopt;
}

QString caption(const QString &setName, const QString &setCode, const nlohmann::ordered_json &sets)
{
    const std::optional<QString> year = setYear(setCode, sets);
    return year ? setName + u"  ·  "_s + *year : setName;
}

std::optional<double> priceOf(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    // Trimming comes first so that a "$" behind spaces is still found. Only one is removed: "$$3"
    // does not parse and gives none.
    if (t.startsWith(u'$'))
        t.remove(0, 1);
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace session_options

std::optional<QString> ScannerPageState::_hiddenFinishNote(const CardResult &card) const
{
    const std::optional<std::vector<CardResult>> rows = _engine.finishFamily()[card.id()];
    // Rows may come back for a card that another one leads; only the leader gets the note, so it
    // does not repeat on its twins.
    if (!rows || rows->empty() || rows->front().id() != card.id())
        return std::nullopt;
    return finish_family::hiddenFinishNote(finish_family::rowGameOf(card.matched()), *rows);
}

QList<VariantOption> ScannerPageState::_optionsFor(
    const std::vector<CardResult> &cards, const std::optional<QString> &hint) const
{
    const nlohmann::ordered_json sets = _engine.sets();
    // Holding the pointer keeps one index alive through the loop, so every card is looked up in
    // the same one.
    const std::shared_ptr<const JsonMap> index = _engine.index();
    QList<VariantOption> out;
    out.reserve(static_cast<qsizetype>(cards.size()));
    for (const CardResult &card : cards) {
        const std::optional<QString> stamp
            = index ? card_lookup::stampNoteFor(*index, card.set(), card.cn()) : std::nullopt;
        QStringList lines;
        if (const auto legacy = oldSetNote(card.set()))
            lines.append(*legacy);
        if (hint && !hint->isEmpty())
            lines.append(*hint);
        // A stamp note takes the place of the card's own tell, so "stamped · prerelease" is not
        // shown beside the sentence that explains that stamp.
        if (!stamp) {
            if (const auto tell = confirmTellOf(card.tells()))
                lines.append(*tell);
        }
        if (const auto hidden = _hiddenFinishNote(card))
            lines.append(*hidden);
        if (stamp)
            lines.append(*stamp);
        std::optional<QString> note;
        if (!lines.isEmpty())
            note = lines.join(u'\n');
        out.append(VariantOption {card, session_options::caption(card.setName(), card.set(), sets), note,
            session_options::priceOf(card.price())});
    }
    return out;
}

}  // namespace tandrel
