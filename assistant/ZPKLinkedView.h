#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

// One page of the assistant: a title, the page's own content, and a button
// row (Cancel, Previous, Next). Pages are linked to the pages Previous and
// Next lead to; the controller changes links as the user's choices demand.
// The operations named by onDisplayCallback and onLeaveCallback are the
// controller's invokable methods run after the page is shown and before it
// is left. The page draws nothing itself.
class ZPKLinkedView : public QWidget
{
    Q_OBJECT
public:
    explicit ZPKLinkedView(const QString &objectName, const QString &title, QWidget *parent = nullptr);

    ZPKLinkedView *previousView() const { return previousView_; }
    void setPreviousView(ZPKLinkedView *view) { previousView_ = view; }
    ZPKLinkedView *nextView() const { return nextView_; }
    void setNextView(ZPKLinkedView *view) { nextView_ = view; }
    QPushButton *previousButton() const { return previousButton_; }
    QPushButton *nextButton() const { return nextButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    QByteArray onDisplayCallback() const { return onDisplayCallback_; }
    void setOnDisplayCallback(const QByteArray &name) { onDisplayCallback_ = name; }
    QByteArray onLeaveCallback() const { return onLeaveCallback_; }
    void setOnLeaveCallback(const QByteArray &name) { onLeaveCallback_ = name; }
    QLabel *titleLabel() const { return title_; }
    // Where the page's content goes.
    QVBoxLayout *contentLayout() const { return content_; }

    // As a page loads: Previous is enabled only with a previous page and
    // Next only with a next page. Later link changes do not re-evaluate them.
    void awakeFromNib();

private:
    QPointer<ZPKLinkedView> previousView_;
    QPointer<ZPKLinkedView> nextView_;
    QByteArray onDisplayCallback_;
    QByteArray onLeaveCallback_;
    QLabel *title_ = nullptr;
    QVBoxLayout *content_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QPushButton *previousButton_ = nullptr;
    QPushButton *nextButton_ = nullptr;
};
