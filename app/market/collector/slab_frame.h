// A graded copy's slab: the label plate's texts and colour, and where plate and card sit in a space.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

namespace tandrel {

struct SlabLabels {
    QString company;  // as shown: "PSA"
    QString grade;  // as shown: "10" for "10b" and "10p"
    std::optional<QString> special;  // "BLACK LABEL", "PRISTINE"
};

// The plate and card of a slab in a space, with the case's corner radius and rim inset.
struct SlabLayout {
    double margin = 0;
    double gap = 0;
    QRectF plate;
    QRectF card;
    double cardRadius = 0;
    double caseRadius = 0;
    double caseInset = 0;
};

namespace slab_frame {

SlabLabels slabLabels(const QString &company, const QString &grade);
// By the upper-cased label: PSA red, CGC blue, BGS grey …; 0xFF2B2933 for any other.
QColor slabCompanyColor(const QString &label);
// Margin 0.06 W, gap 0.6 m; the card 28:39 under a plate a quarter of its height, as large as the
// height allows unless the width is shorter; the whole centred.
SlabLayout slabLayout(double width, double height);

}  // namespace slab_frame
}  // namespace tandrel
