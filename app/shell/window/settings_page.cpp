/*
 * Builds the settings page from the labels and actions in SettingsInputs and keeps it over a
 * window until it is left. The constructor lays out every section through two row builders: _value
 * for rows that run a plain action, and _asking for rows that wait for an answer and then rewrite
 * their own value. Leaving goes through onClose, which completes the wait in openSettingsScreen,
 * and that coroutine then deletes the page. Actions hold the page through a QPointer, since a
 * question may be answered after the page is gone.
 */
#include "app/shell/window/settings_page.h"

#include "app/market/prices/comps.h"
#include "app/platform/core/completion.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/window/tandrel_shell.h"
#include "app/shell/window/undo_screen.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The maker's web site; every page of it is served over https.
const QString kSiteHost = u"tandrel.app"_s;

const QString kPrivacyPath = u"/tandrel/privacy"_s;
const QString kTermsPath = u"/tandrel/terms"_s;
const QString kCreditsPath = u"/tandrel/credits"_s;

void colour(QLabel *label, const QColor &c)
{
    // The label's palette is copied, changed and set back, so its other colour roles stay as they
    // were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, c);
    label->setPalette(palette);
}

QColor inkAt(double opacity)
{
    QColor c = kit::kInk;
    c.setAlphaF(opacity);
    return c;
}

// Opens the filing-undo page over the window until its back button is pressed.
QCoro::Task<void> openUndoScreen(QPointer<QWidget> context)
{
    // The caller's widget may have gone before this runs, so nothing is opened for a null pointer.
    if (!context)
        co_return;
    QWidget *root = context->window();
    Completion<bool> closed;
    QPointer<UndoScreen> screen = new UndoScreen(root);
    QObject::connect(screen->page()->backButton(), &QAbstractButton::clicked, screen.data(),
        [closed]() mutable { closed.resolve(true); });
    // Covers the screen being destroyed with its window, where no back button click would ever
    // complete the wait.
    QObject::connect(screen.data(), &QObject::destroyed, [closed]() mutable { closed.resolve(false); });
    screen->setGeometry(root->rect());
    screen->show();
    screen->raise();
    co_await closed;
    if (screen)
        screen->deleteLater();
}

}  // namespace

namespace settings_app {

QString languageLabel(int installedPacks)
{
    // Zero and negative counts both read as plain English; 2 gives "English +2".
    if (installedPacks <= 0)
        return u"English"_s;
    return u"English +"_s + QString::number(installedPacks);
}

QString misreadLabel(bool on, const QString &tester)
{
    if (!on)
        return u"Off"_s;
    // The name goes in as it is: quotes inside it are not escaped.
    return u"On as \""_s + (tester.isEmpty() ? u"anon"_s : tester) + u'"';
}

QString marketplaceLabel(CompSource source)
{
    switch (source) {
    case CompSource::tcg:
        return u"TCGplayer"_s;
    case CompSource::ebay:
        return u"eBay"_s;
    case CompSource::scg:
        return u"StarCityGames"_s;
    }
    // Reached only by a value outside the three enumerators.
    return u"TCGplayer"_s;
}

QUrl sitePage(const QString &path)
{
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(kSiteHost);
    // With a host set, QUrl needs the path to begin with a slash, as the three path constants do.
    url.setPath(path);
    return url;
}

void settingsResetTips()
{
    TutorialPrefs::instance().resetAll();
}

std::function<void(QWidget *context)> &licensesDoor()
{
    // Callers install a door by assigning through the returned reference. It has to be set before
    // a SettingsScreen is built, because the constructor decides then whether the licenses row can
    // be tapped.
    static std::function<void(QWidget *)> door;
    return door;
}

}  // namespace settings_app

SettingsScreen::SettingsScreen(SettingsInputs inputs, QWidget *parent)
    : QWidget(parent)
    , _in(std::move(inputs))
{
    setObjectName(u"settings-screen"_s);
    // Lets the page take keyboard focus, which openSettingsScreen gives it so that Esc arrives in
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const kit::ScrollPage pageBody = kit::scrollPage({24, 8, 24, 28}, 0);
    QScrollArea *scroll = pageBody.scroll;
    scroll->setObjectName(u"settings-list"_s);
    QVBoxLayout *list = pageBody.column;
    _page = new TdScreen(u"Settings"_s, scroll, nullptr, {}, this);
    column->addWidget(_page);
    connect(_page->backButton(), &QAbstractButton::clicked, this, [this] { _close(); });

    bool firstSection = true;
    // Adds a heading and its rows, with a gap before every section but the first and a rule only
    // between rows: the five SCANNING rows get four rules.
    const auto section = [&](const QString &kicker, const std::vector<QWidget *> &rows) {
        if (!firstSection)
            list->addSpacing(20);
        firstSection = false;
        list->addWidget(new TdKicker(kicker));
        list->addSpacing(6);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0)
                list->addWidget(new TdRule(kit::kInk42));
            list->addWidget(rows[i]);
        }
    };

    section(u"SCANNING"_s,
        {
            _asking(u"Camera"_s, _in.cameraLabel, _in.onCamera),
            _value(u"Games"_s, _in.gameLabel, _in.onGames),
            _value(u"Card language packs"_s, _in.languageLabel, _in.onLanguages),
            _value(u"Export as"_s, u"Moxfield CSV"_s, {}),
            _value(u"Condition on export"_s, u"Near Mint"_s, {}),
        });

    QWidget *streaming = _in.streaming ? _in.streaming() : nullptr;
    // A missing factory and a factory that returns null both end here, so the section below always
    // receives a real widget.
    if (!streaming) {
        auto *later = new QLabel(u"Streaming settings are not part of this build yet."_s);
        later->setObjectName(u"settings-streaming-later"_s);
        later->setWordWrap(true);
        later->setFont(kit::font(13));
        colour(later, inkAt(0.6));
        later->setContentsMargins(16, 12, 16, 12);
        streaming = later;
    }
    section(u"STREAMING"_s, {streaming});

    section(u"SELLING"_s, {_asking(u"Where do you sell?"_s, _in.marketplaceLabel, _in.onMarketplace)});

    // Shared by the row actions below, which test it before they touch the page.
    const QPointer<SettingsScreen> self(this);
    std::function<void()> undo = _in.onUndo;
    if (!undo) {
        // The undo coroutine is tied to the page as its context, and it opens over the page's
        // window, not inside the page.
        undo = [self] {
            if (self)
                QCoro::connect(openUndoScreen(self.data()), self.data(), [] {});
        };
    }
    section(u"YOUR COLLECTION"_s,
        {
            _value(u"Recent filings"_s, u"Undo a filing"_s, undo),
            _value(u"Show the tips again"_s, u"Reset"_s,
                [self] {
                    // The reset does not depend on the page; only the toast that confirms it does.
                    settings_app::settingsResetTips();
                    if (self)
                        self->_toast(u"The tips will show again, once each, as you go"_s);
                }),
        });

    section(u"WHEN A CARD MISREADS"_s,
        {
            _value(u"Diagnostics"_s, u"Report a misread"_s, _in.onDiagnostics),
            _asking(u"Misread reports"_s, _in.misreadLabel, _in.onMisreadReports),
            _asking(u"Picker stats"_s, _in.pickerStatsLabel, _in.onPickerStats),
        });

    std::function<void()> licenses = _in.onLicenses;
    // The door is tested here to decide whether the row acts, and again on each tap, because it
    // can be cleared while the page is open.
    if (!licenses && settings_app::licensesDoor()) {
        licenses = [self] {
            if (self && settings_app::licensesDoor())
                settings_app::licensesDoor()(self->window());
        };
    }
    const QString host = _policyHost();
    const auto opener = [self](const QString &path) {
        // The path is captured by value, since the action runs long after the constructor has
        // returned.
        return [self, path] {
            if (self)
                self->_open(settings_app::sitePage(path));
        };
    };
    section(u"PRIVACY AND LICENSES"_s,
        {
            _value(u"Privacy policy"_s, host, opener(kPrivacyPath)),
            _value(u"Terms of service"_s, host, opener(kTermsPath)),
            _value(u"Attributions"_s, u"Who owns what"_s, opener(kCreditsPath)),
            _value(u"Open-source licenses"_s, u"Qt, OpenCV, ONNX Runtime and more"_s, licenses),
        });

    if (!_in.credit.isEmpty()) {
        list->addSpacing(24);
        auto *credit = new QLabel(_in.credit);
        credit->setObjectName(u"settings-credit"_s);
        // Plain text keeps any markup in the credit from being interpreted.
        credit->setTextFormat(Qt::PlainText);
        credit->setWordWrap(true);
        credit->setFont(kit::font(12));
        colour(credit, inkAt(0.4));
        list->addWidget(credit);
    }
    // Takes up the spare height, so a short list stays at the top of the page.
    list->addStretch(1);
}

SettingsScreen::~SettingsScreen() = default;

TdRow *SettingsScreen::row(const QString &title) const
{
    // Titles match exactly, including case and punctuation.
    const auto found = _rows.find(title);
    return found == _rows.end() ? nullptr : found->second;
}

QString SettingsScreen::valueOf(const QString &title) const
{
    // An unknown title and a row with an empty value both give an empty string; use row() to tell
    // them apart.
    TdRow *r = row(title);
    if (!r)
        return {};
    auto *value = r->findChild<QLabel *>(u"settings-value"_s);
    return value ? value->text() : QString();
}

QWidget *SettingsScreen::_value(const QString &title, const QString &value, std::function<void()> action)
{
    // Must be read before the action is moved into the row further down; afterwards the function
    // may be empty and the row would look inactive.
    const bool acts = static_cast<bool>(action);
    auto *trailing = new QWidget;
    auto *line = new QHBoxLayout(trailing);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto *text = new QLabel(value);
    text->setObjectName(u"settings-value"_s);
    text->setTextFormat(Qt::PlainText);
    text->setFont(kit::font(13));
    // Rows without an action are drawn fainter, at 0.35 against 0.6.
    colour(text, inkAt(acts ? 0.6 : 0.35));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(text);
    if (acts) {
        auto *chevron = new QLabel(u"chevron_right"_s);
        chevron->setObjectName(u"settings-chevron"_s);
        chevron->setFont(kit::icons(16));
        colour(chevron, inkAt(0.6));
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(chevron);
    }
    // The trailing widget and its labels let the mouse through, so a click on the value or chevron
    // reaches the row itself.
    trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new TdRow(title, {}, trailing, std::move(action), {}, 52);
    row->setObjectName(u"settings-row"_s);
    // The title is the key, so titles must be unique: a second row with the same title would
    // replace the first in lookups.
    _rows[title] = row;
    return row;
}

QWidget *SettingsScreen::_asking(const QString &title, const QString &value, SettingsAsk ask)
{
    // With nothing to ask, the row is a fixed one without a chevron.
    if (!ask)
        return _value(title, value, {});
    const QPointer<SettingsScreen> self(this);
    return _value(title, value, [self, title, ask] {
        // This inner lambda captures nothing and takes all it needs as by-value parameters. Those
        // are copied into the coroutine frame and live until the answer comes, even if the page
        // and the row's own action are destroyed during the wait.
        [](QPointer<SettingsScreen> screen, QString rowTitle, SettingsAsk asking) -> Detached {
            auto answer = asking();
            const std::optional<QString> label = co_await std::move(answer);
            // A dismissed question keeps the label; a page left meanwhile shows nothing.
            if (!label || !screen)
                co_return;
            screen->_kept[rowTitle] = *label;
            if (TdRow *r = screen->row(rowTitle)) {
                if (auto *text = r->findChild<QLabel *>(u"settings-value"_s))
                    text->setText(*label);
            }
        }(self, title, ask);
    });
}

void SettingsScreen::_open(const QUrl &address)
{
    bool opened = false;
    // A relative address can be valid and still have no scheme, so both are checked before a
    // browser is asked.
    if (address.isValid() && !address.scheme().isEmpty())
        opened = _in.openUrl ? _in.openUrl(address) : QDesktopServices::openUrl(address);
    if (!opened)
        _toast(u"Couldn't open a browser. The address is "_s + address.toString());
}

QString SettingsScreen::_policyHost()
{
    // Taken from the same builder as the links, so the host shown is the host opened.
    return settings_app::sitePage(kPrivacyPath).host();
}

void SettingsScreen::_toast(const QString &text)
{
    if (_in.toast) {
        _in.toast(text);
        return;
    }
    ShellPrompts(window()).toast(text);
}

void SettingsScreen::_close()
{
    // onClose is emptied before it is called, so a second Esc or back press finds nothing to run.
    if (auto done = std::exchange(onClose, nullptr))
        done();
}

void SettingsScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        // Returning here keeps the key from the base class, which would let it travel on to the
        // parent widget.
        _close();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<void> openSettingsScreen(QPointer<QWidget> context, SettingsInputs inputs)
{
    if (!context)
        co_return;
    // The page becomes a child of the top-level window, so it covers everything there and is
    // destroyed along with it.
    QWidget *root = context->window();
    Completion<bool> closed;
    QPointer<SettingsScreen> screen = new SettingsScreen(std::move(inputs), root);
    // The callback owns a copy of the completion, so it does not refer into this coroutine's
    // frame.
    screen->onClose = [closed]() mutable { closed.resolve(true); };
    // A page torn down unclosed ends the wait too.
    QObject::connect(screen.data(), &QObject::destroyed, [closed]() mutable { closed.resolve(false); });
    screen->setGeometry(root->rect());
    screen->show();
    screen->raise();
    screen->setFocus();
    co_await closed;
    // Null when the page was torn down during the wait. Otherwise deletion is left to the event
    // loop, because the back button or key handler that closed the page may still be on the stack.
    if (screen)
        screen->deleteLater();
}

}  // namespace tandrel
