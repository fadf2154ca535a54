// The marketplace sheet: one row per marketplace, a check mark on the current one, a source badge on
// the others; only a selectable row closes the sheet with its marketplace.
#include "app/scan_screen/session/marketplace_sheet.h"

#include "app/market/sale/marketplace_pref.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/parts/source_badge.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::marketplace_sheet {
namespace {

// Builds a kit label, then colours it through a style sheet. Each arg() call fills the lowest
// marker left, so the calls must stay in the order red, green, blue, alpha.
QLabel *plainLabel(const QString &text, int pixelSize, const QColor &ink, bool bold, QWidget *parent)
{
    QLabel *label = kit::label(text, {.pixelSize = pixelSize, .bold = bold}, parent);
    // Set as a style, not a palette: the rows sit in buttons whose own style would win.
    label->setStyleSheet(
        u"color: rgba(%1, %2, %3, %4);"_s.arg(ink.red()).arg(ink.green()).arg(ink.blue()).arg(ink.alpha()));
    return label;
}

// One marketplace: its title (and subtitle) on the left, the check mark or its badge on the right.
class MarketRowButton final : public QAbstractButton {
public:
    MarketRowButton(const MarketRow &row, bool current, QWidget *parent)
        : QAbstractButton(parent)
    {
        // The name ends in the marketplace's stored id, as in "market-row-tcg", by which a row can
        // be found.
        setObjectName(u"market-row-"_s + MarketplacePref::idOf(row.source));
        // A screen reader gets both texts as one, for example "eBay, Coming soon".
        setAccessibleName(row.subtitle ? row.title + u", "_s + *row.subtitle : row.title);
        // A disabled button emits no click, so a row that cannot be selected never closes the
        // sheet.
        setEnabled(row.selectable);
        setCursor(row.selectable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setMinimumHeight(52);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(14, 8, 14, 8);
        line->setSpacing(10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(row.title, 15, row.selectable ? kit::kInk : kit::kInk42, true, this));
        if (row.subtitle) {
            QLabel *sub = plainLabel(*row.subtitle, 12, kit::kInk42, false, this);
            sub->setObjectName(u"market-subtitle"_s);
            texts->addWidget(sub);
        }
        line->addLayout(texts, 1);
        // The check mark takes the badge's place, so a row shows one or the other. This depends on
        // `current` alone: a current row that is not selectable still gets its mark.
        if (current) {
            QLabel *check = plainLabel(u"✓"_s, 18, kit::kAccent, true, this);
            check->setObjectName(u"market-check"_s);
            line->addWidget(check);
        } else {
            auto *badge = new TdSourceBadge(
                row.badge, std::nullopt, row.selectable ? kit::kAccent : kit::alpha(kit::kInk55, 60), this);
            badge->setObjectName(u"market-badge"_s);
            line->addWidget(badge);
        }
    }

protected:
    // QAbstractButton leaves painting to its subclasses. Only the rounded background is drawn
    // here, darker or lighter by the pressed state; the texts and the badge are child widgets that
    // paint themselves on top.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? kit::kHairline : kit::kRaised);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

}  // namespace

// Read twice by askMarketplace(): once to build the buttons and once to check the answer, so both
// follow the same `selectable` flags.
QList<MarketRow> offeredRows()
{
    return {
        {CompSource::tcg, u"TCGplayer"_s, std::nullopt, u"TCG"_s, true},
        {CompSource::ebay, u"eBay"_s, u"Coming soon"_s, u"EBAY"_s, false},
    };
}

// Suspends until the sheet closes. It only reports the choice; saving it is left to the caller.
QCoro::Task<std::optional<CompSource>> askMarketplace(QWidget *context, CompSource current)
{
    auto sheet = theme::showTdSheet(
        [current](KitModal &modal, QVBoxLayout &body) {
            QWidget *panel = modal.panel();
            QLabel *title = plainLabel(u"Where do you sell?"_s, 20, kit::kInk, true, panel);
            title->setObjectName(u"market-title"_s);
            body.addWidget(title);
            QLabel *line = plainLabel(u"That marketplace's numbers lead the comps sheet. Nothing else changes."_s, 13,
                kit::kInk55, false, panel);
            line->setWordWrap(true);
            body.addWidget(line);
            body.addSpacing(6);
            for (const MarketRow &row : offeredRows()) {
                auto *button = new MarketRowButton(row, row.source == current, panel);
                // Copied as a number because `row` belongs to a temporary list that is gone once
                // the loop ends, long before a click.
                const int chosen = int(row.source);
                // With the modal as the connection's context, the captured reference is not used
                // after the modal is destroyed.
                QObject::connect(
                    button, &QAbstractButton::clicked, &modal, [&modal, chosen] { modal.finish(QVariant(chosen)); });
                body.addWidget(button);
            }
            body.addSpacing(4);
            QLabel *more = plainLabel(u"More marketplaces as their data lands."_s, 12, kit::kInk42, false, panel);
            more->setObjectName(u"market-more"_s);
            body.addWidget(more);
        },
        context);
    // Empty when the sheet was closed without a row being clicked.
    const std::optional<QVariant> chosen = co_await std::move(sheet);
    if (!chosen)
        co_return std::nullopt;
    bool ok = false;
    const int value = chosen->toInt(&ok);
    // The number is matched against the selectable rows rather than cast back to the enum, so
    // anything that is not a selectable marketplace gives none. Clicking the row already current
    // returns that marketplace, not none.
    for (const MarketRow &row : offeredRows()) {
        if (ok && row.selectable && int(row.source) == value)
            co_return row.source;
    }
    co_return std::nullopt;
}

}  // namespace tandrel::marketplace_sheet
