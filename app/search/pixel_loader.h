// A small pixel spinner: a ring of square dots, one bright, stepping round while shown.
#pragma once

#include <QWidget>

class QTimer;

namespace tandrel {

class PixelLoader final : public QWidget {
public:
    explicit PixelLoader(int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_size, _size}; }
    int step() const { return _step; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int _size;
    int _step = 0;
    QTimer *_timer;
};

}  // namespace tandrel
