// Slab labels, colours and layout.
#include "app/market/collector/slab_frame.h"

#include "app/model/card/copy_kind.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::slab_frame {

// Only the exact grades "10b" and "10p" are split into a number and a special line. Any other
// grade is shown as given and leaves special unset, which makes the plate give the company its
// full height.
SlabLabels slabLabels(const QString &company, const QString &grade)
{
    SlabLabels labels;
    labels.company = copy_kind::gradeCompanyLabel(company);
    if (grade == u"10b"_s) {
        labels.grade = u"10"_s;
        labels.special = u"BLACK LABEL"_s;
    } else if (grade == u"10p"_s) {
        labels.grade = u"10"_s;
        labels.special = u"PRISTINE"_s;
    } else {
        labels.grade = grade;
    }
    return labels;
}

QColor slabCompanyColor(const QString &label)
{
    const QString key = label.toUpper();
    if (key == u"PSA"_s)
        return QColor::fromRgba(0xFFC8102E);
    if (key == u"CGC"_s)
        return QColor::fromRgba(0xFF1F4E9A);
    if (key == u"BGS"_s)
        return QColor::fromRgba(0xFF3A3A44);
    if (key == u"SGC"_s)
        return QColor::fromRgba(0xFF111114);
    if (key == u"TAG"_s)
        return QColor::fromRgba(0xFF0F6E5C);
    if (key == u"ACE"_s)
        return QColor::fromRgba(0xFF9A6A00);
    return QColor::fromRgba(0xFF2B2933);
}

SlabLayout slabLayout(double width, double height)
{
    SlabLayout out;
    const double m = 0.06 * width;
    const double g = 0.6 * m;
    // The 1.25 is the card plus its quarter-height plate. At 200 by 900 the margin is 12 and the
    // gap 7.2, so the height would allow a card about 499 wide; the width allows 176, and the
    // card's height is then worked back from that. The zero floors keep a tiny space from giving
    // negative sizes.
    double c = std::max(0.0, (height - 2 * m - g) / 1.25);
    double w = c * 28.0 / 39.0;
    if (w > width - 2 * m) {
        w = std::max(0.0, width - 2 * m);
        c = w * 39.0 / 28.0;
    }
    // Taken from the final card height, as the width limit may have shrunk it; the spare height is
    // then split evenly.
    const double total = 0.25 * c + g + c;
    const double left = (width - w) / 2;
    const double top = (height - total) / 2;
    out.margin = m;
    out.gap = g;
    out.plate = QRectF(left, top, w, 0.25 * c);
    out.card = QRectF(left, top + 0.25 * c + g, w, c);
    out.cardRadius = 0.035 * w;
    out.caseRadius = 0.05 * width;
    out.caseInset = 0.35 * m;
    return out;
}

}  // namespace tandrel::slab_frame
