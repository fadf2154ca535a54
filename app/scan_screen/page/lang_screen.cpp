// The "Card languages" page.
#include "app/scan_screen/page/lang_screen.h"

#include "app/packs/magic/magic_pack.h"
#include "app/packs/updates/lang_packs.h"
#include "app/platform/core/completion.h"
#include "app/scan_screen/page/screen_over_window.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/window/tandrel_shell.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using kit::textLabel;

// Wraps the pack store in the plain functions that the screen state works with. The state then
// reads sizes, installs and removes without knowing LangPacks.
LangShelf shelfOf(LangPacks &packs, std::function<bool()> englishReady)
{
    LangShelf shelf;
    for (const LangPackInfo &info : LangPacks::table()) {
        shelf.languages.append({info.code, info.name, info.advertisedBytes, lang_packs::langPackSizeLabel(info.code)});
    }
    // The functions may be called after the store is gone. The guarded pointer then gives size 0,
    // a failed install and a remove that does nothing.
    const QPointer<LangPacks> store(&packs);
    shelf.sizeOf = [store](const QString &code) { return store ? store->sizeOf(code) : 0; };
    shelf.install = [store](QString code, std::function<void(double)> onProgress) -> QCoro::Task<bool> {
        if (!store) {
            co_return false;
        }
        auto installing = store->install(std::move(code), std::nullopt, std::move(onProgress));
        co_return co_await std::move(installing);
    };
    shelf.remove = [store](const QString &code) {
        if (store) {
            store->remove(code);
        }
    };
    // A check passed in by the caller wins. Otherwise English counts as ready when the Magic pack
    // is on disk or came preinstalled, read anew at each call so a later change shows at the next
    // redraw.
    shelf.englishReady = englishReady ? std::move(englishReady) : [] {
        const MagicPack &magic = MagicPack::instance();
        return magic.onDisk || magic.preinstalled;
    };
    return shelf;
}

// The languages not read yet as small grey chips, wrapped onto as many lines as the width needs.
class ChipWrap final : public QWidget {
public:
    explicit ChipWrap(const QStringList &labels)
    {
        setObjectName(u"lang-not-read"_s);
        for (const QString &text : labels) {
            auto *chip = textLabel(text, kit::caption(), kit::kInk55);
            chip->setObjectName(u"lang-chip"_s);
            // The margins are part of the label's size hint, so they become the padding between
            // the text and the edge of the plate painted behind it.
            chip->setContentsMargins(10, 4, 10, 4);
            chip->setParent(this);
            _chips.append(chip);
        }
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same walk that resizeEvent uses to place the chips, so the height reported
    // to the layout matches the lines really drawn.
    int heightForWidth(int width) const override { return _place(width, false); }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    QSize minimumSizeHint() const override { return {80, heightForWidth(320)}; }

protected:
    void resizeEvent(QResizeEvent *) override { _place(width(), true); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::alpha(kit::kInk, 8));
        // The plates are painted by the parent at the labels' positions. Children are drawn after
        // their parent, so the text lies on top.
        for (const QLabel *chip : _chips) {
            p.drawRoundedRect(QRectF(chip->geometry()), 10, 10);
        }
    }

private:
    // Fills lines from left to right and returns the total height; chips move only when asked.
    // With width 200 and three chips of 90 by 24, the second ends at 186 and fits, the third would
    // end at 282 and wraps to y = 30, and the result is 54. No chips give 0.
    int _place(int width, bool move) const
    {
        constexpr int kGap = 6;
        int x = 0;
        int y = 0;
        int line = 0;
        for (QLabel *chip : _chips) {
            const QSize size = chip->sizeHint();
            // The x > 0 test keeps a chip wider than the whole line in place; without it, an empty
            // line would come before that chip. The gap after the last chip is not counted against
            // the width.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + kGap;
                line = 0;
            }
            if (move) {
                chip->setGeometry(QRect(QPoint(x, y), size));
            }
            x += size.width() + kGap;
            line = std::max(line, size.height());
        }
        return y + line;
    }
    QList<QLabel *> _chips;
};

QWidget *divider()
{
    return new TdRule(kit::kHairline);
}

}  // namespace

LangScreen::LangScreen(LangPacks &packs, QWidget *parent, std::function<bool()> englishReady)
    : QWidget(parent)
    , _state(shelfOf(packs, std::move(englishReady)))
{
    setObjectName(u"lang-screen"_s);
    // Lets the screen take keyboard focus, which keyPressEvent needs to receive Escape.
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const kit::ScrollPage pageBody = kit::scrollPage({24, 8, 24, 24}, 0);
    QScrollArea *scroll = pageBody.scroll;
    // _rebuild empties and refills this column; the scroll area and the title around it are built
    // once.
    _list = pageBody.column;
    _page = new TdScreen(u"Card languages"_s, scroll, nullptr, {}, this);
    column->addWidget(_page);
    connect(_page->backButton(), &QAbstractButton::clicked, this, [this] { _close(); });

    const QPointer<LangScreen> self(this);
    _state.redraw = [this] { _rebuild(); };
    // Toasts go to the parent's window if it still exists, otherwise to the screen's own window.
    // With neither, the text is dropped.
    _state.toast = [root = QPointer<QWidget>(parent ? parent->window() : nullptr), self](const QString &text) {
        QWidget *where = root ? root.data() : self ? self->window() : nullptr;
        if (where) {
            ShellPrompts(where).toast(text);
        }
    };
    _state.confirm = [self](QString title, QString message, QString action) -> QCoro::Task<bool> {
        if (!self) {
            // A screen that is gone counts as a refusal.
            co_return false;
        }
        auto asking = theme::tdConfirm(self, std::move(message), std::move(action), std::move(title));
        co_return co_await std::move(asking);
    };
    // Comes last, so that the column and the redraw, toast and confirm functions are in place for
    // whatever the refresh calls.
    _state._refresh();
}

LangScreen::~LangScreen() = default;

void LangScreen::_close()
{
    // The callback is taken out before it runs, so a second Escape or back click finds nothing and
    // closing is reported once. The local copy also lets the callback destroy the screen, as
    // nothing here touches a member afterwards.
    if (auto done = std::exchange(onClose, nullptr)) {
        done();
    }
}

void LangScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        _close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Builds one language's block: the title row with its button, if the state asks for one, then the
// status and a divider. The block has no parent until _rebuild adds it to the column.
QWidget *LangScreen::_langRow(const LangScreenState::Row &view)
{
    auto *box = new QWidget;
    box->setObjectName(u"lang-row-"_s + view.code);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QWidget *control = nullptr;
    // The buttons outlive the row description they were built from, so their click handlers keep
    // their own copy of the code.
    const QString code = view.code;
    const QPointer<LangScreen> self(this);
    if (view.control == LangScreenState::Control::get) {
        control = new TdButton(
            u"Get"_s,
            [self, code] {
                if (self) {
                    // Starts the install and returns at once. The empty callback means its result
                    // is not used here.
                    QCoro::connect(self->_state._install(code), self.data(), [] {});
                }
            },
            TdButtonKind::primary, 38);
        control->setObjectName(u"lang-get"_s);
    } else if (view.control == LangScreenState::Control::remove) {
        control = new TdPlateButton(
            u"delete_outline"_s, {}, TdPlateTone::plain, 38, 20, kit::kInk55, false, false,
            [self, code] {
                if (self) {
                    QCoro::connect(self->_state._remove(code), self.data(), [] {});
                }
            },
            u"Remove"_s, u"Remove"_s);
        control->setObjectName(u"lang-remove"_s);
        control->setToolTip(u"Remove"_s);
    }
    auto *row = new TdRow(view.title, {}, control, {}, {}, 60);
    column->addWidget(row);

    auto *status = textLabel(view.status, kit::caption(), kit::kInk55);
    status->setObjectName(u"lang-status"_s);
    if (view.downloading) {
        auto *line = new QHBoxLayout;
        line->setContentsMargins(16, 0, 16, 12);
        line->setSpacing(10);
        auto *bar = new QProgressBar;
        bar->setObjectName(u"lang-progress"_s);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        if (view.progress) {
            bar->setRange(0, 1000);
            // The bar counts in whole numbers, so the fraction is scaled to thousandths: 0.4567
            // becomes 457. Clamping first keeps a value such as 1.2 at the full 1000.
            bar->setValue(int(std::lround(std::clamp(*view.progress, 0.0, 1.0) * 1000.0)));
        } else {
            // No total: the bar moves without a value.
            bar->setRange(0, 0);
        }
        // The colours are written with their alpha part; the plain form of name() would drop it
        // and make the faint track solid.
        bar->setStyleSheet(u"QProgressBar { border: none; border-radius: 1px; background: %1; }"
                           u"QProgressBar::chunk { border-radius: 1px; background: %2; }"_s.arg(
                               kit::alpha(kit::kInk, 10).name(QColor::HexArgb), kit::kAccent.name(QColor::HexArgb)));
        line->addWidget(bar, 1);
        line->addWidget(status);
        column->addLayout(line);
    } else {
        status->setContentsMargins(16, 0, 16, 12);
        column->addWidget(status);
    }
    column->addWidget(divider());
    return box;
}

// Throws away the whole column and builds it again from the state. Nothing in the old widgets
// survives a redraw, so whatever must last belongs in _state.
void LangScreen::_rebuild()
{
    while (QLayoutItem *item = _list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // A redraw can start from a click on a button in one of these rows, so the widget is
            // not deleted on the spot. It is hidden at once and destroyed when control is back in
            // the event loop.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over ownership of the layout item. Spacers and the final stretch have no
        // widget and end here too.
        delete item;
    }
    auto *intro = textLabel(LangScreenState::intro(), kit::body(), kit::kInk55);
    intro->setObjectName(u"lang-intro"_s);
    intro->setContentsMargins(0, 8, 0, 12);
    _list->addWidget(intro);

    QWidget *check = nullptr;
    if (_state.englishChecked()) {
        check = textLabel(u"check"_s, kit::icons(22), kit::kOk);
        check->setObjectName(u"lang-english-check"_s);
    }
    auto *english = new TdRow(u"English"_s, _state.englishSubtitle(), check, {}, {}, 60);
    english->setObjectName(u"lang-row-en"_s);
    _list->addWidget(english);
    _list->addWidget(divider());

    for (const LangScreenState::Row &view : _state.rows()) {
        _list->addWidget(_langRow(view));
    }

    auto *kicker = new TdKicker(u"NOT READ YET"_s);
    kicker->setContentsMargins(0, 16, 0, 8);
    _list->addSpacing(16);
    _list->addWidget(kicker);
    _list->addSpacing(8);
    _list->addWidget(new ChipWrap(LangScreenState::notReadYet()));
    auto *note = textLabel(LangScreenState::notReadNote(), kit::body(), kit::kInk55);
    note->setObjectName(u"lang-not-read-note"_s);
    note->setContentsMargins(0, 12, 0, 0);
    _list->addWidget(note);
    auto *foot = textLabel(LangScreenState::footnote(), kit::font(10, 400), kit::kInk42);
    foot->setObjectName(u"lang-footnote"_s);
    foot->setContentsMargins(0, 10, 0, 0);
    _list->addWidget(foot);
    // Takes up the spare height, so a short list stays at the top of the page.
    _list->addStretch(1);
}

// Opens the page over the window that holds context and completes when the page is closed, so a
// caller can await it and then read what has changed.
QCoro::Task<void> openLangScreen(
    QPointer<QWidget> context, QPointer<LangPacks> packs, std::function<bool()> englishReady)
{
    // If either object is already gone, the task completes without showing anything.
    if (!context || !packs) {
        co_return;
    }
    QWidget *root = context->window();
    auto showing = screen_over_window::showUntilClosed(
        QPointer<LangScreen>(new LangScreen(*packs, root, std::move(englishReady))));
    co_await std::move(showing);
}

}  // namespace tandrel
