/*
 * Puts up the screens a user meets once or rarely: disclaimer, camera access, list of changes,
 * price history question and welcome page. Several come as a pair of overloads, where the
 * ScreenContext one finds the widget and, if needed, the data folder, and the QPointer one does
 * the work. Disclaimer, changes and welcome page are remembered by text files in carddata. Modals
 * are awaited, and QPointers cover widgets that may vanish during a wait. Whether this is a new
 * installation must be decided before the welcome page writes its file, since that file is the
 * evidence.
 */
#include "app/shell/coach/one_time_screens.h"

#include "app/diag/diag.h"
#include "app/model/card/screen_context.h"
#include "app/model/json/app_dirs.h"
#include "app/platform/files/atomic_write.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/desktop/camera_access_dialog.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/brand_mark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

QString carddata(const QString &dataDir)
{
    return dataDir + u"/carddata"_s;
}

// The marker's text, trimmed; none when it does not exist. False, with `error`, when it cannot be read.
bool readMarker(const QString &path, std::optional<QString> &text, QString &error)
{
    // A missing file is a success with no text, so callers can tell "not shown yet" from "could
    // not be read" and skip their screen only for the latter.
    text.reset();
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + u": "_s + file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and reports trouble only through error(). Unchecked, a
    // partly read marker would look like one from another version.
    if (file.error() != QFileDevice::NoError) {
        error = path + u": "_s + file.errorString();
        return false;
    }
    // Trimming lets a marker with a trailing newline still equal the version or stamp it is
    // compared with.
    text = QString::fromUtf8(bytes).trimmed();
    return true;
}

bool writeMarker(const QString &path, const QString &text, QString &error)
{
    // The folder may not exist yet on a first start; mkpath makes it, and also succeeds when it is
    // already there.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = u"cannot make "_s + folder;
        return false;
    }
    return atomic_write::writeFile(path, text.toUtf8(), &error);
}

// Null comes back for a missing context, one no longer mounted, or an overlay that is not a
// RootOverlay. Callers take null as "nothing to show over".
QWidget *widgetOf(const std::shared_ptr<ScreenContext> &context)
{
    if (!context || !context->mounted())
        return nullptr;
    const auto overlay = std::dynamic_pointer_cast<RootOverlay>(context->overlay());
    return overlay ? overlay->root() : nullptr;
}

// An empty string stands for "no data folder", so callers must test for it before they build a
// path.
QCoro::Task<QString> dataDirOrEmpty()
{
    const std::optional<QString> dir = co_await app_dirs::appDataDir();
    co_return dir.value_or(QString());
}

QLabel *plainText(const QString &text, const QFont &font, const QColor &colour, const QString &key = {})
{
    return kit::label(text, {.colour = colour, .font = font, .wrap = true, .name = key});
}

}  // namespace

// --- disclaimer ---

QString pc_disclaimer::_marker(const QString &dataDir)
{
    return carddata(dataDir) + u"/disclaimer_seen.txt"_s;
}

QCoro::Task<void> pc_disclaimer::maybeShowDisclaimer(std::shared_ptr<ScreenContext> context)
{
    // The widget is looked up before the wait and held weakly. If it is destroyed while the folder
    // is being fetched, the overload below sees null.
    const QPointer<QWidget> widget(widgetOf(context));
    auto dir = dataDirOrEmpty();
    const QString dataDir = co_await dir;
    if (dataDir.isEmpty()) {
        Diag::log(u"disclaimer skipped: no data folder"_s);
        co_return;
    }
    auto showing = maybeShowDisclaimer(widget, dataDir);
    co_await showing;
}

// The marker holds the version that was accepted, not just a yes. With "1" stored and kVersion at
// "2", the texts differ and the disclaimer is shown again; with "2" stored, it returns at once.
QCoro::Task<void> pc_disclaimer::maybeShowDisclaimer(QPointer<QWidget> context, QString dataDir)
{
    const QString version = QString::fromLatin1(kVersion);
    const QString path = _marker(dataDir);
    std::optional<QString> seen;
    QString error;
    if (!readMarker(path, seen, error)) {
        Diag::log(u"disclaimer skipped: "_s + error);
        co_return;
    }
    if (seen && *seen == version)
        co_return;
    // Nothing has been written at this point, so without a widget the disclaimer is still due the
    // next time.
    if (!context)
        co_return;
    // Clicks outside and attempts to go back are refused, which leaves the button as the way to
    // answer.
    auto *modal = new KitModal(context->window(), {.maxWidth = 480, .barrierDismisses = false, .refusesPop = true});
    modal->setObjectName(u"disclaimer"_s);
    QVBoxLayout *body = modal->body();
    body->addWidget(plainText(u"About prices and case breaks"_s, kit::headline(), kit::kInk, u"disclaimer-title"_s));
    body->addSpacing(10);
    // Each section is a small heading and its text, 4 apart, with 12 below to set it off from what
    // follows.
    const auto section = [body](const QString &label, const QString &text) {
        body->addWidget(plainText(label, kit::kicker(), kit::kInk55));
        body->addSpacing(4);
        body->addWidget(plainText(text, kit::body(), kit::kInk));
        body->addSpacing(12);
    };
    section(u"CARD PRICES"_s,
        u"Card prices in Tandrel are collected from multiple sources. They are estimates of what a card has been "
        "selling for, not offers or appraisals, and what a card actually sells for can be different."_s);
    section(u"CASE BREAKS"_s,
        u"Case break numbers are an aggregated collection of data from published and community sources, and "
        "estimates you enter. They are not the guaranteed amounts from the manufacturers: a real case can hold "
        "more or fewer of any card."_s);
    // The button's handler holds the modal weakly, so a click handled after the modal is gone does
    // nothing.
    const QPointer<KitModal> guard(modal);
    auto *ok = new TdButton(u"I understand"_s, [guard] {
        if (guard)
            guard->finish(QVariant(true));
    });
    ok->setObjectName(u"disclaimer-ok"_s);
    body->addWidget(ok);
    modal->show();
    const std::optional<QVariant> answer = co_await modal->result();
    // A modal that ended without a true answer leaves the marker alone, so the disclaimer comes
    // back.
    if (!answer || !answer->toBool())
        co_return;
    // The version is stored only after the user has agreed, whereas the changelog stores its stamp
    // before showing anything.
    if (!writeMarker(path, version, error)) {
        Diag::log(u"disclaimer skipped: "_s + error);
        co_return;
    }
    Diag::log(u"disclaimer: accepted ("_s + version + u')');
}

QCoro::Task<void> desktop_camera_access::maybeShowCameraAccess(std::shared_ptr<ScreenContext> context)
{
    // No marker is kept here; this only finds the widget and passes it on, doing nothing when
    // there is none.
    QWidget *widget = widgetOf(context);
    if (!widget)
        co_return;
    auto checking = camera_access::maybeShowCameraAccessOver(widget);
    co_await std::move(checking);
}

// --- what's new ---

const std::vector<changelog::ChangelogEntry> &changelog::entries()
{
    // Built once, on the first call. The entries are shown in the order they stand here, newest
    // first, so a new one belongs at the top.
    static const std::vector<ChangelogEntry> all = {
        {u"2026-12-04"_s, u"Gundam alternate art"_s,
            {u"Gundam cards that share a code are told apart by their picture: the alternate art you show is added, and Tandrel asks when it is not sure."_s,
                u"A Japanese or other language pack you have installed updates itself when a new set comes out."_s,
                u"The Clear list button is now red."_s,
                u"OBS can open before Tandrel: the stage appears by itself once Tandrel is open. Open Tandrel once with OBS running after this update."_s,
                u"The Trade tab on the left is now called Search."_s,
                u"Messages and settings now say PC where they talk about this computer."_s,
                u"Binder cards no longer fill the screen on a wide window, and the size slider has a new, smaller size that Tandrel remembers."_s}},
        {u"2026-12-03"_s, u"A tour for new streamers"_s,
            {u"New to Tandrel? A short tour shows you your camera, game, stage and Scan button, then where your first card goes."_s,
                u"The stage layout editor has a walk-through of its own: click Walk me through it in the editor to see it any time."_s,
                u"Seen the tips already and want them back? Open Settings, then Show the tips again."_s}},
        {u"2026-12-02"_s, u"Faster adds and Japanese Bandai cards"_s,
            {u"Adding a card to a binder no longer waits for its price."_s,
                u"Japanese One Piece, Gundam and Fusion World cards can be scanned with their language packs."_s}},
        {u"2026-11-30"_s, u"Quieter start"_s, {u"Tandrel asks fewer questions the first time it opens."_s}},
        {u"2026-11-29"_s, u"Binder search"_s, {u"Type in a binder to find a card by name, set or number."_s}},
        {u"2026-11-27"_s, u"Graded prices"_s, {u"Cards show graded prices where they are known."_s}},
        {u"2026-11-25"_s, u"Keyboard keys of your own"_s,
            {u"Every scanner key can be changed in Settings, then Keyboard keys."_s}},
        {u"2026-11-22"_s, u"Riftbound"_s, {u"Riftbound cards can be scanned."_s}},
        {u"2026-11-09"_s, u"Session review"_s,
            {u"At the end of a session you see every card it added before it is filed."_s}},
        {u"2026-11-03"_s, u"Better light handling"_s,
            {u"Glare on sleeved cards is read around, so fewer scans need a second try."_s}},
        {u"2026-11-02"_s, u"Price history on Wi-Fi"_s, {u"Price history can wait until you are on Wi-Fi."_s}},
        {u"2026-10-30"_s, u"Import from CSV"_s,
            {u"A binder's menu can import a CSV file exported from another collection tool."_s}},
        {u"2026-10-29"_s, u"About prices"_s,
            {u"A short note explains where card prices and case break numbers come from."_s}},
        {u"2026-10-28"_s, u"Misread flags"_s,
            {u"A wrong card can be flagged with the Misread flag beside the total."_s}},
        {u"2026-10-26"_s, u"Dragon Ball Super"_s,
            {u"Dragon Ball Super Masters and Fusion World cards can be scanned."_s}},
        {u"2026-10-21"_s, u"Flesh and Blood"_s, {u"Flesh and Blood cards can be scanned."_s}},
        {u"2026-10-20"_s, u"Stage for streams"_s, {u"The last card you scanned can be shown on your stream."_s}},
        {u"2026-10-19"_s, u"Camera picker"_s,
            {u"Choose which camera Tandrel uses when more than one is plugged in."_s}},
        {u"2026-10-16"_s, u"Foil finishes"_s, {u"Tandrel asks for the finish when a card comes in more than one."_s}},
        {u"2026-10-15"_s, u"One Piece"_s, {u"One Piece cards can be scanned."_s}},
        {u"2026-10-14"_s, u"Yu-Gi-Oh!"_s, {u"Yu-Gi-Oh! cards can be scanned."_s}},
        {u"2026-10-12"_s, u"Pokémon"_s, {u"Pokémon cards can be scanned, also from the Japanese pack."_s}},
        {u"2026-10-05"_s, u"Lorcana"_s, {u"Lorcana cards can be scanned."_s}},
        {u"2026-10-03"_s, u"Binders"_s, {u"Scanned cards can be filed into binders and exported as CSV."_s}},
        {u"2026-10-01"_s, u"Tandrel for PC"_s,
            {u"The first release: scan Magic cards with your camera and see their prices."_s}},
    };
    return all;
}

QString changelog::marker(const QString &dataDir)
{
    return carddata(dataDir) + u"/pc_changelog_seen.txt"_s;
}

namespace {
// The data folder the decision was made for, and the decision.
std::optional<std::pair<QString, bool>> &decidedNewInstall()
{
    // An empty optional means "not decided yet", which is different from a stored false.
    static std::optional<std::pair<QString, bool>> decided;
    return decided;
}
}  // namespace

void changelog::decideNewInstallation(const QString &dataDir)
{
    if (!decidedNewInstall() || decidedNewInstall()->first != dataDir)
        decidedNewInstall()
            = std::pair(dataDir, !dataDir.isEmpty() && !QFileInfo::exists(carddata(dataDir) + u"/onboarded.txt"_s));
}

bool changelog::newInstallation(const QString &dataDir)
{
    // Deciding first guarantees that the optional holds a value when it is read on the next line.
    decideNewInstallation(dataDir);
    return decidedNewInstall()->second;
}

// After this, the next question looks at the disk again.
void changelog::forgetNewInstallation()
{
    decidedNewInstall().reset();
}

QCoro::Task<void> changelog::maybeShowChangelog(std::shared_ptr<ScreenContext> context)
{
    const QPointer<QWidget> widget(widgetOf(context));
    auto dir = dataDirOrEmpty();
    const QString dataDir = co_await dir;
    if (dataDir.isEmpty()) {
        Diag::log(u"changelog skipped: no data folder"_s);
        co_return;
    }
    // If nothing has decided earlier, the decision falls here, and a welcome page already finished
    // would make it false.
    auto showing = maybeShowChangelog(widget, dataDir, newInstallation(dataDir));
    co_await showing;
}

// There are four outcomes. An equal stamp does nothing; a different stamp is replaced and the news
// shown. With no marker, a new installation only stores the stamp, while an installation that was
// already onboarded stores it and sees the news.
QCoro::Task<void> changelog::maybeShowChangelog(QPointer<QWidget> context, QString dataDir, bool newInstall)
{
    const QString stamp = QString::fromLatin1(kBuildStamp);
    const QString path = marker(dataDir);
    std::optional<QString> seen;
    QString error;
    if (!readMarker(path, seen, error)) {
        Diag::log(u"changelog skipped: "_s + error);
        co_return;
    }
    if (seen && *seen == stamp)
        co_return;
    // The stamp is stored before the news appears. A folder that cannot be written therefore skips
    // the news instead of showing it at every start.
    if (!writeMarker(path, stamp, error)) {
        Diag::log(u"changelog skipped: "_s + error);
        co_return;
    }
    // A new installation records the news without showing it.
    if (!seen && newInstall)
        co_return;
    // The stamp is already stored by now, so without a widget the news counts as seen until the
    // stamp changes.
    if (!context)
        co_return;
    auto showing = showChangelogNow(context);
    co_await showing;
}

QCoro::Task<void> changelog::showChangelogNow(QPointer<QWidget> context)
{
    if (!context)
        co_return;
    QWidget *root = context->window();
    auto *modal = new KitModal(root, {.maxWidth = 420});
    modal->setObjectName(u"changelog"_s);
    auto *head = new QHBoxLayout;
    // The title takes all the spare width, which pushes the close button to the right edge.
    head->addWidget(plainText(u"What's new"_s, kit::headline(), kit::kInk, u"changelog-title"_s), 1);
    const QPointer<KitModal> guard(modal);
    auto *close = new TdButton(
        QString(),
        [guard] {
            if (guard)
                guard->finish(std::nullopt);
        },
        TdButtonKind::ghost, 36, std::nullopt, u"close"_s);
    close->setObjectName(u"changelog-close"_s);
    close->setToolTip(u"Close"_s);
    head->addWidget(close, 0, Qt::AlignTop);
    modal->body()->addLayout(head);
    auto *scroll = kit::scrollArea();
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The gap goes between entries, so the first one gets none above it.
    bool first = true;
    QFont heading = kit::body();
    heading.setWeight(QFont::DemiBold);
    for (const ChangelogEntry &entry : entries()) {
        if (!first)
            column->addSpacing(18);
        first = false;
        column->addWidget(plainText(entry.date + u" — "_s + entry.title, heading, kit::kAccent, u"changelog-entry"_s));
        for (const QString &line : entry.lines)
            column->addWidget(plainText(line, kit::body(), kit::kInk55, u"changelog-line"_s));
    }
    // The stretch takes up leftover height, so a short list stays at the top instead of spreading
    // out.
    column->addStretch(1);
    scroll->setWidget(inner);
    // At most 62% of the screen's height, the heading included.
    const QScreen *screen = root->screen();
    // A window without a screen falls back to its own height.
    const int screenHeight = screen ? screen->availableGeometry().height() : root->height();
    // The 96 leaves room for the heading outside the scroll area. With 1080 available, 62% is 669
    // and the list gets at most 573. With 300 it would be 186 - 96 = 90, so the floor of 120
    // applies.
    scroll->setMaximumHeight(std::max(120, int(screenHeight * 0.62) - 96));
    // A short list asks for just its own height. A long one has its minimum raised to the maximum,
    // which fixes the area at that height: with a cap of 573, a list of 2000 gives exactly 573.
    scroll->setMinimumHeight(std::min(inner->sizeHint().height(), scroll->maximumHeight()));
    modal->body()->addWidget(scroll);
    modal->show();
    co_await modal->result();
}

// A null widget needs no check here, since the overload returns at once for it.
QCoro::Task<void> changelog::showChangelogNow(std::shared_ptr<ScreenContext> context)
{
    auto showing = showChangelogNow(QPointer<QWidget>(widgetOf(context)));
    co_await showing;
}

// --- price history ---

QString shell::historySizeText(qint64 bytes)
{
    // One MB is counted as 1048576 bytes. 13,000,000 bytes are about 12.4 and read "12 MB", while
    // 5,242,880 read "5.0 MB". Zero, or anything under a tenth, reads "0.1 MB". The branch is
    // chosen before rounding, so 9.96 reads "10.0 MB".
    const double mb = double(bytes) / 1048576.0;
    QString number;
    if (mb >= 10)
        number = QString::number(std::llround(mb));
    else if (mb < 0.1)
        number = u"0.1"_s;
    else
        number = QString::number(mb, 'f', 1);
    return number + u" MB"_s;
}

QCoro::Task<std::optional<bool>> shell::askHistoryWifiOnly(std::shared_ptr<ScreenContext> context, qint64 bytes)
{
    auto asking = askHistoryWifiOnly(QPointer<QWidget>(widgetOf(context)), bytes);
    co_return co_await asking;
}

// The answer has three values: true to wait for Wi-Fi, false to download now, and none when there
// was no widget or the question closed without a choice.
QCoro::Task<std::optional<bool>> shell::askHistoryWifiOnly(QPointer<QWidget> context, qint64 bytes)
{
    if (!context)
        co_return std::nullopt;
    auto *modal = new KitModal(context->window(), {.maxWidth = 440});
    modal->setObjectName(u"history-wifi-question"_s);
    QVBoxLayout *body = modal->body();
    body->addWidget(plainText(u"Price history"_s, kit::headline(), kit::kInk, u"history-wifi-title"_s));
    body->addSpacing(8);
    // The text uses a non-breaking hyphen in Wi-Fi, so the word is not split across two lines.
    body->addWidget(plainText(u"Price history for your games is about "_s + historySizeText(bytes)
            + u". Download it now, or wait until you are on Wi\u2011Fi?"_s,
        kit::body(), kit::kInk55, u"history-wifi-text"_s));
    body->addSpacing(14);
    const QPointer<KitModal> guard(modal);
    auto *row = new QHBoxLayout;
    auto *wait = new TdButton(
        u"Wait for Wi-Fi"_s,
        [guard] {
            if (guard)
                guard->finish(QVariant(true));
        },
        TdButtonKind::ghost);
    wait->setObjectName(u"history-wifi-wait"_s);
    auto *now = new TdButton(u"Download now"_s, [guard] {
        if (guard)
            guard->finish(QVariant(false));
    });
    now->setObjectName(u"history-wifi-now"_s);
    // The leading stretch pushes both buttons to the right.
    row->addStretch(1);
    row->addWidget(wait);
    row->addWidget(now);
    body->addLayout(row);
    modal->show();
    const std::optional<QVariant> answer = co_await modal->result();
    // "No answer" must stay apart from false, because false means "download now".
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}

// --- welcome ---

namespace {

// The card with its corner: grey bars for title, art and text, and the boxed set code and number.
class WelcomeDiagram final : public QWidget {
public:
    explicit WelcomeDiagram(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(u"first-run-diagram"_s);
        setMinimumSize(200, 180);
        // The width may grow, but the height is taken from the size hints below and does not
        // stretch with the page.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {460, 300}; }
    bool hasHeightForWidth() const override { return true; }
    // Keeps the 460 to 300 shape within limits. A width of 368 gives 240; 200 would give 130 and
    // is raised to 180; 900 would give 586 and is held at 300.
    int heightForWidth(int w) const override { return std::min(300, std::max(180, w * 300 / 460)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Everything is laid out for 460 x 300 and scaled down to fit.
        const double s = std::min(width() / 460.0, height() / 300.0);
        // Centres the drawing in whatever room is left over. At 560 x 300 the scale is 1 and the
        // offset is 50 across, 0 down. The shift comes before scale() because it is measured in
        // unscaled widget pixels.
        p.translate((width() - 460 * s) / 2, (height() - 300 * s) / 2);
        p.scale(s, s);
        const QRectF card(10, 10, 200, 280);
        p.setPen(QPen(kit::kInk42, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card, 10, 10);
        // The helper changes the painter's pen and brush, so the corner box drawn after the bars
        // has to set both again.
        const auto bar = [&p](QRectF r) {
            p.setPen(Qt::NoPen);
            p.setBrush(kit::kHairline);
            p.drawRoundedRect(r, 3, 3);
        };
        bar({24, 24, 120, 12});
        bar({24, 46, 172, 100});
        bar({24, 158, 160, 8});
        bar({24, 174, 150, 8});
        bar({24, 190, 130, 8});
        const QRectF corner(18, 222, 110, 50);
        p.setPen(QPen(kit::kAccent, 2));
        p.setBrush(kit::alpha(kit::kAccent, 18));
        p.drawRoundedRect(corner, 6, 6);
        p.setPen(kit::kInk);
        p.setFont(kit::mono(12, 600));
        p.drawText(QRectF(26, 226, 100, 20), Qt::AlignLeft | Qt::AlignVCenter, u"0107/281 R"_s);
        p.drawText(QRectF(26, 246, 100, 20), Qt::AlignLeft | Qt::AlignVCenter, u"DMU ★ EN"_s);
        // The text before this used the ink pen, so the accent pen is set again. The line starts 8
        // right of the corner box, which ends at 128, and stops 8 short of the caption at 184. Its
        // height of 247 is the middle of both.
        p.setPen(QPen(kit::kAccent, 2));
        p.drawLine(QPointF(136, 247), QPointF(176, 247));
        p.setPen(kit::kInk);
        p.setFont(kit::caption());
        p.drawText(QRectF(184, 227, 270, 40), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
            u"this is the only part that matters"_s);
    }
};

// Asks for all the room there is: the page fills the window it is shown over.
class FirstRunPage final : public QWidget {
public:
    using QWidget::QWidget;
    // The height is far beyond any real screen, so the room given by the surrounding layout is
    // what limits the page.
    QSize sizeHint() const override { return {560, 1 << 20}; }
};

}  // namespace

// Builds the page and returns it without showing it. `closed` is handed to the start button, and
// nothing else here calls it. With no parent given, the caller has to place the page somewhere
// that will own it.
QWidget *scan_app_shell::firstRunScreen(std::function<void()> closed, QWidget *parent)
{
    auto *page = new FirstRunPage(parent);
    page->setObjectName(u"first-run"_s);
    // A plain child widget does not paint its own background, so without this the page colour set
    // below would not appear.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    page->setPalette(palette);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = kit::scrollArea();
    outer->addWidget(scroll);
    auto *holder = new QWidget;
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(24, 32, 24, 32);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(560);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The column's weight of 100 lets it take nearly all the width until it reaches its maximum of
    // 560, and the side stretches share the rest. With 1000 inside the margins, each side gets
    // 220.
    centre->addStretch(1);
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);
    scroll->setWidget(holder);

    column->addWidget(new TandrelWordmark, 0, Qt::AlignLeft);
    column->addSpacing(8);
    column->addWidget(
        plainText(u"We get the right print, or we ask."_s, kit::screenTitle(), kit::kInk, u"first-run-title"_s));
    column->addWidget(plainText(
        u"A card's art is often shared by a $2 reprint and a $60 original. Tandrel reads the set code and collector "
        "number in the corner, so it can tell them apart, and it asks you when the corner cannot settle it."_s,
        kit::body(), kit::kInk55, u"first-run-body"_s));
    column->addWidget(new WelcomeDiagram);
    column->addWidget(
        plainText(u"Next, a quick look around: your camera, your game and your stage, then you start scanning."_s,
            kit::body(), kit::kInk55, u"first-run-next"_s));
    auto *start = new TdButton(u"Get started"_s, std::move(closed), TdButtonKind::primary, 50);
    start->setObjectName(u"first-run-start"_s);
    column->addWidget(start);
    auto *bridge = plainText(
        u"Moving from Moxfield? Export your collection there, make a binder here, then choose Import CSV from its menu "
        "— no need to scan it all again."_s,
        kit::caption(), kit::kInk42, u"first-run-import-bridge"_s);
    bridge->setAlignment(Qt::AlignHCenter);
    column->addWidget(bridge);
    // Spare height in a tall window collects here, which keeps the content at the top.
    column->addStretch(1);
    return page;
}

// Shows the welcome page unless onboarded.txt exists, and writes that file once the page has
// closed. A null `prefs` means the shared instance; one passed in must outlive the whole wait,
// since it is used again after the page closes.
QCoro::Task<void> scan_app_shell::welcomeOnce(QPointer<QWidget> page, QString dataDir, TutorialPrefs *prefs)
{
    TutorialPrefs &tips = prefs ? *prefs : TutorialPrefs::instance();
    auto loading = tips.load();
    co_await loading;
    const QString path = carddata(dataDir) + u"/onboarded.txt"_s;
    // This has to come before the look at the disk: with an empty folder the path would start at
    // the root of the drive.
    if (dataDir.isEmpty()) {
        Diag::log(u"first run skipped: no data folder"_s);
        co_return;
    }
    // Only the file's existence counts; its text is not read here.
    if (QFileInfo::exists(path))
        co_return;
    // The page may have been destroyed while the tips were loading.
    if (!page)
        co_return;
    // A full-window layer of its own, closed only by its button.
    auto *modal = new KitModal(page->window(),
        {.maxWidth = 100000, .sideMargin = 0, .topMargin = 0, .barrierDismisses = false, .refusesPop = true});
    modal->setObjectName(u"first-run-page"_s);
    const QPointer<KitModal> guard(modal);
    modal->body()->setContentsMargins(0, 0, 0, 0);
    // The screen is made without a parent; adding it to the modal's layout gives it one, so it is
    // deleted along with the modal.
    modal->body()->addWidget(firstRunScreen([guard] {
        if (guard)
            guard->finish(std::nullopt);
    }));
    modal->show();
    co_await modal->result();
    // The tip is marked whatever happens to the file below, so a failed write brings the page back
    // later but does not undo this.
    tips.markSeen({u"welcome"_s});
    QString error;
    const QString picks = u"mtg"_s;
    if (!writeMarker(path, picks, error)) {
        Diag::log(u"first run skipped: "_s + error);
        co_return;
    }
    Diag::log(u"onboarded: "_s + picks);
}

QCoro::Task<void> scan_app_shell::maybeFirstRun(QPointer<QWidget> page)
{
    auto dir = dataDirOrEmpty();
    const QString dataDir = co_await dir;
    // An empty folder is passed on as it is, because welcomeOnce logs and handles that case
    // itself.
    auto welcome = welcomeOnce(page, dataDir, nullptr);
    co_await welcome;
}

std::function<QCoro::Task<void>(QPointer<QWidget> page)> &scan_app_shell::installedFirstRun()
{
    // Starts out empty and is returned by reference so that a caller can assign to it. Calling an
    // empty std::function throws, so test it before use.
    static std::function<QCoro::Task<void>(QPointer<QWidget> page)> installed;
    return installed;
}

}  // namespace tandrel
