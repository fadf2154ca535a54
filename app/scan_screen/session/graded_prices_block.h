// The scanner's graded prices of a card from the shipped table: the "GRADED" block of a row's sheet and
// the wrapping list the last-card panel shows.
#pragma once

#include "app/market/lanes/graded_prices.h"

#include <QLayout>
#include <QList>
#include <QWidget>

#include <optional>

namespace tandrel {

namespace graded_block {

// One text per pair in the lookup's order, wrapping: the label in dimmed ink, two blanks, then the
// price in bold. Each pair's accessible name is its whole text ("PSA 10  $123.45").
QWidget *priceRow(const QList<GradedRow> &rows, int gap, int runGap, const QString &key, QWidget *parent = nullptr);

}  // namespace graded_block

// The "GRADED" block of a scanned card; with no table loaded it shows nothing and takes no space.
class GradedPricesBlock final : public QWidget {
public:
    GradedPricesBlock(const QString &game, const QString &cardId, const QString &finish, const QString &language,
        const std::optional<QString> &imageUrl, const std::optional<QString> &setName, QWidget *parent = nullptr);

    // The rows shown; empty with no table or no prices.
    const QList<GradedRow> &rows() const { return _rows; }
    bool tableLoaded() const { return _loaded; }

private:
    QList<GradedRow> _rows;
    bool _loaded = false;
};

}  // namespace tandrel
