/*
 * Checks that a full name is the part of an account's comment field before the first comma,
 * decoded as UTF-8, and that a blank part gives way to the login name.
 */
#include "platform/linux/ProcSystemInfo.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(ProcSystemInfoTest, FullNameIsTheFirstPartOfTheAccountComment)
{
    struct Case
    {
        // Spaces alone count as blank: "  ,,," gives "ann", just as the empty field does.
        QByteArray gecos;
        QString name;
    };
    const Case cases[] = {
        { "", "ann" },
        { "Ann Lee,,,", "Ann Lee" },
        { "Ann Lee,Room 4,555-0100,555-0199", "Ann Lee" },
        { "Ann Lee", "Ann Lee" },
        { ",,,", "ann" },
        { "  ,,,", "ann" },
        { "Zoë Ångström-Müller,,,", QString::fromUtf8("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m-M\xc3\xbcller") },
        { "\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e",
            QString::fromUtf8("\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcSystemInfo::fullUserNameFrom(c.gecos, "ann"), c.name) << c.gecos.constData();
}

TEST(ProcSystemInfoTest, ThisProcessHasAUserName)
{
    EXPECT_FALSE(ProcSystemInfo().fullUserName().isEmpty());
}

} // namespace
