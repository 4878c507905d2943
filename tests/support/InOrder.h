#pragma once

#include <QStringList>
#include <gtest/gtest.h>

// `expected` appears in `actual` in this order; other entries may stand between.
inline testing::AssertionResult inOrder(const QStringList& actual, const QStringList& expected)
{
    qsizetype from = 0;
    for (const QString& entry : expected) {
        const qsizetype at = actual.indexOf(entry, from);
        if (at < 0)
            return testing::AssertionFailure()
                << "\"" << entry.toStdString() << "\" missing after position " << from << " in:\n"
                << actual.join("\n").toStdString();
        from = at + 1;
    }
    return testing::AssertionSuccess();
}
