// The Scanner tab's page: its settings screen over the window and the wiring of the misread flag to
// the page's consent sheets and preview.
#include "app/scan_screen/page/scanner_page.h"
#include "app/share/trade_scan.h"
#include "app/shell/coach/one_time_screens.h"

#include "app/scan_screen/flags/debug_screen.h"
#include "app/scan_screen/page/desktop_keys.h"
#include "app/scan_screen/sheets/row_sheet_widgets.h"
#include "app/shell/desktop/camera_access_dialog.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include <QTimer>

#include "app/binders/csv/binder_csv_export.h"
#include "app/camera/capture/source_timers.h"
#include "app/camera/device/cam_zoom.h"
#include "app/diag/diag.h"
#include "app/market/sale/marketplace_pref.h"
#include "app/model/card/card_sources.h"
#include "app/model/json/app_paths.h"
#include "app/model/profiles/game_profiles.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/updates/lang_packs.h"
#include "app/packs/updates/scryfall.h"
#include "app/packs/updates/updates.h"
#include "app/platform/core/clock.h"
#include "app/platform/desktop/stage_window.h"
#include "app/readers/vision/vision_stats.h"
#include "app/scan_core/worker/engine_proxy.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/controls/camera_panel.h"
#include "app/scan_screen/controls/game_pill.h"
#include "app/scan_screen/flags/flag_consent.h"
#include "app/scan_screen/flags/flag_flow.h"
#include "app/scan_screen/flags/flag_labels.h"
#include "app/scan_screen/flags/flag_preview.h"
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/layout/desktop_layout_widgets.h"
#include "app/scan_screen/layout/scan_float_widgets.h"
#include "app/scan_screen/layout/viewfinder_widget.h"
#include "app/scan_screen/page/card_data.h"
#include "app/scan_screen/page/card_data_ui.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/scan_screen/page/scan_sounds_effect.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/settling.h"
#include "app/scan_screen/session/marketplace_sheet.h"
#include "app/scan_screen/session/session_dialogs.h"
#include "app/scan_screen/session/session_review_screen.h"
#include "app/scan_screen/sheets/filing_sheets.h"
#include "app/scan_screen/sheets/foil_piles_widgets.h"
#include "app/scan_screen/sheets/pickers.h"
#include "app/scan_screen/sheets/pickers_widgets.h"
#include "app/scan_screen/tours/tours_screen.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "app/shell/coach/action_coach.h"
#include "app/shell/desktop/desktop_window.h"
#include "app/shell/desktop/import_screen.h"
#include "app/shell/desktop/key_bindings_dialog.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/settings_page.h"
#include "app/shell/window/tandrel_shell.h"
#include "app/stage/streaming_settings.h"
#include "app/stream/server/stream_pricing.h"
#include "app/stream/server/widget_server.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QShortcut>

#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The streaming settings' key bindings go to the data folder; a failed write keeps the old file and
// the new keys still work for this run.
QCoro::Task<void> saveKeyBindings(QString dataDir, KeyBindings bindings)
{
    // Both arguments come in by value, so the coroutine's own frame holds them while the write is
    // under way; a caller may pass temporaries and let them die as soon as it has the task.
    auto writing = desktop_shortcuts::writeKeyBindings(std::move(dataDir), std::move(bindings));
    co_await std::move(writing);
}

}  // namespace

// Fills the streaming panel's arguments from the state as it is now and returns the new panel. The
// reference to the state is used only while this method runs; callbacks that need the state later
// look it up again through the page pointer, because the panel's buttons can be pressed after the
// page is gone. The panel is made without a parent here, so the taker has to give it one or delete
// it.
QWidget *ScannerPage::_settingsStreaming(ScannerPageState &state, QPointer<ScannerPage> page, const QString &dataDir)
{
    DesktopStreamingSettings::Args args;
    args.pricing = state.overlay.streamPricing;
    ScannerPageState *s = &state;
    const auto live = [page]() -> ScannerPageState * { return page ? page->state() : nullptr; };
    // A state found here means the page is alive at this moment, so `page.data()` is a valid
    // context for the connection. The price settings are moved into the task, and the empty
    // callback means that nothing on this page waits for the result.
    args.onChange = [live, page](StreamPricing next) {
        ScannerPageState *now = live();
        if (now && now->streamSettings)
            QCoro::connect(now->streamSettings->_setStreamPricing(std::move(next)), page.data(), [] {});
    };
    // With no overlay server running, `stageAddress` stays empty and so does the output size; the
    // panel is still built, but opening the stage from it then answers false.
    if (WidgetServer *server = s->overlay.server()) {
        QUrl address = server->baseUri();
        address.setPath(u"/stage"_s);
        args.stageAddress = address;
        if (const std::optional<StageSize> size = server->layout.size)
            args.outputSize = QSize(size->w, size->h);
    }
    // The address is copied into the lambda now, so this step has to come after the server block
    // above. A server that starts later does not reach a panel already built. A path of /stage
    // opens as it is, and with `edit` set it becomes /stage?edit.
    args.openStage = [address = args.stageAddress](bool edit) {
        if (!address)
            return false;
        QUrl url = *address;
        if (edit)
            url.setQuery(u"edit"_s);
        return scan_platform::openStageWindow(url);
    };
    // Only the data folder is captured, as a copy in both the outer and the inner lambda, so
    // saving new keys does not depend on the page or its state still being there.
    args.keyBindings = [dataDir](QWidget *context) {
        return desktop_key_bindings::showKeyBindings(
            context, [dataDir](KeyBindings bindings) { return saveKeyBindings(dataDir, std::move(bindings)); });
    };
    args.toast = [live](const QString &text) {
        if (ScannerPageState *now = live(); now && now->toast)
            now->toast(text);
    };
    return new DesktopStreamingSettings(std::move(args));
}

// Collects the labels as they stand now, together with the callbacks behind the rows, then waits
// until the settings screen is done. A callback that answers an optional text gives the row's new
// label, or nothing when no choice was made or the page is gone.
QCoro::Task<void> ScannerPage::_openSettingsScreen()
{
    // The page owns its state: while the page lives, so does the state.
    const QPointer<ScannerPage> page(this);
    ScannerPageState *state = _state.get();
    const auto live = [page]() -> ScannerPageState * { return page ? page->state() : nullptr; };
    SettingsInputs in;
    in.cameraLabel = state->camera.cameraLabel();
    in.onCamera = [live]() -> QCoro::Task<std::optional<QString>> {
        ScannerPageState *s = live();
        if (!s)
            co_return std::nullopt;
        co_await s->camera.pickCamera();
        // The picker closed without a choice still answers the camera now in use.
        s = live();
        if (!s)
            co_return std::nullopt;
        co_return s->camera.cameraLabel();
    };
    in.gameLabel = state->gameSwitch.pillLabel();
    in.onGames = [live, page] {
        if (ScannerPageState *s = live())
            QCoro::connect(s->_openGameSheet(), page.data(), [] {});
    };
    // A language pack counts as installed when its size is above zero: sizes of 0, 40 and 7 make
    // `packs` 2. Without a pack store the count stays 0 and the label is still built from it.
    int packs = 0;
    if (const LangPacks *lang = state->gameData.langPacks) {
        for (const LangPackInfo &info : LangPacks::table()) {
            if (lang->sizeOf(info.code) > 0)
                ++packs;
        }
    }
    in.languageLabel = settings_app::languageLabel(packs);
    in.onLanguages = [live, page] {
        if (ScannerPageState *s = live())
            QCoro::connect(s->_openLanguages(), page.data(), [] {});
    };
    in.marketplaceLabel = settings_app::marketplaceLabel(MarketplacePref::current());
    in.onMarketplace = [live]() -> QCoro::Task<std::optional<QString>> {
        ScannerPageState *s = live();
        if (!s)
            co_return std::nullopt;
        // After this wait only the local answer is used. Neither the state nor the captures are
        // read again, so no second lookup of the page is needed before the label is made.
        const CompSource chosen = co_await s->prices.askMarketplace();
        co_return settings_app::marketplaceLabel(chosen);
    };
    in.onDiagnostics = [live, page] {
        if (ScannerPageState *s = live())
            QCoro::connect(s->_openDebug(), page.data(), [] {});
    };
    in.misreadLabel = flag_labels::_flagUploadLabel(state->flagUpload);
    in.onMisreadReports = [live, page]() -> QCoro::Task<std::optional<QString>> {
        // The row's action may go with the settings screen while the sheet is open: keep copies.
        const auto here = live;
        // The sheet gets a function that finds the setting, not a pointer to it. Each call looks
        // the page up afresh and answers null once it is gone, so a sheet left open never holds an
        // address inside a destroyed state.
        auto asking = flag_consent::_askFlagUpload(QPointer<QWidget>(page.data()), [here]() -> FlagUpload * {
            ScannerPageState *s = here();
            return s ? &s->flagUpload : nullptr;
        });
        const std::optional<bool> answer = co_await std::move(asking);
        ScannerPageState *s = here();
        if (!answer || !s)
            co_return std::nullopt;
        // The answer only tells that a choice was made; the label is read from the state's field,
        // so the row shows what is really stored there.
        co_return flag_labels::_flagUploadLabel(s->flagUpload);
    };
    in.pickerStatsLabel = flag_labels::_telemetryLabel(state->telemetryUpload);
    in.onPickerStats = [live, page]() -> QCoro::Task<std::optional<QString>> {
        // The row's action may go with the settings screen while the sheet is open: keep copies.
        const auto here = live;
        // Works like the misread row above, on the separate telemetry setting: the two consents
        // are asked for and kept apart, and changing one leaves the other as it was.
        auto asking = flag_consent::_askTelemetry(QPointer<QWidget>(page.data()), [here]() -> TelemetryUpload * {
            ScannerPageState *s = here();
            return s ? &s->telemetryUpload : nullptr;
        });
        const std::optional<bool> answer = co_await std::move(asking);
        ScannerPageState *s = here();
        if (!answer || !s)
            co_return std::nullopt;
        co_return flag_labels::_telemetryLabel(s->telemetryUpload);
    };
    card_sources::GameNames names;
    names.displayName = [](const QString &id) -> std::optional<QString> {
        const GameProfile &profile = game_profiles::gameProfile(id);
        // The profile lookup can answer with a profile whose id is not the one asked for. Without
        // this comparison the credit line would show that other game's name for an unknown id.
        if (profile.id != id)
            return std::nullopt;
        return profile.name.toString();
    };
    names.companionLabel = [](const QString &) -> std::optional<QString> { return std::nullopt; };
    in.credit = card_sources::cardDataCredit(names);

    // The panel is built only when the screen asks for it, so it starts from the prices and server
    // address of that moment. The data folder is copied beforehand, as `_parts` belongs to the
    // page. Null means there is no streaming panel to show.
    in.streaming = [live, page, dataDir = _parts.camera.dataDir]() -> QWidget * {
        ScannerPageState *s = live();
        if (!s || !s->streamSettings)
            return nullptr;
        return _settingsStreaming(*s, page, dataDir);
    };

    auto showing = openSettingsScreen(QPointer<QWidget>(this), std::move(in));
    co_await std::move(showing);
    // The page may have been destroyed during the wait, so nothing from here on goes through
    // `this`; the local `live` finds the state or null. A state that is no longer mounted is not
    // rebuilt either.
    if (ScannerPageState *s = live(); s && s->mounted() && s->onRebuild)
        s->onRebuild();
}

// Fills only the slots that are still empty, so a hook set earlier is kept and a second call
// changes nothing. The closures that need the page hold a guarded pointer and check it at each
// call.
void ScannerPage::_wireFlags()
{
    // The misread flag's on-screen pieces: the preview over this page, the vision statistics' report
    // and notes, and the same flow behind the diagnostics screen's button and its facts.
    const QPointer<ScannerPage> page(this);
    FlagFlowDeps &deps = _state->flagDeps;
    if (!deps.preview) {
        deps.preview = [page](FlagPreviewInput input) {
            return flag_preview::showFlagPreview(QPointer<QWidget>(page.data()), std::move(input));
        };
    }
    if (!deps.visionReport) {
        deps.visionReport = [page]() -> std::optional<QString> {
            // The type is spelled out on the first branch because a plain text and an empty
            // optional have no common type for the conditional.
            return page && page->visionStats() ? std::optional<QString>(page->visionStats()->report()) : std::nullopt;
        };
    }
    if (!deps.clearVisionNotes) {
        deps.clearVisionNotes = [page] {
            if (page && page->visionStats())
                page->visionStats()->clearNotes();
        };
    }
    DebugHooks &debug = _state->debugHooks;
    if (!debug.flag) {
        debug.flag = [page]() -> QCoro::Task<std::optional<QString>> {
            // This lambda is not a coroutine itself, it only hands on a task, so it cannot answer
            // the empty value directly. The small inner coroutine captures nothing and gives a
            // finished task with no text.
            if (!page || !page->_state)
                return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
            return page->_state->_confirmFlag();
        };
    }
    if (!debug.lastRead) {
        // Before the engine bridge exists there is no last read, and the diagnostics screen gets
        // an empty text.
        debug.lastRead = [page] {
            return page && page->_state && page->_state->engineBridge ? page->_state->engineBridge->readText
                                                                      : QString();
        };
    }
    if (!debug.pickSummary)
        debug.pickSummary = [](const PickTelemetry &telemetry) { return telemetry.summary(); };
}

}  // namespace tandrel
