// The price panel's lines: the listing spread and the PriceCharting price with its sold listings, and
// the line of runs shrunk to fit that they draw with.
#include "app/card_detail/prices/price_proto_card.h"

#include "app/card_detail/copies/copy_kind_parts.h"
#include "app/card_detail/copies/copy_kind_picker.h"
#include "app/card_detail/prices/buy_it_plate.h"
#include "app/card_detail/prices/price_panel_parts.h"
#include "app/diag/diag.h"
#include "app/market/sale/buy_link.h"
#include "app/market/sale/marketplace_pref.h"
#include "app/market/sale/tabular_text.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

using copy_kind_parts::FitText;
using namespace price_panel_parts;

namespace price_proto_card {

// Draws the price panel's TCGplayer and PriceCharting lines as small widgets that shrink their
// text when space runs short. The spread line turns its computed parts into styled runs for
// FitRuns, or falls back to one line of faint words when there are no parts. FitRuns measures its
// runs at full size, derives one scale from the widget's width and paints them all with it on a
// shared baseline. The PriceCharting line adds an info button whose click runs a coroutine: it
// opens the page through the shared link opener and shows a toast if that fails.
TextStyle _faint(double px)
{
    return {kit::font(px), kit::kInk42};
}

// Returns a reference to one writable function-local object, so assigning through it changes how
// later calls open links. The default is built on the first call.
LinkOpener &protoOpenLink()
{
    static LinkOpener opener = [](QString address) { return buy_link::openTcgplayerProduct(std::move(address)); };
    return opener;
}

QString browserFailedText(const QString &address)
{
    return u"Couldn't open a browser. The address is "_s + address;
}

}  // namespace price_proto_card

// --- FitRuns ---

FitRuns::FitRuns(QList<Run> runs, Qt::Alignment align, QWidget *parent)
    : QWidget(parent)
    , _runs(std::move(runs))
    , _align(align)
{
    // The widget paints its text itself and holds no label, so the joined runs are set as the name
    // that assistive tools read.
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Clicks and hover pass through to the widget underneath, so the text doesn't block a parent
    // that reacts to the mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString FitRuns::text() const
{
    QString out;
    for (const Run &run : _runs)
        out += run.text;
    return out;
}

// Width of all runs at full size. Tabular runs are measured with tabular_text and the others with
// plain font metrics, the same split paintEvent draws with; if the two differed, right and centre
// alignment would drift.
double FitRuns::_naturalWidth() const
{
    double w = 0;
    for (const Run &run : _runs)
        w += run.tabular ? tabular_text::width(run.text, run.font)
                         : QFontMetricsF(run.font).horizontalAdvance(run.text);
    return w;
}

// The factor applied to each font. Text 200 wide in a widget 150 wide gives 0.75. The floor is
// 0.3, so in a widget 40 wide the result is 0.3 rather than 0.2, and the line still overflows at
// 60. Text that fits, or an empty line, stays at 1.0 and is never enlarged.
double FitRuns::scale() const
{
    const double natural = _naturalWidth();
    return natural > width() && natural > 0 ? std::max(0.3, width() / natural) : 1.0;
}

QSize FitRuns::sizeHint() const
{
    double h = 0;
    for (const Run &run : _runs)
        h = std::max(h, QFontMetricsF(run.font).height());
    // Rounding up plus one spare pixel keeps a widget at its hinted width from shrinking its own
    // text: 57.2 becomes 59.
    return {int(std::ceil(_naturalWidth())) + 1, int(std::ceil(h))};
}

void FitRuns::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double s = scale();
    const double w = _naturalWidth() * s;
    double x = 0;
    if (_align & Qt::AlignRight)
        x = width() - w;
    else if (_align & Qt::AlignHCenter)
        x = (width() - w) / 2;
    // The first pass finds the tallest ascent and line height among the scaled fonts. Runs of
    // different sizes need one baseline, so it must be known before anything is drawn.
    double ascent = 0, lineH = 0;
    for (const Run &run : _runs) {
        QFont f = run.font;
        // pixelSize() is -1 for a font that was sized in points, in which case the point size is
        // scaled instead.
        kit::setLogicalPx(f, (f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF()) * s);
        ascent = std::max(ascent, QFontMetricsF(f).ascent());
        lineH = std::max(lineH, QFontMetricsF(f).height());
    }
    // Centres the tallest line in the widget. With a height of 20, a line of 16 and an ascent of
    // 12, the baseline is at 2 + 12 = 14.
    const double baseline = (height() - lineH) / 2 + ascent;
    for (const Run &run : _runs) {
        QFont f = run.font;
        kit::setLogicalPx(f, (f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF()) * s);
        p.setPen(run.colour);
        p.setFont(f);
        if (run.tabular) {
            tabular_text::draw(p, QPointF(x, baseline), run.text, f);
            // Advances by the width at the scaled font, measured the same way the run was drawn,
            // so the next run starts where this one ends.
            x += tabular_text::width(run.text, f);
        } else {
            p.drawText(QPointF(x, baseline), run.text);
            x += QFontMetricsF(f).horizontalAdvance(run.text);
        }
    }
}

// --- the lines ---

ProtoSpreadLine::ProtoSpreadLine(std::optional<SourceComps> comps, bool loading, QWidget *parent)
    : QWidget(parent)
    , _line(price_panel::spreadLine(comps, loading))
{
    setObjectName(u"proto-spread-line"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(panelLabel(u"TCGplayer"_s, kit::font(12.5), kit::kInk, u"proto-spread-word"_s, this));
    // Parts exist only when there is a spread to show. Otherwise the line's own words take the
    // same place, stretch and right alignment, so the row keeps its shape.
    if (!_line.parts.isEmpty()) {
        QList<FitRuns::Run> runs;
        for (const price_panel::SpreadPart &part : _line.parts) {
            using Kind = price_panel::SpreadPart::Kind;
            if (part.kind == Kind::word) {
                runs.append({part.text, kit::font(10.5), kit::kInk42});
                continue;
            }
            const QColor ink = part.kind == Kind::high ? kHighInk : part.kind == Kind::low ? kLowInk : kit::kInk;
            // Figures are larger and bolder than the joining words, coloured by whether they are
            // the high, the low or neither. The last value turns on tabular digits.
            runs.append({part.text, kit::font(13.5, 600), ink, true});
        }
        auto *values = new FitRuns(std::move(runs), Qt::AlignRight, this);
        values->setObjectName(u"proto-spread-values"_s);
        row->addWidget(values, 1);
    } else {
        const TextStyle faint = _faint(11.5);
        auto *words = new FitText(_line.words, faint.font, faint.colour, Qt::AlignRight, this);
        words->setObjectName(u"proto-spread-words"_s);
        words->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(words, 1);
    }
    // Built from the line's data and not from the child widgets, so it reads the same in both
    // branches.
    setAccessibleName(u"TCGplayer "_s + _line.text());
}

ProtoPcLine::ProtoPcLine(std::optional<qint64> cents, std::optional<QString> url, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"proto-pc-line"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(panelLabel(u"PriceCharting"_s, kit::font(12.5), kit::kInk, u"proto-pc-word"_s, this));
    // Only pages on the PriceCharting site are opened; any other link gets no button.
    if (url && price_proto::isPricechartingAddress(*url)) {
        // The click handler keeps a guarded pointer because opening is asynchronous and the line
        // may be destroyed before it ends. The address is copied for the same reason.
        QPointer<QWidget> self(this);
        auto *info = new ProtoInfoButton(
            [self, address = *url] { QCoro::connect(open(self, address), self.data(), [] {}); }, 13, false, this);
        info->setObjectName(u"proto-pc-info"_s);
        row->addWidget(info);
    } else {
        // Stands in for the missing button. The widths add up to 10 + 10 - 10 = 10, and the blank
        // is 25 high, matching the row's minimum height.
        row->addSpacing(10);
        auto *blank = new QWidget(this);
        blank->setObjectName(u"proto-pc-blank"_s);
        blank->setFixedSize(10, 25);
        row->addWidget(blank);
        row->addSpacing(-10);
    }
    if (cents) {
        auto *value = new FitText(
            price_proto::protoMoney(*cents), kit::font(13.5, 600), kit::kInk, Qt::AlignHCenter, this, true);
        value->setObjectName(u"proto-pc-value"_s);
        value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(value, 1);
    } else {
        // Without a price the text comes from pcLineValue in the faint style. Both branches use
        // the same object name, so a lookup finds the value either way.
        const TextStyle faint = _faint(11.5);
        auto *value = new FitText(price_panel::pcLineValue(cents), faint.font, faint.colour, Qt::AlignHCenter, this);
        value->setObjectName(u"proto-pc-value"_s);
        value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(value, 1);
    }
    setMinimumHeight(25);
}

QCoro::Task<void> ProtoPcLine::open(QPointer<QWidget> line, QString url)
{
    // Strict parsing rejects a malformed address. It then skips the opener and goes straight to
    // the failure toast.
    const QUrl link(url, QUrl::StrictMode);
    bool opened = false;
    if (link.isValid()) {
        auto opening = price_proto_card::protoOpenLink()(link.toString());
        opened = co_await std::move(opening);
    }
    // The line may have been deleted or hidden during the wait, so both are checked before a toast
    // is placed over it. The toast shows the address as it was passed in.
    if (!opened && line && line->isVisible())
        theme::tdToastOver(line, price_proto_card::browserFailedText(url));
}

}  // namespace tandrel
