// The card page's carousel: one painted page per row, paged sideways by dragging, with the pages
// beside the current one turned and faded by their distance from it.
#pragma once

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace tandrel {

class PixelLoader;
class TdArt;

class CardCarousel final : public QWidget {
public:
    static constexpr double kViewport = 0.8;

    struct Page {
        // The large picture; none: the pixel loader alone.
        std::optional<QString> image;
        // A graded copy, shown in its slab: company and grade.
        std::optional<std::pair<QString, QString>> slab;
    };
    // `initialPage` is asked each time the pages are set: the carousel opens on the page the owner
    // is on, never on the start page. `onPage` tells the owner the page it settled on.
    CardCarousel(std::function<int()> initialPage, std::function<void(int)> onPage, QWidget *parent = nullptr);
    ~CardCarousel() override;

    void setPages(int count, std::function<Page(int)> page, int decodePx);
    // A press held still on the pictures for the kit's hold time runs this (its release then does nothing).
    void setOnHold(std::function<void()> onHold) { _onHold = std::move(onHold); }
    int count() const { return _count; }
    // The page position now (fractional while it moves).
    double position() const { return _pos; }
    int page() const { return static_cast<int>(std::lround(_pos)); }
    // Slides to the page and tells the owner when it gets there.
    void animateTo(int page);
    // Jumps without telling (tests, the bench).
    void jumpTo(int page);
    // The picture view of a page while it is near; null otherwise.
    TdArt *art(int page) const { return _arts.value(page); }
    QWidget *slab() const { return _slab; }
    PixelLoader *loader() const { return _loader; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QRectF _pageRect(int page) const;
    void _ensureNear();
    void _settle(int page);
    void _placeLoader();
    QPixmap _pictureOf(int page);

    std::function<int()> _initialPage;
    std::function<void(int)> _onPage;
    std::function<Page(int)> _page;
    std::function<void()> _onHold;
    QTimer *_hold = nullptr;
    bool _held = false;
    int _count = 0;
    int _decodePx = 672;
    double _pos = 0;
    int _settled = 0;
    QHash<int, TdArt *> _arts;
    QPointer<QWidget> _slab;
    int _slabPage = -1;
    qint64 _slabKey = 0;
    QPixmap _slabPixmap;
    PixelLoader *_loader = nullptr;
    QVariantAnimation *_slide = nullptr;
    QTimer _poll;
    bool _pressed = false;
    bool _moved = false;
    double _pressX = 0;
    double _pressPos = 0;
};

}  // namespace tandrel
