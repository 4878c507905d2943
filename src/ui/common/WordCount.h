#pragma once

#include <QString>

// Words of a dictated text as the menu card and the dashboard count them: the non-empty pieces between
// white space (any Unicode white space, line breaks included).
int wordCount(const QString& text);
