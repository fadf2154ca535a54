/*
 * Draws the desktop camera's controls and the sheet in which a camera is chosen. Each control
 * changes the running WorkerFrameSource directly; button taps and slider releases go through
 * apply, which waits for the change, rebuilds the panel from the source's config and tells the
 * page. The picker sheet shows itself at once and redraws as the camera list and then the system's
 * names arrive. Its answer travels as encoded text through the modal and is decoded into a pick,
 * which wirePage turns into the device the page asked for. Work that waits checks that its widget
 * still exists before touching it.
 */
#include "app/scan_screen/controls/camera_panel.h"

#include "app/camera/device/camera_picker.h"
#include "app/camera/device/camera_settings_opener.h"
#include "app/camera/device/desktop_camera_pick.h"
#include "app/camera/device/scan_platform.h"
#include "app/platform/core/completion.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/shell/desktop/key_bindings_widgets.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace tandrel {

namespace {
// Rounds to the nearest whole number, where a plain cast would cut towards zero: 7.6 becomes 8,
// not 7.
int whole(double value)
{
    return static_cast<int>(std::lround(value));
}
}  // namespace

DesktopCameraControls::DesktopCameraControls(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _in(std::move(inputs))
{
    // The style sheet below selects by these names, so the two must change together.
    setObjectName(_in.stacked ? QStringLiteral("camera-panel-stacked") : QStringLiteral("camera-panel-row"));
    if (const WorkerFrameSource *w = worker())
        _state = camera_knobs::PanelState::of(w->config());
    if (_in.stacked) {
        _box = new QVBoxLayout(this);
        _box->setContentsMargins(12, 10, 12, 10);
        _box->setSpacing(4);
    } else {
        _box = new QHBoxLayout(this);
        _box->setContentsMargins(8, 4, 8, 4);
        _box->setSpacing(6);
    }
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(_in.stacked
            ? QStringLiteral("#camera-panel-stacked { background: #232532; border-radius: 12px; }")
            : QStringLiteral("#camera-panel-row { background: rgba(22,24,38,180); border-radius: 18px; }"));
    rebuild();
}

DesktopCameraControls::~DesktopCameraControls() = default;

// Null when there is no source or it is of another kind. Handlers ask again at the moment they run
// instead of keeping the pointer.
WorkerFrameSource *DesktopCameraControls::worker() const
{
    return qobject_cast<WorkerFrameSource *>(_in.source);
}

// Throws all controls away and builds them from the source's config, so labels, lit states and the
// presence of the sliders agree with it.
void DesktopCameraControls::rebuild()
{
    while (QLayoutItem *child = _box->takeAt(0)) {
        if (QWidget *w = child->widget()) {
            // Out of the panel at once (a tap may be running in it), deleted once it returns.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget, so the two are deleted
        // separately.
        delete child;
    }
    WorkerFrameSource *w = worker();
    // The knob values follow the config before the sliders below are built from them.
    if (w)
        _state.follow(w->config(), _in.stacked);
    if (_in.stacked) {
        auto *head = new QLabel(QStringLiteral("CAMERA"), this);
        head->setStyleSheet(QStringLiteral("color: rgba(233,233,237,140); font-size: 11px; font-weight: 600;"));
        _box->addWidget(head);
    }
    _box->addWidget(item(
        QStringLiteral("camera-pick"), QStringLiteral("\u2299"), camera_knobs::panelCameraLabel(_in.cameraName), true,
        ScanAction::camera,
        [this] {
            if (_in.onPickCamera)
                _in.onPickCamera();
        },
        _in.stacked ? QStringLiteral("Choose the camera") : QString()));
    // Without a worker source there is nothing to adjust, and the camera choice is the only
    // control.
    if (!w) {
        if (!_in.stacked)
            _box->addStretch();
        return;
    }
    const CameraWorkerConfig &config = w->config();
    // Offered only in the stacked form and when the page supplied an opener.
    if (_in.stacked && _in.openCameraSettings) {
        _box->addWidget(item(
            QStringLiteral("camera-speed"), QStringLiteral("\u26A1"),
            _state.openingSettings ? QStringLiteral("Opening camera settings\u2026")
                                   : QStringLiteral("Fix camera speed"),
            false, std::nullopt, [this] { fixCameraSpeed(); },
            QStringLiteral("Opens the camera's settings tool for this camera, which can speed it "
                           "up, and closes it after 5 seconds")));
    }
    _box->addWidget(item(QStringLiteral("camera-mirror"), QStringLiteral("\u21C6"), QStringLiteral("Mirror"),
        config.mirror, ScanAction::mirror, [this] { tapMirror(); }));
    _box->addWidget(
        item(QStringLiteral("camera-rotate"), QStringLiteral("\u21BB"), camera_knobs::rotationLabel(config.rotation),
            config.rotation != 0, ScanAction::rotate, [this] { tapRotate(); }));
    // The slider runs from -180 to 180 while the source gets 0 to 359: -90 becomes (-90 + 360) %
    // 360 = 270, and both ends become 180. Dragging turns the picture live; only the release
    // stores the angle.
    _box->addWidget(slider(
        QStringLiteral("camera-rotate-slider"), -180, 180, 5, _state.rotateValue, 150,
        [this](int v) {
            _state.rotateValue = v;
            if (WorkerFrameSource *src = worker())
                src->setRotation((v + 360) % 360);
        },
        [this](int v) {
            // Cleared before apply, whose rebuild lets the state follow the config again.
            _state.rotateDragging = false;
            const int degrees = (v + 360) % 360;
            QCoro::connect(apply([this, degrees]() -> QCoro::Task<void> {
                if (WorkerFrameSource *src = worker()) {
                    // With no data folder the turn reaches the source but is not stored.
                    if (_in.dataDir.isEmpty()) {
                        src->setRotation(degrees);
                    } else {
                        auto turning = scan_platform::setCameraTurn(*src, degrees, _in.dataDir);
                        co_await turning;
                    }
                }
            }),
                this, [] {});
        },
        [this] { _state.rotateDragging = true; }));
    _box->addWidget(item(QStringLiteral("camera-focus"), QStringLiteral("\u25CE"),
        camera_knobs::focusLabel(config.focus), !config.focus, ScanAction::focus, [this] { tapFocus(); }));
    // The slider exists only while the config holds a focus value; without one the button is lit
    // instead.
    if (config.focus) {
        _box->addWidget(slider(
            QStringLiteral("camera-focus-slider"), 0, 255, 5, _state.focusValue, 150,
            [this](int v) {
                _state.focusValue = v;
                if (WorkerFrameSource *src = worker())
                    src->setFocus(v);
            },
            [this](int v) {
                // The drag itself sets the source directly; going through apply there would
                // rebuild the panel and remove the slider being held. The release does it once,
                // which also renews the label.
                QCoro::connect(apply([this, v]() -> QCoro::Task<void> {
                    if (WorkerFrameSource *src = worker())
                        src->setFocus(v);
                    co_return;
                }),
                    this, [] {});
            }));
    }
    _box->addWidget(item(QStringLiteral("camera-shutter"), QStringLiteral("\u25D1"),
        camera_knobs::shutterLabel(config.exposure), !config.exposure, ScanAction::exposure, [this] { tapShutter(); }));
    // As with focus, the slider appears only while a value is set. Its step is 1, so slider units
    // and exposure values are the same.
    if (config.exposure) {
        _box->addWidget(slider(
            QStringLiteral("camera-shutter-slider"), -9, -2, 1, _state.exposureValue, 120,
            [this](int v) {
                _state.exposureValue = v;
                if (WorkerFrameSource *src = worker())
                    src->setExposure(v);
            },
            [this](int v) {
                QCoro::connect(apply([this, v]() -> QCoro::Task<void> {
                    if (WorkerFrameSource *src = worker())
                        src->setExposure(v);
                    co_return;
                }),
                    this, [] {});
            }));
    }
    if (!_in.stacked)
        _box->addStretch();
}

// Returns the bare button for the row form, or a full-width row holding the button and its key cap
// for the stacked one; the caller puts it in the layout.
QWidget *DesktopCameraControls::item(const QString &key, const QString &icon, const QString &label, bool lit,
    std::optional<ScanAction> action, std::function<void()> onTap, const QString &tooltip)
{
    auto *button = new QToolButton(this);
    button->setObjectName(key);
    button->setText(icon + QStringLiteral("  ") + label);
    button->setToolTip(tooltip);
    button->setProperty("lit", lit);
    button->setAutoRaise(true);
    const QString ink = lit ? QStringLiteral("#E7E5FE") : QStringLiteral("rgba(233,233,237,170)");
    const QString fill = lit ? QStringLiteral("rgba(145,132,217,70)") : QStringLiteral("transparent");
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border-radius: 10px; padding: 4px 8px; "
                       "font-size: 12px; text-align: left; }")
            .arg(ink, fill));
    connect(button, &QToolButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    if (!_in.stacked)
        return button;
    // A full-width row: the label cut with an ellipsis, the bound key on the right.
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Lets the button shrink below the width of its text, so a long camera name does not widen the
    // panel.
    button->setMinimumWidth(0);
    line->addWidget(button, 1);
    if (action)
        line->addWidget(new KeyCap(QString(), action, row));
    return row;
}

// QSlider counts in whole steps here and the callbacks get the value multiplied back. With a step
// of 5, -180 to 180 becomes -36 to 36, and a value of 93 becomes 18, reported as 90.
QWidget *DesktopCameraControls::slider(const QString &key, int min, int max, int step, double value, int width,
    std::function<void(int)> onChange, std::function<void(int)> onRelease, std::function<void()> onPress)
{
    auto *s = new QSlider(Qt::Horizontal, this);
    s->setObjectName(key);
    s->setRange(min / step, max / step);
    // Set before the signals are connected, so building the slider does not send its starting
    // value to the camera.
    s->setValue(whole(value) / step);
    if (!_in.stacked)
        s->setFixedWidth(width);
    connect(s, &QSlider::sliderPressed, this, [onPress] {
        if (onPress)
            onPress();
    });
    connect(s, &QSlider::valueChanged, this, [onChange, step](int v) { onChange(v * step); });
    connect(s, &QSlider::sliderReleased, this, [s, onRelease, step] { onRelease(s->value() * step); });
    return s;
}

// Takes the function by value on purpose: the callers pass lambdas that are coroutines themselves,
// and their captures live in the lambda object. The copy in this coroutine's frame keeps them
// valid until the change is done.
QCoro::Task<void> DesktopCameraControls::apply(std::function<QCoro::Task<void>()> change)
{
    const std::weak_ptr<int> alive = _alive;
    const QPointer<DesktopCameraControls> self(this);
    auto changing = change();
    co_await changing;
    // The panel may have been destroyed during the wait; from here on its members are used, so
    // both guards must hold.
    if (alive.expired() || !self)
        co_return;
    rebuild();
    if (_in.onChanged)
        _in.onChanged();
}

// The source is flipped before the preference is written, so the picture changes without waiting
// for the file. An empty data folder means that nothing is stored.
void DesktopCameraControls::tapMirror()
{
    QCoro::connect(apply([this]() -> QCoro::Task<void> {
        WorkerFrameSource *src = worker();
        if (!src)
            co_return;
        const bool mirror = !src->config().mirror;
        src->setMirror(mirror);
        if (!_in.dataDir.isEmpty()) {
            auto writing = desktop_camera_pick::writeMirrorPref(_in.dataDir, mirror);
            co_await writing;
        }
    }),
        this, [] {});
}

// With a data folder, turnCamera does the turn; without one, the source alone is turned by 90
// degrees.
void DesktopCameraControls::tapRotate()
{
    QCoro::connect(apply([this]() -> QCoro::Task<void> {
        WorkerFrameSource *src = worker();
        if (!src)
            co_return;
        if (_in.dataDir.isEmpty()) {
            src->setRotation(src->config().rotation + 90);
        } else {
            auto turning = scan_platform::turnCamera(*src, _in.dataDir);
            co_await turning;
        }
    }),
        this, [] {});
}

// Switches between no value and a fixed one. The fixed value is the panel's own, rounded to a
// whole number, so turning the slider on starts from the position the panel holds.
void DesktopCameraControls::tapFocus()
{
    QCoro::connect(apply([this]() -> QCoro::Task<void> {
        if (WorkerFrameSource *src = worker())
            src->setFocus(src->config().focus ? std::nullopt : std::optional<int>(whole(_state.focusValue)));
        co_return;
    }),
        this, [] {});
}

// Works as tapFocus does, with the exposure value kept in the panel's state.
void DesktopCameraControls::tapShutter()
{
    QCoro::connect(apply([this]() -> QCoro::Task<void> {
        if (WorkerFrameSource *src = worker())
            src->setExposure(src->config().exposure ? std::nullopt : std::optional<int>(whole(_state.exposureValue)));
        co_return;
    }),
        this, [] {});
}

void DesktopCameraControls::fixCameraSpeed()
{
    // A second tap while the tool is opening is ignored.
    if (_state.openingSettings || !_in.openCameraSettings)
        return;
    _state.openingSettings = true;
    // Shows the opening label now; the tapped button is part of what gets replaced, which rebuild
    // allows for by deleting it later.
    rebuild();
    const std::weak_ptr<int> alive = _alive;
    const QPointer<DesktopCameraControls> self(this);
    // The opener can outlast the panel, so the flag is reset only if the panel is still there.
    QCoro::connect(_in.openCameraSettings(_in.cameraName), this, [this, alive, self] {
        if (alive.expired() || !self)
            return;
        _state.openingSettings = false;
        rebuild();
    });
}

}  // namespace tandrel

// ---- the camera picker sheet ----

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

QLabel *dimLine(const QString &text, QWidget *parent)
{
    return kit::label(text, {.colour = kit::kInk55, .wrap = true}, parent);
}

// These texts are names of symbols, drawn with the kit::icons font that rowWidget sets on the
// label. A value outside the enum gives an empty text.
QString rowIconText(camera_picker::RowIcon icon)
{
    switch (icon) {
    case camera_picker::RowIcon::automatic:
        return u"auto_awesome"_s;
    case camera_picker::RowIcon::camera:
        return u"videocam"_s;
    case camera_picker::RowIcon::virtualCamera:
        return u"video_settings"_s;
    }
    return {};
}

// The sheet's body: redrawn when the camera list and then the system's names arrive.
class CameraPickerBody final : public QWidget {
public:
    // The first rebuild shows the looking line at once, so the sheet never waits for the cameras.
    // The lookups then run in a detached coroutine that rebuilds after each answer.
    CameraPickerBody(KitModal &sheet, std::optional<int> inUse, bool doorSet, CameraPickerOps ops)
        : QWidget(sheet.panel())
        , _sheet(&sheet)
        , _inUse(inUse)
        , _doorSet(doorSet)
        , _ops(std::move(ops))
    {
        setObjectName(u"camera-picker"_s);
        _box = new QVBoxLayout(this);
        _box->setContentsMargins(0, 0, 0, 0);
        _box->setSpacing(8);
        rebuild();
        const QPointer<CameraPickerBody> self(this);
        // The lambda captures nothing and gets the body and the operations as parameters, which
        // are copied into the coroutine's frame. Captures would be gone after the first wait,
        // since the lambda is a temporary that dies with this statement.
        [](QPointer<CameraPickerBody> body, CameraPickerOps ops) -> Detached {
            std::vector<CameraDevice> devices;
            if (ops.listCameras) {
                auto listing = ops.listCameras();
                devices = co_await std::move(listing);
            }
            // The user may have closed the sheet during the listing; the QPointer is null then.
            // The same check is needed after the second wait.
            if (!body)
                co_return;
            body->_devices = devices;
            // Tells an empty result from a listing still under way, as the device list is empty in
            // both cases.
            body->_listed = true;
            body->rebuild();
            QStringList names;
            // Asked for only after the cameras are on screen, so slow system names do not hold up
            // the choice.
            if (ops.systemCameraNames) {
                auto naming = ops.systemCameraNames();
                names = co_await std::move(naming);
            }
            if (!body)
                co_return;
            body->_systemNames = names;
            body->rebuild();
        }(self, _ops);
    }

private:
    void clear()
    {
        while (QLayoutItem *item = _box->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
    }

    void rebuild()
    {
        clear();
        _box->addWidget(kit::textLabel(camera_picker::heading(), kit::headline(), kit::kInk));
        _box->addWidget(dimLine(camera_picker::doorNote(_doorSet), this));
        if (!_listed) {
            auto *looking = dimLine(camera_picker::lookingLine(), this);
            looking->setObjectName(u"camera-picker-looking"_s);
            _box->addWidget(looking);
            return;
        }
        // Row 0 is the automatic choice and the cameras follow, so row 1 gets the key ending in 0.
        const auto rows = camera_picker::pickerRows(_devices, _inUse);
        for (size_t i = 0; i < rows.size(); ++i) {
            _box->addWidget(
                rowWidget(rows[i], i == 0 ? u"camera-pick-automatic"_s : u"camera-pick-"_s + QString::number(i - 1)));
            if (i == 0 && _devices.empty())
                _box->addWidget(dimLine(camera_picker::noCameraLine(), this));
        }
        QStringList listed;
        for (const CameraDevice &d : _devices)
            listed << d.name;
        // Until the system's names arrive the first list is empty, and the help box is built again
        // once they are known.
        _box->addWidget(
            helpBox(camera_picker::missingHelp(camera_settings_opener::missingCameras(_systemNames, listed))));
        // The new rows are shown, and counted in the size, once the event loop comes round.
        QTimer::singleShot(0, this, [this] { grow(); });
    }

    // The sheet sized its scrolling area for the first form; the list needs more room.
    void grow()
    {
        // Climbs to the nearest enclosing scroll area and stops there. Its minimum height is the
        // content's plus 8, at most 480: a hint of 300 gives 308, one of 600 gives 480.
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
                // Brings the layout up to date with the new rows before its size hint is read.
                _box->activate();
                scroll->setMinimumHeight(std::min(sizeHint().height() + 8, 480));
                break;
            }
        }
        if (_sheet)
            _sheet->update();
    }

    QWidget *rowWidget(const camera_picker::PickerRow &row, const QString &key)
    {
        auto *button = new QToolButton(this);
        button->setObjectName(key);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setAutoRaise(true);
        auto *line = new QHBoxLayout(button);
        line->setContentsMargins(10, 6, 10, 6);
        auto *icon = new QLabel(rowIconText(row.icon), button);
        icon->setFont(kit::icons(22));
        QPalette ink = icon->palette();
        ink.setColor(QPalette::WindowText, kit::kInk);
        icon->setPalette(ink);
        icon->setObjectName(key + u"-icon"_s);
        line->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *first = kit::textLabel(row.label, kit::body(), kit::kInk);
        first->setParent(button);
        texts->addWidget(first);
        if (!row.tags.isEmpty()) {
            auto *second = dimLine(row.tags, button);
            second->setObjectName(key + u"-tags"_s);
            texts->addWidget(second);
        }
        line->addLayout(texts, 1);
        button->setMinimumHeight(row.tags.isEmpty() ? 44 : 58);
        const QPointer<KitModal> sheet(_sheet);
        // Copied, because row refers to an element of a list that is gone once rebuild returns,
        // while the click comes later.
        const CameraPick pick = row.pick;
        connect(button, &QToolButton::clicked, this, [sheet, pick] {
            // A pick without a pref is sent as an empty text, which pickOfAnswer reads back as the
            // automatic choice.
            if (sheet)
                sheet->finish(QVariant::fromValue(pick.pref ? pick.pref->encode() : QString()));
        });
        return button;
    }

    QWidget *helpBox(const camera_picker::MissingHelp &help)
    {
        auto *box = new QFrame(this);
        box->setObjectName(u"camera-missing-help"_s);
        box->setStyleSheet(u"#camera-missing-help { border: 1px solid rgba(233,233,237,41); border-radius: 10px; }"_s);
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(12, 10, 12, 10);
        auto *heading = kit::textLabel(help.heading, kit::body(), kit::kInk);
        heading->setParent(box);
        heading->setObjectName(u"camera-missing-heading"_s);
        col->addWidget(heading);
        if (!help.line.isEmpty())
            col->addWidget(dimLine(help.line, box));
        // A copy for the button callbacks, so they need nothing from the body.
        const auto opener = _ops.openLeftOpen;
        for (const QString &name : help.missing) {
            auto *open = new TdButton(
                camera_picker::missingButtonLabel(name),
                [opener, name] {
                    // Tied to the application object rather than to this sheet, so the call can
                    // finish after the sheet has closed; its result is not used.
                    if (opener)
                        QCoro::connect(opener(name), qApp, [](bool) {});
                },
                TdButtonKind::secondary, 40, std::nullopt, u"open_in_new"_s, box);
            open->setObjectName(u"camera-missing-"_s + name);
            col->addWidget(open);
        }
        for (const QString &step : help.steps)
            col->addWidget(dimLine(step, box));
        if (help.generalButton) {
            auto *general = new TdButton(
                camera_picker::generalButtonLabel(),
                [opener] {
                    // No name is passed here, unlike in the buttons for a single missing camera.
                    if (opener)
                        QCoro::connect(opener(std::nullopt), qApp, [](bool) {});
                },
                TdButtonKind::ghost, 40, std::nullopt, u"open_in_new"_s, box);
            general->setObjectName(u"camera-open-windows-list"_s);
            col->addWidget(general);
        }
        return box;
    }

    QPointer<KitModal> _sheet;
    std::optional<int> _inUse;
    bool _doorSet;
    CameraPickerOps _ops;
    QVBoxLayout *_box = nullptr;
    bool _listed = false;
    std::vector<CameraDevice> _devices;
    QStringList _systemNames;
};

// The sheet closes with the encoded pref, or an empty text for "Automatic".
std::optional<CameraPick> pickOfAnswer(const std::optional<QVariant> &answer)
{
    // No answer means the sheet was dismissed, which must stay distinct from choosing the
    // automatic row: that one gives a pick whose pref is empty.
    if (!answer)
        return std::nullopt;
    const QString encoded = answer->toString();
    if (encoded.isEmpty())
        return CameraPick {};
    return CameraPick {CameraPref::decode(encoded)};
}

}  // namespace

// Fills the three operations with the desktop listing, the system's camera names and the settings
// opener. The sheet tests each before calling it, so a set with gaps also works.
CameraPickerOps CameraPickerOps::system()
{
    return {
        [] { return desktop_camera_pick::listCameras(); },
        [] { return camera_settings_opener::windowsCameraNames(); },
        [](std::optional<QString> name) {
            return camera_settings_opener::openCameraSettingsFor(std::move(name), false);
        },
    };
}

// Finishes when the sheet closes: nothing when dismissed, a pick without a pref for automatic,
// otherwise a pick with the decoded pref.
QCoro::Task<std::optional<CameraPick>> showDesktopCameraPicker(
    QWidget *context, std::optional<int> inUse, bool doorSet, CameraPickerOps ops)
{
    auto showing = theme::showTdSheet(
        [inUse, doorSet, ops](
            KitModal &sheet, QVBoxLayout &body) { body.addWidget(new CameraPickerBody(sheet, inUse, doorSet, ops)); },
        context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    co_return pickOfAnswer(answer);
}

void camera_panel::wirePage(QWidget *page, ScannerPageState &state)
{
    // A picker already set on the state is kept, so calling this again changes nothing.
    if (state.cameraPicker)
        return;
    const QPointer<QWidget> screen(page);
    // The outer optional says whether the user answered, the inner one which camera was chosen; an
    // empty inner value stands for automatic.
    state.cameraPicker = [screen](std::optional<int> openIndex,
                             bool doorSet) -> QCoro::Task<std::optional<std::optional<CameraDevice>>> {
        // The state may keep this function longer than the page lives; with the page gone it
        // answers as if dismissed.
        if (!screen)
            co_return std::nullopt;
        auto picking = showDesktopCameraPicker(screen, openIndex, doorSet);
        const std::optional<CameraPick> pick = co_await std::move(picking);
        if (!pick)
            co_return std::nullopt;
        // A device needs both an index and a name, so a pref lacking either is answered as
        // automatic. The empty optional of CameraDevice fills the outer optional, whereas
        // std::nullopt above leaves it empty; swapping them would turn automatic into a dismissal.
        if (!pick->pref || !pick->pref->name || !pick->pref->index)
            co_return std::optional<CameraDevice>();
        co_return std::optional<CameraDevice>(CameraDevice {*pick->pref->index, *pick->pref->name, pick->pref->path});
    };
}

}  // namespace tandrel
