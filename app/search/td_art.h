// The card-art view: a card picture fetched once from its URL, decoded at the asked width and laid
// into the box; a placeholder while it comes and an error view when it cannot.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace tandrel {

class TdArt final : public QWidget {
public:
    enum class Fit { cover, contain };
    enum class Phase { loading, shown, failed };

    // `decodePx`: the width to decode at, in physical pixels (thumb_cache::tdDecodePx). `cache` is the
    // caller's wish to keep the picture; this view keeps nothing past its own life. The placeholder and
    // error views are taken over; a missing placeholder shows a small loader.
    TdArt(const QString &url, double width, double height, int decodePx, Fit fit = Fit::cover, bool cache = true,
        QWidget *placeholder = nullptr, QWidget *error = nullptr, QWidget *parent = nullptr);
    ~TdArt() override;

    Phase phase() const { return _phase; }
    const QImage &picture() const { return _picture; }
    bool cacheAsked() const { return _cache; }
    QSize sizeHint() const override { return size(); }

    // Bodies above this size are refused: no card picture comes near it.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    // The client the views fetch with; null: the views' own.
    static void setNetworkForTest(QNetworkAccessManager *client);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void _fetch();
    static QCoro::Task<void> fetchInto(QPointer<TdArt> self, QUrl url, int decodePx);
    void _show(Phase phase, QImage picture = {});

    QString _url;
    int _decodePx;
    Fit _fit;
    bool _cache;
    QPointer<QWidget> _placeholder;
    QPointer<QWidget> _error;
    Phase _phase = Phase::loading;
    QImage _picture;
};

}  // namespace tandrel
