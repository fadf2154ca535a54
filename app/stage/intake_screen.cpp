// The suggestion form's page.
#include "app/stage/intake_screen.h"

#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Shows the suggestion form and keeps its answers in IntakeScreenState, apart from the widgets.
// Taps and edits write to the state first, then refresh() or _buildBottom() brings the widgets in
// line with it. Sending is a coroutine: it marks the state as busy, waits for the client and
// either sets finalOutcome, which swaps the form for the thanks panel, or shows a toast and leaves
// the form usable. Closing detaches the state first, so an answer that arrives later touches
// nothing.
bool blankText(const QString &text)
{
    for (const QChar c : text)
        if (!c.isSpace() && c != QChar(0xFEFF))
            return false;
    return true;
}

QLabel *intakeText(const QString &text, const QFont &font, const QColor &colour, const QString &name = {})
{
    return kit::label(text, {.colour = colour, .font = font, .wrap = true, .name = name});
}

// A card or chip that shows whether it is chosen; the page says what a tap does.
class ChoiceButton final : public QAbstractButton {
public:
    // The button keeps no logic of its own for being chosen: a tap only runs onTap, and the page
    // calls setChosen() from refresh().
    ChoiceButton(const QString &label, bool card, std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent)
        , _card(card)
    {
        setText(label);
        setAccessibleName(label);
        // Qt must not flip a checked state by itself, because a tap on a chosen volume chip leaves
        // it chosen.
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        setFont(card ? kit::font(14) : kit::font(13, 500));
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
    void setChosen(bool chosen)
    {
        _chosen = chosen;
        // Mirrors the flag as a property, readable without knowing this class, which is private to
        // the file.
        setProperty("chosen", chosen);
        update();
    }
    bool chosen() const { return _chosen; }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        // A card asks for one line of text and grows through heightForWidth(); a chip is as wide
        // as its label plus 14 on each side.
        return _card ? QSize(320, m.height() + 24) : QSize(m.horizontalAdvance(text()) + 28, 34);
    }
    bool hasHeightForWidth() const override { return _card; }
    int heightForWidth(int w) const override
    {
        const QFontMetrics m(font());
        // The 56 is the text inset of paintEvent, 16 on the left plus 40 on the right, and must
        // change with it or wrapped text is cut. A card 320 wide wraps at 264; the floor of 40
        // keeps very narrow widths usable.
        const QRect r = m.boundingRect(QRect(0, 0, std::max(40, w - 56), 1000), Qt::TextWordWrap, text());
        return r.height() + 24;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(_chosen ? kit::kAccent : kit::kHairline, _chosen ? 1.5 : 1));
        p.setBrush(_chosen ? kit::alpha(kit::kAccent, _card ? 14 : 30) : kit::kSurface);
        // A chip is 34 high, so a radius of 17 gives it fully round ends.
        p.drawRoundedRect(box, _card ? 12 : 17, _card ? 12 : 17);
        p.setFont(font());
        p.setPen(kit::kInk);
        if (_card) {
            // The right side stays free for the check mark even when the card is not chosen, so
            // choosing it never rewraps the text.
            p.drawText(rect().adjusted(16, 0, -40, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
            if (_chosen) {
                p.setFont(kit::icons(20));
                p.setPen(kit::kAccent);
                p.drawText(rect().adjusted(0, 0, -12, 0), Qt::AlignVCenter | Qt::AlignRight, u"check_circle"_s);
            }
        } else {
            p.drawText(rect(), Qt::AlignCenter, text());
        }
    }

private:
    bool _card;
    bool _chosen = false;
};

// The line counts set the range of heights the layout may use; longer text scrolls inside the box.
QPlainTextEdit *answerBox(const QString &hint, int minLines, int maxLines, const QString &name, QWidget *parent)
{
    auto *box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setPlaceholderText(hint);
    box->setFont(kit::font(14));
    box->setStyleSheet(
        u"QPlainTextEdit{background:%1;border:1px solid %2;border-radius:10px;padding:6px;color:%3;}"_s.arg(
            kit::kSurface.name(), kit::kHairline.name(QColor::HexArgb), kit::kInk.name()));
    // Heights follow the font: with a line of 20, three to six lines give 84 to 144, the 24 being
    // room for padding and border.
    const int line = QFontMetrics(box->font()).lineSpacing();
    box->setMinimumHeight(line * minLines + 24);
    box->setMaximumHeight(line * maxLines + 24);
    return box;
}

// Counts UTF-16 units, the same measure the length limit uses, so an emoji may count as two.
QString counterText(const QString &text)
{
    return QString::number(text.size()) + u" / 2000"_s;
}

}  // namespace

// ---------------------------------------------------------------- state

IntakeScreenState::IntakeScreenState(IntakeClient client)
    : _client(std::move(client))
{
}

void IntakeScreenState::toggleSegment(const QString &key)
{
    // removeOne() tells whether it found the key, so one call both tests and clears; only a key
    // that was absent is appended.
    if (!segments.removeOne(key))
        segments << key;
}

void IntakeScreenState::pickVolume(const QString &key)
{
    volume = key;
}

bool IntakeScreenState::ready() const
{
    // The worth answer is left out because it is optional. Spaces and line breaks alone do not
    // count as a want.
    return !segments.isEmpty() && volume && !blankText(want);
}

QString IntakeScreenState::primaryLabel() const
{
    // Tested first, so the label shows progress whichever way the answers go.
    if (sending)
        return u"…"_s;
    return uploadsEnabled() ? u"Send it"_s : u"Save it"_s;
}

QCoro::Task<void> IntakeScreenState::send(std::function<void()> changed, std::function<void(const QString &)> toast)
{
    // Also stops a second send while one is running, since primaryEnabled() is false as long as
    // sending is set.
    if (!primaryEnabled())
        co_return;
    // Taken before the wait and kept in the coroutine's frame, so it can be tested afterwards even
    // if this object is gone.
    const std::weak_ptr<int> alive = _alive;
    // Must come before changed(), which rebuilds the button from this flag: disabled and showing
    // the ellipsis.
    sending = true;
    changed();
    // The fallback is not reached here, because ready() has already required a volume.
    const IntakeOutcome outcome = co_await _client.send(segments, volume.value_or(QString()), want, worth);
    // A page closed meanwhile shows nothing.
    if (alive.expired())
        co_return;
    // Cleared for every outcome, so after a failed send the button works again with the answers
    // still in place.
    sending = false;
    if (outcome == IntakeOutcome::sent || outcome == IntakeOutcome::savedLocally)
        finalOutcome = outcome;
    else
        toast(intake::outcomeMessage(outcome));
    changed();
}

// ---------------------------------------------------------------- page

IntakeScreen::IntakeScreen(IntakeClient client, QWidget *parent)
    : QWidget(parent)
    , _state(std::make_unique<IntakeScreenState>(std::move(client)))
{
    setObjectName(u"intake-screen"_s);
    auto *body = new QWidget(this);
    _bodyColumn = new QVBoxLayout(body);
    _bodyColumn->setContentsMargins(0, 0, 0, 0);
    _bottom = new QWidget(this);
    _bottom->setObjectName(u"intake-bottom"_s);
    auto *page = new TdScreen(u"Suggestions"_s, body, _bottom, {}, this);
    // Back goes through close(), so the state is detached on this way out too.
    connect(page->backButton(), &QAbstractButton::clicked, this, [this] { close(); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
    // The form must exist before refresh(), which marks its cards and chips and builds the bottom
    // bar for the first time.
    _buildForm();
    refresh();
}

IntakeScreen::~IntakeScreen() = default;

QCoro::Task<void> IntakeScreen::open(QWidget *context, IntakeClient client)
{
    // Without a context there is no window to push onto, so the task completes at once and no page
    // is made.
    if (!context)
        co_return;
    PageStack *stack = PageStack::of(context);
    auto *page = new IntakeScreen(std::move(client), context->window());
    auto pushing = stack->push(page);
    // The caller resumes only when the push completes, so awaiting open() waits for the page to be
    // done.
    co_await std::move(pushing);
}

void IntakeScreen::close()
{
    // Comes first, so an answer arriving while the page is being taken down cannot refresh it or
    // show a toast.
    _state->detach();
    PageStack *stack = PageStack::find(window());
    if (stack && stack->contains(this)) {
        stack->remove(this);
        return;
    }
    hide();
    // Reached when the page is not on a stack. Deletion is deferred because close() can run inside
    // a click of one of the page's own buttons.
    deleteLater();
}

void IntakeScreen::_buildForm()
{
    auto *scroll = kit::scrollArea(this, {.seeThrough = false});
    scroll->setObjectName(u"intake-form"_s);
    auto *inner = new QWidget(scroll);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(10);
    column->addWidget(
        intakeText(u"What ripping mode becomes next is decided by answers like these. No name, no email — just "
                   u"what you tell it here."_s,
            kit::body(), kit::kInk55));

    column->addSpacing(8);
    column->addWidget(new TdKicker(u"WHO YOU ARE"_s, std::nullopt, inner));
    column->addWidget(intakeText(u"How do you engage with trading card games?"_s, kit::rowTitle(), kit::kInk));
    column->addWidget(intakeText(u"Pick every one that fits."_s, kit::caption(), kit::kInk55));
    for (const IntakeChoice &choice : intake::segmentChoices()) {
        // Copied so the tap handler does not depend on the loop's reference.
        const QString key = choice.key;
        auto *card = new ChoiceButton(
            choice.label, true,
            [this, key] {
                _state->toggleSegment(key);
                refresh();
            },
            inner);
        card->setObjectName(u"intake-segment-"_s + key);
        // Appended in the order of segmentChoices(); refresh() pairs cards and choices by index
        // alone.
        _segmentCards << card;
        column->addWidget(card);
    }

    column->addSpacing(8);
    column->addWidget(new TdKicker(u"YOUR VOLUME"_s, std::nullopt, inner));
    column->addWidget(intakeText(u"Roughly how many cards do you handle in a month?"_s, kit::rowTitle(), kit::kInk));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const IntakeChoice &choice : intake::volumeChoices()) {
        const QString key = choice.key;
        auto *chip = new ChoiceButton(
            choice.label, false,
            [this, key] {
                _state->pickVolume(key);
                refresh();
            },
            inner);
        chip->setObjectName(u"intake-volume-"_s + key);
        // Same rule as the cards: the position here must match volumeChoices().
        _volumeChips << chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    column->addSpacing(8);
    column->addWidget(new TdKicker(u"THE PART THAT MATTERS"_s, std::nullopt, inner));
    column->addWidget(
        intakeText(u"What do you want to see when you're ripping sealed product?"_s, kit::rowTitle(), kit::kInk));
    _wantBox = answerBox(u"Whatever you'd actually use — no wrong answers."_s, 3, 6, u"intake-want"_s, inner);
    column->addWidget(_wantBox);
    _wantCount = intakeText(counterText({}), kit::caption(), kit::kInk42, u"intake-want-count"_s);
    _wantCount->setAlignment(Qt::AlignRight);
    column->addWidget(_wantCount);
    column->addWidget(intakeText(u"What would make this worth paying for?"_s, kit::rowTitle(), kit::kInk));
    column->addWidget(intakeText(u"Optional."_s, kit::caption(), kit::kInk55));
    _worthBox = answerBox(u"Skip it if nothing comes to mind."_s, 2, 5, u"intake-worth"_s, inner);
    column->addWidget(_worthBox);
    _worthCount = intakeText(counterText({}), kit::caption(), kit::kInk42, u"intake-worth-count"_s);
    _worthCount->setAlignment(Qt::AlignRight);
    column->addWidget(_worthCount);
    // Follows the same condition as primaryLabel(), so this note appears together with the "Save
    // it" button.
    if (!_state->uploadsEnabled())
        column->addWidget(
            intakeText(u"This build has no upload key, so your answers save on this PC instead of sending."_s,
                kit::caption(), kit::kInk55, u"intake-no-key"_s));
    column->addStretch(1);
    scroll->setWidget(inner);
    // Kept so that _buildThanks() can hide the form.
    _form = scroll;
    _bodyColumn->addWidget(scroll);

    // Each box keeps at most 2000 characters; every change updates the send button.
    const auto follow = [this](QPlainTextEdit *box, QString IntakeScreenState::*field, QLabel *count) {
        // The handler copies the pointers and the member pointer, so it stays valid after this
        // function returns.
        connect(box, &QPlainTextEdit::textChanged, this, [this, box, field, count] {
            QString text = box->toPlainText();
            // Pasting 2005 characters leaves the first 2000: the text is cut and written back to
            // the box.
            if (text.size() > intake::kMaxText) {
                text.truncate(intake::kMaxText);
                // Without the blocker, setPlainText() would emit textChanged and run this handler
                // again from within itself.
                const QSignalBlocker quiet(box);
                box->setPlainText(text);
                // setPlainText() puts the cursor at the start, so it is moved back to the end,
                // where typing can go on.
                box->moveCursor(QTextCursor::End);
            }
            (*_state).*field = text;
            count->setText(counterText(text));
            // Text affects only the send button, so the cards and chips need no refresh.
            _buildBottom();
        });
    };
    follow(_wantBox, &IntakeScreenState::want, _wantCount);
    follow(_worthBox, &IntakeScreenState::worth, _worthCount);
}

void IntakeScreen::_buildThanks()
{
    // refresh() may run again after the final outcome; the panel is built once.
    if (_thanks)
        return;
    if (_form)
        _form->hide();
    _thanks = new QWidget(this);
    _thanks->setObjectName(u"intake-thanks"_s);
    auto *column = new QVBoxLayout(_thanks);
    column->setContentsMargins(32, 32, 32, 32);
    column->addStretch(1);
    QLabel *icon = intakeText(u"favorite"_s, kit::icons(44), kit::kAccent);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    QLabel *message = intakeText(
        intake::outcomeMessage(*_state->finalOutcome), kit::headline(), kit::kInk, u"intake-thanks-message"_s);
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(message);
    auto *done = new TdButton(
        u"Done"_s, [this] { close(); }, TdButtonKind::primary, 44);
    done->setObjectName(u"intake-done"_s);
    column->addWidget(done, 0, Qt::AlignCenter);
    column->addStretch(1);
    _bodyColumn->addWidget(_thanks);
}

void IntakeScreen::_buildBottom()
{
    // A widget holds one layout at a time, so the old one must go before the new row is installed.
    // Deleting a layout leaves its buttons alive, hence the loop below.
    delete _bottom->layout();
    for (QWidget *child : _bottom->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Not deleted at once: a click on send calls changed() before its first wait, which leads
        // here while that very button is still handling the click. Hiding takes it off the page
        // meanwhile.
        child->deleteLater();
    }
    // The thanks panel has its own "Done" button, so the bar disappears altogether.
    if (_state->finalOutcome) {
        _bottom->hide();
        return;
    }
    auto *row = new QHBoxLayout(_bottom);
    row->setContentsMargins(24, 10, 24, 14);
    row->addStretch(1);
    auto *later = new TdButton(
        u"Not now"_s, [this] { close(); }, TdButtonKind::ghost, 44, std::nullopt, {}, _bottom);
    later->setObjectName(u"intake-not-now"_s);
    row->addWidget(later);
    // Stays empty while the form cannot be sent; the button is disabled as well.
    std::function<void()> send;
    if (_state->primaryEnabled()) {
        // The callbacks run after a wait of unknown length, so they check a guarded pointer
        // instead of trusting this.
        const QPointer<IntakeScreen> self(this);
        send = [self] {
            if (!self)
                return;
            QCoro::connect(self->_state->send(
                               [self] {
                                   if (self)
                                       self->refresh();
                               },
                               [self](const QString &text) {
                                   if (self)
                                       theme::tdToastOver(self, text);
                               }),
                self.data(), [] {});
        };
    }
    auto *primary = new TdButton(_state->primaryLabel(), send, TdButtonKind::primary, 44, std::nullopt, {}, _bottom);
    primary->setObjectName(u"intake-send"_s);
    primary->setEnabled(_state->primaryEnabled());
    row->addWidget(primary);
}

// Copies the state to the widgets and is meant to run after each change of it; calling it again
// without a change does no harm.
void IntakeScreen::refresh()
{
    const auto &segments = intake::segmentChoices();
    for (int i = 0; i < _segmentCards.size(); ++i)
        static_cast<ChoiceButton *>(_segmentCards[i])
            ->setChosen(_state->segments.contains(segments[std::size_t(i)].key));
    const auto &volumes = intake::volumeChoices();
    // An unset volume equals no key, so before the first pick every chip is drawn as not chosen.
    for (int i = 0; i < _volumeChips.size(); ++i)
        static_cast<ChoiceButton *>(_volumeChips[i])->setChosen(_state->volume == volumes[std::size_t(i)].key);
    if (_state->finalOutcome)
        _buildThanks();
    _buildBottom();
}

}  // namespace tandrel
