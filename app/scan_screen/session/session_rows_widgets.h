// The session list's widgets: one row (picture, name and tags, set line, price column) with its
// swipe band and landing, the sort kicker of the list header, and the list that keeps each row's
// widget by the entry's number while the list changes around it.
#pragma once

#include "app/scan_screen/session/session_rows.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace tandrel {

// One row of the session (or trade) list.
class SessionRow final : public QWidget {
public:
    struct Spec {
        ScanEntry entry;
        bool fresh = false;
        bool filed = false;
        bool exported = false;
        bool estimated = false;
        std::function<void()> onTap;
        std::function<void()> onSwipe;
        std::function<void()> onLanded;
        // A strip under the row (the singles' sold price) and what it shows; empty: none.
        std::function<QWidget *()> strip = {};
        QString stripKey = {};
    };

    explicit SessionRow(Spec spec, QWidget *parent = nullptr);
    ~SessionRow() override;
    // New content for the same entry; the swipe and the landing go on.
    void setSpec(Spec spec);

    const Spec &spec() const { return _spec; }
    const SessionRowTexts &texts() const { return _texts; }
    const SessionRowSwipe &swipe() const { return _swipe; }
    // 0 to 1 as the row lands (1 for a row that was not fresh).
    double landing() const { return _landing; }
    bool snapRunning() const;
    QWidget *content() const { return _content; }

    // The gestures as the mouse gives them (also used by tests).
    void dragStart();
    void dragUpdate(double dx);
    void dragEnd();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _build();
    void _place();

    Spec _spec;
    SessionRowTexts _texts;
    SessionRowSwipe _swipe;
    double _landing = 1;
    QWidget *_content = nullptr;
    QGraphicsOpacityEffect *_fade = nullptr;
    QVariantAnimation *_landingAnim = nullptr;
    QVariantAnimation *_snapAnim = nullptr;
    bool _pressed = false;
    bool _dragging = false;
    double _lastX = 0;
};

// The list header's sort: the accent kicker of the current order and a caret; a tap hands on the next.
class SessionSortKicker final : public QAbstractButton {
public:
    SessionSortKicker(SessionSort sort, std::function<void(SessionSort)> onSort, QWidget *parent = nullptr);
    SessionSort sort() const { return _sort; }
    QString shownText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    SessionSort _sort;
    std::function<void(SessionSort)> _onSort;
};

// What an empty session list says.
inline const QString kSessionEmptyText
    = QStringLiteral("Nothing scanned yet. Tap Scan below and hold cards up one after another.");

// The rows under the drawer's header, separated by thin rules; the empty text while there are none.
// While it has rows the list is the tours' "scan.drawer" target.
class SessionList final : public QScrollArea {
public:
    explicit SessionList(QWidget *parent = nullptr);
    // Rows keep their widget (and state) by the entry's number; gone ones are dropped, new ones
    // inserted and moved ones moved, so a list that barely changed costs little to lay out again.
    void setRows(QList<SessionRow::Spec> rows);
    QList<SessionRow *> rows() const;
    SessionRow *rowFor(qint64 seq) const;

    QLabel *emptyLabel() const { return _empty; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_newRule();
    void _showEmpty();

    QWidget *_body;
    QLabel *_empty = nullptr;
    QVBoxLayout *_column;
    // Each row with the rule drawn above it (hidden for the first row).
    QHash<qint64, QPointer<SessionRow>> _rows;
    QHash<qint64, QPointer<QWidget>> _rules;
    // The entries' numbers in the column's order.
    QList<qint64> _order;
};

}  // namespace tandrel
