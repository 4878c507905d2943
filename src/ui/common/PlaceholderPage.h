#pragma once

#include <QString>
#include <QWidget>

// What a window shows for a page that this version does not have yet: the page's name and a line
// saying so, centred in the page area.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString& pageName, QWidget* parent = nullptr);

    QString pageName() const { return m_pageName; }

private:
    QString m_pageName;
};
