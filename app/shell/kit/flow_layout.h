// A layout that lays its items out left to right and wraps them onto further runs.
#pragma once

#include <QLayout>
#include <QList>

namespace tandrel {

// Items at their size hints, `gap` apart in a run; a new run, `runGap` below, where the next item would
// not fit the width. No margins; its height follows its width.
class FlowLayout final : public QLayout {
public:
    FlowLayout(int gap, int runGap, QWidget *parent = nullptr);
    ~FlowLayout() override;
    Q_DISABLE_COPY_MOVE(FlowLayout)

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override;

private:
    // The height the runs take in `rect`'s width; the items are put in place when `place`.
    int _arrange(const QRect &rect, bool place) const;
    QList<QLayoutItem *> _items;
    int _gap;
    int _runGap;
};

}  // namespace tandrel
