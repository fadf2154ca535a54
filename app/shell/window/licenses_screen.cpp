// The open-source licence pages.
#include "app/shell/window/licenses_screen.h"

#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The stretches above and below keep the bar in the vertical middle of the page.
QWidget *spinner()
{
    auto *box = new QWidget;
    box->setObjectName(u"notice-spinner"_s);
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    auto *bar = new QProgressBar;
    bar->setRange(0, 0);  // no total: the bar moves without a value
    bar->setTextVisible(false);
    bar->setFixedSize(120, 3);
    bar->setStyleSheet(u"QProgressBar { border: none; background: %1; } QProgressBar::chunk { background: %2; }"_s.arg(
        kit::alpha(kit::kInk, 10).name(QColor::HexArgb), kit::kAccent.name(QColor::HexArgb)));
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

// Call it after the text is set: the line height is merged into the paragraphs the document holds
// at that moment.
void styleText(QTextEdit *view, const QFont &font, double lineHeight, bool wrap)
{
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setFont(font);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    view->setStyleSheet(
        u"QTextEdit { background: transparent; color: %1; padding: 8px 16px; }"_s.arg(kit::kInk.name(QColor::HexArgb)));
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    // Proportional height is given in percent, so a factor of 1.4 becomes 140.
    format.setLineHeight(lineHeight * 100.0, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

// Makes a new label per call, since a widget can sit in only one row.
QWidget *chevron()
{
    auto *icon = kit::textLabel(u"chevron_right"_s, kit::icons(20), kit::kInk42);
    icon->setObjectName(u"licenses-row-icon"_s);
    return icon;
}

QScrollArea *scrolling(QWidget *inner)
{
    auto *scroll = kit::scrollArea();
    scroll->setWidget(inner);
    return scroll;
}

}  // namespace

// --- NoticePage ---

NoticePage::NoticePage(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    // Lets the page itself take the focus showOver() gives it; without it Escape would not reach
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    auto *holder = new QWidget;
    _holder = new QVBoxLayout(holder);
    _holder->setContentsMargins(0, 0, 0, 0);
    _page = kit::framePage(this, title, holder);
    connect(_page->backButton(), &QAbstractButton::clicked, this, [this] { close(); });
    // The first body is the spinner. Pages that wait for a text keep it until their answer calls
    // setBody(); the others replace it within their own constructor.
    setBody(spinner());
}

QString NoticePage::title() const
{
    return _page->titleLabel()->text();
}

void NoticePage::setBody(QWidget *body)
{
    // The old body is hidden at once because deleteLater() acts only back in the event loop; until
    // then both would be visible in the same layout.
    if (_body) {
        _body->hide();
        _body->deleteLater();
    }
    _body = body;
    // The layout hands the body to the holder widget, so the page owns it from here on and callers
    // must not delete it.
    _holder->addWidget(body);
}

// Deletion is deferred because this runs inside the page's own button signal or key handler, which
// still uses the page when it returns. The page must therefore be allocated with new, and pointers
// to it do not outlast the next turns of the loop.
void NoticePage::close()
{
    hide();
    deleteLater();
}

void NoticePage::showOver(QWidget *context, NoticePage *page)
{
    // window() gives the topmost ancestor, or the context itself when it has none. A page opened
    // from another page thus becomes its sibling under the same window, not its child, and closing
    // the lower one does not take it along.
    QWidget *root = context ? context->window() : nullptr;
    if (!root) {
        // Without a context the page is shown as it is, with no parent set, no size to follow and
        // no event filter.
        page->show();
        return;
    }
    // The parent comes first: setParent() hides the widget, so show() has to follow it, and the
    // geometry is relative to the new parent.
    page->setParent(root);
    page->setGeometry(root->rect());
    // Qt drops the filter by itself when the page is destroyed, so close() need not remove it.
    root->installEventFilter(page);
    page->show();
    page->raise();
    // Keys go to the focused widget; without this Escape would still go to whatever had the focus
    // under the page.
    page->setFocus();
}

bool NoticePage::eventFilter(QObject *watched, QEvent *event)
{
    // By the time a widget gets its resize event it already has the new size, so rect() is
    // current. The event is passed on through the base class, so the window still handles it too.
    if (event->type() == QEvent::Resize && watched == parentWidget()) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void NoticePage::keyPressEvent(QKeyEvent *event)
{
    // Key_Back is the back key of devices that have one, such as Android's. Other keys go to the
    // base class, which leaves them for the parent.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- LicensesScreen ---

QString LicensesScreen::intro()
{
    return u"Tandrel is built on other people's work. These are their licenses, shipped with the app so they travel "
           u"with the code that uses them."_s;
}

LicensesScreen::LicensesScreen(QWidget *parent, licenses::AssetReader read)
    : NoticePage(u"Open-source licenses"_s, parent)
    , _read(std::move(read))
{
    setObjectName(u"licenses-screen"_s);
    // Both notices must be in the registry before the toolkit page opens, since that page takes
    // its package names once, on construction. Opening this screen again adds nothing.
    registerToolkitNotice();
    registerZxingNotice();
    auto *inner = new QWidget;
    auto *list = new QVBoxLayout(inner);
    list->setContentsMargins(16, 8, 16, 24);
    list->setSpacing(0);
    auto *introLabel = kit::textLabel(intro(), kit::caption(), kit::kInk55);
    introLabel->setObjectName(u"licenses-intro"_s);
    introLabel->setContentsMargins(0, 8, 0, 12);
    list->addWidget(introLabel);

    const auto rule = [list] {
        auto *line = new TdRule(kit::alpha(kit::kInk, 7));
        line->setObjectName(u"licenses-rule"_s);
        list->addWidget(line);
    };
    // `make` is stored and runs on each click, so every opening builds a fresh page, and a page
    // with a text reads it anew.
    const auto row = [this, list](const QString &key, const QString &title, const QString &subtitle,
                         std::function<NoticePage *()> make) {
        auto *r = new TdRow(
            title, subtitle, chevron(), [this, make] { _open(make()); }, {}, 52);
        r->setObjectName(key);
        list->addWidget(r);
    };
    row(u"licenses-toolkit"_s, u"Qt and the libraries it is built with"_s,
        u"The user-interface toolkit and the packages registered with it"_s, [] { return new ToolkitLicensePage; });
    rule();
    // The parent is null because showOver() sets it. The reader is copied, not moved, as later
    // clicks need it again.
    row(u"licenses-google"_s, u"Google libraries"_s, u"Libraries by Google compiled into ONNX Runtime"_s,
        [this] { return new MlKitNoticesScreen(nullptr, _read); });
    rule();
    row(u"licenses-ocr"_s, u"Card reader models"_s, u"PaddleOCR PP-OCRv6 and ONNX Runtime (reads the card text)"_s,
        [this] {
            // `false` shows the text whole and wrapped to the page; the longer ONNX Runtime
            // notices below pass `true` and are shown in blocks.
            return new OcrNoticesScreen(
                u"assets/legal/ocr_notices.txt"_s, u"Card reader models"_s, false, nullptr, _read);
        });
    rule();
    row(u"licenses-ort"_s, u"ONNX Runtime third-party notices"_s, u"Notices for the code compiled into ONNX Runtime"_s,
        [this] {
            return new OcrNoticesScreen(
                u"assets/legal/ort_third_party_notices.txt"_s, u"ONNX Runtime notices"_s, true, nullptr, _read);
        });
    list->addStretch(1);
    setBody(scrolling(inner));
}

void LicensesScreen::_open(NoticePage *page)
{
    // lastOpened is a QPointer, so it turns null by itself once the page has closed and been
    // deleted.
    lastOpened = page;
    showOver(this, page);
}

LicensesScreen *openLicensesScreen(QWidget *context)
{
    auto *screen = new LicensesScreen;
    NoticePage::showOver(context, screen);
    return screen;
}

// --- OcrNoticesScreen ---

OcrNoticesScreen::OcrNoticesScreen(
    QString assetPath, const QString &title, bool chunked, QWidget *parent, licenses::AssetReader read)
    : NoticePage(title, parent)
    , _assetPath(std::move(assetPath))
    , _chunked(chunked)
{
    setObjectName(u"ocr-notices-screen"_s);
    // Applied only while the page lives: a page closed before its text came drops the answer.
    QCoro::connect(read(_assetPath), this, [this](std::optional<QByteArray> bytes) {
        // fromUtf8() puts replacement characters for invalid bytes and does not fail, unlike
        // MlKitNotices::slice(). A failed read stores the failure sentence as the text, so
        // loading() turns false either way, while an empty file shows as an empty page.
        _show(bytes ? QString::fromUtf8(*bytes) : licenses::loadFailure());
    });
}

const QStringList &OcrNoticesScreen::_chunks()
{
    if (!_blockList) {
        _blockList = licenses::chunks(_text.value_or(QString()));
    }
    return *_blockList;
}

void OcrNoticesScreen::_show(QString text)
{
    // Stored before anything else, since _chunks() cuts the stored text and loading() goes by it.
    _text = std::move(text);
    if (!_chunked) {
        _whole = new QTextEdit;
        _whole->setObjectName(u"notice-text"_s);
        _whole->setPlainText(*_text);
        // Comes after setPlainText() so that the line height reaches every paragraph.
        styleText(_whole, kit::caption(), 1.4, true);
        setBody(_whole);
        return;
    }
    // A plain-text view lays out only the lines it shows, so the long text costs what is on screen.
    _blocks = new QPlainTextEdit;
    _blocks->setObjectName(u"notice-blocks"_s);
    _blocks->setReadOnly(true);
    _blocks->setFrameShape(QFrame::NoFrame);
    _blocks->setFont(kit::caption());
    _blocks->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _blocks->setStyleSheet(u"QPlainTextEdit { background: transparent; color: %1; padding: 8px 16px; }"_s.arg(
        kit::kInk.name(QColor::HexArgb)));
    for (const QString &block : _chunks()) {
        _blocks->appendPlainText(block);
    }
    // Appending can leave the view scrolled to the end, so the cursor is taken back to the first
    // line.
    _blocks->moveCursor(QTextCursor::Start);
    setBody(_blocks);
}

// --- MlKitNoticesScreen ---

QString MlKitNoticesScreen::failureText()
{
    // Differs from licenses::loadFailure() only in its dash; a change of wording has to be made in
    // both.
    return u"The license notices could not be loaded from this build. Please report it \u2014 the app is meant to ship them."_s;
}

QString MlKitNoticesScreen::introFor(int count)
{
    return u"ONNX Runtime, which runs the card reader, is compiled with code written at Google: protocol buffers, "
           u"test and logging libraries and others. The card reader's and the barcode decoder's own notices are "
           u"listed on the previous page. Together that is "_s
        + QString::number(count) + u" open-source projects. Every one of their notices is below."_s;
}

MlKitNoticesScreen::MlKitNoticesScreen(QWidget *parent, licenses::AssetReader read)
    : NoticePage(u"Google libraries"_s, parent)
    , _read(std::move(read))
{
    setObjectName(u"mlkit-notices-screen"_s);
    // load() gets a copy of the reader, because the rows hand `_read` to the pages they open
    // later. The answer is tied to this page and is dropped if the page has gone.
    QCoro::connect(MlKitNotices::load(_read), this, [this](std::optional<MlKitNotices> notices) {
        if (!notices) {
            // Set for a missing index and a malformed one alike. It ends loading() while
            // `_notices` stays empty, so callers must test failed() before using notices().
            _failed = true;
            auto *failure = kit::textLabel(failureText(), kit::body(), kit::kInk);
            failure->setObjectName(u"notices-failure"_s);
            failure->setContentsMargins(16, 16, 16, 16);
            failure->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            setBody(failure);
            return;
        }
        // Has to precede _showList(), which uses `_notices` without testing it.
        _notices = std::move(notices);
        _showList();
    });
}

void MlKitNoticesScreen::_showList()
{
    auto *inner = new QWidget;
    auto *list = new QVBoxLayout(inner);
    list->setContentsMargins(16, 8, 16, 24);
    list->setSpacing(0);
    auto *intro = kit::textLabel(introFor(static_cast<int>(_notices->libraries.size())), kit::caption(), kit::kInk55);
    intro->setObjectName(u"mlkit-intro"_s);
    intro->setContentsMargins(0, 8, 0, 12);
    list->addWidget(intro);
    // One row per entry in the order of the index; entries with the same name each get their own
    // row.
    for (const MlKitNotice &notice : _notices->libraries) {
        auto *row = new TdRow(
            notice.name, {}, chevron(),
            [this, notice] {
                // The click handler holds its own copy of the notice, so the new page does not
                // depend on this screen's list.
                auto *page = new NoticeScreen(notice, nullptr, _read);
                lastOpened = page;
                showOver(this, page);
            },
            {}, 44);
        row->setObjectName(u"mlkit-library"_s);
        list->addWidget(row);
    }
    auto *from = kit::textLabel(
        u"Read from: "_s + _notices->artifacts.join(u", "_s), kit::font(10), kit::alpha(kit::kInk, 35));
    from->setObjectName(u"mlkit-read-from"_s);
    from->setContentsMargins(0, 12, 0, 0);
    list->addWidget(from);
    list->addStretch(1);
    setBody(scrolling(inner));
}

// --- NoticeScreen ---

NoticeScreen::NoticeScreen(MlKitNotice notice, QWidget *parent, licenses::AssetReader read)
    : NoticePage(notice.name, parent)
    , _notice(std::move(notice))
{
    setObjectName(u"notice-screen"_s);
    // The reader can be moved away, since this page reads only once. The notice is copied into the
    // task and also stays in the member.
    QCoro::connect(MlKitNotices::text(std::move(read), _notice), this, [this](std::optional<QString> text) {
        // A missing text, a range outside it and bytes that are not UTF-8 all arrive as none and
        // show the same sentence.
        _text = text.value_or(failureText());
        _view = new QTextEdit;
        _view->setObjectName(u"notice-text"_s);
        _view->setPlainText(*_text);
        // No wrapping and a fixed-width font keep the notice's own line breaks and indentation;
        // long lines are reached by scrolling sideways.
        styleText(_view, kit::mono(11), 1.35, false);
        _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setBody(_view);
    });
}

// --- ToolkitLicensePage ---

QString ToolkitLicensePage::legalNotice()
{
    return u"Copyright \u00a9 2026 the Tandrel developers. Tandrel is not affiliated with any card game's publisher."_s;
}

ToolkitLicensePage::ToolkitLicensePage(QWidget *parent)
    : NoticePage(u"Licenses"_s, parent)
{
    setObjectName(u"toolkit-licenses"_s);
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 8, 16, 16);
    auto *name = kit::textLabel(u"Tandrel"_s, kit::headline(), kit::kInk);
    name->setObjectName(u"toolkit-app-name"_s);
    column->addWidget(name);
    auto *legal = kit::textLabel(legalNotice(), kit::caption(), kit::kInk55);
    legal->setObjectName(u"toolkit-legal"_s);
    column->addWidget(legal);
    auto *split = new QHBoxLayout;
    _packages = new QListWidget;
    _packages->setObjectName(u"toolkit-packages"_s);
    _packages->setFixedWidth(220);
    _packages->setFont(kit::body());
    _notice = new QTextBrowser;
    _notice->setObjectName(u"toolkit-notice"_s);
    _notice->setFont(kit::mono(11));
    _notice->setLineWrapMode(QTextEdit::NoWrap);
    split->addWidget(_packages);
    split->addWidget(_notice, 1);
    column->addLayout(split, 1);
    // The names are taken once, and list rows index into this copy. A package registered while the
    // page is open does not appear in its list.
    const QStringList names = LicenseRegistry::packages();
    _packages->addItems(names);
    connect(_packages, &QListWidget::currentRowChanged, this, [this, names](int row) {
        // The row is -1 when nothing is selected; the notice is then emptied so that no earlier
        // text stays behind.
        if (row < 0 || row >= names.size()) {
            _notice->clear();
            return;
        }
        QStringList texts;
        // The entries are fetched anew at each selection. A package named by two entries shows
        // both notices, in the order they were added, with a blank line between them.
        for (const LicenseEntry &entry : LicenseRegistry::entries()) {
            if (entry.packages.contains(names[row])) {
                texts.append(entry.notice);
            }
        }
        _notice->setPlainText(texts.join(u"\n\n"_s));
    });
    // Selecting the first row only after the connection is made lets the signal fill the notice
    // side; done earlier, the page would open with a blank text.
    if (!names.isEmpty()) {
        _packages->setCurrentRow(0);
    }
    setBody(box);
}

}  // namespace tandrel
