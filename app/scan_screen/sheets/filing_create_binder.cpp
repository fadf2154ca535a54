// Making a binder: the game sheet, the name prompt, the new binder and the store's save.
#include "app/scan_screen/sheets/filing_create_binder.h"

#include "app/binders/store/binder_io.h"
#include "app/binders/store/binder_store.h"
#include "app/model/profiles/game_profiles.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::collection_screen {
namespace {

// The static is built on the first call and handed out by reference, so setAddGameFlow can assign
// it and createBinder can call it. It starts empty, and an empty std::function must not be called,
// which is why createBinder tests it first.
AddGameFlow &addGameFlow()
{
    static AddGameFlow flow;
    return flow;
}

// Shares one check in the same way; here an empty value is normal and makes markMissing fall back
// to gamesOnComputer.
GamesPresentCheck &presentCheck()
{
    static GamesPresentCheck check;
    return check;
}

// Marks the rows of the games the check did not find, while the sheet is still open.
QCoro::Task<void> markMissing(QMap<QString, QPointer<QLabel>> marks)
{
    // The map came in by value, so it lives in this coroutine's frame and outlasts the sheet
    // builder that started the check.
    auto checking = presentCheck() ? presentCheck()() : gamesOnComputer();
    const QSet<QString> present = co_await std::move(checking);
    for (auto it = marks.begin(); it != marks.end(); ++it) {
        // The label goes with its sheet, which the user may close while the check still runs; the
        // QPointer is null then and the row is skipped.
        if (it.value())
            it.value()->setVisible(!present.contains(it.key()));
    }
}

}  // namespace

void setAddGameFlow(AddGameFlow flow)
{
    addGameFlow() = std::move(flow);
}

void setGamesPresentCheck(GamesPresentCheck check)
{
    presentCheck() = std::move(check);
}

QCoro::Task<QSet<QString>> gamesOnComputer()
{
    GamePacks &packs = GamePacks::instance();
    // The install check has to end before `installed` is read below, or games it finds would be
    // missing from the copy.
    co_await packs.ensureInstalled();
    const bool magicOnDisk = co_await MagicPack::instance().check();
    // Starts from a copy and adds the loaded packs' keys; a set keeps a game found both ways once.
    // Installed {lorcana} with loaded {lorcana, pokemon} gives two keys, and Magic data on disk
    // adds "mtg" as a third.
    QSet<QString> present = packs.installed;
    for (auto it = packs.packs.keyBegin(); it != packs.packs.keyEnd(); ++it)
        present.insert(*it);
    if (magicOnDisk)
        present.insert(u"mtg"_s);
    co_return present;
}

QCoro::Task<std::optional<QString>> askBinderGame(QWidget *context)
{
    auto asking = theme::showTdSheet(
        [](KitModal &sheet, QVBoxLayout &body) {
            QMap<QString, QPointer<QLabel>> marks;
            auto *title = kit::textLabel(u"New binder — which game?"_s, kit::screenTitle(), kit::kInk);
            title->setObjectName(u"binderGameTitle"_s);
            body.addWidget(title);
            body.addWidget(kit::textLabel(u"A binder holds one game. Cards from any other game are turned away at "
                                          u"the door, so a binder never needs sorting."_s,
                kit::body(), kit::kInk55));
            for (const GameProfile &profile : kGameProfiles) {
                const QString key = profile.id.toString();
                auto *missing = kit::textLabel(u"Not downloaded"_s, kit::body(), kit::kInk55);
                missing->setObjectName(u"binderGameMissing:"_s + key);
                // Hidden until markMissing has an answer, so a slow check leaves the row unmarked
                // instead of calling the game missing.
                missing->hide();
                marks.insert(key, missing);
                // The tap runs long after this loop step, so it holds its own copy of the key. The
                // mark is only a hint: a row without downloaded cards still answers with its game.
                auto *row = new TdRow(
                    profile.name.toString(), {}, missing, [&sheet, key] { sheet.finish(QVariant(key)); },
                    u"collections_bookmark"_s, 50);
                row->setObjectName(u"binderGame:"_s + key);
                body.addWidget(row);
            }
            auto *rule = new QFrame;
            rule->setFrameShape(QFrame::HLine);
            rule->setFixedHeight(1);
            body.addWidget(rule);
            // Answers through the same string as the game rows; the marker's leading "*" sets it
            // apart from the plain game keys, and createBinder compares against it.
            auto *add = new TdRow(
                u"Add a game"_s, u"Download a game's cards onto this PC"_s, nullptr,
                [&sheet] { sheet.finish(QVariant(kAddGameAnswer.toString())); }, u"add"_s, 54);
            add->setObjectName(u"binderGameAdd"_s);
            add->titleLabel()->setStyleSheet(u"color: "_s + kit::kAccent.name());
            body.addWidget(add);
            // Started last, when the map holds a label for each game. Nothing waits for it, so the
            // sheet can be answered before the check ends.
            QCoro::connect(markMissing(std::move(marks)), &sheet, [] {});
        },
        context);
    const std::optional<QVariant> answer = co_await asking;
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}

// Runs as a chain of questions, each able to end it with null. `store` is a reference used after
// several waits, so it must outlive the whole flow, while `context` may go at any time.
QCoro::Task<std::shared_ptr<Binder>> createBinder(QWidget *context, BinderStore &store, std::optional<QString> game)
{
    const QPointer<QWidget> guard(context);
    if (!game) {
        auto choosing = askBinderGame(context);
        game = co_await choosing;
        // The widget can be destroyed while the sheet is awaited, so it is tested before the raw
        // pointer is used again.
        if (!guard || !game)
            co_return std::shared_ptr<Binder>();
        if (*game == kAddGameAnswer) {
            if (!addGameFlow())
                co_return std::shared_ptr<Binder>();
            auto adding = addGameFlow()(context);
            // The key from this step replaces the marker, so the code below sees a game key
            // whichever way it was chosen.
            game = co_await adding;
            if (!guard || !game)
                co_return std::shared_ptr<Binder>();
        }
    }
    const QString label = binder_io::gameLabel(*game);
    auto asking = theme::showTdSheet(
        [label](KitModal &sheet, QVBoxLayout &body) {
            auto *title = new QLabel(u"Name your "_s + label + u" binder"_s);
            title->setObjectName(u"binderNameTitle"_s);
            body.addWidget(title);
            auto *name = new QLineEdit;
            name->setObjectName(u"binderName"_s);
            name->setPlaceholderText(u"Trade binder, Bulk box…"_s);
            body.addWidget(name);
            auto *row = new QHBoxLayout;
            // No check here: a blank name is an answer too (the store names the binder).
            const auto done = [&sheet, name] { sheet.finish(QVariant(name->text())); };
            // Cancel finishes without a value, while Create with an empty field finishes with an
            // empty string; the test after the wait relies on that difference.
            auto *cancel = new TdButton(
                u"Cancel"_s, [&sheet] { sheet.finish(std::nullopt); }, TdButtonKind::ghost, 44);
            auto *create = new TdButton(u"Create"_s, done, TdButtonKind::primary, 44);
            create->setObjectName(u"binderNameCreate"_s);
            row->addStretch();
            row->addWidget(cancel);
            row->addWidget(create);
            body.addLayout(row);
            QObject::connect(name, &QLineEdit::returnPressed, &sheet, done);
            name->setFocus();
        },
        context);
    const std::optional<QVariant> answer = co_await asking;
    if (!answer)
        co_return std::shared_ptr<Binder>();
    // Once a name is given the binder is made and saved, even when the caller has gone meanwhile.
    std::shared_ptr<Binder> binder = store.create(answer->toString(), *game);
    auto saving = store.save();
    if (!co_await saving) {
        // A binder that did not reach the disk is not handed on as made: cards filed into it would be
        // reported filed while nothing holds them after a restart.
        store.remove(binder);
        // Goes through the guard, since the raw pointer may dangle after the waits for the name
        // and the save.
        theme::tdToastOver(guard.data(), kNotSavedToast.toString());
        co_return std::shared_ptr<Binder>();
    }
    co_return binder;
}

}  // namespace tandrel::collection_screen
