// What the picker sheet and its pager need that depends on the kind of question: predicates over
// pick ids, the sheet's title and body copy, folding rows by border or printed total, and the
// hand-over of the shown rows to the pager.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel::numberless_sets {

struct BorderPartition {
    std::vector<int> shown;
    std::vector<int> folded;
};

template <typename Row> struct PagerHandoff {
    std::vector<Row> rows;
    int index = 0;
};

struct SheetFold {
    int startIndex = 0;
    QString label;
    BorderPartition partition;
};

// "black", "white" or empty for sets without a border colour.
QString borderColourOf(const QString &set);

bool pickNameIsTheQuestion(const QString &id);
bool isTitleAskPickId(const QString &id);
bool winnerEndsStuckRun(const std::optional<QString> &winnerId, bool refusedAsTop);
bool pickIsTruncationAsk(const QString &id, const QStringList &gameIds, const QStringList &matchedValues);

QString pickerSheetTitle(const QString &cn, const QString &name, bool severalNames, bool nameIsTheQuestion,
    bool sameNumber, bool truncation);
QString pickerBodyCopy(
    int rowCount, bool differentCards, bool nameNarrowed, bool sameNumber, const QString &id, bool truncation);
std::optional<QString> confirmBodyCopy(int rowCount, bool differentCards, bool nameNarrowed, bool sameNumber,
    const QString &id, std::optional<int> poolCount, bool truncation);

SheetFold sheetFold(const std::optional<QString> &shade, const QStringList &cns,
    const std::function<int(const QString &set)> &maxPlainCn, std::optional<int> printedTotal, const QStringList &sets);
BorderPartition partitionByBorder(const QStringList &sets, const std::optional<QString> &shade);
BorderPartition partitionByPrintedTotal(const std::vector<bool> &doesNotPrint);
QString borderExpanderLabel(const BorderPartition &partition, const QString &shade);
QString totalExpanderLabel(const BorderPartition &partition, int total);
std::vector<int> displayedRows(const BorderPartition &partition, bool expanded);

template <typename Row>
PagerHandoff<Row> pagerHandoff(const std::vector<Row> &rows, const std::vector<int> &shown, int tapped)
{
    PagerHandoff<Row> out;
    for (size_t p = 0; p < shown.size(); ++p) {
        if (shown[p] != tapped)
            continue;
        for (int i : shown)
            if (i >= 0 && static_cast<size_t>(i) < rows.size())
                out.rows.push_back(rows[static_cast<size_t>(i)]);
        out.index = static_cast<int>(p);
        return out;
    }
    if (tapped >= 0 && static_cast<size_t>(tapped) < rows.size())
        out.rows.push_back(rows[static_cast<size_t>(tapped)]);
    return out;
}

}  // namespace tandrel::numberless_sets
