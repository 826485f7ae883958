#pragma once

#include <QString>

class QCheckBox;
class QLabel;
class QVBoxLayout;
class QWidget;

// The common look of the setup's pages: a bold title and plain-text paragraphs.
class FirstTimeSetupPageLayout
{
public:
    FirstTimeSetupPageLayout() = delete;

    // A layout on the page with its title.
    static QVBoxLayout *begin(QWidget *page, const QString &objectName, const QString &title);
    static QLabel *paragraph(QVBoxLayout *layout, const QString &text);
    static QCheckBox *checkBox(QVBoxLayout *layout, const QString &objectName, const QString &text);
};
