/*
 * Stacks the page's name and a wrapped note between two equal stretches, which share the spare
 * height and so keep the pair in the middle. Both texts go through plainLabel(), so a name that
 * looks like markup shows as written.
 */
#include "ui/common/PlaceholderPage.h"

#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString& pageName, QWidget* parent)
    : QWidget(parent)
    , m_pageName(pageName)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->addStretch(1);
    QLabel* title = plainLabel(pageName, this);
    title->setFont(ViewStyle::scaledFont(title->font(), 17, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    QLabel* note = plainLabel(QStringLiteral("This page is not available in this version of Sayloren yet."), this);
    note->setForegroundRole(QPalette::PlaceholderText);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch(1);
}
