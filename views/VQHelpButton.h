#pragma once

#include <QPushButton>
#include <QString>
#include <QUrl>
#include <functional>

// A help button that opens its web address in the default browser on a
// click and does nothing else: it neither highlights nor sends an action.
// Only http and https addresses are opened.
class VQHelpButton : public QPushButton
{
    Q_OBJECT
public:
    explicit VQHelpButton(QWidget *parent = nullptr);

    QString url() const { return url_; }
    void setUrl(const QString &url) { url_ = url; }

    // Opens the address when it is a valid http or https address; false otherwise.
    bool openUrl() const;
    // Replaces the system's handler (tests).
    static void setUrlOpenerForTesting(std::function<bool(const QUrl &)> opener);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString url_;
};
