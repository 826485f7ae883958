#pragma once

#include <QLabel>
#include <QString>

// A grip image under the open-hand cursor. At loading it shows the system
// symbol of the image name it was given (no symbol of that name: no image).
class DragGripView : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)
public:
    explicit DragGripView(QWidget *parent = nullptr);

    QString imageName() const { return imageName_; }
    void setImageName(const QString &name) { imageName_ = name; }
    // Replaces the image by the symbol named imageName.
    void awakeFromNib();

private:
    QString imageName_;
};
