// The tiles' counts, price text and greyed pictures.
#include "app/master_sets/collector_tiles.h"

#include <QEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::collector_tiles {

CellLight _cellLight(const CollectorCell &cell, const CellStatus &status, qsizetype unit, bool byPrice)
{
    if (!byPrice) {
        const qint64 count = status.copies();
        return {count, status.state() != CollectorState::missing};
    }
    // Which units count together comes from versionOf. In the test's cell units 0 and 2 look
    // alike, so counts {1, 0, 3} asked for unit 2 give 1 + 3 = 4.
    const std::vector<qsizetype> version = cell.versionOf(unit);
    qint64 count = 0;
    for (const qsizetype member : version) {
        // Loose copies belong to no unit entry, so they join the sum here, where unit 0 turns up,
        // even when unitCopies is empty.
        if (member == 0) {
            count += status.looseCopies;
        }
        // The status may hold fewer counts than the cell has units. A member past its end adds
        // nothing instead of being read out of range.
        if (member >= 0 && member < qsizetype(status.unitCopies.size())) {
            count += status.unitCopies[size_t(member)];
        }
    }
    return {count, count > 0};
}

QString _money(std::optional<double> price)
{
    // NaN and the infinities are treated as no price, so they never reach the number formatting.
    if (!price || !std::isfinite(*price)) {
        return u"—"_s;
    }
    return u"$"_s + QString::number(*price, 'f', 2);
}

QImage greyed(const QImage &picture)
{
    if (picture.isNull()) {
        return {};
    }
    // ARGB32 keeps colour and alpha separate, so each can be changed alone, and its 32-bit pixels
    // can be read as QRgb. The caller's picture stays as it was, because scanLine detaches shared
    // data before the writes.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            const int lum
                = std::clamp(int(std::lround(0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c))), 0, 255);
            const int a = int(std::lround(qAlpha(c) * kGreyOpacity));
            line[x] = qRgba(lum, lum, lum, a);
        }
    }
    return out;
}

QPixmap greyedPixmap(const QString &key, const QImage &picture)
{
    const QString name = u"grey:"_s + key;
    QPixmap held;
    // A hit is returned without looking at `picture`, so the key has to change whenever the
    // picture does.
    if (!key.isEmpty() && QPixmapCache::find(name, &held)) {
        return held;
    }
    held = QPixmap::fromImage(greyed(picture));
    if (!key.isEmpty()) {
        // The cache may refuse or later drop the entry, which only costs another greying, as the
        // pixmap is returned either way.
        QPixmapCache::insert(name, held);
    }
    return held;
}

QString greyKey(const TdArt &art)
{
    // While a new source loads the view keeps showing the old picture: the name holds the picture's
    // own key too, so an old picture is never kept under the new address.
    return TdArt::pixmapKey(art.url(), art.decodePx()) + u'#' + QString::number(art.picture().cacheKey());
}

void drawPicture(
    QPainter &painter, const QRectF &box, const QImage &picture, TdArt::Fit fit, bool lit, const QString &key)
{
    if (picture.isNull() || box.isEmpty()) {
        return;
    }
    // A 10 × 10 picture in a 20 × 10 box becomes 10 × 10 with contain, starting at x 5, and 20 ×
    // 20 with cover, reaching 5 above and below the box.
    const QSizeF drawn
        = QSizeF(picture.size())
              .scaled(box.size(), fit == TdArt::Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(
        box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(), drawn.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (lit) {
        painter.drawImage(target, picture);
    } else {
        const QPixmap grey = greyedPixmap(key, picture);
        painter.drawPixmap(target, grey, QRectF(grey.rect()));
    }
    painter.restore();
}

namespace {

// Paints the art's picture in greys in place of its own painting.
class ArtGreyer final : public QObject {
public:
    ArtGreyer(TdArt *art, TdArt::Fit fit)
        : QObject(art)
        , _fit(fit)
    {
        // The class has no Q_OBJECT, so findChild in greyArt can't tell it from other QObjects by
        // type. The name is what picks it out and must be the same in both places.
        setObjectName(u"collector-art-greyer"_s);
    }
    void setFit(TdArt::Fit fit) { _fit = fit; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The cast holds because greyArt installs this filter on a TdArt and on nothing else.
        auto *art = static_cast<TdArt *>(watched);
        if (event->type() != QEvent::Paint || art->picture().isNull() || art->phase() == TdArt::Phase::failed) {
            return false;
        }
        QPainter painter(art);
        painter.setClipRect(art->rect());
        drawPicture(painter, QRectF(art->rect()), art->picture(), _fit, false, greyKey(*art));
        // Returning true ends the paint event here, otherwise the view would paint its coloured
        // picture over the grey one.
        return true;
    }

private:
    TdArt::Fit _fit;
};

}  // namespace

void greyArt(TdArt *art, TdArt::Fit fit, bool greyedOn)
{
    if (!art) {
        return;
    }
    // The greyer child is itself the record of whether the art is greyed, so a repeated call finds
    // it and only updates the fit instead of stacking a second filter.
    auto *greyer = art->findChild<ArtGreyer *>(u"collector-art-greyer"_s, Qt::FindDirectChildrenOnly);
    if (greyedOn && !greyer) {
        greyer = new ArtGreyer(art, fit);
        art->installEventFilter(greyer);
    } else if (greyer) {
        if (greyedOn) {
            greyer->setFit(fit);
        } else {
            art->removeEventFilter(greyer);
            delete greyer;
        }
    }
    art->update();
}

}  // namespace tandrel::collector_tiles
