// A graded copy shown in its holder: the card under its company's label plate, inside an acrylic case.
#pragma once

#include "app/market/collector/slab_frame.h"

#include <QWidget>

namespace tandrel {

class AcrylicCase;

// One line of plate text, extra bold at the box's plate size with line height 1, shrunk to fit its box.
class SlabText final : public QWidget {
public:
    SlabText(QString text, QColor colour, double plateHeight, QWidget *parent = nullptr);
    void setPlateHeight(double h);
    const QString &text() const { return _text; }
    QColor colour() const { return _colour; }
    // The pixel size the text is drawn at in the current box, and its width then.
    double drawnSize() const;
    double drawnWidth() const;
    // The plate style: extra bold, one line, at this size.
    static QFont style(double size);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
    QColor _colour;
    double _plateHeight;
};

// The label plate: company (and the special line) on the left, a divider, the grade on the right.
class SlabPlate final : public QWidget {
public:
    SlabPlate(SlabLabels labels, QWidget *parent = nullptr);
    const SlabLabels &labels() const { return _labels; }
    SlabText *company() const { return _company; }
    SlabText *special() const { return _special; }
    SlabText *grade() const { return _grade; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    SlabLabels _labels;
    QColor _colour;
    SlabText *_company;
    SlabText *_special = nullptr;
    SlabText *_grade;
    QWidget *_divider;
};

// Fills the space its parent gives it: plate, gap and card laid out by slab_frame::slabLayout in an
// acrylic case of radius 0.05 W and inset 0.35 m.
class SlabFrame final : public QWidget {
public:
    SlabFrame(SlabLabels labels, QWidget *picture, QWidget *parent = nullptr);
    SlabPlate *plate() const { return _plate; }
    QWidget *card() const { return _card; }
    AcrylicCase *acrylic() const { return _case; }
    const SlabLayout &layout() const { return _layout; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    SlabLabels _labels;
    SlabLayout _layout;
    QWidget *_content;
    SlabPlate *_plate;
    QWidget *_card;
    AcrylicCase *_case = nullptr;
};

namespace slab_frame {

// The frame of a graded copy around its picture (which it takes).
SlabFrame *slabOfCopy(QWidget *picture, const QString &company, const QString &grade, QWidget *parent = nullptr);

}  // namespace slab_frame
}  // namespace tandrel
