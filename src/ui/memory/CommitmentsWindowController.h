#pragma once

#include "ui/memory/CommitmentsView.h"

#include <QWidget>

// The stand-alone "Tasks" window: the tasks page with its "Done" button and translucent
// background. Made once and only hidden when closed, so every later show brings back the same window.
class CommitmentsWindowController : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Tasks");
    static constexpr QSize kContentSize { 560, 560 };

    explicit CommitmentsWindowController(CommitmentsView::Dependencies dependencies, QWidget* parent = nullptr);

    CommitmentsView* page() const { return m_page; }

private:
    CommitmentsView* m_page = nullptr;
};
