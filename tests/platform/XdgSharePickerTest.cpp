#include "platform/linux/XdgSharePicker.h"

#include "support/QtPrinters.h"
#include "support/StandInTools.h"

#include <gtest/gtest.h>

namespace {

using Service = SharePicker::Service;

TEST(XdgSharePickerTest, OffersOnlyTheServicesWhoseToolIsInstalled)
{
    XdgSharePicker picker;
    const struct
    {
        QStringList tools;
        QList<Service> services;
    } cases[] = {
        { { "xdg-email", "xdg-open" }, { Service::email, Service::imageViewer } },
        { { "xdg-open" }, { Service::imageViewer } },
        { { "xdg-email" }, { Service::email } },
        { {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tools.join(", ").toStdString());
        const StandInTools tools(c.tools);
        EXPECT_EQ(picker.availableServices(), c.services);
    }
}

TEST(XdgSharePickerTest, HandsTheFileToTheToolExactlyAndSaysWhenTheToolIsMissing)
{
    XdgSharePicker picker;
    const QString file = QStringLiteral("/run/user/1000/sayloren/Card with 'quotes' & spaces.png");
    {
        const StandInTools tools({ "xdg-email", "xdg-open" });
        EXPECT_TRUE(picker.share(Service::email, file));
        EXPECT_EQ(tools.awaitArguments("xdg-email"), QStringList({ "--attach", file }));
        EXPECT_TRUE(picker.share(Service::imageViewer, file));
        EXPECT_EQ(tools.awaitArguments("xdg-open"), QStringList({ file }));
    }
    const StandInTools none({});
    EXPECT_FALSE(picker.share(Service::email, file));
}

} // namespace
