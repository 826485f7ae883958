#pragma once

#include "AttachedWindowGeometry.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>

// The window that hangs from the tray item: a frameless, translucent window
// drawn as a rounded bubble whose arrow points at a screen point, holding one
// content view. On side 13 (pinned) it is an ordinary titled window that
// keeps its own place. The window's size follows its content: resizing the
// content re-derives the window's frame around it with the arrow on the
// point, and resizing the window resizes the content inside its margins.
//
// Points are the screen's (y downwards) at this class's interface; the
// geometry is worked out in AttachedWindowGeometry.
class AttachedWindow : public QWidget
{
public:
    using Side = AttachedWindowGeometry::Side;
    // How long a loss of the focus must last to count as resigning it.
    static constexpr int ResignGraceMs = 150;
    // A loss of the focus this soon after the window changed its own size
    // is the window manager's doing: the window takes the focus back.
    static constexpr int OwnResizeFocusMs = 500;

    // What the owner is told (the application controller).
    struct Delegate {
        std::function<void(AttachedWindow *)> windowDidResignKey;
        std::function<void(AttachedWindow *)> windowDidResize;
        std::function<void(AttachedWindow *)> windowWillClose;
    };

    // Side 12 is replaced by the best side for the point. The window is not shown.
    AttachedWindow(QWidget *view, const QPointF &point, int side = Side::Automatic, double distance = 0.0);
    ~AttachedWindow() override;

    QWidget *view() const { return view_.data(); }
    QPointF point() const { return point_; }
    double distance() const { return distance_; }
    int windowPosition() const { return side_; }
    void setWindowPosition(int side);
    bool isPinned() const { return side_ == Side::Pinned; }
    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
    // Whether the pinned window has an entry in the desktop's taskbar: an
    // ordinary window with one, a tool window without. The popup from the
    // tray never has one. Call before the window is shown.
    void setShowsInTaskbar(bool shows);
    bool showsInTaskbar() const { return isPinned() && windowType() != Qt::Tool; }

    // ---- Appearance ----
    QColor windowBackgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor &color);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor &color);
    double borderWidth() const { return style_.borderWidth; }
    void setBorderWidth(double width);
    double viewMargin() const { return style_.viewMargin; }
    void setViewMargin(double margin);
    double cornerRadius() const { return style_.cornerRadius; }
    void setCornerRadius(double radius);
    double arrowBaseWidth() const { return style_.arrowBaseWidth; }
    void setArrowBaseWidth(double width);
    double arrowHeight() const { return style_.arrowHeight; }
    void setArrowHeight(double height);
    bool hasArrow() const { return style_.hasArrow; }
    void setHasArrow(bool on);
    bool drawsRoundCornerBesideArrow() const { return style_.drawsRoundCornerBesideArrow; }
    void setDrawsRoundCornerBesideArrow(bool on);
    bool manualWindowPositioning() const { return manualWindowPositioning_; }
    void setManualWindowPositioning(bool on) { manualWindowPositioning_ = on; }
    const AttachedWindowGeometry::Style &style() const { return style_; }

    // ---- Size ----
    // The content's place in the window.
    QRect viewFrame() const;
    // The window's size (the content follows inside the margins).
    void setContentSize(const QSize &windowSize);
    // Keeps the pinned window's place and size under this name in the settings.
    void setFrameAutosaveName(const QString &name);
    QString frameAutosaveName() const { return autosaveName_; }

    // The bubble's outline in the window's coordinates (y downwards).
    QPainterPath backgroundPath() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void redisplay();
    void updateGeometryForView();
    QRectF screenRect() const;
    // The available area of the point's screen, in screen coordinates.
    QRect availableGeometry() const;
    void saveFrame();

    QPointer<QWidget> view_;
    QPointF point_;
    int side_ = Side::Below;
    double distance_ = 0.0;
    AttachedWindowGeometry::Style style_;
    QColor backgroundColor_ = QColor::fromRgbF(1, 1, 1, 1);
    QColor borderColor_ = QColor(Qt::white);
    bool manualWindowPositioning_ = false;
    // Side 12 was asked for: the side follows the content's size.
    bool automaticSide_ = false;
    QElapsedTimer ownGeometryChange_;
    int bestSideForView() const;
    bool resizing_ = false;
    bool wasActive_ = false;
    QList<QSize> appliedSizes_; // sizes set here whose resize events may still come
    QRectF viewFrameUp_;        // y upwards, as the geometry has it
    QString autosaveName_;
    Delegate delegate_;
};
