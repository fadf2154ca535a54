// The desktop scanner's columns as widgets: the grips between columns and rows, and the layout
// that places the left column, the camera column (viewfinder over the last-card panel, or the
// narrow layout's tabs) and the list column from the page state.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace tandrel {

class DesktopCameraControls;
class FrameSource;
class LastCardPanel;
class RipStrip;
class ScannerPageState;
class ScannerTitleBar;
class SessionList;

// The drag handle between two columns (or, with `rows`, two rows): 8 px across, a line in its middle
// that thickens and lights up while hovered or dragged.
class ColumnGrip final : public QWidget {
public:
    ColumnGrip(bool rows, std::function<void(double)> onDrag, std::function<void()> onEnd,
        std::function<void()> onDoubleClick, const QString &tooltip, QWidget *parent = nullptr);
    bool hovered() const { return _hovered; }
    bool dragging() const { return _dragging; }
    bool rows() const { return _rows; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void _lightTo(double target);
    bool _rows;
    std::function<void(double)> _onDrag;
    std::function<void()> _onEnd;
    std::function<void()> _onDoubleClick;
    bool _hovered = false;
    bool _dragging = false;
    double _last = 0;
    double _light = 0;
    QVariantAnimation *_anim = nullptr;
};

class DesktopScannerLayout final : public QWidget {
public:
    // `viewport` is the viewfinder; the layout holds it at the top of the camera column.
    DesktopScannerLayout(ScannerPageState &state, QWidget *viewport, QWidget *parent = nullptr);

    // Everything again from the page state, at the current width.
    void rebuild();
    // Takes the viewfinder into the camera column (none: gives it up; the caller places it again).
    void setViewport(QWidget *viewport);
    QWidget *leftColumn() const { return _left; }
    QWidget *listColumn() const { return _list; }
    QWidget *cameraColumn() const { return _camera; }
    QWidget *viewport() const { return _viewport; }
    LastCardPanel *lastCard() const { return _lastCard; }
    RipStrip *ripStrip() const { return _ripStrip; }
    QWidget *narrowTabs() const { return _tabs; }
    QList<ColumnGrip *> grips() const;
    // The title bar over all the columns; the page moves its game pill into it.
    ScannerTitleBar *titleBar() const { return _titleBar; }
    void setGamePill(QWidget *pill);

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void _build();
    QString _shownKey() const;
    void _place();
    QWidget *_valueColumn(QWidget *parent);
    QWidget *_listBlock(QWidget *parent);
    QWidget *_floatControls(QWidget *parent);
    QWidget *_narrowTabs(QWidget *parent);
    QWidget *_lowerPanel(bool narrow, QWidget *parent);

    ScannerPageState &_state;
    QPointer<QWidget> _viewport;
    bool _withList = false;
    bool _built = false;
    QString _shown;
    ScannerTitleBar *_titleBar = nullptr;
    QWidget *_left = nullptr;
    QWidget *_camera = nullptr;
    QWidget *_list = nullptr;
    ColumnGrip *_leftGrip = nullptr;
    ColumnGrip *_rightGrip = nullptr;
    ColumnGrip *_rowGrip = nullptr;
    QWidget *_lower = nullptr;
    QWidget *_tabs = nullptr;
    LastCardPanel *_lastCard = nullptr;
    RipStrip *_ripStrip = nullptr;
    // The camera controls docked in the left column (a real camera only), the source they were made
    // over and the knobs they show.
    DesktopCameraControls *_docked = nullptr;
    QPointer<FrameSource> _dockedSource;
    QString _dockedKnobs;
};

}  // namespace tandrel
