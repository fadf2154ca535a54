// The card-file index as the reader parses it, then what a record of a card file is read against it.
#include "tests/fuzz/fuzz_target.h"

#include "app/market/lanes/card_files.h"

using namespace tandrel;

// Input: the index text, "\n--\n", one card record (a JSON object) to read against it.
TANDREL_FUZZ_TARGET(card_index)
{
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 2);
    // The index comes first because the record is read with its tiers, conditions, link and
    // keepDays; without a parsed index there is nothing to read it against.
    const CardFileIndex::Parsed parsed = CardFileIndex::parse(parts[0]);
    if (!parsed.index) {
        return 0;
    }
    const CardFileIndex &index = *parsed.index;
    for (const auto &[name, lane] : index.lanes) {
        (void)lane.latestVersion();
        (void)card_files::cardFileName(name, lane.shards, QStringLiteral("id:normal"));
    }
    // The nested braces build the object {"k": {}}, one empty record under the key k.
    const CardFileRef file = CardFile::fromRecords(nlohmann::ordered_json {{"k", nlohmann::ordered_json::object()}});
    (void)file;
    if (parts.size() < 2) {
        return 0;
    }
    // The record is wrapped as text, so it passes through the same decoder as a whole card file:
    // the piece {"c": 1} becomes {"r": {"k": {"c": 1}}}.
    const CardFile::Decoded record = CardFile::decode("{\"r\": {\"k\": " + parts[1] + "}}");
    if (!record.file || !record.file->find(QStringLiteral("k"))) {
        return 0;
    }
    // r refers into the file that record holds, so record has to outlive it.
    const nlohmann::ordered_json &r = *record.file->find(QStringLiteral("k"));
    // A record without pc, c or h hands that reader a null json, a case card_file skips with its
    // contains() checks. The history gets asof as a whole day: 172900 / 86400 gives day 2.
    const ProtoCard card = ProtoCard::make({.game = QStringLiteral("mtg"),
        .id = QStringLiteral("id"),
        .finish = QStringLiteral("normal"),
        .lang = QStringLiteral("en"),
        .nmCents = 100,
        .priceSource = std::nullopt,
        .pc = price_proto::readPcEntry(r.value("pc", nlohmann::ordered_json()), index.tiers),
        .linkTemplate = index.link,
        .conditionCents = card_files::cardFileConditions(r.value("c", nlohmann::ordered_json()), index.conditions),
        .history
        = card_files::cardFileHistory(r.value("h", nlohmann::ordered_json()), index.asof / 86400, index.keepDays)});
    (void)card.soldListingsUrl();
    // The index's own time stands in for the clock, so the same input takes the same path on every
    // run.
    const qint64 now = index.asof;
    for (const ProtoRange range : price_proto::protoRangesFor(card.history, now)) {
        (void)price_proto::protoRangeLabel(range, card.history, now);
        // A range may give no percentage, and then there is no text to make.
        if (const std::optional<double> pct
            = price_proto::protoPctChange(price_proto::protoPointsIn(card.history, range, now))) {
            (void)price_proto::protoPctText(*pct);
        }
    }
    (void)price_proto::protoHistoryStoppedAt(card.history, now);
    (void)price_proto::protoMoneyOrDash(card.pcCents);
    if (card.pcSales) {
        (void)price_proto::protoSalesText(*card.pcSales);
    }
    // last() must not be called on an empty list.
    if (!card.history.isEmpty()) {
        (void)price_proto::protoDate(card.history.last().time);
    }
    // The lambda below borrows prices by reference, so the tier names come from this index's
    // labels.
    ProtoPrices prices {index.labels, index.asof};
    for (const GradingCompany company : GradingCompanyInfo::all()) {
        (void)price_proto::protoGradeRows(
            card, company, [&prices](const QString &tier) { return prices.tierLabel(tier); });
    }
    return 0;
}
