#pragma once

#include <QString>
#include <QTextDocument>

// The text a tooltip shows for `toolTip`: Qt reads one that looks like markup as rich text.
inline QString shownToolTip(const QString& toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}
