// One binder's page: the header with its name, game, count, value and Your Value, the search field,
// the card size slider and the grid area with its empty lines. In the Collection tab's pane it closes
// the pane; as a page of its own it takes itself off the window.
#pragma once

#include "app/binders/binder_store.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace tandrel {

class BinderScreen;

// The page's logic, testable without painting.
class _BinderScreenState final {
public:
    static constexpr int kDebounceRows = 5000;
    static constexpr int kDebounceMs = 200;

    _BinderScreenState(BinderScreen &view, BinderStore &store, std::shared_ptr<Binder> binder);
    ~_BinderScreenState();
    Q_DISABLE_COPY_MOVE(_BinderScreenState)

    const QString &searchText() const { return _searchText; }
    const QString &query() const { return _query; }
    bool debouncing() const { return _searchDebounce.isActive(); }
    double gridWidth() const { return _gridWidth; }
    bool leaving() const { return _leaving; }
    void setLeaving(bool on) { _leaving = on; }

    // Leaves: the pane's close when the page sits in it, else the page's own close.
    void _leave();
    // Every key: the text now, the query at once or, for 5000 rows and more, 200 ms after the last key.
    void _onSearchChanged(const QString &text);
    void _clearSearch();
    // The slider's position (0..2, the right end the largest tiles): the size is 2 minus it, written
    // to the card size file (a failed write keeps the size for this run).
    void _pickCardSize(double position);
    // The grids' column count for the size in effect.
    int _colsNow() const;
    void _setGridWidth(double areaWidth) { _gridWidth = areaWidth - 32; }
    // The rows the query keeps: each term of the folded query in order in the folded card name, set
    // name and set code.
    BinderRows _shownRows() const;
    // The store changed: a binder that left it closes its page (unless its own menu is taking it
    // away); otherwise the page rebuilds.
    void _onStoreMerged();

private:
    BinderScreen &_view;
    BinderStore &_store;
    std::shared_ptr<Binder> _binder;
    QString _searchText;
    QString _query;
    QTimer _searchDebounce;
    double _gridWidth = 0;
    int _defaultColumns = 4;
    bool _leaving = false;
    qint64 _mergeListener = 0;
    qint64 _priceListener = 0;
};

class BinderScreen final : public QWidget {
public:
    // `paneClose`: given in the Collection tab's pane (the page's close then closes the pane).
    BinderScreen(BinderStore &store, std::shared_ptr<Binder> binder, bool openAdd = false,
        std::function<void()> paneClose = {}, std::function<void(std::shared_ptr<Binder>)> onMerged = {},
        QWidget *parent = nullptr);
    ~BinderScreen() override;

    _BinderScreenState &state() { return *_state; }
    const std::shared_ptr<Binder> &binder() const { return _binder; }
    bool inPane() const { return static_cast<bool>(_paneClose); }
    bool openAdd() const { return _openAdd; }
    // Set by whoever shows the page as a page of its own: takes it off the window.
    std::function<void()> onClose;
    // Called after a merge from the page's menu, with the binder that took the cards.
    std::function<void(std::shared_ptr<Binder>)> onMerged;

    void rebuild();

protected:
    // Follows the window's size as a page of its own, and the grid area's width.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class _BinderScreenState;
    void _buildHeader(QVBoxLayout &column);
    void _rebuildBody();

    BinderStore &_store;
    std::shared_ptr<Binder> _binder;
    bool _openAdd;
    std::function<void()> _paneClose;
    std::unique_ptr<_BinderScreenState> _state;
    QWidget *_header = nullptr;
    QWidget *_searchRow = nullptr;
    QLineEdit *_search = nullptr;
    QWidget *_clear = nullptr;
    QWidget *_sizeRow = nullptr;
    QSlider *_slider = nullptr;
    QWidget *_area = nullptr;
    QVBoxLayout *_areaColumn = nullptr;
    QWidget *_areaContent = nullptr;
};

}  // namespace tandrel
