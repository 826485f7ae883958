#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Keeps what a widget was given for the current look (a tinted icon, a text
// colour) in step with the look: the function runs now and again each time
// the widget's palette changes, which every widget sees when the program
// switches between light and dark. Changes the function makes to the
// widget's own palette do not run it again.
class LookFollower : public QObject
{
    Q_OBJECT
public:
    // One follower a widget: a later call replaces the function.
    static void follow(QWidget *widget, std::function<void()> apply);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit LookFollower(QWidget *widget);
    void run();

    std::function<void()> apply_;
    bool running_ = false;
};
