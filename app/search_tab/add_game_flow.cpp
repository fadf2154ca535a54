// The add-a-game sheet and flow, the install behind its spinner, and the game downloads screen.
#include "app/search_tab/add_game_flow.h"

#include "app/binders/store/binder_io.h"
#include "app/diag/flag_upload.h"
#include "app/model/card/card_languages.h"
#include "app/model/json/app_dirs.h"
#include "app/packs/install/add_game.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/search/pixel_loader.h"
#include "app/shell/coach/learning_note.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/tandrel_shell.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace add_game {

namespace {

QCoro::Task<bool> realConfirm(QWidget *context, QString game)
{
    // The question belongs to the whole window, not to the widget that asked. Without a context
    // the prompts get a null root.
    QWidget *root = context ? context->window() : nullptr;
    co_return co_await pack_install_flow::confirmPackDownload(std::make_shared<ShellPrompts>(root), std::move(game));
}

QCoro::Task<bool> magicCheck()
{
    MagicPack &magic = MagicPack::instance();
    const bool present = co_await magic.check();
    // True when either the fresh check or the pack's own onDisk flag says so.
    co_return present || magic.onDisk;
}

QCoro::Task<qint64> realFootprint(QString game)
{
    // Magic is held by its own pack object, whose size has to be awaited. The other games are
    // looked up in GamePacks without waiting.
    if (game == u"mtg"_s)
        co_return co_await MagicPack::instance().footprint();
    co_return GamePacks::instance().footprintOf(game);
}

void toastOver(QWidget *context, const QString &text)
{
    // A null context shows nothing, so callers need no check of their own.
    if (context)
        theme::tdToastOver(context, text);
}

// The install behind a dialog no tap or Escape closes, on the window's top layer.
QCoro::Task<bool> behindSpinner(QWidget *context, QString game, QString label)
{
    // The window and the dialog can both be destroyed while the install is awaited, so they are
    // held by QPointer and tested before each later use. Without a window the install still runs,
    // just with no dialog.
    QPointer<QWidget> root = context ? context->window() : nullptr;
    QPointer<KitModal> dialog;
    if (root) {
        KitModal::Look look;
        // With both ways of dismissing it turned off, the dialog ends through the finish calls
        // below, so every path out of the install has to reach one.
        look.barrierDismisses = false;
        look.refusesPop = true;
        dialog = new KitModal(root, look);
        dialog->setObjectName(u"add-game-progress"_s);
        auto *line = new QHBoxLayout;
        line->addWidget(new PixelLoader(20));
        auto *text = kit::textLabel(u"Downloading "_s + label + u" cards…"_s, kit::body(), kit::kInk);
        text->setObjectName(u"add-game-progress-text"_s);
        line->addWidget(text, 1);
        dialog->body()->addLayout(line);
        dialog->show();
        dialog->raise();
    }
    bool ok = false;
    try {
        ok = co_await gameData().install(game);
    } catch (...) {
        // The user cannot close this dialog, so it has to be finished before the exception travels
        // on, or it would stay over the window.
        if (dialog)
            dialog->finish(std::nullopt);
        throw;
    }
    if (dialog)
        dialog->finish(std::nullopt);
    co_return ok;
}

// Takes the game out of addingNow however the install ends.
struct AddingRelease {
    // Its own copy of the key. The destructor runs on a normal end and also when an exception
    // leaves the scope.
    QString game;
    ~AddingRelease() { addingNow().remove(game); }
};

}  // namespace

// The table of steps that the flows and the downloads screen go through for confirming,
// installing, removing and measuring. It is built on the first call and handed out by reference,
// so replacing an entry changes that step for later callers. The lambdas look up the pack objects
// when they are called, not when the table is built.
GameData &gameData()
{
    static GameData data = [] {
        GameData d;
        d.confirm = realConfirm;
        d.install = [](QString game) { return pack_install_flow::installPack(GamePacks::instance(), std::move(game)); };
        d.remove = [](QString game) { return GamePacks::instance().remove(std::move(game)); };
        d.ready = [] { return gamesOnDiskReady(GamePacks::instance(), MagicPack::instance()); };
        d.loadedKeys = [] { return loadedKeys(GamePacks::instance()); };
        d.onDisk = [] { return liveOnDisk(GamePacks::instance(), MagicPack::instance()); };
        d.magicPresent = magicCheck;
        d.footprint = realFootprint;
        d.dataDir = [] { return app_dirs::appDataDir(); };
        return d;
    }();
    return data;
}

// Games whose install was started by addGameFlow and has not ended yet, shared by all its callers.
// A game is inserted only after the user has confirmed, and AddingRelease takes it out.
QSet<QString> &addingNow()
{
    static QSet<QString> games;
    return games;
}

QStringList liveGamesToAdd()
{
    // Worked out anew on each call, so the answer follows what is loaded and on disk at that
    // moment.
    return gamesToAdd(gameData().loadedKeys(), gameData().onDisk());
}

QCoro::Task<std::optional<QString>> showAddGameSheet(QWidget *context, std::function<QStringList()> games)
{
    // The default is a function rather than a finished list, because the list may only be worked
    // out once the disk check has ended.
    if (!games)
        games = [] { return liveGamesToAdd(); };
    auto showing = theme::showTdSheet(
        [games](KitModal &sheet, QVBoxLayout &body) {
            sheet.setObjectName(u"add-game-sheet"_s);
            body.addWidget(kit::textLabel(u"Add a game"_s, kit::headline(), kit::kInk));
            auto *line = kit::textLabel(u"Checking which games are on this PC…"_s, kit::body(), kit::kInk55);
            line->setObjectName(u"add-game-line"_s);
            body.addWidget(line);
            auto *loader = new PixelLoader(22);
            body.addWidget(loader, 0, Qt::AlignLeft);
            auto *rows = new QWidget;
            auto *column = new QVBoxLayout(rows);
            column->setContentsMargins(0, 0, 0, 0);
            body.addWidget(rows);
            // This row answers with the text "*manage" in place of a game key. addGameThroughSheet
            // compares against the same text, so the two have to stay equal.
            auto *manage = new TdRow(
                u"Manage game downloads"_s, u"Sizes on this PC, and removing a game"_s, nullptr,
                [&sheet] { sheet.finish(QVariant(u"*manage"_s)); }, u"chevron_right"_s);
            manage->setObjectName(u"add-game-manage"_s);
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            body.addWidget(divider);
            body.addWidget(manage);
            // rows stands for the whole sheet: the line, the loader and the column live in the
            // same sheet, so the raw pointers captured below are good only as long as rows is.
            QPointer<QWidget> alive(rows);
            KitModal *sheetPtr = &sheet;
            // The sheet shows at once with the loader, and the games are filled in when the check
            // ends. The user may have closed it by then, hence the test of alive before anything
            // is touched.
            QCoro::connect(gameData().ready(), rows, [alive, sheetPtr, games, line, loader, column] {
                if (!alive)
                    return;
                loader->hide();
                // Asked only now, after ready has finished, so games found on disk by the check
                // are not offered.
                const QStringList offered = games();
                line->setText(offered.isEmpty()
                        ? u"Every game is already on this PC."_s
                        : u"Each game's cards download once and stay on the PC. They become searchable, scannable, "
                          "and ready for a binder."_s);
                // The rows go into a column that was placed above the divider earlier, so they
                // appear over the manage row although they are added later.
                for (const QString &game : offered) {
                    auto *size = kit::textLabel(downloadSizeText(game), kit::body(), kit::kInk55);
                    auto *row = new TdRow(
                        binder_io::gameLabel(game), {}, size, [sheetPtr, game] { sheetPtr->finish(QVariant(game)); },
                        u"download"_s);
                    row->setObjectName(u"add-game-"_s + game);
                    // Qt labels guess by default whether a text is rich text; this shows the
                    // game's name exactly as written.
                    row->titleLabel()->setTextFormat(Qt::PlainText);
                    column->addWidget(row);
                }
            });
        },
        context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // No value means the sheet was closed without a choice, which is passed on as none.
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}

// Shows the sheet, then acts on its answer. The game's key is returned only when its install
// succeeded; closing the sheet, visiting the downloads screen, declining and a failed install all
// give none.
QCoro::Task<std::optional<QString>> addGameThroughSheet(
    QWidget *context, std::function<QStringList()> games, OnAdopted onAdopted, OnBusy onBusy)
{
    const QPointer<QWidget> guard(context);
    const std::optional<QString> chosen = co_await showAddGameSheet(context, std::move(games));
    // context is a raw pointer and may have been deleted while the sheet was open, so the guard is
    // tested before it is used again.
    if (!guard || !chosen)
        co_return std::nullopt;
    if (*chosen == u"*manage"_s) {
        co_await openGameManager(context);
        co_return std::nullopt;
    }
    const bool ok = co_await addGameFlow(context, *chosen, std::move(onAdopted), std::move(onBusy));
    co_return ok ? chosen : std::nullopt;
}

// Confirms, installs, then reports and runs the follow-up steps. The result tells whether the pack
// was installed: it stays true when the context disappears afterwards, and false covers a refusal,
// a game already downloading and a failure.
QCoro::Task<bool> addGameFlow(QWidget *context, QString game, OnAdopted onAdopted, OnBusy onBusy)
{
    const QPointer<QWidget> guard(context);
    const QString label = binder_io::gameLabel(game);
    // Checked before the question, so the user is not asked about a download that is already
    // running.
    if (addingNow().contains(game)) {
        toastOver(context, label + u" is already downloading"_s);
        co_return false;
    }
    const bool yes = co_await gameData().confirm(context, game);
    // A null context also ends the flow here, since its guard is null from the start.
    if (!yes || !guard)
        co_return false;
    if (addingNow().contains(game)) {
        // Another flow for the game was confirmed while this question showed.
        toastOver(context, label + u" is already downloading"_s);
        co_return false;
    }
    // Nothing is awaited between the second check and this insert, so two flows on the UI thread
    // cannot both get past it for one game.
    addingNow().insert(game);
    bool ok = false;
    {
        // The inner scope ends right after the install, so the game has left addingNow before the
        // result is shown and before onAdopted runs.
        AddingRelease release {game};
        // Without onBusy the caller has no way to show progress, so the modal spinner does. With
        // it the window stays usable: the caller gets the game's key at the start and none at the
        // end.
        if (!onBusy) {
            ok = co_await behindSpinner(context, game, label);
        } else {
            toastOver(context, pack_install_flow::packDownloadStartLine(label));
            onBusy(game);
            try {
                ok = co_await gameData().install(game);
            } catch (...) {
                // Reported on failure by exception too, or the caller would go on showing the game
                // as busy.
                onBusy(std::nullopt);
                throw;
            }
            onBusy(std::nullopt);
        }
    }
    // With the context gone there is nowhere to show a message, but the outcome of the install is
    // still returned.
    if (!guard)
        co_return ok;
    if (!ok) {
        toastOver(context, pack_install_flow::packDownloadFailedLine(game, label));
        co_return false;
    }
    if (onAdopted) {
        // Awaited, so the caller has finished taking up the new game before the note below can
        // appear.
        co_await onAdopted();
        if (!guard)
            co_return true;
    }
    FlagUpload upload;
    upload.loadOptIn();
    // The learning note is for games other than Magic. It also needs a data folder, and without
    // one it is skipped and the result is still true.
    if (game != u"mtg"_s && guard) {
        const std::optional<QString> dataDir = co_await gameData().dataDir();
        if (guard && dataDir)
            co_await learning_note::maybeShowLearningNote(guard.data(), *dataDir, game, label, upload.enabled);
    }
    co_return true;
}

// Lays the screen over the window of the context and suspends until it is closed or destroyed.
QCoro::Task<void> openGameManager(QWidget *context)
{
    if (!context)
        co_return;
    QWidget *root = context->window();
    Completion<bool> done;
    QPointer<GameManagerScreen> screen = new GameManagerScreen(root);
    screen->onClose = [done]() mutable { done.resolve(true); };
    // Covers the window being deleted with the screen still open. Without this the completion
    // would never be resolved by the back button and the caller would wait forever.
    QObject::connect(screen.data(), &QObject::destroyed, [done]() mutable { done.resolve(false); });
    screen->setGeometry(root->rect());
    screen->show();
    screen->raise();
    co_await done;
    // The pointer is null when the screen was destroyed rather than closed. deleteLater waits for
    // the event loop, so a handler of the screen that is still running can finish first.
    if (screen)
        screen->deleteLater();
}

}  // namespace add_game

// ---- the game downloads screen ----

GameManagerScreen::GameManagerScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"game-downloads"_s);
    // The screen is a child laid over the window's content, so it has to paint its own background
    // to hide what lies beneath.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    setPalette(palette);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 12, 24, 24);
    column->addWidget(kit::textLabel(u"Each game's cards download once and live on the PC. Remove one any time — cards "
                                     "already in your binders keep their names and last prices."_s,
        kit::body(), kit::kInk55));
    _list = new QWidget;
    _rows = new QVBoxLayout(_list);
    _rows->setContentsMargins(0, 0, 0, 0);
    auto *scroll = kit::scrollArea(nullptr, {.seeThrough = false, .sideways = true});
    scroll->setWidget(_list);
    column->addWidget(scroll, 1);
    auto *screen = new TdScreen(u"Game downloads"_s, body, nullptr, {}, this);
    // onClose is set after construction, so it is looked up at the click and may be empty.
    connect(screen->backButton(), &QAbstractButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    // The list stays empty until this first refresh has its sizes. Tying it to this object keeps
    // the completion from reaching a screen that is gone.
    QCoro::connect(refresh(), this, [] {});
}

// Gathers the sizes and Magic's presence into locals, then stores them together and redraws. The
// screen can be destroyed during each wait, so self is tested before a member is touched.
QCoro::Task<void> GameManagerScreen::refresh()
{
    const QPointer<GameManagerScreen> self(this);
    add_game::GameData &data = add_game::gameData();
    QMap<QString, qint64> sizes;
    // The loop uses only locals and the shared table, so one test of self after it is enough.
    for (const QString &game : add_game::managedGames(data.loadedKeys()))
        sizes.insert(game, co_await data.footprint(game));
    if (!self)
        co_return;
    const bool magic = co_await data.magicPresent();
    if (!self)
        co_return;
    sizes.insert(u"mtg"_s, co_await data.footprint(u"mtg"_s));
    if (!self)
        co_return;
    _footprints = sizes;
    _magicPresent = magic;
    _redraw();
}

void GameManagerScreen::_redraw()
{
    // takeAt hands the item over, so it has to be deleted here. Its widget goes through
    // deleteLater, because a redraw can follow from a click on one of these buttons. The stretch
    // has no widget, hence the null test.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QList<add_game::DownloadRow> rows
        = add_game::downloadRows(add_game::gameData().loadedKeys(), _magicPresent, _footprints);
    for (int i = 0; i < rows.size(); ++i) {
        const add_game::DownloadRow &r = rows[i];
        QWidget *trailing = nullptr;
        // The order decides what a row shows: the spinner of a running download wins over the
        // check mark, and that over a button.
        if (_busy == r.game) {
            trailing = new PixelLoader(20);
        } else if (r.check) {
            trailing = kit::textLabel(u"✓"_s, kit::headline(), kit::kOk);
            trailing->setObjectName(u"game-downloads-check"_s);
        } else if (r.action != add_game::DownloadRow::Action::none) {
            const bool remove = r.action == add_game::DownloadRow::Action::remove;
            auto *button = new QPushButton(remove ? u"Remove"_s : u"Download"_s);
            button->setObjectName(remove ? u"game-downloads-remove"_s : u"game-downloads-download"_s);
            button->setToolTip(remove ? u"Remove"_s : u"Download"_s);
            button->setAccessibleName(button->toolTip());
            // While one game downloads, the buttons of the other rows are disabled too, so no
            // second action starts from this list.
            button->setEnabled(!_busy);
            button->setStyleSheet(u"color: %1;"_s.arg((remove ? kit::kDanger : kit::kInk).name()));
            // r refers into a list that ends with this method, so the click handler needs its own
            // copy of the key.
            const QString game = r.game;
            connect(button, &QPushButton::clicked, this,
                [this, remove, game] { QCoro::connect(remove ? _remove(game) : _download(game), this, [] {}); });
            trailing = button;
        }
        auto *row = new TdRow(r.title, r.subtitle, trailing, {}, {}, 60);
        row->setObjectName(r.key);
        _rows->addWidget(row);
        if (i == 0) {
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            _rows->addWidget(divider);
        }
    }
    // Takes up the spare height, which keeps the rows together at the top.
    _rows->addStretch(1);
}

QCoro::Task<void> GameManagerScreen::_download(QString game)
{
    const QPointer<GameManagerScreen> self(this);
    add_game::GameData &data = add_game::gameData();
    const bool yes = co_await data.confirm(this, game);
    if (!yes || !self)
        co_return;
    // Set before the redraw, which turns this game's button into the spinner and disables the
    // others.
    _busy = game;
    _redraw();
    const bool ok = co_await data.install(game);
    if (!self)
        co_return;
    // Cleared before refresh, so that its redraw brings the buttons back; the message comes after
    // the list is current.
    _busy.reset();
    co_await refresh();
    if (!self)
        co_return;
    const QString label = card_languages::packLabelOf(game);
    theme::tdToastOver(
        this, ok ? label + u" cards are ready to scan"_s : pack_install_flow::packDownloadFailedLine(game, label));
}

QCoro::Task<void> GameManagerScreen::_remove(QString game)
{
    const QPointer<GameManagerScreen> self(this);
    add_game::GameData &data = add_game::gameData();
    // Measured at the click, so the question names the present size rather than the one from the
    // last refresh.
    const qint64 bytes = co_await data.footprint(game);
    if (!self)
        co_return;
    const QString label = card_languages::packLabelOf(game);
    const bool yes = co_await theme::tdConfirm(this,
        label + u" is taking "_s + GamePacks::fmtMb(bytes) + u" on this PC. Removing frees it — scanning "_s + label
            + u" again will need a fresh download. Cards already in your binders keep their names and last prices."_s,
        u"Remove"_s, u"Remove "_s + label + u" cards?"_s);
    if (!yes || !self)
        co_return;
    // The pack reports how much it freed, and the closing message uses that number instead of the
    // size measured for the question.
    const qint64 freed = co_await data.remove(game);
    if (!self)
        co_return;
    co_await refresh();
    if (!self)
        co_return;
    theme::tdToastOver(this, label + u" removed — freed "_s + GamePacks::fmtMb(freed));
}

}  // namespace tandrel
