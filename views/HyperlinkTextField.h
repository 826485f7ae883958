#pragma once

#include <QLabel>
#include <QString>
#include <QUrl>
#include <functional>

// A text field that reads as a link (link colour, single underline) and
// opens its address with the desktop's default handler when clicked. An
// address that is not valid opens nothing.
class HyperlinkTextField : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString href READ href WRITE setHref)
public:
    explicit HyperlinkTextField(QWidget *parent = nullptr);

    QString href() const { return href_; }
    void setHref(const QString &href) { href_ = href; }
    // Restyles the current text as a link.
    void awakeFromNib();
    // The address a click opens; nothing when href does not form one.
    QUrl url() const;
    // Replaces the desktop's opener (tests).
    void setOpener(std::function<bool(const QUrl &)> opener) { opener_ = std::move(opener); }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString href_;
    std::function<bool(const QUrl &)> opener_;
};
