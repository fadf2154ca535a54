// The misread preview dialog and its reason chips.
#include "app/scan_screen/flags/flag_preview.h"

#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the modal that shows what a misread report contains and waits for the user's answer.
// FlagPreviewState turns the input into thumbnails, text and button wording, and showFlagPreview
// lays these out in a KitModal and suspends on its result. Chip toggles go through FlagReasonChips
// into a shared string, which is returned only after a yes; the other endings give nullopt. A
// queued scripted answer can press the same widgets once the modal is shown.
constexpr int kThumbHeight = 110;
const QString kDot = u"·  "_s;

// One reason: an outlined pill, filled while selected.
class ReasonChip final : public QAbstractButton {
public:
    ReasonChip(const QString &text, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setFont(kit::caption());
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text);
    }
    // The extra 28 px leaves 14 on each side of the centred text. At the 32 px height,
    // paintEvent's inset leaves 31, so the ends get a radius of 15.5.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(text()) + 28, 32};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side centres the 1 px pen on whole pixels; without it the
        // outline would blur and be clipped at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(isChecked() ? kit::kAccent : kit::kHairline, 1));
        p.setBrush(isChecked() ? kit::kTagFill : Qt::transparent);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(isChecked() ? kit::kTagInk : kit::kInk);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Holds the dialog's content and asks for the height its wrapped lines need at its width, which
// the plain size hint of wrapping labels underestimates.
class FitBox final : public QWidget {
public:
    explicit FitBox(QWidget *parent)
        : QWidget(parent)
    {
    }
    // Takes the parent's width less 48, so a 560 px panel gives 512. With no parent, or one of 48
    // px or less, it falls back to 512. The 48 has to match the margin subtracted for the inner
    // width in showFlagPreview.
    QSize sizeHint() const override
    {
        const int w = parentWidget() && parentWidget()->width() > 48 ? parentWidget()->width() - 48 : 512;
        return {w, layout() ? layout()->totalHeightForWidth(w) : 0};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Wrapped height depends on the width alone, so a height-only resize, such as one that
        // follows from this request, doesn't ask for another layout pass.
        if (event->oldSize().width() != width())
            updateGeometry();
    }
};

QWidget *thumbWidget(const FlagPreviewState::Thumb &thumb, QSize fit, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *picture = new QLabel(box);
    picture->setObjectName(u"flag-thumb"_s);
    QPixmap pixmap;
    pixmap.loadFromData(thumb.jpeg);
    // Bytes that don't decode leave the pixmap null and unscaled. The label still gets its fixed
    // size below, so the row keeps its shape around an empty picture.
    if (!pixmap.isNull())
        pixmap = pixmap.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture->setPixmap(pixmap);
    // The label takes the size of the box, not of the scaled picture: a 4:3 image in a 164 by 110
    // box becomes about 146 by 110 and is centred.
    picture->setFixedSize(fit);
    picture->setAlignment(Qt::AlignCenter);
    column->addWidget(picture);
    auto *caption = new QLabel(thumb.caption, box);
    caption->setObjectName(u"flag-thumb-caption"_s);
    caption->setFont(kit::caption());
    caption->setStyleSheet(u"color: %1"_s.arg(kit::kInk55.name(QColor::HexArgb)));
    caption->setAlignment(Qt::AlignHCenter);
    column->addWidget(caption);
    return box;
}

}  // namespace

FlagPreviewState::FlagPreviewState(FlagPreviewInput input)
    : _input(std::move(input))
{
}

// Skips absent images, so there are zero to three entries. Their order here is also their
// left-to-right order in the dialog.
std::vector<FlagPreviewState::Thumb> FlagPreviewState::thumbs() const
{
    std::vector<Thumb> out;
    if (_input.images.full)
        out.push_back({*_input.images.full, u"camera frame"_s});
    if (_input.images.crop)
        out.push_back({*_input.images.crop, u"what it read"_s});
    if (_input.images.read)
        out.push_back({*_input.images.read, u"read frame"_s});
    return out;
}

QString FlagPreviewState::ocrText() const
{
    return ocrEmpty() ? u"The last frame read nothing."_s : _input.ocrText;
}

// Gives four bullets: sendingOff picks the wording of the first and mirrorOn that of the third.
// The user decides on the strength of these sentences, so a change to what is sent, or to where
// the trace is kept, needs a matching change here.
QStringList FlagPreviewState::bullets() const
{
    QStringList out;
    if (_input.sendingOff) {
        out << kDot + u"Misread sending is off. Approving below turns it on and sends this report to the developer."_s;
    } else {
        out << kDot
                + u"Sends these images, the scan text, the scan-accuracy counts, a diagnostic trace and the reason you tap below as \""_s
                + _input.uploadsAs + u"\"."_s;
    }
    out << kDot
            + u"The camera frame as it was on screen when you tapped, in colour and uncropped — whatever was in front of the camera, table and hands included. No photo metadata or location."_s;
    if (_input.mirrorOn) {
        out << kDot
                + u"The trace is the last few minutes of the app's own log — which steps ran and what they read. On this PC it is also kept in a log file that stays on this PC (tandrel.log), and it can include text from the last few cards you scanned."_s;
    } else {
        out << kDot
                + u"The trace is the last few minutes of the app's own log — which steps ran and what they read. It is held in memory only and never written to your PC, and it can include text from the last few cards you scanned."_s;
    }
    out << kDot + u"Used only to make scanning better, then deleted."_s;
    return out;
}

QString FlagPreviewState::yesLabel() const
{
    return _input.sendingOff ? u"Enable & send"_s : u"Send it"_s;
}

void FlagPreviewState::toggle(const QString &reason)
{
    // A reason outside reasonOrder() is ignored and leaves the selection as it was.
    if (!flag_flow::reasonOrder().contains(reason))
        return;
    // removeOne returns false when the reason wasn't selected, and only then is it added. The list
    // therefore holds no duplicates and stays in tap order.
    if (!_selected.removeOne(reason))
        _selected << reason;
}

QString FlagPreviewState::reasons() const
{
    return flag_flow::joinFlagReasons(_selected).value_or(QString());
}

// Breaks the text into lines itself and returns at most maxLines of them, marking the last with an
// ellipsis if text is left over. With maxLines 3, "a\nb\nc\nd" fills up at c, finds a further
// paragraph and gives "a\nb\nc…".
QString elideLines(const QString &text, const QFont &font, int width, int maxLines)
{
    const QFontMetrics fm(font);
    QStringList out;
    const QStringList paragraphs = text.split(u'\n');
    bool more = false;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Setting the width is what breaks the line, so it must come before textStart and
            // textLength are read.
            line.setLineWidth(width);
            // A further valid line when the limit is already reached proves that text is left
            // over; the line itself is dropped.
            if (int(out.size()) == maxLines) {
                more = true;
                break;
            }
            out << paragraphs[p].mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (more)
            break;
        // Covers a paragraph that ends exactly on the last allowed line, where the inner loop sees
        // no surplus and only a following paragraph shows that there is more.
        if (int(out.size()) == maxLines && p + 1 < paragraphs.size()) {
            more = true;
            break;
        }
    }
    // With maxLines 0 nothing is stored although text is left over, and out.last() would then have
    // no element to refer to.
    if (more && !out.isEmpty()) {
        const QString last = out.last() + u"…"_s;
        // A full last line may have no room for the added ellipsis; elidedText then cuts from the
        // right until its own fits the width.
        out.last() = fm.horizontalAdvance(last) <= width ? last : fm.elidedText(last + u"…"_s, Qt::ElideRight, width);
    }
    return out.join(u'\n');
}

FlagReasonChips::FlagReasonChips(std::function<void(const QString &joined)> onChanged, QWidget *parent)
    : QWidget(parent)
    , _onChanged(std::move(onChanged))
{
    auto *layout = new FlowLayout(8, 8, this);
    const QStringList &order = flag_flow::reasonOrder();
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString reason = order[i];
        auto *chip = new ReasonChip(reason, this);
        chip->setObjectName(u"flag-reason-%1"_s.arg(i));
        // Removing before adding keeps each reason at most once and puts a reselected one at the
        // end. The callback gets the whole joined selection after each toggle, or an empty string
        // when joinFlagReasons returns nothing.
        QObject::connect(chip, &QAbstractButton::toggled, this, [this, reason](bool on) {
            _selected.removeAll(reason);
            if (on)
                _selected << reason;
            if (_onChanged)
                _onChanged(flag_flow::joinFlagReasons(_selected).value_or(QString()));
        });
        layout->addWidget(chip);
        _chips.push_back(chip);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Chips that wrap onto more rows need more height, so the height is declared to depend on the
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The constructor adds chips in reasonOrder() order, so a position there is also the index into
// _chips. That order must not change while the widget lives. An unknown reason gives null.
QAbstractButton *FlagReasonChips::chip(const QString &reason) const
{
    const qsizetype i = flag_flow::reasonOrder().indexOf(reason);
    return i < 0 ? nullptr : _chips[size_t(i)];
}

namespace flag_preview {

// One queue serves the whole process and is returned by reference, so callers can fill it. A
// preview that gets as far as being shown takes one answer from the front.
std::deque<ScriptedAnswer> &scriptedAnswers()
{
    static std::deque<ScriptedAnswer> answers;
    return answers;
}

// The parameters are taken by value so that the coroutine's frame owns them across the wait. A
// page already destroyed reads as null through its QPointer and ends the call with nullopt.
QCoro::Task<std::optional<QString>> showFlagPreview(QPointer<QWidget> page, FlagPreviewInput input)
{
    if (!page || !page->window())
        co_return std::nullopt;
    const FlagPreviewState state(std::move(input));
    auto *modal = new KitModal(page->window(), {.maxWidth = 560, .sideMargin = 24, .topMargin = 24});
    modal->setObjectName(u"flag-preview"_s);
    // The button and timer callbacks can run after the modal is gone; the QPointer then reads as
    // null and they do nothing.
    QPointer<KitModal> guard(modal);
    auto *content = new FitBox(modal->panel());
    modal->body()->addWidget(content);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    // The panel's inner width: the kit's dialog width less its side margins.
    const int inner = std::min(560, page->window()->width() - 48) - 48;

    auto *title = kit::textLabel(FlagPreviewState::title(), kit::headline(), kit::kInk);
    title->setObjectName(u"flag-preview-title"_s);
    body->addWidget(title);

    const auto thumbs = state.thumbs();
    if (!thumbs.empty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        const int n = int(thumbs.size());
        // Shares the inner width after the 10 px gaps: three thumbs in 512 get (512 - 20) / 3 =
        // 164 each, and a single one gets all 512. The floor of 40 keeps the width usable in a
        // very narrow window.
        const QSize box(std::max(40, (inner - 10 * (n - 1)) / n), kThumbHeight);
        for (const auto &thumb : thumbs)
            row->addWidget(thumbWidget(thumb, box, content));
        row->addStretch(1);
        body->addLayout(row);
    }

    auto *ocr = new QLabel(content);
    ocr->setObjectName(u"flag-preview-ocr"_s);
    // The font has to be set before the text, because elideLines measures with ocr->font().
    ocr->setFont(state.ocrEmpty() ? kit::body() : kit::mono(13));
    ocr->setStyleSheet(u"color: %1"_s.arg((state.ocrEmpty() ? kit::kInk55 : kit::kInk).name(QColor::HexArgb)));
    ocr->setText(state.ocrEmpty() ? state.ocrText() : elideLines(state.ocrText(), ocr->font(), inner, 3));
    body->addWidget(ocr);

    const QStringList bullets = state.bullets();
    for (qsizetype i = 0; i < bullets.size(); ++i) {
        auto *line = kit::textLabel(bullets[i], kit::body(), kit::kInk55);
        line->setObjectName(u"flag-preview-bullet-%1"_s.arg(i));
        body->addWidget(line);
    }

    auto *prompt = kit::textLabel(FlagPreviewState::reasonsPrompt(), kit::body(), kit::kInk);
    prompt->setObjectName(u"flag-preview-prompt"_s);
    body->addWidget(prompt);
    // Shared between the chip callback and this coroutine, so it can still be read whatever has
    // become of the widgets. It starts empty, so a yes without a chip returns an empty string,
    // which is distinct from nullopt.
    auto reasons = std::make_shared<QString>();
    auto *chips = new FlagReasonChips([reasons](const QString &joined) { *reasons = joined; }, content);
    chips->setObjectName(u"flag-preview-chips"_s);
    body->addWidget(chips);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *no = new TdButton(
        FlagPreviewState::noLabel(),
        [guard] {
            if (guard)
                guard->finish(QVariant(false));
        },
        TdButtonKind::ghost);
    no->setObjectName(u"flag-preview-no"_s);
    buttons->addWidget(no);
    auto *yes = new TdButton(state.yesLabel(), [guard] {
        if (guard)
            guard->finish(QVariant(true));
    });
    yes->setObjectName(u"flag-preview-yes"_s);
    buttons->addWidget(yes);
    body->addLayout(buttons);
    modal->show();

    auto &script = scriptedAnswers();
    if (!script.empty()) {
        const ScriptedAnswer answer = script.front();
        script.pop_front();
        // The zero timer runs the script from the event loop, after this coroutine has gone on to
        // wait for the result. With the modal as context, the timer is dropped if the modal is
        // destroyed first.
        QTimer::singleShot(0, modal, [guard, chips, no, yes, answer] {
            if (!guard)
                return;
            for (const QString &reason : answer.taps) {
                // Reasons without a chip are skipped. click() emits toggled as a real tap does, so
                // the shared string is filled the same way, and listing a reason twice clears it
                // again.
                if (QAbstractButton *chip = chips->chip(reason))
                    chip->click();
            }
            switch (answer.button) {
            case ScriptedAnswer::Button::send:
                yes->click();
                break;
            case ScriptedAnswer::Button::notNow:
                no->click();
                break;
            case ScriptedAnswer::Button::dismiss:
                // Ends the modal without a value, as opposed to the false that the no button
                // passes.
                guard->finish(std::nullopt);
                break;
            }
        });
    }

    const std::optional<QVariant> answer = co_await modal->result();
    // Dismissal (no value) and the no button (false) both become nullopt, so the caller can't tell
    // them apart.
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    co_return QString(*reasons);
}

}  // namespace flag_preview
}  // namespace tandrel
