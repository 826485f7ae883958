#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

// The translucent backdrop of the main window's panels (header, footer,
// usage monitor, dashboard): a tint for its material with alpha, four
// independent corner radii, an optional hairline along the top edge, and
// window dragging for borderless windows. Radii and material take effect at
// the next layout() (which a resize also runs); the hairline at once.
// The desktop offers no blur of what lies behind a window, so the material
// is drawn as its tint only.
class MaterialBackgroundView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool mouseCanMoveWindow READ mouseCanMoveWindow WRITE setMouseCanMoveWindow)
    Q_PROPERTY(double topLeftCornerRadius READ topLeftCornerRadius WRITE setTopLeftCornerRadius)
    Q_PROPERTY(double topRightCornerRadius READ topRightCornerRadius WRITE setTopRightCornerRadius)
    Q_PROPERTY(double bottomLeftCornerRadius READ bottomLeftCornerRadius WRITE setBottomLeftCornerRadius)
    Q_PROPERTY(double bottomRightCornerRadius READ bottomRightCornerRadius WRITE setBottomRightCornerRadius)
    Q_PROPERTY(bool topDividerBar READ topDividerBar WRITE setTopDividerBar)
    Q_PROPERTY(int backgroundMaterial READ backgroundMaterial WRITE setBackgroundMaterial)
public:
    // The materials of the desktop toolkit that this view knows a tint for.
    enum Material {
        Titlebar = 3,
        Selection = 4,
        Menu = 5,
        Popover = 6,
        Sidebar = 7,
        HeaderView = 10,
        Sheet = 11,
        WindowBackground = 12,
        HudWindow = 13,
        FullScreenUI = 15,
        ToolTip = 17,
        ContentBackground = 18,
        UnderWindowBackground = 21,
        UnderPageBackground = 22,
    };

    explicit MaterialBackgroundView(QWidget *parent = nullptr);

    bool mouseCanMoveWindow() const { return mouseCanMoveWindow_; }
    void setMouseCanMoveWindow(bool value) { mouseCanMoveWindow_ = value; }
    double topLeftCornerRadius() const { return topLeft_; }
    void setTopLeftCornerRadius(double r) { topLeft_ = r; }
    double topRightCornerRadius() const { return topRight_; }
    void setTopRightCornerRadius(double r) { topRight_ = r; }
    double bottomLeftCornerRadius() const { return bottomLeft_; }
    void setBottomLeftCornerRadius(double r) { bottomLeft_ = r; }
    double bottomRightCornerRadius() const { return bottomRight_; }
    void setBottomRightCornerRadius(double r) { bottomRight_ = r; }
    bool topDividerBar() const { return topDividerBar_; }
    void setTopDividerBar(bool value);
    int backgroundMaterial() const { return backgroundMaterial_; }
    void setBackgroundMaterial(int material) { backgroundMaterial_ = material; }
    QPointF initialLocation() const { return initialLocation_; }

    // The material and the corner mask in effect since the last layout.
    int appliedMaterial() const { return appliedMaterial_; }
    bool hasMask() const { return !maskPath_.isEmpty(); }
    QPainterPath maskPath() const { return maskPath_; }

    // Applies the material and rebuilds the corner mask.
    void layout();

    // The outline of a rectangle (model coordinates, y upward) whose corners
    // are tangent arcs of the radii (below 0 counts as 0, no upper limit):
    // from the middle of the top edge round the top-left, bottom-left,
    // bottom-right and top-right corners.
    static QPainterPath cornerPath(const QRectF &rect, double topLeft, double topRight, double bottomLeft,
                                   double bottomRight);
    // The tint drawn for a material (follows the light or dark theme).
    static QColor materialTint(int material);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void drawTopDividerBar(QPainter &painter);

    bool mouseCanMoveWindow_ = false;
    double topLeft_ = 0;
    double topRight_ = 0;
    double bottomLeft_ = 0;
    double bottomRight_ = 0;
    bool topDividerBar_ = false;
    int backgroundMaterial_ = UnderWindowBackground;
    int appliedMaterial_ = UnderWindowBackground;
    QPainterPath maskPath_;
    QPointF initialLocation_;
};
