// The bell in the top bar and the "Moving fast" screen it opens: owned cards that moved in price,
// rising per game and falling, and the listings running hot, each as a tile that opens the card page.
#pragma once

#include "app/market/prices/movers.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tandrel {

// A filled triangle 9 × 8 pointing up or down.
class MoverArrow final : public QWidget {
public:
    MoverArrow(bool up, QColor colour, QWidget *parent = nullptr);
    bool up() const { return _up; }
    QColor colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool _up;
    QColor _colour;
};

// One line of text shown only when it fits whole; an empty box otherwise.
class WholeOrNothing final : public QWidget {
public:
    WholeOrNothing(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr);
    QString text() const { return _text; }
    // Whether the text fits the width it was given.
    bool fits() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
    QColor _colour;
};

// One card tile: the thumbnail, the name, the price and a line; one button for accessibility.
class BellTile final : public QAbstractButton {
public:
    static constexpr int kWidth = 112;
    BellTile(const BinderEntry &row, const QString &price, QWidget *line, const QString &label,
        std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
};

// A section's row of tiles, 10 px apart, each made by `tileAt` when it comes within half a view of
// what shows and kept from then on: a long section costs only the tiles looked at.
class BellStrip final : public QScrollArea {
public:
    static constexpr int kGap = 10;
    static constexpr int kPitch = BellTile::kWidth + kGap;
    // The view assumed before the first layout.
    static constexpr int kFirstView = 1000;
    // The kit's text sizes are fixed logical pixels: the platform offers no user text scale.
    static constexpr double kTextScale = 1.0;
    BellStrip(int count, std::function<QWidget *(int index)> tileAt, QWidget *parent = nullptr);
    int count() const { return int(_tiles.size()); }
    // How many tiles are made so far, and the tile at `index` when it is (else null).
    int built() const;
    QWidget *tileAt(int index) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _fill();
    void _make(int index);

    std::function<QWidget *(int index)> _tileAt;
    std::vector<QWidget *> _tiles;
    QWidget *_row = nullptr;
};

// The screen's logic, testable without painting.
class MoversScreenState final {
public:
    MoversScreenState(MoversService &service, std::function<void()> rebuild);
    ~MoversScreenState();
    Q_DISABLE_COPY_MOVE(MoversScreenState)

    // Watches and refreshes; when that refresh ends (and the screen is still open) loading stops and
    // every live alert is marked seen.
    void open();
    void close();
    bool loading() const { return _loading; }
    bool showsProgress() const { return _loading && _s().moves().isEmpty() && _s().hot().isEmpty(); }
    MoversService &_s() const { return _service; }

private:
    MoversService &_service;
    std::function<void()> _rebuild;
    bool _loading = true;
    bool _open = false;
    int _serviceListener = 0;
    int _knobsListener = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The "Moving fast" page; closes with its back button.
class MoversScreen final : public QWidget {
public:
    explicit MoversScreen(MoversService &service, QWidget *parent = nullptr);
    ~MoversScreen() override;
    MoversScreenState &state() { return *_state; }
    void rebuild();

    // Pushes the page on the window's page stack over `context`; completes once it has closed.
    static QCoro::Task<void> open(QWidget *context, MoversService &service);

private:
    QWidget *_section(const QString &key, const QString &title, const std::optional<QString> &trailing,
        const std::optional<QString> &note, const std::optional<QString> &emptyText, int count,
        std::function<QWidget *(int index)> tileAt);
    QWidget *_moverTile(const MoverRow &row);
    QWidget *_hotTile(const HotRow &row);
    void _openCard(const std::shared_ptr<Binder> &binder, const std::shared_ptr<BinderEntry> &entry);

    MoversService &_service;
    std::unique_ptr<MoversScreenState> _state;
    QVBoxLayout *_holder = nullptr;
    QPointer<QWidget> _body;
};

// The round bell with its unread badge; a tap opens the alerts screen.
class MoversBell final : public QAbstractButton {
public:
    explicit MoversBell(MoversService &service = MoversService::instance(), QWidget *parent = nullptr);
    ~MoversBell() override;
    QSize sizeHint() const override { return {38, 38}; }
    // The badge's text; empty without unread alerts.
    QString badge() const;
    void rebuild();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    MoversService &_service;
    int _listener = 0;
    QWidget *_badge = nullptr;
};

}  // namespace tandrel
