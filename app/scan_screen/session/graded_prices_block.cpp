// The graded prices block and its wrapping list.
#include "app/scan_screen/session/graded_prices_block.h"

#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

QLabel *gradedText(const QString &text, int px, const QColor &colour, bool bold, QWidget *parent)
{
    return kit::label(text, {.colour = colour, .pixelSize = px, .bold = bold}, parent);
}

}  // namespace

namespace graded_block {

QWidget *priceRow(const QList<GradedRow> &rows, int gap, int runGap, const QString &key, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(key);
    auto *flow = new FlowLayout(gap, runGap, row);
    for (const GradedRow &graded : rows) {
        // Each pair is a widget of its own, so the list wraps between pairs and never between a
        // label and its price.
        auto *pair = new QWidget(row);
        pair->setObjectName(u"graded-price"_s);
        const QString price = graded_prices::money(graded.cents);
        pair->setAccessibleName(graded.label + u"  "_s + price);
        auto *line = new QHBoxLayout(pair);
        line->setContentsMargins(0, 0, 0, 0);
        // The two blanks that end the label already separate it from the price, so the layout adds
        // nothing.
        line->setSpacing(0);
        line->addWidget(gradedText(graded.label + u"  "_s, 12, kit::kInk55, false, pair));
        line->addWidget(gradedText(price, 12, kit::kInk, true, pair));
        flow->addWidget(pair);
    }
    return row;
}

}  // namespace graded_block

// The table is consulted once, here; a table loaded later shows only in a newly built block.
GradedPricesBlock::GradedPricesBlock(const QString &game, const QString &cardId, const QString &finish,
    const QString &language, const std::optional<QString> &imageUrl, const std::optional<QString> &setName,
    QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"entry-graded"_s);
    const std::shared_ptr<const GradedPrices> table = GradedPrices::loaded();
    // Kept apart from the rows, since an empty list alone cannot tell a missing table from a card
    // without prices.
    _loaded = table != nullptr;
    if (!table) {
        // Returns before any layout exists, so the block has neither children nor height.
        setFixedHeight(0);
        hide();
        return;
    }
    _rows = table->lookup(game, cardId, finish, imageUrl, language, setName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(4);
    QLabel *caption = gradedText(u"GRADED"_s, 11, kit::kInk55, true, this);
    // The label's font can only be read in place, so a copy is changed and set back. The spacing
    // is in pixels.
    QFont font = caption->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    caption->setFont(font);
    column->addWidget(caption);
    // With a table but no match, the caption stays, one line says so, and the credit is left out.
    if (_rows.isEmpty()) {
        QLabel *none = gradedText(u"No graded prices for this card"_s, 12, kit::kInk55, false, this);
        none->setObjectName(u"entry-graded-none"_s);
        column->addWidget(none);
        return;
    }
    column->addWidget(graded_block::priceRow(_rows, 14, 4, u"entry-graded-rows"_s, this));
    QLabel *credit = gradedText(QString::fromLatin1(GradedPrices::kCredit), 11, kit::kInk42, false, this);
    credit->setObjectName(u"entry-graded-credit"_s);
    column->addWidget(credit);
}

}  // namespace tandrel
