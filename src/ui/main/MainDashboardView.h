#pragma once

#include <QWidget>

// The main window's root view. For now it only names the product; the dashboard pages come later.
class MainDashboardView : public QWidget
{
    Q_OBJECT
public:
    explicit MainDashboardView(QWidget* parent = nullptr);
};
