// The settings button, the chip rows and the "Bell settings" sheet.
#include "app/alerts/mover_knobs_sheet.h"

#include "app/alerts/movers_screen_text.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Shows the alert settings as a cog button and a sheet of chips, and writes taps back to the
// MoverKnobs held by the MoversService. A tap starts a detached update or reset and leaves the
// widgets as they are; they are redrawn when a listener fires and rebuild() reads the current
// values again. The button listens to the knobs alone, while the sheet also listens to the service
// for its live counts. Both widgets keep a reference to the service and remove their listeners on
// destruction, so the service has to outlive them.
void pickKnobs(MoverKnobs &knobs, MoverKnobs::Change change)
{
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine frame while captures would die with the temporary lambda at the
    // first suspension. The knobs must stay alive until the update ends.
    [](MoverKnobs *target, MoverKnobs::Change c) -> Detached {
        auto updating = target->update(c);
        co_await std::move(updating);
    }(&knobs, change);
}

}  // namespace

// --- KnobChip ---

KnobChip::KnobChip(const QString &label, bool selected, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent)
    , _selected(selected)
{
    setText(label);
    setAccessibleName(label);
    // The button holds no toggle state of its own: the selection is fixed at construction, and a
    // new one shows only when the sheet builds new chips.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFont(kit::font(13, 600));
    // onTap is called without a check, so it must not be empty.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

QSize KnobChip::sizeHint() const
{
    // The 28 leaves 14 pixels on each side of the text: a 40-pixel label gives 68, while a
    // 20-pixel one gives 48 and is raised to 56.
    const int w = QFontMetrics(font()).horizontalAdvance(text()) + 28;
    return {std::max(56, w), 40};
}

void KnobChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the 1.5 pen, so the thicker outline of a selected chip is not cut at
    // the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (_selected) {
        p.setBrush(kit::alpha(kit::kAccent, 14));
        p.setPen(QPen(kit::kAccent, 1.5));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kit::kHairline, 1));
    }
    p.drawRoundedRect(box, 10, 10);
    p.setPen(_selected ? kit::kAccent : kit::kInk);
    p.drawText(rect(), Qt::AlignCenter, text());
}

// --- MoverKnobsButton ---

MoverKnobsButton::MoverKnobsButton(MoversService &service, QWidget *parent)
    : QWidget(parent)
    , _service(service)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _listener = _service.knobs().addListener([this] { rebuild(); });
    rebuild();
}

MoverKnobsButton::~MoverKnobsButton()
{
    // The listener captures this, so it has to go before the widget does.
    _service.knobs().removeListener(_listener);
}

void MoverKnobsButton::rebuild()
{
    // Hiding takes the old plate out of the layout at once, while deleteLater keeps it alive for
    // any event it is still handling.
    if (_plate) {
        _plate->hide();
        _plate->deleteLater();
    }
    // Set before the plate is built, which takes the dot as a constructor argument; dotShown()
    // reports the same value.
    _dot = !_service.knobs().isDefault();
    auto *plate = new TdPlateButton(
        u"settings"_s, QString(), TdPlateTone::plain, 44, 26, kit::kAccent, false, _dot,
        [this] {
            // The QPointer turns null if the button is destroyed, and then no sheet is opened.
            [](QPointer<QWidget> context, MoversService *service) -> Detached {
                if (!context) {
                    co_return;
                }
                auto showing = MoverKnobsSheet::open(context.data(), *service);
                co_await std::move(showing);
            }(this, &_service);
        },
        u"Bell settings"_s, u"Bell settings"_s);
    plate->setObjectName(u"bell-cog"_s);
    _plate = plate;
    layout()->addWidget(plate);
}

// --- MoverKnobsSheet ---

MoverKnobsSheet::MoverKnobsSheet(MoversService &service, QWidget *parent)
    : QWidget(parent)
    , _service(service)
{
    setObjectName(u"bell-sheet"_s);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // The two listeners are registered with different objects, so each id is kept for removal from
    // its own source.
    _knobsListener = _service.knobs().addListener([this] { rebuild(); });
    _serviceListener = _service.addListener([this] { rebuild(); });
    rebuild();
}

MoverKnobsSheet::~MoverKnobsSheet()
{
    _service.knobs().removeListener(_knobsListener);
    _service.removeListener(_serviceListener);
}

QCoro::Task<void> MoverKnobsSheet::open(QWidget *context, MoversService &service)
{
    // The builder holds the service by reference, so the service must live until the sheet closes.
    // Adding the new widget to the body's layout hands it to the sheet's widget tree.
    auto showing = theme::showTdSheet(
        [&service](KitModal &, QVBoxLayout &body) { body.addWidget(new MoverKnobsSheet(service)); }, context);
    co_await std::move(showing);
}

QWidget *MoverKnobsSheet::_row(const QString &title, const std::vector<Step> &steps, double current,
    std::function<void(double)> pick, const QString &rowId)
{
    auto *row = new QWidget;
    row->setObjectName(u"bell-row-"_s + rowId);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new TdKicker(title));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(8, 8, chips);
    for (const Step &step : steps) {
        // A chip is selected on exact equality, so a current value that matches no step leaves the
        // whole row unselected. The value is captured by copy because step ends with the loop.
        auto *chip = new KnobChip(step.label, step.value == current, [pick, value = step.value] { pick(value); });
        chip->setObjectName(u"bell-chip-"_s + rowId + u'-' + step.key);
        flow->addWidget(chip);
    }
    column->addWidget(chips);
    return row;
}

void MoverKnobsSheet::rebuild()
{
    // A rebuild can be set off by a chip inside this very content, so the old widgets are deleted
    // only after control is back in the event loop.
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    _content = new QWidget;
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    QLabel *title = kit::textLabel(u"Bell settings"_s, kit::screenTitle(), kit::kInk);
    title->setObjectName(u"bell-sheet-title"_s);
    column->addWidget(title);
    column->addWidget(kit::textLabel(u"A card counts when it clears every line below."_s, kit::caption(), kit::kInk55));
    // Capturing this reference by reference binds the callbacks to the service's own object, so
    // they stay valid after rebuild() returns.
    MoverKnobs &knobs = _service.knobs();
    const auto money = [](const QList<qint64> &values) {
        std::vector<Step> steps;
        for (const qint64 v : values) {
            steps.push_back({double(v), QString::number(v), movers_screen::knobMoney(v)});
        }
        return steps;
    };
    std::vector<Step> pct;
    for (const double v : mover_knobs::kPctSteps) {
        QString key = QString::number(v);
        // Whole percents get a decimal so that keys have one form: 5 becomes 5.0 and 2.5 stays as
        // it is. The key ends up in the chip's object name, as in bell-chip-pct-5.0.
        if (!key.contains(u'.')) {
            key += u".0"_s;
        }
        pct.push_back({v, key, movers_screen::knobPct(v)});
    }
    std::vector<Step> days;
    for (const qint64 v : mover_knobs::kDaysSteps) {
        days.push_back({double(v), QString::number(v), movers_screen::_daysLabel(v)});
    }
    // Steps travel as double so that one row builder serves cents, percents and days; whole
    // numbers are exact in a double up to 2^53. The change names only this row's field.
    column->addWidget(_row(
        u"Price moved by at least"_s, money(mover_knobs::kCentsSteps), double(knobs.minCents()),
        [&knobs](double v) { pickKnobs(knobs, {.minCents = v}); }, u"cents"_s));
    column->addWidget(_row(
        u"And by at least"_s, pct, knobs.minPct(), [&knobs](double v) { pickKnobs(knobs, {.minPct = v}); }, u"pct"_s));
    column->addWidget(_row(
        u"On cards worth at least"_s, money(mover_knobs::kCardSteps), double(knobs.minCardCents()),
        [&knobs](double v) { pickKnobs(knobs, {.minCardCents = v}); }, u"card"_s));
    column->addWidget(_row(
        u"Looking back"_s, days, double(knobs.windowDays()),
        [&knobs](double v) { pickKnobs(knobs, {.windowDays = v}); }, u"days"_s));
    QLabel *live = kit::textLabel(
        movers_screen::liveLine(_service.moves().size(), _service.hot().size()), kit::caption(), kit::kInk55);
    live->setObjectName(u"bell-live-line"_s);
    column->addWidget(live);
    if (!knobs.isDefault()) {
        auto *back = new TdButton(
            u"Back to normal"_s,
            [&knobs] {
                [](MoverKnobs *target) -> Detached {
                    auto resetting = target->reset();
                    co_await std::move(resetting);
                }(&knobs);
            },
            TdButtonKind::ghost, 48);
        back->setObjectName(u"bell-back-to-normal"_s);
        column->addWidget(back);
    }
    _column->addWidget(_content);
}

}  // namespace tandrel
