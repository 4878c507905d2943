#pragma once

#include "ui/menubar/MenuCardSummaryModel.h"

#include <QWidget>

class QLabel;
struct MenuCardServices;

// The overview's summary block: four one-line rows on a faint rounded panel. A value too long for the
// line ends in an ellipsis.
class MenuCardSummary : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 68;
    static constexpr int kPadding = 10;

    explicit MenuCardSummary(MenuCardServices& services, QWidget* parent = nullptr);

    const QList<MenuCardSummaryModel::Row>& rows() const { return m_rows; }
    // The label showing row `index`'s value, as laid out (possibly cut).
    QLabel* valueLabel(int index) const;

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elideValues();
    void applyColours();

    MenuCardServices& m_services;
    QList<MenuCardSummaryModel::Row> m_rows;
    QList<QLabel*> m_labels;
    QList<QLabel*> m_values;
};
