#include "AttachedWindow.h"

#include "Configuration.h"
#include "TaskbarHint.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <cmath>

namespace {
using G = AttachedWindowGeometry;

// The geometry works with y upwards; the screen has it downwards. Mirroring
// at y = 0 turns one into the other.
QPointF up(const QPointF &p) { return QPointF(p.x(), -p.y()); }
QRectF upRect(const QRectF &r) { return QRectF(r.x(), -(r.y() + r.height()), r.width(), r.height()); }

bool differsByMoreThanOnePoint(const QRect &a, const QRect &b)
{
    return std::abs(a.x() - b.x()) > 1 || std::abs(a.y() - b.y()) > 1 || std::abs(a.width() - b.width()) > 1
           || std::abs(a.height() - b.height()) > 1;
}

const QString PinnedTitle = QStringLiteral("Corvane");
} // namespace

AttachedWindow::AttachedWindow(QWidget *view, const QPointF &point, int side, double distance)
    : QWidget(nullptr, side == Side::Pinned ? Qt::Window
                                            : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      view_(view), point_(point), side_(side), distance_(distance)
{
    setObjectName(QStringLiteral("attachedWindow"));
    setWindowTitle(PinnedTitle);
    if (side_ == Side::Pinned) {
        manualWindowPositioning_ = true;
    } else {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    if (view_) {
        view_->setParent(this);
        view_->installEventFilter(this);
        view_->show();
    }
    automaticSide_ = side_ == Side::Automatic;
    if (automaticSide_)
        side_ = bestSideForView();
    if (side_ == Side::Pinned && view_)
        resize(view_->size());
    redisplay();
}

AttachedWindow::~AttachedWindow()
{
    // The content outlives the window: the next window takes it.
    if (view_ && view_->parent() == this) {
        view_->removeEventFilter(this);
        view_->hide();
        view_->setParent(nullptr);
    }
}

void AttachedWindow::setShowsInTaskbar(bool shows)
{
    if (!isPinned() || shows == showsInTaskbar())
        return;
    setWindowFlags(shows ? Qt::Window : Qt::Tool);
}

void AttachedWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!isPinned() || showsInTaskbar() || event->spontaneous())
        return;
    // The state the window is mapped with, and, once it is mapped, the
    // same asked of the window manager (which drops it when a window is hidden).
    TaskbarHint::setInitialSkipTaskbar(this);
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            TaskbarHint::requestSkipTaskbar(this, true);
    });
}

void AttachedWindow::setWindowPosition(int side)
{
    side_ = side;
    automaticSide_ = side_ == Side::Automatic;
    if (automaticSide_)
        side_ = bestSideForView();
    redisplay();
}

int AttachedWindow::bestSideForView() const
{
    return AttachedWindowGeometry::bestSide(up(point_), view_ ? QSizeF(view_->size()) : QSizeF(), screenRect(),
                                            std::nullopt, distance_, style_);
}

QRect AttachedWindow::availableGeometry() const
{
    QScreen *screen = QGuiApplication::screenAt(point_.toPoint());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRectF AttachedWindow::screenRect() const
{
    const QRect available = availableGeometry();
    return available.isValid() ? upRect(available) : QRectF();
}

// ---------------------------------------------------------------- appearance

void AttachedWindow::setBackgroundColor(const QColor &color)
{
    if (color == backgroundColor_)
        return;
    backgroundColor_ = color;
    update();
}

void AttachedWindow::setBorderColor(const QColor &color)
{
    if (color == borderColor_)
        return;
    borderColor_ = color;
    update();
}

void AttachedWindow::setBorderWidth(double width)
{
    if (width == style_.borderWidth)
        return;
    style_.borderWidth = G::validBorderWidth(width, style_.viewMargin);
    update();
}

void AttachedWindow::setViewMargin(double margin)
{
    if (margin == style_.viewMargin)
        return;
    style_.viewMargin = G::validViewMargin(margin);
    setCornerRadius(style_.cornerRadius);
    redisplay();
}

void AttachedWindow::setCornerRadius(double radius)
{
    style_.cornerRadius = G::validCornerRadius(radius, viewFrameUp_.size(), style_.viewMargin, style_.arrowBaseWidth);
    setArrowBaseWidth(style_.arrowBaseWidth);
}

void AttachedWindow::setArrowBaseWidth(double width)
{
    style_.arrowBaseWidth = G::validArrowBaseWidth(width, viewFrameUp_.size(), style_.viewMargin, style_.cornerRadius,
                                                   style_.drawsRoundCornerBesideArrow);
    redisplay();
}

void AttachedWindow::setArrowHeight(double height)
{
    if (height == style_.arrowHeight)
        return;
    style_.arrowHeight = height;
    redisplay();
}

void AttachedWindow::setHasArrow(bool on)
{
    if (on == style_.hasArrow)
        return;
    style_.hasArrow = on;
    update();
}

void AttachedWindow::setDrawsRoundCornerBesideArrow(bool on)
{
    if (on == style_.drawsRoundCornerBesideArrow)
        return;
    style_.drawsRoundCornerBesideArrow = on;
    redisplay();
}

// ---------------------------------------------------------------- size

QRect AttachedWindow::viewFrame() const { return view_ ? view_->geometry() : QRect(); }

void AttachedWindow::setContentSize(const QSize &windowSize)
{
    if (!view_)
        return;
    if (isPinned()) {
        resize(windowSize);
        return;
    }
    const QSizeF viewSize = G::viewSizeForWindow(side_, QSizeF(windowSize), style_);
    view_->resize(viewSize.toSize());
    redisplay();
}

void AttachedWindow::redisplay()
{
    if (resizing_)
        return;
    resizing_ = true;
    setUpdatesEnabled(false);
    // The frame change can make the owner resize the content at once (it
    // lays out again when told of the resize): until the content holds
    // still, the frame follows it. Bounded, so a content that never settles
    // cannot loop.
    for (int round = 0; round < 4; ++round) {
        const QSize before = view_ ? view_->size() : QSize();
        // The content's size decides the side it fits on: chosen again for
        // its current size (a window made for a taller content, say).
        if (automaticSide_)
            side_ = bestSideForView();
        updateGeometryForView();
        if (!view_ || view_->size() == before)
            break;
    }
    // Without a compositing manager a translucent window shows black where
    // it is clear: the window's shape is the bubble itself.
    if (isPinned())
        clearMask();
    else
        setMask(QRegion(backgroundPath().toFillPolygon().toPolygon()));
    setUpdatesEnabled(true);
    update();
    resizing_ = false;
}

void AttachedWindow::updateGeometryForView()
{
    if (view_ && view_->parentWidget() != this)
        return;
    const QSizeF viewSize = view_ ? QSizeF(view_->size()) : QSizeF();
    if (isPinned()) {
        viewFrameUp_ = QRectF(QPointF(0, 0), viewSize);
        if (view_ && size() != view_->size()) {
            appliedSizes_.append(view_->size());
            resize(view_->size());
        }
        if (view_ && view_->pos() != QPoint(0, 0))
            view_->move(0, 0);
        return;
    }
    const G::Frame frame = G::frame(side_, viewSize, up(point_), distance_, style_);
    viewFrameUp_ = frame.viewFrame;
    const QRectF screenFrame = upRect(frame.window);
    QRect target(qRound(screenFrame.x()), qRound(screenFrame.y()), qRound(screenFrame.width()),
                 qRound(screenFrame.height()));
    // A point near the screen's side (a tray icon in its corner) leaves no
    // room for the arrow's inset: the window slides onto the screen, the
    // arrow a few pixels beside the point rather than the window's edge off it.
    const QRect available = availableGeometry();
    if (available.isValid() && target.width() <= available.width()) {
        if (target.left() < available.left())
            target.moveLeft(available.left());
        else if (target.right() > available.right())
            target.moveRight(available.right());
    }
    if (differsByMoreThanOnePoint(geometry(), target)) {
        if (target.size() != size()) {
            appliedSizes_.append(target.size());
            while (appliedSizes_.size() > 8)
                appliedSizes_.removeFirst();
        }
        setGeometry(target);
        ownGeometryChange_.start();
    }
    if (view_) {
        const QRect viewTarget(qRound(frame.viewFrame.x()),
                               qRound(frame.window.height() - frame.viewFrame.y() - frame.viewFrame.height()),
                               view_->width(), view_->height());
        if (view_->geometry() != viewTarget)
            view_->setGeometry(viewTarget);
    }
}

QPainterPath AttachedWindow::backgroundPath() const
{
    QPainterPath path = G::backgroundPath(side_, viewFrameUp_, style_);
    // Into the window's coordinates: y downwards from the top edge.
    QTransform flip;
    flip.translate(0, height());
    flip.scale(1, -1);
    return flip.map(path);
}

void AttachedWindow::setFrameAutosaveName(const QString &name)
{
    autosaveName_ = name;
    if (!isPinned() || name.isEmpty())
        return;
    // Stored as "x y width height", as the settings file holds plain values only.
    const QStringList parts = Configuration::getString(QStringLiteral("WindowFrame ") + name).split(QLatin1Char(' '));
    if (parts.size() != 4)
        return;
    bool okX = false, okY = false;
    const int x = parts.at(0).toInt(&okX), y = parts.at(1).toInt(&okY);
    if (okX && okY)
        move(x, y);
}

void AttachedWindow::saveFrame()
{
    if (isPinned() && !autosaveName_.isEmpty() && isVisible())
        Configuration::set(QStringLiteral("WindowFrame ") + autosaveName_,
                           QStringLiteral("%1 %2 %3 %4").arg(x()).arg(y()).arg(width()).arg(height()));
}

// ---------------------------------------------------------------- events

bool AttachedWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only while the content is this window's: a window on its way out
    // (dropped, not deleted yet) leaves the next window's content alone.
    if (watched == view_ && view_->parentWidget() == this && event->type() == QEvent::Resize && !resizing_)
        redisplay();
    return QWidget::eventFilter(watched, event);
}

void AttachedWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const qsizetype applied = appliedSizes_.indexOf(event->size());
    if (applied >= 0) {
        // One of ours coming back (perhaps late): nothing to follow.
        appliedSizes_.remove(0, applied + 1);
    } else if (!resizing_ && view_) {
        // Someone sized the window: the content follows inside the margins.
        resizing_ = true;
        if (isPinned())
            view_->setGeometry(rect());
        else
            view_->resize(G::viewSizeForWindow(side_, QSizeF(event->size()), style_).toSize());
        resizing_ = false;
        redisplay();
    }
    if (delegate_.windowDidResize)
        delegate_.windowDidResize(this);
    saveFrame();
}

void AttachedWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    saveFrame();
}

void AttachedWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isPinned()) {
        painter.fillRect(rect(), backgroundColor_);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPainterPath path = backgroundPath();
    painter.setClipPath(path);
    painter.fillPath(path, backgroundColor_);
    if (style_.borderWidth > 0) {
        // Half the stroke lies outside the clip: the visible outline is borderWidth wide.
        QPen pen(borderColor_, style_.borderWidth * 2 * style_.scale);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
}

void AttachedWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        wasActive_ = true;
    } else if (wasActive_) {
        // A window manager may take the focus away for a moment while the
        // window is resized or a window of ours is mapped and hand it back:
        // only a loss that lasts counts. One that comes with the window's own
        // change of size (xfwm4 drops the focus of a frameless window it
        // reconfigures) is taken back: the user did not go elsewhere.
        const qint64 sinceResize = ownGeometryChange_.isValid() ? ownGeometryChange_.elapsed() : -1;
        const bool ownResize = sinceResize >= 0 && sinceResize < OwnResizeFocusMs;
        QPointer<AttachedWindow> self(this);
        QTimer::singleShot(ResignGraceMs, this, [self, ownResize] {
            if (!self || self->isActiveWindow() || !self->wasActive_ || !self->isVisible())
                return;
            if (ownResize) {
                self->raise();
                self->activateWindow();
                return;
            }
            self->wasActive_ = false;
            if (self->delegate_.windowDidResignKey)
                self->delegate_.windowDidResignKey(self);
        });
    }
}

void AttachedWindow::closeEvent(QCloseEvent *event)
{
    if (delegate_.windowWillClose)
        delegate_.windowWillClose(this);
    wasActive_ = false;
    event->accept();
}
