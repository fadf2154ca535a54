/*
 * Builds the account sheet and the round button that leads to it. openAccountSheet() collects the
 * row actions for the window and shows a sheet whose body comes from scanTotalBody(). That body
 * starts with the total known at that moment and listens for new ones, each of which replaces its
 * last row, until it is destroyed. Rows are kept by title for lookup, so a row that goes away must
 * leave that map too.
 */
#include "app/shell/window/account_sheet.h"

#include "app/diag/scan_total.h"
#include "app/packs/updates/desktop_update.h"
#include "app/platform/core/completion.h"
#include "app/recognition/core/async.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/plural.h"
#include "app/shell/kit/theme.h"
#include "app/shell/window/tandrel_shell.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace account_sheet {

// The result is both the row's visible title and its key in the body's row map, so it changes with
// the count.
QString scanTotalTitle(qint64 count)
{
    return plural::countNoun(count, u"card"_s, std::nullopt, scan_total::groupThousands) + u" scanned with Tandrel"_s;
}

// Gives out the stored function itself, so assigning to the result installs the door. It is empty
// until then, and callers must test it before calling.
std::function<void(QWidget *context)> &changelogDoor()
{
    static std::function<void(QWidget *)> door;
    return door;
}

}  // namespace account_sheet

namespace {

void labelInk(QLabel *label, const QColor &c)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, c);
    label->setPalette(palette);
}

}  // namespace

// The button paints itself and carries no text, so the tooltip and accessible name are what name
// it. An empty onTap is allowed and makes a click do nothing.
AccountButton::AccountButton(std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(u"account-button"_s);
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setToolTip(u"Account"_s);
    setAccessibleName(u"Account"_s);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

void AccountButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on the outline, so the half-pixel inset keeps the whole stroke inside
    // the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(kit::kHairline, 1));
    p.setBrush(kit::kRaised);
    p.drawEllipse(circle);

    // The person: a head of radius 4.6 four pixels above the centre, and the shoulders, an arc of a
    // 16 by 16 square nine pixels below it.
    const QPointF centre = QRectF(rect()).center();
    QPen ink(kit::kInk55, 1.6);
    ink.setCapStyle(Qt::RoundCap);
    p.setPen(ink);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre + QPointF(0, -4), 4.6, 4.6);
    const QRectF shoulders(centre.x() - 8, centre.y() + 9 - 8, 16, 16);
    QPainterPath arc;
    // Angles in degrees, counter-clockwise on screen: the start 3.34 rad clockwise from the right.
    constexpr double kDegrees = 180.0 / 3.14159265358979323846;
    // Qt counts positive angles counter-clockwise, hence the minus signs. The start is about
    // -191.4 degrees, slightly above the left end, and the sweep of about -157.6 runs clockwise
    // over the top to the matching point on the right, leaving the shoulders open below.
    const double start = -3.34 * kDegrees;
    const double sweep = -2.75 * kDegrees;
    // Moves to the arc's first point; without it arcTo would join the path's origin to the arc
    // with a straight line.
    arc.arcMoveTo(shoulders, start);
    arc.arcTo(shoulders, start, sweep);
    p.drawPath(arc);
}

AccountSheetBody::AccountSheetBody(AccountActions actions, std::optional<qint64> total, QWidget *parent)
    : QWidget(parent)
    , _actions(std::move(actions))
{
    setObjectName(u"account-sheet"_s);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);

    auto *title = new QLabel(u"Your account"_s);
    title->setObjectName(u"account-title"_s);
    title->setFont(kit::headline());
    _column->addWidget(title);
    _column->addSpacing(8);

    auto *text = new QLabel(
        u"No account, no email, no password. Your collection stays on this PC, in Tandrel's own folder, and "
        u"nothing backs it up for you — export your binders to keep a copy. Nothing else leaves the PC: not "
        u"scans, not flagged photos unless you send one."_s);
    text->setObjectName(u"account-text"_s);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(kit::font(12.5));
    labelInk(text, kit::kInk55);
    _column->addWidget(text);
    _column->addSpacing(10);

    _column->addWidget(_row(u"backup"_s, u"Collection backup"_s,
        u"Not automatic on a PC — Export CSV in a binder's menu saves a copy you keep"_s));
    _column->addWidget(new TdRule(kit::kInk42));
    _column->addWidget(
        _row(u"history"_s, u"Changelog"_s, u"What changed in every release — read it any time"_s, _actions.changelog));
    TdRow *update = _row(u"system_update"_s, u"Check for updates"_s, u"This build: quel-1204z -- tap for a newer one"_s,
        _actions.checkUpdates);
    update->setObjectName(u"account-win-update"_s);
    _column->addWidget(update);
    // The total comes last because setTotal() appends to the column; a replaced row therefore
    // lands in the same place at the bottom.
    setTotal(total);
}

TdRow *AccountSheetBody::row(const QString &title) const
{
    const auto found = _rows.find(title);
    return found == _rows.end() ? nullptr : found->second;
}

// Makes a row and records it under its title; the caller still has to add it to the column, which
// gives it a parent. A second row with the same title would take over the map entry.
TdRow *AccountSheetBody::_row(
    const QString &icon, const QString &title, const QString &subtitle, std::function<void()> onTap)
{
    auto *row = new TdRow(title, subtitle, nullptr, std::move(onTap), icon, 0);
    if (QLayout *line = row->layout())
        line->setContentsMargins(4, 7, 4, 7);
    row->titleLabel()->setFont(kit::rowTitle());
    _rows[title] = row;
    return row;
}

// Replaces the total's row as a whole, since a new count means a new title and so a new key.
// Without a total the old row goes and none is added.
void AccountSheetBody::setTotal(std::optional<qint64> total)
{
    if (_total) {
        // The entry is erased under the title saved when the row was made, before the row is
        // deleted, so that row() cannot return a dangling pointer.
        _rows.erase(_totalTitle);
        delete _total;
        _total = nullptr;
    }
    if (!total)
        return;
    const QString title = account_sheet::scanTotalTitle(*total);
    TdRow *line = _row(u"groups"_s, title,
        u"Everyone using Tandrel. Once a day your PC adds how many cards it has scanned, with an id made "
        u"only for this: no card names, no pictures."_s);
    line->setObjectName(u"account-scan-total"_s);
    _totalTitle = title;
    _total = line;
    _column->addWidget(line);
}

namespace account_sheet {

// The body follows the shared report for as long as it lives. The listener holds a guarded
// pointer, so a call that comes after the body is gone does nothing.
AccountSheetBody *scanTotalBody(AccountActions actions, QWidget *parent)
{
    ScanTotal &report = ScanTotal::instance();
    auto *body = new AccountSheetBody(std::move(actions), report.total(), parent);
    QPointer<AccountSheetBody> shown(body);
    const int listener = report.addTotalListener([shown](std::optional<qint64> total) {
        if (shown)
            shown->setTotal(total);
    });
    // The listener is removed when the body is destroyed, however the sheet closes. The lambda
    // captures just the id, because the body's own members are already gone when this signal is
    // sent.
    QObject::connect(body, &QObject::destroyed, [listener] { ScanTotal::instance().removeTotalListener(listener); });
    return body;
}

void openAccountSheet(QWidget *context)
{
    // The widget is passed as a parameter and not captured: the lambda object is a temporary that
    // ends with this statement, while parameters live in the coroutine's frame across the wait.
    [](QPointer<QWidget> ctx) -> Detached {
        if (!ctx)
            co_return;
        // The actions hold on to the window rather than the widget that opened the sheet, so they
        // still work if that widget goes first.
        QPointer<QWidget> root = ctx->window();
        AccountActions actions;
        // Without a door the changelog action stays empty and its row gets nothing to run. The tap
        // tests the door again, as it may have changed while the sheet was open.
        if (changelogDoor()) {
            actions.changelog = [root] {
                if (root && changelogDoor())
                    changelogDoor()(root);
            };
        }
        actions.checkUpdates = [root] {
            if (!root)
                return;
            auto prompts = std::make_shared<ShellPrompts>(root.data());
            // The check runs on its own, with nobody waiting for it: the empty callback ignores
            // its end, and the window serves as the context that callback is tied to.
            QCoro::connect(desktop_update::checkWinUpdateNow(prompts), root.data(), [] {});
        };
        std::function<void(KitModal &, QVBoxLayout &)> build
            = [actions](KitModal &, QVBoxLayout &body) { body.addWidget(scanTotalBody(actions)); };
        // The task is named so that the builder's lifetime spans the suspension.
        QCoro::Task<std::optional<QVariant>> sheet = theme::showTdSheet(std::move(build), ctx);
        co_await std::move(sheet);
    }(QPointer<QWidget>(context));
}

}  // namespace account_sheet

}  // namespace tandrel
