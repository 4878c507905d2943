#include "ui/common/ElidedLabel.h"

#include <gtest/gtest.h>

TEST(ElidedLabelTest, ShowsOnePlainLineCutWhereTheViewChose)
{
    const QString text = QStringLiteral("<b>first</b> line\nsecond line that goes on and on and on");
    const QChar ellipsis(0x2026);
    const std::pair<Qt::TextElideMode, QString> cases[] = {
        { Qt::ElideRight, QStringLiteral("<b>first") },
        { Qt::ElideMiddle, QStringLiteral("<b>") },
    };
    for (const auto& [mode, start] : cases) {
        SCOPED_TRACE(int(mode));
        ElidedLabel label(mode);
        label.setText(text);
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(label.sizeHint().height(), label.fontMetrics().height()) << "one line, the break included";
        EXPECT_EQ(label.minimumSizeHint().width(), 0) << "a row may make it as narrow as it needs";

        label.resize(label.sizeHint());
        EXPECT_EQ(label.shownText(), QStringLiteral("<b>first</b> line second line that goes on and on and on"));

        label.resize(label.fontMetrics().horizontalAdvance(QStringLiteral("<b>first</b> line")), label.height());
        const QString shown = label.shownText();
        EXPECT_TRUE(shown.contains(ellipsis)) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(start)) << shown.toStdString();
        EXPECT_EQ(shown.endsWith(QStringLiteral("on")), mode == Qt::ElideMiddle) << shown.toStdString();
    }
}
