// Test pictures for stamp matching: a reference card with drawn marks, its render into a luma frame,
// a template file around the marks, and a stamp source that cuts the frame as the engine would.
#pragma once

#include "app/readers/stamp/stamp_match.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel::stamp_fixture {

// A grey picture, row by row.
struct Grey {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> px;

    Grey() = default;
    Grey(int w, int h, uint8_t fill = 0)
        : width(w)
        , height(h)
        , px(size_t(w) * size_t(h), fill)
    {
    }
    uint8_t &at(int x, int y) { return px[size_t(y) * size_t(width) + size_t(x)]; }
    uint8_t at(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char *>(px.data()), qsizetype(px.size())); }
};

// A mid-grey card with a fine pseudo-random texture, so a mark is the only structure in its window.
inline Grey textureCard(uint32_t seed = 7)
{
    Grey card(kStampRefWidth, kStampRefHeight);
    uint32_t s = seed;
    for (auto &p : card.px) {
        s = s * 1664525u + 1013904223u;
        p = uint8_t(110 + int((s >> 24) % 40));
    }
    return card;
}

// A mark of its own shape per seed: rings and bars in dark ink on a light plate.
inline Grey drawMark(int w, int h, int seed)
{
    Grey mark(w, h, 220);
    const double cx = w / 2.0, cy = h / 2.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const bool ring = std::fmod(r + seed * 1.7, 6.0) < 2.5;
            const bool bar = ((x / (2 + seed % 3)) + (y / (3 + seed % 2))) % 3 == 0;
            if (ring != bar)
                mark.at(x, y) = uint8_t(30 + (seed * 13) % 40);
        }
    }
    return mark;
}

inline void paste(Grey &card, const Grey &mark, int x, int y)
{
    for (int j = 0; j < mark.height; ++j)
        for (int k = 0; k < mark.width; ++k)
            if (x + k >= 0 && x + k < card.width && y + j >= 0 && y + j < card.height)
                card.at(x + k, y + j) = mark.at(k, j);
}

// The card rendered into a W x H luma frame at the card rectangle (frame fractions), bilinear.
inline Grey renderFrame(const Grey &card, int W, int H, const FrameRect &rect, uint8_t background = 40)
{
    Grey frame(W, H, background);
    const double cw = rect.width * W, ch = rect.height * H;
    const double sx = card.width / cw, sy = card.height / ch;
    for (int Y = 0; Y < H; ++Y) {
        const double v = (Y + 0.5 - rect.top * H) * sy - 0.5;
        if (v < -0.5 || v > card.height - 0.5)
            continue;
        const double vy = std::clamp(v, 0.0, card.height - 1.0);
        const int y0 = int(vy), y1 = std::min(y0 + 1, card.height - 1);
        const double fy = vy - y0;
        for (int X = 0; X < W; ++X) {
            const double u = (X + 0.5 - rect.left * W) * sx - 0.5;
            if (u < -0.5 || u > card.width - 0.5)
                continue;
            const double ux = std::clamp(u, 0.0, card.width - 1.0);
            const int x0 = int(ux), x1 = std::min(x0 + 1, card.width - 1);
            const double fx = ux - x0;
            const double value = (card.at(x0, y0) * (1 - fx) + card.at(x1, y0) * fx) * (1 - fy)
                + (card.at(x0, y1) * (1 - fx) + card.at(x1, y1) * fx) * fy;
            frame.at(X, Y) = uint8_t(std::lround(value));
        }
    }
    return frame;
}

// One template of a test file.
struct MarkSpec {
    QString id;
    QString kind;
    QString family;
    QString look;
    Grey mark;
    int homeX = 0;
    int homeY = 0;
    int searchX = 6;
    int searchY = 6;
    std::optional<QString> set;
};

inline MarkSpec markSpec(const QString &id, const QString &kind, const QString &family, const QString &look, Grey mark,
    int homeX, int homeY, int searchX = 6, int searchY = 6, std::optional<QString> set = std::nullopt)
{
    MarkSpec m;
    m.id = id;
    m.kind = kind;
    m.family = family;
    m.look = look;
    m.mark = std::move(mark);
    m.homeX = homeX;
    m.homeY = homeY;
    m.searchX = searchX;
    m.searchY = searchY;
    m.set = std::move(set);
    return m;
}

inline nlohmann::ordered_json bars(double yes, double no, double margin, int needYes = 2, int needNo = 2)
{
    return {
        {"yes", yes}, {"no", no}, {"margin", margin}, {"glare_max", 0.3}, {"need_yes", needYes}, {"need_no", needNo}};
}

inline nlohmann::ordered_json templateJson(const MarkSpec &m)
{
    nlohmann::ordered_json window = {{"home", {m.homeX, m.homeY}}, {"search", {m.searchX, m.searchY}}};
    if (m.set)
        window["set"] = m.set->toStdString();
    return {{"id", m.id.toStdString()}, {"kind", m.kind.toStdString()}, {"family", m.family.toStdString()},
        {"look", m.look.toStdString()}, {"w", m.mark.width}, {"h", m.mark.height},
        {"pixels", m.mark.bytes().toBase64().toStdString()}, {"window", window},
        {"provenance",
            {{"source", "Scryfall image; owner rule 2026-11-08"}, {"picture", "synthetic"},
                {"scryfall_id", "00000000-0000-0000-0000-000000000000"}, {"scryfall_image", "none"},
                {"card", "drawn test mark"}, {"cut", {m.homeX, m.homeY, m.mark.width, m.mark.height}}}}};
}

// A whole file: list and prerelease narrow, promo orders only; list yes 0.7 no 0.5 margin 0.15.
inline nlohmann::ordered_json fileJson(const std::vector<MarkSpec> &marks)
{
    nlohmann::ordered_json file
        = {{"schema", 1}, {"version", 3}, {"ref", {kStampRefWidth, kStampRefHeight}}, {"channel", "value"},
            {"kinds",
                {{"list", {{"method", "zncc"}, {"narrows", true}, {"bars", bars(0.7, 0.5, 0.15)}}},
                    {"promo", {{"method", "zncc"}, {"narrows", false}, {"bars", bars(0.7, 0.5, 0.0)}}},
                    {"prerelease", {{"method", "zncc"}, {"narrows", true}, {"bars", bars(0.75, 0.45, 0.0)}}}}},
            {"templates", nlohmann::ordered_json::array()}};
    for (const MarkSpec &m : marks)
        file["templates"].push_back(templateJson(m));
    return file;
}

// Cuts a luma frame holding the card at `card` (frame fractions) as the engine's stamp source does;
// the gold share comes from `colour` when the frame is given one, else none (a luma-only frame).
class PictureStampSource final : public StampSource {
public:
    PictureStampSource(Grey frame, FrameRect card)
        : _frame(std::move(frame))
        , _card(card)
    {
    }

    std::function<std::optional<double>(const std::vector<std::pair<double, double>> &)> colour;
    std::vector<std::pair<QString, stamp_windows::Box>> cuts;
    bool refuse = false;

    std::optional<std::pair<ZoneGeom, QByteArray>> cut(
        const QString &name, int left, int top, int right, int bottom) override
    {
        cuts.emplace_back(name, stamp_windows::Box {left, top, right, bottom});
        if (refuse)
            return std::nullopt;
        const double W = _frame.width, H = _frame.height;
        const auto fx = [&](int u) { return (_card.left + u / double(kStampRefWidth) * _card.width) * W; };
        const auto fy = [&](int v) { return (_card.top + v / double(kStampRefHeight) * _card.height) * H; };
        const int x0 = std::max(0, int(std::floor(fx(left)))), y0 = std::max(0, int(std::floor(fy(top))));
        const int x1 = std::min(_frame.width, int(std::ceil(fx(right))));
        const int y1 = std::min(_frame.height, int(std::ceil(fy(bottom))));
        if (x1 - x0 < 8 || y1 - y0 < 8)
            return std::nullopt;
        QByteArray bytes(qsizetype(x1 - x0) * (y1 - y0), '\0');
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                bytes[qsizetype(y - y0) * (x1 - x0) + (x - x0)] = char(_frame.at(x, y));
        return std::pair {ZoneGeom {_frame.width, _frame.height, x0, y0, x1 - x0, y1 - y0, _card}, bytes};
    }

    std::optional<double> goldShare(const std::vector<std::pair<double, double>> &points, const StampGold &) override
    {
        if (!colour)
            return std::nullopt;
        return colour(points);
    }

private:
    Grey _frame;
    FrameRect _card;
};

}  // namespace tandrel::stamp_fixture
