// The small badge that names where a price comes from ("Market TCG", "PriceCharting").
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace tandrel {

class TdSourceBadge final : public QWidget {
public:
    TdSourceBadge(QString source, std::optional<QString> lead, QColor colour, QWidget *parent = nullptr);
    // The whole line as read: the lead word and a blank, then the source.
    QString shownText() const;
    const QColor &colour() const { return _colour; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _source;
    std::optional<QString> _lead;
    QColor _colour;
};

}  // namespace tandrel
