#pragma once

#include <QString>

class QLabel;
class QWidget;

// A label that shows `text` as it is: text from outside (model names, filler words, file names,
// transcripts) never renders as markup. Every view makes such labels here.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
