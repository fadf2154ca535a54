// The dialog in which the user rebinds the scanner's keys.
#include "app/shell/desktop/key_bindings_dialog.h"

#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::desktop_key_bindings {

namespace {

// The modal is given this plus 48 as its maximum width, so 508 in all.
constexpr int kContentWidth = 460;

const QString kCapturing = u"Press a key…"_s;
const QString kAltNote
    = u"Alt and the Windows key are kept for the hotkeys that work while OBS is in front. Try another key."_s;
const QString kResetNote = u"Back to the shipped keys."_s;
const QString kHotkeySummary = u"Ctrl+Alt + S scan - F foil - N next pack - Z undo - L next layout - 1-9 layouts"_s;

// Reuses the hotkey summary without its "Ctrl+Alt + " prefix, because the sentence before it
// already names those modifiers. The prefix is cut by its length, 11 characters from the start,
// and not searched for, so kHotkeySummary must keep beginning with exactly that text.
QString fixedLine()
{
    QString hotkeys = kHotkeySummary;
    hotkeys.remove(0, u"Ctrl+Alt + "_s.size());
    return u"Fixed: 1-9 pick a layout - arrows move a manual focus or exposure - Esc goes back - Ctrl+Alt hotkeys "
           u"(with OBS in front): "_s
        + hotkeys;
}

// One action: its label on the left, its key cap on the right; a click starts capturing it.
class BindingRow final : public QAbstractButton {
public:
    BindingRow(ScanAction action, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , _action(action)
    {
        // The name carries the action, so a row can be found by it, for example "binding-export"
        // for exportList.
        setObjectName(u"binding-"_s + scanActionName(action));
        // A click on a row must not move the keyboard focus to the row: the keys are read only
        // from the panel's capture widget, which startCapture() focuses.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        auto *label = kit::textLabel(desktop_shortcuts::actionLabel(action), kit::body(), kit::kInk);
        // The label covers most of the row. Letting the mouse through it makes a click on the text
        // a click on the button.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label, 1);
        _cap = new QLabel;
        _cap->setObjectName(u"binding-cap"_s);
        // A cap shows whatever character the key has, so its text must not go through QLabel's
        // automatic rich text detection.
        _cap->setTextFormat(Qt::PlainText);
        _cap->setAlignment(Qt::AlignCenter);
        _cap->setFont(kit::font(12, 600));
        // Wide enough for the capture text, so a row does not jump when it starts capturing.
        _cap->setMinimumWidth(QFontMetrics(_cap->font()).horizontalAdvance(kCapturing) + 20);
        _cap->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(_cap, 0, Qt::AlignVCenter);
    }

    ScanAction action() const { return _action; }

    // Capturing wins over the combination: the prompt replaces the key until the panel refreshes
    // with capturing off. An action with no combination shows a dash.
    void display(const std::optional<KeyCombo> &combo, bool capturing)
    {
        _capturing = capturing;
        const QColor ink = capturing ? kit::kAccent : kit::kInk;
        const QColor border = capturing ? kit::kAccent : kit::kHairline;
        _cap->setText(capturing ? kCapturing : combo ? combo->label() : u"—"_s);
        _cap->setStyleSheet(u"QLabel { color: %1; border: 1px solid %2; border-radius: 6px; padding: 2px 8px; }"_s.arg(
            ink.name(QColor::HexArgb), border.name(QColor::HexArgb)));
        // The style sheet change repaints the cap alone; the row's own background also depends on
        // _capturing and needs its own repaint.
        update();
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // An idle row paints no background, so the panel shows through. The label and the cap are
    // child widgets and draw themselves on top of whatever is filled here.
    void paintEvent(QPaintEvent *) override
    {
        if (!_capturing && !underMouse())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        // The capture tint takes precedence over the hover fill, so the row being captured stays
        // marked while the mouse is on it.
        p.fillPath(path, _capturing ? kit::alpha(kit::kAccent, 12) : kit::kRaised);
    }
    // Hover is not stored: paintEvent() asks underMouse(), so entering and leaving need no more
    // than a repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    ScanAction _action;
    QLabel *_cap;
    bool _capturing = false;
};

// The dialog's content and its state: the action being captured, the note, and the key-capture focus.
class BindingsPanel final : public QWidget {
public:
    BindingsPanel(BindingsChanged onChanged, QWidget *parent = nullptr)
        : QWidget(parent)
        , _onChanged(std::move(onChanged))
    {
        auto *column = new QVBoxLayout(this);
        // Room on the right for the scroll bar.
        column->setContentsMargins(0, 0, 14, 0);
        column->setSpacing(2);
        auto *intro
            = kit::textLabel(u"Click an action, then press its new key. On the Scan tab, with nothing open on top."_s,
                kit::body(), kit::kInk55);
        column->addWidget(intro);
        column->addSpacing(8);
        // Rows come from the shipped table and not from the current one, so an action that has
        // lost its key still has a row to click, and the order stays the same after rebinding.
        for (const auto &binding : desktop_shortcuts::defaultBindings()) {
            const auto action = binding.first;
            auto *row = new BindingRow(action);
            QObject::connect(row, &QAbstractButton::clicked, this, [this, action] { startCapture(action); });
            column->addWidget(row);
            _rows.push_back(row);
        }
        column->addSpacing(10);
        auto *fixed = kit::textLabel(fixedLine(), kit::caption(), kit::kInk42);
        fixed->setObjectName(u"bindings-fixed"_s);
        column->addWidget(fixed);
        _note = kit::textLabel(QString(), kit::body(), kit::kAccent);
        _note->setObjectName(u"bindings-note"_s);
        _note->hide();
        column->addWidget(_note);

        // The focus that takes the keys while a row is being captured.
        _capture = new QWidget(this);
        _capture->setObjectName(u"key capture"_s);
        // Click focus keeps this widget out of the Tab chain; startCapture() gives it the focus
        // explicitly.
        _capture->setFocusPolicy(Qt::ClickFocus);
        // It is not in the column layout, so it keeps this one-pixel geometry and takes no room
        // from the rows.
        _capture->setGeometry(0, 0, 1, 1);

        // Ahead of the application's own key handlers (Escape going back, the scanner's keys), which
        // were installed before the dialog opened and so hear the keys after it.
        qApp->installEventFilter(this);
        // Changes made outside the dialog arrive here too. The callback holds this panel, so the
        // id is kept for the destructor to remove it.
        _listener = desktop_shortcuts::keyBindings().addListener([this](const KeyBindings &) { _refresh(); });
        // The caps are created without text; this first refresh fills them from the current table.
        _refresh();
    }

    // Undoes both registrations of the constructor, which would otherwise leave calls into a
    // destroyed panel. qApp is null once the application object is gone, hence the check.
    ~BindingsPanel() override
    {
        desktop_shortcuts::keyBindings().removeListener(_listener);
        if (qApp)
            qApp->removeEventFilter(this);
    }

    // Overwriting _capturing also moves a running capture from one row to another: the refresh
    // gives the earlier row its key back. A note left from the previous attempt is dropped.
    void startCapture(ScanAction action)
    {
        _capturing = action;
        _noteText.reset();
        _capture->setFocus(Qt::OtherFocusReason);
        _refresh();
    }

    // Takes the same path as a captured key, so it also ends a running capture and calls the
    // callback, even if the table was already the shipped one.
    void reset() { _publish(desktop_shortcuts::defaultBindings(), kResetNote); }

protected:
    // The filter sits on the application and hears the events of every object, so those not meant
    // for the capture widget are let go at once. Returning true stops an event before its receiver
    // and the filters installed earlier.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != _capture)
            return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // While capturing, a key bound to a shortcut elsewhere still comes here as a key press.
            auto *key = static_cast<QKeyEvent *>(event);
            if (!_capturing || key->key() == Qt::Key_F11)
                return false;
            event->accept();
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return _onKey(*static_cast<QKeyEvent *>(event));
        default:
            return false;
        }
    }

private:
    // True when the key was taken here.
    bool _onKey(const QKeyEvent &event)
    {
        if (!_capturing)
            return false;
        const int key = event.key();
        // F11 stays the full-screen key everywhere, this dialog included.
        if (key == Qt::Key_F11)
            return false;
        // Releases and repeats are swallowed while capturing, so holding a key down cannot bind it
        // and no other handler acts on it.
        if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
            return true;
        // Escape ends the capture and goes no further, so the same press does not close the
        // dialog. _noteText is left alone: a refusal already shown stays readable.
        if (key == Qt::Key_Escape) {
            _capturing.reset();
            _refresh();
            return true;
        }
        // A modifier on its own: the user is still pressing the combination.
        if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_AltGr)
            return true;
        // Alt and Meta are refused before the key is looked up, whatever it is combined with. The
        // capture goes on, so the next press is another try.
        const Qt::KeyboardModifiers mods = event.modifiers();
        if (mods & (Qt::AltModifier | Qt::MetaModifier) || key == Qt::Key_Meta || key == Qt::Key_Super_L
            || key == Qt::Key_Super_R) {
            _noteText = kAltNote;
            _refresh();
            return true;
        }
        const std::optional<qint64> id = logical_keys::fromQtKey(key);
        if (!id)
            return true;  // a key without an id of its own cannot be kept in the file
        // The check looks at the key id without its modifiers, so Ctrl+3 is refused just as 3 is,
        // and the note names the bare key.
        if (desktop_shortcuts::isReservedKey(*id)) {
            _noteText = KeyCombo {*id}.label() + u" is fixed (layouts 1-9, the arrows, Esc). Try another key."_s;
            _refresh();
            return true;
        }
        const KeyCombo combo {*id, bool(mods & Qt::ControlModifier), bool(mods & Qt::ShiftModifier)};
        const ScanAction action = *_capturing;
        const KeyBindings &current = desktop_shortcuts::keyBindings().value();
        std::optional<ScanAction> other;
        // The holder has to be found before rebinding, because the swap gives it another key. The
        // action itself is skipped, so pressing its own key again reports no swap.
        for (const auto &[bound, held] : current) {
            if (bound != action && held == combo) {
                other = bound;
                break;
            }
        }
        const KeyBindings next = desktop_shortcuts::rebind(current, action, combo);
        QString note = desktop_shortcuts::actionLabel(action) + u" is now "_s + combo.label();
        if (other) {
            // Reads the other action's key from the new table. With Foil on F and Misread on M,
            // pressing M for Foil gives "Foil is now M; Misread took F."
            const std::optional<KeyCombo> now = desktop_shortcuts::comboFor(next, *other);
            note += u"; "_s + desktop_shortcuts::actionLabel(*other) + u" took "_s + (now ? now->label() : u"—"_s);
        }
        _publish(next, note + u'.');
        return true;
    }

    // The new table works at once; the callback (which writes the file) is waited for afterwards.
    void _publish(const KeyBindings &next, const QString &note)
    {
        // Setting the table already runs the listener and so one refresh, with the old capture and
        // note still in place. The second refresh below shows the final state.
        desktop_shortcuts::keyBindings().set(next);
        _capturing.reset();
        _noteText = note;
        _refresh();
        if (_onChanged) {
            auto changed = _onChanged(next);
            // The task runs on without holding up the dialog, and its end needs no action here.
            // The panel is the context, so the continuation is dropped if the panel goes first.
            QCoro::connect(std::move(changed), this, [] {});
        }
    }

    void _refresh()
    {
        const KeyBindings &bindings = desktop_shortcuts::keyBindings().value();
        // An empty _capturing equals no action, so at most one row shows the prompt.
        for (BindingRow *row : _rows)
            row->display(desktop_shortcuts::comboFor(bindings, row->action()), _capturing == row->action());
        const QString text = _noteText.value_or(QString());
        // Compared before the label is updated, since the old text and visibility are gone
        // afterwards. A refresh that leaves the note as it was therefore does not scroll the list.
        const bool changed = text != _note->text() || _noteText.has_value() != _note->isVisible();
        _note->setText(text);
        _note->setVisible(_noteText.has_value());
        if (changed && _noteText)
            _showNote();
    }

    // The note sits under the list: scroll it into view once the layout has placed it.
    void _showNote()
    {
        QTimer::singleShot(0, this, [this] {
            // The scroll area is not the direct parent, because Qt puts its viewport in between,
            // so the search climbs until it meets one.
            for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
                if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                    scroll->ensureWidgetVisible(_note, 0, 8);
                    return;
                }
            }
        });
    }

    BindingsChanged _onChanged;
    std::vector<BindingRow *> _rows;
    QLabel *_note = nullptr;
    QWidget *_capture = nullptr;
    // Empty when no row is waiting for a key; _onKey() then lets every key pass.
    std::optional<ScanAction> _capturing;
    // Empty means the note is hidden, which is distinct from a note with empty text.
    std::optional<QString> _noteText;
    int _listener = 0;
};

}  // namespace

QCoro::Task<void> showKeyBindings(QWidget *context, BindingsChanged onChanged)
{
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        co_return;
    auto *modal = new KitModal(root, {.maxWidth = kContentWidth + 48});
    modal->setObjectName(u"key-bindings"_s);
    modal->body()->addWidget(kit::textLabel(u"Key bindings"_s, kit::headline(), kit::kInk));

    auto *panel = new BindingsPanel(std::move(onChanged));
    auto *scroll = kit::scrollArea();
    // The scroll area takes ownership of the panel, so the panel is destroyed together with it.
    scroll->setWidget(panel);
    // A short list gets its full height; a taller one stops at 460 and scrolls, so a 700 high
    // panel gets a minimum of 460.
    scroll->setMinimumHeight(std::min(panel->sizeHint().height(), 460));
    modal->body()->addWidget(scroll);

    auto *actions = new QHBoxLayout;
    // The button callbacks hold guarded pointers, which turn null when the modal or the panel is
    // destroyed, so a late click does nothing.
    QPointer<KitModal> guard(modal);
    QPointer<BindingsPanel> content(panel);
    auto *reset = new TdButton(
        u"Reset to defaults"_s,
        [content] {
            if (content)
                content->reset();
        },
        TdButtonKind::ghost, 44);
    reset->setObjectName(u"bindings-reset"_s);
    auto *done = new TdButton(
        u"Done"_s,
        [guard] {
            if (guard)
                guard->finish(QVariant(true));
        },
        TdButtonKind::primary, 44);
    done->setObjectName(u"bindings-done"_s);
    actions->addWidget(reset);
    actions->addStretch(1);
    actions->addWidget(done);
    modal->body()->addLayout(actions);

    // Suspends until the modal closes. The result is not looked at, because each change was
    // published when it was made.
    co_await modal->result();
}

}  // namespace tandrel::desktop_key_bindings
