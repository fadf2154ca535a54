// The printing confirm screen: "Is this the one?" over one large candidate printing per page, and the
// answer. It only shows and answers; the caller decides what the answer does.
#pragma once

#include "app/scan_screen/sheets/variant_confirm_state.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace tandrel {

class TdButton;
class TdScreen;

class VariantConfirmScreen final : public QWidget {
public:
    // `done` is called once: the confirmed position, -1 when every option was refused, or none when
    // the screen was left by its back control.
    VariantConfirmScreen(
        VariantConfirmState state, std::function<void(std::optional<int>)> done, QWidget *parent = nullptr);

    const VariantConfirmState &state() const { return _state; }
    TdScreen *page() const { return _page; }
    QLabel *counter() const { return _counter; }
    TdButton *refuseButton() const { return _refuse; }
    TdButton *confirmButton() const { return _confirm; }
    QStackedWidget *pager() const { return _pager; }

    // Turns to a page (the pager's arrows and the Left and Right keys do the same).
    void turnTo(int position);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_optionBody(const VariantOption &option);
    void _finish(std::optional<int> answer);

    VariantConfirmState _state;
    std::function<void(std::optional<int>)> _done;
    TdScreen *_page = nullptr;
    QLabel *_counter = nullptr;
    QStackedWidget *_pager = nullptr;
    TdButton *_refuse = nullptr;
    TdButton *_confirm = nullptr;
    TdButton *_previous = nullptr;
    TdButton *_next = nullptr;
};

}  // namespace tandrel
