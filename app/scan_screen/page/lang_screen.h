// The "Card languages" page: English as it comes with the Magic download, the Japanese and Phyrexian
// packs to get (with a live progress bar) or remove, and the languages not read yet.
#pragma once

#include "app/search/lang_screen_state.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QVBoxLayout;

namespace tandrel {

class LangPacks;
class TdScreen;

class LangScreen final : public QWidget {
public:
    // `englishReady` tells whether the Magic download is on this computer; empty: the Magic pack's own
    // word (loaded or found on disk).
    explicit LangScreen(LangPacks &packs, QWidget *parent = nullptr, std::function<bool()> englishReady = {});
    ~LangScreen() override;

    LangScreenState &state() { return _state; }
    TdScreen *page() const { return _page; }
    // Called once when the back button closes the page.
    std::function<void()> onClose;

    // Draws the page again from the state.
    void _rebuild();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_langRow(const LangScreenState::Row &row);
    void _close();

    LangScreenState _state;
    QVBoxLayout *_list = nullptr;
    TdScreen *_page = nullptr;
};

// Shows the page over the whole window of `context` and completes when it is closed (or torn down).
QCoro::Task<void> openLangScreen(
    QPointer<QWidget> context, QPointer<LangPacks> packs, std::function<bool()> englishReady = {});

}  // namespace tandrel
