#pragma once

#include <QLabel>
#include <QString>

// An icon coloured for the look: the named image in the icon foreground
// colour (white in the dark look, near-black otherwise), tinted anew when
// the look changes.
class TemplateImageView : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)
public:
    explicit TemplateImageView(QWidget *parent = nullptr);

    QString imageName() const { return imageName_; }
    void setImageName(const QString &name) { imageName_ = name; }
    void awakeFromNib();

private:
    QString imageName_;
};
