// The streaming settings panel.
#include "app/stage/streaming_settings.h"

#include "app/platform/core/completion.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// All the panel's texts go through here with wrapping on, so long captions don't force the panel
// wider. The name is given where a label has to be found again.
QLabel *plain(const QString &text, const QFont &font, const QColor &colour, const QString &name = {})
{
    return kit::label(text, {.colour = colour, .font = font, .wrap = true, .name = name});
}

// The text is a ligature name that the icon font draws as one glyph. Mouse events pass through the
// label, so a tap on the icon still reaches the row beneath it.
QLabel *icon(const QString &ligature)
{
    auto *label = new QLabel(ligature);
    label->setFont(kit::icons(18));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kit::kInk55);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A label's position is its `MarkupMode` value, because the mode control casts its index both
// ways. Reordering the labels or the enum alone would select the wrong markup.
const QStringList kModeLabels {u"None"_s, u"Flat $"_s, u"Percent %"_s, u"Curve"_s};

}  // namespace

// `_state` is built from the member `_args`, not from the parameter, which has already been moved
// from. This needs `_args` to stay declared before `_state`.
DesktopStreamingSettings::DesktopStreamingSettings(Args args, QWidget *parent)
    : QWidget(parent)
    , _args(std::move(args))
    , _state(_args.pricing)
{
    setObjectName(u"streaming-settings"_s);
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(0, 0, 0, 0);
    _outer->setSpacing(0);
    _build();
}

DesktopStreamingSettings::~DesktopStreamingSettings() = default;

// Looks a row up by the title it was added under, or gives null when it isn't part of the current
// build, as with the OBS address while no server runs. A returned row is good until the next
// `_build()`, which replaces them all.
TdRow *DesktopStreamingSettings::row(const QString &title) const
{
    const auto found = _rows.find(title);
    return found == _rows.end() ? nullptr : found->second;
}

// For changes that may add or remove controls, such as the mode or a switch. Fields being typed in
// must go through `_apply` with `Redraw::texts` instead.
void DesktopStreamingSettings::_set(const StreamPricing &pricing)
{
    _apply(pricing, Redraw::all);
}

// Stores the pricing first, since both ways of redrawing read it from `_state`, and then tells the
// owner. `Redraw::texts` leaves the widgets in place: a full rebuild on each keystroke or slider
// move would take away the very field or handle the user is holding.
void DesktopStreamingSettings::_apply(const StreamPricing &pricing, Redraw redraw)
{
    _state._set(pricing);
    if (redraw == Redraw::all)
        _build();
    else
        _refreshTexts();
    if (_args.onChange)
        _args.onChange(pricing);
}

// A text that yields no pricing is not reported through `onChange`. The labels are refreshed even
// so, because the curve's note has to show the error while the last good pricing stays in force.
void DesktopStreamingSettings::_curveField(const QString &which, const QString &text)
{
    if (const std::optional<StreamPricing> next = _state._curveField(which, text))
        _apply(*next, Redraw::texts);
    else
        _refreshTexts();
}

// A missing `openStage` hook counts as a failure to open. The pointer is tested again after the
// hook because the panel may have been destroyed during the call, and that test must come before
// `isVisible()` and `_args` are touched.
QCoro::Task<void> DesktopStreamingSettings::_open(bool edit)
{
    const QPointer<DesktopStreamingSettings> self(this);
    const bool opened = _args.openStage && _args.openStage(edit);
    if (!opened && self && isVisible() && _args.stageAddress && _args.toast)
        _args.toast(u"Couldn't open the stage window. Its address is "_s + _args.stageAddress->toString());
    co_return;
}

// Puts a hairline before every row but the first, judged by `_rows` being empty. The check
// therefore has to come before the row is entered, and `_build()` must clear `_rows` or the new
// list would open with a line.
TdRow *DesktopStreamingSettings::_addRow(TdRow *row, const QString &title)
{
    if (!_rows.empty())
        _list->addWidget(new TdRule(kit::kHairline));
    row->setObjectName(u"streaming-row"_s);
    _rows[title] = row;
    _list->addWidget(row);
    return row;
}

// The row's tap inverts the `value` captured at build time. This stays right because flipping a
// switch rebuilds the rows. The slider changes its interval without a rebuild, but keeps it
// between 50 and 100, so that switch remains on.
TdRow *DesktopStreamingSettings::_switchRow(
    const QString &title, const QString &subtitle, bool value, std::function<void(bool)> set)
{
    // The switch and the row's own tap both invert the value in force.
    auto *toggle = new TdToggle(value, [set](bool on) { set(on); });
    toggle->setObjectName(u"streaming-switch"_s);
    toggle->setAccessibleName(title);
    return new TdRow(
        title, subtitle, toggle, [set, value] { set(!value); }, {}, 56);
}

QLineEdit *DesktopStreamingSettings::_numberField(const QString &key, const QString &text)
{
    auto *field = new QLineEdit(text);
    field->setObjectName(key);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Digits and "." only.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9.]*"_s), field));
    field->setStyleSheet(u"QLineEdit{background:%1;border:1px solid %2;border-radius:8px;padding:6px;color:%3;}"_s.arg(
        kit::kSurface.name(), kit::kHairline.name(QColor::HexArgb), kit::kInk.name()));
    field->setMaximumWidth(110);
    return field;
}

void DesktopStreamingSettings::_build()
{
    // The old rows may be inside their own event (a switch's tap): they go once the loop is back.
    if (_content) {
        // Hidden at once so that the old rows take no space in the layout beside the new ones
        // until they are deleted.
        _content->hide();
        _content->deleteLater();
    }
    // These all point into the content that is going away. The new mode may not create an example,
    // a note or preview lines, and `_refreshTexts()` would then write to labels awaiting deletion
    // if the pointers weren't reset.
    _rows.clear();
    _preview.clear();
    _example = nullptr;
    _note = nullptr;
    _sliderValue = nullptr;
    _content = new QWidget(this);
    _outer->addWidget(_content);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(8);
    const StreamPricing p = _state.pricing();
    const QPointer<DesktopStreamingSettings> self(this);
    // Merges a change into the pricing in force at that moment rather than into the copy `p`.
    // Amounts typed and slider moves made since the build don't rebuild, so starting from `p`
    // would undo them.
    const PricingChange change = [self](StreamPricing::Changes c) {
        if (self)
            self->_set(self->_state.pricing().copyWith(c));
    };

    _buildMarkup(column, p, change);

    auto *rows = new QWidget(_content);
    _list = new QVBoxLayout(rows);
    _list->setContentsMargins(0, 4, 0, 0);
    _list->setSpacing(0);
    column->addWidget(rows);

    _buildSwitchRows(rows, p, change);
    _buildStageRows();
    // Must follow the builders: the example, note and preview labels were created empty and get
    // their first text here.
    _refreshTexts();
    _content->show();
}

// The markup heading, its mode and the fields of that mode, with the curve's preview or the example.
void DesktopStreamingSettings::_buildMarkup(QVBoxLayout *column, const StreamPricing &p, const PricingChange &change)
{
    const QPointer<DesktopStreamingSettings> self(this);
    column->addWidget(plain(u"Price markup"_s, kit::rowTitle(), kit::kInk, u"streaming-markup-heading"_s));
    column->addWidget(plain(
        u"Added to every price the stage shows your viewers. Your collection and exports keep the market price."_s,
        kit::caption(), kit::kInk55));
    // Copies `change` into the callback, which outlives this call; capturing the reference would
    // leave it pointing at a local of `_build()`. Choosing a mode rebuilds the panel, and that is
    // what brings up the other mode's fields.
    auto *modes = new TdSegmented(kModeLabels, static_cast<int>(p.mode),
        [change](int index) { change({.mode = static_cast<MarkupMode>(index)}); });
    modes->setObjectName(u"streaming-markup-mode"_s);
    column->addWidget(modes);

    if (p.mode == MarkupMode::curve)
        _buildCurveFields(column);
    if (p.mode == MarkupMode::flat || p.mode == MarkupMode::percent) {
        const bool flat = p.mode == MarkupMode::flat;
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        const QString label = flat ? u"Dollars added to each card"_s : u"Percent added to each card"_s;
        line->addWidget(plain(label, kit::caption(), kit::kInk55));
        if (flat)
            line->addWidget(plain(u"$ "_s, kit::body(), kit::kInk));
        // Flat and percent share this one text, so a 5 typed as dollars is offered as 5 percent
        // after a change of mode.
        QLineEdit *amount = _numberField(u"streaming-amount"_s, _state._amount);
        amount->setAccessibleName(label);
        line->addWidget(amount);
        if (!flat)
            line->addWidget(plain(u"%"_s, kit::body(), kit::kInk));
        line->addStretch(1);
        // `textEdited` reports typing and not text set from code. The redraw is limited to the
        // labels, which keeps the cursor in the field and updates the example with each keystroke.
        QObject::connect(amount, &QLineEdit::textEdited, this, [self](const QString &text) {
            if (self)
                self->_apply(self->_state._amountField(text), Redraw::texts);
        });
        column->addLayout(line);
    }
    if (p.mode != MarkupMode::curve) {
        _example = plain(QString(), kit::caption(), kit::kInk55, u"streaming-example"_s);
        column->addWidget(_example);
    }
}

// The curve's two rows of price and markup, its note and the preview lines.
void DesktopStreamingSettings::_buildCurveFields(QVBoxLayout *column)
{
    const QPointer<DesktopStreamingSettings> self(this);
    const auto curveRow = [this, self](const QString &title, const QString &usdKey, const QString &usdText,
                              const QString &pctKey, const QString &pctText) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(plain(title, kit::caption(), kit::kInk55));
        line->addWidget(plain(u"$ "_s, kit::body(), kit::kInk));
        QLineEdit *usd = _numberField(u"streaming-curve-"_s + usdKey, usdText);
        usd->setAccessibleName(title);
        line->addWidget(usd);
        line->addSpacing(10);
        line->addWidget(plain(u"Markup"_s, kit::caption(), kit::kInk55));
        QLineEdit *pct = _numberField(u"streaming-curve-"_s + pctKey, pctText);
        pct->setAccessibleName(u"Markup"_s);
        line->addWidget(pct);
        line->addWidget(plain(u"%"_s, kit::body(), kit::kInk));
        line->addStretch(1);
        // The pair's key tells `_curveField` which of the four numbers was typed. It is copied
        // into the handler because the pairs are gone once the loop ends.
        for (const auto &[field, key] : {std::pair {usd, usdKey}, std::pair {pct, pctKey}}) {
            QObject::connect(field, &QLineEdit::textEdited, this, [self, which = key](const QString &text) {
                if (self)
                    self->_curveField(which, text);
            });
        }
        return line;
    };
    column->addLayout(curveRow(u"Cards up to"_s, u"lowUsd"_s, _state._lowUsd, u"lowPct"_s, _state._lowPct));
    column->addLayout(curveRow(u"Cards from"_s, u"highUsd"_s, _state._highUsd, u"highPct"_s, _state._highPct));
    _note = plain(QString(), kit::caption(), kit::kInk55, u"streaming-curve-note"_s);
    column->addWidget(_note);
    // One empty line per preview price. `_refreshTexts()` fills them by position, so they have to
    // be collected in the same order as the prices.
    for (int i = 0; i < stream_settings::kPreviewPrices.size(); ++i) {
        QLabel *line = plain(QString(), kit::mono(12), kit::kInk, u"streaming-preview-line"_s);
        _preview << line;
        column->addWidget(line);
    }
}

// The stream switches with the key bindings row, and the lighter-scanning slider when it is on.
void DesktopStreamingSettings::_buildSwitchRows(QWidget *rows, const StreamPricing &p, const PricingChange &change)
{
    const QPointer<DesktopStreamingSettings> self(this);
    _addRow(_switchRow(u"Show market price too"_s, u"Smaller, beside the marked-up price"_s, p.showMarket,
                [change](bool on) { change({.showMarket = on}); }),
        u"Show market price too"_s);
    auto *chevron = icon(u"chevron_right"_s);
    _addRow(new TdRow(
                u"Key bindings"_s, u"Every scanner button has a key -- tap to see or change them"_s, chevron,
                [self] {
                    if (!self || !self->_args.keyBindings)
                        return;
                    // The panel is passed as a parameter, which is copied into the coroutine's
                    // frame. A capture would live in this temporary lambda and be gone after the
                    // first suspension.
                    [](QPointer<DesktopStreamingSettings> panel) -> Detached {
                        auto showing = panel->_args.keyBindings(panel.data());
                        co_await std::move(showing);
                        // The panel may have been closed while the bindings were showing, so the
                        // pointer is tested after the wait before the rows are built again.
                        if (panel)
                            panel->_build();
                    }(self);
                },
                {}, 56),
        u"Key bindings"_s);
    // The update check is a Windows installer's; this build has no such row.
    _addRow(_switchRow(u"Hotkeys while OBS is in front"_s,
                u"Ctrl+Alt + S scan - F foil - N next pack - Z undo - L next layout - 1-9 layouts"_s, p.globalHotkeys,
                [change](bool on) { change({.globalHotkeys = on}); }),
        u"Hotkeys while OBS is in front"_s);
    _addRow(_switchRow(u"Keep the camera on when leaving Scan"_s,
                u"The stage and OBS keep the picture; scanning still pauses"_s, p.keepCamera,
                [change](bool on) { change({.keepCamera = on}); }),
        u"Keep the camera on when leaving Scan"_s);
    _addRow(_switchRow(u"Lighter scanning for older PCs"_s, stream_settings::lighterSubtitle(p.scanEveryMs),
                p.scanEveryMs > 0, [change](bool on) { change({.scanEveryMs = on ? 75 : 0}); }),
        u"Lighter scanning for older PCs"_s);
    if (p.scanEveryMs > 0)
        _addLighterSlider(rows, p.scanEveryMs);
    _addRow(_switchRow(u"Layout controls on the scanner"_s,
                u"Edit layout and your saved layouts, on the left of the scanner"_s, p.stageControls,
                [change](bool on) { change({.stageControls = on}); }),
        u"Layout controls on the scanner"_s);
    _addRow(
        _switchRow(u"Ripping button on the scanner"_s, u"Start rip asks what you paid; Stop zeroes the rip widget"_s,
            p.ripButton, [change](bool on) { change({.ripButton = on}); }),
        u"Ripping button on the scanner"_s);
    _addRow(_switchRow(u"Break button on the scanner"_s,
                u"A Whatnot break board for the stream: pick the format, type in the buyers Whatnot assigns"_s,
                p.breakButton, [change](bool on) { change({.breakButton = on}); }),
        u"Break button on the scanner"_s);
}

// The lighter-scanning interval: a slider from 50 to 100 ms in stops of 10, with its value.
void DesktopStreamingSettings::_addLighterSlider(QWidget *rows, int scanEveryMs)
{
    const QPointer<DesktopStreamingSettings> self(this);
    auto *sliderRow = new QWidget(rows);
    sliderRow->setObjectName(u"streaming-lighter-slider-row"_s);
    auto *line = new QHBoxLayout(sliderRow);
    line->setContentsMargins(16, 0, 16, 8);
    line->addWidget(plain(u"50 ms"_s, kit::caption(), kit::kInk55));
    auto *slider = new QSlider(Qt::Horizontal, sliderRow);
    slider->setObjectName(u"streaming-lighter-slider"_s);
    slider->setRange(50, 100);
    slider->setSingleStep(10);
    slider->setPageStep(10);
    slider->setTickInterval(10);
    slider->setTickPosition(QSlider::TicksBelow);
    // Set before the handler is connected, so that showing the stored interval doesn't round it to
    // a stop or report a change nobody made.
    slider->setValue(scanEveryMs);
    line->addWidget(slider, 1);
    line->addWidget(plain(u"100 ms"_s, kit::caption(), kit::kInk55));
    _sliderValue
        = plain(QString::number(scanEveryMs) + u" ms"_s, kit::caption(), kit::kInk, u"streaming-lighter-value"_s);
    line->addWidget(_sliderValue);
    // A move lands on a stop; the switch's 75 stays between two until the slider is moved.
    QObject::connect(slider, &QSlider::valueChanged, this, [self, slider](int value) {
        if (!self)
            return;
        const int stop = stream_settings::sliderStop(value);
        if (stop != value) {
            // Without the blocker, moving the handle to its stop would emit `valueChanged` and
            // enter this handler again.
            const QSignalBlocker hold(slider);
            slider->setValue(stop);
        }
        // Several handle positions share a stop, so a drag reports a change when it reaches a new
        // stop and not at every position. Only the texts are redrawn, which keeps the slider alive
        // under the drag.
        if (stop != self->_state.pricing().scanEveryMs)
            self->_apply(self->_state.pricing().copyWith({.scanEveryMs = stop}), Redraw::texts);
    });
    _list->addWidget(sliderRow);
}

// The stage window rows and, while a server runs, the address to put into OBS.
void DesktopStreamingSettings::_buildStageRows()
{
    const QPointer<DesktopStreamingSettings> self(this);
    const bool staged = _args.stageAddress.has_value();
    // Makes a tap action that checks the panel is still there before it starts `_open`. Without an
    // address the rows get an empty function instead, which makes them untappable.
    const auto opener = [self](bool edit) -> std::function<void()> {
        return [self, edit] {
            if (self)
                QCoro::connect(self->_open(edit), self.data(), [] {});
        };
    };
    _addRow(new TdRow(u"Open stage window"_s,
                staged ? u"Camera and widgets only — capture it in OBS"_s : u"Available once the camera is on"_s,
                icon(u"open_in_new"_s), staged ? opener(false) : std::function<void()> {}, {}, 56),
        u"Open stage window"_s);
    _addRow(new TdRow(u"Edit stage layout"_s, u"Move, resize and turn widgets on or off"_s, icon(u"dashboard"_s),
                staged ? opener(true) : std::function<void()> {}, {}, 56),
        u"Edit stage layout"_s);
    if (staged) {
        const QString address = _args.stageAddress->toString();
        auto *copyIcon = icon(u"content_copy"_s);
        _addRow(new TdRow(
                    u"OBS Browser Source address"_s, stream_settings::obsSubtitle(address, _args.outputSize), copyIcon,
                    [self, address] {
                        if (!self)
                            return;
                        // The owner's `copy` hook comes first, and the system clipboard is used
                        // when none was given. The address was captured as text, so what is copied
                        // matches what the row shows.
                        if (self->_args.copy)
                            self->_args.copy(address);
                        else if (QClipboard *clipboard = QGuiApplication::clipboard())
                            clipboard->setText(address);
                        if (self->isVisible() && self->_args.toast)
                            self->_args.toast(u"Copied "_s + address);
                    },
                    u"link"_s, 56),
            u"OBS Browser Source address"_s);
    }
}

// Brings the labels in line with `_state` without creating or removing a widget. The pointers
// tested here are null when the current mode or switch has no such label.
void DesktopStreamingSettings::_refreshTexts()
{
    const StreamPricing &p = _state.pricing();
    if (_example)
        _example->setText(stream_settings::exampleLine(p));
    if (_note) {
        _note->setText(_state.curveNote());
        QPalette palette = _note->palette();
        palette.setColor(QPalette::WindowText, _state.curveError() ? kit::kAccent : kit::kInk55);
        _note->setPalette(palette);
    }
    const QStringList lines = stream_settings::previewLines(p);
    // Stops at the shorter of the two lists. Outside the curve mode there are no preview labels,
    // so nothing is written.
    for (int i = 0; i < _preview.size() && i < lines.size(); ++i)
        _preview[i]->setText(lines[i]);
    // Needed for slider moves, which redraw texts alone: the row's subtitle depends on the
    // interval and would otherwise keep the one it was built with.
    if (TdRow *lighter = row(u"Lighter scanning for older PCs"_s); lighter && lighter->subtitleLabel())
        lighter->subtitleLabel()->setText(stream_settings::lighterSubtitle(p.scanEveryMs));
    if (_sliderValue)
        _sliderValue->setText(QString::number(p.scanEveryMs) + u" ms"_s);
}

}  // namespace tandrel
