#pragma once

#include <QString>

class QFont;
class QLabel;
class QWidget;

// A label that shows `text` as it is: text from outside (model names, filler words, file names,
// transcripts) never renders as markup. Every view makes such labels here.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
// The same, in `font`.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent);

// `text` as a tooltip that shows it as written: a tooltip renders text that looks like markup as rich
// text, so such a text is escaped.
QString plainToolTip(const QString& text);
