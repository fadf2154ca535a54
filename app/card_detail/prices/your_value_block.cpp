// The Your Value block, its amount line and the average's explanation.
#include "app/card_detail/prices/your_value_block.h"

#include "app/market/prices/gain_chip.h"
#include "app/market/prices/your_value_view.h"
#include "app/market/sale/tabular_text.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The amount: one line with tabular digits, shrunk to fit its width.
class FitAmount final : public QWidget {
public:
    // Builds the block that shows what a user's copies count at, from a tally to finished widgets.
    // The tally becomes plain inputs, a state object turns those into optional texts, and the
    // block's constructor adds a row for each text that is present. A missing value is the main
    // switch: without it the block shows a heading and one line, and the derived texts are empty.
    // The average's info button opens a sheet that explains the figure.
    FitAmount(QString text, double size, QWidget *parent)
        : QWidget(parent)
        , _text(std::move(text))
        , _size(size)
    {
        setObjectName(u"your-value-amount"_s);
        setAccessibleName(_text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFont f = font(_size);
        return {int(std::ceil(tabular_text::width(_text, f))) + 1, int(std::ceil(QFontMetricsF(f).height()))};
    }
    // A minimum width of 1 lets a layout squeeze the widget below its text width. Without it the
    // shrinking in paintEvent would have little chance to act.
    QSize minimumSizeHint() const override { return {1, sizeHint().height()}; }
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        double size = _size;
        // Steps down by half a pixel until the text fits. From 19 it can take 26 steps to reach 6,
        // where it stops even if the text is still too wide.
        while (size > 6 && tabular_text::width(_text, font(size)) > width())
            size -= 0.5;
        const QFont f = font(size);
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(kit::kInk);
        const QFontMetricsF m(f);
        tabular_text::draw(p, QPointF(0, (height() - m.height()) / 2 + m.ascent()), _text, f);
    }

private:
    static QFont font(double size) { return kit::font(size, 600); }
    QString _text;
    double _size;
};

// Makes a label without a parent; the layout it is added to gives it one. Plain text format keeps
// characters such as < from being read as markup.
QLabel *line(const QString &text, const QFont &font, const QColor &colour, const QString &key)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setObjectName(key);
    return label;
}

}  // namespace

// Value and gain are filled only when at least one copy was counted, and their absence is what
// marks the block as not valued. A tally of no copies and 3 unvalued ones yields no value but
// keeps the 3.
YourValueInputs YourValueInputs::of(const YourValueTally &tally)
{
    YourValueInputs in;
    if (tally.copies >= 1) {
        in.value = tally.valueCents;
        in.gain = your_value_view::gainCents(tally.currentCents, tally.valueCents);
    }
    in.copies = tally.copies;
    in.firstAt = tally.firstAt;
    in.lastAt = tally.lastAt;
    in.unvalued = tally.unvalued;
    in.anyOwn = tally.anyOwn;
    in.allOwn = tally.allOwn;
    return in;
}

YourValueBlockState::YourValueBlockState(YourValueInputs in)
    : inputs(std::move(in))
{
}

// Falls back to zero when there is no value, so check valued() first: the text alone can't tell a
// missing value from a real zero.
QString YourValueBlockState::amount() const
{
    return your_value_view::_usd(inputs.value.value_or(0));
}

// Empty for a single copy, whose average would only repeat the amount. The check on copies also
// keeps a count of zero away from the division.
std::optional<QString> YourValueBlockState::average() const
{
    if (!valued() || inputs.copies <= 1)
        return std::nullopt;
    return your_value_view::_usd(your_value_view::averageCents(*inputs.value, inputs.copies)) + u" avg each"_s;
}

// The first match wins. allOwn must be tested before anyOwn, because when both are set the
// narrower text is the right one. The span needs a first date, while the last one may be missing.
std::optional<QString> YourValueBlockState::dateLine() const
{
    if (!valued())
        return std::nullopt;
    if (inputs.allOwn)
        return u"Price set by you"_s;
    if (inputs.anyOwn)
        return u"Includes a price you set"_s;
    if (inputs.firstAt)
        return your_value_view::yourValueSpan(*inputs.firstAt, inputs.lastAt);
    return std::nullopt;
}

// Empty when nothing is valued, since the block then says so in its own line and a count would
// repeat it.
std::optional<QString> YourValueBlockState::unvaluedLine() const
{
    if (!valued() || inputs.unvalued <= 0)
        return std::nullopt;
    return QString::number(inputs.unvalued) + u" not valued yet"_s;
}

// --- AverageInfo ---

AverageInfo::AverageInfo(qint64 copies, double size, bool anyOwn, QWidget *parent)
    : QAbstractButton(parent)
    , _copies(copies)
    , _size(size)
    , _anyOwn(anyOwn)
{
    setObjectName(u"your-value-info"_s);
    setAccessibleName(u"What this average means"_s);
    // Reads back the name set just above, so the two lines must keep this order.
    setToolTip(accessibleName());
    setCursor(Qt::PointingHandCursor);
    // Reachable with the Tab key, but a click doesn't move the focus here.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { _open(); });
}

// The sentence always uses the plural. That holds in the block because the button is created only
// beside an average, which needs two copies or more.
QString AverageInfo::body(qint64 copies, bool anyOwn)
{
    QString text = u"Each copy is valued at its Market price on the day it went into your binder, so "_s
        + QString::number(copies)
        + u" copies added on different days went in at different prices. The value shown per copy is their "
          u"average. The total, and how much it has grown or dropped since, are exact."_s;
    if (anyOwn)
        text += u" A price you set is used as typed."_s;
    return text;
}

void AverageInfo::_open()
{
    // Worked out here and captured by value, so the sheet's builder doesn't depend on this button.
    const QString text = body(_copies, _anyOwn);
    auto showing = theme::showTdSheet(
        [text](KitModal &sheet, QVBoxLayout &column) {
            auto *heading = kit::textLabel(title, kit::headline(), kit::kInk);
            heading->setObjectName(u"your-value-info-title"_s);
            column.addWidget(heading);
            column.addSpacing(8);
            auto *paragraph = kit::textLabel(text, kit::body(), kit::kInk55);
            paragraph->setObjectName(u"your-value-info-body"_s);
            column.addWidget(paragraph);
            column.addSpacing(16);
            // The button's callback holds a guarded pointer, so a click that arrives after the
            // sheet is gone does nothing.
            QPointer<KitModal> modal(&sheet);
            auto *ok = new TdButton(
                u"Got it"_s,
                [modal] {
                    if (modal)
                        modal->finish(QVariant(true));
                },
                TdButtonKind::primary, 44);
            ok->setObjectName(u"your-value-info-ok"_s);
            column.addWidget(ok);
        },
        this);
    // The sheet's result isn't used. Passing this button as context ties the callback to its
    // lifetime.
    QCoro::connect(std::move(showing), this, [](const std::optional<QVariant> &) {});
}

QSize AverageInfo::sizeHint() const
{
    const int side = int(std::ceil(_size));
    return {side, side};
}

void AverageInfo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    // The inset of 0.6 leaves room for half of the 1.1 pen, which is 0.55, so the ring isn't
    // clipped. At a side of 14 the circle is 12.8 across and the letter's font size is 8.68.
    const QRectF circle((width() - side) / 2 + 0.6, (height() - side) / 2 + 0.6, side - 1.2, side - 1.2);
    p.setPen(QPen(kit::kInk55, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    p.setFont(kit::font(side * 0.62, 700));
    p.setPen(kit::kInk55);
    p.drawText(circle, Qt::AlignCenter, u"i"_s);
}

// --- YourValueBlock ---

YourValueBlock::YourValueBlock(YourValueInputs inputs, QWidget *parent)
    : QWidget(parent)
    , _state(std::move(inputs))
{
    setObjectName(u"your-value-block"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(line(u"YOUR VALUE"_s, kit::mono(11, 600), kit::kAccent, u"your-value-heading"_s));
    // The early return leaves out the amount, chip, average and dates, so code that looks for
    // those children must expect none.
    if (!_state.valued()) {
        column->addWidget(line(u"Not valued yet"_s, kit::body(), kit::kInk55, u"your-value-none"_s));
        return;
    }
    // Reads from the state because the constructor's own parameter has already been moved from.
    const YourValueInputs &in = _state.inputs;
    auto *amountRow = new QHBoxLayout;
    amountRow->setSpacing(8);
    amountRow->addWidget(new FitAmount(_state.amount(), 19, this), 0, Qt::AlignVCenter);
    if (in.gain)
        amountRow->addWidget(new GainChip(*in.gain, 15, this), 0, Qt::AlignVCenter);
    // The stretch takes the spare width and keeps the amount and chip together at the left.
    amountRow->addStretch(1);
    column->addLayout(amountRow);
    if (const auto average = _state.average()) {
        auto *averageRow = new QHBoxLayout;
        averageRow->setSpacing(6);
        averageRow->addWidget(line(*average, kit::font(13), kit::kInk55, u"your-value-avg"_s), 0, Qt::AlignVCenter);
        averageRow->addWidget(new AverageInfo(in.copies, 14, in.anyOwn, this), 0, Qt::AlignVCenter);
        averageRow->addStretch(1);
        // The row was filled before it had a parent widget; adding it to the column is what gives
        // the average label its parent.
        column->addLayout(averageRow);
    }
    if (const auto date = _state.dateLine())
        column->addWidget(line(*date, kit::font(12), kit::kInk55, u"your-value-date"_s));
    if (const auto unvalued = _state.unvaluedLine())
        column->addWidget(line(*unvalued, kit::font(12), kit::kInk55, u"your-value-unvalued"_s));
}

}  // namespace tandrel
