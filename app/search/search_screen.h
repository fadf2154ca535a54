// The Search tab's screen as the shell builds it on first use: the query field over the catalogue's
// loading state, the intro, the no-match line or the results with their count.
#pragma once

#include "app/search/search_screen_state.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedLayout;

namespace tandrel {

class SearchScreen final : public QWidget {
public:
    SearchScreen(BinderStore &store, SearchCardData data, TimerSource &timers, QWidget *parent = nullptr);
    ~SearchScreen() override;

    SearchScreenState &state() { return *_state; }
    QLineEdit *field() const { return _field; }
    // The body shown now: "loading", "intro", "empty" or "results".
    QString body() const;
    QString header() const;
    // The result rows' texts, in order.
    QStringList rowTexts() const;

private:
    void _redraw();

    std::unique_ptr<SearchScreenState> _state;
    QLineEdit *_field = nullptr;
    QStackedLayout *_body = nullptr;
    QLabel *_header = nullptr;
    QLabel *_empty = nullptr;
    QListWidget *_rows = nullptr;
};

}  // namespace tandrel
