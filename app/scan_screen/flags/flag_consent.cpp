// The consent sheets for misread reports and picker stats.
#include "app/scan_screen/flags/flag_consent.h"

#include "app/diag/diag.h"
#include "app/diag/flag_upload.h"
#include "app/diag/telemetry_upload.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::flag_consent {

// Puts a yes-or-no question to the user and carries the answer into a stored opt-in. The two ask
// functions build their sheet's text, await the shared dialog, and only then look up the object to
// change, because its owner may have gone while the sheet was open. An answer goes through in a
// fixed order: set the flag, save, log. An empty result at any step ends the run before anything
// is changed. The hooks below replace the save or the whole dialog when set and are read at each
// call.
std::function<QCoro::Task<void>(FlagUpload &)> saveFlagUpload;
std::function<QCoro::Task<void>(TelemetryUpload &)> saveTelemetry;
std::function<QCoro::Task<std::optional<bool>>(ConsentSheet sheet)> answerSheet;

ConsentSheet flagUploadSheet()
{
    ConsentSheet sheet;
    sheet.name = u"consent-flag-upload"_s;
    sheet.title = u"Send misread reports?"_s;
    sheet.paragraphs = {
        u"When a card scans wrong you can flag it. That saves the photo the camera took, the cropped strip it tried "
        "to read, and the text of what it saw."_s,
        u"Turn this on and those reports go to the developer to fix the read. The photos are cropped to the card "
        "outline you aim with, so the edges of your table can show around the card — only say yes if that's fine "
        "with you. No photo leaves the PC unless you tap the flag and approve the preview, which shows exactly what "
        "will be sent. Reports carry a random install id — never a name."_s,
        u"Scan-accuracy counts stay on this PC too. They ride along only when you send a misread — counts, plus the "
        "card ids of a scan the camera got wrong. Never pictures, nothing in the background."_s,
    };
    return sheet;
}

ConsentSheet telemetrySheet()
{
    ConsentSheet sheet;
    sheet.name = u"consent-telemetry"_s;
    sheet.title = u"Send picker stats?"_s;
    sheet.paragraphs = {
        u"When the scanner is not sure, it asks you which printing you are holding. Knowing how often it asks — and "
        "how often the option it guessed was not the one you picked — is what makes it stop asking."_s,
        u"Turn this on and the app sends counts only: which kind of question it asked, for which game, how many "
        "options it showed, which one down the list you tapped, and whether that was the one it guessed. Numbers "
        "and nothing else — never a card name, never a picture, never anything you typed."_s,
        u"It goes once when you open the app, carries the same random install id your misread reports use, and is "
        "separate from them — turning this on does not send misreads, and turning misreads on does not send this. "
        "The app has been counting these on your PC all along so you can see them in Diagnostics, so the first "
        "send includes counts from before you turned this on."_s,
    };
    return sheet;
}

// Builds the sheet and suspends until it closes. The context is held as a guarded pointer because
// the coroutine keeps its own copy, which turns null if the widget is destroyed.
QCoro::Task<std::optional<bool>> askConsent(QPointer<QWidget> context, ConsentSheet sheet)
{
    // Comes before the context check, so a scripted answer works even with no widget at all.
    if (answerSheet) {
        auto answering = answerSheet(std::move(sheet));
        co_return co_await std::move(answering);
    }
    // With no widget there is no window to show the sheet over, and this counts as a dismissal,
    // not as a "no".
    if (!context)
        co_return std::nullopt;
    auto *modal = new KitModal(context->window(), {.maxWidth = 480, .barrierDismisses = false});
    modal->setObjectName(sheet.name);
    QVBoxLayout *body = modal->body();
    auto *title = kit::textLabel(sheet.title, kit::headline(), kit::kInk);
    title->setObjectName(u"consent-title"_s);
    title->setWordWrap(true);
    body->addWidget(title);
    body->addSpacing(10);
    // The panel sizes itself by its content's height hint, which a wrapped text only gives for a known
    // width: the panel's own (at most 480, 24 from the window's sides) less its margins.
    QWidget *window = context->window();
    // A 520 wide window gives min(480, 472) - 48 = 424; a 1000 wide one gives 480 - 48 = 432. The
    // floor of 120 takes over in very narrow windows: at 200 the sum would be 104.
    const int textWidth = std::max(120, std::min(480, window->width() - 48) - 48);
    for (const QString &text : sheet.paragraphs) {
        auto *paragraph = kit::textLabel(text, kit::body(), kit::kInk);
        paragraph->setObjectName(u"consent-paragraph"_s);
        paragraph->setWordWrap(true);
        // Fixes the height for the width worked out at opening, and it is not worked out again
        // here. If the panel's margins or maximum width change, the sum above must change too, or
        // paragraphs get clipped or leave gaps.
        paragraph->setMinimumHeight(paragraph->heightForWidth(textWidth));
        body->addWidget(paragraph);
        body->addSpacing(10);
    }
    // The button handlers hold this guarded pointer and not the raw one, so a press that arrives
    // after the modal is destroyed does nothing.
    const QPointer<KitModal> guard(modal);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *no = new TdButton(
        sheet.no,
        [guard] {
            if (guard)
                guard->finish(QVariant(false));
        },
        TdButtonKind::ghost);
    no->setObjectName(u"consent-no"_s);
    auto *yes = new TdButton(
        sheet.yes,
        [guard] {
            if (guard)
                guard->finish(QVariant(true));
        },
        TdButtonKind::primary);
    yes->setObjectName(u"consent-yes"_s);
    row->addWidget(no);
    row->addWidget(yes);
    body->addLayout(row);
    modal->show();
    // Both buttons finish with a QVariant, so an empty result means the sheet closed without a
    // choice. After this wait only the local answer is used, never the modal or the context.
    const std::optional<QVariant> answer = co_await modal->result();
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}

QCoro::Task<std::optional<bool>> _askFlagUpload(QPointer<QWidget> context, std::function<FlagUpload *()> upload)
{
    auto asking = askConsent(context, flagUploadSheet());
    const std::optional<bool> answer = co_await std::move(asking);
    // This tests whether an answer exists, not whether it is yes: an optional holding false counts
    // as true here, so "Keep them on my PC" is looked up and saved as well.
    FlagUpload *target = answer && upload ? upload() : nullptr;
    if (!target)
        co_return std::nullopt;
    target->enabled = *answer;
    // Copied before the wait, because the log line is written after the save and the target need
    // not exist any more by then.
    const QString id = target->tester;
    auto saving = saveFlagUpload ? saveFlagUpload(*target) : target->save();
    co_await std::move(saving);
    // Reached only once the save has finished; a save that throws leaves no line claiming the new
    // state.
    Diag::log(u"flag upload "_s + (*answer ? u"ON"_s : u"off"_s) + u" as \""_s + id + u'"');
    co_return answer;
}

// Takes the same steps as the misread sheet but touches only the picker opt-in, so either one can
// be on without the other.
QCoro::Task<std::optional<bool>> _askTelemetry(QPointer<QWidget> context, std::function<TelemetryUpload *()> telemetry)
{
    auto asking = askConsent(context, telemetrySheet());
    const std::optional<bool> answer = co_await std::move(asking);
    TelemetryUpload *target = answer && telemetry ? telemetry() : nullptr;
    // Covers both a dismissal and a page that went away after a real answer; the caller gets the
    // same empty result for both and should keep its label.
    if (!target)
        co_return std::nullopt;
    target->enabled = *answer;
    auto saving = saveTelemetry ? saveTelemetry(*target) : target->save();
    co_await std::move(saving);
    Diag::log(u"picker telemetry "_s + (*answer ? u"ON"_s : u"off"_s));
    co_return answer;
}

}  // namespace tandrel::flag_consent
