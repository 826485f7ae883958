#pragma once

#include <QString>

class QLabel;

// The heading of the enabler's and the sheet's pages.
class EnablerPageTitle
{
public:
    EnablerPageTitle() = delete;

    // A bold label a little larger than the page's text.
    static QLabel *make(const QString &text, const QString &objectName);
};
