/*
 * Joins the runs into one plain string, or into HTML spans that keep their spaces and line breaks.
 */
#include "GraphDetailText.h"

QString GraphDetailText::plainText() const
{
    QString text;
    for (const Run &run : runs_)
        text += run.text;
    return text;
}

QString GraphDetailText::toHtml() const
{
    QString html = QStringLiteral("<span style=\"white-space:pre\">");
    for (const Run &run : runs_) {
        QString style = QStringLiteral("font-size:%1px;").arg(run.pixelSize);
        if (run.bold)
            style += QStringLiteral("font-weight:bold;");
        if (run.color.isValid())
            style += QStringLiteral("color:%1;").arg(run.color.name(QColor::HexRgb));
        // Both values go in with one call, so a "%1" inside the run's text is not taken for a
        // placeholder.
        html += QStringLiteral("<span style=\"%1\">%2</span>").arg(style, run.text.toHtmlEscaped());
    }
    return html + QStringLiteral("</span>");
}
