// The card-art view every card picture goes through: its bytes come from the shared fetch queue and
// memory cache, are decoded no wider than asked and kept decoded under "url@px"; a placeholder while
// they come and a fallback view when they cannot.
#pragma once

#include "app/search/thumb_cache.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tandrel {

class TdArt final : public QWidget {
public:
    enum class Fit { cover, contain };
    enum class Phase { loading, shown, failed };

    // `decodePx`: the width to decode at, in physical pixels (thumb_cache::tdDecodePx). `cacheBytes`:
    // keep the fetched bytes in ThumbCache (thumbnails do; a large card page does not). The placeholder
    // and fallback views are taken over; a missing placeholder shows a small PixelLoader in the middle.
    TdArt(const QString &url, double width, double height, int decodePx, Fit fit = Fit::cover, bool cacheBytes = true,
        QWidget *placeholder = nullptr, QWidget *fallback = nullptr, QWidget *parent = nullptr);
    ~TdArt() override;

    // The view rebuilt with new parameters: the same url and decodePx change nothing but the fit;
    // otherwise it starts over, keeping the old picture on screen until the new one is decoded.
    void setSource(const QString &url, int decodePx, Fit fit);

    Phase phase() const { return _phase; }
    const QImage &picture() const { return _picture; }
    const QString &url() const { return _url; }
    int decodePx() const { return _decodePx; }
    bool cacheAsked() const { return _cache; }
    QSize sizeHint() const override { return size(); }

    // "<url>@<px>": the decoded picture's key in QPixmapCache.
    static QString pixmapKey(const QString &url, int px);
    // Decodes at most `px` wide in proportion; a picture at most that wide keeps its own size. A null
    // image when the bytes are not a picture.
    static QImage decode(const QByteArray &bytes, int px);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void _resolve();
    void _decode(QByteArray bytes);
    void _show(Phase phase, QImage picture = {});
    void _layOut();

    QString _url;
    int _decodePx;
    Fit _fit;
    bool _cache;
    QPointer<QWidget> _placeholder;
    QPointer<QWidget> _fallback;
    Phase _phase = Phase::loading;
    QImage _picture;
    ThumbTicket _ticket;
    // Moves on at every start-over, so an answer of an older source is dropped.
    quint64 _generation = 0;
};

}  // namespace tandrel
