// The kit's first-use work paid ahead, a slice a turn after the window's first frame.
#include "app/shell/kit/kit_warm.h"

#include "app/shell/kit/kit_colors.h"
#include "app/shell/parts/sprite_loop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::kit_warm {

namespace {

// What the screens write: every printable ASCII character and the marks their texts use, so that the
// glyphs and the fallback face of the marks the kit's face lacks are at hand.
const QString &sampleText()
{
    static const QString text = [] {
        QString out;
        for (char16_t c = 0x20; c < 0x7f; ++c)
            out += QChar(c);
        return out + u" — · × ★ → ← ≈ … ✓ “ ” ‘ ’ € £ ¥ ½ é ü"_s;
    }();
    return text;
}

// The icons most screens show, by their ligature names.
const QString &iconSample()
{
    static const QString text
        = u"close search arrow_back arrow_forward check add remove more_vert more_horiz expand_more "
          u"expand_less chevron_right chevron_left delete edit sort tune star share settings"_s;
    return text;
}

// The size and weight pairs the screens draw in (sizes in logical pixels).
struct Face {
    double px;
    int weight;
};
constexpr Face kFaces[] = {{8, 600}, {9, 400}, {9, 600}, {9, 700}, {9.5, 400}, {10, 400}, {10, 500}, {10, 600},
    {10, 700}, {10.5, 400}, {10.5, 500}, {10.5, 600}, {11, 400}, {11, 500}, {11, 600}, {11, 700}, {11.5, 400},
    {12, 400}, {12, 500}, {12, 600}, {12, 700}, {12.5, 400}, {12.5, 600}, {13, 400}, {13, 500}, {13, 600}, {13, 800},
    {13.5, 500}, {13.5, 600}, {14, 400}, {14, 500}, {14, 600}, {14, 700}, {14.5, 400}, {14.5, 500}, {14.5, 600},
    {15, 500}, {15, 600}, {16, 600}, {17, 500}, {17, 600}, {18, 600}, {19.5, 500}, {20, 600}, {22, 500}, {22, 600},
    {26, 600}, {32, 400}, {32, 500}, {32, 600}};
constexpr double kIconSizes[] = {12, 14, 16, 18, 19, 20, 22, 24};

// Draws `text` once in `font` where nobody sees it: the engine, its shaping tables and its glyph cache
// stay in the process's font cache for the screens' own painting.
void drawOnce(const QFont &font, const QString &text)
{
    QImage canvas(1024, 64, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(kit::kInk);
    painter.drawText(QRectF(canvas.rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.end();
    // Labels measure before they paint; the metrics keep their own per-font caches.
    (void)QFontMetricsF(font).horizontalAdvance(text);
}

// Polishes and paints a widget that is never shown.
void renderOnce(QWidget &widget, QSize size)
{
    widget.resize(size);
    widget.ensurePolished();
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    widget.render(&canvas);
}

// The first style sheet of the process: the style-sheet style and its parser come with it.
void warmStyleSheet()
{
    QWidget box;
    box.setStyleSheet(u"QWidget { background: transparent; color: #E9E9ED; }"_s);
    renderOnce(box, {40, 20});
}

// The kit's line edit with a style sheet of its own: a search field's look.
void warmLineEdit()
{
    QLineEdit edit;
    edit.setFont(kit::font(13));
    edit.setStyleSheet(u"QLineEdit { background: transparent; color: #E9E9ED; }"_s);
    edit.setPlaceholderText(u"Search sets"_s);
    edit.setText(u"commander"_s);
    renderOnce(edit, {320, 36});
}

// A styled scrolled area with its scroll bar and a wrapped label, as the pages lay out their columns.
void warmScrollArea()
{
    QScrollArea area;
    area.setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    for (int i = 0; i < 6; ++i)
        layout->addWidget(kit::textLabel(sampleText(), kit::body(), kit::kInk55));
    area.setWidget(column);
    area.setWidgetResizable(true);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    renderOnce(area, {360, 120});
}

struct Warmer final : QObject {
    std::vector<Step> steps;
    size_t next = 0;
    std::chrono::milliseconds slice {};
    std::function<void()> finished;
    QTimer timer;

    void turn()
    {
        QElapsedTimer clock;
        clock.start();
        // A step started late in the slice may run past it: the next one waits for a turn of its own
        // once half the slice is gone.
        do {
            steps[next++]();
        } while (next < steps.size() && clock.elapsed() * 2 < slice.count());
        if (next < steps.size()) {
            timer.start(0);
            return;
        }
        if (finished)
            finished();
        deleteLater();
    }
};

bool &doneFlag()
{
    static bool flag = false;
    return flag;
}

}  // namespace

QList<QFont> fonts()
{
    QList<QFont> out {kit::headline(), kit::screenTitle(), kit::rowTitle(), kit::button(), kit::body(), kit::caption(),
        kit::kicker(), kit::tag(), kit::toolLabel(), kit::mono(11), kit::mono(12)};
    for (const Face &face : kFaces)
        out << kit::font(face.px, face.weight);
    for (const double px : kIconSizes)
        out << kit::icons(px);
    return out;
}

std::vector<Step> steps()
{
    std::vector<Step> out;
    const QString iconFamily = QString::fromUtf16(kit::kIconFamily);
    for (const QFont &font : fonts()) {
        const bool icon = font.family() == iconFamily;
        out.push_back([font, icon] { drawOnce(font, icon ? iconSample() : sampleText()); });
    }
    out.push_back(warmStyleSheet);
    out.push_back(warmLineEdit);
    out.push_back(warmScrollArea);
    return out;
}

void runInSlices(
    QObject *owner, std::vector<Step> steps, std::chrono::milliseconds slice, std::function<void()> finished)
{
    if (!owner)
        throw std::invalid_argument("kit_warm::runInSlices: no owner");
    if (steps.empty()) {
        if (finished)
            finished();
        return;
    }
    auto *warmer = new Warmer;
    warmer->setParent(owner);
    warmer->steps = std::move(steps);
    warmer->slice = slice;
    warmer->finished = std::move(finished);
    warmer->timer.setObjectName(u"kit-warm"_s);
    warmer->timer.setSingleShot(true);
    QObject::connect(&warmer->timer, &QTimer::timeout, warmer, [warmer] { warmer->turn(); });
    warmer->timer.start(0);
}

void startOnce()
{
    static bool started = false;
    if (started)
        return;
    auto *app = QCoreApplication::instance();
    if (!app)
        throw std::logic_error("kit_warm::startOnce: no application object");
    started = true;
    // The desktop's motion setting is read by a child process: off the UI thread, before the first hold
    // ripple or sliding panel asks for it.
    sprite_loop::readAhead();
    runInSlices(app, steps(), std::chrono::milliseconds(4), [] { doneFlag() = true; });
}

bool done()
{
    return doneFlag();
}

}  // namespace tandrel::kit_warm
