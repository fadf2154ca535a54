// The game pill and the game sheet with its chips.
#include "app/scan_screen/controls/game_pill.h"

#include "app/model/profiles/game_profiles.h"
#include "app/scan_screen/page/game_switch.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

constexpr int kChipHeight = 36;
// Ten games fill four rows, the last holding a single chip.
constexpr int kChipsPerRow = 3;

// Shared by sizeHint() and paintEvent(), so the measured width is that of the text drawn; the
// current game's heavier weight makes its chip wider.
QFont chipFont(const QWidget *w, bool medium)
{
    QFont f = w->font();
    f.setPointSizeF(10.5);
    f.setWeight(medium ? QFont::Medium : QFont::Normal);
    return f;
}

QFont smallFont(const QWidget *w)
{
    QFont f = w->font();
    f.setPointSizeF(8.5);
    return f;
}

// A small arrow into a tray.
void drawDownload(QPainter &p, const QRectF &box, const QColor &colour)
{
    // In a 12 px box the shaft runs from y 1 to 8, the head's arms start at 4.5, and the tray lies
    // at 12.
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double cx = box.center().x();
    p.drawLine(QPointF(cx, box.top() + 1), QPointF(cx, box.bottom() - 4));
    p.drawLine(QPointF(cx - 3.5, box.bottom() - 7.5), QPointF(cx, box.bottom() - 4));
    p.drawLine(QPointF(cx + 3.5, box.bottom() - 7.5), QPointF(cx, box.bottom() - 4));
    p.drawLine(QPointF(box.left() + 1, box.bottom()), QPointF(box.right() - 1, box.bottom()));
}

}  // namespace

// The size is looked up only for a game that is not ready. The lookup reads _game, which works
// because _game is declared before _size and members are initialised in declaration order.
GameChip::GameChip(const GameProfile &profile, bool current, bool ready, QWidget *parent)
    : QAbstractButton(parent)
    , _game(profile.id.toString())
    , _name(profile.name.toString())
    , _current(current)
    , _ready(ready)
    , _size(ready ? std::nullopt : gameChipSize(_game))
{
    setObjectName(u"game-chip-"_s + _game);
    setText(_name);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_name);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize GameChip::sizeHint() const
{
    // The numbers must match the offsets in paintEvent(). For a 50 px name with a 30 px size label
    // the hint is 50 + 28 + 18 + 30 + 6 = 132; painting puts the arrow at 70 and the label at 86
    // to 116, leaving 16 on the right.
    int width = QFontMetrics(chipFont(this, _current)).horizontalAdvance(_name) + 28;
    if (!_ready) {
        width += 18;
        if (_size) {
            width += QFontMetrics(smallFont(this)).horizontalAdvance(*_size) + 6;
        }
    }
    return {width, kChipHeight};
}

void GameChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so that the outline's stroke is not cut in half by the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    if (_current) {
        p.fillPath(path, kit::alpha(kit::kAccent, 12));
        p.setPen(QPen(kit::kAccent, 1.2));
    } else {
        p.setPen(QPen(kit::kHairline, 1.0));
    }
    // The painter has no brush, so this draws the outline alone and leaves the current chip's fill
    // as it is.
    p.drawPath(path);

    const QColor ink = _current ? kit::kAccent : kit::kInk55;
    p.setFont(chipFont(this, _current));
    p.setPen(ink);
    // Measured with the painter's font, so the chip font has to be set first.
    const int nameWidth = QFontMetrics(p.font()).horizontalAdvance(_name);
    double x = 14;
    p.drawText(QRectF(x, 0, nameWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, _name);
    x += nameWidth + 6;
    if (!_ready) {
        drawDownload(p, QRectF(x, height() / 2.0 - 6, 12, 12), kit::kInk55);
        x += 16;
        if (_size) {
            p.setFont(smallFont(this));
            p.setPen(kit::kInk42);
            // The box ends at the chip's edge, so a chip squeezed below its hint cuts the size
            // label there.
            p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, *_size);
        }
    }
}

GamePill::GamePill(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(u"scan-game-pill"_s);
    setCursor(Qt::PointingHandCursor);
}

void GamePill::setLabel(const QString &label)
{
    setText(label);
    setAccessibleName(label);
    // The width hint depends on the text, so the layout has to ask for it again; a repaint alone
    // would keep the old width.
    updateGeometry();
    update();
}

QSize GamePill::sizeHint() const
{
    QFont f = font();
    f.setWeight(QFont::Medium);
    // The 40 covers the left margin and the caret. A 60 px label gives 100: the text box spans 12
    // to 78 and the caret 80 to 88. The medium weight is the one paintEvent() uses.
    return {QFontMetrics(f).horizontalAdvance(text()) + 40, 28};
}

void GamePill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    // A press changes the outline's colour only; the label and caret stay as they are.
    p.setPen(QPen(isDown() ? kit::alpha(kit::kAccent, 70) : kit::kAccent, 1.2));
    p.drawPath(path);
    QFont f = font();
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(kit::kAccent);
    p.drawText(QRectF(12, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // The caret.
    const double cx = width() - 16;
    const double cy = height() / 2.0;
    p.setPen(QPen(kit::kAccent, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(cx - 4, cy - 2), QPointF(cx, cy + 2));
    p.drawLine(QPointF(cx + 4, cy - 2), QPointF(cx, cy + 2));
}

namespace game_pill {

void gamePillTarget(GamePill *pill, const QString &shortcut)
{
    // A shortcut of "G" gives "Choose game (G)"; without one there are no empty brackets.
    pill->setToolTip(shortcut.isEmpty() ? u"Choose game"_s : u"Choose game ("_s + shortcut + u')');
    coach_target::registerTarget(u"scan.game"_s, pill);
}

// A coroutine that ends when the sheet closes: a chip's click finishes the modal with the game's
// id, and that value comes back through the await. The string and the function are taken by value
// so that they live in the coroutine's frame while it is suspended; context is a plain pointer.
QCoro::Task<std::optional<QString>> showGameSheet(
    QWidget *context, QString current, std::function<bool(const QString &game)> ready)
{
    auto sheet = theme::showTdSheet(
        [current, ready](KitModal &modal, QVBoxLayout &body) {
            QWidget *panel = modal.panel();
            auto *headline = new QLabel(u"What are you scanning?"_s, panel);
            // Plain text stops the label from guessing whether its content is markup.
            headline->setTextFormat(Qt::PlainText);
            QFont big = headline->font();
            big.setPointSizeF(big.pointSizeF() * 1.3);
            big.setWeight(QFont::DemiBold);
            headline->setFont(big);
            body.addWidget(headline);
            auto *line = new QLabel(
                u"The box moves to where that game prints its number — that's the only thing that changes."_s, panel);
            line->setTextFormat(Qt::PlainText);
            line->setWordWrap(true);
            QPalette dim = line->palette();
            dim.setColor(QPalette::WindowText, kit::kInk55);
            line->setPalette(dim);
            body.addWidget(line);
            auto *chips = new QWidget(panel);
            chips->setObjectName(u"game-chips"_s);
            auto *grid = new QGridLayout(chips);
            grid->setContentsMargins(0, 6, 0, 0);
            grid->setHorizontalSpacing(8);
            grid->setVerticalSpacing(8);
            int i = 0;
            for (const GameProfile &profile : kGameProfiles) {
                const QString id = profile.id.toString();
                // Without a readiness function no game counts as ready; the test before the call
                // also avoids calling an empty function, which would throw.
                auto *chip = new GameChip(profile, id == current, ready && ready(id), chips);
                // The id is copied because the loop's variable is gone by the time of a click. The
                // modal as context ends the connection with it.
                QObject::connect(chip, &QAbstractButton::clicked, &modal, [&modal, id] { modal.finish(QVariant(id)); });
                // Fills row by row: the fifth chip, i = 4, goes to row 1, column 1.
                grid->addWidget(chip, i / kChipsPerRow, i % kChipsPerRow);
                ++i;
            }
            body.addWidget(chips);
        },
        context);
    const std::optional<QVariant> chosen = co_await std::move(sheet);
    // Covers both a sheet closed without a choice and one finished with a value that is no string.
    if (!chosen || !chosen->canConvert<QString>()) {
        co_return std::nullopt;
    }
    co_return chosen->toString();
}

}  // namespace game_pill

}  // namespace tandrel
