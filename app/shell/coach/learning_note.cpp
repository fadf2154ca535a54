/*
 * Shows a one-off note for a fixed list of games and remembers each showing with a marker file
 * under the data folder. The coroutine checks the list and the marker, writes the marker, then
 * builds a sheet from the title and body helpers and waits for it to close. No showing is
 * remembered in memory, so the file alone decides: with it deleted, the note comes back.
 */
#include "app/shell/coach/learning_note.h"

#include "app/diag/diag.h"
#include "app/platform/files/atomic_write.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::learning_note {

QString learningNoteMarker(const QString &dataDir, const QString &game)
{
    return dataDir + u"/carddata/learning_note_"_s + game + u".txt"_s;
}

bool shouldShowLearningNote(const QString &dataDir, const QString &game)
{
    // Ids are compared exactly, case included. An id that is not listed, such as "mtg", is
    // answered without looking at the disk.
    static const QStringList learning = {u"lorcana"_s, u"yugioh"_s, u"pokemon"_s, u"pokemonjp"_s, u"onepiece"_s,
        u"gundam"_s, u"fab"_s, u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    return learning.contains(game) && !QFileInfo::exists(learningNoteMarker(dataDir, game));
}

bool markLearningNoteSeen(const QString &dataDir, const QString &game, QString *error)
{
    const QString marker = learningNoteMarker(dataDir, game);
    // mkpath also succeeds when the folder is already there, so only a real failure ends up here.
    if (!QDir().mkpath(QFileInfo(marker).absolutePath())) {
        if (error)
            *error = u"cannot make "_s + QFileInfo(marker).absolutePath();
        return false;
    }
    // A one-time marker, through the atomic write like the other small preference files.
    return atomic_write::writeFile(marker, "seen", error);
}

QStringList learningNoteBody(bool sending)
{
    // Both variants of the last paragraph share one ending, so only its opening depends on
    // `sending`.
    return {u"Some cards will scan slower or come back wrong — flags are how it learns."_s,
        u"Wrong card? Tap the Misread flag beside the total."_s,
        (sending ? u"A flag sends the photos in the frame at that moment"_s
                 : u"A flag saves the photos in the frame at that moment, on this PC"_s)
            + u", so have the problem card in the frame."_s};
}

QString learningNoteTitle(const QString &label)
{
    return u"Still learning "_s + label;
}

QCoro::Task<void> maybeShowLearningNote(QWidget *context, QString dataDir, QString game, QString label, bool sending)
{
    // The caller's widget may be destroyed while this coroutine is suspended; the guard then turns
    // null.
    const QPointer<QWidget> guard(context);
    if (dataDir.isEmpty() || !shouldShowLearningNote(dataDir, game))
        co_return;
    QString error;
    // Without a stored marker the note would return on every call, so a failed write skips it.
    if (!markLearningNoteSeen(dataDir, game, &error)) {
        Diag::log(u"learning note skipped: "_s + error);
        co_return;
    }
    if (!guard)
        co_return;
    const QString title = learningNoteTitle(label);
    const QStringList body = learningNoteBody(sending);
    // The builder captures title and body by copy and so does not lean on this frame's locals.
    auto showing = theme::showTdSheet(
        [title, body](KitModal &sheet, QVBoxLayout &column) {
            auto *heading = kit::textLabel(title, kit::headline(), kit::kInk);
            heading->setObjectName(u"learning-note-title"_s);
            column.addWidget(heading);
            column.addSpacing(6);
            for (const QString &paragraph : body) {
                auto *text = kit::textLabel(paragraph, kit::body(), kit::kInk55);
                text->setObjectName(u"learning-note-body"_s);
                column.addWidget(text);
                column.addSpacing(4);
            }
            column.addSpacing(8);
            auto *ok = new TdButton(u"Got it"_s, [&sheet] { sheet.finish(QVariant(true)); });
            ok->setObjectName(u"learning-note-ok"_s);
            column.addWidget(ok);
        },
        guard.data());
    co_await showing;
}

}  // namespace tandrel::learning_note
