// The "Open a shared binder" sheet of the Search tab: a field for the code a friend sent (or their
// link), the hint while the text is no code yet, "Scan the QR" and "Open".
#pragma once

#include "app/search_tab/search_actions.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace tandrel {

class KitModal;
class TdButton;

// Pushes the share QR scan screen over the context and completes with the share code it accepted, or
// none when it was closed otherwise.
using ScanShareQr = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;

// The sheet's body; closes `sheet` with the code when "Open" is pressed.
class OpenSharedBinderSheet final : public QWidget {
public:
    OpenSharedBinderSheet(KitModal &sheet, ScanShareQr scan, QWidget *parent = nullptr);

    const OpenSharedBinderSheetState &state() const { return _state; }
    QLineEdit *field() const { return _field; }

private:
    void _changed(const QString &text);
    void _redraw();
    void _open();
    void _scan();

    KitModal &_sheet;
    ScanShareQr _scanQr;
    OpenSharedBinderSheetState _state;
    QLineEdit *_field = nullptr;
    QLabel *_hint = nullptr;
    TdButton *_openButton = nullptr;
};

namespace search_tab {
// Shows the sheet over the context; the code it gave, or none when it was dismissed.
QCoro::Task<std::optional<QString>> showOpenSharedBinderSheet(QWidget *context, ScanShareQr scan);
}  // namespace search_tab

}  // namespace tandrel
