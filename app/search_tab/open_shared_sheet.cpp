// The "Open a shared binder" sheet: the code field framed in the accent colour while it holds a code,
// the hint under it, and the two buttons.
#include "app/search_tab/open_shared_sheet.h"

#include "app/diag/diag.h"
#include "app/platform/core/completion.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Turns typed, pasted or scanned text into a share code and answers the surrounding modal with it.
// Edits go into OpenSharedBinderSheetState, which holds the text and decides on the hint and
// whether there is a code; _redraw() copies that to the widgets. The Open button and Enter both
// lead to _open(), which finishes the modal, and showOpenSharedBinderSheet() awaits that answer. A
// scan only fills the field, so the user still has to open it.
OpenSharedBinderSheet::OpenSharedBinderSheet(KitModal &sheet, ScanShareQr scan, QWidget *parent)
    : QWidget(parent)
    , _sheet(sheet)
    , _scanQr(std::move(scan))
{
    setObjectName(u"open-shared-sheet"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(kit::textLabel(u"Open a shared binder"_s, kit::headline(), kit::kInk));
    column->addWidget(
        kit::textLabel(u"Type the code a friend sent you, or scan their QR."_s, kit::body(), kit::kInk55));

    _field = new QLineEdit;
    _field->setObjectName(u"share-code-field"_s);
    _field->setPlaceholderText(u"XXXX-XXXX"_s);
    _field->setFont(kit::font(20, 600, 1.5));
    _field->setMinimumHeight(48);
    // textEdited comes only from the user's edits, so the setText() below does not call this
    // handler again. It does raise textChanged, which brings the corrected text to the state.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Letters appear in capitals as they are typed; a pasted link keeps its case.
        const QString shown = OpenSharedBinderSheetState::typedForm(text);
        if (shown != text) {
            // setText() moves the cursor to the end. Without restoring it, a letter typed in the
            // middle of the code would throw the user out of place.
            const int cursor = _field->cursorPosition();
            _field->setText(shown);
            _field->setCursorPosition(cursor);
        }
    });
    connect(_field, &QLineEdit::textChanged, this, [this](const QString &text) { _changed(text); });
    connect(_field, &QLineEdit::returnPressed, this, [this] { _open(); });
    column->addWidget(_field);

    _hint = kit::textLabel({}, kit::body(), kit::kDanger);
    _hint->setObjectName(u"share-code-hint"_s);
    column->addWidget(_hint);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *scanButton = new TdButton(
        u"Scan the QR"_s, [this] { _scan(); }, TdButtonKind::secondary, 44, std::nullopt, u"qr_code_scanner"_s);
    scanButton->setObjectName(u"share-code-scan"_s);
    buttons->addWidget(scanButton, 1);
    _openButton = new TdButton(u"Open"_s, [this] { _open(); });
    _openButton->setObjectName(u"share-code-open"_s);
    buttons->addWidget(_openButton, 1);
    column->addLayout(buttons);
    // Must follow the creation of the field, the hint and the Open button, since _redraw() touches
    // all three.
    _redraw();
    _field->setFocus();
}

void OpenSharedBinderSheet::_changed(const QString &text)
{
    // After a scan the state already holds this text. Skipping setText() then keeps the scanned
    // code from being handled as typed input.
    if (text != _state.text())
        _state.setText(text);
    _redraw();
}

void OpenSharedBinderSheet::_redraw()
{
    const std::optional<QString> hint = _state.hint();
    _hint->setText(hint.value_or(QString()));
    // A hidden label takes no room in the layout, while an empty visible one would leave a gap.
    _hint->setVisible(hint.has_value());
    _openButton->setEnabled(_state.canOpen());
    const QColor frame = _state.canOpen() ? kit::kAccent : kit::kHairline;
    _field->setStyleSheet(u"QLineEdit { border: 1px solid %1; border-radius: 10px; padding: 4px 12px; }"_s.arg(
        frame.name(QColor::HexArgb)));
}

void OpenSharedBinderSheet::_open()
{
    // Enter reaches this even while the button is disabled, so without a code nothing happens and
    // the sheet stays open.
    if (_state.code())
        _sheet.finish(QVariant(*_state.code()));
}

void OpenSharedBinderSheet::_scan()
{
    QPointer<OpenSharedBinderSheet> self(this);
    // Both values are passed as parameters because those live in the coroutine frame. Captures
    // would belong to the temporary lambda, which is gone once this statement ends, while the scan
    // may still be running.
    [](QPointer<OpenSharedBinderSheet> self, QCoro::Task<std::optional<QString>> scanning) -> Detached {
        std::optional<QString> code;
        try {
            code = co_await std::move(scanning);
        } catch (const std::exception &e) {
            // A failed scan is logged and leaves `code` empty, so it ends like a cancelled one.
            Diag::log(u"uncaught async error: "_s + QString::fromUtf8(e.what()));
        }
        // The sheet may have been closed during the scan; the QPointer is null then and no member
        // may be touched.
        if (!code || !self)
            co_return;
        // The scan screen's code is already canonical; the field shows its grouped form.
        self->_state.setScanned(*code);
        self->_field->setText(self->_state.text());
        // Needed even after setText(), which raises no textChanged when the field already shows
        // the same text.
        self->_redraw();
    }(self, _scanQr(this));
}

namespace search_tab {

QCoro::Task<std::optional<QString>> showOpenSharedBinderSheet(QWidget *context, ScanShareQr scan)
{
    auto showing = theme::showTdSheet(
        [scan](KitModal &sheet, QVBoxLayout &body) {
            sheet.setObjectName(u"open-shared-binder"_s);
            body.addWidget(new OpenSharedBinderSheet(sheet, scan));
        },
        context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // A dismissed sheet gives no answer, and an empty string counts as none too, so callers never
    // receive an empty code.
    if (!answer || answer->toString().isEmpty())
        co_return std::nullopt;
    co_return answer->toString();
}

}  // namespace search_tab
}  // namespace tandrel
