// The binder page's ways to add cards: the "Add cards" buttons and the add-cards sheet, whose rows open
// the add page, send the user to the Scanner tab, or import a CSV file (picked, or from the exports
// folder).
#include "app/collection/page/binder_screen.h"

#include "app/binders/store/binder_io.h"
#include "app/collection/page/binder_add_page.h"
#include "app/collection/tab/collection_views.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"
#include "app/shell/window/tandrel_shell.h"

#include <QTimer>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// One way to add cards: the icon, the title over its body; a tap closes the sheet with the key.
class SheetRow final : public QAbstractButton {
public:
    // The key does double duty: it ends the object name, as in "binder-add-sheet-scan", and it is
    // the answer _addCardsSheet compares once the sheet closes, so a key changed in one place must
    // change in the other.
    SheetRow(KitModal &sheet, const QString &icon, const QString &title, const QString &body, const QString &key)
    {
        setObjectName(u"binder-add-sheet-"_s + key);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(14);
        auto *glyph = collection_views::plainLabel(icon, kit::icons(20), kit::kAccent, this);
        line->addWidget(glyph, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *head = collection_views::plainLabel(title, kit::font(15, 600), kit::kInk, this);
        texts->addWidget(head);
        auto *said = collection_views::plainLabel(body, kit::font(12), kit::kInk55, this);
        said->setWordWrap(true);
        texts->addWidget(said);
        // Mouse events pass through the labels, so a tap on the icon or the text lands on the
        // button beneath them.
        for (QLabel *label : {glyph, head, said})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addLayout(texts, 1);
        QPointer<KitModal> modal(&sheet);
        connect(this, &QAbstractButton::clicked, this, [modal, key] {
            if (modal)
                modal->finish(QVariant(key));
        });
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so it has to be defined; an empty body is
    // enough because the child labels draw themselves.
    void paintEvent(QPaintEvent *) override { }
};

}  // namespace

QWidget *_BinderScreenState::_sheetRow(
    KitModal &sheet, const QString &icon, const QString &title, const QString &body, const QString &key)
{
    return new SheetRow(sheet, icon, title, body, key);
}

// Gives null for a shared binder, so a caller must test the result before placing the button.
QWidget *_BinderScreenState::_addButton(QWidget *parent)
{
    if (_shared())
        return nullptr;
    QPointer<BinderScreen> page(&_view);
    auto *button = new TdPlateButton(
        u"add"_s, {}, TdPlateTone::plain, 40, 22, std::nullopt, false, false,
        [page] {
            if (page)
                QCoro::connect(page->state()._addCardsSheet(), page.data(), [] {});
        },
        u"Add cards"_s, u"Add cards"_s, parent);
    button->setObjectName(u"binder-add-cards"_s);
    return button;
}

// One coroutine carries the whole choice: it shows the sheet, waits for a row's key, then runs the
// branch for that key. A shared binder ends it before a sheet appears, which also covers callers
// that do not test for sharing, such as the empty box.
QCoro::Task<void> _BinderScreenState::_addCardsSheet()
{
    if (_shared())
        co_return;
    // Taken before the first wait: _view is a plain reference and cannot tell whether the page
    // went away while the sheet was open.
    QPointer<BinderScreen> page(&_view);
    const QString label = binder_io::gameLabel(_binder->game());
    auto showing = theme::showTdSheet(
        [label](KitModal &sheet, QVBoxLayout &body) {
            auto *title = kit::textLabel(u"Add cards — how?"_s, kit::screenTitle(), kit::kInk);
            title->setTextFormat(Qt::PlainText);
            title->setObjectName(u"binder-add-sheet-title"_s);
            body.addWidget(title);
            body.addSpacing(12);
            body.addWidget(_sheetRow(sheet, u"search"_s, u"Add singles by name"_s,
                u"Search every "_s + label + u" card and add copies straight to this binder."_s, u"single"_s));
            body.addWidget(_sheetRow(sheet, u"photo_camera"_s, u"Scan them in"_s,
                u"Point the camera at cards; End session files them here."_s, u"scan"_s));
            body.addWidget(_sheetRow(sheet, u"upload_file"_s, u"Import a CSV file"_s,
                u"A Moxfield export, or any CSV with set + collector number."_s, u"import"_s));
            body.addWidget(_sheetRow(sheet, u"folder_open"_s, u"From the app's exports"_s,
                u"CSVs this app exported earlier."_s, u"exports"_s));
        },
        &_view);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // This test must stay ahead of the branches, which use _view, _store and _binder again after
    // the wait.
    if (!answer || !page)
        co_return;
    const QString key = answer->toString();
    if (key == u"single"_s) {
        auto opening = binder_add_page::open(&_view, _store, _binder);
        co_await std::move(opening);
        // The add page was a second wait, so the page is tested again. The rebuild does not depend
        // on whether a card was added.
        if (page)
            _view.rebuild();
    } else if (key == u"scan"_s) {
        // Every page over the window goes; a binder page of its own goes with them, one in the pane stays.
        if (PageStack *stack = PageStack::find(_view.window())) {
            while (stack->pop()) { }
        }
        // Tested after the pops, since they may have taken the page with them.
        if (page && !_view.inPane())
            _leave();
        // Runs whether or not the page survived, as it uses nothing that belongs to it.
        TandrelShellState::tabRequest().set(1);
    } else if (key == u"import"_s) {
        // The import gets the guarded pointer, and nothing after the wait touches the page.
        auto importing = runPageImport(page, _importPicked());
        co_await std::move(importing);
    } else if (key == u"exports"_s) {
        auto importing = runPageImport(page, _importLegacyFlow());
        co_await std::move(importing);
    }
}

QWidget *BinderScreen::_emptyWithAdd()
{
    QPointer<BinderScreen> page(this);
    return _emptyBox(
        u"binder-empty-box"_s, 14, u"Nothing in here yet."_s, u"Add cards"_s,
        [page] {
            if (page)
                QCoro::connect(page->state()._addCardsSheet(), page.data(), [] {});
        },
        TdButtonKind::primary, u"binder-empty-add"_s);
}

void _BinderScreenState::_offerAddOnce()
{
    // The offer needs a page opened with openAdd, a binder that is not shared, and no earlier
    // offer.
    if (_addOffered || !_view.openAdd() || _shared())
        return;
    // Set before the timer fires, so a second call made in between cannot queue a second sheet.
    _addOffered = true;
    // After the first frame, when the page is still shown.
    QPointer<BinderScreen> page(&_view);
    // With _view as the context, Qt drops the call if the page is destroyed first.
    QTimer::singleShot(0, &_view, [page] {
        if (page && page->isVisible())
            QCoro::connect(page->state()._addCardsSheet(), page.data(), [] {});
    });
}

}  // namespace tandrel
