// The stage rail's widgets and the rename dialog.
#include "app/stage/desktop_stage_rail.h"

#include "app/shell/coach/coach_target.h"
#include "app/shell/desktop/key_bindings_widgets.h"
#include "app/shell/kit/answer_row.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/stage/scan_app_stage.h"
#include "app/stream/stage/stage_rail.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Builds the rail from a Spec holding the preset names, the active one and a callback for each
// kind of tap. stageRailFor fills the Spec from the stage, and StageRail lays out its buttons, one
// row per name and the row menus. Taps travel back through the callbacks, which start the stage's
// coroutines only while the stage's lifetime token is alive. The rail never changes its own rows
// after construction, so showing other presets takes a new rail. askPresetName is a separate
// coroutine that shows a modal and yields the cleaned name.
QLabel *iconLabel(const QString &ligature, int px, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(ligature, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(kit::icons(px));
    label->setStyleSheet(u"color:%1;background:transparent;"_s.arg(colour.name(QColor::HexArgb)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A name on one line, cut with an ellipsis when it does not fit.
class ElidedName final : public QWidget {
public:
    // The size policy ignores the text's width, so a long name is cut by the row instead of
    // widening it. Screen readers still get the whole name.
    ElidedName(QString text, QWidget *parent)
        : QWidget(parent)
        , _text(std::move(text))
    {
        setFont(kit::font(13, 500));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(_text);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_text), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    // Worked out from the current width on each call, so a resized row cuts the name anew at its
    // next paint.
    QString shownText() const { return fontMetrics().elidedText(_text, Qt::ElideRight, width()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(kit::kInk);
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    }

private:
    QString _text;
};

class PresetRow final : public QAbstractButton {
public:
    // The index fixes the object names and the key cap digit, and StageRail::row() and menu() look
    // up by those names, so it must be the position in the list.
    PresetRow(const QString &name, bool active, int index, std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent)
        , _active(active)
    {
        setObjectName(u"stage-preset-"_s + QString::number(index));
        // Kept as a property so that rowHighlighted() can read it through a plain QAbstractButton
        // pointer.
        setProperty("highlighted", active);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name);
        setFixedHeight(34);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 2, 0);
        row->setSpacing(6);
        row->addWidget(iconLabel(active ? u"check"_s : u"dashboard"_s, 16, active ? kit::kAccent : kit::kInk55, this));
        row->addWidget(new ElidedName(name, this), 1);
        // An index without a digit gets no cap at all, which is what rowHasKeyCap() tests for.
        if (const std::optional<int> digit = stage_rail::keyCapDigit(index)) {
            auto *cap = new KeyCap(QString::number(*digit), std::nullopt, this);
            // The cap would otherwise swallow clicks meant for the row beneath it.
            cap->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(cap);
        }
        // Unlike the icon, name and cap, this child takes its own mouse events, so pressing it
        // opens the menu without applying the preset.
        _menuButton = new QToolButton(this);
        _menuButton->setObjectName(u"stage-preset-menu-"_s + QString::number(index));
        _menuButton->setText(u"more_vert"_s);
        _menuButton->setFont(kit::icons(18));
        _menuButton->setToolTip(u"Options for "_s + name);
        _menuButton->setAutoRaise(true);
        _menuButton->setPopupMode(QToolButton::InstantPopup);
        // InstantPopup buttons draw a small arrow by default; the second rule removes it so only
        // the icon shows.
        _menuButton->setStyleSheet(u"QToolButton{color:%1;border:none;background:transparent;padding:2px;}"
                                   u"QToolButton::menu-indicator{image:none;width:0;}"_s.arg(kit::kInk55.name()));
        row->addWidget(_menuButton);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
    QToolButton *menuButton() const { return _menuButton; }
    QSize sizeHint() const override { return {StageRail::kWidth, 34}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The active tint wins over hover, so the active row looks the same with the pointer on
        // it.
        QColor fill = _active ? kit::alpha(kit::kAccent, 22) : (underMouse() ? kit::kRaised : QColor(Qt::transparent));
        p.setPen(_active ? QPen(kit::alpha(kit::kAccent, 60), 1) : Qt::NoPen);
        p.setBrush(fill);
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it from
        // being clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    // Entering and leaving only ask for a repaint, since paintEvent reads underMouse() itself.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    bool _active;
    QToolButton *_menuButton = nullptr;
};

// "Next", a chevron and the key cap of the next-layout key, as a link.
class NextLink final : public QAbstractButton {
public:
    // The visible parts are child widgets that let the mouse through, so the whole link acts as
    // one button.
    NextLink(std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(u"stage-next"_s);
        setText(u"Next"_s);
        setAccessibleName(u"Next"_s);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        QLabel *label = kit::textLabel(u"Next"_s, kit::font(12, 600), kit::kAccent);
        label->setWordWrap(false);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        row->addWidget(iconLabel(u"chevron_right"_s, 16, kit::kAccent, this));
        auto *cap = new KeyCap(QString(), ScanAction::nextLayout, this);
        cap->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(cap);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // QAbstractButton leaves this pure virtual, so it has to exist; the children paint themselves.
    void paintEvent(QPaintEvent *) override { }
};

}  // namespace

// ---------------------------------------------------------------- rail button

RailButton::RailButton(
    const QString &icon, const QString &label, ScanAction action, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    // Not drawn by paintEvent, which paints only the box; the visible wording is the label child
    // below.
    setText(label);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(iconLabel(icon, 18, kit::kInk, this));
    QLabel *text = kit::textLabel(label, kit::font(13, 500), kit::kInk);
    text->setWordWrap(false);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 1);
    auto *cap = new KeyCap(QString(), action, this);
    cap->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(cap);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

QSize RailButton::sizeHint() const
{
    return {StageRail::kWidth, 38};
}

void RailButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kit::kHairline, 1));
    // isDown() also covers a press from the keyboard, when the pointer may be elsewhere.
    p.setBrush(_hover || isDown() ? kit::kRaised : kit::kSurface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void RailButton::enterEvent(QEnterEvent *)
{
    _hover = true;
    update();
}

void RailButton::leaveEvent(QEvent *)
{
    _hover = false;
    update();
}

// ---------------------------------------------------------------- the rail

StageRail::StageRail(Spec spec, QWidget *parent)
    : QWidget(parent)
    , _spec(std::move(spec))
{
    // The callbacks below read _spec through this, which holds because the buttons are children of
    // the rail and go with it.
    setObjectName(u"stage-rail"_s);
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *edit = new RailButton(
        u"edit"_s, u"Edit layout"_s, ScanAction::editLayout, [this] { _spec.openEditor(); }, this);
    edit->setObjectName(u"stage-edit-layout"_s);
    // Registered under a fixed key with this very pointer; the destructor hands both back.
    coach_target::registerTarget(u"pc.stage"_s, edit);
    _edit = edit;
    column->addWidget(edit);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 6, 0, 0);
    headerRow->setSpacing(4);
    headerRow->addWidget(new TdKicker(u"LAYOUTS"_s, std::nullopt, header));
    headerRow->addStretch(1);
    // With fewer than two presets there is nothing to step to, so _next stays null and nextLink()
    // returns null.
    if (_spec.names.size() >= 2) {
        auto *next = new NextLink([this] { _spec.next(); }, header);
        _next = next;
        headerRow->addWidget(next);
    }
    column->addWidget(header);

    if (_spec.names.isEmpty()) {
        QLabel *hint = kit::textLabel(
            u"Save presets in Edit layout, then switch here in one tap."_s, kit::caption(), kit::kInk55);
        hint->setObjectName(u"stage-presets-hint"_s);
        column->addWidget(hint);
    } else {
        auto *scroll = kit::scrollArea(this, {.seeThrough = false});
        scroll->setObjectName(u"stage-preset-list"_s);
        scroll->setStyleSheet(u"QScrollArea{background:transparent;}"_s);
        auto *inner = new QWidget(scroll);
        inner->setStyleSheet(u"background:transparent;"_s);
        auto *rows = new QVBoxLayout(inner);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        for (int i = 0; i < _spec.names.size(); ++i) {
            // A copy, because the lambdas below keep it long after the loop has ended.
            const QString name = _spec.names[i];
            // Presets are matched by name, not position: with names A and B and active B, only row
            // 1 is highlighted. With no active name, no row is.
            const bool active = _spec.active && *_spec.active == name;
            auto *row = new PresetRow(
                name, active, i, [this, name] { _spec.apply(name); }, inner);
            // The row owns its menu, so both go together and menu() finds it by searching the
            // rail's descendants.
            auto *menu = new QMenu(row);
            menu->setObjectName(u"stage-preset-options-"_s + QString::number(i));
            const std::pair<QString, StagePresetAction> entries[] = {
                {u"Save the current layout here"_s, StagePresetAction::update},
                {u"Rename"_s, StagePresetAction::rename},
                {u"Delete"_s, StagePresetAction::delete_},
            };
            for (const auto &[label, action] : entries) {
                QAction *entry = menu->addAction(label);
                const StagePresetAction chosen = action;
                // Each entry carries its own copy of the name and action, as the entries array is
                // gone by the time one is chosen.
                connect(entry, &QAction::triggered, this, [this, name, chosen] { _spec.action(name, chosen); });
            }
            row->menuButton()->setMenu(menu);
            rows->addWidget(row);
        }
        rows->addStretch(1);
        scroll->setWidget(inner);
        // Rows are 34 high with 2 between them. Four rows need 4*34 + 3*2 = 142 and fit; five need
        // 178, so the list stops at kListMaxHeight, 176, and scrolls.
        const int wanted = inner->sizeHint().height();
        scroll->setFixedHeight(std::min(wanted, kListMaxHeight));
        column->addWidget(scroll);
    }

    auto *clear = new RailButton(
        u"layers_clear"_s, u"Clear stream"_s, ScanAction::clearStage, [this] { _spec.clear(); }, this);
    clear->setObjectName(u"stage-clear"_s);
    column->addWidget(clear);
}

StageRail::~StageRail()
{
    // This runs before the base class deletes the children, so _edit still points at a live
    // button.
    coach_target::unregisterTarget(u"pc.stage"_s, _edit);
}

QAbstractButton *StageRail::row(int index) const
{
    // The search goes through all descendants, as the rows sit inside the scroll area's inner
    // widget. An index without a row gives null.
    return findChild<QAbstractButton *>(u"stage-preset-"_s + QString::number(index));
}

QMenu *StageRail::menu(int index) const
{
    return findChild<QMenu *>(u"stage-preset-options-"_s + QString::number(index));
}

bool StageRail::rowHasKeyCap(int index) const
{
    // A missing row counts as one without a cap, so callers need not check the index first.
    QAbstractButton *r = row(index);
    return r && r->findChild<KeyCap *>() != nullptr;
}

bool StageRail::rowHighlighted(int index) const
{
    QAbstractButton *r = row(index);
    return r && r->property("highlighted").toBool();
}

// ---------------------------------------------------------------- rename dialog

namespace desktop_stage_rail {

namespace {

// Fire and forget on the UI loop; the operations guard themselves after each wait.
void runStageStep(QCoro::Task<void> task)
{
    // The empty callback hangs on the application object, not on a rail, so the operation does not
    // depend on the rail that started it.
    QCoro::connect(std::move(task), qApp, [] {});
}

}  // namespace

// Takes a snapshot of the presets and wires the taps. The names are copied in the order given, so
// a row's index matches its place in the stage's list.
StageRail *stageRailFor(ScanAppDesktopStage &stage, QWidget *parent)
{
    const std::optional<StagePresets> presets = stage._stageRail();
    if (!presets)
        return nullptr;
    StageRail::Spec spec;
    for (const StagePreset &preset : presets->presets)
        spec.names << preset.name;
    spec.active = presets->active;
    // A weak reference, so the rail never keeps the stage alive. Each callback must test it before
    // touching the raw pointer, because a rail can be tapped after its stage is gone.
    const std::weak_ptr<int> alive = stage.lifetime();
    ScanAppDesktopStage *controls = &stage;
    spec.openEditor = [controls, alive] {
        if (!alive.expired())
            runStageStep(controls->_openStageEdit());
    };
    spec.apply = [controls, alive](const QString &name) {
        if (!alive.expired())
            runStageStep(controls->_applyStagePreset(name));
    };
    spec.action = [controls, alive](const QString &name, StagePresetAction action) {
        if (!alive.expired())
            runStageStep(controls->_stagePresetAction(name, action));
    };
    spec.next = [controls, alive] {
        if (!alive.expired())
            runStageStep(controls->_nextStagePreset());
    };
    spec.clear = [controls, alive] {
        if (!alive.expired())
            runStageStep(controls->_clearStageAsk());
    };
    return new StageRail(std::move(spec), parent);
}

// The current name is taken by value because a coroutine may outlive the caller's string; by value
// it lives in the coroutine's frame.
QCoro::Task<std::optional<QString>> askPresetName(QWidget *context, QString current)
{
    // The dialog covers the whole window of the context. Without a context it ends at once with no
    // name, just like a cancelled dialog.
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        co_return std::nullopt;
    auto *modal = new KitModal(root, {.maxWidth = 420});
    modal->setObjectName(u"stage-rename-dialog"_s);
    modal->body()->addWidget(kit::textLabel(u"Rename layout"_s, kit::headline(), kit::kInk));
    modal->body()->addWidget(new TdKicker(u"Name"_s));
    auto *field = new QLineEdit(modal->panel());
    field->setObjectName(u"stage-rename-field"_s);
    // QLineEdit applies the limit to text set by code too, so a longer current name appears cut to
    // 40 characters.
    field->setMaxLength(40);
    field->setText(current);
    // With everything selected, the first key typed replaces the old name.
    field->selectAll();
    field->setStyleSheet(u"QLineEdit{background:%1;border:1px solid %2;border-radius:8px;padding:8px;color:%3;}"_s.arg(
        kit::kSurface.name(), kit::kHairline.name(QColor::HexArgb), kit::kInk.name()));
    modal->body()->addWidget(field);
    // The rename callback holds guarded pointers, which turn null when Qt deletes the dialog or
    // field, so a late call does nothing.
    QPointer<KitModal> guard(modal);
    QPointer<QLineEdit> text(field);
    const auto rename = [guard, text] {
        if (!guard || !text)
            return;
        // A name that cleans to nothing keeps the dialog open.
        if (const std::optional<QString> cleaned = StagePreset::cleanName(text->text()))
            guard->finish(QVariant(*cleaned));
    };
    auto asking = kit::askLine(modal, field, u"stage-rename-cancel"_s, u"Rename"_s, u"stage-rename-action"_s, rename);
    // Suspends here until the dialog is answered, then passes its result on unchanged.
    co_return co_await std::move(asking);
}

}  // namespace desktop_stage_rail

}  // namespace tandrel
