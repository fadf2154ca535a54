// The anchored condition list and the grade panel with its snapping wheel, each a layer over the
// window that a tap on its backdrop or the back keys close without an answer.
#include "app/card_detail/copies/copy_kind_picker.h"

#include "app/card_detail/copies/copy_kind_parts.h"
#include "app/market/prices/price_proto.h"
#include "app/model/card/copy_kind.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/parts/sprite_loop.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

using copy_kind_parts::BoxButton;
using copy_kind_parts::BoxLook;
using copy_kind_parts::FitText;

// --- the panel's state ---

GradePanelState::GradePanelState(std::optional<QString> company, std::optional<QString> grade)
{
    // Both optionals are read only when the pair is valid, so a missing company or grade is not
    // dereferenced.
    const bool valid = copy_kind::validGrade(company, grade);
    // Fixed here for the life of the panel. It marks what the copy was on opening, not what is
    // being picked now.
    _wasRaw = !valid;
    _co = valid ? *company : u"psa"_s;
    _grade = valid ? *grade : u"10"_s;
    // Comes last, because the item is looked up from the company and grade just chosen.
    _wheel = _controllerAt(_co, _grade);
}

std::unique_ptr<GradeWheelController> GradePanelState::_controllerAt(const QString &co, const QString &grade)
{
    // indexOf gives -1 for a grade that is not on the ladder; the floor of 0 turns that into the
    // top grade. The explicit type lets the literal 0 and the qsizetype index share one std::max.
    return std::make_unique<GradeWheelController>(
        std::max<qsizetype>(0, copy_kind_picker::copyGradeLadder(co).indexOf(grade)));
}

bool GradePanelState::_pickCompany(const QString &code)
{
    // Returning false tells the panel to keep its wheel, with its position and any scroll in
    // progress.
    if (code == _co)
        return false;
    _co = code;
    // The grade is kept if the new company has it, such as 9.5 from PSA to CGC. Otherwise it
    // becomes 10, as with 10b from BGS to PSA.
    if (!copy_kind::validGrade(_co, _grade))
        _grade = u"10"_s;
    // The controller is replaced even when the grade is kept, since the same grade may have
    // another index on the new ladder. References from wheel() taken before this call no longer
    // hold.
    _wheel = _controllerAt(_co, _grade);
    return true;
}

bool GradePanelState::centreAt(int index)
{
    const QStringList ladder = this->ladder();
    // An index outside the ladder changes neither the controller nor the grade.
    if (index < 0 || index >= ladder.size())
        return false;
    // The controller follows even when the grade turns out to be the same; the result only says
    // whether the grade changed.
    _wheel->setItem(index);
    if (ladder.at(index) == _grade)
        return false;
    _grade = ladder.at(index);
    return true;
}

namespace copy_kind_picker {
namespace {

// The height in pixels of a row in both pickers and the step the wheel snaps to. A wheel offset is
// the item index times this, so item 2 rests at 80. The condition box's height of 208 also builds
// on it: five rows and two margins of 4.
constexpr int kItem = 40;

// The dark box of both pickers.
class PickerBox : public QWidget {
public:
    explicit PickerBox(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the 1 px outline on pixel centres, so it is drawn sharp and is
        // not cut off at the widget's edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, kit::kSurface);
        p.setPen(QPen(kit::kHairline, 1));
        p.drawPath(path);
    }
};

QString spokenPrice(const std::optional<qint64> &cents)
{
    // Spoken text says "no price" where the screen shows a dash.
    return cents ? price_proto::protoMoney(*cents) : u"no price"_s;
}

FitText *priceText(const std::optional<qint64> &cents, const QString &key, QWidget *parent)
{
    // Dimmer ink marks a missing price, on top of the dash.
    auto *text = new FitText(price_proto::protoMoneyOrDash(cents), kit::font(13.5, 600),
        cents ? kit::kInk : kit::kInk42, Qt::AlignRight, parent, true);
    text->setObjectName(key);
    return text;
}

BoxLook tintLook(bool on, double radius = 6)
{
    // The unmarked look keeps the same radius and only goes transparent, so marking a button
    // changes its colours and not its shape.
    if (on)
        return {kit::alpha(kit::kAccent, 18), kit::kAccent, radius};
    return {Qt::transparent, Qt::transparent, radius};
}

// A layer over the window holding `box` where `place` puts it; fades in unless motion is off.
KitModal *openLayer(QWidget *context, const QString &backdrop, std::function<QRect(const QSize &)> place)
{
    // Without a context or a window there is nothing to lie over. The result is then null, and
    // both pickers answer none.
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        return nullptr;
    auto *modal = new KitModal(root, {});
    // The callback turns the window's size into the box's rectangle, so the placing rules stay in
    // the two box functions.
    modal->placeAt(std::move(place));
    modal->setAccessibleName(backdrop);
    // No margins or spacing, so the box fills exactly the rectangle that was worked out for it.
    modal->body()->setContentsMargins(0, 0, 0, 0);
    modal->body()->setSpacing(0);
    const sprite_loop::MotionSignals motion = sprite_loop::motionSignals();
    // Either signal alone is enough to switch the fade off.
    const int fade = pickerFadeMs(motion.animationsDisabled || motion.reduceMotion);
    modal->setProperty("copy-picker-fade-ms", fade);
    if (fade > 0) {
        auto *effect = new QGraphicsOpacityEffect(modal);
        // Starts fully transparent, so the layer does not flash at full strength before the
        // animation's first step.
        effect->setOpacity(0);
        modal->setGraphicsEffect(effect);
        auto *in = new QPropertyAnimation(effect, "opacity", modal);
        in->setDuration(fade);
        in->setStartValue(0.0);
        in->setEndValue(1.0);
        // Taking the effect off also deletes it. Left on, it would keep the whole layer rendering
        // through an offscreen buffer.
        QObject::connect(in, &QPropertyAnimation::finished, modal, [modal] { modal->setGraphicsEffect(nullptr); });
        in->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return modal;
}

// --- the grade wheel ---

class WheelItem final : public QWidget {
public:
    // The item has no mouse handlers, so Qt passes its presses, moves and releases up to the
    // wheel, with the position in the wheel's coordinates. Adding a handler here that accepts them
    // would stop taps and drags from reaching the wheel.
    WheelItem(const QString &grade, QWidget *parent)
        : QWidget(parent)
        , _grade(grade)
    {
        setObjectName(u"copy-grade-"_s + grade);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        auto *words = new QVBoxLayout;
        words->setSpacing(0);
        // This stretch and the one after the texts keep one or two lines centred in the row.
        words->addStretch(1);
        QFont labelFont = kit::font(15, 600);
        auto *label = new FitText(wheelLabel(grade), labelFont, kit::kInk, Qt::AlignLeft, this);
        // 15 * 1.1 = 16.5 rounds up to 17, and 2 more gives a height of 19. With the fixed height,
        // the second line still fits in the 40 px row.
        label->setFixedHeight(int(std::ceil(15 * 1.1)) + 2);
        words->addWidget(label);
        if (copy_kind::gradeIsAnyCompany(grade)) {
            auto *any = new FitText(u"any company"_s, kit::font(9.5), kit::kInk55, Qt::AlignLeft, this);
            any->setObjectName(u"copy-grade-"_s + grade + u"-any"_s);
            words->addWidget(any);
        }
        words->addStretch(1);
        row->addLayout(words, 1);
        _priceRow = row;
    }
    const QString &grade() const { return _grade; }
    void refresh(const std::optional<qint64> &cents, bool selected, bool centred)
    {
        // The price text is replaced, not changed. Deleting it also takes it out of the layout,
        // and on the first call the pointer is null, which delete accepts.
        delete _price;
        _price = priceText(cents, u"copy-grade-"_s + _grade + u"-price"_s, this);
        _price->setFixedWidth(96);
        _priceRow->addWidget(_price);
        // A child created under a parent that is already visible starts hidden, so it has to be
        // shown.
        _price->show();
        QString spoken = wheelLabel(_grade);
        if (copy_kind::gradeIsAnyCompany(_grade))
            spoken += u", any company"_s;
        spoken += u", "_s + spokenPrice(cents);
        setAccessibleName(spoken);
        setAccessibleDescription(selected ? u"selected"_s : QString());
        _selected = selected;
        // The opacity effect is made the first time an item is off centre and then reused. An item
        // that has stayed in the centre from the start has none.
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
        if (!centred && !fade) {
            fade = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(fade);
        }
        if (fade)
            fade->setOpacity(centred ? 1.0 : 0.5);
    }
    bool selected() const { return _selected; }

private:
    QString _grade;
    QHBoxLayout *_priceRow;
    FitText *_price = nullptr;
    bool _selected = false;
};

// A list of the ladder that always comes to rest on a whole item; the band at the centre marks it.
class GradeWheel final : public QWidget {
public:
    GradeWheel(const QString &co, GradeWheelController &controller, std::function<void(int)> onCentre, QWidget *parent)
        : QWidget(parent)
        , _onCentre(std::move(onCentre))
    {
        setObjectName(u"copy-grade-wheel-"_s + co);
        // The controller is read once, here, and not kept, so the wheel does not depend on it
        // after the state replaces it.
        _offset = controller.item() * kItem;
        for (const QString &grade : copyGradeLadder(co))
            _items.push_back(new WheelItem(grade, this));
        // Runs before the animation exists, so _place() must not touch _motion. Setting the offset
        // directly also means that _onCentre is not called during construction.
        _place();
        _motion = new QVariantAnimation(this);
        _motion->setEasingCurve(QEasingCurve::OutCubic);
        connect(
            _motion, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { _setOffset(v.toDouble()); });
        setFocusPolicy(Qt::NoFocus);
    }
    // The nearest whole item, kept on the ladder: an offset of 136 is 3.4 items and gives 3.
    int centre() const { return std::clamp(int(std::lround(_offset / kItem)), 0, int(_items.size()) - 1); }
    double offset() const { return _offset; }
    bool moving() const { return _motion->state() == QAbstractAnimation::Running || _dragging; }
    const std::vector<WheelItem *> &items() const { return _items; }
    // Scrolls to an item in 200 ms (at once when `ms` is 0).
    void scrollTo(int index, int ms = 200)
    {
        // Lets callers pass a target past either end, such as a wheel notch on the last item or a
        // tap below it; the scroll then goes to the end item.
        index = std::clamp(index, 0, int(_items.size()) - 1);
        // Stopped first, so that the new scroll starts from wherever the last one had got to,
        // without a jump.
        _motion->stop();
        if (ms <= 0) {
            _setOffset(index * kItem);
            return;
        }
        _motion->setDuration(ms);
        _motion->setStartValue(_offset);
        _motion->setEndValue(double(index * kItem));
        _motion->start();
    }
    void refresh(const GradePrice &priceOf, const QString &co, const QString &picked)
    {
        // Picked and centred are separate marks: the first follows the panel's grade and sets the
        // spoken "selected", the second only decides which row is undimmed.
        const int at = centre();
        for (int i = 0; i < int(_items.size()); ++i) {
            WheelItem *item = _items[size_t(i)];
            // Without a price function every row shows as having no price.
            item->refresh(priceOf ? priceOf(co, item->grade()) : std::nullopt, item->grade() == picked, i == at);
        }
    }

protected:
    // The rows are placed from the vertical middle, so a new height moves all of them.
    void resizeEvent(QResizeEvent *) override { _place(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath band;
        // Drawn under the rows, as a parent paints before its children. At a height of 200 the
        // band covers 80.5 to 119.5, the slot where the centred row sits.
        band.addRoundedRect(QRectF(0.5, height() / 2.0 - kItem / 2.0 + 0.5, width() - 1, kItem - 1), 6, 6);
        p.fillPath(band, kit::alpha(kit::kAccent, 14));
        p.setPen(QPen(kit::alpha(kit::kAccent, 70), 1));
        p.drawPath(band);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A press catches a running scroll. The drag or tap that follows is then measured from the
        // offset at that moment.
        _motion->stop();
        _pressY = event->position().y();
        _pressOffset = _offset;
        _dragging = false;
        _pressed = true;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!_pressed)
            return;
        const double dy = event->position().y() - _pressY;
        // Movement of up to 4 px still counts as a tap, so a slightly unsteady click picks a row.
        if (!_dragging && std::abs(dy) > 4)
            _dragging = true;
        // Measured from the press, not from the last move, so rounding does not add up. The sign
        // is turned because dragging up moves towards later items: 56 px up from 80 gives 136. The
        // limits keep the first and last rows from leaving the centre.
        if (_dragging)
            _setOffset(std::clamp(_pressOffset - dy, 0.0, double((int(_items.size()) - 1) * kItem)));
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!_pressed)
            return;
        _pressed = false;
        event->accept();
        if (_dragging) {
            // Cleared before the scroll starts, so that moving() depends on the animation alone
            // from here.
            _dragging = false;
            scrollTo(centre(), 200);
            return;
        }
        // A tap: the item under the pointer.
        const double fromCentre = event->position().y() - height() / 2.0;
        scrollTo(int(std::lround((_offset + fromCentre) / kItem)));
    }
    void wheelEvent(QWheelEvent *event) override
    {
        // Only the direction counts, so a large delta in one event still moves one item. Turning
        // up goes to lower indexes, the better grades.
        const int steps = event->angleDelta().y() > 0 ? -1 : event->angleDelta().y() < 0 ? 1 : 0;
        // During a scroll the step counts from where it is heading, not from the row passing the
        // centre. Three quick notches therefore move three items.
        const int target
            = _motion->state() == QAbstractAnimation::Running ? _motion->endValue().toInt() / kItem : centre();
        if (steps != 0)
            scrollTo(target + steps);
        event->accept();
    }

private:
    void _setOffset(double offset)
    {
        // Drags and scrolls both move the wheel through here. The callback runs only when another
        // item reaches the centre, not for each pixel, and after the rows are in place, so it sees
        // the new position.
        const int before = centre();
        _offset = offset;
        _place();
        const int after = centre();
        if (after != before && _onCentre)
            _onCentre(after);
    }
    void _place()
    {
        const double top = height() / 2.0 - kItem / 2.0;
        // The row whose index times 40 equals the offset lands exactly in the band; the others
        // stack above and below it.
        for (int i = 0; i < int(_items.size()); ++i)
            _items[size_t(i)]->setGeometry(0, int(std::lround(top + i * kItem - _offset)), width(), kItem);
        // Kept in step with every move, so the wheel's state can be read from outside by property
        // name.
        if (!_items.empty())
            setProperty("centre-grade", _items[size_t(centre())]->grade());
        setProperty("wheel-offset", _offset);
    }

    std::function<void(int)> _onCentre;
    // Child widgets, deleted along with the wheel, in ladder order: the position here is the item
    // number.
    std::vector<WheelItem *> _items;
    QVariantAnimation *_motion;
    double _offset = 0;
    double _pressY = 0, _pressOffset = 0;
    bool _pressed = false, _dragging = false;
};

// --- the grade panel ---

class GradePanel final : public PickerBox {
public:
    // Built without a parent; adding it to the layer's body gives it one. The state is initialised
    // before the body runs, because the buttons and the wheel are made from it.
    GradePanel(KitModal &modal, GradePrice priceOf, std::optional<QString> company, std::optional<QString> grade)
        : PickerBox(nullptr)
        , _modal(&modal)
        , _priceOf(std::move(priceOf))
        , _state(std::move(company), std::move(grade))
    {
        setObjectName(u"copy-grade-popup"_s);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(0);

        // Raw answers at once with an empty pick and does not wait for the Set button.
        auto *raw = new BoxButton(
            tintLook(_state.wasRaw()), [this] { _finish(CopyGradePick {}); }, this);
        raw->setObjectName(u"copy-grade-raw"_s);
        raw->setFixedHeight(kItem);
        raw->setMarked(_state.wasRaw());
        raw->setAccessibleName(u"Raw, not graded"_s);
        auto *rawRow = new QHBoxLayout(raw);
        rawRow->setContentsMargins(12, 0, 12, 0);
        const QColor rawInk = _state.wasRaw() ? kit::kAccent : kit::kInk;
        rawRow->addWidget(new FitText(u"Raw"_s, kit::font(14, 600), rawInk, Qt::AlignLeft, raw), 1);
        rawRow->addWidget(new FitText(u"not graded"_s, kit::font(12), kit::kInk55, Qt::AlignRight, raw));
        column->addWidget(raw);
        column->addSpacing(6);

        auto *band = new QWidget(this);
        band->setFixedHeight(200);
        auto *bandRow = new QHBoxLayout(band);
        bandRow->setContentsMargins(0, 0, 0, 0);
        bandRow->setSpacing(8);
        auto *companies = new QVBoxLayout;
        companies->setSpacing(4);
        // The buttons are stored in the order of gradeCompanies(), and _rebuild() matches them by
        // index. They start unmarked; _rebuild() marks the picked one.
        for (const QString &code : copy_kind::gradeCompanies()) {
            auto *button = new BoxButton(
                tintLook(false, 4), [this, code] { _pickCompany(code); }, band);
            button->setObjectName(u"copy-grade-co-"_s + code);
            button->setFixedSize(64, 30);
            button->setAccessibleName(u"Grading company "_s + code.toUpper());
            _companies.push_back(button);
            companies->addWidget(button);
        }
        companies->addStretch(1);
        bandRow->addLayout(companies);
        // A fixed holder for the wheel, so that a company switch can swap the wheel without
        // disturbing the row around it.
        _wheelBox = new QWidget(band);
        _wheelBox->setObjectName(u"copy-grade-wheel"_s);
        auto *wheelColumn = new QVBoxLayout(_wheelBox);
        wheelColumn->setContentsMargins(0, 0, 0, 0);
        bandRow->addWidget(_wheelBox, 1);
        column->addWidget(band);
        column->addSpacing(8);

        // The pick is read when the button is pressed, so it is the grade picked at that moment
        // and not the one the panel opened with.
        _set = new BoxButton(
            tintLook(true, 6), [this] { _finish(_state.pick()); }, this);
        _set->setObjectName(u"copy-grade-set"_s);
        _set->setFixedHeight(kItem);
        new QHBoxLayout(_set);
        _set->layout()->setContentsMargins(12, 0, 12, 0);
        column->addWidget(_set);
        // The wheel has to exist before _rebuild(), which refreshes its rows.
        _buildWheel();
        _rebuild();
    }
    ~GradePanel() override = default;

    GradePanelState &state() { return _state; }

private:
    void _finish(CopyGradePick pick)
    {
        // The answer travels as a list of two strings, with an empty string for a missing part.
        // Raw is therefore two empty strings, and showCopyGradePicker turns the list back into a
        // pick.
        if (_modal)
            _modal->finish(
                QVariant::fromValue(QStringList {pick.company.value_or(QString()), pick.grade.value_or(QString())}));
    }
    void _pickCompany(const QString &code)
    {
        // Pressing the company already picked changes nothing, so the wheel and its position stay.
        if (!_state._pickCompany(code))
            return;
        _buildWheel();
        _rebuild();
    }
    void _buildWheel()
    {
        // The old wheel goes once this turn of the loop is over; the new one rests on the new controller.
        if (_wheel) {
            // Hidden at once, so that the old wheel takes no room in the layout beside the new one
            // until it is deleted.
            _wheel->hide();
            _wheel->deleteLater();
        }
        _wheel = new GradeWheel(
            _state.co(), _state.wheel(),
            [this](int index) {
                // A new grade changes the Set label as well as the rows. If the grade stays, only
                // the rows' dimming needs to follow the centre.
                if (_state.centreAt(index))
                    _rebuild();
                else if (_wheel)
                    _wheel->refresh(_priceOf, _state.co(), _state.grade());
            },
            _wheelBox);
        _wheelBox->layout()->addWidget(_wheel);
        _wheel->show();
    }
    void _rebuild()
    {
        for (size_t i = 0; i < _companies.size(); ++i) {
            const bool picked = copy_kind::gradeCompanies().at(qsizetype(i)) == _state.co();
            BoxButton *button = _companies[i];
            button->setLook(tintLook(picked, 4));
            button->setMarked(picked);
            // A widget takes no second layout while it has one, so the old one goes first.
            // Deleting a layout leaves its widgets alive, which is why the children are deleted
            // separately.
            delete button->layout();
            for (QWidget *child : button->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                delete child;
            auto *row = new QHBoxLayout(button);
            row->setContentsMargins(6, 0, 6, 0);
            // The label is made anew because its ink depends on whether the company is picked.
            row->addWidget(new FitText(copy_kind::gradeCompanies().at(qsizetype(i)).toUpper(), kit::font(12.5, 600),
                picked ? kit::kAccent : kit::kInk, Qt::AlignHCenter, button));
        }
        _wheel->refresh(_priceOf, _state.co(), _state.grade());
        const QString label = u"Set "_s + copy_kind::gradeLabel(_state.co(), _state.grade());
        // Only the label is replaced; the layout on the Set button stays and receives the new one.
        delete _setLabel;
        _setLabel = new FitText(label, kit::font(14, 600), kit::kAccent, Qt::AlignHCenter, _set);
        _setLabel->setObjectName(u"copy-grade-set-label"_s);
        _set->layout()->addWidget(_setLabel);
        _setLabel->show();
        _set->setAccessibleName(label);
    }

    // Becomes null by itself when the layer is destroyed, so a late press finds nothing to finish.
    QPointer<KitModal> _modal;
    GradePrice _priceOf;
    GradePanelState _state;
    std::vector<BoxButton *> _companies;
    QWidget *_wheelBox = nullptr;
    GradeWheel *_wheel = nullptr;
    BoxButton *_set = nullptr;
    FitText *_setLabel = nullptr;
};

}  // namespace

QCoro::Task<std::optional<QString>> showCopyConditionPicker(
    QWidget *context, ConditionPrice priceOf, QString cond, QSet<QString> sourceCodes)
{
    if (!context)
        co_return std::nullopt;
    // All prices are fetched before the layer opens, one per condition in the list's order, so
    // that the loop below can look them up by index.
    std::vector<std::optional<qint64>> prices;
    for (const QString &code : copy_kind::conditions())
        prices.push_back(priceOf ? priceOf(code) : std::nullopt);
    // Taken as a plain rectangle. The placing callback keeps this copy and not the context widget,
    // so it does not rely on that widget still existing.
    const QRect anchor = _anchorIn(context).first;
    KitModal *modal = openLayer(context, u"Close the conditions"_s,
        [anchor](const QSize &window) { return conditionPickerBox(anchor, window); });
    if (!modal)
        co_return std::nullopt;
    auto *box = new PickerBox(modal->panel());
    box->setObjectName(u"copy-condition-popup"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
    // The row callbacks hold this guard and not the bare pointer, as the layer can close by other
    // ways than a row.
    QPointer<KitModal> guard(modal);
    for (qsizetype i = 0; i < copy_kind::conditions().size(); ++i) {
        const QString code = copy_kind::conditions().at(i);
        // A code that is not in the list matches no row, so the picker then opens with nothing
        // marked.
        const bool own = code == cond;
        const auto &cents = prices[size_t(i)];
        auto *row = new BoxButton(
            tintLook(own),
            [guard, code] {
                if (guard)
                    guard->finish(code);
            },
            box);
        row->setObjectName(u"copy-condition-"_s + code);
        row->setFixedHeight(kItem);
        row->setMarked(own);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 0, 12, 0);
        line->setSpacing(0);
        const QString label = conditionLabel(code);
        line->addWidget(
            new FitText(label, kit::font(14, own ? 600 : 400), own ? kit::kAccent : kit::kInk, Qt::AlignLeft, row), 1);
        line->addSpacing(10);
        QString spoken = label + u", "_s + spokenPrice(cents);
        // Without a price there is nothing to credit, so a marked code alone does not get the
        // source word.
        if (cents && sourceCodes.contains(code)) {
            auto *source = new FitText(u"PriceCharting"_s, kit::font(10.5), kit::kInk55, Qt::AlignRight, row);
            source->setObjectName(u"copy-condition-"_s + code + u"-source"_s);
            line->addWidget(source);
            line->addSpacing(6);
            spoken += u", PriceCharting"_s;
        }
        line->addWidget(priceText(cents, u"copy-condition-"_s + code + u"-price"_s, row));
        row->setAccessibleName(spoken);
        column->addWidget(row);
    }
    modal->body()->addWidget(box);
    // A named value: this compiler destroys the temporaries of a co_await expression twice.
    auto result = modal->result();
    // The function is suspended here until the layer is finished or dismissed. Dismissal gives an
    // empty result, which is passed on as none.
    const auto answer = co_await result;
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}

QCoro::Task<std::optional<CopyGradePick>> showCopyGradePicker(
    QWidget *context, GradePrice priceOf, std::optional<QString> company, std::optional<QString> grade)
{
    if (!context)
        co_return std::nullopt;
    const QRect anchor = _anchorIn(context).first;
    KitModal *modal = openLayer(
        context, u"Close the grades"_s, [anchor](const QSize &window) { return gradePickerBox(anchor, window); });
    if (!modal)
        co_return std::nullopt;
    // The panel finishes the layer by itself, through its Raw and Set buttons; from here on this
    // function only waits for the result.
    auto *panel = new GradePanel(*modal, std::move(priceOf), std::move(company), std::move(grade));
    modal->body()->addWidget(panel);
    // A named value: this compiler destroys the temporaries of a co_await expression twice.
    auto result = modal->result();
    const auto answer = co_await result;
    if (!answer)
        co_return std::nullopt;
    const QStringList parts = answer->toStringList();
    // Anything but two filled strings is read as raw, including a company without a grade. This
    // stays distinct from the empty result above, which means that the panel was closed.
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        co_return CopyGradePick {};
    co_return CopyGradePick {parts[0], parts[1]};
}

}  // namespace copy_kind_picker
}  // namespace tandrel
