// The Stats tab's drawn pieces: the tally list of fixed row height whose rows are made as they come
// into view, a row's watermark of its dearest prints, the best card's thumbnail and the 30-day strip.
#pragma once

#include "app/master_sets/stats_screen.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace tandrel {

class TdArt;

// Tally rows as one rounded card; a row's widgets exist only once it came near the view.
class StatsTallyList final : public QWidget {
public:
    StatsTallyList(std::vector<StatsRow> rows, int extent, int artPx, QWidget *parent = nullptr);

    const std::vector<StatsRow> &rows() const { return _rows; }
    int extent() const { return _extent; }
    // Makes the rows that meet `shown` (in this widget's coordinates) and have not been made yet.
    void fill(const QRect &shown);
    // Rows made so far.
    int builtRows() const;
    // The row's view once made; null before.
    QWidget *rowView(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    std::vector<StatsRow> _rows;
    std::vector<QPointer<QWidget>> _views;
    int _extent;
    int _artPx;
};

// The thumbnails behind a tally row: at most 4 (3 under 320 wide) of the tops that have a picture,
// 46 wide, 36 apart, the dearest on top, under a wash of the row's colour and a fade at the left.
class StatsWatermark final : public QWidget {
public:
    StatsWatermark(const collection_stats::TopList &tops, int artPx, QWidget *parent = nullptr);
    // The tops with a picture, dearest first.
    static std::vector<QString> pictures(const collection_stats::TopList &tops);
    // How many are drawn in a row `rowWidth` wide.
    static int shownCount(qsizetype pictures, int rowWidth);
    // Lays the strip at the right end of a row of `rowWidth`.
    void place(int rowWidth, int rowHeight);
    int shown() const { return _shown; }

private:
    std::vector<QString> _urls;
    std::vector<QPointer<TdArt>> _arts;
    QPointer<QWidget> _wash;
    int _artPx;
    int _shown = 0;
};

// The best card's 52 × 73 thumbnail: its art, or (without one, while it loads and when it fails) the set
// code and number in small monospace letters.
class StatsBestThumb final : public QWidget {
public:
    StatsBestThumb(std::optional<QString> imageUrl, const QString &setCode, const QString &number, int decodePx,
        QWidget *parent = nullptr);
    TdArt *art() const { return _art; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *_fallback(const QString &setCode, const QString &number);
    TdArt *_art = nullptr;
};

// The 30 days of the calendar as bars, oldest at the left.
class StatsScanStrip final : public QWidget {
public:
    explicit StatsScanStrip(std::vector<stats_screen::ScanBar> bars, QWidget *parent = nullptr);
    const std::vector<stats_screen::ScanBar> &bars() const { return _bars; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::vector<stats_screen::ScanBar> _bars;
};

}  // namespace tandrel
