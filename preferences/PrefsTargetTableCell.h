#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

struct TargetRowContent;

// One row of the target list: the kind image, the name, the details line
// and the status bullet. The row holds its four subviews weakly (the view
// hierarchy owns them); fill() sets all four on every use, so nothing
// carries over from one row to the next.
class PrefsTargetTableCell : public QWidget
{
public:
    explicit PrefsTargetTableCell(QWidget *parent = nullptr);

    QLabel *imageTargetType() const { return imageTargetType_; }
    QLabel *labelTargetName() const { return labelTargetName_; }
    QLabel *labelTargetDetails() const { return labelTargetDetails_; }
    QLabel *imageTargetStatus() const { return imageTargetStatus_; }
    void setImageTargetType(QLabel *view) { imageTargetType_ = view; }
    void setLabelTargetName(QLabel *view) { labelTargetName_ = view; }
    void setLabelTargetDetails(QLabel *view) { labelTargetDetails_ = view; }
    void setImageTargetStatus(QLabel *view) { imageTargetStatus_ = view; }

    void fill(const TargetRowContent &content);
    // The image names last set (for tests and tool tips).
    QString typeImageName() const { return typeImageName_; }
    QString statusImageName() const { return statusImageName_; }

    static constexpr int RowHeight = 44;

private:
    QPointer<QLabel> imageTargetType_;
    QPointer<QLabel> labelTargetName_;
    QPointer<QLabel> labelTargetDetails_;
    QPointer<QLabel> imageTargetStatus_;
    QString typeImageName_;
    QString statusImageName_;
};
