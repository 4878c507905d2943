#pragma once

#include <qnamespace.h>

class QFrame;
class QWidget;

// A thin plain line between parts of a view, in the theme's colour for separators (a sunken frame
// would draw a two-line bevel).
QFrame* makeDivider(Qt::Orientation orientation, QWidget* parent = nullptr);
