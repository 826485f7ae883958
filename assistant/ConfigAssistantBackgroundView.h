#pragma once

#include <QWidget>

// The backdrop behind the assistant's pages: in a light appearance a soft
// top-to-bottom gradient from white to light grey; in a dark one nothing.
class ConfigAssistantBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigAssistantBackgroundView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
