#pragma once

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

class KTUsageMonitorViewController;
class QLineEdit;

// One gauge of the usage monitor: how much of the usage period has passed
// (the time gauge above, with the days and hours left) and how much of the
// period's quota is used, as an upload and a download bar (the usage gauge
// below, with the amount used). Double-clicking the amount opens a field in
// which the usage is corrected in GiB. Its parent controller writes every
// value; the bar only reads the parent's figures for its tool tip.
//
// Geometry is kept in the bar's own coordinates with the origin at the lower
// left and y upwards; drawing converts to the widget's.
class KTUsageMonitorBar : public QWidget
{
    Q_OBJECT
public:
    explicit KTUsageMonitorBar(QWidget *parent = nullptr);

    static constexpr int BarHeight = 46;

    KTUsageMonitorViewController *parentViewController() const { return parentViewController_; }
    void setParentViewController(KTUsageMonitorViewController *controller) { parentViewController_ = controller; }

    QString timeGuageLabel() const { return timeGuageLabel_; }
    void setTimeGuageLabel(const QString &label) { timeGuageLabel_ = label; }
    float timeGuagePercentage() const { return timeGuagePercentage_; }
    void setTimeGuagePercentage(float percentage) { timeGuagePercentage_ = percentage; }
    QString usageGuageLabel() const { return usageGuageLabel_; }
    void setUsageGuageLabel(const QString &label) { usageGuageLabel_ = label; }
    float downloadGuagePercentage() const { return downloadGuagePercentage_; }
    void setDownloadGuagePercentage(float percentage) { downloadGuagePercentage_ = percentage; }
    float uploadGuagePercentage() const { return uploadGuagePercentage_; }
    void setUploadGuagePercentage(float percentage) { uploadGuagePercentage_ = percentage; }
    double downloadGuageValue() const { return downloadGuageValue_; }
    void setDownloadGuageValue(double bytes) { downloadGuageValue_ = bytes; }
    double uploadGuageValue() const { return uploadGuageValue_; }
    void setUploadGuageValue(double bytes) { uploadGuageValue_ = bytes; }
    bool hasError() const { return hasError_; }
    void setHasError(bool error) { hasError_ = error; }

    // The geometry of the last drawing (bar coordinates, y upwards).
    QRectF guageRect() const { return QRectF(0.5, 13.0, width(), 16.0); }
    QRectF timeGuageRect() const { return timeGuageRect_; }
    QRectF uploadGuageRect() const { return uploadGuageRect_; }
    QRectF downloadGuageRect() const { return downloadGuageRect_; }
    QRectF usageLabelRect() const { return usageLabelRect_; }
    bool timeGuageCalculated() const { return timeGuageCalculated_; }
    // The colours the last drawing gave the two usage bars.
    QColor drawnUploadColor() const { return drawnUploadColor_; }
    QColor drawnDownloadColor() const { return drawnDownloadColor_; }
    // Radii of the last drawing: download left and right, upload left and right.
    QList<double> drawnCornerRadii() const { return drawnRadii_; }

    QString toolTipText() const;
    QLineEdit *editField() const { return tfEditUsage_; }
    // Opens the correction field over the usage label (a double click on it).
    void beginUsageEditing();
    void finishUsageEditing();

    // The geometry of both gauges for the current values and width, without drawing.
    void computeGeometry();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QRectF toWidget(const QRectF &r) const { return QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height()); }
    double toWidgetY(double y) const { return height() - y; }
    QFont labelFont() const;
    void drawBackground(QPainter &p);
    void drawTimeGuage(QPainter &p);
    void drawUsageGuage(QPainter &p);
    void renderGlossBar(QPainter &p, const QRectF &r, const QColor &color, double leftRadius, double rightRadius);
    void applyCorrection();

    QPointer<KTUsageMonitorViewController> parentViewController_;
    QString timeGuageLabel_;
    float timeGuagePercentage_ = 0;
    QString usageGuageLabel_;
    float downloadGuagePercentage_ = 30.0f;
    float uploadGuagePercentage_ = 30.0f;
    double downloadGuageValue_ = 0;
    double uploadGuageValue_ = 0;
    bool hasError_ = false;
    QRectF timeGuageRect_, uploadGuageRect_, downloadGuageRect_, usageLabelRect_, timeLabelRect_;
    bool timeGuageCalculated_ = false;
    QColor drawnUploadColor_, drawnDownloadColor_;
    QList<double> drawnRadii_;
    QLineEdit *tfEditUsage_ = nullptr;
};
