// For tests and benchmarks: a stand-in for the live-selling app's window, its chat as that app shows it
// (white 15 px DejaVu Sans on dark grey, in the right-hand third of a 1000 x 800 window).
#pragma once

#include <QPainter>
#include <QStringList>
#include <QWidget>

namespace tandrel::test {

class ChatWindow final : public QWidget {
public:
    static constexpr QRgb kBackground = 0x2b2b2b;

    explicit ChatWindow(const QString &title, QStringList lines = {}, int top = 290)
        : _lines(std::move(lines))
        , _top(top)
    {
        setWindowTitle(title);
        setFixedSize(1000, 800);
    }
    void say(const QString &line)
    {
        _lines << line;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(kBackground));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(15);
        painter.setFont(font);
        painter.setPen(Qt::white);
        for (int i = 0; i < _lines.size(); ++i)
            painter.drawText(680, _top + 34 * i, _lines[i]);
    }

private:
    QStringList _lines;
    int _top;
};

}  // namespace tandrel::test
