/*
 * Builds the foil count question and the finish control of a scanned row. The stepper changes its
 * own copy of the count model, redraws the text and reports the new count through a callback. The
 * dialog keeps the latest reported count in a shared integer, which "Enter" sends back as the
 * modal's result, while the close button sends none. The asking coroutine stays suspended until
 * that result comes, then turns it into an optional number.
 */
#include "app/scan_screen/sheets/foil_piles_widgets.h"

#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// At most two lines, the rest cut with an ellipsis.
QString twoLines(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    // Text that already fits comes back unchanged, without an ellipsis. The tall 10000 rectangle
    // leaves the wrapped height free to grow, so it can be compared with two lines.
    if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height() <= 2 * metrics.lineSpacing())
        return text;
    QString cut = text;
    // Measures with the ellipsis added, because that character could itself push the text onto a
    // third line. If nothing fits, the loop ends at an empty string and only the ellipsis is
    // returned.
    while (!cut.isEmpty()
        && metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, cut + u"…"_s).height()
            > 2 * metrics.lineSpacing())
        cut.chop(1);
    return cut + u"…"_s;
}

}  // namespace

FoilCountStepper::FoilCountStepper(
    FoilCountModel model, QString name, std::function<void(int)> onCount, QWidget *parent)
    : QWidget(parent)
    , _model(model)
    , _onCount(std::move(onCount))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QString line = name + u" — "_s + QString::number(_model.total) + u" in the stack"_s;
    auto *title = kit::textLabel(twoLines(line, kit::body(), 320), kit::body(), kit::kInk);
    title->setObjectName(u"foil-count-name"_s);
    title->setWordWrap(true);
    column->addWidget(title);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // Makes a click handler from a model method, so minus, plus and "ALL" share one path: change
    // the model, then redraw and report. The limits are left to the model.
    const auto step = [this](int (FoilCountModel::*change)()) {
        return [this, change] {
            (_model.*change)();
            _apply();
        };
    };
    auto *minus
        = new TdButton(QString(), step(&FoilCountModel::dec), TdButtonKind::secondary, 44, std::nullopt, u"remove"_s);
    minus->setObjectName(u"foil-count-dec"_s);
    _count = kit::textLabel(QString(), kit::headline(), kit::kInk);
    _count->setObjectName(u"foil-count"_s);
    _count->setWordWrap(false);
    _count->setAlignment(Qt::AlignCenter);
    // Room for three-digit counts, so the buttons beside the label don't move when "9 of 12"
    // becomes "10 of 12".
    _count->setMinimumWidth(QFontMetrics(kit::headline()).horizontalAdvance(u"000 of 000"_s));
    auto *plus
        = new TdButton(QString(), step(&FoilCountModel::inc), TdButtonKind::secondary, 44, std::nullopt, u"add"_s);
    plus->setObjectName(u"foil-count-inc"_s);
    auto *all = new TdButton(u"ALL"_s, step(&FoilCountModel::all), TdButtonKind::ghost, 44);
    all->setObjectName(u"foil-count-all"_s);
    row->addWidget(minus);
    row->addWidget(_count);
    row->addWidget(plus);
    row->addStretch(1);
    row->addWidget(all);
    column->addLayout(row);
    // Sets the text directly instead of calling _apply(), so the starting count is not reported;
    // an owner that needs it must take it from the model.
    _count->setText(QString::number(_model.count) + u" of "_s + QString::number(_model.total));
}

void FoilCountStepper::_apply()
{
    _count->setText(QString::number(_model.count) + u" of "_s + QString::number(_model.total));
    if (_onCount)
        _onCount(_model.count);
}

FinishSection::FinishSection(const ScanEntry &row, std::function<void(int)> onRow,
    std::function<void(const QString &)> onFinish, int height, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Leaves an empty widget for a row without a finish choice, so neither callback can fire.
    if (!showsFor(row))
        return;
    const finish_section::Segments segments = finish_section::segmentsFor(row);
    const bool byRow = segments.byRow;
    auto *control = new TdSegmented(
        segments.labels, segments.selected,
        [byRow, onRow = std::move(onRow), onFinish = std::move(onFinish)](int segment) {
            // The segment number is passed on as it is when the segments stand for rows; otherwise
            // finishAt() turns it into a finish name.
            if (byRow) {
                if (onRow)
                    onRow(segment);
            } else if (onFinish) {
                onFinish(finish_section::finishAt(segment));
            }
        },
        segments.disabled, height);
    control->setObjectName(u"finish-section"_s);
    column->addWidget(control);
}

QCoro::Task<std::optional<int>> askFoilCountOn(QPointer<QWidget> page, QString name, int total)
{
    if (!page || !page->window())
        co_return std::nullopt;
    auto *modal = new KitModal(page->window(), {.maxWidth = 420, .sideMargin = 20, .topMargin = 24});
    modal->setObjectName(u"foil-count-dialog"_s);
    // The button handlers hold this guarded pointer, so a click handled after the modal is gone
    // does nothing.
    QPointer<KitModal> guard(modal);
    auto *header = new QHBoxLayout;
    header->addWidget(kit::textLabel(u"How many are foil?"_s, kit::headline(), kit::kInk), 1);
    auto *close = new TdButton(
        QString(),
        [guard] {
            if (guard)
                guard->finish(std::nullopt);
        },
        TdButtonKind::ghost, 44, std::nullopt, u"close"_s);
    close->setObjectName(u"foil-count-close"_s);
    header->addWidget(close);
    modal->body()->addLayout(header);
    // Seeded with the stepper's own starting count, because the stepper reports nothing until a
    // button is clicked. "Enter" pressed at once on a stack of 4 thus answers 1.
    auto count = std::make_shared<int>(FoilCountModel::forStack(total).count);
    modal->body()->addWidget(
        new FoilCountStepper(FoilCountModel::forStack(total), name, [count](int c) { *count = c; }));
    auto *enter = new TdButton(u"Enter"_s, [guard, count] {
        if (guard)
            guard->finish(QVariant(*count));
    });
    enter->setObjectName(u"foil-count-enter"_s);
    modal->body()->addWidget(enter, 0, Qt::AlignRight);
    modal->show();
    // An empty result means closed. A count of 0 arrives as a QVariant holding 0, so it stays a
    // real answer.
    const std::optional<QVariant> answer = co_await modal->result();
    if (!answer)
        co_return std::nullopt;
    co_return answer->toInt();
}

}  // namespace tandrel
