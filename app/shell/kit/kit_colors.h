// The kit's colour roles and text styles, shared by every screen.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

namespace tandrel::kit {

inline QColor argb(quint32 v)
{
    return QColor::fromRgba(v);
}
// The base colour at an opacity of `percent`.
inline QColor alpha(QColor c, int percent)
{
    c.setAlphaF(c.alphaF() * percent / 100.0);
    return c;
}

inline const QColor kAccent = argb(0xFF9184D9);
inline const QColor kInk = argb(0xFFE9E9ED);
inline const QColor kInk55 = argb(0x8CE9E9ED);
inline const QColor kInk42 = argb(0x6BE9E9ED);
inline const QColor kHairline = argb(0x29E9E9ED);
inline const QColor kPage = argb(0xFF161826);
inline const QColor kSurface = argb(0xFF232532);
inline const QColor kRaised = argb(0xFF292B31);
inline const QColor kDanger = argb(0xFFE0616B);
inline const QColor kOk = argb(0xFF5BD39A);
inline const QColor kPaleViolet = argb(0xFFE7E5FE);
inline const QColor kTagFill = argb(0xFF423A6A);
inline const QColor kTagInk = argb(0xFFF5F4FF);
inline const QColor kToastOutline = argb(0xFF595D6C);
inline const QColor kSparkle = argb(0xFFD2CEFD);
inline const QColor kThumbOutline = argb(0xFF3F424D);
inline const QColor kThumbInk = argb(0xFF75798C);

inline constexpr char16_t kFamily[] = u"Inter";
inline constexpr char16_t kIconFamily[] = u"Material Icons";

// Sets a font's size in logical pixels, half pixels included.
void setLogicalPx(QFont &f, double px);
// "Inter" at a logical pixel size, weight and letter spacing (in pixels).
QFont font(double px, int weight = 400, double spacing = 0);
QFont headline();
QFont screenTitle();
QFont rowTitle();
QFont button();
QFont body();
QFont caption();
QFont kicker();
QFont tag();
QFont toolLabel();
// "monospace" at a logical pixel size.
QFont mono(double px, int weight = 400);
// The icon font at a pixel size; icons are given by their ligature name ("home") or code point.
QFont icons(double px);

// A plain-text label that wraps, in a font and text colour.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour);

}  // namespace tandrel::kit
