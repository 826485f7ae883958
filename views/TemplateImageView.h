#pragma once

#include <QLabel>
#include <QString>

// An icon coloured for the appearance at loading time: the named image in
// the icon foreground colour (white in the dark look, near-black otherwise).
// It does not follow later appearance changes.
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
