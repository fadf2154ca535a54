// The listing spread on screen: the High / Listing / Low column of a card's comps, the loader that
// finds them through the comps cache, and the as-of line of a spread.
#pragma once

#include "app/market/prices/comps.h"

#include <QWidget>

#include <optional>

namespace tandrel {

// Three lines (label, 4 px, amount) on shared baselines and, when the listing runs hot, a fourth in
// green; nothing at all unless the comps are renderable. Read as one label.
class TdSpreadStack final : public QWidget {
public:
    TdSpreadStack(std::optional<SourceComps> comps, Qt::Alignment alignment, QWidget *parent = nullptr);
    bool drawn() const { return _drawn; }
    // The lines as shown: "High $20.00", "Listing $10.00", "Low $5.00"[, "Asks 1.4× Mkt"].
    QStringList shownLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    struct Line {
        QString label;
        QString amount;
        QFont font;
        QColor colour;
    };
    double _lineWidth(const Line &line) const;
    QFont _labelFont;
    QList<Line> _lines;
    QWidget *_hot = nullptr;
    Qt::Alignment _alignment;
    bool _drawn = false;
};

// Asks the comps cache for (row id, language, finish) and shows their spread, inset 8 px from the
// left; nothing while it waits, when there are none or when they cannot be drawn. It asks again when
// the key changes and, when it is rebuilt, when binder prices or the cache moved since it asked.
class TdSpreadStackLoader final : public QWidget {
public:
    TdSpreadStackLoader(
        QString rowId, QString language, QString finish, Qt::Alignment alignment, QWidget *parent = nullptr);
    ~TdSpreadStackLoader() override;
    void setKey(const QString &rowId, const QString &language, const QString &finish);
    // Builds again: asks anew when prices changed since the last ask.
    void rebuild();
    // The column shown, or null.
    TdSpreadStack *stack() const { return _stack; }
    bool pending() const { return _pending; }
    int asks() const { return _asks; }

private:
    void _ask();
    void _show(const std::optional<SourceComps> &comps);
    QString _rowId;
    QString _language;
    QString _finish;
    Qt::Alignment _alignment;
    qint64 _stamp = 0;
    qint64 _generation = 0;
    qint64 _pricesListener = 0;
    qint64 _resetListener = 0;
    int _ticket = 0;
    int _asks = 0;
    bool _pending = false;
    TdSpreadStack *_stack = nullptr;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

// "That spread is as of today." in small dim text, under the printings of a card; nothing while the
// comps are looked up, without an as-of time, or when they cannot be drawn.
class TdSpreadAsOf final : public QWidget {
public:
    TdSpreadAsOf(QString rowId, QString language, QString finish, QWidget *parent = nullptr);
    ~TdSpreadAsOf() override;
    // Asks the cache again and shows what it holds.
    void rebuild();
    QString shownText() const { return _text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void _setText(QString text);
    QString _rowId;
    QString _language;
    QString _finish;
    QString _text;
    int _ticket = 0;
    qint64 _resetListener = 0;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel
