// The compact scanner layout's widgets: the title bar with its icon buttons, the viewfinder block
// with the floating control box and the coach pill riding on the drawer, and the drawer itself
// (the list header with its gestures over the session list).
#pragma once

#include "app/scan_core/worker/scan_coach.h"
#include "app/scan_screen/controls/scanner_title_bar.h"
#include "app/scan_screen/layout/compact_layout.h"
#include "app/scan_screen/session/session_rows_widgets.h"

#include <QAbstractButton>
#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVariantAnimation;

namespace tandrel {

class CoachDot;
class CoachNoticeMotion;
class ScanFloatLayer;
class ScannerPageState;
class ScanValueBand;
class SizeProbe;
class YieldFade;
class SessionList;
class SessionSortKicker;
class SinglesBand;

// An icon button of the title bars, 34 x 44 with a 19 px icon. Without an action it is dimmed and inert.
class TdBarIcon final : public QAbstractButton {
public:
    TdBarIcon(QString icon, const QString &tooltip, std::function<void()> action, bool on = true,
        std::optional<QColor> tint = std::nullopt, QWidget *parent = nullptr);
    static QColor colourFor(bool hasAction, bool on, std::optional<QColor> tint);
    QColor colour() const { return _colour; }
    QString icon() const { return _icon; }
    bool inert() const { return !_action; }
    QSize sizeHint() const override { return {34, 44}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _icon;
    std::function<void()> _action;
    QColor _colour;
};

// The drawer's 44 px header: taps open or rest the drawer, vertical drags move it.
class DrawerHeader final : public QWidget {
public:
    explicit DrawerHeader(ScannerPageState &state, QWidget *parent = nullptr);
    SessionSortKicker *kicker() const { return _kicker; }
    QAbstractButton *groupByPack() const { return _groupByPack; }
    // "Save singles (n)" while selling singles, else null.
    QAbstractButton *saveSingles() const { return _saveSingles; }
    void rebuild();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ScannerPageState &_state;
    SessionSortKicker *_kicker = nullptr;
    QAbstractButton *_groupByPack = nullptr;
    QAbstractButton *_saveSingles = nullptr;
    QHBoxLayout *_row = nullptr;
    // The sort and the singles count the header was built for.
    QString builtKey() const;
    QString _builtKey;
    bool _pressed = false;
    bool _dragging = false;
    double _startY = 0;
    double _lastY = 0;
    double _velocity = 0;
    QElapsedTimer _moveClock;
};

// The session list's rows in the page's order, with their taps, swipes and landings wired to the page.
QList<SessionRow::Spec> sessionRowSpecs(ScannerPageState &state);
// A singles row gets its sold strip under it; any other row is left as it is.
void _withSold(ScannerPageState &state, SessionRow::Spec &spec);

// The floating controls after the finish button, in their order (scanner_bar::floatPieces): the
// stream controls, the misread flag button and the export button, added to `row` as children of
// `parent`. `changed` runs after a control changed the page's mode (the singles switch). With
// `streamRow` the stream controls go there instead (a column too narrow for all of them in one row).
void addFloatPieces(QHBoxLayout &row, ScannerPageState &state, QWidget *parent, std::function<void()> changed,
    QHBoxLayout *streamRow = nullptr);
// What the stream controls show beyond their switches (the rip running, its pack closable): the layouts
// build them again when it changes.
QString streamControlsKey(const ScannerPageState &state);

class CompactScannerLayout final : public QWidget {
public:
    // `viewfinder` fills the block under the title bar; the layout takes it.
    CompactScannerLayout(ScannerPageState &state, QWidget *viewfinder, QWidget *parent = nullptr);

    // Everything again from the page state.
    void rebuild();
    // The game pill goes into the title bar before its icons.
    void setGamePill(QWidget *pill) { _titleBar->setGamePill(pill); }

    ScannerTitleBar *titleBar() const { return _titleBar; }
    TdBarIcon *clearListIcon() const { return _titleBar->clearListIcon(); }
    QWidget *drawerSheet() const { return _drawer; }
    DrawerHeader *header() const { return _header; }
    SessionList *sessionList() const { return _list; }
    QWidget *controlsBox() const { return _controls; }
    QWidget *coachPill() const { return _pill; }
    QLabel *coachLabel() const { return _pillText; }
    CoachDot *coachDot() const { return _pillDot; }
    ScanFloatLayer *floatLayer() const { return _floats; }
    ScanValueBand *valueBand() const { return _valueBand; }
    // The singles band under the value band while selling singles, else null.
    SinglesBand *singlesBand() const { return _singlesBand; }
    YieldFade *valueFade() const { return _valueFade; }
    // The drawer's height as now drawn (it runs to the state's height over 220 ms unless dragging).
    double drawerHeight() const { return _drawerHeight; }
    double viewfinderHeight() const;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void _rebuildControls();
    void _rebuildList();
    void _place();

    ScannerPageState &_state;
    ScannerTitleBar *_titleBar = nullptr;
    QWidget *_block = nullptr;
    QWidget *_viewfinder = nullptr;
    QWidget *_controls = nullptr;
    QWidget *_pill = nullptr;
    QLabel *_pillText = nullptr;
    CoachDot *_pillDot = nullptr;
    QString _controlsLabel;
    bool _controlsBuilt = false;
    QWidget *_drawer = nullptr;
    DrawerHeader *_header = nullptr;
    SessionList *_list = nullptr;
    QVariantAnimation *_drawerAnim = nullptr;
    double _drawerHeight = scan_overlay::kDrawerRestHeight;
    double _drawerTarget = scan_overlay::kDrawerRestHeight;

    // The floating layer over the viewfinder (the value band in its probe, the pace chip) and the
    // coach notice's fade and glide.
    void _rebuildFloats();
    void _placeNotice(QSizeF viewport, QSizeF controls, double lift);
    void _rebuildSinglesBand();
    ScanFloatLayer *_floats = nullptr;
    QWidget *_valueColumn = nullptr;
    QWidget *_singlesPlate = nullptr;
    SinglesBand *_singlesBand = nullptr;
    QString _singlesKey;
    SizeProbe *_valueProbe = nullptr;
    ScanValueBand *_valueBand = nullptr;
    YieldFade *_valueFade = nullptr;
    CoachNoticeMotion *_pillMotion = nullptr;
};

}  // namespace tandrel
