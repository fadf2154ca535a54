// The Binders tab's screen as the shell builds it; its content comes with its own screens.
#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace tandrel {

class CollectionScreen final : public QWidget {
public:
    explicit CollectionScreen(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("Binders-tab").toLower());
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(32, 28, 32, 28);
        auto *head = new QLabel(QStringLiteral("Binders"));
        QFont f(QStringLiteral("Inter"));
        f.setPixelSize(17);
        f.setWeight(QFont::Medium);
        head->setFont(f);
        auto *sub = new QLabel(QStringLiteral("Your binders will be here."));
        column->addWidget(head);
        column->addWidget(sub);
        column->addStretch(1);
    }
};

}  // namespace tandrel
