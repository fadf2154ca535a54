// The new-cards banner and the pack offers' dialog.
#include "app/scan_screen/page/card_data_ui.h"

#include "app/packs/install/game_packs.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/scan_screen/controls/game_pill.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/search/card_data_gate.h"
#include "app/shell/coach/learning_note.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"
#include "app/shell/window/tandrel_shell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The ground is also the colour of the sign inside the burst mark, which makes the sign look cut
// out of the star. The two colours must stay in contrast.
const QColor kBannerGround = kit::argb(0xFF10312B);
const QColor kBannerInk = kit::argb(0xFF5EEAD4);

// A small burst: the new-releases mark.
class BurstMark final : public QWidget {
public:
    explicit BurstMark(QWidget *parent)
        : QWidget(parent)
    {
        // The size is fixed because the painting uses absolute coordinates: centre (10, 10) and an
        // outer radius of 9 just fit in 20 by 20.
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath star;
        const QPointF c(10, 10);
        // Sixteen corners, 22.5 degrees apart, alternate between radius 9 and radius 6 and so make
        // eight points. Corner 0 lies at (19, 10), corner 1 at about (15.5, 12.3).
        for (int i = 0; i < 16; ++i) {
            const double r = i % 2 ? 6.0 : 9.0;
            const double a = i * 3.14159265358979 / 8.0;
            const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
            // The first corner has to be a move: a line on an empty path would start from (0, 0)
            // and add a stray edge.
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        p.fillPath(star, kBannerInk);
        // Drawn after the fill, so the exclamation mark lies on top of the star. The pen's width
        // of 1.6 gives the single point its size as the dot.
        p.setPen(QPen(kBannerGround, 1.6));
        p.drawLine(QPointF(10, 6), QPointF(10, 11));
        p.drawPoint(QPointF(10, 13.5));
    }
};

}  // namespace

NewCardsBanner::NewCardsBanner(std::function<void()> onNice, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"new-cards-banner"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 8, 6);
    row->setSpacing(10);
    row->addWidget(new BurstMark(this));
    _text = new QLabel(this);
    _text->setObjectName(u"new-cards-banner-text"_s);
    // Plain text, so characters such as < or & in a line are shown as they are and not read as
    // markup.
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    QPalette ink = _text->palette();
    ink.setColor(QPalette::WindowText, kBannerInk);
    _text->setPalette(ink);
    // The text takes all the spare width, which keeps the button at the right edge while a long
    // line wraps.
    row->addWidget(_text, 1);
    // A press only runs the callback; the banner does not hide itself, so that is left to whoever
    // supplies onNice.
    auto *nice = new TdButton(u"nice"_s, std::move(onNice), TdButtonKind::ghost, 32, kBannerInk);
    nice->setObjectName(u"new-cards-banner-nice"_s);
    row->addWidget(nice);
}

void NewCardsBanner::setLine(const QString &line)
{
    _text->setText(line);
}

QString NewCardsBanner::line() const
{
    return _text->text();
}

// Paints only the rounded ground. The child widgets are painted after it and so appear on top, and
// the corners outside the radius stay unpainted.
void NewCardsBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, kBannerGround);
}

namespace card_data_ui {

namespace {

// The store is a process-wide object; the page may outlive a test's store, hence the guard.
QCoro::Task<void> packsLoadedOf(QPointer<GamePacks> store)
{
    // With no store the task ends at once, as if the packs were loaded. Nothing of the store is
    // touched after the wait.
    if (store) {
        co_await store->ensureInstalled();
    }
}

}  // namespace

// Answers true only for Download; Not now, a dialog that ends without an answer and a null context
// all count as no. The texts are taken by value because the coroutine may still run after the
// caller's own strings are gone.
QCoro::Task<bool> askPackNudge(QWidget *context, QString title, QString text)
{
    if (!context) {
        co_return false;
    }
    auto *modal = new KitModal(context->window(), {.maxWidth = 440});
    modal->setObjectName(u"pack-nudge"_s);
    auto *heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(kit::headline());
    auto *body = new QLabel(text);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setFont(kit::body());
    modal->body()->addWidget(heading);
    modal->body()->addWidget(body);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The buttons hold the dialog weakly, so a press that comes after it is gone does nothing.
    QPointer<KitModal> guard(modal);
    row->addWidget(new TdButton(
        u"Not now"_s,
        [guard] {
            if (guard)
                guard->finish(false);
        },
        TdButtonKind::ghost));
    row->addWidget(new TdButton(u"Download"_s, [guard] {
        if (guard)
            guard->finish(true);
    }));
    modal->body()->addLayout(row);
    const auto answer = co_await modal->result();
    co_return answer && answer->toBool();
}

// Fills only the hooks that are still empty, so one set beforehand, as a test does with askNudge,
// is kept. The callbacks hold the page weakly, since they can be called after it is gone.
void wirePage(
    QWidget *page, ScannerPageState &state, GamePacks *gamePacks, LangPacks *langPacks, CardDataUpdates *updates)
{
    GameDataHooks &hooks = state.gameData;
    const QPointer<QWidget> screen(page);
    if (!hooks.gamePacks) {
        hooks.gamePacks = gamePacks;
    }
    if (!hooks.langPacks) {
        hooks.langPacks = langPacks;
    }
    if (!hooks.updates) {
        hooks.updates = updates;
    }
    // This looks at the store passed in, not at hooks.gamePacks: with a null argument the hook
    // stays empty even if a store was set beforehand.
    if (!hooks.packsLoaded && gamePacks) {
        hooks.packsLoaded = [store = QPointer<GamePacks>(gamePacks)] { return packsLoadedOf(store); };
    }
    if (!hooks.confirmDownload) {
        hooks.confirmDownload = [screen](QString game) {
            return pack_install_flow::confirmPackDownload(std::make_shared<ShellPrompts>(screen.data()), game);
        };
    }
    if (!hooks.toast) {
        hooks.toast = [screen](const QString &text) {
            if (screen) {
                ShellPrompts(screen.data()).toast(text);
            }
        };
    }
    if (!hooks.openGameSheet) {
        // The state is held by reference, so the hook must not be copied to anything that outlives
        // it. The game is read at each call, so the sheet opens on the current one.
        hooks.openGameSheet = [screen, &state] {
            return game_pill::showGameSheet(
                screen.data(), state.game, [&state](const QString &game) { return state.gameSwitch.ready(game); });
        };
    }
    if (!hooks.showCardDataGate) {
        hooks.showCardDataGate = [screen](std::function<CardDataStatus()> status) {
            return showCardDataGate(screen.data(), std::move(status));
        };
    }
    if (!hooks.learningNote) {
        // The data folder is copied when the page is wired; a later change in the state does not
        // reach this hook.
        hooks.learningNote = [screen, dataDir = state.cameraEnv.dataDir](QString key, QString label, bool sending) {
            return learning_note::maybeShowLearningNote(
                screen.data(), dataDir, std::move(key), std::move(label), sending);
        };
    }
    if (!hooks.askNudge) {
        // Once the page is gone the context is null, and askPackNudge then answers no without
        // showing anything.
        hooks.askNudge = [screen](QString title, QString text) {
            return askPackNudge(screen.data(), std::move(title), std::move(text));
        };
    }
}

}  // namespace card_data_ui

}  // namespace tandrel
