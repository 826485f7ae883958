#pragma once

#include <QWidget>

// A plain container that draws nothing of its own: transparent unless its
// interface file gives it a background.
class WhiteBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit WhiteBackgroundView(QWidget *parent = nullptr);
};
