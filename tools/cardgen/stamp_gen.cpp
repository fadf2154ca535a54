// Synthetic stamp marks and the template file cut from them.
#include "tools/cardgen/stamp_gen.h"

#include "tools/cardgen/cardgen.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace tandrel::cardgen {

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace {

// The pixel grid that the mark rectangles and the "ref" entry of the template file are given in. A
// change here means placing the marks in stampMarkRect anew.
constexpr int kRefWidth = 672;
constexpr int kRefHeight = 936;

// One fixed card with a fixed seed, so the templates and both pictures start from the same face.
CardSpec stampCard()
{
    CardSpec s;
    s.id = u"stamp_card"_s;
    s.game = u"mtg"_s;
    s.name = u"Lightning Bolt"_s;
    s.code = u"0146 C M10 • EN"_s;
    s.artist = u"Christopher Moeller"_s;
    s.width = kRefWidth;
    s.seed = 21;
    return s;
}

// The strokes are fixed pixel offsets meant for the 42 x 28 rectangle of the list mark and do not
// scale with r. The ring's outer edge is 8.5 from its centre (radius 6.5 plus half the pen of 4),
// so it reaches x 40.5 and just clears the chevron's corner at (24, 18), 8.9 away.
void drawList(QPainter &p, const QRect &r)
{
    // A dark plate with a light chevron and a ring: coarse strokes that survive a camera.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 30, 36));
    p.drawRect(r);
    p.setBrush(QColor(236, 232, 220));
    const QPointF o = r.topLeft();
    p.drawPolygon(QPolygonF({o + QPointF(4, 4), o + QPointF(14, 4), o + QPointF(14, 18), o + QPointF(24, 18),
        o + QPointF(24, 24), o + QPointF(4, 24)}));
    p.setPen(QPen(QColor(236, 232, 220), 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(o.x() + 32, o.y() + 14), 6.5, 6.5);
}

void drawPromo(QPainter &p, const QRect &r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 245, 240));
    p.drawEllipse(r);
    QPolygonF star;
    // Taken through QRectF because QRect::center() works in whole pixels and rounds down: for the
    // 28-pixel mark at 316 it gives 329, not the true 330.
    const QPointF c = QRectF(r).center();
    for (int i = 0; i < 10; ++i) {
        // Ten corners 36 degrees apart, starting at the top, as y grows downwards. Even ones are
        // the tips and odd ones the notches: radius 12.88 and 5.6 for a width of 28.
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double radius = i % 2 == 0 ? r.width() * 0.46 : r.width() * 0.2;
        star << c + QPointF(radius * std::cos(a), radius * std::sin(a));
    }
    p.setBrush(QColor(20, 20, 24));
    p.drawPolygon(star);
}

void drawPrerelease(QPainter &p, const QRect &r)
{
    // A gold plate with dark date bars.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(212, 175, 55));
    p.drawRect(r);
    p.setBrush(QColor(40, 30, 12));
    const int widths[] = {3, 6, 3, 3, 8, 3, 5};
    int x = r.left() + 3;
    for (int i = 0; i < 7; ++i) {
        // Odd bars start 2 pixels lower and are 2 shorter, so all of them end on one line. On the
        // 60 x 18 plate that line is 15 below the top, and the last bar ends 52 from the left.
        p.drawRect(QRect(x, r.top() + 3 + (i % 2) * 2, widths[i], r.height() - 6 - (i % 2) * 2));
        x += widths[i] + 3;
    }
}

// Value channel (the largest of red, green and blue) of the rectangle.
std::string valueBase64(const QImage &face, const QRect &r)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(r.width()) * r.height());
    // QRect's bottom() and right() are the last pixels inside, hence the <=. The bytes run row by
    // row without padding, so the 42 x 28 mark gives 1176 of them.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = face.pixel(x, y);
            bytes.append(char(std::max({qRed(c), qGreen(c), qBlue(c)})));
        }
    }
    return bytes.toBase64().toStdString();
}

// Only these three values differ between the kinds; the others are the same for each.
ordered_json bars(double yes, double no, double margin)
{
    return {{"yes", yes}, {"no", no}, {"margin", margin}, {"glare_max", 0.3}, {"need_yes", 2}, {"need_no", 2}};
}

}  // namespace

// Drawing and cutting both take their rectangle from here, so a template lines up with its mark.
// The three do not overlap, which lets one face carry them all. An unknown kind gives a null
// rectangle.
QRect stampMarkRect(const QString &kind)
{
    if (kind == u"list"_s)
        return QRect(24, 838, 42, 28);
    if (kind == u"promo"_s)
        return QRect(316, 560, 28, 28);
    if (kind == u"prerelease"_s)
        return QRect(470, 520, 60, 18);
    return QRect();
}

// Names it does not know are ignored, and neither order nor repeats change the picture. An empty
// list gives the plain face.
QImage stampedFace(const QStringList &marks)
{
    // The aspect ratio is ignored so that the face is exactly the reference size whatever height
    // the render has. The marks are painted after the scaling, which keeps their pixels where
    // stampMarkRect puts them.
    QImage face = renderFace(stampCard())
                      .scaled(kRefWidth, kRefHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB32);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    if (marks.contains(u"list"_s))
        drawList(p, stampMarkRect(u"list"_s));
    if (marks.contains(u"promo"_s))
        drawPromo(p, stampMarkRect(u"promo"_s));
    if (marks.contains(u"prerelease"_s))
        drawPrerelease(p, stampMarkRect(u"prerelease"_s));
    return face;
}

ordered_json stampTemplatesJson()
{
    const QImage face = stampedFace({u"list"_s, u"promo"_s, u"prerelease"_s});
    // In these braces a list becomes a JSON object only if each element is a pair starting with a
    // string; {kRefWidth, kRefHeight} therefore becomes an array. The ordered type keeps the keys
    // as written here.
    ordered_json file = {{"schema", 1}, {"version", 1}, {"ref", {kRefWidth, kRefHeight}}, {"channel", "value"},
        {"kinds",
            {{"list", {{"method", "zncc"}, {"narrows", true}, {"bars", bars(0.7, 0.5, 0.15)}}},
                {"promo", {{"method", "zncc"}, {"narrows", false}, {"bars", bars(0.7, 0.5, 0.0)}}},
                {"prerelease", {{"method", "zncc"}, {"narrows", true}, {"bars", bars(0.75, 0.45, 0.0)}}}}},
        {"templates", ordered_json::array()}};
    struct Entry {
        const char *id;
        const char *kind;
        const char *family;
        const char *look;
        const char *set;
    };
    // Each kind must be one that stampMarkRect knows, or the template would have no pixels, and it
    // should match a key under "kinds" above.
    const Entry entries[] = {
        {"list-2015-mb", "list", "2015", "mb", nullptr},
        {"promo-star", "promo", "-", "star", nullptr},
        {"prerelease-m10", "prerelease", "-", "date", "m10"},
    };
    for (const Entry &e : entries) {
        const QRect r = stampMarkRect(QString::fromLatin1(e.kind));
        ordered_json window = {{"home", {r.left(), r.top()}}, {"search", {8, 8}}};
        // Only an entry with a set writes the key; for the others it is absent, not null.
        if (e.set)
            window["set"] = e.set;
        file["templates"].push_back({{"id", e.id}, {"kind", e.kind}, {"family", e.family}, {"look", e.look},
            {"w", r.width()}, {"h", r.height()}, {"pixels", valueBase64(face, r)}, {"window", window},
            // Placeholder provenance: the picture is a cardgen render with an invented mark.
            {"provenance",
                {{"source", "Scryfall image; owner rule 2026-11-08"},
                    {"picture", "placeholder: tools/cardgen --stamps render, tests only"},
                    {"scryfall_id", "placeholder"}, {"scryfall_image", "placeholder"},
                    {"card", "Lightning Bolt (synthetic render)"},
                    {"cut", {r.left(), r.top(), r.width(), r.height()}}}}});
    }
    return file;
}

// The templates come first, then the pictures. The first failure ends the run and leaves the
// earlier files in place.
bool writeStampFixtures(const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = u"cannot make "_s + folder;
        return false;
    }
    QFile f(folder + u"/stamp_templates.json"_s);
    const std::string text = stampTemplatesJson().dump(1) + "\n";
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) < 0) {
        *error = u"cannot write "_s + f.fileName();
        return false;
    }
    f.close();
    const std::pair<const char *, QStringList> pictures[] = {
        {"plain.jpg", {}},
        {"stamped.jpg", {u"list"_s, u"promo"_s, u"prerelease"_s}},
    };
    for (const auto &[name, marks] : pictures) {
        const QString path = folder + u'/' + QString::fromLatin1(name);
        // JPEG is lossy, so the marks read back from stamped.jpg are only close to the template
        // pixels, which are cut from the face in memory.
        if (!stampedFace(marks).save(path, "JPEG", 90)) {
            *error = u"cannot write "_s + path;
            return false;
        }
    }
    return true;
}

}  // namespace tandrel::cardgen
