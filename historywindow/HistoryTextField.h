#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

// A label of coloured runs of plain text (never rich text), in one font,
// centred or left-aligned; a text too wide for the field is cut in the
// middle. A run's colour is drawn deep or light enough to read on the
// window's background in either look. The history window's header and
// detail lines use it.
class HistoryTextField : public QWidget
{
    Q_OBJECT
    // The plain text shown.
    Q_PROPERTY(QString text READ text)
public:
    struct Run {
        QString text;
        QColor color;
        bool operator==(const Run &) const = default;
    };
    using Runs = QList<Run>;

    explicit HistoryTextField(QWidget *parent = nullptr);

    void setRuns(const Runs &runs);
    void setText(const QString &text, const QColor &color);
    Runs runs() const { return runs_; }
    QString text() const;
    void setTextFont(const QFont &font);
    QFont textFont() const { return font_; }
    void setCentered(bool centered);
    // The width and height the whole text needs.
    QSize naturalSize() const;
    QSize sizeHint() const override { return naturalSize(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Runs runs_;
    QFont font_;
    bool centered_ = true;
};
