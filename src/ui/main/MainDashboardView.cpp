#include "ui/main/MainDashboardView.h"

#include <QLabel>
#include <QVBoxLayout>

MainDashboardView::MainDashboardView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Sayloren"), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
}
